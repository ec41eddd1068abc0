#include "pulsegen/ZEKADeviceController.h"

#include <QTimer>

ZEKADeviceController::ZEKADeviceController(QExplicitlySharedDataPointer<UsbProperties> properties, QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties)
{
    QTimer::singleShot(30, this, [this]() { handleInitialization(false); });
}

void ZEKADeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    if (mProperties)
        mProperties->setChannelTypes({true});
    emit driverInitialized(this);
}
