#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRegion>
#include <QRubberBand>
#include <QVariantList>
#include <QSharedPointer>
#include <QVector>

#include "plots/ChannelAxisRect.h"
#include "plots/GraphProperties.h"
#include "common/HasAccessToQtAwesome.h"
#include "plots/NoteDialog.h"
#include "plots/QCPAbstractPlot.h"

class ChannelGraph;
class GraphVisibilityDialog;
class QCPPointMarker;
class QMenu;
struct TraceProperties;

// The live acquisition plot of one console channel: a main axis rect (and, in the headstage
// plots, further rects stacked with it) whose traces draw the console's data models, notes,
// a legend of instant values, zoom box, wheel zoom and drag, zoom reset and autoscrolling.
class ChannelPlot : public QCPAbstractPlot, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Codes carried by the context-menu entries.
    enum MenuCode { HideInstantValues = 0, ShowInstantValues = 1, AddNote = 2, EditNote = 3, DeleteNote = 4,
                    GraphVisibility = 5 };

    explicit ChannelPlot(QWidget* parent = nullptr);
    ~ChannelPlot() override;

    void setMainAxisRect(const QSharedPointer<ChannelAxisRect>& rect);
    QSharedPointer<ChannelAxisRect> getMainAxisRect() const;
    QList<QSharedPointer<ChannelAxisRect>> getAxisRects() const;

    void setAllowNotes(bool allow);
    bool getAllowNotes() const;
    void setAutoscrolling(bool autoscrolling);
    void setAutoscrollingWindow(double seconds);
    void setOptimalZoomX(bool optimal);
    void setOptimalZoomY(bool optimal);
    void setRubberBandZoomEnabled(bool enabled);
    void setLegendVisible(bool visible);

    QList<QSharedPointer<GraphProperties>> getGraphsProperties() const;
    QList<QCPGraph*> getAllGraphs() const;
    // Makes the next replot draw the whole plot again (else a replot after the time axis moved
    // by whole pixel columns, and nothing else changed, moves the picture and draws only what
    // is new: see updateLayout).
    void redrawWhole();
    // What the last replot repainted: empty after a whole drawing.
    QRegion lastRepaintedRegion() const;
    QCPRange getRangeX() const;
    QCPRange getRangeY() const;
    QMargins getAxisRectMargins() const;
    void clearAllMarkers();

    // Applies the records of the trace configuration pages, in graph order; a null record
    // leaves its graph as it is.
    virtual void updateGraphsAppearance(const QList<QSharedPointer<TraceProperties>>& pages);
    virtual void setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties);
    virtual void updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties);
    virtual void setAxisRectsVisibility(const QVector<bool>& flags);
    virtual void buildContextMenu(const QPoint& position, QCPAxisRect* axisRect);

    QCPPointMarker* addNote(const QPoint& position, const NoteRecord& record);
    QCPAxisRect* getAxisRectAt(const QPoint& position) const;
    QCPGraph* graphAt(const QPoint& position) const;
    int getNoteIndexAt(const QPoint& position, QCPAxisRect* axisRect) const;
    bool rectHasData(QCPAxisRect* axisRect) const;
    // The note at an item index among the items of the rect under a position, or none.
    QCPPointMarker* noteAtItemIndex(const QPoint& position, int itemIdx) const;

    // The menu most recently built by buildContextMenu (while it is open).
    QMenu* lastContextMenu() const;
    // The dialog used for new notes (none before the first note after a clearAllData).
    NoteDialog* noteDialog() const;
    GraphVisibilityDialog* graphVisibilityDialog() const;

signals:
    void rangeXChanged(QCPRange range);
    void rangeYChanged(QCPRange range);
    void sendNoteToView(QCPPointMarker* noteToAdd);
    void sendDeleteNoteToView(QCPPointMarker* noteToDelete);
    void deleteMarker(QCPPointMarker* markerToDelete);

public slots:
    // Replots as QCustomPlot does. A replot that kept the picture where it was (see
    // updateLayout) copies only what it drew again onto the widget. Queued replots come back
    // here (by name).
    void replot(QCustomPlot::RefreshPriority refreshPriority = QCustomPlot::rpRefreshHint);
    void clearAllData();
    void rescaleAndReplot();
    void replotQueued();
    void setRangeX(QCPRange range);
    virtual void setRangeY(QCPRange range);
    void groupSelection(QCPAxis::SelectableParts partSelected);
    void resetZoom();
    void setDefaultX(QCPRange range);
    void setDefaultY(QCPRange range);
    void updatePlot();
    void onShowMenuRequested(bool invalidClick);

