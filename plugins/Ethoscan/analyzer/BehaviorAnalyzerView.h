#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <opencv2/core.hpp>

#include "common/HasAccessToQtAwesome.h"
#include "datafile/CvMatMetaType.h"
#include "pluginframework/DataSeries.h"

class OpenCvGraphicsWidget;
class QAction;
class QCPProcessing;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QGraphicsView;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QScrollBar;
class QTabWidget;
class QTimer;
class QToolButton;

// The window of the behaviour analyzer: the video frame with its time and index, playback
// at a chosen rate, zoom, one small plot per loaded trace stacked above one shared time
// axis with a red bar at the time of the frame on show, and a "Processing" tab with one
// button per tracking action. It holds no data: it emits requests and shows what the module
// and the model send back.
class BehaviorAnalyzerView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit BehaviorAnalyzerView(QWidget* parent = nullptr);
    ~BehaviorAnalyzerView() override;

    // One button per action, in the map's key order; each button's action has the plug-in
    // as parent (the module finds the plug-in through it).
    void addProcessingActions(QObject* plugin, const QMap<QString, QIcon>& actions);
    // Empties and hides the trace plots, slider maximum 0, a black frame. Playback state,
    // zoom, time label and processing buttons stay.
    void clear();
    void setMaximumFrameIdx(int idx);
    // Moves the frame slider (a change requests that frame, as a user's move does).
    void setFrameIdx(int idx);
    // Selects the speed entry equal to the truncated rate; no such entry keeps the selection.
    void setPlaybackFps(double fps);

    int playbackInterval() const;
    cv::Mat currentFrame() const { return mCurrentFrame; }
    QAction* currentAction() const { return mCurrentAction; }

    static const QList<int>& zoomFactors();
    static const QList<int>& playbackRates();

signals:
    void loadClicked();
    void saveClicked();
    void loadTracesClicked();
    void clearAllClicked();
    void processingTriggered(QAction* action);
    void requestFrameAtIdx(int idx);
    void loadVideoWithFilename(QString filename);
    void loadTracesWithFilename(QString filename);

public slots:
    void onThemeChanged(bool isLite);
    void displayFrame(cv::Mat image, int timestamp);
    void handleResults(QWidget* resultView);
    void addData(QSharedPointer<QCPGraphDataContainer> data, QString header);

private slots:
    void setFrameIdxLabel(int idx);
    void onPlayToggled(bool toggled);
    void showNextFrame();
    void onZoomInClicked();
    void onZoomOutClicked();
    void onZoomResetClicked();
    void onZoomChanged(int index);
    void onActionTriggered();
    void onFitInViewToggled(bool toggled);
    void onPlaySpeedChanged(int idx);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Form;
    void setupForm();
    void setupPlots();
    void moveTimebar(double position);

    Form* ui = nullptr;
    int mIsLite = 0;
    QString mTimeFormat = QStringLiteral("hh:mm:ss.zzz");
    QTimer* mPlaybackTimer = nullptr;
    QAction* mCurrentAction = nullptr;
    cv::Mat mCurrentFrame;
    bool mSceneRectPending = true;
};
