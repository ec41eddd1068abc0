/*
 * Ties a multitrace view to its model, a loading and saving worker and a batch queue on a thread
 * of its own. A load sorts the file by suffix and content, lets the user choose columns or traces,
 * puts their names into the model and posts the job to the worker. The worker's finishedLoading
 * comes back as a queued signal; its slot replaces the model's records, which reach the view
 * through dataAvailable. A save gives the worker a snapshot instead of the model's map. Calls to
 * the queue are posted to its thread, except cancel, which runs directly.
 */
#include "pluginframework/MultitraceAnalyzerModule.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "datafile/HDF5NoteManager.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Reader.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/Hdf5Viewer.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/OperationData.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "pluginframework/RecordingLayout.h"
#include "pluginframework/TraceCsvHeader.h"
#include "pluginframework/TracesOperation.h"
#include "common/HandOver.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPushButton>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>

#include <hdf5.h>

#include <cmath>

namespace {
// Snapshots own their records.
QSharedPointer<DataSeries::DataMap> ownedMap()
{
    // The deleter frees the records along with the map, on whichever thread drops the last
    // reference.
    return QSharedPointer<DataSeries::DataMap>(new DataSeries::DataMap, [](DataSeries::DataMap* map) {
        qDeleteAll(*map);
        delete map;
    });
}

// Puts the time base at index 0, because the model's plain addTraces reads the time axis from
// there and the trace names from index 1 on.
QStringList selectionHeaders(const HeaderMap& selection)
{
    QStringList headers;
    QSet<QString> seen;
    for (auto it = selection.cbegin(); it != selection.cend(); ++it) {
        if (!seen.contains(it.value())) {
            seen.insert(it.value());
            headers.append(it.value());
        }
    }
    headers.prepend(QStringLiteral("Time(s)"));
    return headers;
}
} // namespace

MultitraceAnalyzerModule::MultitraceAnalyzerModule(QObject* parent) : AbstractAnalysisPlugin(parent)
{
    // The numbers are the cases of the switch in loadNotes. An unlisted suffix gives 0 there and,
    // like 3, loads nothing.
    mNotesFileTypes.insert(QStringLiteral("orvex"), 1);
    mNotesFileTypes.insert(QStringLiteral("json"), 2);
    mNotesFileTypes.insert(QStringLiteral("csv"), 3);

    registerPluginFrameworkMetaTypes();
    mQueueThread = new QThread();
    handOver::finishedWith(mQueueThread);
    mOperationQueue = new OperationQueue();
    handOver::moveToThread(mOperationQueue, mQueueThread);
    connect(mQueueThread, &QThread::finished, mOperationQueue, &QObject::deleteLater);
    // With the default connection type, what the queue emits on its own thread is delivered on
    // this object's thread, where the slots may touch the view.
    connect(mOperationQueue, SIGNAL(finishBatchWithMsg()), this, SLOT(onFinishedProcessBatchWithMsg()));
    connect(mOperationQueue, SIGNAL(reportProgress(QString, int)), this, SLOT(handleProgress(QString, int)));
    mQueueThread->start(QThread::InheritPriority);
    // QThread accepts a priority change only while the thread is running, so this follows start.
    mQueueThread->setPriority(QThread::TimeCriticalPriority);

    mErrorManager = new ErrorManager();
    // A batch's list starts empty, so reports of an earlier, canceled batch never join it.
    connect(mOperationQueue, &OperationQueue::batchStarted, mErrorManager, &ErrorManager::clear);

    // Queued calls look up their argument types by name at run time. Without these registrations
    // the posted loads would compile but not be delivered.
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<HeaderMap>("HeaderMap");
    qRegisterMetaType<QVector<DataSeries>>("QVector<DataSeries>");
}

MultitraceAnalyzerModule::~MultitraceAnalyzerModule()
{
    if (mOperationQueue) {
        // Called directly, because a queued cancel would wait in the event loop behind the running
        // job, and the wait below blocks until that job has returned.
        QMetaObject::invokeMethod(mOperationQueue, "cancel", Qt::DirectConnection);
        // The queue is deleted here, after its thread has ended, not by a deleteLater that
        // a finished thread would never run.
        disconnect(mQueueThread, &QThread::finished, mOperationQueue, &QObject::deleteLater);
    }
    if (mQueueThread) {
        // quit ends the event loop and wait blocks until the thread has left it. The queue may be
        // deleted only after that, since its code could still be running there.
        mQueueThread->quit();
        mQueueThread->wait();
        handOver::joined(mQueueThread);
    }
    delete mOperationQueue;
    mOperationQueue = nullptr;
    delete mQueueThread;
    mQueueThread = nullptr;
    delete mErrorManager;
    mErrorManager = nullptr;
}

