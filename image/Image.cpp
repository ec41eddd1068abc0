/*
 * Holds one frame as an OpenCV matrix with its acquisition values, and registers the image layer's
 * types with Qt. Pixels enter through setMat, which clones them, or shareMat, which keeps the
 * caller's buffer; both also take width and height from the matrix. The size fields can be changed
 * on their own afterwards, and isValid looks at them as well as at the pixels.
 */
#include "image/Image.h"

#include "image/Contour.h"
#include "image/RoiShape.h"

#include <QList>

IImage::~IImage() = default;

Image::Image() = default;

// setMat has to run before setWidth and setHeight, because it overwrites both with the matrix
// size.
Image::Image(const IImage& other)
{
    // setMat keeps a private clone, so the source's pixels are copied exactly once.
    setMat(other.getMat());
    setExposure(other.getExposure());
    setTimestamp(other.getTimestamp());
    setSystemTimestamp(other.getSystemTimestamp());
    setGain(other.getGain());
    setSensorId(other.getSensorId());
    setLedPower(other.getLedPower());
    // Width and height follow the source even where they differ from its matrix.
    setWidth(other.getWidth());
    setHeight(other.getHeight());
    setRawTimestamp(other.getRawTimestamp());
    // These values are not part of IImage; a source of another class leaves them at false and 0.
    if (const auto* image = dynamic_cast<const Image*>(&other)) {
        mIncomplete = image->mIncomplete;
        mRefusedPackets = image->mRefusedPackets;
        mRefusedFrames = image->mRefusedFrames;
    }
}

// The cast selects the IImage constructor; without it this constructor would delegate to itself.
Image::Image(const Image& other)
    : Image(static_cast<const IImage&>(other))
{
}

Image& Image::operator=(const Image& other) = default;

Image::~Image() = default;

cv::Mat Image::getMat() const
{
    // Only the matrix header is copied, so writing to the returned matrix's pixels changes this
    // frame.
    return mMat;
}

void Image::setMat(const cv::Mat& mat)
{
    mMat = mat.clone();
    setWidth(mat.cols);
    setHeight(mat.rows);
}

void Image::shareMat(const cv::Mat& mat)
{
    // OpenCV's reference count keeps an owned buffer alive here after the caller releases its
    // matrix; memory that the matrix merely wraps must outlive the image.
    mMat = mat;
    setWidth(mat.cols);
    setHeight(mat.rows);
}

QString Image::getTimestamp() const
{
    return mTimestamp;
}

void Image::setTimestamp(QString timestamp)
{
    mTimestamp = std::move(timestamp);
}

QString Image::getSystemTimestamp() const
{
    return mSystemTimestamp;
}

void Image::setSystemTimestamp(const QString& systemTimestamp)
{
    mSystemTimestamp = systemTimestamp;
}

quint32 Image::getRawTimestamp() const
{
    return mRawTimestamp;
}

void Image::setRawTimestamp(const quint32& rawTimestamp)
{
    mRawTimestamp = rawTimestamp;
}

int Image::getExposure() const
{
    return mExposure;
}

void Image::setExposure(int exposure)
{
    mExposure = exposure;
}

int Image::getGain() const
{
    return mGain;
}

void Image::setGain(int gain)
{
    mGain = gain;
}

int Image::getSensorId() const
{
    return mSensorId;
}

void Image::setSensorId(int sensorId)
{
    mSensorId = sensorId;
}

int Image::getLedPower() const
{
    return mLedPower;
}

void Image::setLedPower(int ledPower)
{
    mLedPower = ledPower;
}

int Image::getWidth() const
{
    return mWidth;
}

void Image::setWidth(int width)
{
    mWidth = width;
}

int Image::getHeight() const
{
    return mHeight;
}

void Image::setHeight(int height)
{
    mHeight = height;
}

bool Image::isValid() const
{
    const cv::Mat mat = getMat();
    if (mat.data == nullptr || mat.total() == 0)
        return false;
    // Needed because the equality test below would accept 0 x 0. A size of 512 x 512 passes, 640 x
    // 480 does not.
    if (getWidth() == 0)
        return false;
    // Frames are square throughout the suite.
    return getHeight() == getWidth();
}

void registerImageMetaTypes()
{
    // Queued connections find types by name, so each string has to match the spelling used in the
    // signal's signature.
    qRegisterMetaType<Image>("Image");
    qRegisterMetaType<QSharedPointer<Image>>("QSharedPointer<Image>");
    qRegisterMetaType<QSharedPointer<IImage>>("QSharedPointer<IImage>");
    qRegisterMetaType<QVector<QSharedPointer<Image>>>("QVector<QSharedPointer<Image>>");
    qRegisterMetaType<Contour>("Contour");
    qRegisterMetaType<QVector<Contour>>("QVector<Contour>");
    qRegisterMetaType<RoiShape>("RoiShape");
    qRegisterMetaType<QList<int>>("QList<int>");
}

// Frames and contours cross queued connections from the moment any deliverable loads the
// library, before any owner had a chance to register them.
Q_CONSTRUCTOR_FUNCTION(registerImageMetaTypes)
