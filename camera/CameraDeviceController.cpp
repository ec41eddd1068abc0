#include "camera/CameraDeviceController.h"

#include <QTimer>

CameraDeviceController::CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties)
{
    QTimer::singleShot(30, this, [this]() { handleInitialization(false); });
}

void CameraDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    if (!mProperties)
        return;
    mProperties->setNumberOfChannels(1);
    if (mProperties->getConnectionType() != 2)
        mProperties->setChannelTypes({true});
    emit driverInitialized(this);
    emit statusChanged(QStringLiteral("Camera is ready"), 0);
}