void MultitraceAnalyzerModule::initialize()
{
    if (!mModel)
        mModel = new MultitraceAnalyzerModel(this);
    initProcessor();
}

void MultitraceAnalyzerModule::initProcessor()
{
    // A second call does nothing; otherwise there would be two workers, and results would arrive
    // twice.
    if (mProcessor)
        return;
    // Repeated from initialize because this method can also be called on its own, and the slots
    // connected below use the model without testing it.
    if (!mModel)
        mModel = new MultitraceAnalyzerModel(this);
    mProcessor = new MultitraceProcessor();
    // Queued, so the slot runs from this object's event loop after the worker's emit, not nested
    // inside it.
    connect(mProcessor, SIGNAL(finishedLoading(QVector<QVector<QPointF> >)), this,
            SLOT(onFinishedLoading(QVector<QVector<QPointF> >)), Qt::QueuedConnection);
    connect(mProcessor, SIGNAL(finishedLoading(QVector<QVector<QPointF> >, QVector<DataSeries>)), this,
            SLOT(onFinishedLoading(QVector<QVector<QPointF> >, QVector<DataSeries>)), Qt::QueuedConnection);
    // Spike and raster results bypass the model: they are passed on signal to signal, for whoever
    // listens to this module.
    connect(mProcessor, SIGNAL(finishLoadingSpikes(SpikeResultsModel, cv::Mat, QString)), this,
            SIGNAL(finishLoadingSpikes(SpikeResultsModel, cv::Mat, QString)));
    connect(mProcessor, SIGNAL(finishLoadingRaster(cv::Mat, QString)), this,
            SIGNAL(finishLoadingRaster(cv::Mat, QString)));
    setProcessor(mProcessor);
}

QWidget* MultitraceAnalyzerModule::createWidget(QWidget* parent)
{
    // An existing view is returned as it is and the parent argument ignored, so the connections
    // below are made once for each view.
    if (mView)
        return mView;
    // The model is the sender of two connections below and must exist before them.
    if (!mModel)
        initialize();
    mView = new MultitraceAnalyzerView(parent);
    // The scan follows the creation of the view because loadPlugins adds the batch button to it.
    // loadPlugins sets the flag itself, so later views do not scan the folder again.
    if (!mPluginsScanned) {
        loadPlugins();
        onPluginsLoaded();
    }
    MultitraceAnalyzerView* view = mView;
    connect(view, SIGNAL(loadClicked()), this, SLOT(loadData()));
    connect(view, SIGNAL(loadFromFile(QString)), this, SLOT(loadFromFile(QString)));
    connect(view, SIGNAL(loadNotesClicked()), this, SLOT(loadNotes()));
    connect(view, SIGNAL(loadInterClicked()), this, SLOT(loadInterleavedData()));
    connect(view, SIGNAL(saveClicked()), this, SLOT(saveData()));
    connect(view, SIGNAL(clearAllClicked()), this, SLOT(clearAll()));
    connect(view, SIGNAL(requestAvailableHeaders(bool)), this, SLOT(onRequestHeaders(bool)));
    connect(view, SIGNAL(requestDataWithHeader(QString)), this, SLOT(onRequestDataWithHeader(QString)));
    connect(view, SIGNAL(removeGraphWithHeader(QString)), this, SLOT(onRemoveGraphWithHeader(QString)));
    // The model shares each record's container with the view through this signal, so a load or a
    // result appears without the module passing the points on.
    connect(mModel, &MultitraceAnalyzerModel::dataAvailable, view, &MultitraceAnalyzerView::addData);
    connect(mModel, &MultitraceAnalyzerModel::resultAdded, view, &MultitraceAnalyzerView::showResult);
    connect(view, SIGNAL(processingTriggered(QAction*)), this, SLOT(applyAction(QAction*)));
    // The view's end only clears the model: while `destroyed` is emitted the view is half
    // destroyed, and not even a pointer to it as the view's own class may be taken.
    connect(view, &QObject::destroyed, this, [this] {
        if (mModel)
            mModel->clear();
    });
    connect(view, SIGNAL(batchClicked()), this, SIGNAL(batchClicked()));
    return view;
}

MultitraceAnalyzerView* MultitraceAnalyzerModule::view() const
{
    // Null until createWidget has run, which is why methods that call into the view test mView
    // first.
    return mView.data();
}

