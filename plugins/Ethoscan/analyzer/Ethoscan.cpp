/*
 * Ties a behaviour video, recorded traces and tracking plug-ins together by connecting a view, a
 * model and a loader that works on its own thread. A trace request goes from the view through a
 * chooser to a queued call on the loader, and its result comes back as a signal that fills the
 * model. mLoading spans that round trip, and loadTracesWithFilename() turns a new request away
 * while it is set. The model has to exist before files or plug-ins are handled, so initialize()
 * comes first; createWidget() calls it when the host has not.
 */
#include "plugins/Ethoscan/analyzer/Ethoscan.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Reader.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/Hdf5Viewer.h"
#include "pluginframework/RecordingLayout.h"
#include "pluginframework/TraceCsvHeader.h"
#include "pluginframework/TrackingInterface.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerModel.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerView.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QSet>
#include <QTextStream>
#include "common/LogCategories.h"

namespace {
const QString kTraces = QStringLiteral("Traces");
const QString kTimeColumn = QStringLiteral("Time(s)");

} // namespace

Ethoscan::Ethoscan(QObject* parent) : AbstractAnalysisPlugin(parent)
{
}

Ethoscan::~Ethoscan() = default;

void Ethoscan::initialize()
{
    if (mModel)
        return;
    mModel = new BehaviorAnalyzerModel(this);
    initProcessor();
}

void Ethoscan::initProcessor()
{
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    mBehaviorProcessor = new BehaviorProcessor;
    // Queued calls carry copies of their arguments, and Qt can only copy types it knows by name.
    // Without these lines the queued signals and the invokeMethod calls by name could be dropped
    // at run time.
    qRegisterMetaType<QVector<QVector<QPointF>>>("QVector<QVector<QPointF> >");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<HeaderMap>("HeaderMap");
    connect(mBehaviorProcessor, &BehaviorProcessor::finishedLoading, this, &Ethoscan::onFinishedLoading,
            Qt::QueuedConnection);
    connect(mBehaviorProcessor, &BehaviorProcessor::membersSkipped, this, &Ethoscan::onMembersSkipped,
            Qt::QueuedConnection);
    connect(mBehaviorProcessor, &BehaviorProcessor::partsNotLoaded, this, &Ethoscan::onPartsNotLoaded,
            Qt::QueuedConnection);
    connect(mBehaviorProcessor, &BehaviorProcessor::reportProgress, this, &Ethoscan::onLoaderProgress,
            Qt::QueuedConnection);
    setProcessor(mBehaviorProcessor);
}

BehaviorAnalyzerView* Ethoscan::view() const
{
    return mView.data();
}

QWidget* Ethoscan::createWidget(QWidget* parent)
{
    // The host asks on every toggle of the tab: the view, its connections and the plug-ins'
    // connections are made once, so a result reaches the model once and nothing is lost.
    if (mView)
        return mView;
    if (!mModel)
        initialize();
    // mView is a QPointer: it turns null when the view is destroyed, and the next call then makes
    // a new one.
    mView = new BehaviorAnalyzerView(parent);
    connectView(mView);
    if (!mPluginsScanned) {
        loadPlugins();
    } else {
        // A view made after the first one was destroyed offers the accepted plug-ins again.
        for (const QPointer<QObject>& plugin : qAsConst(mPlugins)) {
            if (!plugin)
                continue;
            // The lookup goes by the interface's identifier string. It returns an untyped pointer
            // already set to that interface, or null, which is why a static_cast is right.
            auto* tracking = static_cast<TrackingInterface*>(plugin->qt_metacast(TrackingInterface_iid));
            if (tracking)
                mView->addProcessingActions(plugin, tracking->actions());
        }
    }
    return mView;
}

