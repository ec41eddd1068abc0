/*
 * Builds the dock's widgets and keeps them in step with one stored copy of the channel's settings,
 * mSettings, and with the run state. Starting and stopping go through onStartToggled, which sets
 * the button, status and stopwatch before it emits the request. Currents entered here go through
 * sendCurrent, which clamps, stores, emits and redraws. Stopwatch ticks move the progress display
 * and end a finite programme, while trigger reports switch a started channel between running and
 * waiting or armed. setSettings has to come before Edit can work, because it creates the dialog
 * that the list of available channels later opens.
 */
#include "lightsource/LightSourceChannelView.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "common/WarningBox.h"
#include "common/constants/WidgetConstants.h"
#include "widgets/StopWatchTimer.h"
#include "lightsource/CurrentEntry.h"
#include "lightsource/LightSourceChannelEditDialog.h"
#include "lightsource/LightSourceDurations.h"
#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourcePlotGenerator.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "platform/qtawesome/QtAwesome.h"
#include "lightsource/StatusConstants.h"

namespace {
// Each change of trigger level restarts a single-shot timer with this interval. A low level
// reported while it runs does not alter the status until the timer expires.
constexpr int kTriggerHoldOffMs = 100;
constexpr int kEditIcon = 0xf044;
const QString armedStatusText = QStringLiteral("ARMED");
const QString armedTtlNotice =
    QStringLiteral("Armed: the box lights it while its TTL input is high. Stop it with Edit or Stop All.");
const QString armedAnalogNotice =
    QStringLiteral("Armed: the box drives it from its analog input. Stop it with Edit or Stop All.");
const QString externalStopHint =
    QStringLiteral("An external channel is armed, not started here: stop it with Edit or Stop All.");

// The parent owns the group, so callers keep no pointer for deleting it.
QGroupBox* column(QWidget* parent, const QString& name, const QString& title)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setMinimumWidth(175);
    return group;
}

// The field is disabled as well as read-only, so it takes no keyboard focus. setText from code
// still works on it, which is how setStatus and updateTriggerMode change it.
QLineEdit* readOnlyField(QWidget* parent, const QString& name, const QString& text)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setEnabled(false);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    return field;
}
} // namespace