QString MultitraceAnalyzerModule::pluginFolder() const
{
    if (!mPluginFolder.isEmpty())
        return mPluginFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

void MultitraceAnalyzerModule::loadPlugins()
{
    mPluginsScanned = true;
    QDir dir(pluginFolder());
    if (dir.exists()) {
        // No order is requested, so nothing may depend on which plug-in is accepted first.
        const QStringList entries = dir.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries) {
            // The loader goes out of scope after each entry, but Qt keeps the library loaded
            // unless unload is called, so the accepted instance stays valid.
            QPluginLoader loader(dir.absoluteFilePath(entry));
            // A plug-in that cannot be loaded is skipped: the others still serve.
            if (QObject* plugin = loader.instance())
                acceptPlugin(plugin);
        }
    }
    if (mView)
        mView->addBatchButton();
}

void MultitraceAnalyzerModule::close()
{
    if (mView)
        mView->clear();
    if (mModel)
        mModel->clear();
}

void MultitraceAnalyzerModule::clearAll()
{
    if (mModel)
        mModel->clear();
    if (mView)
        mView->clearAll();
}

void MultitraceAnalyzerModule::onThemeChanged(bool isLite)
{
    if (mView)
        mView->onThemeChanged(isLite);
}

QSharedPointer<Operation> MultitraceAnalyzerModule::operationForAction(QObject* plugin, const QString& text)
{
    return pluginOperation(plugin, text, false);
}

QDialog* MultitraceAnalyzerModule::optionsDialog(QWidget* widget)
{
    return Operation::optionsDialog(widget);
}

void MultitraceAnalyzerModule::setTraceOperationInput(const QSharedPointer<Operation>& operation)
{
    // Operations of another plug-in copy are told by class name, not by a cast of this copy.
    if (!operation || !operation->inherits("TracesOperation") || !mModel)
        return;
    // The operation receives two facts about the current model: the headers it may offer and the
    // largest key at which a trace ends.
    const QStringList headers = mModel->getHeaders();
    double longest = 0.0;
    const DataSeries::DataMap* map = mModel->getHeaderMap();
    for (const DataSeries* series : *map) {
        // The container is sorted by key, so its last element holds the trace's largest one.
        // Traces ending at 10 and 25 give 25; a model without points gives 0.
        if (series && series->data && !series->data->isEmpty())
            longest = qMax(longest, (series->data->constEnd() - 1)->key);
    }
    // Called by name because the operation's class may come from another copy of the library, and
    // directly so that the values are set before this method returns.
    QMetaObject::invokeMethod(operation.data(), "setAvailableHeaders", Qt::DirectConnection,
                              Q_ARG(QStringList, headers), Q_ARG(double, longest));
}

void MultitraceAnalyzerModule::prepareTraceOperations(const QList<QSharedPointer<Operation>>& operations)
{
    QStringList headers;
    for (const QSharedPointer<Operation>& operation : operations) {
        if (!operation || !operation->inherits("TracesOperation"))
            continue;
        // The options are read back before the operation is asked for its traces, so that the
        // answer can follow what the user has just entered.
        operation->readOptions();
        QStringList traces;
        QMetaObject::invokeMethod(operation.data(), "tracesToProcess", Qt::DirectConnection,
                                  Q_RETURN_ARG(QStringList, traces));
        // Order and repetitions are kept: operations that ask for A, B and for B give A, B, B.
        headers += traces;
    }
    // setSelectedHeaders writes the same list the loads fill with column headers, so this replaces
    // the names of the last load. Without a trace operation the list becomes empty.
    if (mModel)
        mModel->setSelectedHeaders(headers);
}

void MultitraceAnalyzerModule::connectOperations(const QList<QSharedPointer<Operation>>& operations)
{
    for (const QSharedPointer<Operation>& operation : operations) {
        if (!operation)
            continue;
        // The unique connection lets the same operation be passed in again without its progress
        // and errors being reported twice. It works with the string-based form used here, not with
        // lambdas.
        connect(operation.data(), SIGNAL(reportProgress(QString, int)), this, SLOT(handleProgress(QString, int)),
                Qt::UniqueConnection);
        connect(operation.data(), SIGNAL(sendErrorFile(QString, QString)), this, SLOT(handleError(QString, QString)),
                Qt::UniqueConnection);
    }
}

// Posts f to the queue's thread and returns without waiting; posted calls run there in the order
// they were made. Since f runs after the caller has returned, it must capture what it needs by
// value.
template <typename F>
void MultitraceAnalyzerModule::onQueueThread(F f)
{
    // The call reads what it captured on the queue's thread, after Qt's event queue handed it
    // over (invisible to the thread sanitizer): the posted wrapper states that hand-over.
    QMetaObject::invokeMethod(mOperationQueue, handOver::posted(std::move(f)), Qt::QueuedConnection);
}

