#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include "pluginframework/AbstractAnalysisPlugin.h"
#include "pluginframework/AnalyzerInterface.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/SpikeRecords.h"

class AnalyzerFiles;
class ErrorManager;
class MultitraceAnalyzerModel;
class MultitraceAnalyzerView;
class MultitraceProcessor;
class Operation;
class OperationQueue;
class QAction;
class QDialog;
class QThread;

// The analyzer module of the multitrace analyzers: owns the trace model, the loader and
// saver worker (on the base's thread), the operation queue on a thread of its own and the
// batch error log; builds the view, scans the plug-in folder and hands the user's loads,
// saves and processing actions to the workers.
//
// Threads: the module, its model and view live on the GUI thread. The worker and the queue
// are reached only by queued invocations (plus a direct "cancel"). Everything a save or an
// operation reads is a snapshot of the traces, owned until the job has ended on its
// thread, so a load answer, Clear All or a result arriving meanwhile changes nothing it
// reads.
class MultitraceAnalyzerModule : public AbstractAnalysisPlugin, public AnalyzerInterface
{
    Q_OBJECT
    Q_INTERFACES(AnalyzerInterface)

public:
    explicit MultitraceAnalyzerModule(QObject* parent = nullptr);
    // Cancels and joins the queue's thread, then deletes the queue and the error manager.
    ~MultitraceAnalyzerModule() override;

    void initialize() override;
    QWidget* createWidget(QWidget* parent) override;

    // The plug-in scan of the "plugins" folder beside the program (or pluginFolder when set).
    void loadPlugins();
    virtual bool acceptPlugin(QObject* plugin) = 0;
    virtual void onPluginsLoaded() = 0;

    QSharedPointer<Operation> operationForAction(QObject* plugin, const QString& text);
    QDialog* optionsDialog(QWidget* widget);
    void setTraceOperationInput(const QSharedPointer<Operation>& operation);
    void prepareTraceOperations(const QList<QSharedPointer<Operation>>& operations);
    void connectOperations(const QList<QSharedPointer<Operation>>& operations);

    // The folder scanned by loadPlugins; empty means applicationDirPath() + "/plugins".
    void setPluginFolder(const QString& folder) { mPluginFolder = folder; }
    QString pluginFolder() const;

    MultitraceAnalyzerModel* model() const { return mModel; }
    MultitraceAnalyzerView* view() const;
    MultitraceProcessor* traceProcessor() const { return mProcessor; }
    OperationQueue* operationQueue() const { return mOperationQueue; }
    ErrorManager* errorManager() const { return mErrorManager; }

    // The CSV header row of a file (several lines joined when "Time(s)" is further down).
    QStringList csvHeaders(const QString& path);
    // The trace groups of a data file as the browser lists them; empty when it does not open.
    QMap<QString, QStringList> headerTree(const QString& path, bool analysis);
    // A copy of the named traces that the caller owns (deleted with the last reference).
    QSharedPointer<DataSeries::DataMap> snapshot(const QStringList& headers) const;

signals:
    void finishLoadingSpikes(SpikeResultsModel results, cv::Mat data, QString header);
    void finishLoadingRaster(cv::Mat, QString name);
    void batchClicked();

public slots:
    virtual void applyAction(QAction* action) = 0;
    void onThemeChanged(bool isLite) override;
    void loadFromFile(QString filename);
    void close() override;

private slots:
    void loadData();
    void loadNotes();
    void loadInterleavedData();
    void saveData();
    void onFinishedLoading(QVector<QVector<QPointF>> data);
    void onFinishedLoading(QVector<QVector<QPointF>> data, QVector<DataSeries> serie);
    void onRequestHeaders(bool toggled);
    void onRequestDataWithHeader(QString header);
    void onRemoveGraphWithHeader(QString header);
    void cancelProcess();
    void handleError(QString filename, QString tag);

protected slots:
    void clearAll();
    QList<int> getColumnIdxToLoad(QString filepath);
    void addDataSeries(QVector<DataSeries> series, QStringList processedHeaders, QString tag);
    void onFinishedCalculation(DataSeries results);
    void onFinishedProcessBatchWithMsg();

protected:
    void initProcessor() override;
    bool isWorkerBusy() const;
    // Runs f on the queue's thread after everything queued there before.
    template <typename F>
    void onQueueThread(F f);
    void resetQueue();
    void setQueueOperations(const QList<QSharedPointer<Operation>>& operations);
    // Keeps what a job reads alive until the jobs queued on target before now have ended.
    void holdUntilQueued(QObject* target, const QSharedPointer<DataSeries::DataMap>& traces);

    void loadCsv(const QString& path);
    void loadHdf5(const QString& path);
    void loadDataFileByKind(const QString& path);
    // Offers the file's traces (those of an analysis file when analysis); false when there are
    // none or the user cancels.
    bool chooseHeaders(const QString& path, bool analysis, HeaderMap& selection);
    // Shows path as the current file and has the processor's method read the selection from it.
    void loadSelection(const QString& path, const HeaderMap& selection, const char* method);
    void loadAnalysis(const QString& path);
    void loadDataFile(const QString& path);
    void loadNotesFromDataFile(const QString& path);
    void loadNotesFromJson(const QString& path);
    QStringList chooseTraces();
    // The analyzer's file dialogs, opening where the user last recorded or worked in it.
    AnalyzerFiles analyzerFiles() const;

    MultitraceAnalyzerModel* mModel = nullptr;
    QPointer<MultitraceAnalyzerView> mView;
    MultitraceProcessor* mProcessor = nullptr;
    OperationQueue* mOperationQueue = nullptr;
    ErrorManager* mErrorManager = nullptr;
    QMap<QString, int> mNotesFileTypes;
    QThread* mQueueThread = nullptr;
    QString mPluginFolder;
    bool mPluginsScanned = false;
};
