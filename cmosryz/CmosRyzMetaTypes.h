#pragma once

#include <QMetaType>
#include <QSharedPointer>

#include <qcustomplot.h>

// The preview containers the photometry model hands to the view with each output channel are
// declared with the plots' types.
#include "plots/PlotMetaTypes.h"
