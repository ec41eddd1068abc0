/*
 * Drives one camera through a DShowLib grabber. The constructor ties a frame listener, a sink and
 * a poll timer to the grabber, then opens the device and applies its starting settings. Signals
 * from the CameraWorker attached to the listener come back to slots here, which pass them on as
 * the camera's own signals. Device properties are looked up afresh on each access through
 * findInterface, and an HRESULT thrown on the way is logged, not passed on. Between runs the
 * stream is usually kept live but paused, while a change of format, rate or trigger stops it
 * first.
 */
#include "camera/Camera.h"

#include "camera/CListener.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include "common/LogCategories.h"

using namespace DShowLib;

namespace {
constexpr int kPollIntervalMs = 100;
constexpr int kSinkBuffers = 100;
constexpr unsigned kSnapTimeoutMs = 2000;

// Writes six decimals, so 30 becomes "30.000000". The text is both what callers list and what
// getFpsList and setFps parse back into a number.
std::string formatFps(double fps)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", fps);
    return text;
}
} // namespace

// The order matters: the bit depth is settled before the listener and sink that read it, and the
// device is opened before its properties are set. Whether the open succeeded is learned from
// isOpen.
Camera::Camera(std::string deviceName, QObject* parent)
    : QObject(parent)
    , mDeviceName(std::move(deviceName))
{
    // Qt can only queue a signal to another thread when it knows the argument types by name.
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<Camera::Property>("Camera::Property");
    // 16 makes the sink accept eY16 as well and restricts which video formats isFormatSupported
    // lets through.
    mBitDepth = mDeviceName.find("33UX249") != std::string::npos ? 16 : 8;

    createListener();
    createSink();
    mGrabber = std::make_shared<Grabber>();
    mGrabber->addListener(mListener, eALL);
    mGrabber->setSinkType(mSink);
    initPropertyPolling();
    mGrabber->openDev(mDeviceName);

    setAutoProperty(VCDID_WhiteBalance, false);
    setBrightness(0);
    setExternalTrigger(false);
    setStrobeMode(true);
    setPartialScanAutoCenter(true);
}

bool Camera::isOpen() const
{
    return mGrabber && mGrabber->isDevValid();
}

Camera::~Camera()
{
    mPollTimer->stop();
    // Closing joins the library's frame thread: no callback runs after this line.
    mGrabber->closeDev();
    mGrabber->removeListener(mListener, eALL);
    // Deleting a listener the library still has registered would leave it a dangling pointer, so
    // this yields its time slice until the registration is gone.
    while (mGrabber->isListenerRegistered(mListener))
        QThread::msleep(0);
    delete mListener;
    mListener = nullptr;
}

void Camera::createListener()
{
    mListener = new CListener(mBitDepth);
    mWorker = new CameraWorker(this);
    // Numbered frames wait for this thread only up to the worker's bound.
    mWorker->setBounded(true);
    // These connections use Qt's automatic type: a signal emitted on the library's thread is
    // queued, and its slot runs in the camera's thread.
    connect(mWorker, &CameraWorker::framesDropped, this, &Camera::framesDropped);
    connect(mWorker, &CameraWorker::frameReadyWithNumber, this, &Camera::onFrameReadyWithNumber);
    connect(mWorker, &CameraWorker::imageReady, this, &Camera::onImageReady);
    // The loss is reported on the library's thread; stopping and closing the grabber there
    // would wait for that very thread, so the camera handles it in its own thread.
    connect(mWorker, &CameraWorker::deviceLost, this, &Camera::onDeviceLost, Qt::QueuedConnection);
    mListener->setWorker(mWorker);
}

void Camera::createSink()
{
    FrameHandlerSink::tFrameTypeList types{eRGB32, eRGB24, eY800};
    if (mBitDepth == 16)
        types.push_back(eY16);
    mSink = FrameHandlerSink::create(types, kSinkBuffers);
    // Snap mode is on only for the duration of snap(); otherwise the sink handles the continuous
    // stream.
    mSink->setSnapMode(false);
}

