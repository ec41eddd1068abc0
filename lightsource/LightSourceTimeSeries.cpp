/*
 * Runs a repeated on and off cycle from a small dialog and announces each change of phase through
 * sendTimeSeriesState. The editors feed mState, from which updateTotalDuration derives the total
 * and decides whether a launch is allowed. The launch button's checked state marks a run: toggling
 * it leads to onLaunchToggled, which starts or stops two stopwatches. mSeriesTimer is restarted at
 * each phase and drives updateTimeSerieCount, while mProgressTimer covers the whole run and drives
 * updateProgress. Either handler can end the run, whichever gets there first.
 */
#include "lightsource/LightSourceTimeSeries.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "widgets/StopWatchTimer.h"
#include "platform/qtawesome/QtAwesome.h"
#include "widgets/FormWidgets.h"

namespace {
constexpr qint64 dayMs = 86400000;

// Milliseconds since midnight: 00:01:02.003 gives 60000 + 2000 + 3 = 62003. The largest QTime
// gives 86399999, which fits an int.
int msOf(const QTime& t)
{
    return t.hour() * 3600000 + t.minute() * 60000 + t.second() * 1000 + t.msec();
}

QTimeEdit* timeEdit(const QString& name, const QString& format, QWidget* parent)
{
    auto* edit = new QTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(format);
    edit->setMinimumWidth(150);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}
} // namespace

LightSourceTimeSeries::LightSourceTimeSeries(QWidget* parent)
    : QDialog(parent), mState(new TimeSeriesState)
{
    buildForm();
    // No slot is connected yet, so these values don't reach mState; they must match the defaults
    // of TimeSeriesState (1 series, no delay, 1000 ms on).
    mNbOfSeries->setValue(1);
    mInterval->setTime(QTime(0, 0, 0, 0));
    mTimeOn->setTime(QTime(0, 0, 1, 0));
    updateTotalDuration();
    setWindowTitle(QStringLiteral("Time Series"));
    setWindowModality(Qt::NonModal);
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setLaunchButtonState(false);
    mLaunch->setFocus();
    // Connected after the initial values and the first setLaunchButtonState, so building the
    // window starts no series.
    connect(mLaunch, &QPushButton::toggled, this, &LightSourceTimeSeries::onLaunchToggled);
    connect(mNbOfSeries, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &LightSourceTimeSeries::onNumberOfSeriesChanged);
    connect(mInterval, &QTimeEdit::timeChanged, this, &LightSourceTimeSeries::onDelayBetweenSeriesChanged);
    connect(mTimeOn, &QTimeEdit::timeChanged, this, &LightSourceTimeSeries::onTimeONChanged);
    mSeriesTimer = new StopWatchTimer(this);
    mProgressTimer = new StopWatchTimer(this);
    mSeriesTimer->reset();
    mProgressTimer->reset();
    connect(mProgressTimer, &StopWatchTimer::timeout, this, &LightSourceTimeSeries::updateProgress);
    connect(mSeriesTimer, &StopWatchTimer::timeout, this, &LightSourceTimeSeries::updateTimeSerieCount);
}

LightSourceTimeSeries::~LightSourceTimeSeries() = default;

