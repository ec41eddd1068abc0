/*
 * Gives each console its own three records, with separate AInGlobalSettings for analog inputs and
 * Intan.
 */
#include "signals/ConsoleGlobalSettings.h"

ConsoleGlobalSettings::ConsoleGlobalSettings()
    : mAnalogIn(QSharedPointer<AInGlobalSettings>::create())
    , mIntan(QSharedPointer<AInGlobalSettings>::create())
    , mHdmi(QSharedPointer<HdmiGlobalSettings>::create())
{
}
