#pragma once

#include "signals/ConsoleGlobalSettings.h"

namespace testsupport
{
// The acquisition records of the one console whose docks, forms and files a test builds apart
// from a console (each test executable has its own).
inline const ConsoleGlobalSettings& consoleGlobals()
{
    static const ConsoleGlobalSettings globals;
    return globals;
}
} // namespace testsupport
