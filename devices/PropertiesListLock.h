#pragma once

#include <mutex>

// The lock of the shared list of known device records. The grabbers take it while they walk or
// change the list; a USB record takes it for its bootloader flag, which the hardware server's
// thread writes while the window reads it.
std::recursive_mutex &propertiesListLock();
