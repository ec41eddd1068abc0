/*
 * Holds the settings of a microscope tab and passes per-sensor work on to one or two SensorModel
 * objects. Frames come in through addImage and go to the sensor named by the image's own id. When
 * a sensor asks for its buffer to be saved, the request leaves as the saveBuffer signal, and a
 * list given to save is routed by the id of its first image. The region of interest and the crop
 * rectangle follow the binning factor, so setBinning rescales both.
 */
#include "microscope/MicroscopeModel.h"

#include "common/ConsoleIcons.h"
#include "microscope/SensorModel.h"
#include "image/Contour.h"

#include <QSettings>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {
const QString kRememberIpKey = QStringLiteral("rememberIp");
}

// Any count above 1 gives two sensors and anything else, even 0 or less, gives one. The first
// sensor therefore always exists, which the getters below rely on, while the second stays null on
// a one-sensor microscope.
MicroscopeModel::MicroscopeModel(int numberOfSensors, QObject* parent)
    : QObject(parent), mNumberOfSensors(numberOfSensors > 1 ? 2 : 1), mName(QStringLiteral("Microscope")),
      mSaveProperties(new MicroscopeSaveProperties(nullptr))
{
    qRegisterMetaType<QSharedPointer<MicroscopeSaveProperties>>("QSharedPointer<MicroscopeSaveProperties>");
    qRegisterMetaType<MicroscopeModel::TimeSerieSettings>("MicroscopeModel::TimeSerieSettings");
    for (int i = 0; i < mNumberOfSensors; ++i) {
        mSensors[i] = new SensorModel(this);
        connect(mSensors[i], &SensorModel::shouldSaveBuffer, this, &MicroscopeModel::saveBuffer);
        connect(mSensors[i], &SensorModel::saveFailed, this, &MicroscopeModel::saveFailed);
        connect(mSensors[i], &SensorModel::savedUnderFreeName, this, &MicroscopeModel::savedUnderFreeName);
        connect(mSensors[i], &SensorModel::framesDropped, this, &MicroscopeModel::framesDropped);
    }
    mTimeSerieSettings = TimeSerieSettings{5, 10, 0.5};
    mTriggerSettings = TriggerOptionsView::TriggerSettings{false, 1, 0};
}

MicroscopeModel::~MicroscopeModel() = default;

QIcon MicroscopeModel::getIcon() const
{
    return microscopeIcon();
}

// Takes a position, not an id: every index other than 0, negative ones included, means the second
// sensor, so the result is null when there is only one.
SensorModel* MicroscopeModel::sensor(int index) const
{
    return index == 0 ? mSensors[0] : mSensors[1];
}

// Strict where sensor() is lenient: an id such as 2 gives null, so a stray frame is dropped and
// not filed under the second sensor.
SensorModel* MicroscopeModel::sensorOf(int sensorId) const
{
    if (sensorId == 0)
        return mSensors[0];
    if (sensorId == 1)
        return mSensors[1];
    return nullptr;
}

// Getters of a sensor the microscope lacks answer the first sensor's value; setters do nothing.
#define ORVEX_SENSOR_VALUE(Getter, Setter, Type)                                                                       \
    Type MicroscopeModel::Getter(int sensorIndex) const                                                              \
    {                                                                                                                  \
        SensorModel* s = sensor(sensorIndex);                                                                          \
        return s ? s->Getter() : mSensors[0]->Getter();                                                                \
    }                                                                                                                  \
    void MicroscopeModel::Setter(Type value, int sensorIndex)                                                         \
    {                                                                                                                  \
        if (SensorModel* s = sensor(sensorIndex))                                                                      \
            s->Setter(value);                                                                                          \
    }

// With one sensor, setGain(7, 1) changes nothing and getGain(1) answers the gain of sensor 0, so a
// value set is not always the value read back.
ORVEX_SENSOR_VALUE(getGain, setGain, int)
ORVEX_SENSOR_VALUE(getIlluminationPower, setIlluminationPower, int)
ORVEX_SENSOR_VALUE(getIlluminationId, setIlluminationId, int)
ORVEX_SENSOR_VALUE(getContrast, setContrast, int)
ORVEX_SENSOR_VALUE(getContrastMin, setContrastMin, int)
ORVEX_SENSOR_VALUE(getContrastMax, setContrastMax, int)
ORVEX_SENSOR_VALUE(isAutoContrast, setAutoContrast, bool)
#undef ORVEX_SENSOR_VALUE

void MicroscopeModel::setRecording(bool recording)
{
    // Buffers are cleared when a recording starts and also when it ends. The frame totals count
    // from the last clearing, so read them before calling this.
    mRecording = recording;
    clearAllBuffers();
}

void MicroscopeModel::clearAllBuffers()
{
    for (SensorModel* s : mSensors) {
        if (s)
            s->clearBuffers();
    }
}

qint64 MicroscopeModel::handedFrames() const
{
    qint64 n = 0;
    for (SensorModel* s : mSensors)
        n += s ? s->getHandedFrames() : 0;
    return n;
}

qint64 MicroscopeModel::droppedFrames() const
{
    qint64 n = 0;
    for (SensorModel* s : mSensors)
        n += s ? s->getDroppedFrames() : 0;
    return n;
}

