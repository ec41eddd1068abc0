#pragma once

#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <opencv2/core.hpp>
#include <qcustomplot.h>

#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "common/HasAccessToQtAwesome.h"
#include "image/Contour.h"

class OpenCvGraphicsWidget;
class QDockWidget;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class RoiPlot;
class QWheelEvent;

// The image-and-trace pane of the photometry tab: one video tab per image channel with the live
// frame and the regions of interest drawn on it, and a region manager with the region list and
// one trace plot per region above a shared time strip that carries the F1-F4 event tags.
//
// A region's identifier is its index: the same index addresses the region list, the names, the
// plots, the list rows and the items of every image view; they are renumbered 0..n-1 after a
// deletion. With three or more tabs the last tab shows the second camera, whose regions may be
// scaled or edited alone. GUI thread only.
class CmosRyzChannelWidget : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    struct Ui
    {
        QTabWidget* tabWidget = nullptr;
        QWidget* statusBar = nullptr;
        QLabel* label_14 = nullptr;
        QLabel* status_fps = nullptr;
        QFrame* line_2 = nullptr;
        QLabel* label_7 = nullptr;
        QLabel* lb_format = nullptr;
        QFrame* line_17 = nullptr;
        QLabel* label_25 = nullptr;
        QLabel* bin_Factor = nullptr;
        QToolButton* tb_hideVideo = nullptr;
        QDockWidget* dockWidgetROI = nullptr;
        QSplitter* splitter = nullptr;
        QPushButton* pb_cleargraph = nullptr;
        QPushButton* pb_optimalgraphzoom = nullptr;
        QPushButton* pb_resetgraphzoom = nullptr;
        QScrollArea* sa_roiGraphs = nullptr;
        QWidget* roiGraphScrollArea = nullptr;
        QVBoxLayout* verticalLayout_3 = nullptr;
        QScrollArea* sa_XAxisArea = nullptr;
        QWidget* roiXAxisArea = nullptr;
        QVBoxLayout* verticalLayout_5 = nullptr;
        QTreeWidget* tv_roiList = nullptr;
    };

    // What automatic detection found: the regions and their names ("ROI 0", "ROI 1", ...).
    struct Detection
    {
        QVector<Contour> rois;
        QStringList names;
    };

    explicit CmosRyzChannelWidget(QWidget* parent = nullptr);
    ~CmosRyzChannelWidget() override;

    // Bright spots above the background of the frame's top-left corner, split where edges
    // separate them; every spot of 100 pixels or more becomes a region. A frame that is empty or
    // not single-channel 16-bit finds nothing.
    static Detection detectRois(const cv::Mat& frame);

    void setVideoTabs(int count, QStringList names);
    QStringList getVideoTabNames() const { return mVideoTabNames; }
    int getVideoTabCount() const { return mVideoViews.size(); }
    void onNewData(QSharedPointer<CmosRyzData> data);
    void clearAll();
    QVector<QVector<Contour>> getRois() const;
    void loadRois(QVector<QVector<Contour>> rois, QStringList roiNames);
    void refreshRois();
    void lockRoiEditing(bool locked);
    void blockRoiDrawing(bool block);
    void setSyncRoi(bool sync) { mSyncRoi = sync; }
    void setRoiScale(double scale);
    void setSyncScroll(bool sync);
    void setZoom(int percent);
    void setFitInView(bool fit);
    void setSettings(QSharedPointer<CmosRyzSettings> settings);
    void setFormat(const QString& text);
    void clearGraphs();
    void setAutoscroll(bool on);
    void setAutoscrollWindow(double seconds);

    // State, for the main view and tests.
    const Ui& ui() const { return *form; }
    QMap<int, OpenCvGraphicsWidget*> getVideoViews() const { return mVideoViews; }
    QVector<Contour> getRoiList() const { return mRois; }
    QStringList getRoiNames() const { return mRoiNames; }
    QList<RoiPlot*> getRoiPlots() const { return mRoiPlots; }
    RoiPlot* getTimeAxisPlot() const { return mTimeAxisPlot; }
    QList<QSharedPointer<CmosRyzTraceTag>> getTags() const { return mTags; }
    cv::Mat getLastFrame() const { return mLastFrame; }
    int getPackageCount() const { return mPackageCount; }
    int getRoiCount() const { return mRoiCount; }
    bool isRoiLocked() const { return mRoiLocked; }
    bool isVideoVisible() const { return mVideoVisible; }
    bool isSyncRoi() const { return mSyncRoi; }
    bool isAutoscroll() const { return mAutoscroll; }
    double getAutoscrollWindow() const { return mAutoscrollWindow; }
    double getCurrentTime() const { return mCurrentTime; }

signals:
    void removeRoi(int idx);
    void roiChanged(Contour roi);
    void clearSignal();
    void showVideo(bool show);
    void roiNameChange(QStringList roiNames);
    void sendNewTag(QSharedPointer<CmosRyzTraceTag> newTag);
    void pixmapSet();
    void changeRoi(Contour roi, int idx, bool isSynced);
    void changeRoiScale(Contour roi, int idx);

public slots:
    void clearRoi();
    void resetGraphZoom(bool isLive);
    void autoDetectRois();

private slots:
    void deleteRoiRequested();
    void onRoiSelectionChanged();
    void onRoiSet(Contour roi);
    void resetGraphZoomOptimal();
    void onZoomEvent(QWheelEvent* event);
    void onHideVideo();
    void onRoiNameChange(const QModelIndex& idx);
    void onRangeXChange(QCPRange range);
    void addTag();
    void onRoiChanged(Contour roi, int idx);
    void setSelectedRois(QList<int> selectedIdx);
    void updateRoiOnVideoTabs();
    void onScrollChanged(int dx, int dy);

private:
    void buildForm();
    void setupRoiList();
    OpenCvGraphicsWidget* createVideoView(const QString& name);
    void showFrame(const cv::Mat& frame, int tab);
    void drawPendingFrame(int tab);
    void createTimeAxisPlot();
    RoiPlot* createRoiPlot();
    void setupLegend(RoiPlot* plot);
    void applyRoiNamesToPlots();
    void addPoint(double time, double value, int region, int channel);
    void setRoiValue(double value, int id, int channel);
    void addRoiRow(int id, const QString& name, int area);
    // Takes the tags off the time strip so that only their last holder deletes them.
    void releaseTags();
    OpenCvGraphicsWidget* lastView() const;

    Ui* form = nullptr;
    QMap<int, OpenCvGraphicsWidget*> mVideoViews;
    QVector<Contour> mRois;
    QList<RoiPlot*> mRoiPlots;
    RoiPlot* mTimeAxisPlot = nullptr;
    QList<QSharedPointer<CmosRyzTraceTag>> mTags;
    cv::Mat mLastFrame;
    // The newest frame of each tab not drawn yet (tabs behind the one in front).
    QMap<int, cv::Mat> mPendingFrames;
    int mPackageCount = 0;
    int mRoiCount = 0;
    double mPreviousRoiScale = 100.0;
    bool mLegendPending = true;
    bool mVideoVisible = true;
    bool mRoiLocked = true;
    bool mHeaderBuilt = false;
    bool mSceneRectPending = true;
    bool mAutoscroll = true;
    bool mSyncRoi = true;
    double mCurrentTime = 0.0;
    double mAutoscrollWindow = 60.0;
    QStringList mRoiNames;
    QStringList mHeaderLabels;
    QStringList mVideoTabNames;
};
