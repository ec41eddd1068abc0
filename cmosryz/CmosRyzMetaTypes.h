#pragma once

#include <QMetaType>
#include <QSharedPointer>

#include <qcustomplot.h>

// The preview containers the photometry model hands to the view with each output channel.
Q_DECLARE_METATYPE(QSharedPointer<QCPGraphDataContainer>)