// To be called once per view, as a second call would run each slot twice. When a view is destroyed
// Qt drops its connections, so the model can outlive it.
void Ethoscan::connectView(BehaviorAnalyzerView* view)
{
    connect(view, &BehaviorAnalyzerView::loadClicked, this, &Ethoscan::loadVideo);
    connect(view, &BehaviorAnalyzerView::loadVideoWithFilename, this, &Ethoscan::loadVideoWithFilename);
    connect(view, &BehaviorAnalyzerView::clearAllClicked, this, &Ethoscan::clearAll);
    connect(mModel, &BehaviorAnalyzerModel::newImageRequested, view, &BehaviorAnalyzerView::displayFrame);
    connect(view, &BehaviorAnalyzerView::requestFrameAtIdx, mModel, &BehaviorAnalyzerModel::setCurrentImageIdx);
    connect(view, &BehaviorAnalyzerView::loadTracesClicked, this, &Ethoscan::loadTraces);
    connect(view, &BehaviorAnalyzerView::loadTracesWithFilename, this, &Ethoscan::loadTracesWithFilename);
    connect(mModel, &BehaviorAnalyzerModel::dataAvailable, view, &BehaviorAnalyzerView::addData);
    connect(view, &BehaviorAnalyzerView::processingTriggered, this, &Ethoscan::applyAction);
}

void Ethoscan::onThemeChanged(bool isLite)
{
    Q_UNUSED(isLite);
}

void Ethoscan::close()
{
}

// Video -------------------------------------------------------------------------------

void Ethoscan::loadVideo()
{
    const AnalyzerFiles files(QStringLiteral("Ethoscan"));
    const QString path = files.openFileName(mView, QStringLiteral("Load Video File"),
                                            QStringLiteral("Video File (*.avi *.mp4 *.mkv *.mpeg)"));
    if (path.isEmpty())
        return;
    mModel->clearData();
    if (mView)
        mView->clear();
    emit clearPlugins();
    loadVideoWithFilename(path);
}

void Ethoscan::loadVideoWithFilename(QString filename)
{
    if (filename.isEmpty() || !mModel)
        return;
    mModel->openVideo(filename);
    if (!mModel->isVideoOpened())
        return;
    mModel->setCurrentImageIdx(0);
    if (mView) {
        mView->setMaximumFrameIdx(mModel->lastFrameIndex());
        // A dropped video finds the slider where the last one left it: it starts at frame 0
        // too, so the index shown is the frame's own.
        mView->setFrameIdx(0);
        mView->setPlaybackFps(mModel->fps());
    }
}

void Ethoscan::clearAll()
{
    if (mModel)
        mModel->clearData();
    if (mView)
        mView->clear();
    emit clearPlugins();
}

// Traces ------------------------------------------------------------------------------

void Ethoscan::loadTraces()
{
    const AnalyzerFiles files(QStringLiteral("Ethoscan"));
    const QString path = files.openFileName(mView, QStringLiteral("Load Traces File"), tr("Files (*.csv *.orvex)"));
    if (path.isEmpty())
        return;
    loadTracesWithFilename(path);
}

void Ethoscan::loadTracesWithFilename(QString filename)
{
    if (filename.isEmpty() || !mModel)
        return;
    // The names of a CSV load are set in the model before the load runs: a second load asked
    // for meanwhile would rename the first one's traces, so it waits for the end.
    if (mLoading)
        return;
    if (filename.contains(QLatin1String(".orvex"))) {
        loadTracesFromDataFile(filename);
        return;
    }
    // This call also puts the file's full header list into the model, so it has to come before
    // keepColumns(), which gets the same indices as the loader. Choosing columns 2 and 5 gives {0,
    // 2, 5} on both sides, and names and traces stay paired.
    const QList<int> columns = getColumnIdxToLoad(filename);
    if (columns.isEmpty())
        return;
    mModel->keepColumns(columns);
    mLoading = true;
    QMetaObject::invokeMethod(mBehaviorProcessor, "loadData", Qt::QueuedConnection, Q_ARG(QString, filename),
                              Q_ARG(QList<int>, columns));
}

