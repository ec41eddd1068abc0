#include "DspFilterParams.h"

void DspFilterParams::registerMetaType()
{
    qRegisterMetaType<DspFilterParams>("DspFilterParams");
}
