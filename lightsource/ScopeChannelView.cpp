/*
 * Builds the form of the scope dock and turns what the user does with it into signals. Start and
 * Record both lead to sendStartStopChannel with mSettings; before a start, recordToggled tells by
 * an empty or a filled file name whether the run is recorded. Samples come in through
 * receiveScopeData and go to the plot, whose scrolling is paced by mClock, valid only while a run
 * is on. startChannel and stopChannel just check and uncheck the buttons, so runs begin and end in
 * the two toggle slots. setMaximumChannel has to come before setSettings, which uses its limit.
 */
#include "lightsource/ScopeChannelView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "lightsource/LightSourceTexts.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "lightsource/ScopePlot.h"

using namespace scopeTexts;

namespace
{
// The plot scrolls at most this often while samples arrive.
constexpr qint64 scrollPaceMs = 15;

const QString recordNotStartedTitle = QStringLiteral("Recording not started");
// %1 is the reason. The text is rich text, so the reason has to be HTML-escaped before it is
// filled in, or a "<" in it would be taken for markup.
const QString recordNotStartedText = QStringLiteral("<b>The recording file cannot be created.</b><br>%1");
} // namespace

ScopeChannelView::ScopeChannelView(QWidget* parent) : AbstractLightSourceDriverChannelView(parent)
{
    // exportData carries the container by value; a queued connection can copy it only when the
    // type is registered under this name.
    qRegisterMetaType<QCPGraphDataContainer>("QCPGraphDataContainer");
    buildForm();
    setWidget(mContent);
    // Filled before the signals are connected, so building the dock announces no sampling rate.
    for (int rate : samplingRates)
        mSamplingRate->addItem(QString::number(rate), rate);
    mStartStop->setStyleSheet(greenButtonStyle);
    mRecord->setStyleSheet(greenButtonStyle);
    // Unlike NoContextMenu, this does not pass the right click on to the parent, so no menu of a
    // surrounding window opens here.
    setContextMenuPolicy(Qt::PreventContextMenu);

    connect(mStartStop, &QPushButton::toggled, this, &ScopeChannelView::onStartToggled);
    connect(mExport, &QPushButton::clicked, this, &ScopeChannelView::exportClicked);
    connect(mRecord, &QPushButton::toggled, this, &ScopeChannelView::RecordClicked);
    connect(mChannel, QOverload<int>::of(&QSpinBox::valueChanged), this, &ScopeChannelView::channelChanged);
    connect(mSamplingRate, &QComboBox::currentTextChanged, this, &ScopeChannelView::receivedSamplingRate);
}

ScopeChannelView::~ScopeChannelView() = default;