void LightSourceTimeSeries::buildForm()
{
    setObjectName(QStringLiteral("LightSourceTimeSeries"));
    resize(401, 312);
    auto* layout = new QVBoxLayout(this);
    const QFont title = formWidgets::titleFont(QFont());
    QFont normal;

    auto* settings = new QGroupBox(QStringLiteral("Settings"), this);
    settings->setObjectName(QStringLiteral("gb_settings"));
    settings->setFont(title);
    settings->setAlignment(Qt::AlignCenter);
    auto* grid = new QGridLayout(settings);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto label = [&](const QString& name, const QString& text) {
        auto* l = new QLabel(text, settings);
        l->setObjectName(name);
        l->setFont(normal);
        return l;
    };
    mNbOfSeries = new QSpinBox(settings);
    mNbOfSeries->setObjectName(QStringLiteral("sb_nbOfSeries"));
    // The minimum of 1 keeps nbOfSeries - 1 in updateTotalDuration from going negative.
    mNbOfSeries->setRange(1, 65535);
    mNbOfSeries->setMinimumWidth(150);
    mNbOfSeries->setAlignment(Qt::AlignCenter);
    mTimeOn = timeEdit(QStringLiteral("te_timeOn"), QStringLiteral("hh:mm:ss:zzz"), settings);
    mTimeOn->setMinimumTime(QTime(0, 0, 0, 0));
    mInterval = timeEdit(QStringLiteral("te_intervalBetSeries"), QStringLiteral("hh:mm:ss:zzz"), settings);
    mTotal = timeEdit(QStringLiteral("te_totalDuration"), QStringLiteral(" hh:mm:ss:zzz"), settings);
    mTotal->setEnabled(false);
    mTotal->setReadOnly(true);
    mTotal->setButtonSymbols(QAbstractSpinBox::NoButtons);
    mTotal->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    for (auto* w : std::initializer_list<QWidget*>{mNbOfSeries, mTimeOn, mInterval, mTotal})
        w->setFont(normal);
    grid->addWidget(label(QStringLiteral("lb_nbOfSeries"), QStringLiteral("Number of series :")), 0, 0);
    grid->addWidget(mNbOfSeries, 0, 1);
    grid->addWidget(label(QStringLiteral("lb_timeOn"), QStringLiteral("Time Active (ON) : ")), 1, 0);
    grid->addWidget(mTimeOn, 1, 1);
    grid->addWidget(label(QStringLiteral("label_4"), QStringLiteral("(hh:mm:ss:zzz)")), 1, 2);
    grid->addWidget(label(QStringLiteral("lb_intervalBetSeries"), QStringLiteral("Interval Between Series :")), 2, 0);
    grid->addWidget(mInterval, 2, 1);
    grid->addWidget(label(QStringLiteral("label_6"), QStringLiteral("(hh:mm:ss:zzz)")), 2, 2);
    grid->addWidget(label(QStringLiteral("lb_totalDuration"), QStringLiteral("Total Duration :")), 3, 0);
    grid->addWidget(mTotal, 3, 1);
    grid->addWidget(label(QStringLiteral("label_8"), QStringLiteral("(hh:mm:ss:zzz)")), 3, 2);
    layout->addWidget(settings);

    auto* progress = new QGroupBox(QStringLiteral("Progression"), this);
    progress->setObjectName(QStringLiteral("gb_progress"));
    progress->setFont(title);
    progress->setAlignment(Qt::AlignCenter);
    auto* progressLayout = new QHBoxLayout(progress);
    mProgress = new QProgressBar(progress);
    mProgress->setObjectName(QStringLiteral("progressBar"));
    mProgress->setValue(0);
    mProgress->setAlignment(Qt::AlignCenter);
    mProgress->setFont(normal);
    auto* elapsedLayout = new QVBoxLayout;
    elapsedLayout->setSpacing(5);
    auto* elapsedLabel = new QLabel(QStringLiteral("Time Elapsed"), progress);
    elapsedLabel->setObjectName(QStringLiteral("lb_timeElapsed"));
    elapsedLabel->setAlignment(Qt::AlignCenter);
    elapsedLabel->setFont(normal);
    mElapsed = timeEdit(QStringLiteral("te_timeElapsed"), QStringLiteral("   hh:mm:ss:zzz"), progress);
    mElapsed->setEnabled(false);
    mElapsed->setReadOnly(true);
    mElapsed->setButtonSymbols(QAbstractSpinBox::NoButtons);
    mElapsed->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    mElapsed->setFont(normal);
    auto* unit = new QLabel(QStringLiteral("(hh:mm:ss:zzz)"), progress);
    unit->setObjectName(QStringLiteral("label"));
    unit->setFont(normal);
    elapsedLayout->addWidget(elapsedLabel);
    elapsedLayout->addWidget(mElapsed);
    elapsedLayout->addWidget(unit);
    progressLayout->addWidget(mProgress);
    progressLayout->addLayout(elapsedLayout);
    layout->addWidget(progress);

    auto* bottom = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("* Every channel will execute this Time Series"), this);
    note->setObjectName(QStringLiteral("lb_timeSerie"));
    note->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    mLaunch = new QPushButton(QStringLiteral("Launch"), this);
    mLaunch->setObjectName(QStringLiteral("pb_launch"));
    mLaunch->setCheckable(true);
    mLaunch->setFixedWidth(100);
    bottom->addWidget(note);
    bottom->addStretch();
    bottom->addWidget(mLaunch);
    layout->addLayout(bottom);
    layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Stays true during the pauses between runs, when mState->isOn is false, because the button
