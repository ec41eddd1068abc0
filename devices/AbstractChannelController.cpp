/*
 * Gives up the tab's share of the saving thread when the tab is destroyed.
 */
#include "devices/AbstractChannelController.h"

AbstractChannelController::AbstractChannelController(QObject* parent) : AbstractClassSaver(parent) {}

AbstractChannelController::~AbstractChannelController()
{
    mSavingThread.reset();
}