// Creates widgets and layouts only. The constructor needs the pointers set here for the rates and
// connections that follow. Parents own the widgets, so nothing is deleted by hand.
void ScopeChannelView::buildForm()
{
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("ScopeChannelView"));
    mContent->resize(814, 355);
    mContent->setMinimumHeight(355);
    auto* row = new QHBoxLayout(mContent);

    auto* column = new QVBoxLayout;
    // This spacer and the one at the end of the column share the spare height, which keeps the two
    // groups vertically centred.
    column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    mControls = new QGroupBox(QStringLiteral("Controls"), mContent);
    mControls->setObjectName(QStringLiteral("gb_controls"));
    mControls->setMinimumWidth(175);
    auto* controls = new QVBoxLayout(mControls);
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(new QLabel(QStringLiteral("Channel"), mControls));
    mChannel = new QSpinBox(mControls);
    mChannel->setObjectName(QStringLiteral("sb_channel"));
    mChannel->setMinimum(1);
    // One channel until setMaximumChannel or setSettings sets the limit.
    mChannel->setMaximum(1);
    channelRow->addWidget(mChannel);
    controls->addLayout(channelRow);
    auto* rateLabel = new QLabel(QStringLiteral("Sampling rate:"), mControls);
    rateLabel->setMinimumWidth(65);
    controls->addWidget(rateLabel);
    auto* rateRow = new QHBoxLayout;
    mSamplingRate = new QComboBox(mControls);
    mSamplingRate->setObjectName(QStringLiteral("cb_samplingRate"));
    // QComboBox ignores entries past this count, so a longer list of rates would be cut off at
    // ten.
    mSamplingRate->setMaxCount(10);
    rateRow->addWidget(mSamplingRate);
    rateRow->addWidget(new QLabel(QStringLiteral("kS/s"), mControls));
    controls->addLayout(rateRow);
    auto* buttons = new QHBoxLayout;
    mStartStop = new QPushButton(startText, mControls);
    mStartStop->setObjectName(QStringLiteral("pb_startStop"));
    mStartStop->setCheckable(true);
    mRecord = new QPushButton(recordText, mControls);
    mRecord->setObjectName(QStringLiteral("pb_record"));
    mRecord->setCheckable(true);
    buttons->addWidget(mStartStop);
    buttons->addWidget(mRecord);
    controls->addLayout(buttons);
    mExport = new QPushButton(exportText, mControls);
    mExport->setObjectName(QStringLiteral("pb_export"));
    controls->addWidget(mExport);
    column->addWidget(mControls);

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), mContent);
    statusGroup->setMinimumWidth(175);
    auto* statusLayout = new QVBoxLayout(statusGroup);
    mStatus = new QLineEdit(stoppedText, statusGroup);
    mStatus->setObjectName(QStringLiteral("le_status"));
    mStatus->setEnabled(false);
    mStatus->setReadOnly(true);
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setStyleSheet(stoppedStyle);
    statusLayout->addWidget(mStatus);
    column->addWidget(statusGroup);

    // Help → Help, then a click on a control, says what it does.
    mChannel->setWhatsThis(QStringLiteral(
        "The scope input shown: one of the box's analog inputs (a photodetector, say), read in volts."));
    mSamplingRate->setWhatsThis(QStringLiteral(
        "How many thousand samples per second the scope takes, among the rates the box offers."));
    mStartStop->setWhatsThis(QStringLiteral(
        "<b>Start</b> shows the input's voltage live, without writing a file; press again to stop."));
    mRecord->setWhatsThis(QStringLiteral(
        "<b>Record</b> shows the input's voltage and writes every sample to a file; press again to stop and "
        "finish the file, which keeps everything recorded."));
    mExport->setWhatsThis(QStringLiteral("<b>Export</b> writes the samples on show to a file you choose."));
    mStatus->setWhatsThis(QStringLiteral("Whether the scope is stopped, running or recording."));
    column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(column);

    auto* line = new QFrame(mContent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);

    mPreview = new QStackedWidget(mContent);
    mPreview->setObjectName(QStringLiteral("sw_preview"));
    mPlot = new ScopePlot(mPreview);
    mPlot->setObjectName(QStringLiteral("channelPlot"));
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The order of the addWidget calls fixes the page numbers: 0 is the plot, 1 the page with the
    // two no-preview labels.
    mPreview->addWidget(mPlot);
    auto* noPreviewPage = new QWidget(mPreview);
    auto* noPreviewLayout = new QVBoxLayout(noPreviewPage);
    mNoPreviewMode = new QLabel(QStringLiteral("TextLabel"), noPreviewPage);
    mNoPreviewMode->setObjectName(QStringLiteral("lb_noPreviewMode"));
    mNoPreviewMode->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mNoPreview = new QLabel(noPreviewText, noPreviewPage);
    mNoPreview->setObjectName(QStringLiteral("lb_noPreview"));
    QFont big = mNoPreview->font();
    big.setPointSize(14);
    big.setBold(true);
    mNoPreview->setFont(big);
    mNoPreview->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    noPreviewLayout->addWidget(mNoPreview);
    noPreviewLayout->addWidget(mNoPreviewMode);
    mPreview->addWidget(noPreviewPage);
    mPreview->setCurrentIndex(0);
    // Only the preview has a stretch factor, so it takes the width gained when the dock grows.
    row->addWidget(mPreview, 1);
}

// Keeps n for setSettings, which sets the limit anew. When n is below the channel shown, the spin
// box drops to n and, as its signals are not blocked here, channelChanged carries that into
// mSettings: with 4 shown, n = 2 makes channelIndex 2.
void ScopeChannelView::setMaximumChannel(int n)
{
    mMaximumChannel = n;
    mChannel->setMaximum(n);
}

