/*
 * Keeps the header lists of a trace workflow in step while the user picks a folder and adds or
 * removes operations. Browsing fills mHeaders from the first listed file and passes it to the
 * available trace operations and to the first workflow step; accepting lists the files again and
 * stores that step's chosen headers. Adding and removing relink the neighbouring steps before the
 * base class changes the workflow, because positions are counted on the state before the change.
 */
#include "pluginframework/BatchTracesProcessingView.h"

#include "ui_BatchProcessingView.h"

#include "datafile/HDF5Manager.h"
#include "pluginframework/TracesOperation.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include "common/LogCategories.h"

namespace {
const QString kTimeHeader = QStringLiteral("Time(s)");
const QString kTimeAxis = QStringLiteral("Time axis");
const QString kTimeAxisSeconds = QStringLiteral("Time axis(s)");
const QString kTimeMarker = QStringLiteral("Time");
// Longest header line read; a longer one is not a trace file's header.
constexpr qint64 kMaxHeaderLineBytes = 1024 * 1024;

// Operations come from plug-ins with their own copy of this class: recognised by class
// name, never by a cast through this copy's meta-object.
TracesOperation* asTraceOperation(Operation* operation)
{
    return operation && operation->inherits("TracesOperation") ? static_cast<TracesOperation*>(operation) : nullptr;
}

void chain(TracesOperation* from, TracesOperation* to)
{
    // A neighbour is null at the ends of a workflow or when it is no trace operation; then there
    // is nothing to link. The signature texts are matched only at run time, so a misspelt one
    // still compiles.
    if (from && to)
        QObject::connect(from, SIGNAL(resultHeadersChanged(QStringList)), to, SLOT(setHeaders(QStringList)));
}

void unchain(TracesOperation* from, TracesOperation* to)
{
    if (from && to)
        QObject::disconnect(from, SIGNAL(resultHeadersChanged(QStringList)), to, SLOT(setHeaders(QStringList)));
}

QStringList splitHeaderLine(QFile& file)
{
    // simplified() also removes the line end. Empty parts stay so that a name and its unit share
    // one index. Even an empty line gives one empty part, so callers may take first().
    return QString::fromUtf8(file.readLine(kMaxHeaderLineBytes)).simplified().split(QLatin1Char(','), Qt::KeepEmptyParts);
}
} // namespace

BatchTracesProcessingView::BatchTracesProcessingView(QWidget* parent) : BatchProcessingView(parent)
{
    mSelectedHeaders.clear();
    mHeaders.clear();
    connectTraceButtons();
}

BatchTracesProcessingView::~BatchTracesProcessingView() = default;

void BatchTracesProcessingView::connectTraceButtons()
{
    // The base's slots are not virtual, so the slots of the same name here do not replace them:
    // with the base connections left in place, one click would run both.
    disconnectBaseButtons();
    connect(mUi->pb_ok, &QPushButton::clicked, this, &BatchTracesProcessingView::onAcceptClicked);
    connect(mUi->pb_browse, &QPushButton::clicked, this, &BatchTracesProcessingView::onBrowseClicked);
}

void BatchTracesProcessingView::setTraceMode(bool traceMode)
{
    mTraceMode = traceMode;
    setTraceDestinationTypes();
}

void BatchTracesProcessingView::setTraceDestinationTypes()
{
    // Cleared first so that a repeated call does not list the types twice.
    mUi->cb_destinationType->clear();
    mUi->cb_destinationType->addItems({QStringLiteral(".orvex"), QStringLiteral(".csv")});
}

QStringList BatchTracesProcessingView::traceFileNames() const
{
    return QDir(mFolder).entryList({QStringLiteral("*.csv"), QStringLiteral("*.orvex")}, QDir::Files, QDir::Name);
}

QString BatchTracesProcessingView::firstTraceFile()
{
    mFileNames = traceFileNames();
    // QDir takes an empty path as the working directory, so files can be listed although no folder
    // was chosen.
    if (mFileNames.isEmpty() || mFolder.isEmpty())
        return QString();
    return mFolder + QLatin1Char('/') + mFileNames.first();
}

void BatchTracesProcessingView::preloadHeaders(const QString& path)
{
    // Emptied first, so that an empty path or a file without readable headers does not leave the
    // previous folder's names.
    mHeaders.clear();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.contains(QLatin1String("csv"))) {
        mHeaders = getHeaderListFromFilepath(path);
    } else if (suffix.contains(QLatin1String("h5"))) {
        // HDF5 trace files name their traces only when loaded.
    } else if (suffix.contains(QLatin1String("orvex"))) {
        bool noteFile = false;
        {
            // The probe has its own block so that it is destroyed before the file is opened again
            // for its headers.
            HDF5Manager probe;
            noteFile = probe.isNoteFile(path);
        }
        if (!noteFile && HDF5Manager::isAnalysisFile(path))
            mHeaders = headersFromDataFile(path);
        else
            qCDebug(lcPluginFramework) << Q_FUNC_INFO << "NOT ANALYSIS";
    }
}