// Both maps must hold the same keys, because pollAutoProperties walks mLastValues and finds the id
// for each key in mPropertyIds. The starting 0.0 means the first poll reports any other value as a
// change. The timer is only prepared here; startLive starts it.
void Camera::initPropertyPolling()
{
    mPropertyIds.insert(QStringLiteral("exposure"), VCDID_Exposure);
    mPropertyIds.insert(QStringLiteral("gain"), VCDID_Gain);
    mLastValues.insert(QStringLiteral("exposure"), 0.0);
    mLastValues.insert(QStringLiteral("gain"), 0.0);
    mPollTimer = new QTimer(this);
    mPollTimer->setInterval(kPollIntervalMs);
    mPollTimer->setSingleShot(false);
    connect(mPollTimer, &QTimer::timeout, this, &Camera::pollAutoProperties);
}

// Decided by name alone: "DMK" anywhere in it, or exactly "USB39 UX290 M", means monochrome. Any
// other name, even an unknown one, counts as colour.
bool Camera::isColorCamera() const
{
    return !(mDeviceName.find("DMK") != std::string::npos || mDeviceName == "USB39 UX290 M");
}

bool Camera::isColorUx290() const
{
    return mDeviceName.find("DFK 33UX290") != std::string::npos || mDeviceName.find("USB39 UX290 F") != std::string::npos;
}

// Each test can only reject. With a bit depth of 8, a 24-bit format passes the first test for both
// a DMK camera and a colour one; the last test then drops it for the DMK camera, which keeps only
// formats of exactly its own depth. The colour UX290 takes 32-bit formats only.
bool Camera::isFormatSupported(const VideoFormatItem& format) const
{
    const int bpp = format.getBitsPerPixel();
    if (isColorUx290()) {
        if (bpp != 32)
            return false;
    } else if (bpp != mBitDepth && bpp != 24) {
        return false;
    }
    // A height of exactly 480 is still accepted.
    if (format.getSize().cy < 480)
        return false;
    // A capital Y anywhere in the name is enough, so both "Y800" and "YUY2" are refused for a
    // colour camera.
    if (format.getColorformatString().find('Y') != std::string::npos && isColorCamera())
        return false;
    if (!isColorCamera() && bpp != mBitDepth)
        return false;
    return true;
}

QList<std::string> Camera::getFormatList()
{
    QList<std::string> list;
    const tVidFmtListPtr formats = mGrabber->getAvailableVideoFormats();
    if (!formats) {
        qCDebug(lcCamera) << "Error : " << QString::fromStdString(mGrabber->getLastError().toString());
        return list;
    }
    for (const VideoFormatItem& f : *formats)
        if (isFormatSupported(f))
            list.append(f.toString());
    return list;
}

// Keeps the library's order, on which the search in setFps depends. An empty list means the
// library gave none, and its error is logged.
QList<std::string> Camera::getAvailableFpsList()
{
    QList<std::string> list;
    const tFPSListPtr rates = mGrabber->getAvailableFPS();
    if (!rates) {
        qCDebug(lcCamera) << "Error : " << QString::fromStdString(mGrabber->getLastError().toString());
        return list;
    }
    for (double r : *rates)
        list.append(formatFps(r));
    return list;
}

// The part of the list up to 61, so 60.5 stays and 61.5 goes. setFps searches the full list
// instead, because a triggered camera may need a rate above this limit.
QList<std::string> Camera::getFpsList()
{
    QList<std::string> list;
    for (const std::string& text : getAvailableFpsList())
        if (std::stod(text) <= 61.0)
            list.append(text);
    return list;
}

