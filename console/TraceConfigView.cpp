/*
 * Creates the page's trace record once, at construction, and hands out shared ownership of it.
 */
#include "console/TraceConfigView.h"

TraceConfigView::TraceConfigView(QWidget* parent)
    : QWidget(parent), mTraceProperties(QSharedPointer<TraceProperties>::create())
{
}

QSharedPointer<TraceProperties> TraceConfigView::getTraceProperties() const { return mTraceProperties; }