QStringList BatchTracesProcessingView::getHeaderListFromFilepath(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcPluginFramework) << Q_FUNC_INFO << "NOT ABLE TO OPEN FILE";
        return {};
    }
    QStringList names = splitHeaderLine(file);
    const QString first = names.first();
    if (!first.contains(kTimeHeader, Qt::CaseInsensitive) && !first.contains(kTimeAxis)) {
        const QStringList units = splitHeaderLine(file);
        for (int i = 0; i < names.size(); ++i) {
            if (!names.at(i).isEmpty() && names.at(i) != QLatin1String("\n"))
                names[i] = QStringLiteral("%1 %2").arg(names.at(i), units.value(i));
        }
        // Example: ",ch1,ch2" above "Time(s),V,mV" becomes "Time(s)", "ch1 V", "ch2 mV"; the loop
        // below then drops "Time(s)".
        names[0] = units.value(0);
    }
    file.close();
    QStringList result;
    for (const QString& name : qAsConst(names)) {
        if (name != kTimeHeader && !name.isEmpty() && name != kTimeAxisSeconds)
            result << name;
    }
    return result;
}

QStringList BatchTracesProcessingView::headersFromDataFile(const QString& path)
{
    // Checked quietly first: a file of another type is no reason for a message box here.
    if (!HDF5Manager::isAnalysisFile(path))
        return {};
    HDF5Manager manager;
    if (!manager.openAnalysisFile(path))
        return {};
    QStringList names;
    for (const QString& member : TracesOperation::traceMemberNames(manager)) {
        if (!member.contains(kTimeMarker))
            names << member;
    }
    return names;
}

TracesOperation* BatchTracesProcessingView::traceOperationAt(int index) const
{
    const QList<QToolButton*> buttons = workflowButtons();
    if (index < 0 || index >= buttons.size())
        return nullptr;
    // An unknown text gives a null pointer, which asTraceOperation passes on. The caller does not
    // own the result: the map's shared pointer keeps it alive.
    return asTraceOperation(mAvailableOperations.value(actionText(buttons.at(index))).data());
}

int BatchTracesProcessingView::indexOfTraceOperation(const Operation* operation) const
{
    // The operation must not be null, since a button without a trace operation also yields null
    // and would match.
    const int n = workflowCount();
    for (int i = n - 1; i >= 0; --i) {
        if (traceOperationAt(i) == operation)
            return i;
    }
    return -1;
}

void BatchTracesProcessingView::addToWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button)
{
    if (TracesOperation* added = asTraceOperation(operation.data())) {
        // Counted before the button is added, so n - 1 is the step that will precede it.
        const int n = workflowCount();
        if (n == 0) {
            added->setHeaders(mHeaders);
        } else if (TracesOperation* previous = traceOperationAt(n - 1)) {
            chain(previous, added);
            // The connection carries only later changes, so the present result headers are handed
            // over here.
            added->setHeaders(previous->resultHeaders());
        }
    }
    BatchProcessingView::addToWorkflow(operation, button);
}

void BatchTracesProcessingView::removeFromWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button)
{
    if (TracesOperation* removed = asTraceOperation(operation.data())) {
        const int n = workflowCount();
        const int i = indexOfTraceOperation(removed);
        // In a workflow A, B, C, removing B (i = 1, n = 3) cuts A-B and B-C, links A to C and
        // gives C the result headers of A. Removing A gives B the file's headers. A single step
        // has no neighbours to relink.
        if (n > 1 && i >= 0) {
            TracesOperation* previous = i > 0 ? traceOperationAt(i - 1) : nullptr;
            TracesOperation* next = i < n - 1 ? traceOperationAt(i + 1) : nullptr;
            unchain(previous, removed);
            unchain(removed, next);
            if (next) {
                if (i == 0) {
                    next->setHeaders(mHeaders);
                } else if (previous) {
                    chain(previous, next);
                    next->setHeaders(previous->resultHeaders());
                }
            }
        }
    }
    BatchProcessingView::removeFromWorkflow(operation, button);
}

void BatchTracesProcessingView::onBrowseClicked()
{
    chooseFolder();
    if (!mTraceMode)
        return;
    // Must come before the loop, which hands out mHeaders.
    preloadHeaders(firstTraceFile());
    for (const QSharedPointer<Operation>& operation : qAsConst(mAvailableOperations)) {
        if (TracesOperation* trace = asTraceOperation(operation.data()))
            trace->setAvailableHeaders(mHeaders, 0);
    }
    // A workflow made before this folder was chosen offers the new folder's headers.
    if (TracesOperation* first = traceOperationAt(0))
        first->setHeaders(mHeaders);
}

void BatchTracesProcessingView::onOperationButtonClicked()
{
    handleOperationButton(qobject_cast<QToolButton*>(sender()));
}

void BatchTracesProcessingView::onAcceptClicked()
{
    mFileNames = traceFileNames();
    const TracesOperation* first = traceOperationAt(0);
    // Stays empty when the first workflow step is no trace operation or the workflow is empty.
    mSelectedHeaders = first ? first->selectedHeaders() : QStringList();
    accept();
}
