#pragma once

#include <QString>
#include <qcustomplot.h>

// A marker that the camera-based photometry driver places on its ROI plots, carrying a text
// that the plot shows as a tooltip while the cursor is over it. The driver owns its tags and
// deletes them itself (after RoiPlot::forgetItems).
class CmosRyzTraceTag : public QCPItemTracer
{
    Q_OBJECT

public:
    explicit CmosRyzTraceTag(QCustomPlot* parentPlot, const QString& text = QString());

    QString text() const { return mText; }
    void setText(const QString& text) { mText = text; }

private:
    QString mText;
};