void MultitraceAnalyzerModule::resetQueue()
{
    // The lambda captures the queue pointer rather than this, so that the queue's thread does not
    // read members of the module.
    OperationQueue* queue = mOperationQueue;
    onQueueThread([queue] { queue->reset(); });
}

void MultitraceAnalyzerModule::setQueueOperations(const QList<QSharedPointer<Operation>>& operations)
{
    // The queue's list is its thread's: it is replaced there, after the jobs queued before.
    OperationQueue* queue = mOperationQueue;
    // The captured list holds its own shared pointers, which keep the operations alive until the
    // call has run, even if the caller drops them.
    onQueueThread([queue, operations] { queue->setOperations(operations); });
}

// Keeps traces alive until a job posted earlier to the same target has run. Qt delivers posted
// calls to one object in order, so with the job first and this second, the reset comes after the
// job's slot has returned. It therefore has to be called after the job is posted and with the same
// target, and suits jobs that finish within their slot.
void MultitraceAnalyzerModule::holdUntilQueued(QObject* target, const QSharedPointer<DataSeries::DataMap>& traces)
{
    QSharedPointer<DataSeries::DataMap> held = traces;
    QMetaObject::invokeMethod(target, handOver::posted([held]() mutable { held.reset(); }), Qt::QueuedConnection);
}

// Copies the records with the given headers, or all of them when the list is empty. Headers the
// model does not know are skipped, so the result can hold fewer records than were asked for.
QSharedPointer<DataSeries::DataMap> MultitraceAnalyzerModule::snapshot(const QStringList& headers) const
{
    QSharedPointer<DataSeries::DataMap> copy = ownedMap();
    // Without a model the caller gets an empty map, not a null pointer.
    if (!mModel)
        return copy;
    // getHeaderMap is not const although this method only reads; the cast changes nothing in the
    // model.
    const DataSeries::DataMap* map = const_cast<MultitraceAnalyzerModel*>(mModel)->getHeaderMap();
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (it.value() && (headers.isEmpty() || headers.contains(it.key())))
            copy->insert(it.key(), new DataSeries(*it.value()));
    }
    return copy;
}

// Asks the worker directly on the calling thread. A queued question would be answered only after
// the running job, when the answer no longer helps. Before the worker exists the answer is false.
bool MultitraceAnalyzerModule::isWorkerBusy() const
{
    bool busy = false;
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "isBusy", Qt::DirectConnection, Q_RETURN_ARG(bool, busy));
    return busy;
}

// Loads ----------------------------------------------------------------------------------

AnalyzerFiles MultitraceAnalyzerModule::analyzerFiles() const
{
    // Each analyzer built on the module keeps its own last folder.
    return AnalyzerFiles(QLatin1String(metaObject()->className()));
}

void MultitraceAnalyzerModule::loadData()
{
    // A load writes its names into the model before the points arrive. A second load started in
    // between would put its own names on the first one's traces.
    if (isWorkerBusy())
        return;
    const QString path = analyzerFiles().openFileName(mView, QStringLiteral("Load Data File"),
                                                      QStringLiteral("Data Files (*.csv *.orvex *.h5)"));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.contains(QLatin1String("csv")))
        loadCsv(path);
    else if (suffix.contains(QLatin1String("orvex")))
        loadDataFileByKind(path);
    else if (suffix.contains(QLatin1String("h5")))
        loadHdf5(path);
}

// Loads a given path without a file dialog, though columns or traces may still have to be chosen.
// Unlike loadData it also accepts a json file, which it reads as notes; an unknown suffix is
// ignored.
void MultitraceAnalyzerModule::loadFromFile(QString filename)
{
    if (filename.isEmpty() || isWorkerBusy())
        return;
    const QString suffix = QFileInfo(filename).suffix();
    if (suffix.contains(QLatin1String("csv")))
        loadCsv(filename);
    else if (suffix.contains(QLatin1String("h5")))
        loadHdf5(filename);
    else if (suffix.contains(QLatin1String("orvex")))
        loadDataFileByKind(filename);
    else if (suffix.contains(QLatin1String("json")))
        loadNotesFromJson(filename);
}

