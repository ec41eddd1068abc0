/*
 * Registers the update enumerations under the qualified names that signal signatures use.
 */
#include "firmware/nsFirmware.h"

void nsFirmware::registerMetaTypes()
{
    qRegisterMetaType<nsFirmware::FirmwareTypes>("nsFirmware::FirmwareTypes");
    qRegisterMetaType<nsFirmware::UpdateSteps>("nsFirmware::UpdateSteps");
}
