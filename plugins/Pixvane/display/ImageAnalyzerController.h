#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "image/Contour.h"
#include "image/Image.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/OperationData.h"
#include "pluginframework/RoiItem.h"

class DisplayTab;
class ErrorManager;
class Operation;
class OperationQueue;
class ProcessingPluginInterface;
class QAction;
class QDialog;
class ImageAnalyzerModel;
class ImageAnalyzerView;
class ImageInfoDlg;
class QProgressDialog;
class QThread;
class QTreeWidgetItem;
class QWidget;

// The spine of the image analyzer: creates the model, the main window, the progress dialog,
// the operation queue on a thread of its own and the image thread shared by the workers of
// every display tab, and reacts to the window's document actions: opening stacks (a
// two-colour data file in two tabs), saving, regions and spikes from and to CSV files,
// trace export, tab switching and closing, the display settings, the information dialog,
// progress and cancel.
//
// Processing: the image processing plug-ins of the plugins folder put their buttons into
// the window; a button runs its operation on the current stack through the queue, and the
// result opens in a new tab (frames or a data file) or replaces the regions (contours) or
// shows as spikes; the batch dialog runs a workflow over a folder, with a conversion to
// data files in front (and back to TIFF at the end for TIFF results) and the error log.
//
// Message boxes and file dialogs go through the installed Prompt. GUI thread only; the
// workers, the queue and the operations answer through queued signals. Destroying the
// controller cancels the queue's run and every tab's job, then joins the operation thread
// and the image thread, so no analyzer or plug-in code runs once it is gone.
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

    // Processing plug-ins. The folder scanned by loadPlugins; empty means the program's
    // folder + "/plugins".
    void setPluginFolder(const QString& folder) { mPluginFolder = folder; }
    QString pluginFolder() const;
    void loadPlugins();
    void addProcessingPlugin(QObject* plugin);
    QList<QSharedPointer<ProcessingPluginInterface>> plugins() const { return mPlugins; }
    // The operation a plug-in makes for a button text (a spike finder's for region traces).
    static QSharedPointer<Operation> createOperation(QObject* plugin, const QString& name);
    // A batch workflow with its conversions for the destination type last chosen.
    QList<QSharedPointer<Operation>> buildBatchWorkflow(QList<QSharedPointer<Operation>> operations);
    void setBatchDestinationType(const QString& type) { mBatchDestinationType = type; }
    QString batchDestinationType() const { return mBatchDestinationType; }

    OperationQueue* operationQueue() const { return mQueue; }
    QThread* operationThread() const { return mQueueThread; }
    ErrorManager* errorManager() const { return mErrorManager; }
    // Runs started whose operations the queue may still use.
    int runningCount() const { return mRuns.size(); }
    int concurrentProgressValue() const { return mConcurrentProgress; }
    int progressReference() const { return mProgressReference; }
    int operationIndex() const { return mOperationIndex; }
    int operationCount() const { return mOperationCount; }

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

    void applyProcessing(QAction* action);
    void startBatchDialog();
    void onFinishedOperation(operationData data);
    void onFinishedProcessBatchWithMsg();
    void handleError(QString filename, QString tag);
    void handleMemory(bool askForPartitionLoad);

    void handleProgress(QString msg, int progress);
    void handleConcurrentProgress(QString msg, int progress);
    void setConcurrentProgressReference(int nr);
    void clearProgress();
    void globalProgressCount();
    void onClearCancellationFlags();
    void onImageLoadingComplete();
    void cancelProcess();

private:
    void createModel();
    void createProgressDialog();
    void createImageThread();
    void createOperationQueue();
    void stopOperationQueue();
    // Cancels the run and the tabs' jobs and joins the operation and image threads.
    void stopThreads();
    void prepareImageOperation(const QSharedPointer<Operation>& operation);
    // The dialog that shows an operation's options: the widget itself when it is a dialog,
    // else a new dialog with OK and Cancel around it.
    static QDialog* optionsDialog(QWidget* widget);
    // Runs an operation's options dialog; true when it was accepted.
    bool runOptionsDialog(QWidget* options);
    operationData makeOperationData(const QString& path, const QSharedPointer<Operation>& operation);
    void connectOperations(const QList<QSharedPointer<Operation>>& operations);
    void openResultTab(QList<Image> frames, QString suffix);
    void startBatch(const QList<QSharedPointer<Operation>>& workflow, const QStringList& paths);
    void setQueueOperations(const QList<QSharedPointer<Operation>>& operations);
    void resetQueue();
    // Keeps a run's operations (and the region traces it reads) until the queue has
    // finished with them, then releases them here, on the GUI thread.
    // A single run (the data set in view, not a batch) tells the user of the failures its
    // operations reported once it has ended.
    void holdUntilRunEnds(const QList<QSharedPointer<Operation>>& operations, DataSeries::DataMapPtr traces,
                          bool single = false);
    void onRunEnded(int run);
    void showRunErrors(const QList<QPair<QString, QString>>& errors);
    // Shows the progress dialog and disables the window while a run or load reports progress.
    void showProgressDialog();
    void closeProgressDialog();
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

    QList<QSharedPointer<ProcessingPluginInterface>> mPlugins;
    QString mPluginFolder;
    QString mBatchDestinationType;
    QThread* mQueueThread = nullptr;
    OperationQueue* mQueue = nullptr;
    ErrorManager* mErrorManager = nullptr;
    int mConcurrentProgress = 0;
    int mProgressReference = 0;
    int mOperationCount = 0;
    int mOperationIndex = 0;
    // The input path of the last direct run, to tell a written result from its input.
    QString mRunInputPath;
    bool mShowingMemoryMessage = false;
    bool mRunCanceled = false;
    struct Run
    {
        QList<QSharedPointer<Operation>> operations;
        DataSeries::DataMapPtr traces = nullptr;
        bool single = false;
        // Failures reported by a single run's operations: file and tag.
        QList<QPair<QString, QString>> errors;
    };
    QMap<int, Run> mRuns;
    int mNextRun = 0;
};