void MultitraceAnalyzerModule::loadDataFileByKind(const QString& path)
{
    bool isNote = false;
    {
        // The inner block ends this manager's life before the chosen branch opens the same path
        // again.
        HDF5Manager manager;
        isNote = manager.isNoteFile(path);
    }
    // The note test comes first, then the analysis test; whatever passes neither is handled as a
    // data file.
    if (isNote)
        loadNotesFromDataFile(path);
    else if (HDF5Manager::isAnalysisFile(path))
        loadAnalysis(path);
    else
        loadDataFile(path);
}

void MultitraceAnalyzerModule::loadCsv(const QString& path)
{
    const QList<int> columns = getColumnIdxToLoad(path);
    if (columns.isEmpty())
        return;
    // Brings the model's names into line with what the worker will deliver. For a file with Time,
    // A, B, C and columns 0, 1, 3, the headers become Time, A, C, so the second point vector meets
    // header 2, which is C.
    mModel->keepColumns(columns);
    QMetaObject::invokeMethod(mProcessor, "loadData", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(QList<int>, columns));
    if (mView)
        mView->setCurrentFile(path);
}

QStringList MultitraceAnalyzerModule::csvHeaders(const QString& path)
{
    // Group names left from an earlier source would otherwise be matched by index to the columns
    // of this file.
    mModel->setGroupNames(QStringList());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    const QStringList headers = traceCsv::columnNames(traceCsv::readHeaderLines(in));
    mModel->setHeaders(headers);
    return headers;
}

QList<int> MultitraceAnalyzerModule::getColumnIdxToLoad(QString filepath)
{
    // This also puts the file's complete header list into the model; loadCsv cuts it down to the
    // chosen columns afterwards.
    const QStringList headers = csvHeaders(filepath);
    if (headers.isEmpty())
        return {};
    QList<int> columns = FrameSelector::chooseCsvColumns(headers, mView);
    if (columns.isEmpty())
        return {};
    // The time column goes in front of the chosen ones, as the model expects it at index 0. An
    // empty choice has returned before this, so time alone is not loaded.
    columns.prepend(0);
    return columns;
}

void MultitraceAnalyzerModule::loadHdf5(const QString& path)
{
    // A file from outside: read through by the checker before the library opens it here and,
    // once the traces are chosen, on the loader's thread.
    if (!HDF5Manager::passesCheck(path))
        return;
    QMap<QString, QStringList> tree;
    {
        // The block limits the silenced library errors to this read and closes the file before the
        // dialog opens.
        hdf5errors::QuietErrors quiet;
        const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (file >= 0) {
            Hdf5Reader reader;
            tree = reader.getGroupTree(file);
            H5Fclose(file);
        }
    }
    Hdf5Viewer viewer(mView);
    viewer.setGroupTree(tree);
    if (viewer.exec() != QDialog::Accepted)
        return;
    const HeaderMap selection = viewer.selectedData();
    mModel->setHeaders(selectionHeaders(selection));
    QMetaObject::invokeMethod(mProcessor, "loadDataH5", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(HeaderMap, selection));
}

// Builds the tree the user chooses from. An analysis file gives one "Traces" node with the trace
// names; a data file gives one node for each group below Traces or, if that group cannot be
// opened, one for its inputs. Raster, SpikeResults and Notes follow when present. A file that does
// not open gives an empty tree.
QMap<QString, QStringList> MultitraceAnalyzerModule::headerTree(const QString& path, bool analysis)
{
    QMap<QString, QStringList> tree;
    QStringList notOffered;
    HDF5NoteManager manager;
    const bool open = analysis ? manager.openAnalysisFile(path) : manager.openDataFile(path, 9);
    if (!open)
        return tree;
    const hid_t traces = manager.openGroup(QStringLiteral("Traces"));
    if (traces >= 0) {
        QStringList members = manager.getMemberNames(traces);
        members.sort();
        if (analysis) {
            tree.insert(QStringLiteral("Traces"), members);
        } else {
            for (const QString& member : members) {
                const hid_t group = manager.openSubGroup(member, traces);
                if (group < 0) {
                    // Named, not offered empty: the user would take the tree for the whole file.
                    notOffered << Hdf5Viewer::notAGroupLine(QStringLiteral("Traces"), member);
                    continue;
                }
                QStringList names = manager.getMemberNames(group);
                names.sort();
                // Group ids are closed by hand as soon as their names are read, since by default
                // HDF5 keeps a file open while ids into it remain.
                H5Gclose(group);
                tree.insert(member, names);
            }
        }
        H5Gclose(traces);
    } else if (!analysis) {
        // A pulse generator's recording: its inputs, one source.
        const hid_t inputs = manager.openGroup(recordingLayout::inputsGroup);
        if (inputs >= 0) {
            QStringList names = recordingLayout::inputsOf(manager.getMemberNames(inputs));
            names.sort();
            if (!names.isEmpty())
                tree.insert(recordingLayout::inputsGroup, names);
            H5Gclose(inputs);
        }
    }
    // These names serve as keys again in loadAnalysis, which picks the two kinds out of the
    // selection; a change here must be made there too.
    for (const QString& name : {QStringLiteral("Raster"), QStringLiteral("SpikeResults")}) {
        const hid_t group = manager.openGroup(name);
        if (group >= 0) {
            QStringList names = manager.getMemberNames(group);
            names.sort();
            tree.insert(name, names);
            H5Gclose(group);
        }
    }
    // The notes are read here only to see whether there are some. The node has no children, and
    // loadDataFile reads the notes again if it is chosen.
    if (!manager.readNotes().isEmpty())
        tree.insert(QStringLiteral("Notes"), QStringList());
    Hdf5Viewer::warnNotOffered(mView, path, notOffered);
    return tree;
}

