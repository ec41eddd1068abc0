#include "driver/UdpFrameBuild.h"

#include <QDebug>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>
#include <opencv2/imgproc.hpp>

namespace {
constexpr float maxPixel = 1020.0f;
constexpr quint16 sensor1Bit = 0x2000;

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData()) + at;
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint16 bigEndian16(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData()) + at;
    return static_cast<quint16>((b[0] << 8) | b[1]);
}
} // namespace

UdpFrameBuild::UdpFrameBuild(QSharedPointer<FrameProperties> properties, bool startMode, QObject* parent)
    : QObject(parent)
    , mProperties(properties)
    , mStartMode(startMode)
    , mFlushTimer(this)
{
    mTable.reset(new CorrectionTable(QSize(mProperties->columns, mProperties->rows)));
    mSensor1Offset = cv::Mat(mProperties->rows, mProperties->columns, CV_16U, cv::Scalar(sensor1Bit));
    mFlushTimer.setInterval(10);
    mFlushTimer.setSingleShot(true);
    connect(&mFlushTimer, &QTimer::timeout, this, &UdpFrameBuild::flush);
    mPixels.reserve(mProperties->frameBytes + mProperties->datagramBytes);
}

UdpFrameBuild::~UdpFrameBuild() = default;

void UdpFrameBuild::setGain(int gain)
{
    mGain = gain;
    updateCorrection();
}

void UdpFrameBuild::setExposure(int ms)
{
    mExposure = ms;
    updateCorrection();
}

void UdpFrameBuild::setCorrectionPlane(int gain, int kind, const float* data)
{
    mTable->setPlane(gain, kind, data);
}

void UdpFrameBuild::setCropSize(QList<int> size)
{
    if (size.size() < 2)
        return;
    mCropWidth = size.at(0);
    mCropHeight = size.at(1);
}

void UdpFrameBuild::updateCorrection()
{
    if (mStartMode || mGain < 0 || mGain >= CorrectionTable::gains)
        return;
    mWorkingMask = mTable->mask(mGain);
    mWorkingMultiplier = mTable->plane(mGain, 1);
    const cv::Mat perMs = mTable->plane(mGain, 2);
    const cv::Mat constant = mTable->plane(mGain, 3);
    cv::Mat offset(perMs.size(), CV_32F);
    const double exposure = static_cast<double>(mExposure);
    for (int r = 0; r < offset.rows; ++r) {
        const auto* a = perMs.ptr<float>(r);
        const auto* b = constant.ptr<float>(r);
        auto* o = offset.ptr<float>(r);
        for (int c = 0; c < offset.cols; ++c)
            o[c] = static_cast<float>(a[c] * exposure + b[c]);
    }
    mWorkingOffset = offset;
    mWorkingFactor = mGainFactors.value(mGain, 1.0f);
    mHasWorkingPlanes = mTable->hasPlanes(mGain);
}

void UdpFrameBuild::processDatagram(QByteArray datagram)
{
    mFlushTimer.start();
    mFlushed = false;
    // Every image packet has one size: a shorter or longer one was cut, joined or sent by
    // something else, and taken in it would shift every pixel after it.
    if (datagram.size() != mProperties->datagramBytes) {
        if (mRefusedPackets++ == 0)
            qWarning() << "Vistrel: an image packet of" << datagram.size() << "bytes dropped; image packets have"
                       << mProperties->datagramBytes;
        return;
    }

    int start = 0;
    const bool isHeader = datagram.size() >= 2
        && (bigEndian16(datagram, 0) == 0xCAFE || bigEndian16(datagram, 0) == 0xEAFE);
    if (isHeader) {
        if (!mPixels.isEmpty()) {
            // The previous frame lost packets (or its last ones come after this header): it is
            // delivered with what came, the missing rest zero, and marked incomplete.
            const int received = mPixels.size();
            mPixels.resize(mProperties->frameBytes);
            std::fill(mPixels.begin() + received, mPixels.end(), '\0');
            mIncomplete = true;
            completeFrame();
        }
        mHeader = datagram.left(mProperties->headerBytes);
        start = mProperties->headerBytes;
    } else if (mPixels.isEmpty()) {
        resetDataBuffers();
        return;
    }

    const int size = datagram.size();
    if (start >= size)
        return;
    const int count = size - start;
    const int old = mPixels.size();
    mPixels.resize(old + count + (count & 1));
    const auto* in = reinterpret_cast<const quint8*>(datagram.constData()) + start;
    auto* out = reinterpret_cast<quint8*>(mPixels.data()) + old;
    const int pairs = count / 2;
    qFromBigEndian<quint16>(in, pairs, out);
    if (count & 1) {
        out[2 * pairs] = 0;
        out[2 * pairs + 1] = in[2 * pairs];
    }
    if (mPixels.size() >= mProperties->frameBytes)
        completeFrame();
}