// Goes from item to element to interface and returns null as soon as one is absent, or when the
// interface is not an I. The iid must therefore name the same interface as I. Callers test for
// null, so a property the camera lacks is skipped quietly.
template <class I>
smart_ptr<I> Camera::findInterface(const GUID& item, const GUID& element, const GUID& iid) const
{
    const tIVCDPropertyItemsPtr items = mGrabber->getAvailableVCDProperties();
    if (!items)
        return nullptr;
    const tIVCDPropertyItemPtr found = items->findItem(item);
    if (!found)
        return nullptr;
    const tIVCDPropertyElementPtr el = found->findElement(element);
    if (!el)
        return nullptr;
    return std::dynamic_pointer_cast<I>(el->getInterfacePtr(iid));
}

QString Camera::caughtError(HRESULT code)
{
    return QStringLiteral("Caught error 0x%1").arg(static_cast<qint32>(code), 0, 16);
}

// Gives the default zeros when no device is open or the camera lacks the property. An exception
// midway keeps the fields already read.
Camera::Property Camera::getPropertyFromId(GUID item)
{
    Property p;
    if (!mGrabber->isDevOpen() || !mGrabber->isDevValid())
        return p;
    try {
        if (auto sw = findInterface<IVCDSwitchProperty>(item, VCDElement_Auto, IID_IVCDSwitchProperty))
            p.isAuto = sw->getSwitch() == VARIANT_TRUE;
        if (auto abs = findInterface<IVCDAbsoluteValueProperty>(item, VCDElement_Value, IID_IVCDAbsoluteValueProperty)) {
            p.minimum = abs->getRangeMin();
            p.maximum = abs->getRangeMax();
            p.value = abs->getValue();
        }
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
    return p;
}

// The value is not checked against the property's range here; an HRESULT thrown by the library is
// logged.
void Camera::setPropertyFromId(GUID item, double value)
{
    if (!mGrabber->isDevValid())
        return;
    try {
        if (auto abs = findInterface<IVCDAbsoluteValueProperty>(item, VCDElement_Value, IID_IVCDAbsoluteValueProperty))
            abs->setValue(value);
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
}

void Camera::setAutoProperty(GUID item, bool on)
{
    if (!mGrabber->isDevOpen())
        return;
    try {
        if (auto sw = findInterface<IVCDSwitchProperty>(item, VCDElement_Auto, IID_IVCDSwitchProperty))
            sw->setSwitch(on ? VARIANT_TRUE : VARIANT_FALSE);
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
}

Camera::Property Camera::getExposure()
{
    return getPropertyFromId(VCDID_Exposure);
}

Camera::Property Camera::getGain()
{
    return getPropertyFromId(VCDID_Gain);
}

void Camera::setAutoExposure(bool toggled)
{
    setAutoProperty(VCDID_Exposure, toggled);
}

void Camera::setAutoGain(bool toggled)
{
    setAutoProperty(VCDID_Gain, toggled);
}

void Camera::setExposure(double value)
{
    setPropertyFromId(VCDID_Exposure, value);
}

void Camera::setGain(double value)
{
    setPropertyFromId(VCDID_Gain, value);
}

void Camera::toggleWhiteBalance(bool toggled)
{
    setAutoProperty(VCDID_WhiteBalance, toggled);
}

// Goes through the integer range interface, unlike exposure and gain, which are set as absolute
// values.
void Camera::setBrightness(long value)
{
    try {
        if (auto range = findInterface<IVCDRangeProperty>(VCDID_Brightness, VCDElement_Value, IID_IVCDRangeProperty))
            range->setValue(value);
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
}

// The caller passes its own Q_FUNC_INFO, as taking it here would log this helper's name for every
// failure.
void Camera::setSwitch(const GUID& item, const GUID& element, bool on, const char* caller)
{
    try {
        if (auto sw = findInterface<IVCDSwitchProperty>(item, element, IID_IVCDSwitchProperty))
            sw->setSwitch(on ? VARIANT_TRUE : VARIANT_FALSE);
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << caller << caughtError(code);
    }
}

// Both modes switch the strobe on; the flag only chooses between following the exposure and
// staying constant. Each step catches its own error, so a camera lacking one setting still gets
// the others.
void Camera::setStrobeMode(bool exposureMode)
{
    setSwitch(VCDID_Strobe, VCDElement_Value, true, Q_FUNC_INFO);
    try {
        if (auto mode = findInterface<IVCDMapStringsProperty>(VCDID_Strobe, VCDElement_StrobeMode, IID_IVCDMapStringsProperty))
            mode->setString(exposureMode ? "exposure" : "constant");
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
    setSwitch(VCDID_Strobe, VCDElement_StrobeEnable, true, Q_FUNC_INFO);
    if (exposureMode) {
        try {
            if (auto range = findInterface<IVCDRangeProperty>(VCDID_Strobe, VCDElement_StrobeDuration, IID_IVCDRangeProperty))
                range->setValue(100);
        } catch (HRESULT code) {
            qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
        }
    }
}

// Leaves the stream stopped. It goes live again with the next setVideoFormat, setFps or startLive.
void Camera::setExternalTrigger(bool isExternal)
{
    if (mGrabber->isLive())
        mGrabber->stopLive();
    mGrabber->setExternalTrigger(isExternal);
    setSwitch(VCDID_TriggerMode, VCDElement_TriggerEnable, false, Q_FUNC_INFO);
}

void Camera::setPartialScanOffset(QPoint offset)
{
    if (!mGrabber->isDevOpen())
        return;
    try {
        if (auto x = findInterface<IVCDRangeProperty>(VCDID_PartialScanOffset, VCDElement_PartialScanOffsetX, IID_IVCDRangeProperty))
            x->setValue(offset.x());
        if (auto y = findInterface<IVCDRangeProperty>(VCDID_PartialScanOffset, VCDElement_PartialScanOffsetY, IID_IVCDRangeProperty))
            y->setValue(offset.y());
    } catch (HRESULT code) {
        qCDebug(lcCamera).noquote() << Q_FUNC_INFO << caughtError(code);
    }
}

void Camera::setPartialScanAutoCenter(bool on)
{
    if (!mGrabber->isDevOpen())
        return;
    setSwitch(VCDID_PartialScanOffset, VCDElement_PartialScanAutoCenter, on, Q_FUNC_INFO);
}

// The stream is stopped for the change and restarted paused, so frames flow only once startLive
// lifts the pause.
void Camera::setVideoFormat(std::string name)
{
    if (mGrabber->isLive())
        mGrabber->stopLive();
    mGrabber->setVideoFormat(name);
    mGrabber->setPauseLive(true);
    mGrabber->startLive(false);
}

// Sets the rate and leaves the stream live but paused. Without the external trigger the requested
// rate goes to the camera unchanged and the trigger rate is 0. With it, the trigger gets the
// requested rate and the camera a faster one from its list.
void Camera::setFps(std::string fps)
{
    if (mGrabber->isLive())
        mGrabber->stopLive();
    // Unlike std::stod, strtod does not throw on text that is no number but gives 0.
    double chosen = std::strtod(fps.c_str(), nullptr);
    // The trigger comes at the rate asked, whatever rate the camera is set to.
    mGrabber->setTriggerRate(mGrabber->getExternalTrigger() ? chosen : 0.0);
    if (mGrabber->getExternalTrigger()) {
        // On the trigger the camera must run at least twice as fast as the trigger comes.
        const double requested = chosen;
        const QList<std::string> rates = getAvailableFpsList();
        // Searches from the end, which finds the slowest sufficient rate when the list runs from
        // fast to slow. For 30 requested and rates 120, 60, 30, it passes over 30 and stops at 60,
        // since 60 >= 2 * 30. If none is fast enough, chosen stays at the requested rate.
        for (int i = rates.size() - 1; i >= 0; --i) {
            const double r = std::stod(rates.at(i));
            if (r >= 2.0 * requested) {
                chosen = r;
                break;
            }
        }
    }
    mGrabber->setFPS(chosen);
    // The worker gets the rate the grabber reports after the change, which may differ from the one
    // asked for.
    mWorker->setFrameRate(mGrabber->getFPS());
    mGrabber->setPauseLive(true);
    mGrabber->startLive(false);
}

// A stream that setVideoFormat or setFps left live and paused only has its pause lifted. That
// comes after the listener's reset and the worker's frame rate, so the first frame finds both in
// place.
void Camera::startLive()
{
    if (!mGrabber->isLive()) {
        mGrabber->setPauseLive(true);  // no frame before the listener is reset below
        mGrabber->startLive(false);
    }
    mListener->resetAcquisition();
    mWorker->setFrameRate(mGrabber->getFPS());
    mPollTimer->start();
    mGrabber->setPauseLive(false);
    setStrobeMode(true);
}

// Only pauses, so the grabber stays live and startLive can resume without a restart. This is why
// isRunning asks for both live and not paused.
void Camera::stopLive()
{
    mPollTimer->stop();
    mGrabber->setPauseLive(true);
    setStrobeMode(false);
}

bool Camera::isRunning() const
{
    return mGrabber->isLive() && !mGrabber->getPauseLive();
}

// Takes one image into the sink, blocking the calling thread for up to 2000 ms. A camera that was
// running keeps running; one that was not is started for the shot and paused again afterwards.
void Camera::snap()
{
    if (!mGrabber->isDevOpen())
        return;
    mSink->setSnapMode(true);
    const bool wasStopped = !isRunning();
    if (wasStopped)
        startLive();
    const Error error = mSink->snapImages(1, kSnapTimeoutMs);
    if (error.isError())
        qCDebug(lcCamera) << Q_FUNC_INFO << QString::fromStdString(error.toString());
    if (wasStopped) {
        mPollTimer->stop();
        mGrabber->setPauseLive(true);
        setStrobeMode(false);
    }
    // Reached after a failed or timed-out snap too, so the sink returns to continuous frames.
    mSink->setSnapMode(false);
}

void Camera::setStartDelay(double delayMs)
{
    mListener->setStartDelay(delayMs);
}

void Camera::scheduleResetAquisition()
{
    // Having this as context object, the timer's call is dropped if the camera is destroyed within
    // the 500 ms.
    QTimer::singleShot(500, this, &Camera::resetAquisition);
}

void Camera::startNewSequence()
{
    mListener->startNewSequence();
}

void Camera::setRecordingQueue(VideoFrameQueuePointer queue)
{
    mWorker->setRecordingQueue(std::move(queue));
}

qint64 Camera::droppedFrames() const
{
    return mWorker->droppedFrames();
}

void Camera::setSerial(QString serial)
{
    mSerial = std::move(serial);
}

// Runs on the timer while live and emits one signal per changed value, without saying which, so
// receivers read the properties again. A read that yields nothing gives 0, which counts as a
// change from any other value.
void Camera::pollAutoProperties()
{
    if (!mGrabber->isDevOpen())
        return;
    for (auto it = mLastValues.begin(); it != mLastValues.end(); ++it) {
        const Property p = getPropertyFromId(mPropertyIds.value(it.key()));
        // A value that is not a number signals on every poll.
        if (p.value != it.value() || std::isnan(p.value)) {
            it.value() = p.value;
            emit propertyChanged();
        }
    }
}

// Polling ends before the device is closed, and the signal goes out last, so receivers find the
// grabber already stopped and closed.
void Camera::onDeviceLost()
{
    mPollTimer->stop();
    mGrabber->stopLive();
    mGrabber->closeDev();
    emit deviceLost();
}

void Camera::onFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame)
{
    // The worker was made bounded in createListener, so it is told of each numbered frame that
    // arrives, before any receiver spends time on it.
    mWorker->frameHandled(frame);
    // A timestamp of 0 marks the start of a sequence; the start signal goes out ahead of that
    // frame.
    if (timeStamp == 0)
        emit startSignal();
    emit frameReadyWithNumber(frame, frameNumber, timeStamp, isGoodFrame);
}

void Camera::onImageReady(smart_ptr<DShowLib::MemBuffer> image)
{
    emit imageReady(std::move(image));
}

void Camera::resetAquisition()
{
    mListener->resetAcquisition();
}
