#pragma once

#include <QList>
#include <QVector>

#include "plots/QCPAbstractPlot.h"

// The live plot of a light channel's dock: the programme's current against time and a red
// cursor at the time the programme has run. While autoscrolling, the time axis follows the
// cursor; it never shows negative times.
class LightSourcePlot : public QCPAbstractPlot
{
    Q_OBJECT

public:
    using Curve = QList<QVector<double>>;

    explicit LightSourcePlot(QWidget* parent = nullptr);

    // Replaces the curves; the cursor keeps its time.
    void setCurves(const QList<Curve>& curves);
    // Empties the plot and puts the cursor back to 0.
    void clearCurves();
    void setCursorPosition(double seconds);
    double cursorPosition() const { return mCursorTime; }
    // Shown at the next replot.
    void setCurrentRange(const QCPRange& range);
    void setAutoscroll(bool on) { mAutoscroll = on; }
    bool isAutoscroll() const { return mAutoscroll; }
    void setAutoscrollingWindowSize(double seconds) { mAutoscrollingWindowSize = seconds; }
    double autoscrollingWindowSize() const { return mAutoscrollingWindowSize; }
    void resetZoom();

    QCPAxis* timeAxis() const { return mTimeAxis; }
    QCPAxis* currentAxis() const { return mCurrentAxis; }

public slots:
    void onTimeRangeChanged(QCPRange range);

private:
    void followCursor();

    bool mAutoscroll = true;
    double mAutoscrollingWindowSize = 10.0;
    QCPRange mCurrentRange = QCPRange(-0.5, 2100.0);
    QCPItemStraightLine* mCursorLine = nullptr;
    double mCursorTime = 0.0;
    QCPAxis* mTimeAxis = nullptr;
    QCPAxis* mCurrentAxis = nullptr;
};