void UdpFrameBuild::completeFrame()
{
    mFlushTimer.stop();
    mFlushed = true;

    QSharedPointer<Image> image(new Image);
    if (mHeader.size() < mProperties->headerBytes) {
        resetDataBuffers();
        return;
    }
    image->setRawTimestamp(bigEndian32(mHeader, 16));
    image->setSystemTimestamp(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    const int width = bigEndian16(mHeader, 8);
    const int height = bigEndian16(mHeader, 10);
    image->setWidth(width);
    image->setHeight(height);
    image->setSensorId(static_cast<quint8>(mHeader.at(5)));
    image->setExposure(mExposure);
    image->setGain(mGain);
    image->setIncomplete(mIncomplete);

    // The correction planes and the collected pixels have the sensor's geometry; a header
    // that claims another size cannot be read safely and its frame is dropped.
    if (width != mProperties->columns || height != mProperties->rows) {
        qWarning() << "Vistrel: frame of" << width << "x" << height << "dropped; expected"
                   << mProperties->columns << "x" << mProperties->rows;
        refuseFrame(nullptr);
        return;
    }

    const quint32 raw = image->getRawTimestamp();
    if (mFirstRawTime == 0) {
        mFirstRawTime = raw;
        mPreviousRawTime = raw;
        mSinceFrame.start();
    }
    quint32 step = 0;
    if (!clockFollows(raw, &step)) {
        refuseFrame("its clock does not follow the frames before it");
        return;
    }
    mTimeTotal = static_cast<qint32>(static_cast<quint32>(mTimeTotal) + step);
    image->setTimestamp(QString::number(mTimeTotal));
    mPreviousRawTime = raw;
    mSinceFrame.start();
    image->setRefusedBefore(mRefusedPackets, mRefusedFrames);
    mRefusedPackets = 0;
    mRefusedFrames = 0;

    cv::Mat frame(height, width, CV_16U, mPixels.data());
    image->setMat(correct(frame, image->getSensorId()));
    emit frameComplete(image);
    resetDataBuffers();
}

bool UdpFrameBuild::clockFollows(quint32 raw, quint32* step)
{
    quint32 ahead = raw - mPreviousRawTime;
    if (raw < mPreviousRawTime)
        ahead -= 2; // the device counter wrapped
    // The device cannot have counted more than the host's clock since the frame before (and
    // some slack): a clock further ahead, or one that went back (which reads as far ahead
    // modulo 2^32), is a damaged frame or another device's, never a new time base.
    const qint64 since = mSinceFrame.isValid() ? mSinceFrame.elapsed() : 0;
    const qint64 reach = since + clockSlackMs;
    if (qint64(ahead) <= reach) {
        *step = ahead;
        mOutOfStepRun = 0;
        return true;
    }
    // Frames out of step that follow one another: the device's clock restarted. After a few
    // of them the stream goes on from the host's clock, so that a restart does not lose the
    // rest of the recording.
    const bool follows = mOutOfStepRun > 0 && qint64(quint32(raw - mOutOfStepRaw)) <= reach;
    mOutOfStepRun = follows ? mOutOfStepRun + 1 : 1;
    mOutOfStepRaw = raw;
    if (mOutOfStepRun < clockRestartFrames)
        return false;
    qWarning() << "Vistrel: the microscope's frame clock restarted; its frames go on from the computer's clock"
               << "after" << since << "ms";
    mOutOfStepRun = 0;
    *step = quint32(since);
    return true;
}

void UdpFrameBuild::refuseFrame(const char* why)
{
    if (why && mRefusedFrames == 0)
        qWarning() << "Vistrel: a frame dropped:" << why;
    ++mRefusedFrames;
    resetDataBuffers();
}

cv::Mat UdpFrameBuild::correct(cv::Mat frame, int sensorId)
{
    if (sensorId == 1 && frame.size() == mSensor1Offset.size())
        cv::subtract(frame, mSensor1Offset, frame);
    if (mStartMode)
        return frame;

    if (mHasWorkingPlanes && frame.size() == mWorkingMultiplier.size())
        correctPixels(frame);

    cv::Mat turned;
    const bool secondColumn = sensorId != 0;
    bool flip = false;
    bool turn = false;
    switch (mOrientationMode) {
    case 0:
    case 3:
    case 4:
        flip = true;
        break;
    case 1:
        turn = true;
        break;
    case 2:
        flip = !secondColumn;
        turn = secondColumn;
        break;
    default:
        break;
    }
    if (turn) {
        cv::transpose(frame, turned);
        cv::flip(turned, turned, 0); // in place: rows swapped pairwise
    } else if (flip) {
        cv::flip(frame, turned, 0);
    } else {
        turned = frame;
    }

    cv::Mat scaled = turned;
    if (mScale != 1.0 && mScale > 0.0)
        cv::resize(turned, scaled, cv::Size(), mScale, mScale, cv::INTER_LINEAR);

    const int w = mCropWidth;
    const int h = mCropHeight;
    if (scaled.rows == w || w <= 0 || h <= 0)
        return scaled;
    int x = scaled.cols / 2 - w / 2;
    int y = scaled.rows / 2 - h / 2;
    if (sensorId == 0) {
        x += mCropOffset.x();
        y -= mCropOffset.y();
    }
    // The cut never reaches outside the image: it is shifted back inside, and a cut larger
    // than the image keeps the whole image along that side.
    const int cw = qMin(w, scaled.cols);
    const int ch = qMin(h, scaled.rows);
    x = qBound(0, x, scaled.cols - cw);
    y = qBound(0, y, scaled.rows - ch);
    return scaled(cv::Rect(x, y, cw, ch));
}

void UdpFrameBuild::correctPixels(cv::Mat& frame) const
{
    // Two passes per row give the same result as the pixel-by-pixel rule: the first corrects
    // every pixel as if it were valid (a loop the compiler vectorises); the second gives each
    // invalid pixel the output to its left, which is the truncation of the same clamped value
    // the rule carries along.
    const int rows = frame.rows;
    const int cols = frame.cols;
    const float factor = mWorkingFactor;
    std::vector<quint16> raw(static_cast<size_t>(cols));
    std::vector<quint8> invalid(static_cast<size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        auto* pixels = frame.ptr<quint16>(r);
        const auto* mask = mWorkingMask.ptr<quint8>(r);
        const auto* mult = mWorkingMultiplier.ptr<float>(r);
        const auto* off = mWorkingOffset.ptr<float>(r);
        std::copy(pixels, pixels + cols, raw.begin());
        for (int c = 0; c < cols; ++c) {
            float value = (static_cast<float>(raw[c]) * mult[c] + off[c]) * factor;
            // In qBound's order, so that a damaged plane's NaN ends at the top, never undefined.
            value = value < maxPixel ? value : maxPixel;
            value = value > 0.0f ? value : 0.0f;
            pixels[c] = static_cast<quint16>(value);
        }
        // Invalid pixels are few: flag them in a loop the compiler vectorises, then visit
        // only the flagged ones (left to right, so that a run of them takes one value).
        quint8 anyInvalid = 0;
        for (int c = 0; c < cols; ++c) {
            // raw 0 wraps to 65535 and so fails the range test with the values above 1020
            const quint8 flag = static_cast<quint8>((mask[c] != 0) | (static_cast<quint16>(raw[c] - 1) > 1019));
            invalid[c] = flag;
            anyInvalid |= flag;
        }
        if (!anyInvalid)
            continue;
        const quint8* flags = invalid.data();
        for (const void* found = std::memchr(flags, 1, static_cast<size_t>(cols)); found;) {
            const int c = static_cast<int>(static_cast<const quint8*>(found) - flags);
            if (c > 0) {
                pixels[c] = pixels[c - 1];
            } else if (cols > 1) {
                // An invalid first pixel takes the second pixel's correction, valid or not.
                float value = (static_cast<float>(raw[1]) * mult[1] + off[1]) * factor;
                value = qBound(0.0f, value, maxPixel);
                pixels[0] = static_cast<quint16>(value);
            } else {
                pixels[0] = 0;
            }
            found = c + 1 < cols ? std::memchr(flags + c + 1, 1, static_cast<size_t>(cols - c - 1)) : nullptr;
        }
    }
}

void UdpFrameBuild::resetDataBuffers()
{
    // The reserved buffer is kept for the next frame.
    mPixels.resize(0);
    mHeader.clear();
    mIncomplete = false;
}

void UdpFrameBuild::resetForAcquisition()
{
    resetDataBuffers();
    mTimeTotal = 0;
    mPreviousRawTime = 0;
    mFirstRawTime = 0;
    mOutOfStepRun = 0;
    mRefusedPackets = 0;
    mRefusedFrames = 0;
}

void UdpFrameBuild::flush()
{
    mFlushed = true;
}
