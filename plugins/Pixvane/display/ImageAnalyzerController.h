#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "plots/image/Contour.h"
#include "pluginframework/RoiItem.h"

class DisplayTab;
class ImageAnalyzerModel;
class ImageAnalyzerView;
class ImageInfoDlg;
class QProgressDialog;
class QThread;
class QTreeWidgetItem;
class QWidget;

// The spine of the image analyzer: creates the model, the main window, the progress dialog
// and the image thread shared by the workers of every display tab, and reacts to the
// window's document actions: opening stacks (a two-colour data file in two tabs), saving,
// regions and spikes from and to CSV files, trace export, tab switching and closing, the
// display settings, the information dialog, progress and cancel.
//
// Message boxes and file dialogs go through the installed Prompt. GUI thread only; the
// workers answer through the tabs' queued signals. Destroying the controller cancels every
// tab's job, then quits and joins the image thread.
class ImageAnalyzerController : public QObject
{
    Q_OBJECT

public:
    explicit ImageAnalyzerController(QObject* parent = nullptr);
    ~ImageAnalyzerController() override;

    // The main window, built and wired on the first call; the same window afterwards.
    ImageAnalyzerView* createWidget(QWidget* parent);

    ImageAnalyzerView* view() const { return mView; }
    ImageAnalyzerModel* model() const { return mModel; }
    QProgressDialog* progressDialog() const { return mProgressDialog; }
    ImageInfoDlg* infoDialog() const;
    QSharedPointer<QThread> imageThread() const { return mImageThread; }

    void openTab(bool isDataFile, const QString& path, const QString& suffix);
    void applyPendingSpikes();

public slots:
    void loadImages();
    void loadImagesFromFile(QString filename);
    void saveImages();
    void loadRois();
    void onLoadSpikes();
    void loadFromCsvFile(QString filename);
    void saveRois();
    void onSaveSpikes();
    void exportTraces();

    void onTabChanged(int value);
    void closeTabRequest(int tabIndex);
    void clearAllImages();
    void clearAllRoi();
    void onContrastChanged(int value);
    void onMinRangeChanged(int value);
    void onMaxRangeChanged(int value);
    void onAutoContrastChanged(bool value);
    void onFrameDisplayTimeChanged(int rate);
    void onThemeChanged(bool isLite);
    void showInfo(bool value);
    void closeInfoDlg();

    void onRoiItemAdded(RoiItem* roi);
    void onRoiItemsSet(QList<RoiItem*>* roiList);
    void onRoiUpdateReceived(QList<RoiItem*>* roiList);
    void onDeleteRoiItems(QList<QTreeWidgetItem*> items);
    void onAddSpike(int graphId, double time);
    void onRemoveSpike(int graphId, double time);
    void onClearSpikesClicked();
    void onSetSpikes(QList<QPointF*> spikes);
    void onSpikesLoaded(QList<QPointF*> spikes);
    void onFinishedFindCells(QVector<Contour> contours);

    void handleProgress(QString msg, int progress);
    void onClearCancellationFlags();
    void onImageLoadingComplete();
    void cancelProcess();

private:
    void createModel();
    void createProgressDialog();
    void createImageThread();
    void openSecondTab();
    void showWrongFileWarning();
    QList<RoiItem*> currentRoiList();

    QPointer<ImageAnalyzerView> mView;
    ImageAnalyzerModel* mModel = nullptr;
    QProgressDialog* mProgressDialog = nullptr;
    QPointer<ImageInfoDlg> mInfoDialog;
    QSharedPointer<QThread> mImageThread;
    QString mCurrentFilePath;
    bool mLoadingRegions = false;
    bool mOpeningTab = false;
    bool mIgnoreCancel = false;
    bool mSpikesPending = false;
    QList<QPointF*> mPendingSpikes;
    bool mSecondTabPending = false;
    // The tab a stack is being opened into (a cancel closes it).
    QPointer<DisplayTab> mOpening;
};
