/*
 * Makes the option types known to Qt under their qualified names, which queued signals carrying
 * these types look up.
 */
#include "plugins/Pathlo/tracker/TrackingOptions.h"

namespace TrackingOptions {

void registerMetaTypes()
{
    qRegisterMetaType<TrackingOptions::Method>("TrackingOptions::Method");
    qRegisterMetaType<TrackingOptions::Speed>("TrackingOptions::Speed");
    qRegisterMetaType<TrackingOptions::AnimalTrackerParameters>("TrackingOptions::AnimalTrackerParameters");
}

} // namespace TrackingOptions
