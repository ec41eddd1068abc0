#pragma once

#include <QMetaType>
#include <qcustomplot.h>

// Ranges travel in signals (and queued or by-name connections) between plots, rects and dialogs.
Q_DECLARE_METATYPE(QCPRange)

// Batches of plot points handed to a saver thread by value (implicitly shared).
Q_DECLARE_METATYPE(QCPGraphDataContainer)
