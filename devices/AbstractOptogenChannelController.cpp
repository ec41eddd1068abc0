/*
 * Supplies the stream handler for channel controllers without streams: a frame is dropped unless a
 * subclass overrides it.
 */
#include "devices/AbstractOptogenChannelController.h"

AbstractOptogenChannelController::AbstractOptogenChannelController(QObject* parent)
    : AbstractChannelController(parent)
{
}

void AbstractOptogenChannelController::handleDataStream(QSharedPointer<UsbCommFrame> inMsg, uchar chIdx)
{
    Q_UNUSED(inMsg)
    Q_UNUSED(chIdx)
}
