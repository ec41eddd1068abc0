#include "cmosryz/CmosRyzDeviceController.h"

#include <QTimer>

CmosRyzDeviceController::CmosRyzDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties, QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties)
{
    QTimer::singleShot(30, this, [this]() { handleInitialization(false); });
}

void CmosRyzDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    if (mProperties)
        mProperties->setChannelTypes({true});
    emit driverInitialized(this);
    emit statusChanged(QStringLiteral("NQLX ready"), 3000);
}