// Returns the column names and stores them in the model as well. A file that cannot be opened
// gives an empty list and leaves the model's names as they were.
QStringList Ethoscan::readCsvHeaders(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    // The header as the loader skips it (TraceCsvHeader.h).
    const QList<QStringList> lines = traceCsv::readHeaderLines(in);
    QStringList headers = traceCsv::columnNames(lines);
    // The axis column keeps every line's name of it here.
    if (!headers.isEmpty() && lines.size() > 1 && lines.at(1).value(0).trimmed() != traceCsv::boundingRectRow) {
        // First cells "Time" and "(s)" on two lines become "Time (s)". Nothing is joined when the
        // second line is the bounding-rectangle row, since its first cell is a row label and no
        // part of the axis name.
        QStringList axis;
        for (const QStringList& line : qAsConst(lines))
            axis << line.value(0);
        headers[0] = axis.join(QLatin1Char(' '));
    }
    mModel->setHeaders(headers);
    return headers;
}

QList<int> Ethoscan::getColumnIdxToLoad(QString path)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO;
    const QStringList headers = readCsvHeaders(path);
    if (headers.isEmpty())
        return {};
    // A cancel still loads the axis column.
    QList<int> columns = FrameSelector::chooseCsvColumns(headers, mView);
    // From here on the list is never empty, so an empty result tells the caller just one thing: no
    // header could be read.
    columns.prepend(0);
    return columns;
}

QMap<QString, QStringList> Ethoscan::traceChoices(const QString& path, QWidget* parent)
{
    QMap<QString, QStringList> choices;
    HDF5Manager manager;
    const bool analysis = HDF5Manager::isAnalysisFile(path);
    const bool open = analysis ? manager.openAnalysisFile(path) : manager.openDataFile(path, 9);
    if (!open)
        return choices;
    // A source that cannot be offered is named, not passed over: the user would take the
    // chooser for the whole file.
    QStringList notOffered;
    const hid_t traces = manager.openGroup(kTraces);
    if (traces >= 0) {
        // In an analysis file these members are the traces themselves and go under one key. In a
        // recording they are source groups, so each becomes a key with its own members: groups A
        // and B give two entries.
        const QStringList members = manager.getMemberNames(traces);
        if (analysis) {
            if (!members.isEmpty())
                choices.insert(kTraces, members);
        } else {
            for (const QString& g : members) {
                const hid_t group = manager.openSubGroup(g, traces);
                if (group < 0) {
                    notOffered << Hdf5Viewer::notAGroupLine(kTraces, g);
                    continue;
                }
                choices.insert(g, manager.getMemberNames(group));
                H5Gclose(group);
            }
        }
        H5Gclose(traces);
    } else if (!analysis) {
        // A pulse generator's recording: its inputs, one source.
        const hid_t inputs = manager.openGroup(recordingLayout::inputsGroup);
        if (inputs >= 0) {
            choices.insert(recordingLayout::inputsGroup, recordingLayout::inputsOf(manager.getMemberNames(inputs)));
            H5Gclose(inputs);
        }
    }
    // An empty chooser, or none at all, would leave the user guessing why nothing loads.
    bool offered = false;
    // A test for an empty map is not enough: a recording's source without members is entered above
    // with an empty list, and {A: [], B: []} still offers nothing.
    for (const QStringList& names : qAsConst(choices))
        offered = offered || !names.isEmpty();
    if (!offered) {
        Prompt::warning(parent, QStringLiteral("Load Traces"),
                        QStringLiteral("The data file %1 offers no trace that can be loaded: its group \"%2\" is "
                                       "missing, empty or cannot be read.")
                            .arg(QDir::toNativeSeparators(path), kTraces));
        choices.clear();
    } else {
        Hdf5Viewer::warnNotOffered(parent, path, notOffered);
    }
    return choices;
}

void Ethoscan::loadTracesFromDataFile(QString path)
{
    const QMap<QString, QStringList> choices = traceChoices(path, mView);
    if (choices.isEmpty())
        return;
    Hdf5Viewer viewer(mView);
    viewer.setGroupTree(choices);
    if (viewer.exec() != QDialog::Accepted)
        return;
    const HeaderMap selection = viewer.selectedData();
    // A provisional list, since the loader sends its own names with the result. The set drops
    // repeats of a member name chosen from several sources and keeps no order, so positions here
    // do not match traces yet.
    QStringList headers{kTimeColumn};
    const QStringList chosen = selection.values();
    headers += QStringList(QSet<QString>(chosen.begin(), chosen.end()).values());
    mModel->setHeaders(headers);
    mLoading = true;
    QMetaObject::invokeMethod(mBehaviorProcessor, "loadDataH5", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(HeaderMap, selection));
}

