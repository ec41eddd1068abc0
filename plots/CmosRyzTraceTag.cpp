/*
 * Builds a tracer owned by its plot, keeping the given text.
 */
#include "plots/CmosRyzTraceTag.h"

CmosRyzTraceTag::CmosRyzTraceTag(QCustomPlot* parentPlot, const QString& text)
    : QCPItemTracer(parentPlot), mText(text)
{
}
