#pragma once

#include <QMetaType>
#include <qcustomplot.h>

// Ranges travel in signals (and queued or by-name connections) between plots, rects and dialogs.
Q_DECLARE_METATYPE(QCPRange)