private slots:
    void changeDragSelection(QMouseEvent* event);
    void changeZoomSelection(QWheelEvent* event);
    void contextMenuRequested(QPoint position);
    void onShowOrHideInstantValueClicked();
    void onAddNoteClicked(QPoint position);
    void onEditNoteClicked(QPoint position, int itemIdx);
    void onDeleteNoteClicked(QPoint position, int itemIdx);

protected:
    void paintEvent(QPaintEvent* event) override;
    void updateLayout() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Every axis rect of the plot that is a channel axis rect, in layout order.
    QList<ChannelAxisRect*> channelAxisRects() const;
    // Adds the instant-value and note entries of the base menu; true when any was added.
    // An empty context menu that deletes itself once closed, kept as the plot's last one.
    QMenu* newContextMenu();
    bool addBaseMenuEntries(QMenu* menu, const QPoint& position, QCPAxisRect* axisRect);
    QAction* addMenuEntry(QMenu* menu, const QString& text, int iconCode, const QVariantList& data);
    void createLegend();
    void editNote(QCPPointMarker* note);
    void deleteNote(QCPPointMarker* note);
    // The key of the data point a note time snaps to on a graph.
    static double snapNoteKey(QCPGraph* graph, double key);
    void connectDoubleClicks(ChannelAxisRect* rect);

    QList<QSharedPointer<GraphProperties>> mGraphsProperties;
    QSharedPointer<ChannelAxisRect> mMainAxisRect;
    QList<QSharedPointer<ChannelAxisRect>> mAxisRects;
    QSharedPointer<GraphVisibilityDialog> mGraphVisibilityDialog;
    QSharedPointer<NoteDialog> mNoteDialog;
    // Notes can be written once the plot was first cleared for an acquisition.
    bool mNotesOpen = false;
    QSharedPointer<QRubberBand> mRubberBand;
    QPointer<QCPAxisRect> mPressedAxisRect;
    bool mRubberBandZoomEnabled = true;
    QPoint mRubberBandOrigin;
    double mAutoscrollingWindow = 10.0;
    bool mAutoscrolling = false;
    QCPRange mRangeX = QCPRange(0, 10);
    QCPRange mRangeY = QCPRange(-0.5, 5.5);
    QMargins mAxisRectMargins = QMargins(95, 0, 0, 0);
    bool mAllowNotes = false;
    bool mOptimalZoomX = false;
    bool mOptimalZoomY = false;
    QPointer<QMenu> mLastContextMenu;

    // What a replot drew, as far as it decides whether the next may keep the picture: the
    // layout, every axis, trace, item and layer, and the newest point of each trace.
    struct DrawnFrame
    {
        bool valid = false;
        QSize viewport;
        QBrush background;
        QVector<QRect> rects;
        // Every axis: its range, selection, visibility, texts and pens in one list of values
        // compared as a whole; the time axes' ranges apart.
        QVariantList axes;
        QVector<QCPRange> timeRanges;
        QVector<int> timeRects;
        QVariantList traces;
        // Per trace: the container, how many points it held, its journal and newest point.
        struct Trace
        {
            const void* container = nullptr;
            int size = 0;
            bool journal = false;
            quint64 dropped = 0;
            quint64 reshapes = 0;
            double lastKey = 0;
            double lastValue = 0;
            int margin = 0;
            QCPAxis* keyAxis = nullptr;
        };
        QVector<Trace> traceData;
        QVariantList layers;
        QRect legend;
        // What the legend shows: its place, colours and every entry's text, font and pen.
        QVariantList legendContent;
        // Whether the legend covers its rect with an opaque background, over which nothing
        // else is drawn.
        bool legendOpaque = false;
    };
    DrawnFrame captureFrame() const;
    // The plan of a replot that keeps the picture of `before`, or false when it must draw
    // the whole plot.
    bool planPartialRefresh(const DrawnFrame& before, const DrawnFrame& now);
    // Anchors the dots of the value axes' dotted grid lines to the time axis, so that they move
    // with the traces.
    void anchorGridDots();
    // Refreshes the widget after a replot that kept the picture where it was: repaints only
    // what the replot drew again.
    void refreshKeptPicture();
    DrawnFrame mDrawn;
    bool mRedrawWhole = true;
    bool mInReplot = false;
    // How many columns the planned replot moves the band by (see planPartialRefresh).
    int mPlannedColumns = 0;
    // Set while a replot that keeps the picture holds back QCustomPlot's refresh of the whole
    // widget (its updates are off until the replot ends).
    bool mWidgetRefreshHeld = false;
    // How the running replot was asked to refresh the widget (a replot QCustomPlot starts
    // itself refreshes as a hint asks).
    QCustomPlot::RefreshPriority mRefreshPriority = QCustomPlot::rpRefreshHint;
};