// The names go into the model ahead of the traces, behind the time column: a load naming a and b
// makes the list Time(s), a, b. An empty list, as from a CSV load, keeps the names set before the
// load was queued.
void Ethoscan::onFinishedLoading(QVector<QVector<QPointF>> src, QStringList names)
{
    mLoading = false;
    if (!mModel)
        return;
    // A data-file load names its own traces; the model's list then says exactly those.
    if (!names.isEmpty())
        mModel->setHeaders(QStringList{kTimeColumn} + names);
    mModel->addTraces(src);
}

void Ethoscan::onMembersSkipped(QStringList members)
{
    Prompt::warning(mView, QStringLiteral("Load Traces"),
                    QStringLiteral("These traces were not loaded, since their time values cannot be read:\n%1")
                        .arg(members.join(QLatin1Char('\n'))));
}

void Ethoscan::onPartsNotLoaded(QStringList lines)
{
    Prompt::warning(mView, QStringLiteral("Load Traces"),
                    QStringLiteral("Not all of the data file was loaded:\n%1\n\nThe rest was loaded.")
                        .arg(lines.join(QLatin1Char('\n'))));
}

// Releases mLoading also for a load that ends without a result; otherwise loadTracesWithFilename()
// would turn away each later request without a word.
void Ethoscan::onLoaderProgress(QString msg, int progress)
{
    Q_UNUSED(msg);
    // The end of a load, or its cancel; the result (if any) arrived just before.
    if (progress == 100)
        mLoading = false;
}

// Tracking plug-ins ---------------------------------------------------------------------

QString Ethoscan::pluginFolder() const
{
    if (!mPluginFolder.isEmpty())
        return mPluginFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

void Ethoscan::loadPlugins()
{
    mPluginsScanned = true;
    QDir dir(pluginFolder());
    if (!dir.exists())
        return;
    const QStringList entries = dir.entryList(QDir::Files, QDir::NoSort);
    for (const QString& entry : entries) {
        // The loader object goes out of scope at each turn, but its destructor does not unload the
        // library, so the plug-in object stays valid.
        QPluginLoader loader(dir.absoluteFilePath(entry));
        // Files that are no plug-ins, or fail to load, are skipped; the others still serve.
        if (QObject* plugin = loader.instance())
            addPathlo(plugin);
    }
}

// Needs the model, which receives the trajectory. A plug-in already in the list is turned away, or
// a repeated scan would connect it twice and deliver each result twice. Without a view the plug-in
// is only remembered, and createWidget() offers its actions later.
void Ethoscan::addPathlo(QObject* plugin)
{
    qRegisterMetaType<QList<cv::Point>>("QList<cv::Point>");
    if (!plugin || mPlugins.contains(plugin))
        return;
    auto* tracking = static_cast<TrackingInterface*>(plugin->qt_metacast(TrackingInterface_iid));
    if (!tracking)
        return;
    mPlugins.append(plugin);
    if (mView)
        mView->addProcessingActions(plugin, tracking->actions());
    // By signature: the plug-in is another copy of the framework.
    connect(plugin, SIGNAL(resultsAvailable(QList<cv::Point>)), mModel, SLOT(handleTrajectory(QList<cv::Point>)));
    connect(this, SIGNAL(clearPlugins()), plugin, SLOT(clear()));
}

// Finds the plug-in through the action's parent, so a plug-in has to be the parent of the actions
// it offers; an action without one is ignored.
void Ethoscan::applyAction(QAction* action)
{
    if (!action || !action->parent())
        return;
    auto* tracking = static_cast<TrackingInterface*>(action->parent()->qt_metacast(TrackingInterface_iid));
    if (!tracking)
        return;
    // The plug-in gets the action's text rather than the action, and the video's path, empty
    // without a model. Its trajectory comes back through resultsAvailable to the model.
    tracking->applyAction(mModel ? mModel->videoPath() : QString(), action->text(), mView);
}