// buildForm comes first because the lines after it use the widget pointers. The button, slider and
// box are connected last, so setting their starting values neither emits a current nor a stop
// request. The edit dialog stays null until setSettings runs.
LightSourceChannelView::LightSourceChannelView(bool isSmoothingAvailable, QWidget* parent)
    : AbstractLightSourceDriverChannelView(parent), mIsSmoothingAvailable(isSmoothingAvailable)
{
    buildForm();
    mLastTriggerStatus = false;
    mIsWaitingForChannels = false;
    mIsInterlockOpened = false;

    setWindowTitle(lightChannelViewTexts::defaultTitle);
    mStartStop->setText(QStringLiteral("Start"));
    mStartStop->setStyleSheet(confirmButtonStyle);
    mStartStop->setChecked(false);
    setStatus(RunStatus::Stopped);
    // Without an icon font object the button keeps its text alone.
    if (QtAwesome* awesome = getQtAwesome())
        mEdit->setIcon(awesome->icon(kEditIcon, lightChannelViewTexts::iconColorOptions));
    mProgress->setMinimum(0);
    // 2000 is a starting range; updateCurrentLimits replaces it with the channel's own limit once
    // settings arrive.
    mCurrentSlider->setMaximum(2000);
    mCurrentSlider->setValue(0);
    mCurrentBox->setLimit(2000, QString());
    mCurrentBox->showCurrent(0);

    // The timer has no QObject parent; the shared pointer owns it, as it does the stopwatch below.
    mTriggeringTimer = QSharedPointer<QTimer>(new QTimer);
    mTriggeringTimer->setSingleShot(true);
    mTriggeringTimer->setInterval(kTriggerHoldOffMs);
    connect(mTriggeringTimer.data(), &QTimer::timeout, this, &LightSourceChannelView::onTriggeringTimeout);
    mStopWatch = QSharedPointer<StopWatchTimer>(new StopWatchTimer);
    connect(mStopWatch.data(), &StopWatchTimer::timeout, this, &LightSourceChannelView::onHandleProgression);
    mStopWatch->init();

    connect(mStartStop, &QPushButton::toggled, this, &LightSourceChannelView::onStartToggled);
    connect(mEdit, &QPushButton::clicked, this, &LightSourceChannelView::onEditClicked);
    // A running channel gets finished entries only: the slider when released (or stepped by
    // the keys), the box on Enter, focus out or an arrow; while dragging the box only shows.
    mCurrentSlider->setTracking(false);
    connect(mCurrentSlider, &QSlider::valueChanged, this, &LightSourceChannelView::onCurrentSliderValueChanged);
    // With tracking off valueChanged is silent during a drag, but sliderMoved still fires, so the
    // number follows the handle without a current being sent.
    connect(mCurrentSlider, &QSlider::sliderMoved, mCurrentBox, &CurrentEntry::showCurrent);
    connect(mCurrentBox, &CurrentEntry::currentEntered, this, &LightSourceChannelView::onCurrentValueChanged);
    // Unlike NoContextMenu, this does not pass the right click on to the parent, so a parent
    // window's menu does not open from here.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

// Both timers are stopped before the members go. No stop request is emitted here, so a channel
// that must go dark has to be stopped before its dock is destroyed.
LightSourceChannelView::~LightSourceChannelView()
{
    mTriggeringTimer->stop();
    mStopWatch->stop();
}

// Called once, from the constructor. The raw member pointers set here own nothing: the widgets
// belong to the tree that setWidget takes over at the end.
void LightSourceChannelView::buildForm()
{
    // A provisional name; updateTitle replaces it with the channel index.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LightSourceChannelView"));
    resize(1136, 355);
    // Room for the limit line below the current.
    setMaximumHeight(380);

    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto* layout = new QHBoxLayout(widget);
    auto* columns = new QVBoxLayout;

    QGroupBox* controls = column(widget, QStringLiteral("gb_controls"), QStringLiteral("Controls"));
    auto* controlsLayout = new QVBoxLayout(controls);
    auto* buttons = new QHBoxLayout;
    mStartStop = new QPushButton(QStringLiteral("Start"), controls);
    mStartStop->setObjectName(QStringLiteral("pb_startStop"));
    // Checked means started. setChecked emits toggled only when the state really changes, and
    // startChannel, stopChannel and onStartToggled are written around that.
    mStartStop->setCheckable(true);
    mEdit = new QPushButton(QStringLiteral("Edit"), controls);
    mEdit->setObjectName(QStringLiteral("pb_edit"));
    // As wide as its icon and text, no wider.
    mEdit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    buttons->addWidget(mStartStop);
    buttons->addWidget(mEdit);
    controlsLayout->addLayout(buttons);
    auto* currentRow = new QHBoxLayout;
    auto* currentLabel = new QLabel(QStringLiteral("Current :"), controls);
    currentLabel->setObjectName(QStringLiteral("lb_current"));
    mCurrentSlider = new QSlider(Qt::Horizontal, controls);
    mCurrentSlider->setObjectName(QStringLiteral("hs_current"));
    mCurrentSlider->setRange(0, 2000);
    mCurrentBox = new CurrentEntry(controls);
    mCurrentBox->setObjectName(QStringLiteral("sb_current"));
    mCurrentBox->setAlignment(Qt::AlignCenter);
    mCurrentBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    currentRow->addWidget(currentLabel);
    currentRow->addWidget(mCurrentSlider, 1);
    currentRow->addWidget(mCurrentBox);
    controlsLayout->addLayout(currentRow);
    mCurrentBox->limitLabel()->setAlignment(Qt::AlignRight);
    controlsLayout->addWidget(mCurrentBox->limitLabel());
    columns->addWidget(controls);

    QGroupBox* status = column(widget, QStringLiteral("groupBox"), QStringLiteral("Status"));
    auto* statusLayout = new QVBoxLayout(status);
    mStatusField = readOnlyField(status, QStringLiteral("le_status"), stoppedStatusText);
    statusLayout->addWidget(mStatusField);
    auto* triggerRow = new QHBoxLayout;
    auto* triggerLabel = new QLabel(QStringLiteral("Trigger Mode :"), status);
    triggerLabel->setObjectName(QStringLiteral("label"));
    mTriggerField = readOnlyField(status, QStringLiteral("le_trigger"), QStringLiteral("Manual"));
    triggerRow->addWidget(triggerLabel);
    triggerRow->addWidget(mTriggerField, 1);
    statusLayout->addLayout(triggerRow);
    columns->addWidget(status);

    QGroupBox* progression = column(widget, QStringLiteral("gb_progression"), QStringLiteral("Progression"));
    auto* progressionLayout = new QVBoxLayout(progression);
    mProgress = new QProgressBar(progression);
    mProgress->setObjectName(QStringLiteral("progressBar"));
    mProgress->setMinimum(0);
    mProgress->setValue(0);
    mProgress->setAlignment(Qt::AlignCenter);
    mElapsed = new QTimeEdit(progression);
    mElapsed->setObjectName(QStringLiteral("te_timeElapsed"));
    mElapsed->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    mElapsed->setEnabled(false);
    mElapsed->setReadOnly(true);
    mElapsed->setAlignment(Qt::AlignCenter);
    mElapsed->setButtonSymbols(QAbstractSpinBox::NoButtons);
    progressionLayout->addWidget(mProgress);
    progressionLayout->addWidget(mElapsed);
    columns->addWidget(progression);
    columns->addStretch(1);
    layout->addLayout(columns);

    auto* line = new QFrame(widget);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    mPreviewStack = new QStackedWidget(widget);
    mPreviewStack->setObjectName(QStringLiteral("sw_preview"));
    auto* plotPage = new QWidget(mPreviewStack);
    plotPage->setObjectName(QStringLiteral("page"));
    auto* plotLayout = new QVBoxLayout(plotPage);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    mPlot = new LightSourcePlot(plotPage);
    mPlot->setObjectName(QStringLiteral("channelPlot"));
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plotLayout->addWidget(mPlot);
    auto* emptyPage = new QWidget(mPreviewStack);
    emptyPage->setObjectName(QStringLiteral("page_2"));
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    auto* noPreview = new QLabel(lightChannelViewTexts::noPreviewText, emptyPage);
    noPreview->setObjectName(QStringLiteral("lb_noPreview"));
    QFont big = noPreview->font();
    big.setPointSize(14);
    big.setBold(true);
    noPreview->setFont(big);
    noPreview->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    mNoPreviewMode = new QLabel(emptyPage);
    mNoPreviewMode->setObjectName(QStringLiteral("lb_noPreviewMode"));
    mNoPreviewMode->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyLayout->addWidget(noPreview);
    emptyLayout->addWidget(mNoPreviewMode);
    // updatePreview picks pages by number, so this order matters: 0 is the curve, 1 is the notice.
    mPreviewStack->addWidget(plotPage);
    mPreviewStack->addWidget(emptyPage);

    // Help → Help, then a click on a control, says what it does.
    mStartStop->setWhatsThis(QStringLiteral(
        "<b>Start</b> lights this channel as its settings say; press again to stop it. With an external trigger "
        "the channel is armed and lights while its TTL input is high."));
    mEdit->setWhatsThis(QStringLiteral("<b>Edit</b> opens this channel's settings: mode, timing and trigger."));
    mCurrentSlider->setWhatsThis(QStringLiteral(
        "<b>Current</b> of the light, in mA, from 0 to the channel's limit (written under the box: the lowest "
        "the box reports for this channel). The box gets the value when the slider is let go."));
    mCurrentBox->setWhatsThis(QStringLiteral(
        "<b>Current</b> of the light, in mA: type a value, then press Enter or leave the box; the box gets "
        "finished entries only. A value above the channel's limit (written under the box) becomes the limit."));
    mStatusField->setWhatsThis(QStringLiteral("Whether the channel is stopped, running or armed for its trigger."));
    mTriggerField->setWhatsThis(QStringLiteral("What starts the channel: manual or an external trigger."));
    mProgress->setWhatsThis(QStringLiteral("How far a pulse train or sequence has got."));
    mElapsed->setWhatsThis(QStringLiteral("How long the channel has been running (hours, minutes, seconds, ms)."));
    mPlot->setWhatsThis(QStringLiteral("The channel's current over time, in mA."));
    mPreviewStack->setCurrentIndex(0);
    layout->addWidget(mPreviewStack, 1);

    // QDockWidget needs the layout in place before it is given the widget, so this stays last.
    setWidget(widget);
}

// Tells the modes that are armed rather than started. ModeExternalControl is not among them:
// setSettings disables the whole dock for that one instead.
bool LightSourceChannelView::isExternalMode(int mode)
{
    return mode == nsLightSources::ModeExternalTtl || mode == nsLightSources::ModeExternalAnalog;
}

// Worked out from mSettings on each call, so replacing mSettings changes the answer at once. The
// slider's range and the box's limit do not follow by themselves; updateCurrentLimits has to be
// run for that.
int LightSourceChannelView::currentLimit() const
{
    return LightSourceUSBEncoder::currentLimit(mSettings);
}

// Defined here because the header only forward declares CurrentEntry, and the conversion to
// QSpinBox needs the full type.
QSpinBox* LightSourceChannelView::currentBox() const
{
    return mCurrentBox;
}

QLabel* LightSourceChannelView::currentLimitLabel() const
{
    return mCurrentBox->limitLabel();
}

// Changes the stored status and its field, nothing else: the stopwatch, the button and the signals
// are left to the callers. The tooltip is cleared first so that the armed notice does not outlive
// the armed state.
void LightSourceChannelView::setStatus(RunStatus status)
{
    mStatus = status;
    mStatusField->setToolTip(QString());
    switch (status) {
    case RunStatus::Stopped:
        mStatusField->setText(stoppedStatusText);
        mStatusField->setStyleSheet(lightChannelViewTexts::stoppedStatusStyle);
        break;
    case RunStatus::Running:
        mStatusField->setText(lightChannelViewTexts::runningStatusText);
        mStatusField->setStyleSheet(lightChannelViewTexts::runningStatusStyle);
        break;
    case RunStatus::Waiting:
        mStatusField->setText(waitingStatusText);
        mStatusField->setStyleSheet(lightChannelViewTexts::waitingStatusStyle);
        break;
    case RunStatus::Armed:
        mStatusField->setText(armedStatusText);
        // Armed is set for external modes alone, so whatever is not analog here is TTL.
        mStatusField->setToolTip(mSettings.mode == nsLightSources::ModeExternalAnalog ? armedAnalogNotice
                                                                                     : armedTtlNotice);
        mStatusField->setStyleSheet(lightChannelViewTexts::waitingStatusStyle);
        break;
    }
}

// ---------------------------------------------------------------------------------------------

void LightSourceChannelView::resetZoom()
{
    mPlot->resetZoom();
}

void LightSourceChannelView::setSettings(const nsLightSources::Settings& settings)
{
    mSettings = settings;
    // mSettings is already replaced at this point, so closeEvent, which close() leads to, gives up
    // the channel with the new settings.
    if (mSettings.mode == nsLightSources::ModeOff) {
        close();
        return;
    }
    // The dialog is made on the first call and reused afterwards, so a pointer from editDialog()
    // stays valid across later settings.
    if (mEditDialog)
        mEditDialog->setSettings(mSettings);
    else
        mEditDialog = QSharedPointer<LightSourceChannelEditDialog>(
            new LightSourceChannelEditDialog(mSettings, mIsSmoothingAvailable, nullptr));
    // This resets the status to Stopped, so it has to run before the arming at the end of this
    // method, which sets the status again.
    updateTriggerMode();
    updateCurrentLimits();
    updateTitle();
    updatePreview();
    setEnabled(mSettings.mode != nsLightSources::ModeExternalControl);
    // An external channel runs as soon as it has its setting.
    if (isExternalMode(mSettings.mode))
        onStartToggled(true);
}

void LightSourceChannelView::startChannel()
{
    // When the channel is already started the button is checked, and checking it again would emit
    // nothing. The direct call restarts it and sends the start request with the present settings;
    // onNewModeReceived relies on this.
    if (mIsStarted)
        onStartToggled(true);
    else
        mStartStop->setChecked(true);
}

void LightSourceChannelView::stopChannel()
{
    // Every running channel stops, external TTL and analog ones included: Stop All and the
    // interlock's safety stop must leave no light on.
    if (!mIsStarted)
        return;
    // Unchecking works on a disabled button too, which matters for an armed external channel. It
    // emits toggled and so runs onStartToggled(false); the direct call below repeats the stop
    // request and does not depend on the button having changed.
    mStartStop->setChecked(false);
    onStartToggled(false);
}

// The dialog does not exist before the first setSettings, hence the null test.
bool LightSourceChannelView::isEditDialogVisible() const
{
    return mEditDialog && mEditDialog->isVisible();
}

// Rejecting ends the exec() in onAvailableChannelsReceived with a result other than Accepted, so
// the values being edited are dropped and mSettings stays as it is.
void LightSourceChannelView::closeEditDialog()
{
    if (mEditDialog)
        mEditDialog->reject();
}

void LightSourceChannelView::closeEvent(QCloseEvent* event)
{
    emit sendInvalidSettingToChannel(mSettings);
    QDockWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------

void LightSourceChannelView::updateTitle()
{
    // Channels are counted from 0 in the settings and from 1 in the title, so index 0 is shown as
    // 1.
    const int n = mSettings.channelIndex + 1;
    const QString type = nsLightSources::generalTypeNames.value(mSettings.generalType);
    QString title;
    switch (mSettings.eepromLightType) {
    case nsLightSources::EepromHalfCurrent:
        // A wavelength of 0 leaves the wavelength out of the title. The current shown is half the
        // stored maximum: a maxCurrent of 1000 is titled 500.
        title = mSettings.wavelength != 0 ? lightChannelViewTexts::channelTitleWavelengthFormat.arg(n)
                                                .arg(type)
                                                .arg(mSettings.wavelength)
                                                .arg(mSettings.maxCurrent / 2)
                                          : lightChannelViewTexts::channelTitleFormat.arg(n).arg(type).arg(
                                              mSettings.maxCurrent / 2);
        break;
    case nsLightSources::EepromYCable:
        title = lightChannelViewTexts::yCableTitle;
        break;
    case nsLightSources::EepromColourTemperature:
        // For this type the wavelength field fills the temperature's place in the title.
        title = lightChannelViewTexts::channelTitleTemperatureFormat.arg(n).arg(type).arg(mSettings.wavelength).arg(
            mSettings.maxCurrent);
        break;
    default:
        title = mSettings.wavelength != 0 ? lightChannelViewTexts::channelTitleWavelengthFormat.arg(n)
                                                .arg(type)
                                                .arg(mSettings.wavelength)
                                                .arg(mSettings.maxCurrent)
                                          : lightChannelViewTexts::channelTitleFormat.arg(n).arg(type).arg(
                                              mSettings.maxCurrent);
        break;
    }
    // The object name holds the index counted from 0, unlike the title. It changes when the
    // channel is moved to another index, so a lookup by name has to use the present one.
    setObjectName(QString::number(mSettings.channelIndex));
    setWindowTitle(title);
}

void LightSourceChannelView::updateCurrentLimits()
{
    const int limit = currentLimit();
    {
        // Narrowing the range can clip the slider's value and emit valueChanged, which would send
        // a current derived from the old position. The blockers end with this scope, so the
        // setValue after it does emit.
        const QSignalBlocker sliderBlocker(mCurrentSlider);
        const QSignalBlocker boxBlocker(mCurrentBox);
        mCurrentSlider->setRange(0, limit);
        mCurrentBox->setLimitOf(mSettings);
    }
    mCurrentSlider->setValue(mSettings.current);
    mCurrentBox->showCurrent(mSettings.current);
    // A current above the new limit was cut by the slider, perhaps silently: the channel
    // gets the value the slider took.
    if (mSettings.current != mCurrentSlider->value())
        sendCurrent(mCurrentSlider->value());
    // A sequence is drawn from the currents of its own rows, which sendCurrent does not touch, so
    // the single current is not editable.
    const bool editable = mSettings.mode != nsLightSources::ModeComplexSequence;
    mCurrentSlider->setEnabled(editable);
    mCurrentBox->setEnabled(editable);
    // The 25 on top keeps a curve at the limit below the plot's upper edge: a limit of 1000 gives
    // an axis up to 1025.
    mPlot->setCurrentRange(QCPRange(0, limit + 25));
}

// Besides the trigger text this resets the shown status, but not mIsStarted, the button or the
// stopwatch. Callers that go on to start the channel must call it first.
void LightSourceChannelView::updateTriggerMode()
{
    mTriggerField->setText(nsLightSources::triggerModeCodes.value(mSettings.triggerMode));
    setStatus(RunStatus::Stopped);
}

void LightSourceChannelView::updatePreview()
{
    const LightSourcePlotGenerator generator;
    // Stays empty for the modes without a preview, so setCurves at the end also removes the curves
    // of an earlier mode.
    QList<LightSourcePlot::Curve> curves;
    const int mode = mSettings.mode;
    if (mode == nsLightSources::ModeOff || isExternalMode(mode)) {
        mPreviewStack->setCurrentIndex(1);
        QString notice = lightChannelViewTexts::currentModeNotice.arg(nsLightSources::modeCodes.value(mode));
        // What an external channel does once armed, where there is room to say it.
        if (mode == nsLightSources::ModeExternalTtl)
            notice += QStringLiteral("\n") + armedTtlNotice;
        else if (mode == nsLightSources::ModeExternalAnalog)
            notice += QStringLiteral("\n") + armedAnalogNotice;
        mNoPreviewMode->setText(notice);
    } else if (mode == nsLightSources::ModeComplexSequence) {
        mPreviewStack->setCurrentIndex(0);
        for (const nsLightSources::PulseSettings& row : qAsConst(mSettings.sequences))
            curves.append(generator.generateCurve(row));
    } else {
        mPreviewStack->setCurrentIndex(0);
        // A copy, so the changes made for a continuous wave affect the drawing and not the
        // settings that are sent.
        nsLightSources::PulseSettings pulse = mSettings.pulse;
        // A continuous wave is its current for as long as it runs, whatever on-time the square
        // form last held (the setting form previews it so too).
        if (mode == nsLightSources::ModeContinuousWave) {
            pulse.pulseType = nsLightSources::CwPulse;
            pulse.timeOnInMs = 0.0;
            pulse.current = mSettings.current;
        }
        curves.append(generator.generateCurve(pulse));
    }
    mPlot->setCurves(curves);
}

// While the channel is started the slider and box are not touched, so the current can still be
// changed during a run.
void LightSourceChannelView::updateControlsEnabled(bool isStarted)
{
    if (isStarted) {
        // An external channel is stopped through Edit (or Stop All); others by their button.
        // A button that cannot act looks so, and says what does.
        const bool external = isExternalMode(mSettings.mode);
        mStartStop->setEnabled(!external);
        // Runs after onStartToggled has applied the cancel style; the empty sheet takes it off
        // again, so an external channel's disabled button looks disabled.
        mStartStop->setStyleSheet(external ? QString() : cancelButtonStyle);
        mStartStop->setToolTip(external ? externalStopHint : QString());
        mEdit->setEnabled(external);
        mEdit->setToolTip(external ? externalStopHint : QString());
        // Without the closable feature the title bar offers no close button while the channel is
        // started; closing would give up its setting.
        setFeatures(QDockWidget::DockWidgetFloatable);
    } else {
        mStartStop->setToolTip(QString());
        mEdit->setToolTip(QString());
        // A sequence keeps its current controls disabled, as updateCurrentLimits left them.
        if (mSettings.mode != nsLightSources::ModeComplexSequence) {
            mCurrentSlider->setEnabled(true);
            mCurrentBox->setEnabled(true);
        }
        mEdit->setEnabled(true);
        // A stopped channel can always be started again from its button.
        mStartStop->setEnabled(true);
        setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    }
}

// ---------------------------------------------------------------------------------------------

void LightSourceChannelView::sendCurrent(int value)
{
    // With a limit of 1000 an entry of 1500 becomes 1000, and a negative one becomes 0. What is
    // shown, stored and sent below is this held value.
    const int held = qBound(0, value, currentLimit());
    {
        // Without the blocker a corrected slider value would emit valueChanged and enter
        // sendCurrent again.
        const QSignalBlocker sliderBlocker(mCurrentSlider);
        mCurrentSlider->setValue(held);
        mCurrentBox->showCurrent(held);
    }
    mSettings.current = held;
    // updatePreview draws a continuous wave from mSettings.current and other single pulses from
    // pulse.current, so the two must agree.
    mSettings.pulse.current = held;
    emit sendUpdatedSettingToChannel(mSettings, nsLightSources::CurrentUpdate);
    updatePreview();
}

void LightSourceChannelView::onCurrentSliderValueChanged(int value)
{
    sendCurrent(value);
}

void LightSourceChannelView::onCurrentValueChanged(int value)
{
    sendCurrent(value);
}

void LightSourceChannelView::showInterlockOpenedMessage()
{
    beepAndWarn(lightChannelViewTexts::interlockTitle, lightChannelViewTexts::interlockText,
                lightChannelViewTexts::interlockInformativeText, this);
}

// Reached from the button's toggled signal and by direct calls, so it also runs when the state
// does not change, for example to restart a running channel. Widgets and status are set before the
// request is emitted, so a receiver that queries the dock sees the new state.
void LightSourceChannelView::onStartToggled(bool isStarted)
{
    mIsStarted = isStarted;
    {
        // A direct call may find the button in the other state; it is brought in line without
        // running this slot a second time.
        const QSignalBlocker blocker(mStartStop);
        mStartStop->setChecked(isStarted);
    }
    if (isStarted && mIsInterlockOpened) {
        showInterlockOpenedMessage();
        // Runs this again with false: the stop request goes out and the dock ends stopped.
        mStartStop->setChecked(false);
        // Still true only if unchecking emitted nothing; otherwise the nested call has already
        // cleared it.
        if (mIsStarted)
            onStartToggled(false);
        // Leaving here keeps the start request below from being emitted while the interlock is
        // open.
        return;
    }
    if (isStarted) {
        mStartStop->setText(QStringLiteral("Stop"));
        mStartStop->setStyleSheet(cancelButtonStyle);
        if (isExternalMode(mSettings.mode)) {
            // Armed, not lit: the box lights it while its input says so (trigger replies).
            mLastTriggerStatus = false;
            // The clock stays at zero until onTriggerStatusReceived reports the input active.
            mStopWatch->stop();
            mStopWatch->reset();
            setStatus(RunStatus::Armed);
        } else if (mSettings.triggerMode != 0) {
            // The stopwatch is started by the trigger, not here. mLastTriggerStatus is left alone:
            // a stop sets it to true, so an input that has stayed high does not count as a new
            // trigger until it has been reported low.
            setStatus(RunStatus::Waiting);
        } else {
            mLastTriggerStatus = false;
            mStopWatch->reset();
            mStopWatch->start();
            setStatus(RunStatus::Running);
        }
        mPlot->setCursorPosition(0.0);
    } else {
        mStartStop->setText(QStringLiteral("Start"));
        mStartStop->setStyleSheet(confirmButtonStyle);
        mLastTriggerStatus = true;
        mStopWatch->stop();
        mStopWatch->reset();
        // An endless programme sets the maximum to 0, which QProgressBar shows as a busy
        // animation; a maximum of 1 ends it.
        if (mProgress->maximum() == 0)
            mProgress->setMaximum(1);
        setStatus(RunStatus::Stopped);
    }
    updateControlsEnabled(isStarted);
    emit sendStartStopChannel(mSettings, isStarted);
}

// A change to high shows Running at once, a low waits for the hold-off. High at 0 ms starts the
// 100 ms timer; low at 40 ms leaves the status alone and restarts the timer; at 140 ms
// onTriggeringTimeout repeats the low, which now sets Waiting or Armed and stops the stopwatch. If
// high returns at 60 ms, the stopwatch is still running and is not started again.
void LightSourceChannelView::onTriggerStatusReceived(bool trigActive)
{
    if (mIsStarted) {
        if (trigActive && !mLastTriggerStatus) {
            setStatus(RunStatus::Running);
            if (!mStopWatch->isRunning())
                mStopWatch->start();
        } else if (!trigActive && !mTriggeringTimer->isActive()) {
            setStatus(isExternalMode(mSettings.mode) ? RunStatus::Armed : RunStatus::Waiting);
            mStopWatch->stop();
        }
    }
    // Short trigger gaps do not flicker the status: a change takes effect after a hold-off.
    if (trigActive != mLastTriggerStatus)
        mTriggeringTimer->start(kTriggerHoldOffMs);
    // Kept up to date while the channel is stopped too, since this lies outside the test for
    // mIsStarted.
    mLastTriggerStatus = trigActive;
}

// Repeats the last reported level once the hold-off is over. The single-shot timer is no longer
// active here, so a low is acted on, and since the level equals mLastTriggerStatus the timer is
// not started again.
void LightSourceChannelView::onTriggeringTimeout()
{
    onTriggerStatusReceived(mLastTriggerStatus);
}

void LightSourceChannelView::onHandleProgression()
{
    const double elapsed = double(mStopWatch->elapsed());
    const int total = mSettings.totalDurationInMs;
    // Set on each tick, so a duration changed during the run takes effect at the next one.
    mProgress->setMaximum(total);
    if (total <= 0) {
        // A programme without end: the cursor and the clock run on until stopped.
        mProgress->setValue(0);
        // The stopwatch counts milliseconds and the plot's cursor seconds: 1500 becomes 1.5.
        mPlot->setCursorPosition(elapsed / 1000.0);
        mElapsed->setTime(nsLightSources::timeFromMs(elapsed));
        return;
    }
    if (elapsed < double(total)) {
        mProgress->setValue(int(elapsed));
        mPlot->setCursorPosition(elapsed / 1000.0);
        mElapsed->setTime(nsLightSources::timeFromMs(elapsed));
    }
    // The end is taken 2 ms early because ticks need not land on the exact total: with 5000 a tick
    // at 4999 finishes and one at 4998 does not. A tick past the total skips the block above, so
    // the end values are written here in full.
    if (elapsed > double(total) - 2.0) {
        mProgress->setValue(mProgress->maximum());
        mElapsed->setTime(nsLightSources::timeFromMs(total));
        mPlot->setCursorPosition(total / 1000.0);
        if (mSettings.triggerMode != 1) {
            // Emits toggled, so onStartToggled(false) sends the stop request and resets the clock.
            mStartStop->setChecked(false);
        } else {
            // Triggered: the programme waits for the next trigger.
            mLastTriggerStatus = false;
            // mIsStarted and the button stay set and no stop request goes out. With
            // mLastTriggerStatus cleared, the next high report counts as a new trigger.
            setStatus(RunStatus::Waiting);
        }
    }
}

// Does not open the dialog itself: it asks for the free channels, and onAvailableChannelsReceived
// opens it when the list arrives. An external channel is stopped first, since its Start/Stop
// button is disabled while it is armed.
void LightSourceChannelView::onEditClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    if (isExternalMode(mSettings.mode))
        onStartToggled(false);
    mStartStop->setEnabled(true);
    // Set before the emit, because with a direct connection the list can arrive before the emit
    // returns.
    mIsWaitingForChannels = true;
    emit sendRequestForAvailableChannels();
}

void LightSourceChannelView::onAvailableChannelsReceived(QList<QSharedPointer<LightSourceChannel>> lightChannels)
{
    // A list this dock did not ask for must not open the dialog.
    if (!mIsWaitingForChannels || !mEditDialog)
        return;
    // Cleared before exec(), whose event loop can deliver another list while the dialog is open.
    mIsWaitingForChannels = false;
    // The old values are kept because mSettings is replaced below, and the channel being given up
    // must be named by them.
    const int oldIndex = mSettings.channelIndex;
    const int oldType = mSettings.lightType;
    const int oldMode = mSettings.mode;

    mEditDialog->setSettings(mSettings);
    mEditDialog->setAvailableChannels(lightChannels);
    mEditDialog->updateForm();
    // After a cancel nothing is sent, and an external channel that Edit stopped is not armed again
    // here.
    if (mEditDialog->exec() != QDialog::Accepted)
        return;

    // Read after the dialog has closed, so a type that onEEPROMStatusReceived stored in the
    // meantime survives the replacement of mSettings.
    const nsLightSources::EPROMLightType eeprom = mSettings.eepromLightType;
    mSettings = mEditDialog->getSettings();
    mSettings.eepromLightType = eeprom;
    updateTriggerMode();
    updateCurrentLimits();
    updateTitle();
    if (mSettings.channelIndex != oldIndex) {
        // Carries just the old type and index, the rest being defaults. Moving from index 0 to 2
        // releases 0 first and then sends a full update for 2.
        nsLightSources::Settings released;
        released.lightType = oldType;
        released.channelIndex = oldIndex;
        emit sendInvalidSettingToChannel(released);
    }
    updatePreview();
    // A changed mode or index needs the full update; other edits go out as options.
    const bool sameChannelAndMode = mSettings.mode == oldMode && mSettings.channelIndex == oldIndex;
    emit sendUpdatedSettingToChannel(mSettings,
                                     sameChannelAndMode ? nsLightSources::OptionsUpdate : nsLightSources::FullUpdate);
    if (isExternalMode(mSettings.mode))
        onStartToggled(true);
}

void LightSourceChannelView::onNewCurrentReceived(nsLightSources::Settings settings)
{
    // Under external control the slider is set unblocked, so a changed value passes through
    // sendCurrent and is sent on. In other modes the new current is shown with the slider blocked,
    // so it is not echoed back.
    if (settings.mode == nsLightSources::ModeExternalControl) {
        mCurrentSlider->setValue(settings.current);
    } else {
        const QSignalBlocker sliderBlocker(mCurrentSlider);
        mCurrentSlider->setValue(settings.current);
        mCurrentBox->showCurrent(settings.current);
    }
    if (settings.isLowPower && settings.maxCurrent >= nsLightSources::lowPowerFullScale)
        mCurrentSlider->setMaximum(nsLightSources::lowPowerFullScale);
    // An open dialog gets the new current as well, because its settings replace mSettings when it
    // is accepted.
    if (isEditDialogVisible())
        mEditDialog->setCurrent(settings.current);
    mSettings = settings;
    updatePreview();
}

// Starts the channel whether or not it was running. The status is reset before startChannel sets
// the new one, and an open interlock still prevents the start, as the path leads through
// onStartToggled.
void LightSourceChannelView::onNewModeReceived(nsLightSources::Settings settings)
{
    mSettings = settings;
    updateTriggerMode();
    updatePreview();
    startChannel();
}

void LightSourceChannelView::onEEPROMStatusReceived(nsLightSources::Settings settings)
{
    mSettings = settings;
    updateTitle();
    updateCurrentLimits();
    // Sent after updateCurrentLimits, which may have cut the current, so the options go out with
    // the value that was kept.
    emit sendUpdatedSettingToChannel(mSettings, nsLightSources::OptionsUpdate);
}

void LightSourceChannelView::onAutoscrollToggled(bool isChecked)
{
    mPlot->setAutoscroll(isChecked);
}

void LightSourceChannelView::onAutoscrollingWindowSizeChanged(double value)
{
    mPlot->setAutoscrollingWindowSize(value);
}