// Returns false for an empty tree, without opening a dialog, and when the user cancels. The
// selection is written only on acceptance, so callers must test the result before they use it.
bool MultitraceAnalyzerModule::chooseHeaders(const QString& path, bool analysis, HeaderMap& selection)
{
    const QMap<QString, QStringList> tree = headerTree(path, analysis);
    if (tree.isEmpty())
        return false;
    Hdf5Viewer viewer(mView);
    viewer.setGroupTree(tree);
    if (viewer.exec() != QDialog::Accepted)
        return false;
    selection = viewer.selectedData();
    return true;
}

// The parameter method names a worker slot that takes a path and a HeaderMap. It is looked up at
// run time, so a misspelt name is not caught by the compiler and the load simply does not start.
void MultitraceAnalyzerModule::loadSelection(const QString& path, const HeaderMap& selection, const char* method)
{
    mModel->setHeaders(selectionHeaders(selection));
    if (mView)
        mView->setCurrentFile(path);
    QMetaObject::invokeMethod(mProcessor, method, Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(HeaderMap, selection));
}

void MultitraceAnalyzerModule::loadAnalysis(const QString& path)
{
    HeaderMap selection;
    if (!chooseHeaders(path, true, selection))
        return;
    // The arguments of a queued call are copied, so the removals below change the local map and
    // not what this job was given.
    loadSelection(path, selection, "loadTraceDatafromAnalysis");
    for (const char* root : {"Raster", "SpikeResults"}) {
        const QString key = QLatin1String(root);
        if (!selection.contains(key))
            continue;
        const QStringList list = headerValues(selection, key);
        selection.remove(key);
        const char* method = key == QLatin1String("Raster") ? "loadRastersFromHeaders" : "loadSpikeResultsFromHeaders";
        // Rasters and spike results are separate jobs, posted after the traces and so started in
        // that order.
        QMetaObject::invokeMethod(mProcessor, method, Qt::QueuedConnection, Q_ARG(QStringList, list),
                                  Q_ARG(QString, key), Q_ARG(QString, path));
    }
}

void MultitraceAnalyzerModule::loadDataFile(const QString& path)
{
    HeaderMap selection;
    if (!chooseHeaders(path, false, selection))
        return;
    if (selection.contains(QStringLiteral("Notes"))) {
        // Notes are not a trace: left in the selection, the key would reach the header list and
        // the trace loader.
        selection.remove(QStringLiteral("Notes"));
        HDF5NoteManager manager;
        // The notes are read on this thread and shown before the trace job is posted. If none are
        // found, the model keeps those it had.
        if (manager.openDataFile(path, 9)) {
            const QList<NoteRecord> notes = manager.readNotes();
            if (!notes.isEmpty()) {
                mModel->setNotes(notes);
                if (mView) {
                    mView->setCurrentNotes(path);
                    mView->showNotes(mModel->getNotes());
                }
            }
        }
    }
    loadSelection(path, selection, "loadTraceDatafromHdf5");
}

void MultitraceAnalyzerModule::loadNotes()
{
    const QString path = analyzerFiles().openFileName(mView, QStringLiteral("Load Notes File"),
                                                      QStringLiteral("Notes Files (*.orvex *.json)"));
    if (path.isEmpty())
        return;
    switch (mNotesFileTypes.value(QFileInfo(path).suffix(), 0)) {
    case 1:
        loadNotesFromDataFile(path);
        break;
    case 2:
        loadNotesFromJson(path);
        break;
    default:
        break;
    }
}

