/*
 * Shows one pulse-generator channel in a dock and turns its Start and Edit buttons into signals
 * for the code around it; it does not talk to the hardware itself. A settings object and a shared
 * global settings object decide nearly everything: input or output, standard or recording mode,
 * own trigger or none. Changes to the settings end in updateStateText, which refreshes the state
 * text, button, trigger text and visible page. A start runs through onStartToggled, which resets
 * and starts the stop-watch; its timeouts drive handleProgression, which moves the bar and cursor
 * and releases the button at the end of the train. The derived dock for the old four-channel model
 * replaces the start path with one that can hold the request back.
 */
#include "pulsegen/ZEKAChannelWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

#include "consolewidgets/GraphOptionsDialog.h"
#include "widgets/StopWatchTimer.h"
#include "plots/ChannelGraph.h"
#include "plots/PreviewPlot.h"
#include "pulsegen/ZEKAChannelConfigurationView.h"
#include "pulsegen/ZEKASettingsWidget.h"
#include "pulsegen/ZEKATexts.h"
#include "signals/SignalPreview.h"
#include "common/LogCategories.h"

using namespace zekaTexts;

namespace
{
const QString runningText = QStringLiteral("RUNNING...");
const QString waitingText = QStringLiteral("WAITING...");
const QString stoppedText = QStringLiteral("STOPPED");
const QString greenStyle = QStringLiteral("color: green");
const QString orangeStyle = QStringLiteral("color: #e67e22");
const QString redStyle = QStringLiteral("color: red");
// Used only while Start is unavailable; updateStartButton removes it again by setting an empty
// sheet.
const QString disabledButtonStyle = QStringLiteral("QPushButton{background-color: #8C8C89;\ncolor:#302F2F;}");
const QColor plotPenColour(QStringLiteral("#3d8ec9"));
} // namespace

// The order matters: the form must exist before anything touches its widgets, and initPlots makes
// the plot handle that initTimeCursor draws on. The global settings are shared with the caller, so
// a later change of mode there is seen here without a call; only a null pointer is replaced by a
// private default object.
ZEKAChannelWidget::ZEKAChannelWidget(ZEKADeviceDescription description,
                                     QSharedPointer<ZEKAGlobalSettings> global, QWidget* parent)
    : QDockWidget(parent), form(new Ui), globalSettings(global), deviceDescription(description)
{
    if (!globalSettings)
        globalSettings.reset(new ZEKAGlobalSettings);
    buildForm();
    initIcons();
    initPlots();
    initConnections();
    if (!isRecordingMode()) {
        initTimeCursor();
        initStopWatch();
    }
    initDataPlot();
}

// The stop-watch is stopped first, so no timeout reaches handleProgression while the plots go. The
// form holds only raw pointers: deleting it frees the struct, while the widgets are left to their
// Qt parents and the plot handles.
ZEKAChannelWidget::~ZEKAChannelWidget()
{
    if (stopWatch)
        stopWatch->stop();
    stopWatch.clear();
    previewPlot.clear();
    dataPlot.clear();
    signalPreviewPlot.clear();
    delete form;
}

