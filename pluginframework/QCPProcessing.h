#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include "plots/PlotMetaTypes.h"
#include "pluginframework/QCPCursor.h"

// The trace plot of the analyzers: QCustomPlot with one axis rect per trace (its users add
// the rects, graphs and data), a read-out cursor over all graphs, a red time bar, spike
// tags a double click removes, dark and lite palettes, a lower bound for the key range and
// a lock that freezes wheel and keys. Graphs use adaptive sampling, so a plot draws at most
// a few points per pixel column however many samples its data hold.
//
// Object names that matter: tracer items named "tag" are spike tags; a plot named
// "qcp_master" is the one on which a double click removes them.
class QCPProcessing : public QCustomPlot
{
    Q_OBJECT

public:
    explicit QCPProcessing(QWidget* parent = nullptr);
    ~QCPProcessing() override;

    // Adds a graph on the two axes (null axes: the default ones) with a pen of the current
    // palette's accent and its cursor read-out. hideCursor turns the cursor off for good.
    virtual QCPGraph* addTraceGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, bool hideCursor);
    // True when the plot has no axis rect.
    virtual bool isEmpty() const;

    // The same operation under the names other analyzers use.
    QCPGraph* addPlotGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, bool hideCursor)
    {
        return addTraceGraph(keyAxis, valueAxis, hideCursor);
    }
    using QCustomPlot::addGraph;
    QCPGraph* addGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, bool hideCursor)
    {
        return addTraceGraph(keyAxis, valueAxis, hideCursor);
    }

    // Palette index: 0 dark, 1 lite (the analyzers pass their lite-theme flag).
    void applyTheme(int index);
    int currentPalette() const { return mCurrentPalette; }
    QColor paletteColor(int role) const;
    QBrush backgroundBrush() const { return mBackgroundBrush; }

    // The rect's left-axis label: the header with its first "_" as a line break.
    static void setAxisLabel(QCPAxisRect* rect, const QString& header);
    // The graph's value axis fitted to its points inside the key axis' range: the result of
    // QCPGraph::rescaleValueAxis(false, true), in one tight pass over the points.
    static void rescaleValueAxisInKeyRange(QCPGraph* graph);
    // The rect's label without line breaks.
    static QString traceName(QCPAxisRect* rect);
    static QString axisRectHeader(QCPAxisRect* rect) { return traceName(rect); }

    void removeTrace(const QString& name);
    void clearPlot();
    void clearAll() { clearPlot(); }
    void removeTags();
    void highlightGraphs(const QList<int>& indexes);

    void setLowerRangeLimit(bool on, double limit);
    void setInteractionLocked(bool locked);
    bool isInteractionLocked() const { return mLocked; }
    QCPRange currentRangeX() const { return mRange; }

    // A plot whose users never show the read-out cursor can do without it: graphs added
    // while it is off get no read-out (a tracer and a label each). On by default.
    void setCursorEnabled(bool on) { mCursorEnabled = on; }
    bool isCursorEnabled() const { return mCursorEnabled; }
    void setCursorVisible(bool visible);
    bool isCursorVisible() const { return mCursorVisible; }
    void setCursorPosition(double key);
    void refreshCursor();
    void updateCursor() { refreshCursor(); }
    QCPCursor* cursor() const { return mCursor; }

    void setTimebarIndex(int index);
    double timebarPosition() const;
    QCPItemStraightLine* timebar() const { return mTimebar; }

    // A plot drawn only while it can be seen: redraws asked for while it is hidden (in a tab
    // not shown, in a closed window) wait until it is shown, and those asked for while it is
    // shown are drawn together, once, on the next turn of the event loop (or at the next
    // paint, whichever comes first). For plots refilled often and mostly out of sight.
    void setDrawnOnlyWhenSeen(bool on);
    bool isDrawnOnlyWhenSeen() const { return mDrawnOnlyWhenSeen; }
    // True while a redraw waits: for the next turn of the event loop or for the plot to be shown.
    bool isRedrawWaiting() const { return mRedrawQueued || mRedrawWhenShown; }
    // The palette's colours on one rect's axes, without a redraw (applyTheme does every rect).
    void applyThemeTo(QCPAxisRect* rect);

signals:
    void rangeChangedX(QCPRange range);
    void graphClickedAtX(double x);
    void graphResized(QRect rect);
    void rangeChangedY(QCPRange range);
    void leftMargeChanged(int leftMarge);
    void sendTimeOnDoubleClick(double time, QString name);
    void removeSpike(double time, QString name);
    void loadSpikeFromFile(QString filename);

public slots:
    // QCustomPlot's redraw, through the plot's own drawing rule (setDrawnOnlyWhenSeen).
    void replot(QCustomPlot::RefreshPriority refreshPriority = QCustomPlot::rpRefreshHint);
    void setRangeX(QCPRange range);
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void setTimebarPosition(double pos);
    void resizePlot(QRect rect);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double keyAt(const QPoint& pos) const;
    void drawQueued();
    QCPAxisRect* rectUnder(const QPoint& pos) const;

    QVector<QVector<QColor>> mPalettes;
    int mCurrentPalette = 0;
    bool mLowerLimitOn = false;
    double mLowerLimit = 0.0;
    bool mCursorVisible = false;
    bool mLocked = false;
    QCPRange mRange{0, 5};
    QPointer<QCPCursor> mCursor;
    QPointer<QCPItemStraightLine> mTimebar;
    bool mCursorEnabled = true;
    bool mDrawnOnlyWhenSeen = false;
    bool mRedrawQueued = false;
    bool mRedrawWhenShown = false;
};
