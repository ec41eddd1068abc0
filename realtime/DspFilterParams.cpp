#include "realtime/DspFilterParams.h"

void DspFilterParams::registerMetaType()
{
    // A function-local static: registered once, safe from any thread.
    static const int id = qRegisterMetaType<DspFilterParams>("DspFilterParams");
    Q_UNUSED(id)
}
