/*
 * Runs operations obtained from other plug-ins on an operation queue that lives in its own thread.
 * A run asks the given plug-in for an operation by name, hands it to the queue and posts the start
 * as a queued call, so the method returns before the work is done. Progress, errors and results
 * come back as signals and are kept in members, which the caller reads later as properties. The
 * remaining methods each exercise a library facility from inside this module.
 */
#include "tests/pluginframework/plugins/FakeAnalyzer.h"

#include <QCoreApplication>
#include <QLabel>

#include "common/HasAccessToQtAwesome.h"
#include "common/Prompt.h"
#include "datafile/HDF5Manager.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plotbase/QCPPointMarker.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/QCPProcessing.h"
#include "pluginframework/ProcessingPluginInterface.h"

FakeAnalyzer::FakeAnalyzer()
{
    // Lets the test see when the library's code first ran.
    QCoreApplication::instance()->setProperty("fakeAnalyzerConstructed", true);
    mQueue = new OperationQueue;
    // moveToThread works only for an object without a parent; from here on, queued calls to the
    // queue run in mQueueThread's event loop.
    mQueue->moveToThread(&mQueueThread);
    connect(&mQueueThread, &QThread::finished, mQueue, &QObject::deleteLater);
    connect(mQueue, &OperationQueue::reportProgress, this, &FakeAnalyzer::onProgress);
    connect(mQueue, &OperationQueue::finishedOperationProcess, this, &FakeAnalyzer::onFinished);
    connect(mQueue, &OperationQueue::finishBatchWithMsg, this, &FakeAnalyzer::onBatchFinished);
    mQueueThread.start(QThread::InheritPriority);
    // setPriority has an effect only on a running thread, so it has to follow start().
    mQueueThread.setPriority(QThread::TimeCriticalPriority);
}

FakeAnalyzer::~FakeAnalyzer()
{
    // quit() ends the event loop and wait() blocks until the thread is done. By then the deferred
    // deletion has normally cleared the QPointer, so the delete acts on null.
    mQueueThread.quit();
    mQueueThread.wait();
    delete mQueue;
}

void FakeAnalyzer::initialize()
{
    ++mInitializeCount;
}

QWidget* FakeAnalyzer::createWidget(QWidget* parent)
{
    // The label is made once and the parent of later calls is ignored. If the label's parent
    // destroys it, the QPointer turns null and the next call makes a new one.
    if (!mWidget)
        mWidget = new QLabel(name(), parent);
    return mWidget;
}

bool FakeAnalyzer::runDirect(QObject* plugin, const QString& operation, const QString& path, int frames)
{
    auto* processing = qobject_cast<ProcessingPluginInterface*>(plugin);
    if (!processing)
        return false;
    QSharedPointer<Operation> op = processing->createOperation(operation);
    if (!op)
        return false;
    // The operation is another copy's class: only string connects and virtual calls.
    connect(op.data(), SIGNAL(reportProgress(QString, int)), this, SLOT(onProgress(QString, int)));
    connect(op.data(), SIGNAL(sendErrorFile(QString, QString)), this, SLOT(onErrorFile(QString, QString)));
    operationData data;
    data.filePath = path;
    // With frames at 0 the list stays empty, which makes InvertOperation work on the file path
    // instead.
    for (int i = 0; i < frames; ++i)
        data.frames << Image();
    mQueue->setOperations({op});
    // True means only that the call was posted; the outcome arrives later in onFinished or
    // onErrorFile.
    return QMetaObject::invokeMethod(mQueue, "applyOperations", Qt::QueuedConnection, Q_ARG(operationData, data));
}

bool FakeAnalyzer::runBatch(QObject* plugin, const QString& operation, const QStringList& paths)
{
    auto* processing = qobject_cast<ProcessingPluginInterface*>(plugin);
    if (!processing)
        return false;
    QSharedPointer<Operation> op = processing->createOperation(operation);
    if (!op)
        return false;
    connect(op.data(), SIGNAL(sendErrorFile(QString, QString)), this, SLOT(onErrorFile(QString, QString)));
    // Cleared before the start is posted, so that the end of an earlier batch is not taken for the
    // end of this one.
    mBatchFinished = false;
    mQueue->setOperations({op});
    mQueue->setFileCount(paths.size());
    return QMetaObject::invokeMethod(mQueue, "startBatchForFilenames", Qt::QueuedConnection,
                                     Q_ARG(QStringList, paths));
}

QObject* FakeAnalyzer::iconObject() const
{
    return HasAccessToQtAwesome::getQtAwesome();
}

int FakeAnalyzer::operationDataTypeId() const
{
    return qMetaTypeId<operationData>();
}

bool FakeAnalyzer::writeDataFile(const QString& path)
{
    HDF5Manager manager;
    return manager.createFile(path, nsHDF5::Microscope, nsHDF5::Data);
}

int FakeAnalyzer::askUser(const QString& text)
{
    return Prompt::question(nullptr, QStringLiteral("Fake analyzer"), text);
}

QString FakeAnalyzer::traceKitSummary()
{
    MultitraceAnalyzerModel model;
    QCPProcessing plot;
    plot.resize(300, 200);
    // The connection has to exist before addTraces, because this lambda creates the graph that
    // plot.graph(0) returns below.
    QObject::connect(&model, &MultitraceAnalyzerModel::dataAvailable,
                     [&](QSharedPointer<QCPGraphDataContainer> data, const QString& header) {
                         QCPGraph* graph = plot.addTraceGraph(plot.xAxis, plot.yAxis, false);
                         graph->setData(data);
                         graph->setName(header);
                     });
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A")});
    model.addTraces({{QPointF(0, 1), QPointF(1, 2), QPointF(2, 3)}});
    auto* marker = new QCPPointMarker(&plot);
    marker->setGraph(plot.graph(0));
    marker->setGraphKey(1);
    plot.setCursorPosition(2);
    plot.replot();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(plot.graphCount())
        .arg(plot.axisRectCount())
        .arg(marker->isValid())
        .arg(plot.cursor() ? plot.cursor()->tracerCount() : -1);
}

void FakeAnalyzer::onProgress(QString msg, int progress)
{
    mProgress << QStringLiteral("%1 %2").arg(msg).arg(progress);
}

void FakeAnalyzer::onErrorFile(QString file, QString tag)
{
    // Stored as "file:tag", for example "a.tif:big" when InvertOperation cannot open a.tif.
    mErrorFiles << file + QLatin1Char(':') + tag;
}

void FakeAnalyzer::onFinished(operationData data)
{
    ++mResults;
    mResultPath = data.filePath;
    mResultSuffix = data.suffix;
    // The count starts at -1, so 0 stands for a result without frames and not for a missing
    // result.
    mResultFrames = data.frames.size();
}

void FakeAnalyzer::onBatchFinished()
{
    mBatchFinished = true;
}
