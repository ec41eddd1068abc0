#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QRect>
#include <QSharedPointer>
#include <QString>

#include "common/HasAccessToQtAwesome.h"
#include "image/RoiShape.h"
#include "pluginframework/RoiItem.h"
#include "pluginframework/SpikeRecords.h"

class DisplayTab;
class QAction;
class QCPAxisTickerTime;
class QCPColorMap;
class QCPColorScale;
class QCPProcessing;
class QDragEnterEvent;
class QDropEvent;
class QToolButton;
class QTreeWidgetItem;

namespace Ui
{
class ImageAnalyzerView;
}

// The image analyzer's main window: the control tabs (File, ROI, Spikes, View, Processing),
// the "IMAGE VIEWER" dock with one DisplayTab per open stack, and the "ROI MANAGER" dock
// with the region table and the region trace plots. It holds no analysis data: every user
// action leaves as a signal to the controller or the analyzer model, and the controller
// pushes results back through the public operations.
class ImageAnalyzerView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit ImageAnalyzerView(QWidget* parent = nullptr);
    ~ImageAnalyzerView() override;

    // Colour maps of the pseudo-colour list, by list index: 100 for "Normal" (none),
    // otherwise the OpenCV colour-map number (list index - 1).
    static int colorMapOfListIndex(int listIndex);

    // Processing tab.
    void addProcessingButtons(QList<QToolButton*> buttons);
    void addFindSpikesButton();
    void addBatchButton();

    // Image tabs.
    int imageTabCount() const;
    void addImageTab(DisplayTab* tab);
    void setCurrentImageTab(int index);
    DisplayTab* currentImageTab() const;
    int currentImageTabIndex() const;
    void setInfoChecked(bool on);

    // Regions and their plots.
    void resetRoiShape();
    void addRoi(RoiItem* roi, bool showPlots);
    void setRois(QList<RoiItem*> rois);
    void updateRois(QList<RoiItem*> rois);
    void showPlots(bool show);
    void buildRaster(QList<RoiItem*> rois);
    void clearRaster();
    void showSpikes(QList<QPointF*> spikes);
    void showSpikeResults(QList<SpikeResultsModel> results);
    void addSpikeCounts(QList<QPointF*> spikes);

    int colorMapIndex() const { return mColorMapIndex; }
    bool isLiteTheme() const { return mIsLiteTheme; }
    bool isVideoShown() const { return mVideoShown; }
    QMainWindow* dockWindow() const { return mDockWindow; }

signals:
    void loadClicked();
    void saveClicked();
    void loadRoiClicked();
    void saveRoiClicked();
    void loadSpikesClicked();
    void saveSpikesClicked();
    void exportClicked();
    void deleteItems(QList<QTreeWidgetItem*> items);
    void contrastChanged(int value);
    void minRangeChanged(int value);
    void maxRangeChanged(int value);
    void autoContrastToggled(bool value);
    void tabChanged(int value);
    void removeTabRequest(int tabIndex);
    void showInfoClicked(bool value);
    void processingTriggered(QAction* action);
    void roiSelectionChanged(QList<int> selectedIdx);
    void loadImageFromFile(QString filename);
    void loadFromCsvFile(QString filename);
    void batchClicked();
    void loadSpikeFromFile(QString filename);
    void clearSpikesClicked();
    void removeSpike(int graphId, double time);
    void sendNewSpike(int graphId, double time);
    void sendFrameDisplayTime(int time);
    void fitInViewChanged(bool toggled);
    void changeSpacerPolicy(bool isUndocked);
    void roiShapeChanged(RoiShape shape);
    void turnOffFitInView(double zoom);
    void changeZoom(double zoom);
    // Declared for the controller's connections; the window does not emit them.
    void setSpikes(QList<QPointF*> spikes);
    void findCellsClicked();
    void moveROIRequested(bool toggled);
    void themeChanged();
    void fileDropped(QString filepath);

public slots:
    void onClearRoiClicked(bool value);
    void onThemeChanged(bool isLite);
    void setContrast(int value);
    void setMin(int value);
    void setMax(int value);
    void setTimebarPosition(int idx);
    void onZoomResetClicked();
    void onZoomChanged(int index);
    void closeTabRequest(DisplayTab* tab);
    void closeTabRequest(int tabIndex);
    void onClearSpikesClicked(bool smallClear);
    void onClearSpikesClicked();
    void onSpikesLoaded(QList<QPointF*> spikes);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void setAutocontrast(bool value);
    void onResetContrastClicked(bool value);
    void onCurrentImageTabChanged(int value);
    void pseudoColorChanged(int colorIdx);
    void onProcessingTriggered();
    void onHideVideo();
    void onFitInView(bool toggled);
    void resetZoom();
    void onResizeAllClicked(bool value);
    void onRoiSelectionChanged();
    void resizeAxisPlot();
    void onRoiShapeChanged(int currentIndex);
    void deleteRoiRequested();
    void onItemsSelected(QList<int> selectedIdx);
    void onDoubleClickMasterPlot(double time, QString key);
    void onRemoveSpike(double time, QString key);
    void onSaveColormapClicked();
    // The detailed plot draws only its rows near the scroll area's view (see setUpPlots).
    void showSeenRegionRows();
    void onDetailedPlotScrolled();

private:
    void arrangeDocks();
    void setUpControls();
    void setUpPlots();
    void setIcons();
    void styleProcessingButton(QToolButton* button);
    double currentZoomFactor() const;
    QList<QCPProcessing*> tracePlots() const;
    void resizeTableColumns();
    void addTableRow(RoiItem* roi);
    void addDetailedPlot(RoiItem* roi, bool showPlots);
    void addOverviewGraph(RoiItem* roi, bool showPlots);
    void fillOverviewGraph(RoiItem* roi, int graphIndex);
    // The bottom axes of the overview, the two time strips and the raster: seconds as
    // "hh:mm:ss:zzz" for timed regions, frame numbers otherwise.
    void setTimeAxisKind(bool timed);
    // Gives the strip's axis rect the left and right edges, on screen, of the plot's rects above.
    void alignStrip(QCPProcessing* strip, QCPProcessing* above);
    // A spike tag on graph `key` of plot at `time`; in the detailed plot clipped to the
    // region's rect and, with notify, reported by sendNewSpike.
    void addTag(QCPProcessing* plot, const QString& key, double time, bool notify);
    // The sample time of the detailed plot nearest to time (the later one when half-way);
    // false before the first or after the last sample.
    bool nearestSampleTime(double time, double* sample) const;
    void changeSpikeCount(int row, int delta);
    void zeroSpikeCounts();
    void clearAllTags();

    Ui::ImageAnalyzerView* ui;
    bool mIsLiteTheme = false;
    int mColorMapIndex = 100;
    bool mVideoShown = true;
    QMainWindow* mDockWindow = nullptr;
    QCPColorMap* mColorMap = nullptr;
    QCPColorScale* mColorScale = nullptr;
    QToolButton* mFindSpikesButton = nullptr;
    QSharedPointer<QCPAxisTickerTime> mTimeTicker;
    // While setRois adds a whole list: the plots are rescaled and redrawn once at its end,
    // not once per region.
    bool mFillingList = false;
    // The time-axis kind of the list being added (1 timed, 0 frames, -1 no trace yet).
    int mListTimeKind = -1;
    // The detailed plot's rows drawn at its last redraw, in its own coordinates.
    QRect mDrawnRows;
};
