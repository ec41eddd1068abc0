#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <qcustomplot.h>

// Ranges travel in signals (and queued or by-name connections) between plots, rects and dialogs.
Q_DECLARE_METATYPE(QCPRange)

// Batches of plot points handed to a saver thread by value (implicitly shared).
Q_DECLARE_METATYPE(QCPGraphDataContainer)

// Shared point containers: analysis series and the photometry model's previews (declared once
// here, for every library that sends them).
Q_DECLARE_METATYPE(QSharedPointer<QCPGraphDataContainer>)