void MicroscopeModel::addImage(QSharedPointer<Image> image, bool streaming)
{
    if (!image)
        return;
    if (SensorModel* s = sensorOf(image->getSensorId()))
        s->addImage(image, streaming);
}

// Unlike the settings above, a sensor that is not there counts 0 frames and does not answer for
// the first one.
int MicroscopeModel::getFrameCount(int sensorIndex) const
{
    SensorModel* s = sensor(sensorIndex);
    return s ? s->getFrameCount() : 0;
}

QVector<QSharedPointer<Image>> MicroscopeModel::getActiveBuffer(int sensorIndex) const
{
    SensorModel* s = sensor(sensorIndex);
    return s ? s->getActiveBuffer() : QVector<QSharedPointer<Image>>();
}

void MicroscopeModel::setBinning(bool enabled, int factor)
{
    if (factor < 1)
        factor = 1;
    // The stored factor starts at 1 and is never set below it, so this cannot divide by zero.
    // Going from factor 1 to 2 gives 0.5, and the point (101, 40) becomes (50, 20). Going back
    // gives (100, 40): rounding is not undone. The enabled flag has no part in the scale.
    const double scale = double(mBinningFactor) / double(factor);
    if (scale != 0.0 && scale != 1.0 && !mRoi.isEmpty()) {
        for (QPoint& p : mRoi)
            p = QPoint(int(p.x() * scale), int(p.y() * scale));
    }
    // The new factor is stored only after the scale was taken from the old one.
    mBinningEnabled = enabled;
    mBinningFactor = factor;
    if (!mCropRect.isEmpty()) {
        mCropRect = QRect(int(std::floor(mCropRect.x() * scale)), int(std::floor(mCropRect.y() * scale)),
                          int(std::floor(mCropRect.width() * scale)), int(std::floor(mCropRect.height() * scale)));
    }
}

bool MicroscopeModel::hasRoi() const
{
    if (mRoi.isEmpty())
        return false;
    std::vector<cv::Point> points;
    points.reserve(size_t(mRoi.size()));
    for (const QPoint& p : mRoi)
        points.emplace_back(p.x(), p.y());
    // contourArea closes the outline itself and ignores its direction; fewer than three points
    // enclose nothing. The area is cut to a whole number before the test, so 5.5 counts as 5 and
    // fails, while a 3 by 2 rectangle gives 6 and passes.
    return int(cv::contourArea(points)) > 5;
}

void MicroscopeModel::setCrop(bool enabled, QVector<QPoint> polygon)
{
    Contour contour;
    contour.setPoints(polygon);
    // The corners of Contour::setFromRect give the same rectangle back.
    mCropRect = contour.boundingRect();
    // The rectangle is stored even when cropping is off, so readers must check the flag as well.
    mCropEnabled = enabled;
}

QStringList MicroscopeModel::getIpAddressList() const
{
    // The order is that of the hash, not sorted. An index taken from this list is valid only until
    // the interfaces are replaced.
    QStringList list;
    for (auto it = mNetworkInterfaces.constBegin(); it != mNetworkInterfaces.constEnd(); ++it)
        list << QStringLiteral("%1 : %2").arg(it.key(), it.value());
    return list;
}

QString MicroscopeModel::getIpAddressAt(int index) const
{
    const QStringList list = getIpAddressList();
    if (index < 0 || index >= list.size())
        return QString();
    const QString entry = list.at(index);
    const int colon = entry.indexOf(QLatin1Char(':'));
    return colon < 0 ? entry : entry.left(colon);
}

bool MicroscopeModel::isRememberIp() const
{
    return QSettings().value(kRememberIpKey, false).toBool();
}

void MicroscopeModel::setRememberIp(bool toggle)
{
    QSettings().setValue(kRememberIpKey, toggle);
}

void MicroscopeModel::setSaveProperties(QSharedPointer<MicroscopeSaveProperties> props)
{
    // The model keeps its own object and fills it from props, so pointers handed out by
    // getSaveProperties keep following the current settings. The signal carries that object, not
    // props.
    mSaveProperties->copyFrom(props);
    emit savePropertiesChanged(mSaveProperties);
}

void MicroscopeModel::setFileIndex(int index)
{
    mSaveProperties->setIndex(index);
    emit savePropertiesChanged(mSaveProperties);
}

QString MicroscopeModel::getCompleteFilename(int sensorIndex) const
{
    // A one-sensor microscope passes -1 whatever index was asked for.
    return mSaveProperties->getCompleteFilename(mNumberOfSensors > 1 ? sensorIndex : -1);
}

void MicroscopeModel::setDemo(bool demo)
{
    for (SensorModel* sensor : mSensors)
        if (sensor)
            sensor->setDemo(demo);
}

void MicroscopeModel::save(QVector<QSharedPointer<Image>> imageList, QString filename,
                           HDF5MicroscopeManager::ImageReference imageRef)
{
    // The first image decides the sensor for the whole list, so a list must not mix sensors. An
    // empty list, a null first image or an unknown id saves nothing and emits no signal here.
    if (imageList.isEmpty() || !imageList.first())
        return;
    if (SensorModel* s = sensorOf(imageList.first()->getSensorId()))
        s->save(imageList, filename, imageRef);
}