void ZEKAChannelWidget::buildForm()
{
    setObjectName(QStringLiteral("ZEKAChannelWidget"));
    resize(887, 355);
    auto* content = new QWidget(this);
    content->setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QHBoxLayout(content);

    auto* column = new QVBoxLayout;
    form->pb_editChannel = new QPushButton(QStringLiteral("Edit "), content);
    form->pb_editChannel->setObjectName(QStringLiteral("pb_editChannel"));
    form->pb_start = new QPushButton(QStringLiteral("Start"), content);
    form->pb_start->setObjectName(QStringLiteral("pb_start"));
    // Without this the button has no checked state and toggled, the signal that onStartToggled
    // hangs on, would not be emitted.
    form->pb_start->setCheckable(true);
    form->pb_graphOptions = new QPushButton(QStringLiteral("Graph(s)"), content);
    form->pb_graphOptions->setObjectName(QStringLiteral("pb_graphOptions"));
    form->pb_timeProgress = new QProgressBar(content);
    form->pb_timeProgress->setObjectName(QStringLiteral("pb_timeProgress"));
    form->pb_timeProgress->setEnabled(false);
    form->pb_timeProgress->setValue(0);
    form->pb_timeProgress->setTextVisible(false);
    auto* status = new QGroupBox(QStringLiteral("Status"), content);
    status->setObjectName(QStringLiteral("gb_status"));
    auto* statusLayout = new QVBoxLayout(status);
    form->le_statusState = new QLineEdit(stoppedText, status);
    form->le_statusState->setObjectName(QStringLiteral("le_statusState"));
    form->lb_triggeredBy = new QLabel(QStringLiteral("Triggered by :"), status);
    form->lb_triggeredBy->setObjectName(QStringLiteral("lb_triggeredBy"));
    form->le_statusTrig = new QLineEdit(manualSource, status);
    form->le_statusTrig->setObjectName(QStringLiteral("le_statusTrig"));
    for (QLineEdit* edit : {form->le_statusState, form->le_statusTrig}) {
        edit->setReadOnly(true);
        edit->setEnabled(false);
        edit->setAlignment(Qt::AlignCenter);
    }
    statusLayout->addWidget(form->le_statusState);
    statusLayout->addWidget(form->lb_triggeredBy);
    statusLayout->addWidget(form->le_statusTrig);
    column->addWidget(form->pb_editChannel);
    column->addWidget(form->pb_start);
    column->addWidget(form->pb_graphOptions);
    column->addWidget(form->pb_timeProgress);
    column->addWidget(status);
    column->addStretch();
    layout->addLayout(column);

    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    form->stackedWidget = new QStackedWidget(content);
    form->stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // The pages are made without a parent; addWidget below hands them to the stacked widget, which
    // then owns them.
    form->widgetGraph = new ZEKAPlot;
    form->widgetGraph->setObjectName(QStringLiteral("widgetGraph"));
    form->qcp_input = new ZEKAPlot;
    form->qcp_input->setObjectName(QStringLiteral("qcp_input"));
    form->gb_signalPreview = new QGroupBox(QStringLiteral("SIGNAL PREVIEW"));
    form->gb_signalPreview->setObjectName(QStringLiteral("gb_signalPreview"));
    QFont bold;
    bold.setBold(true);
    bold.setUnderline(true);
    form->gb_signalPreview->setFont(bold);
    auto* previewLayout = new QVBoxLayout(form->gb_signalPreview);
    form->widget_preview = new PreviewPlot(form->gb_signalPreview);
    form->widget_preview->setObjectName(QStringLiteral("widget_preview"));
    QFont plain = form->widget_preview->font();
    plain.setBold(false);
    plain.setUnderline(false);
    form->widget_preview->setFont(plain); // the axis texts do not take the group's title font
    previewLayout->addWidget(form->widget_preview);
    auto* inputPage = new QGroupBox;
    auto* inputLayout = new QVBoxLayout(inputPage);
    form->lb_input_2 = new QLabel(QStringLiteral("INPUT MODE"), inputPage);
    form->lb_input_2->setObjectName(QStringLiteral("lb_input_2"));
    QFont large;
    large.setPointSize(20);
    form->lb_input_2->setFont(large);
    form->lb_input_2->setAlignment(Qt::AlignCenter);
    inputLayout->addWidget(form->lb_input_2);
    // The order of these four calls fixes the page numbers updatePreview uses: 0 waveform, 1 input
    // samples, 2 preview of a triggered output, 3 the "INPUT MODE" label. Inserting a page in
    // between means changing the numbers there.
    form->stackedWidget->addWidget(form->widgetGraph);
    form->stackedWidget->addWidget(form->qcp_input);
    form->stackedWidget->addWidget(form->gb_signalPreview);
    form->stackedWidget->addWidget(inputPage);
    form->stackedWidget->setCurrentIndex(0);
    layout->addWidget(form->stackedWidget, 1);
    setWidget(content);

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {form->pb_editChannel, "<b>Edit</b> opens this channel's settings: its mode (continuous, pulse train or "
                               "input), timing and trigger."},
        {form->pb_start, "<b>Start</b> plays this channel alone; press again to stop. It reads <b>Disabled</b> for "
                         "an input and in record mode, where the tab's own buttons start the channels."},
        {form->pb_graphOptions, "<b>Graph(s)</b> renames the channel and sets how its traces are drawn."},
        {form->pb_timeProgress, "How far the channel's pulses have got."},
        {form->le_statusState, "Whether the channel is stopped, playing or waiting for its trigger."},
        {form->le_statusTrig, "What starts the channel: manual, or its trigger source."},
        {form->widgetGraph, "The pulses the channel plays with its settings, against time."},
        {form->qcp_input, "The input's samples as they come, against time."},
        {form->widget_preview, "The signal the channel's settings make, drawn before it runs."},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(QString::fromUtf8(text));
}