// Read from the buttons, because mIsStarted is true for both kinds of run and cannot tell them
// apart.
ScopeChannelView::State ScopeChannelView::state() const
{
    if (mRecord->isChecked())
        return State::Recording;
    return mStartStop->isChecked() ? State::Running : State::Stopped;
}

// Stores each sample at once but scrolls and redraws only when scrollPaceMs has passed since the
// last time: with one sample per millisecond, about one call in fifteen redraws. Outside a run
// mClock is invalid, so late samples still join the curve without moving the view.
void ScopeChannelView::receiveScopeData(double x, double y)
{
    mPlot->addData(x, y);
    if (mClock.isValid() && mClock.elapsed() >= scrollPaceMs) {
        mPlot->updateScrollProgression();
        mClock.restart();
    }
}

void ScopeChannelView::resetZoom()
{
    mPlot->resetZoom();
}

void ScopeChannelView::setSettings(const nsLightSources::Settings& settings)
{
    mSettings = settings;
    // Whatever mode comes in, the settings this dock sends out are for scope acquisition.
    mSettings.mode = nsLightSources::ModeScopeAcquisition;
    mStatus->setText(stoppedText);
    mStatus->setStyleSheet(stoppedStyle);
    setWindowTitle(scopeChannelTitleFormat.arg(mSettings.channelIndex));
    {
        // Showing the setting is not a change by the user.
        const QSignalBlocker blocker(mChannel);
        mChannel->setMinimum(1);
        mChannel->setMaximum(mMaximumChannel);
        mChannel->setValue(mSettings.channelIndex);
    }
    const int rate = mSamplingRate->findData(int(mSettings.samplingRate));
    // findData gets a whole number, so a fractional rate could hit the wrong entry: 12.5 is looked
    // up as 12, and comparing 12.0 with 12.5 then rejects the match. Without an exact entry the
    // box shows no selection.
    const bool exact = rate >= 0 && double(int(mSettings.samplingRate)) == mSettings.samplingRate;
    {
        // Blocked so that receivedSamplingRate does not announce the rate as well. The emit below
        // does it once, even when the index stays the same and the box would signal nothing.
        const QSignalBlocker blocker(mSamplingRate);
        mSamplingRate->setCurrentIndex(exact ? rate : -1);
    }
    // The controller averages for the rate shown; a rate no entry offers announces nothing.
    if (exact)
        emit sendSamplingRate(mSamplingRate->currentData().toDouble());
    setEnabled(true);
}

// Begins a recording, not a display run. A run in progress is first ended through its own button,
// which sends the stop request; without that, setChecked(true) on a Record button already down
// would do nothing.
void ScopeChannelView::startChannel()
{
    if (mIsStarted) {
        if (mRecord->isChecked())
            mRecord->setChecked(false);
        else
            mStartStop->setChecked(false);
    }
    mRecord->setChecked(true);
}

// With no run on, both buttons are up and setChecked(false) emits no toggled, so a second call
// sends no second stop request.
void ScopeChannelView::stopChannel()
{
    if (mRecord->isChecked())
        mRecord->setChecked(false);
    else
        mStartStop->setChecked(false);
}

// Locks what must not change during a run: the start and the stop request both carry mSettings and
// should name the same channel. Start and Record are left to the toggle slots, since the button
// that began the run has to stay usable to end it.
void ScopeChannelView::setControlsEnabled(bool enabled)
{
    mExport->setEnabled(enabled);
    mChannel->setEnabled(enabled);
    mSamplingRate->setEnabled(enabled);
}

void ScopeChannelView::showStatus(bool running)
{
    mStatus->setText(running ? runningText : stoppedText);
    mStatus->setStyleSheet(running ? runningStyle : stoppedStyle);
}

void ScopeChannelView::onStartToggled(bool isStarted)
{
    mIsStarted = isStarted;
    if (isStarted) {
        // The empty name announces a run without a file. It goes out ahead of the start request,
        // so a directly connected receiver knows this before the scope is asked to start.
        emit recordToggled(QString());
        mStartStop->setText(stopText);
        mStartStop->setStyleSheet(redButtonStyle);
        mStartStop->setEnabled(true);
        mRecord->setText(recordText);
        mRecord->setStyleSheet(QString());
        // Keeps the user from pressing Record during a display run; RecordClicked locks Start in
        // the same way.
        mRecord->setEnabled(false);
        setControlsEnabled(false);
        showStatus(true);
        mClock.start();
        // Emptied before the start request, so no sample of the new run is wiped along with the
        // old curve.
        mPlot->clearData();
        emit sendStartStopChannel(mSettings, true);
        return;
    }
    mStartStop->setText(startText);
    mStartStop->setStyleSheet(greenButtonStyle);
    showStatus(false);
    mRecord->setStyleSheet(greenButtonStyle);
    mRecord->setEnabled(true);
    setControlsEnabled(true);
    mClock.invalidate();
    emit sendStartStopChannel(mSettings, false);
}

