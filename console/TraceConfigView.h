#pragma once

#include <QSharedPointer>
#include <QWidget>

#include "plots/TraceProperties.h"

// The page on which the user sets the display of one trace. The channel plot reads the
// page's record when the graph options are accepted.
class TraceConfigView : public QWidget
{
    Q_OBJECT

public:
    explicit TraceConfigView(QWidget* parent = nullptr);

    // The page's own record (shared, not a copy).
    QSharedPointer<TraceProperties> getTraceProperties() const;

private:
    QSharedPointer<TraceProperties> mTraceProperties;
};