void ZEKAChannelWidget::initIcons()
{
    // A right click anywhere on the dock now emits customContextMenuRequested instead of opening a
    // default menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    form->pb_editChannel->setIcon(HasAccessToQtAwesome::fontIcon(iconCogs));
    form->pb_start->setIcon(HasAccessToQtAwesome::fontIcon(iconPlay));
    form->pb_graphOptions->setIcon(HasAccessToQtAwesome::fontIcon(iconPieChart));
    form->pb_graphOptions->hide();
}

void ZEKAChannelWidget::initPlots()
{
    running = false;
    // A default object stands in until setSettings is called, because isInputMode and most other
    // methods use settings without a null check. The setters keep this up by ignoring a null
    // pointer.
    settings.reset(new ZEKASettings);
    previewPlot = nsZEKA::widgetHandle(form->widgetGraph);
    // No notes on the waveform.
    previewPlot->disconnectDoubleClicks();
    signalPreviewPlot = nsZEKA::widgetHandle(form->widget_preview);
}

void ZEKAChannelWidget::initConnections()
{
    connect(form->pb_editChannel, &QPushButton::clicked, this, &ZEKAChannelWidget::onEditChannelClicked);
    // onStartToggled is virtual, so this connection also reaches the override of a derived dock; a
    // second connection there would run the start twice.
    connect(form->pb_start, &QPushButton::toggled, this, &ZEKAChannelWidget::onStartToggled);
    connect(form->pb_graphOptions, &QPushButton::clicked, this, &ZEKAChannelWidget::onGraphOptionsClicked);
}

