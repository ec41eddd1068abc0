#include "microscope/MicroscopeDeviceController.h"

MicroscopeDeviceController::MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties)
{
}

void MicroscopeDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
}
