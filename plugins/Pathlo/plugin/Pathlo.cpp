/*
 * Runs one video analysis from the options form to a results window. applyAction shows the form
 * modally, and the form's signals come back as a preview click or as the chosen options. Those
 * options lead either to a tracking run or to reading a saved file, and both paths end in a model
 * that is kept in mModels and shown by showResults. mTracking guards the form during a run, and
 * mClearPending remembers a clear() that arrived meanwhile.
 */
#include "plugins/Pathlo/plugin/Pathlo.h"

#include "common/Prompt.h"
#include "common/VideoProperty.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Pathlo/model/TrackingResultsFile.h"
#include "plugins/Pathlo/tracker/AnimalTracker.h"
#include "plugins/Pathlo/tracker/VideoFile.h"
#include "plugins/Pathlo/views/OptionsWidget.h"
#include "plugins/Pathlo/views/TrackingResultsView.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include "common/LogCategories.h"

namespace
{
// The plug-in's root object outlives the application object (it goes when the library is
// unloaded, after main), but its options form is a widget: the forms go while the application
// is still there. The list itself is never destroyed: the last plug-in object leaves it during
// the library's unloading, after the library's statics are gone.
QList<Pathlo*>& livingPlugins()
{
    static auto* plugins = new QList<Pathlo*>;
    return *plugins;
}

// Called by Qt while the application object is being destroyed. The pointers in the list are still
// valid then, because each plug-in takes itself out in its destructor.
void deleteOptionsForms()
{
    for (Pathlo* plugin : livingPlugins())
        plugin->dropOptionsDialog();
}
} // namespace

Pathlo::Pathlo(QObject* parent) : AbstractAnalysisPlugin(parent)
{
    TrackingOptions::registerMetaTypes();
    qRegisterMetaType<QList<cv::Point>>("QList<cv::Point>");
    createOptionsDialog();
    // Tested before the append, so only the first living plug-in registers the routine, and it is
    // registered once however many follow.
    if (livingPlugins().isEmpty())
        qAddPostRoutine(deleteOptionsForms);
    livingPlugins().append(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Pathlo::dropOptionsDialog);
}

Pathlo::~Pathlo()
{
    livingPlugins().removeAll(this);
    // The last plug-in withdraws the routine; otherwise Qt would later call a function in a
    // library that may already be unloaded.
    if (livingPlugins().isEmpty())
        qRemovePostRoutine(deleteOptionsForms);
    dropOptionsDialog();
}

// Can run several times, from aboutToQuit, the post routine and the destructor: deleting a null
// pointer does nothing. The options widget is a child of the dialog and goes with it.
void Pathlo::dropOptionsDialog()
{
    delete mOptionsDialog;
    mOptionsDialog = nullptr;
    mOptionsWidget = nullptr;
}

QMap<QString, QIcon> Pathlo::actions()
{
    QtAwesome* awesome = getQtAwesome();
    return {{QStringLiteral("Track"), awesome ? awesome->icon(0xf05b, QVariantMap()) : QIcon()}};
}

void Pathlo::createOptionsDialog()
{
    mOptionsDialog = new QDialog(nullptr);
    mOptionsDialog->setObjectName(QStringLiteral("PathloOptionsDialog"));
    auto* layout = new QVBoxLayout;
    mOptionsWidget = new OptionsWidget(mOptionsDialog);
    connect(mOptionsWidget, &OptionsWidget::selectedPositionChanged, this, &Pathlo::onSelectedPositionChanged);
    connect(mOptionsWidget, &OptionsWidget::sendOptions, this, &Pathlo::onOptionsReceived);
    connect(mOptionsWidget, &OptionsWidget::cancel, mOptionsDialog.data(), &QDialog::close);
    layout->addWidget(mOptionsWidget);
    mOptionsDialog->setLayout(layout);
    mOptionsDialog->setWindowTitle(mOptionsWidget->windowTitle());
    mOptionsDialog->resize(800, 600);
}

void Pathlo::applyAction(QString videoFile, QString actionName, QWidget* parent)
{
    if (!actionName.contains(QLatin1String("Track")))
        return;
    if (mTracking) {
        // The running tracking holds the options form on its call stack.
        qCDebug(lcPlugins) << Q_FUNC_INFO << "a tracking is running: the new one is refused";
        return;
    }
    mParentWidget = parent;
    // The form is missing after clear() or dropOptionsDialog(), so it is built again on demand.
    if (!mOptionsWidget || !mOptionsDialog)
        createOptionsDialog();
    QPointer<QDialog> dialog = mOptionsDialog;
    if (videoFile.isEmpty()) {
        mOptionsWidget->setLoadDataOnly(true);
        dialog->exec();
        return;
    }
    mOptionsWidget->setLoadDataOnly(false);
    mVideoPath = videoFile;
    cv::VideoCapture capture = openVideoFile(videoFile);
    if (!capture.isOpened())
        return;
    cv::Mat frame;
    capture >> frame;
    // Released before the modal loop, which would otherwise hold the video open for as long as the
    // form is shown.
    capture.release();
    if (!frame.empty())
        mOptionsWidget->setImage(frame);
    dialog->exec();
}