QString ScopeChannelView::createRecordFile(const QString& folder, QString* reason)
{
    return ScopeAsyncSaver::createRecordFile(folder, reason);
}

// Asks first, then creates the file, and only then changes the state and sends the start request.
// Leaving early at either check keeps mIsStarted, mRecordFile and the plot as they were.
void ScopeChannelView::RecordClicked(bool isStarted)
{
    if (isStarted) {
        const QString folder = QDir::homePath();
        if (mRecordStartCheck && !mRecordStartCheck(folder)) {
            // Without the blocker, unchecking would run this slot's stop branch and send a stop
            // request for a run that never began.
            const QSignalBlocker blocker(mRecord);
            mRecord->setChecked(false);
            return;
        }
        QString reason;
        const QString file = createRecordFile(folder, &reason);
        if (file.isEmpty()) {
            Prompt::warning(this, recordNotStartedTitle, recordNotStartedText.arg(reason.toHtmlEscaped()));
            const QSignalBlocker blocker(mRecord);
            mRecord->setChecked(false);
            return;
        }
        mIsStarted = true;
        // Not cleared at the stop, so recordFile() still names the last recording.
        mRecordFile = file;
        emit recordToggled(mRecordFile);
        mRecord->setText(stopText);
        mRecord->setStyleSheet(redButtonStyle);
        mStartStop->setEnabled(false);
        mStartStop->setStyleSheet(greenButtonStyle);
        showStatus(true);
        setControlsEnabled(false);
        mClock.start();
        mPlot->clearData();
        emit sendStartStopChannel(mSettings, true);
        return;
    }
    // The end of a recording is announced by the stop request alone; recordToggled is emitted for
    // starts only.
    mIsStarted = false;
    mRecord->setText(recordText);
    mRecord->setStyleSheet(greenButtonStyle);
    showStatus(false);
    mClock.invalidate();
    mStartStop->setEnabled(true);
    mStartStop->setText(startText);
    mStartStop->setStyleSheet(QString());
    setControlsEnabled(true);
    emit sendStartStopChannel(mSettings, false);
}

// setSettings blocks the box's signals and sets title and index itself, so this is for changes by
// the user or by a lowered maximum.
void ScopeChannelView::channelChanged(int value)
{
    setWindowTitle(scopeChannelTitleFormat.arg(value));
    mSettings.channelIndex = value;
}

void ScopeChannelView::receivedSamplingRate(const QString& index)
{
    Q_UNUSED(index);
    if (mSamplingRate->currentIndex() < 0)
        return;
    emit sendSamplingRate(mSamplingRate->currentData().toDouble());
}

void ScopeChannelView::exportClicked()
{
    QCPGraph* curve = mPlot->graph(0);
    // A copy, so a later start that clears the plot leaves the exported points alone. It holds
    // what the plot still has; in a long run ScopePlot has already dropped the oldest points.
    const QCPGraphDataContainer data = curve ? *curve->data() : QCPGraphDataContainer();
    if (data.isEmpty()) {
        Prompt::instance().message(this, QMessageBox::Warning, exportErrorTitle, exportErrorText);
        return;
    }
    emit exportData(data);
}

void ScopeChannelView::onAutoscrollToggled(bool isChecked)
{
    mPlot->setAutoscroll(isChecked);
}

void ScopeChannelView::onAutoscrollingWindowSizeChanged(double value)
{
    mPlot->setAutoscrollingWindowSize(value);
}

void ScopeChannelView::closeEvent(QCloseEvent* event)
{
    // Goes out before QDockWidget handles the event, so a directly connected receiver acts while
    // the dock is still open.
    emit sendInvalidSettingToChannel(mSettings);
    QDockWidget::closeEvent(event);
}