// remains checked until the whole series ends.
bool LightSourceTimeSeries::isRunning() const
{
    return mLaunch->isChecked();
}

// Unchecking the button runs onLaunchToggled(false), which stops both timers and emits false.
// Without a running series nothing is emitted. A stop during a pause sends false a second time in
// a row.
void LightSourceTimeSeries::stopSeries()
{
    if (mLaunch->isChecked())
        mLaunch->setChecked(false);
}

void LightSourceTimeSeries::onNumberOfSeriesChanged(int nbOfSeries)
{
    mState->nbOfSeries = nbOfSeries;
    updateTotalDuration();
}

void LightSourceTimeSeries::onDelayBetweenSeriesChanged(QTime timeBetSeries)
{
    mState->delayBetweenSeriesMs = msOf(timeBetSeries);
    updateTotalDuration();
}

void LightSourceTimeSeries::onTimeONChanged(QTime timeON)
{
    mState->timeOnMs = msOf(timeON);
    updateTotalDuration();
}

// Adds one on time per series and one delay between neighbours, so none after the last: 3 series
// of 2000 ms with 500 ms between give 6000 + 1000 = 7000 ms. The products are made in 64 bits
// because 65535 series of an hour far exceed an int. It also clears the progress display, which is
// why the editors are locked during a run.
void LightSourceTimeSeries::updateTotalDuration()
{
    const qint64 total = qint64(mState->timeOnMs) * mState->nbOfSeries +
                         qint64(mState->nbOfSeries - 1) * mState->delayBetweenSeriesMs;
    mProgress->setValue(0);
    // QProgressBar keeps its maximum as an int, so a total above 2147483647 ms can't be stored as
    // it is and the bar gets 86400000 instead.
    mProgress->setMaximum(total > std::numeric_limits<qint32>::max() ? int(dayMs) : int(total));
    mElapsed->setTime(QTime(0, 0));
    // A zero on time marks the setup invalid, and onLaunchToggled then refuses to start. A zero
    // delay is accepted.
    if (mState->timeOnMs == 0) {
        mState->isInvalid = true;
        mTotal->setSpecialValueText(QStringLiteral("Error! | Time ON = 0"));
        // The special value text appears only while the editor stands at its minimum, so the time
        // is moved there to show the message.
        mTotal->setTime(mTotal->minimumTime());
        mTotal->setStyleSheet(QStringLiteral("color: red"));
        mTimeOn->setStyleSheet(QStringLiteral("background-color: red;"));
        return;
    }
    mState->isInvalid = false;
    mTimeOn->setStyleSheet(QString());
    mTotal->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    // 24 series of one hour without delay make exactly 86400000 ms, which addMSecs would wrap to
    // 00:00, so text replaces the time from that value on.
    if (total > dayMs - 1) {
        mTotal->setSpecialValueText(QStringLiteral("More than a day"));
        mTotal->setTime(mTotal->minimumTime());
    } else {
        mTotal->setSpecialValueText(QString());
        mTotal->setTime(QTime(0, 0).addMSecs(int(total)));
    }
}

void LightSourceTimeSeries::setEditorsEnabled(bool enabled)
{
    mNbOfSeries->setEnabled(enabled);
    mInterval->setEnabled(enabled);
    mTimeOn->setEnabled(enabled);
}

// setChecked can emit toggled, so once onLaunchToggled is connected the callers block the button's
// signals; otherwise the change could re-enter that slot.
void LightSourceTimeSeries::setLaunchButtonState(bool isOn)
{
    QtAwesome* awesome = getQtAwesome();
    if (awesome)
        mLaunch->setIcon(awesome->icon(isOn ? 0xF04D : 0xF135));
    mLaunch->setText(isOn ? QStringLiteral("Stop") : QStringLiteral("Launch"));
    mLaunch->setChecked(isOn);
}

