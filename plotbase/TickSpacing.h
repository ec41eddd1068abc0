#pragma once

#include <QHash>
#include <QObject>

class QCPAxis;
class QCPAxisTicker;
class QCustomPlot;

// Keeps the tick labels of a plot apart. Before a replot, each axis whose length or range width
// changed asks its ticker for the most ticks (up to the count the ticker asked for when first
// seen) whose labels, as the ticker would write them, stand apart along the axis by at least
// the width of two digits. Labels are never shortened: a narrow plot shows fewer of them.
class TickSpacing : public QObject
{
    Q_OBJECT

public:
    // Attaches to the plot (and goes with it); a second call on the same plot does nothing.
    static void keepApart(QCustomPlot* plot);

private:
    explicit TickSpacing(QCustomPlot* plot);
    void fit();
    bool labelsApart(QCPAxis* axis, QCPAxisTicker* ticker) const;

    struct Fitted
    {
        QCPAxisTicker* ticker = nullptr; // the ticker the counts belong to
        int wanted = 0;                  // its own tick count when first seen
        int length = -1;                 // axis length in pixels at the last fit
        double span = 0;                 // range width at the last fit
        int count = 1;                   // the count found then
    };

    QCustomPlot* mPlot;
    QHash<QCPAxis*, Fitted> mFitted;
};