// Does nothing when the cursor exists, so it can be called repeatedly. The plot owns the item;
// timeCursor is a QPointer and turns null by itself if the plot deletes it.
void ZEKAChannelWidget::initTimeCursor()
{
    if (timeCursor || !previewPlot)
        return;
    timeCursor = new QCPItemStraightLine(previewPlot.data());
    QPen pen(QColor(231, 76, 60, 255), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    timeCursor->setPen(pen);
    timeCursor->setClipToAxisRect(true);
    // The overlay layer lies above the graphs, so the cursor is not hidden by the waveform.
    timeCursor->setLayer(QStringLiteral("overlay"));
    moveTimeCursor(0);
    previewPlot->updatePlot(0);
}

// Makes the watch once and leaves it stopped. Its timeout is the only thing that drives
// handleProgression.
void ZEKAChannelWidget::initStopWatch()
{
    if (stopWatch)
        return;
    stopWatch.reset(new StopWatchTimer);
    stopWatch->init();
    connect(stopWatch.data(), &StopWatchTimer::timeout, this, &ZEKAChannelWidget::handleProgression);
}

// Cheap to call before any use of the watch or cursor, since both init methods return at once when
// their part exists. In recording mode it makes nothing, so callers must still test stopWatch for
// null afterwards.
void ZEKAChannelWidget::ensureStandardModeParts()
{
    if (isRecordingMode())
        return;
    initTimeCursor();
    initStopWatch();
}

void ZEKAChannelWidget::initDataPlot()
{
    dataPlot = nsZEKA::widgetHandle(form->qcp_input);
    // A minute of input at 10 kHz is far more points than pixel columns: the graph draws each
    // column from a min/max summary of its points.
    auto* graph = new ChannelGraph(dataPlot->getZEKAAxisRect()->axis(QCPAxis::atBottom),
                                   dataPlot->getZEKAAxisRect()->axis(QCPAxis::atLeft));
    graph->setPen(QPen(plotPenColour));
    // Both signals are passed straight on as this dock's own, so that a receiver can follow a zoom
    // here; setRangeX and syncronizeZoom are the way in for the same changes from outside.
    connect(dataPlot.data(), &ZEKAPlot::zoomEvent, this, &ZEKAChannelWidget::sendWheelEvent);
    connect(dataPlot.data(), &ChannelPlot::rangeXChanged, this, &ZEKAChannelWidget::rangeXChanged);
}

// Takes seconds on the time axis. Two points with the same x define a vertical line, which runs on
// beyond both and is clipped to the axis rectangle, so their heights of 0 and 1 only set its
// direction.
void ZEKAChannelWidget::moveTimeCursor(double x)
{
    if (!timeCursor)
        return;
    timeCursor->point1->setCoords(x, 0);
    timeCursor->point2->setCoords(x, 1);
}

bool ZEKAChannelWidget::isInputMode() const
{
    return settings->getMode() == nsZEKA::Input;
}

// Any global mode other than 0 counts as recording. The value is read afresh on each call, but the
// visible page and button follow only at the next updateStateText or updatePreview.
bool ZEKAChannelWidget::isRecordingMode() const
{
    return globalSettings && globalSettings->getGlobalMode() != 0;
}

// Takes a private copy, so later changes to the caller's object do not reach this dock. No signal
// is sent, unlike in applySettings.
void ZEKAChannelWidget::setSettings(QSharedPointer<ZEKASettings> value)
{
    if (!value)
        return;
    settings.reset(new ZEKASettings(*value));
    settings->setParent(nullptr);
    setWindowTitle(nsZEKA::channelTitle(settings->getChannelIndex()));
    updateStateText();
}

void ZEKAChannelWidget::applyEditedSettings(QSharedPointer<ZEKASettings> value)
{
    // The title is worked out before applySettings can reject a null pointer, hence the test here
    // as well.
    applySettings(value, value ? nsZEKA::channelTitle(value->getChannelIndex()) : QString());
}

// Keeps the given object itself, not a copy, and announces it with the editing flag set. The
// display is refreshed before the signal goes out, so receivers find the dock already showing the
// new settings.
void ZEKAChannelWidget::applySettings(QSharedPointer<ZEKASettings> value, const QString& title)
{
    if (!value)
        return;
    settings = value;
    setWindowTitle(title);
    updateStateText();
    emit sendEditedSettingsToModel(settings, true);
}

void ZEKAChannelWidget::showState(int state)
{
    // An input has no stopped or waiting display: whatever state is asked for, it reads as
    // running.
    if (isInputMode())
        state = Running;
    switch (state) {
    case Running:
        form->le_statusState->setText(runningText);
        form->le_statusState->setStyleSheet(greenStyle);
        break;
    case Waiting:
        form->le_statusState->setText(waitingText);
        form->le_statusState->setStyleSheet(orangeStyle);
        break;
    default:
        form->le_statusState->setText(stoppedText);
        form->le_statusState->setStyleSheet(redStyle);
        break;
    }
}

// Brings the whole dock in line with settings and the global mode. An output is shown as stopped
// whatever it was doing, so this belongs to a change of settings and not to a running train.
void ZEKAChannelWidget::updateStateText()
{
    if (isInputMode()) {
        form->le_statusState->setText(runningText);
        form->le_statusState->setStyleSheet(greenStyle);
    } else {
        form->le_statusState->setText(stoppedText);
        form->le_statusState->setStyleSheet(redStyle);
    }
    updateStartButton();
    updateTriggerText();
    ensureStandardModeParts();
    updatePreview();
}

void ZEKAChannelWidget::updateStartButton()
{
    // Neither an input nor a channel in recording mode is started from its own button.
    if (isInputMode() || isRecordingMode()) {
        form->pb_start->setText(QStringLiteral("Disabled"));
        form->pb_start->setStyleSheet(disabledButtonStyle);
        form->pb_start->setIcon(QIcon());
        form->pb_start->setEnabled(false);
    } else {
        form->pb_start->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
        // Text, sheet, icon and enabled state are all set back, because the mode may have changed
        // from recording to standard since the last call.
        form->pb_start->setStyleSheet(QString());
        form->pb_start->setIcon(HasAccessToQtAwesome::fontIcon(running ? iconStop : iconPlay));
        form->pb_start->setEnabled(true);
    }
}

// The channel's own trigger source wins over the global one. With start-all on trigger and global
// source 2, channel 3 shows the title of channel 2, while channel 2 itself shows the not-available
// text, as it cannot wait for itself.
void ZEKAChannelWidget::updateTriggerText()
{
    const int source = settings->getTriggerSource();
    if (source != 0) {
        form->le_statusTrig->setText(channelTitlePattern.arg(source));
    } else if (globalSettings && globalSettings->isStartAllOnTrigger()) {
        const int global = globalSettings->getGlobalTriggerSourceIndex();
        form->le_statusTrig->setText(settings->getChannelIndex() == global ? notAvailable
                                                                          : nsZEKA::channelTitle(global));
    } else {
        form->le_statusTrig->setText(manualSource);
    }
}

void ZEKAChannelWidget::updatePreview()
{
    // Both plots are emptied before the page is chosen, so a curve from the earlier settings
    // cannot reappear when the trigger source changes and the other plot is used. The live input
    // plot is left alone.
    previewPlot->clearGraphs();
    signalPreviewPlot->clearGraphs();
    signalPreviewPlot->setStateAxis(onOffUnit);
    signalPreviewPlot->setStateRangeY(QCPRange(-0.1, 1.1));
    const QPen pen(plotPenColour);

    if (isInputMode() || isRecordingMode()) {
        // Recording is tested first: an input channel in recording mode shows its samples on page
        // 1, and only in standard mode the label on page 3.
        form->stackedWidget->setCurrentIndex(isRecordingMode() ? 1 : 3);
        updateStartButton();
        return;
    }
    const bool triggered = settings->getTriggerSource() != 0;
    const auto curves = nsSignalPreview::generateZEKASignalPreview(settings);
    // Two vectors are needed, times first and levels second; the test guards the at(0) and at(1)
    // calls below.
    if (curves.size() < 2 || curves.first().isEmpty()) {
        form->stackedWidget->setCurrentIndex(triggered ? 2 : 0);
        qCDebug(lcPulseGen) << Q_FUNC_INFO << " points is empty";
        return;
    }
    if (triggered) {
        form->stackedWidget->setCurrentIndex(2);
        QCPGraph* graph = signalPreviewPlot->addGraph();
        // The last argument tells QCustomPlot that the times are already in ascending order, so it
        // skips sorting; the generator must deliver them that way.
        graph->setData(curves.at(0), curves.at(1), true);
        graph->setPen(pen);
        signalPreviewPlot->axisRect()->axis(QCPAxis::atLeft)->setRange(-0.1, 1.1);
        signalPreviewPlot->axisRect()->axis(QCPAxis::atBottom)->setRange(0, 10);
        signalPreviewPlot->replot(QCustomPlot::rpRefreshHint);
    } else {
        form->stackedWidget->setCurrentIndex(0);
        auto rect = previewPlot->getZEKAAxisRect();
        QCPGraph* graph = previewPlot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        graph->setData(curves.at(0), curves.at(1), true);
        graph->setPen(pen);
        rect->axis(QCPAxis::atBottom)->setRange(0, 10);
        previewPlot->replot(QCustomPlot::rpRefreshHint);
    }
    updateStartButton();
}

QSharedPointer<ZEKAPlot> ZEKAChannelWidget::getCurrentPlot() const
{
    return (isInputMode() || isRecordingMode()) ? dataPlot : previewPlot;
}

// Hands over the container itself: the graph shares it with the caller, so points added there
// later appear at the next replot without another call.
void ZEKAChannelWidget::setGraphData(QSharedPointer<QCPGraphDataContainer> container)
{
    if (container && dataPlot->graphCount() > 0)
        dataPlot->graph(0)->setData(container);
}

void ZEKAChannelWidget::updatePlot(double x)
{
    dataPlot->updatePlot(x);
}

void ZEKAChannelWidget::setRangeX(QCPRange range)
{
    dataPlot->setRangeX(range);
}

void ZEKAChannelWidget::syncronizeZoom(QWheelEvent* event)
{
    dataPlot->syncronizeZoom(event);
}

// Drops the points older than key from the first graph of the plot in use. A ChannelGraph is asked
// to do it itself, since it draws from a summary of its points; a plain graph is cut directly in
// its container.
void ZEKAChannelWidget::removeDataBefore(double key)
{
    const auto plot = getCurrentPlot();
    if (!plot || plot->graphCount() == 0 || plot->graph(0)->data()->isEmpty())
        return;
    if (auto* live = qobject_cast<ChannelGraph*>(plot->graph(0)))
        live->removeDataBefore(key);
    else
        plot->graph(0)->data()->removeBefore(key);
}

void ZEKAChannelWidget::resetZoom()
{
    // The casts give the list a single element type, as the two plots have different classes.
    for (QCustomPlot* plot : {static_cast<QCustomPlot*>(previewPlot.data()),
                              static_cast<QCustomPlot*>(signalPreviewPlot.data())}) {
        if (!plot || plot->axisRectCount() == 0)
            continue;
        plot->axisRect(0)->axis(QCPAxis::atLeft)->setRange(-0.1, 1.1);
        plot->axisRect(0)->axis(QCPAxis::atBottom)->setRange(0, 10);
        // A queued replot waits for the event loop, so several requests in a row cost one drawing.
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Start stays usable, unlike in disableControls; only the ways to change the channel are closed.
void ZEKAChannelWidget::setEditingLocked(bool locked)
{
    form->pb_editChannel->setEnabled(!locked);
    form->pb_graphOptions->setEnabled(!locked);
}

// Nothing here turns the buttons on again: Start comes back with updateStartButton in standard
// mode, the others with setEditingLocked(false) or setRunningControls(false).
void ZEKAChannelWidget::disableControls()
{
    form->pb_editChannel->setEnabled(false);
    form->pb_start->setEnabled(false);
    form->pb_graphOptions->setEnabled(false);
}

void ZEKAChannelWidget::setRunningControls(bool toggled)
{
    // A running dock loses its close button, because closing it asks for the channel to be deleted
    // (closeEvent).
    setFeatures(toggled ? (QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable)
                        : (QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                           | QDockWidget::DockWidgetFloatable));
    form->pb_editChannel->setEnabled(!toggled);
    form->pb_graphOptions->setEnabled(!toggled);
}

void ZEKAChannelWidget::setStartButton(bool toggled)
{
    {
        // setChecked would otherwise emit toggled and enter onStartToggled a second time. The
        // blocker ends with the inner scope, before the icon and text are set.
        const QSignalBlocker blocker(form->pb_start);
        form->pb_start->setChecked(toggled);
    }
    form->pb_start->setIcon(HasAccessToQtAwesome::fontIcon(toggled ? iconStop : iconPlay));
    form->pb_start->setText(toggled ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

// Runs both when the button is toggled and when other code calls it for a start-all. Input and
// recording channels only change their display and return early; standard outputs also drive the
// stop-watch, and may send the request on.
void ZEKAChannelWidget::onStartToggled(bool toggled)
{
    setRunningControls(toggled);
    if (isInputMode() || isRecordingMode()) {
        // Started and stopped with every channel by the view; the box is driven by the controller.
        if (!toggled) {
            if (!isInputMode())
                showState(Stopped);
            running = false;
        } else {
            running = true;
            // With start-all on trigger a recorded output waits first; an input still reads as
            // running, since showState overrides the state.
            showState(globalSettings && globalSettings->isStartAllOnTrigger() ? Waiting : Running);
            // Done on a start only, so a stop leaves the last samples on view.
            dataPlot->clearAllData();
        }
        return;
    }
    ensureStandardModeParts();
    if (!toggled) {
        running = false;
        showState(Stopped);
        setStopWatchRunning(false);
    } else {
        // The watch must be back at zero before it is started below, or the bar and cursor would
        // go on from the previous run.
        resetProgression();
        running = true;
        // With a trigger source the dock only shows that it is waiting; the watch is not started
        // here.
        if (settings->getTriggerSource() != 0) {
            form->le_statusState->setText(waitingText);
            form->le_statusState->setStyleSheet(orangeStyle);
        } else {
            showState(Running);
            if (stopWatch)
                stopWatch->start();
        }
        previewPlot->clearAllMarkers();
    }
    // Needed for calls that did not come from the button, whose checked state would otherwise lag
    // behind. For a click it changes nothing but icon and text.
    setStartButton(toggled);
    // Only the dock's own button asks the box; a start-all from the view does not.
    if (sender() == form->pb_start)
        emit sendStartChannel(settings, toggled);
}

void ZEKAChannelWidget::resetProgression()
{
    ensureStandardModeParts();
    if (stopWatch) {
        stopWatch->stop();
        stopWatch->reset();
    }
    moveTimeCursor(0);
    previewPlot->updatePlot(0);
    // Makes the range 0 to 1. A value left from a broken-off train, say 1500, now lies outside it,
    // and Qt resets the bar.
    form->pb_timeProgress->setMaximum(1);
}

// Starting does not reset the time, so call resetProgression first for a new run. Stopping leaves
// the bar where it stands, apart from the case below.
void ZEKAChannelWidget::setStopWatchRunning(bool run)
{
    ensureStandardModeParts();
    if (!stopWatch)
        return;
    if (run) {
        stopWatch->start();
        return;
    }
    stopWatch->stop();
    // With no on-time, or a square train of 0 pulses, the bar is set to 1 of 1. A maximum of 0, as
    // handleProgression sets for a total of 0, would keep Qt drawing it as busy after the stop.
    if (settings->getTimeOnInMs() == 0
        || (settings->getMode() == nsZEKA::Square && settings->getNbPulsePerSequence() == 0)) {
        form->pb_timeProgress->setMaximum(1);
        form->pb_timeProgress->setValue(1);
    }
}

// Called on each timeout of the stop-watch. Bar and total count in milliseconds, the cursor in
// seconds: with a total of 2000 and 1500 elapsed, the bar stands at 1500 of 2000 and the cursor at
// 1.5.
void ZEKAChannelWidget::handleProgression()
{
    if (!stopWatch)
        return;
    const int total = int(settings->getTotalDuration());
    const double elapsed = double(quint64(stopWatch->elapsed()));
    const double x = elapsed / 1000.0;
    form->pb_timeProgress->setMaximum(total);
    // A total of 0 gives no end to measure against: the range 0 to 0 makes Qt show a busy bar, the
    // cursor moves on, and the train is never ended from here.
    if (total == 0) {
        form->pb_timeProgress->setValue(0);
        moveTimeCursor(x);
        previewPlot->updatePlot(x);
        return;
    }
    if (elapsed <= total) {
        form->pb_timeProgress->setValue(int(elapsed));
        moveTimeCursor(x);
        previewPlot->updatePlot(x);
        return;
    }
    form->pb_timeProgress->setValue(total);
    // The end of the train.
    if (settings->getTriggerMode() != 0) {
        // Unchecking emits toggled, so onStartToggled(false) stops the watch, shows the stopped
        // state and sends the stop request, just as a click would.
        form->pb_start->setChecked(false);
    } else if (settings->getTriggerSource() != 0) {
        form->pb_timeProgress->setValue(0);
        showTriggerReceived(false);
        resetProgression(); // stays started, waiting for the next trigger
    } else {
        form->pb_start->setChecked(false);
    }
}

// While the channel is started this switches between running and waiting. Otherwise triggered has
// no effect: an output is shown as waiting and an input as running.
void ZEKAChannelWidget::showTriggerReceived(bool triggered)
{
    if (running) {
        showState(triggered ? Running : Waiting);
        return;
    }
    if (isInputMode()) {
        form->le_statusState->setText(runningText);
        form->le_statusState->setStyleSheet(greenStyle);
    } else {
        form->le_statusState->setText(waitingText);
        form->le_statusState->setStyleSheet(orangeStyle);
    }
}

void ZEKAChannelWidget::onEditChannelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    ZEKAChannelEditingView dialog(nullptr);
    auto editor = nsZEKA::widgetHandle(new ZEKASettingsWidget(deviceDescription, globalSettings, &dialog));
    editor->setEditedSettings(settings);
    editor->setAvailableChannels(availableChannels, true);
    dialog.setSettingsWidget(editor);
    // Cancel leaves settings, title and display untouched, and nothing is sent.
    if (dialog.exec() == QDialog::Accepted)
        applyEditedSettings(dialog.getSettings());
}

void ZEKAChannelWidget::onGraphOptionsClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    GraphOptionsDialog dialog(nullptr);
    dialog.showMultipleRectOption();
    dialog.setMultipleRect(false);
    dialog.setChannelName(windowTitle());
    if (dialog.exec() != QDialog::Accepted)
        return;
    setWindowTitle(dialog.getChannelName());
    emit changeName(settings->getChannelIndex(), dialog.getChannelName());
}

void ZEKAChannelWidget::closeEvent(QCloseEvent* event)
{
    // The channel is named by its index, so the receiver can remove the right one; the dock does
    // not delete the channel itself.
    emit sendDeleteChannelWidget(settings->getChannelIndex());
    event->accept();
}

// ---------------------------------------------------------------------------------------------

ZEKA4OldChannelWidget::ZEKA4OldChannelWidget(ZEKADeviceDescription description,
                                             QSharedPointer<ZEKAGlobalSettings> global, QWidget* parent)
    : ZEKAChannelWidget(description, global, parent), startingDelay(new QTimer(this))
{
    // One start request per delay: a repeating timer would ask for the start again and again.
    startingDelay->setSingleShot(true);
    connect(startingDelay, &QTimer::timeout, this, &ZEKA4OldChannelWidget::onStartingDelayFinished);
}

// True only between a start with a delay and the moment its request goes out. The dock already
// reads as running or waiting then, so isRunning cannot tell the difference.
bool ZEKA4OldChannelWidget::isStartPending() const
{
    return startingDelay->isActive();
}

// Replaces the base method entirely. Display and stop-watch change at once, and only the request
// waits for the delay. It is sent whoever called, without the base's test for the dock's own
// button, so a start-all also goes out from here. Inputs are ignored.
void ZEKA4OldChannelWidget::onStartToggled(bool toggled)
{
    if (isInputMode())
        return;
    if (toggled) {
        setStartButton(true);
        resetProgression();
        running = true;
        if (settings->getTriggerSource() != 0) {
            showState(Waiting);
        } else {
            showState(Running);
            setStopWatchRunning(true);
        }
    } else {
        running = false;
        showState(Stopped);
        setStopWatchRunning(false);
    }
    setStartButton(toggled);
    setRunningControls(toggled);

    if (!toggled) {
        // A stop goes out at once, and a start still waiting for its delay never goes out.
        startingDelay->stop();
        emit sendStartChannel(settings, false);
        return;
    }
    const double delay = settings->getStartingDelayInMs();
    if (delay != 0) {
        // QTimer takes whole milliseconds as an int: 2500.7 waits 2500, a negative delay becomes 0
        // and fires at the next turn of the event loop, and anything above the largest int is cut
        // to it before the cast could overflow.
        startingDelay->start(int(qBound(0.0, delay, double(std::numeric_limits<int>::max()))));
        return;
    }
    emit sendStartChannel(settings, running);
}

// Sends the settings held at this moment, not those from when the button was pressed. The test of
// running keeps a channel that has been stopped in the meantime from being started.
void ZEKA4OldChannelWidget::onStartingDelayFinished()
{
    if (running)
        emit sendStartChannel(settings, true);
}