void LightSourceTimeSeries::onLaunchToggled(bool isChecked)
{
    if (isChecked && mState->isInvalid) {
        {
            // Without the blocker, unchecking would call this slot again with false and tell the
            // owner of a stop although no series had started.
            const QSignalBlocker blocker(mLaunch);
            mLaunch->setChecked(false);
        }
        Prompt::Box box;
        box.icon = QMessageBox::Warning;
        box.title = QStringLiteral("Configuration Error");
        box.text = QStringLiteral("<b>There's an error in the configuration !</b>");
        box.informativeText = QStringLiteral("<nobr>Can't start the time series acquisition.</nobr>");
        Prompt::instance().box(nullptr, box);
        return;
    }
    if (isChecked) {
        mState->isOn = true;
        mProgress->setValue(0);
        mElapsed->setTime(QTime(0, 0));
        mProgressTimer->reset();
        mProgressTimer->start();
        // updateTimeSerieCount returns at once while the count is full, so a new run after a
        // finished one needs it back at 0.
        mState->seriesDone = 0;
        mSeriesTimer->reset();
        mSeriesTimer->start();
    } else {
        mState->isOn = false;
        mSeriesTimer->stop();
        mSeriesTimer->reset();
        mProgressTimer->stop();
        mProgressTimer->reset();
    }
    setEditorsEnabled(!mState->isOn);
    {
        const QSignalBlocker blocker(mLaunch);
        setLaunchButtonState(mState->isOn);
    }
    emit sendTimeSeriesState(mState->isOn);
}

// Alternates between two phases, each measured from its own start. With 2 series, 1000 ms on and
// 500 ms delay it turns off near 1000 ms, on near 1500 ms and off for good near 2500 ms. A phase
// ends at the first timeout at or after its length, so a delay of 0 still sends false and then
// true.
void LightSourceTimeSeries::updateTimeSerieCount()
{
    if (mState->seriesDone >= mState->nbOfSeries)
        return;
    const qint64 elapsed = mSeriesTimer->elapsed();
    if (mState->isOn) {
        if (elapsed < mState->timeOnMs)
            return;
        mState->seriesDone += 1;
    } else if (elapsed < mState->delayBetweenSeriesMs) {
        return;
    }
    // After the last run the channels go off and stay off.
    mState->isOn = !mState->isOn;
    mSeriesTimer->stop();
    mSeriesTimer->reset();
    mSeriesTimer->start();
    emit sendTimeSeriesState(mState->isOn);
    if (!mState->isOn && mState->seriesDone >= mState->nbOfSeries) {
        mSeriesTimer->stop();
        mProgressTimer->stop();
        mProgress->setValue(mProgress->maximum());
        // The false has already been sent above; an unblocked toggle would run onLaunchToggled and
        // send it again.
        const QSignalBlocker blocker(mLaunch);
        setLaunchButtonState(false);
        setEditorsEnabled(true);
    }
}

void LightSourceTimeSeries::updateProgress()
{
    const qint64 e = mProgressTimer->elapsed();
    // Clamped in 64 bits before the cast, so a late timeout can't push the value past the bar's
    // maximum.
    mProgress->setValue(int(qMin<qint64>(e, mProgress->maximum())));
    // Held at 23:59:59.999, since addMSecs starts again from midnight beyond it.
    mElapsed->setTime(QTime(0, 0).addMSecs(int(qMin<qint64>(e, dayMs - 1))));
    if (e < mProgress->maximum())
        return;
    mSeriesTimer->stop();
    mProgressTimer->stop();
    mProgress->setValue(mProgress->maximum());
    if (mLaunch->isChecked())
        mLaunch->setChecked(false); // stops and tells the owner
    setEditorsEnabled(true);
}

// Esc and the window's close button also arrive here through QDialog. A declined question returns
// before QDialog::reject, so the window stays open and the series is not stopped.
void LightSourceTimeSeries::reject()
{
    if (mLaunch->isChecked()) {
        if (beepAndConfirm(QString(), QStringLiteral("<b>A Time Series is currently running...</b>"),
                           QStringLiteral("<nobr>Are you sure you want to stop it ?</nobr>"))
            != QMessageBox::Yes)
            return;
        mLaunch->setChecked(false);
    }
    // Also needed when idle: a finished run leaves the bar full and the elapsed time standing, and
    // these lines clear them for the next opening.
    mSeriesTimer->stop();
    mSeriesTimer->reset();
    mProgressTimer->stop();
    mProgressTimer->reset();
    mProgress->setValue(0);
    mElapsed->setTime(QTime(0, 0));
    QDialog::reject();
}
