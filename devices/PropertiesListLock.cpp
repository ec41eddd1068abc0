/*
 * Creates the one shared lock on first use, whichever caller comes first.
 */
#include "devices/PropertiesListLock.h"

std::recursive_mutex &propertiesListLock()
{
    static std::recursive_mutex lock;
    return lock;
}