void MultitraceAnalyzerModule::loadNotesFromDataFile(const QString& path)
{
    if (mView)
        mView->clearNotes();
    HDF5NoteManager manager;
    if (!manager.openNotesFile(path))
        return;
    const QList<NoteRecord> notes = manager.readNotes();
    if (notes.isEmpty())
        return;
    mModel->setNotes(notes);
    if (mView) {
        mView->setCurrentNotes(path);
        mView->showNotes(mModel->getNotes());
    }
}

void MultitraceAnalyzerModule::loadNotesFromJson(const QString& path)
{
    if (mView)
        mView->clearNotes();
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Each step of this chain gives an empty value on failure, so an unreadable file, invalid JSON
    // or a missing "Timestamps" array all end as zero entries and leave through the test after the
    // loop.
    const QJsonArray entries = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("Timestamps")).toArray();
    QList<NoteRecord> notes;
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        NoteRecord note;
        note.title = QStringLiteral("Note #%1").arg(i + 1);
        note.text = entry.value(QStringLiteral("Note")).toString();
        // Times outside one day cannot be placed on the time axis; they are kept in range.
        const double seconds = entry.value(QStringLiteral("Time")).toDouble(0.0);
        // Rounds to whole milliseconds and stops at the last one of the day. 12.3456 s becomes
        // 12346 ms, or 00:00:12.346; -3 s becomes 0; 90000 s becomes 86399999 ms, or 23:59:59.999.
        // Without the bound, addMSecs would wrap past midnight, and a huge value would not fit the
        // int.
        const double ms = qBound(0.0, std::round(seconds * 1000.0), 86399999.0);
        note.time = QTime(0, 0).addMSecs(int(ms));
        // Both texts go into a single arg call, which replaces in one pass; with chained calls a
        // "%2" typed in a title would be taken for a placeholder.
        note.label = QStringLiteral("- <b>%1</b> -<br>%2").arg(note.title, note.text);
        notes.append(note);
    }
    if (notes.isEmpty())
        return;
    mModel->setNotes(notes);
    if (mView) {
        mView->setCurrentNotes(path);
        mView->showNotes(mModel->getNotes());
    }
}

void MultitraceAnalyzerModule::loadInterleavedData()
{
    if (isWorkerBusy())
        return;
    const QStringList files = analyzerFiles().openFileNames(mView, QStringLiteral("Load All Interleaved Data Files"),
                                                            QStringLiteral("CSV Files (*.csv)"));
    if (files.isEmpty())
        return;
    // The traces are every column of the files, named as the first file's header names them
    // (not after whichever file was opened before).
    csvHeaders(files.first());
    QMetaObject::invokeMethod(mProcessor, "loadInterleavedData", Qt::QueuedConnection, Q_ARG(QStringList, files));
}

// Save -----------------------------------------------------------------------------------

QStringList MultitraceAnalyzerModule::chooseTraces()
{
    const QStringList keys = mModel->getHeaders();
    QStringList items;
    // items stays parallel to keys, one entry for each key in the same order. The dialog's answer
    // is therefore read as rows and not as texts, because the shown name can differ from the key
    // and need not be unique.
    for (const QString& key : keys) {
        const DataSeries* series = mModel->getSeries(key);
        items.append(key.contains(QLatin1String("Antenna")) && series ? series->getName() : key);
    }
    FrameSelector selector(mView);
    selector.setWindowTitle(QStringLiteral("Select which trace(s) to process"));
    selector.setMultipleSelection(true);
    selector.setItems(items);
    if (selector.exec() != QDialog::Accepted)
        return {};
    QStringList chosen;
    for (int row : selector.selectedRows()) {
        if (row >= 0 && row < keys.size())
            chosen.append(keys.at(row));
    }
    return chosen;
}

void MultitraceAnalyzerModule::saveData()
{
    if (isWorkerBusy())
        return;
    const QStringList headers = chooseTraces();
    if (headers.isEmpty())
        return;
    const QString file = analyzerFiles().saveFileName(mView, QStringLiteral("Save Data File"),
                                                      QStringLiteral("CSV Files (*.csv);; HDF5 Files (*.orvex)"));
    if (file.isEmpty())
        return;
    // The worker writes a copy of the traces: nothing done here meanwhile can change or
    // delete what it reads. The copy is released on the worker's thread after the save.
    const QSharedPointer<DataSeries::DataMap> traces = snapshot(headers);
    // The map travels as a plain pointer, whose type must be known by this name before the queued
    // call; registering it again on later saves does no harm.
    qRegisterMetaType<DataSeries::DataMapPtr>("DataSeries::DataMapPtr");
    const char* method = file.contains(QLatin1String(".orvex")) ? "saveDataHdf5" : "saveData";
    QMetaObject::invokeMethod(mProcessor, method, Qt::QueuedConnection, Q_ARG(QString, file),
                              Q_ARG(DataSeries::DataMapPtr, traces.data()), Q_ARG(QStringList, headers));
    // Must stay after the post above. The queued call carries only the raw pointer, and in the
    // reverse order the map could be freed before the worker reads it.
    holdUntilQueued(mProcessor, traces);
}

