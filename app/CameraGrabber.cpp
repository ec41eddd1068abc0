/*
 * Polls the camera library and turns each new camera that may be connected into a CameraProperties
 * record, which is put in the shared list and then announced. The shared list is what keeps a
 * camera from being reported twice. An unsupported model goes through a question instead: one poll
 * asks, the answer is stored by the slot, and a later poll acts on it.
 */
#include "app/CameraGrabber.h"

#include "devices/CameraProperties.h"
#include "common/Constants.h"
#include "platform/dshowlib/DShowLib.h"
#include "app/UsbConstants.h"

#include <QDebug>

QStringList CameraGrabber::supportedCameraModels;
QStringList CameraGrabber::reservedCameraModels;
bool CameraGrabber::unknownCameraQuestionAsked = false;

namespace {

std::string toUtf8(const std::wstring &text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

} // namespace

CameraGrabber::CameraGrabber(QObject *parent)
    : AbstractGrabber(parent)
{
    DShowLib::InitLibrary();
    mGrabber = std::make_unique<DShowLib::Grabber>();
    if (supportedCameraModels.isEmpty())
        supportedCameraModels = supportedCameraModelNames;
    if (reservedCameraModels.isEmpty())
        reservedCameraModels = reservedCameraModelNames;
}

CameraGrabber::~CameraGrabber()
{
    // The grabber has to go before the library is closed. Left to the member's own destruction, it
    // would be released only after this body, and so after ExitLibrary().
    mGrabber.reset();
    if (DShowLib::CanUnloadLibrary())
        DShowLib::ExitLibrary();
}

bool CameraGrabber::isKnownCamera(const QString &manufacturer, const std::string &deviceName,
                                  qint64 serialNumber)
{
    // The copy holds a reference to each record, so none can vanish during the loop even if it is
    // removed from the shared list meanwhile.
    const QList<PropertiesPointer> listed = getPropertiesList();
    for (const PropertiesPointer &record : listed) {
        if (!record->isCameraDevice())
            continue;
        auto *camera = dynamic_cast<CameraProperties *>(record.data());
        if (!camera)
            continue;
        const CameraProperties::camera_device_info info = camera->getCameraDeviceInfo();
        if (info.manufacturer == manufacturer && info.deviceName == deviceName
            && info.serialNumber == serialNumber)
            return true;
    }
    return false;
}

void CameraGrabber::getConnectableDeviceProperties()
{
    if (!mGrabber)
        return;
    const DShowLib::tVidCapDevListPtr devices = mGrabber->getAvailableVideoCaptureDevices();
    if (!devices || devices->empty())
        return;
    for (const DShowLib::VideoCaptureDeviceItem &item : *devices) {
        std::int64_t serial = 0;
        // Without a serial number two cameras of one model could not be told apart, so such a
        // device is passed over at each poll.
        if (!item.getSerialNumber(serial))
            continue;
        CameraProperties::camera_device_info info;
        info.manufacturer = cameraGrabberManufacturerText;
        info.serialNumber = qint64(serial);
        info.deviceName = toUtf8(item.getFriendlyName());
        const QString model = QString::fromUtf8(toUtf8(item.getBaseName()).c_str());

        if (isKnownCamera(info.manufacturer, info.deviceName, info.serialNumber))
            continue;

        bool connectIt = false;
        if (supportedCameraModels.contains(model)) {
            connectIt = true;
        } else if (!unknownCameraQuestionAsked && !reservedCameraModels.contains(model)) {
            emit askToShowUnknownCameraDetectedMessage();
            unknownCameraQuestionAsked = true;
            continue;
        } else if (connectToUnknownCamera && unknownCameraQuestionAsked) {
            // Both flags are reset, so one yes connects one camera and the next unknown model
            // raises a new question. After a no the asked flag stays set and the question is not
            // repeated.
            connectToUnknownCamera = false;
            unknownCameraQuestionAsked = false;
            connectIt = true;
        }
        if (!connectIt)
            continue;

        PropertiesPointer record(new CameraProperties(info));
        record->setConnectionType(AbstractProperties::ConnectionCamera);
        // Listed before it is announced, so a receiver that reads the list finds the record there.
        addPropertiesToList(record);
        emit newPropertiesDetected(record);
    }
}

void CameraGrabber::onConnectionStatusWithUnknownCameraReceived(bool shouldTryToConnect)
{
    connectToUnknownCamera = shouldTryToConnect;
}