void Pathlo::onSelectedPositionChanged(QPoint point)
{
    if (!mOptionsWidget)
        return;
    // Read afresh for each click, so the marks of an earlier preview are not on the image.
    cv::Mat frame = firstVideoFrame(mVideoPath);
    if (frame.empty())
        return;
    TrackingOptions::AnimalTrackerParameters parameters;
    parameters.method = TrackingOptions::ManualClick;
    parameters.initialPosition = point;
    parameters.arena = mOptionsWidget->getArea();
    // The tracker handles this single frame and ends with the scope. If it finds no blob, its
    // position is still the click, so the dot appears there without an outline.
    AnimalTracker tracker(parameters, this);
    const TrackingData data = tracker.processFrame(frame);
    if (data.position.x >= 0 && data.position.y >= 0) {
        drawDetection(data, frame);
        mOptionsWidget->setImage(frame);
    }
}

void Pathlo::drawDetection(const TrackingData& data, cv::Mat& frame)
{
    // Colours are in BGR order: a red dot for the position, a blue closed line for the contour.
    cv::circle(frame, data.position, 2, cv::Scalar(0, 0, 255), 4, cv::LINE_8);
    if (!data.contour.empty()) {
        const std::vector<std::vector<cv::Point>> contours{data.contour};
        cv::polylines(frame, contours, true, cv::Scalar(255, 0, 0), 4, cv::LINE_8);
    }
}

void Pathlo::onOptionsReceived(TrackingOptions::AnimalTrackerParameters options)
{
    // This hides the form, but exec() in applyAction returns only after this slot does, so a whole
    // tracking run takes place inside the form's signal.
    if (mOptionsDialog)
        mOptionsDialog->close();
    if (options.method == TrackingOptions::SavedData)
        onLoadDataClicked(options.csvPath);
    else
        startTrackingProcess(options);
}

void Pathlo::startTrackingProcess(TrackingOptions::AnimalTrackerParameters options)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO;
    if (mVideoPath.isEmpty() || mTracking)
        return;
    const QString videoPath = mVideoPath;
    // The tracker opens the video for itself; this capture checks that it opens and later supplies
    // the frame size and rate.
    cv::VideoCapture capture = openVideoFile(videoPath);
    if (!capture.isOpened())
        return;

    // The tracker processes events while it runs: a clear() or a "Track" arriving meanwhile
    // must not pull the options form from under this call.
    mTracking = true;
    QList<TrackingData> results;
    {
        AnimalTracker tracker(options, this);
        tracker.run(videoPath);
        results = tracker.getResults();
    }
    // Must be reset before the pending clear() below, which would otherwise just postpone itself
    // again.
    mTracking = false;

    auto model = QSharedPointer<TrackingModel>::create();
    model->setVideoPath(videoPath);
    model->setFrameSize(QSize(videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                              videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_HEIGHT))));
    model->setFps(capture.get(cv::CAP_PROP_FPS));
    capture.release();

    // A cancelled run keeps what it has: stopped after 120 of 900 frames, it still gives a model
    // with 120 positions. Without a single result there is neither model nor window.
    if (!results.isEmpty()) {
        // Negative positions are added too, so a position's index stays equal to its frame's
        // index.
        for (const TrackingData& data : qAsConst(results))
            model->addPosition(data.position);
        mModels.append(model);
        showResults(model);
    }
    if (mClearPending) {
        mClearPending = false;
        clear();
    }
}

void Pathlo::showResults(QSharedPointer<TrackingModel> model)
{
    auto* view = new TrackingResultsView(model, mParentWidget);
    emit resultsAvailable(model->getPositions());
    connect(view, &TrackingResultsView::saveClicked, this, &Pathlo::saveData);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Makes the view a window of its own even when it has a parent widget.
    view->setWindowFlag(Qt::Window, true);
    view->setWindowModality(Qt::NonModal);
    view->showAreas();
    view->show();
}

void Pathlo::onLoadDataClicked(QString filePath)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO << filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "Cannot open file:" << filePath << file.errorString();
        Prompt::critical(mParentWidget, QStringLiteral("Load saved data"),
                         QStringLiteral("%1 cannot be opened: %2")
                             .arg(QDir::toNativeSeparators(filePath), file.errorString()));
        return;
    }
    auto model = QSharedPointer<TrackingModel>(new TrackingModel(&file, nullptr));
    file.close();
    // The constructor cannot return a failure, so the model is asked for its error before it is
    // kept or shown.
    if (!model->readError().isEmpty()) {
        // Not a results file: no window, and the analyzer's trajectory stays as it is.
        Prompt::critical(mParentWidget, QStringLiteral("Load saved data"),
                         QStringLiteral("%1 is not a tracking results file. %2")
                             .arg(QDir::toNativeSeparators(filePath), model->readError()));
        return;
    }
    mModels.append(model);
    showResults(model);
}

void Pathlo::saveData()
{
    // Several results windows can be open, and the sender tells which one's model to save. Called
    // directly rather than by a signal, the slot finds no sender and does nothing.
    auto* view = qobject_cast<TrackingResultsView*>(sender());
    if (!view || !view->getModel())
        return;
    TrackingResultsFile::saveWithDialog(*view->getModel(), view);
}

// Models and open results windows are left alone; only the video path and the form go.
void Pathlo::clear()
{
    if (mTracking) {
        mClearPending = true;
        return;
    }
    mVideoPath.clear();
    if (mOptionsDialog) {
        mOptionsDialog->close();
        // Later: clear() may come from inside the form's own signal.
        mOptionsDialog->deleteLater();
    }
    // Nulled at once, although the form is deleted later, so that the next "Track" builds a new
    // form instead of using the one about to go.
    mOptionsDialog = nullptr;
    mOptionsWidget = nullptr;
}