// Answers --------------------------------------------------------------------------------

void MultitraceAnalyzerModule::onFinishedLoading(QVector<QVector<QPointF>> data)
{
    if (mView)
        mView->clearPlots();
    // deleteSeries rather than clear, because addTraces still needs the headers set when the load
    // began. If the old records stayed, a reloaded "A" would be stored as "A_1".
    mModel->deleteSeries();
    mModel->addTraces(data);
}

// Answers loads whose records the loader has already filled in; here addTraces builds the keys
// from each record's group and name instead of the model's header list.
void MultitraceAnalyzerModule::onFinishedLoading(QVector<QVector<QPointF>> data, QVector<DataSeries> serie)
{
    if (mView)
        mView->clearPlots();
    mModel->deleteSeries();
    mModel->addTraces(data, serie);
}

void MultitraceAnalyzerModule::onFinishedCalculation(DataSeries results)
{
    // Nothing is cleared: a result joins the traces already there.
    mModel->addSeries(results);
}

void MultitraceAnalyzerModule::addDataSeries(QVector<DataSeries> series, QStringList processedHeaders, QString tag)
{
    // Series and headers are paired by index, and surplus entries of the longer list are ignored.
    // An empty series is skipped without shifting the pairs after it.
    for (int i = 0; i < series.size() && i < processedHeaders.size(); ++i) {
        DataSeries record = series.at(i);
        if (record.size() == 0)
            continue;
        // With header "A" and tag "Filtered" the result is called "A Filtered". It is set as
        // header and as name, while the source name still tells which trace it came from.
        const QString header = tag.isEmpty() ? processedHeaders.at(i)
                                             : QStringLiteral("%1 %2").arg(processedHeaders.at(i), tag);
        record.setHeader(header);
        record.setNames(record.getSourceName(), header);
        mModel->addSeries(record);
    }
}

void MultitraceAnalyzerModule::onRequestHeaders(bool toggled)
{
    const QStringList headers = mModel ? mModel->getHeaders() : QStringList();
    if (headers.isEmpty() || !mView)
        return;
    // The list is refreshed before the dialog is shown; hiding needs no new list. Without traces
    // the request is ignored in both cases.
    if (toggled)
        mView->setAvailableHeaders(headers);
    mView->showGraphsDialog(toggled);
}

void MultitraceAnalyzerModule::onRequestDataWithHeader(QString header)
{
    DataSeries* series = mModel ? mModel->getSeries(header) : nullptr;
    if (!series || !mView)
        return;
    series->setShown(true);
    // Passes the record's own container, so the graph shows the stored points. A header that is no
    // longer in the model has returned above.
    mView->addData(series->getData(), header);
}

void MultitraceAnalyzerModule::onRemoveGraphWithHeader(QString header)
{
    // Only the flag changes. The record stays in the model, so onRequestDataWithHeader can bring
    // the graph back.
    if (DataSeries* series = mModel ? mModel->getSeries(header) : nullptr)
        series->setShown(false);
}

void MultitraceAnalyzerModule::cancelProcess()
{
    if (mOperationQueue)
        QMetaObject::invokeMethod(mOperationQueue, "cancel", Qt::DirectConnection);
}

void MultitraceAnalyzerModule::handleError(QString filename, QString tag)
{
    // Errors gather in the manager while the batch runs, and onFinishedProcessBatchWithMsg turns
    // them into the log and the summary.
    mErrorManager->addError(filename, tag);
}

void MultitraceAnalyzerModule::onFinishedProcessBatchWithMsg()
{
    // The reset is posted before the message is shown, so the queue need not wait for the user's
    // answer.
    resetQueue();
    const QString summary = mErrorManager->writeLogAndSummary();
    // An empty summary means there is nothing to tell about the batch, and the plain completion
    // text is shown instead.
    Prompt::information(mView, QStringLiteral("Finished"),
                        summary.isEmpty() ? QStringLiteral("<b>Batch processing completed</b>") : summary);
}
