#include "plugins/Lumetto/analyzer/Lumetto.h"

#include "pluginframework/BatchTracesProcessingView.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/Operation.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QToolButton>

namespace {
const char* const kAcceptedInterfaces[] = {
    DspFilterInterface_iid,
    PhotometryProcessingInterface_iid,
    DataArithmeticInterface_iid,
    TraceManipulationInterface_iid,
};

// A conversion of this copy or of another plug-in's copy: told by class name, driven by name.
bool isConversion(const QSharedPointer<Operation>& operation)
{
    return operation && operation->inherits("ConvertTracesOperation");
}
} // namespace

Lumetto::Lumetto(QObject* parent) : MultitraceAnalyzerModule(parent)
{
    connect(this, &MultitraceAnalyzerModule::batchClicked, this, &Lumetto::applyBatchProcessing);
}

Lumetto::~Lumetto()
{
    // The plug-in objects belong to their loaders (the process keeps them loaded); the
    // shared pointers must not delete them behind the loaders' backs.
}

bool Lumetto::acceptPlugin(QObject* plugin)
{
    if (!plugin)
        return false;
    for (const char* iid : kAcceptedInterfaces) {
        if (plugin->qt_metacast(iid)) {
            addProcessingPlugin(plugin);
            return true;
        }
    }
    return false;
}

void Lumetto::addProcessingPlugin(QObject* plugin)
{
    auto* processing = static_cast<ProcessingPluginInterface*>(plugin->qt_metacast(ProcessingPluginInterface_iid));
    if (!processing)
        return;
    // The plug-in's root object is owned by its loader, which keeps it for the process's
    // life; the pointer is shared, never deleted here.
    mPlugins.append(QSharedPointer<ProcessingPluginInterface>(processing, [](ProcessingPluginInterface*) {}));
    const QList<QToolButton*> buttons = processing->buttons();
    if (mView)
        mView->addProcessingButtons(buttons);
    else
        qDeleteAll(buttons);
}

void Lumetto::applyAction(QAction* action)
{
    if (!action || !mModel || mModel->getHeaderMap()->isEmpty())
        return;
    const QSharedPointer<Operation> operation = operationForAction(action->parent(), action->text());
    if (!operation)
        return;
    if (operation->optionsWidget()) {
        setTraceOperationInput(operation);
        // Asked once more so that it offers the traces just handed over; never again after
        // the dialog, since asking fills the form anew and would drop the user's choices.
        const QPointer<QWidget> options = operation->optionsWidget();
        QPointer<QDialog> dialog = optionsDialog(options);
        const bool wrapped = dialog && dialog.data() != static_cast<QObject*>(options.data());
        const int result = dialog ? dialog->exec() : int(QDialog::Rejected);
        if (wrapped && dialog) {
            // The operation owns its widget and reads it later: hand it back before the
            // wrapper goes.
            if (options)
                options->setParent(nullptr);
            dialog->deleteLater();
        }
        if (result != QDialog::Accepted)
            return;
    }

    const QList<QSharedPointer<Operation>> operations{operation};
    setQueueOperations(operations);
    prepareTraceOperations(operations);
    connectOperations(operations);
    connect(mOperationQueue, &OperationQueue::finishedOperationProcess, this, &Lumetto::onFinishedOperation,
            Qt::UniqueConnection);

    // The operation reads a copy of the chosen traces (all when it names none), owned until
    // its run has ended on the queue's thread.
    const QSharedPointer<DataSeries::DataMap> traces = snapshot(QStringList());
    operationData data;
    data.dataMap = traces.data();
    QMetaObject::invokeMethod(mOperationQueue, "applyOperations", Qt::QueuedConnection,
                              Q_ARG(operationData, data));
    holdUntilQueued(mOperationQueue, traces);
}

void Lumetto::onFinishedOperation(operationData data)
{
    // The record's trace map pointed at a copy that is gone by now: never read it here.
    if (!data.headers.isEmpty())
        addDataSeries(data.series, data.headers, data.suffix);
    resetQueue();
}

QList<QSharedPointer<Operation>> Lumetto::addConversionOperations(QList<QSharedPointer<Operation>> operations,
                                                                  const QStringList& headers)
{
    if (!operations.isEmpty() && isConversion(operations.first())) {
        QMetaObject::invokeMethod(operations.first().data(), "setDestination", Qt::DirectConnection,
                                  Q_ARG(QString, mDestinationType));
        return operations;
    }
    QSharedPointer<Operation> first(new ConvertTracesOperation);
    QMetaObject::invokeMethod(first.data(), "setAvailableHeaders", Qt::DirectConnection,
                              Q_ARG(QStringList, headers), Q_ARG(double, 0.0));
    operations.prepend(first);
    if (mDestinationType == QLatin1String(".csv")) {
        QSharedPointer<Operation> last(new ConvertTracesOperation);
        QMetaObject::invokeMethod(last.data(), "setDestination", Qt::DirectConnection,
                                  Q_ARG(QString, QStringLiteral(".csv")));
        last->setSaveIntermediateFiles(QString());
        operations.append(last);
    }
    return operations;
}

QStringList Lumetto::filePathsInFolder(const QStringList& fileNames, const QString& folder)
{
    QStringList paths;
    for (const QString& name : fileNames)
        paths.append(folder + QLatin1Char('/') + name);
    return paths;
}

void Lumetto::startBatch(const QList<QSharedPointer<Operation>>& operations, const QStringList& paths)
{
    setQueueOperations(operations);
    mOperationQueue->setBatchFileCount(paths.size());
    QMetaObject::invokeMethod(mOperationQueue, "startBatchForFilenames", Qt::QueuedConnection,
                              Q_ARG(QStringList, paths));
}

void Lumetto::applyBatchProcessing()
{
    BatchTracesProcessingView dialog;
    dialog.setTraceMode(true);
    for (const QSharedPointer<ProcessingPluginInterface>& plugin : qAsConst(mPlugins))
        dialog.setAvailableOperations(plugin->buttons());
    if (dialog.exec() != QDialog::Accepted || dialog.workflowCount() <= 0)
        return;
    mDestinationType = dialog.destinationType();
    const QStringList paths = filePathsInFolder(dialog.fileNames(), dialog.folder());
    const QList<QSharedPointer<Operation>> operations =
        addConversionOperations(dialog.workflowOperations(), dialog.selectedHeaders());
    connect(mOperationQueue, &OperationQueue::finishedOperationProcess, this, &Lumetto::onFinishedOperation,
            Qt::UniqueConnection);
    prepareTraceOperations(operations);
    connectOperations(operations);
    startBatch(operations, paths);
}
