/*
 * Drives a time series from the user's side: form edits go into a shared record, a total duration
 * is derived from it, and that total decides whether launching is allowed and when a run ends. The
 * launch button is the switch: its toggled signal starts or stops the run, and the end of a run is
 * brought about by unchecking it. Progress is wall-clock time since the start, while a stopwatch
 * on another thread merely prompts the updates. The form must be built first, and the record must
 * exist before it is totalled.
 */
#include "consolewidgets/TimeSeries.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/WarningBox.h"
#include "common/constants/ConsoleConstants.h"
#include "widgets/StopWatchTimer.h"
#include "platform/qtawesome/QtAwesome.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"
#include "signals/AbstractSignalWidget.h"

namespace
{
constexpr int rocketGlyph = 0xF135;
constexpr int stopGlyph = 0xF04D;
// The total becomes the progress bar's maximum, an int, so a series must stay below 2147483647 ms,
// about 24.8 days.
constexpr qint64 timeLimitMs = 0x7FFFFFFF;
constexpr int endOfSeriesPauseMs = 200;

QIcon glyphIcon(int glyph)
{
    QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome();
    return awesome ? awesome->icon(glyph) : QIcon();
}
} // namespace

TimeSeries::TimeSeries(QWidget* parent) : QDialog(parent)
{
    buildForm();
    setWindowTitle(timeSeriesTitle);
    setModal(false);
    setWindowFlags(Qt::WindowFlags(0x08014000));

    mIsRunning = false;
    pb_launch->setIcon(glyphIcon(rocketGlyph));
    pb_launch->setCheckable(true);
    pb_launch->setFocus();
    connect(pb_launch, &QPushButton::toggled, this, &TimeSeries::onLaunchToggled);
    connect(sb_nbOfSeries, qOverload<int>(&QSpinBox::valueChanged), this, &TimeSeries::onNumberOfSeriesChanged);
    connect(te_intervalBetSeries, &QTimeEdit::timeChanged, this, &TimeSeries::onDelayBetweenSeriesChanged);
    connect(te_timeOn, &QTimeEdit::timeChanged, this, &TimeSeries::onTimeONChanged);
    connect(rb_singleFile, &QRadioButton::toggled, this, &TimeSeries::onSavingOptionsChanged);
    connect(rb_multiFile, &QRadioButton::toggled, this, &TimeSeries::onSavingOptionsChanged);

    mThread = QSharedPointer<QThread>::create();
    mThread->setObjectName(QStringLiteral("TimeSeriesStopWatch"));
    // No parent is given, because Qt refuses to move an object with a parent to another thread;
    // its deletion is tied to the thread's finished signal instead.
    mStopWatch = new StopWatchTimer(nullptr);
    // Once the stopwatch has moved, its ticks cross threads and are queued, so updateProgress()
    // runs in the dialog's thread, where widgets may be touched.
    connect(mStopWatch, &StopWatchTimer::timeout, this, &TimeSeries::updateProgress);
    connect(mThread.data(), &QThread::finished, mStopWatch, &QObject::deleteLater);
    connect(mThread.data(), &QThread::started, mStopWatch, &StopWatchTimer::init);
    mStopWatch->moveToThread(mThread.data());
    mThread->start(QThread::InheritPriority);

    mProperties = QSharedPointer<TimeSeriesProperties>::create();
    {
        // The record's defaults are set into the form first; then it is announced once.
        const QSignalBlocker blockSeries(sb_nbOfSeries);
        const QSignalBlocker blockInterval(te_intervalBetSeries);
        const QSignalBlocker blockTimeOn(te_timeOn);
        const QSignalBlocker blockSingle(rb_singleFile);
        const QSignalBlocker blockMulti(rb_multiFile);
        sb_nbOfSeries->setValue(mProperties->numberOfSeries);
        // Milliseconds are shown as a time of day counted from midnight, so 90000 ms appears as
        // 00:01:30; a full day would wrap round to zero.
        te_intervalBetSeries->setTime(QTime(0, 0).addMSecs(mProperties->delayBetweenSeriesMs));
        te_timeOn->setTime(QTime(0, 0).addMSecs(mProperties->timeOnMs));
        rb_singleFile->setChecked(true);
        rb_multiFile->setChecked(false);
    }
    updateTotalDuration();
    gb_savingOpt->hide();
}

TimeSeries::~TimeSeries()
{
    // accept() closes without the question that reject() asks during a run.
    accept();
    mThread->quit();
    // The stopwatch's thread must be over before the dialog goes: its ticks reach this dialog.
    if (!mThread->wait(1000))
        mThread->wait();
    // The thread object may be released only now: Qt aborts the program when a QThread is
    // destroyed while still running.
    mThread.reset();
    mProperties.reset();
}

void TimeSeries::buildForm()
{
    setObjectName(QStringLiteral("TimeSeries"));
    resize(535, 315);
    const QFont boxFont = formWidgets::titleFont(font());
    const QFont plainFont = formWidgets::plainFont(font());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    const auto label = [&](const QString& name, const QString& text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        l->setFont(plainFont);
        return l;
    };

    gb_settings = new QGroupBox(tr("Settings"), this);
    gb_settings->setObjectName(QStringLiteral("gb_settings"));
    gb_settings->setFont(boxFont);
    gb_settings->setStyleSheet(groupBoxTitleTopCenterStyle);
    auto* grid = new QGridLayout(gb_settings);
    sb_nbOfSeries = new QSpinBox(gb_settings);
    sb_nbOfSeries->setObjectName(QStringLiteral("sb_nbOfSeries"));
    // At least one series keeps the number of intervals, series minus one, from going negative.
    sb_nbOfSeries->setRange(1, 65535);
    te_timeOn = new QTimeEdit(gb_settings);
    te_timeOn->setObjectName(QStringLiteral("te_timeOn"));
    te_timeOn->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    te_timeOn->setMinimumTime(QTime(0, 0, 0));
    te_timeOn->setCurrentSection(QDateTimeEdit::HourSection);
    te_intervalBetSeries = new QTimeEdit(gb_settings);
    te_intervalBetSeries->setObjectName(QStringLiteral("te_intervalBetSeries"));
    te_intervalBetSeries->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    te_intervalBetSeries->setCurrentSection(QDateTimeEdit::HourSection);
    le_totalDuration = new QLineEdit(QStringLiteral("0:00:00:01:000"), gb_settings);
    le_totalDuration->setObjectName(QStringLiteral("le_totalDuration"));
    le_totalDuration->setEnabled(false);
    le_totalDuration->setStyleSheet(accentTextStyleSheet);
    for (QWidget* editor : std::initializer_list<QWidget*>{sb_nbOfSeries, te_timeOn, te_intervalBetSeries,
                                                           le_totalDuration}) {
        editor->setFont(plainFont);
        editor->setMinimumWidth(150);
    }
    sb_nbOfSeries->setAlignment(Qt::AlignCenter);
    te_timeOn->setAlignment(Qt::AlignCenter);
    te_intervalBetSeries->setAlignment(Qt::AlignCenter);
    le_totalDuration->setAlignment(Qt::AlignCenter);
    grid->addWidget(label(QStringLiteral("lb_nbOfSeries"), tr("Number of series :"), gb_settings), 0, 0);
    grid->addWidget(sb_nbOfSeries, 0, 1);
    grid->addWidget(label(QStringLiteral("lb_timeOn"), tr("Time Active (ON) : "), gb_settings), 1, 0);
    grid->addWidget(te_timeOn, 1, 1);
    grid->addWidget(label(QStringLiteral("label_4"), QStringLiteral("(hh:mm:ss:zzz)"), gb_settings), 1, 2);
    grid->addWidget(label(QStringLiteral("lb_intervalBetSeries"), tr("Interval Between Series :"), gb_settings), 2,
                    0);
    grid->addWidget(te_intervalBetSeries, 2, 1);
    grid->addWidget(label(QStringLiteral("label_6"), QStringLiteral("(hh:mm:ss)"), gb_settings), 2, 2);
    grid->addWidget(label(QStringLiteral("lb_totalDuration"), tr("Total Duration :"), gb_settings), 3, 0);
    grid->addWidget(le_totalDuration, 3, 1);
    grid->addWidget(label(QStringLiteral("label_8"), QStringLiteral("(d:hh:mm:ss:zzz)"), gb_settings), 3, 2);
    top->addWidget(gb_settings);

    gb_savingOpt = new QGroupBox(tr("Saving Options"), this);
    gb_savingOpt->setObjectName(QStringLiteral("gb_savingOpt"));
    gb_savingOpt->setFont(boxFont);
    auto* savingGrid = new QGridLayout(gb_savingOpt);
    rb_singleFile = new QRadioButton(tr("Single File"), gb_savingOpt);
    rb_singleFile->setObjectName(QStringLiteral("rb_singleFile"));
    // Exclusiveness is off for both buttons, so both or neither can be checked;
    // onSavingOptionsChanged() has a value for each of the four combinations.
    rb_singleFile->setAutoExclusive(false);
    rb_singleFile->setFont(plainFont);
    rb_multiFile = new QRadioButton(tr("Multiple Files"), gb_savingOpt);
    rb_multiFile->setObjectName(QStringLiteral("rb_multiFile"));
    rb_multiFile->setAutoExclusive(false);
    rb_multiFile->setFont(plainFont);
    savingGrid->addWidget(rb_singleFile, 0, 0);
    savingGrid->addWidget(label(QStringLiteral("label_9"), QString(), gb_savingOpt), 0, 1);
    savingGrid->addWidget(rb_multiFile, 1, 0);
    savingGrid->addWidget(label(QStringLiteral("lb_multiFile"), tr("(1 file per serie)"), gb_savingOpt), 1, 1);
    savingGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    top->addWidget(gb_savingOpt);
    layout->addLayout(top);

    gb_progress = new QGroupBox(tr("Progression"), this);
    gb_progress->setObjectName(QStringLiteral("gb_progress"));
    gb_progress->setFont(boxFont);
    gb_progress->setStyleSheet(groupBoxTitleTopCenterStyle);
    auto* progressRow = new QHBoxLayout(gb_progress);
    progressBar = new QProgressBar(gb_progress);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setFont(plainFont);
    progressRow->addWidget(progressBar);
    auto* elapsedColumn = new QVBoxLayout;
    elapsedColumn->addWidget(label(QStringLiteral("lb_timeElapsed"), tr("Time Elapsed"), gb_progress));
    le_timeElapsed = new QLineEdit(timeSeriesZeroElapsed, gb_progress);
    le_timeElapsed->setObjectName(QStringLiteral("le_timeElapsed"));
    le_timeElapsed->setEnabled(false);
    le_timeElapsed->setStyleSheet(accentTextStyleSheet);
    le_timeElapsed->setFont(plainFont);
    le_timeElapsed->setAlignment(Qt::AlignCenter);
    elapsedColumn->addWidget(le_timeElapsed);
    elapsedColumn->addWidget(label(QStringLiteral("label"), QStringLiteral("(d:hh:mm:ss:zzz)"), gb_progress));
    progressRow->addLayout(elapsedColumn);
    layout->addWidget(gb_progress);

    auto* bottom = new QHBoxLayout;
    QLabel* note = label(QStringLiteral("lb_timeSerie"), tr("* Every channel will execute this Time Series"), this);
    note->setStyleSheet(accentTextStyleSheet);
    bottom->addWidget(note);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pb_launch = new QPushButton(launchText, this);
    pb_launch->setObjectName(QStringLiteral("pb_launch"));
    // At least 100 pixels, and room for "Launch" or "Stop" beside the icon.
    pb_launch->setMinimumWidth(100);
    pb_launch->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    bottom->addWidget(pb_launch);
    layout->addLayout(bottom);
}

QString TimeSeries::formatDuration(quint64 ms)
{
    return AbstractSignalWidget::durationToString(ms);
}

// The inverse of the conversion in the constructor: 00:01:02:500 gives 60000 + 2000 + 500 = 62500.
// The largest time of day, 86399999 ms, fits an int.
int TimeSeries::toMs(const QTime& time)
{
    return time.hour() * 3600000 + time.minute() * 60000 + time.second() * 1000 + time.msec();
}

// Launching needs three things at once: no block from outside, a total below the limit and a time
// ON other than zero.
void TimeSeries::updateLaunchEnabled()
{
    pb_launch->setEnabled(!mIsBlocked && mIsTotalValid && mProperties->timeOnMs != 0);
}

// Derives the total from the record, so a changed value must be stored there before the call.
// Intervals lie only between series: three series of 1000 ms with 2000 ms between them take 3 *
// 1000 + 2 * 2000 = 7000 ms, shown as 0:00:00:07:000.
void TimeSeries::updateTotalDuration()
{
    progressBar->setValue(0);
    const qint64 series = mProperties->numberOfSeries;
    // The factors are widened to 64 bits before multiplying, since 65535 series of several hours
    // would overflow an int.
    const qint64 total = qint64(mProperties->timeOnMs) * series + (series - 1) * qint64(mProperties->delayBetweenSeriesMs);
    // Comparing as unsigned makes a negative total fail the limit as well.
    if (quint64(total) >= quint64(timeLimitMs)) {
        mIsTotalValid = false;
        progressBar->setMaximum(0);
        // The early return below means that an overlong series is not announced, although the
        // shared record already holds the new values.
        pb_launch->setEnabled(false);
        le_totalDuration->setText(timeLimitErrorText);
        le_totalDuration->setStyleSheet(errorTextStyleSheet);
        return;
    }
    mIsTotalValid = true;
    progressBar->setMaximum(int(total));
    if (mProperties->timeOnMs != 0) {
        le_totalDuration->setText(formatDuration(quint64(total)));
        le_totalDuration->setStyleSheet(accentTextStyleSheet);
        te_timeOn->setStyleSheet(QString());
    } else {
        le_totalDuration->setText(timeOnZeroErrorText);
        le_totalDuration->setStyleSheet(errorTextStyleSheet);
        te_timeOn->setStyleSheet(QStringLiteral("background-color: red;"));
    }
    updateLaunchEnabled();
    emit sendTimeSeriesProperties(mProperties);
}

// The block is remembered, so an edit of the settings meanwhile cannot enable the button again;
// lifting it enables the button only if the settings allow a launch.
void TimeSeries::blockLaunching(bool isBlocked)
{
    mIsBlocked = isBlocked;
    if (isBlocked)
        pb_launch->setEnabled(false);
    else
        updateLaunchEnabled();
}

void TimeSeries::onNumberOfSeriesChanged(int numberOfSequences)
{
    mProperties->numberOfSeries = numberOfSequences;
    updateTotalDuration();
}

void TimeSeries::onDelayBetweenSeriesChanged(QTime delay)
{
    mProperties->delayBetweenSeriesMs = toMs(delay);
    updateTotalDuration();
}

void TimeSeries::onTimeONChanged(QTime timeON)
{
    mProperties->timeOnMs = toMs(timeON);
    updateTotalDuration();
}

// Reads both buttons instead of the argument, because either one can send the signal. Both checked
// give 3, multiple alone 2, single alone 1 and neither 0.
void TimeSeries::onSavingOptionsChanged(bool)
{
    const bool single = rb_singleFile->isChecked();
    const bool multiple = rb_multiFile->isChecked();
    mProperties->savingOption = single && multiple ? 3 : multiple ? 2 : single ? 1 : 0;
    updateTotalDuration();
}

void TimeSeries::setSettingsEditable(bool editable)
{
    sb_nbOfSeries->setEnabled(editable);
    te_intervalBetSeries->setEnabled(editable);
    te_timeOn->setEnabled(editable);
    rb_multiFile->setEnabled(editable);
    rb_singleFile->setEnabled(editable);
}

// Reached by a click and also when updateProgress() unchecks the button at the end of a run. The
// flag is set first, because updateProgress() drops ticks while it is false.
void TimeSeries::onLaunchToggled(bool isToggled)
{
    mIsRunning = isToggled;
    setSettingsEditable(!isToggled);
    if (isToggled)
        startSeries();
    else
        stopSeries();
    setLaunchButtonState(isToggled);
}

// The stopwatch lives in another thread, so its methods are called by name as queued events, which
// that thread handles in the order they were posted.
void TimeSeries::resetProgress()
{
    progressBar->setValue(0);
    le_timeElapsed->setText(timeSeriesZeroElapsed);
    QMetaObject::invokeMethod(mStopWatch, "reset", Qt::QueuedConnection);
}

// The reset is posted before the start and so takes effect first. Elapsed time counts from
// mStartTime, not from the number of ticks, so late ticks cause no drift.
void TimeSeries::startSeries()
{
    resetProgress();
    mStartTime = QDateTime::currentMSecsSinceEpoch();
    QMetaObject::invokeMethod(mStopWatch, "start", Qt::QueuedConnection);
    emit sendStartTimeSeries(true);
}

void TimeSeries::stopSeries()
{
    QMetaObject::invokeMethod(mStopWatch, "stop", Qt::QueuedConnection);
    emit sendStartTimeSeries(false);
}

void TimeSeries::setLaunchButtonState(bool isRunning)
{
    pb_launch->setIcon(glyphIcon(isRunning ? stopGlyph : rocketGlyph));
    pb_launch->setText(isRunning ? stopText : launchText);
    // Blocking matters when reject() calls this with the button still checked: unchecking it would
    // otherwise enter onLaunchToggled() and stop the series a second time.
    const QSignalBlocker blocker(pb_launch);
    pb_launch->setChecked(isRunning);
}

// Compares the time since the start with the bar's maximum, which is the total. With a total of
// 7000 ms, a tick at 3500 fills half the bar, and one at 7040 is shown as 7000 and ends the run.
void TimeSeries::updateProgress()
{
    // Ticks already queued when the series ended find it over: nothing more to do.
    if (!mIsRunning)
        return;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - mStartTime;
    // Capped because QProgressBar ignores a value above its maximum and would stay at the previous
    // tick's.
    progressBar->setValue(int(qMin<qint64>(elapsed, progressBar->maximum())));
    // A system clock set back during the run makes elapsed negative; as unsigned it would become a
    // huge duration, so it is held at zero.
    le_timeElapsed->setText(formatDuration(quint64(qMax<qint64>(elapsed, 0))));
    if (elapsed < progressBar->maximum())
        return;

    QMetaObject::invokeMethod(mStopWatch, "stop", Qt::QueuedConnection);
    progressBar->setValue(progressBar->maximum());
    le_timeElapsed->setText(formatDuration(quint64(progressBar->maximum())));
    pb_launch->setText(launchText);
    pb_launch->setIcon(glyphIcon(rocketGlyph));
    // A short pause with the full bar on screen before the run is over.
    const qint64 pauseEnd = QDateTime::currentMSecsSinceEpoch() + endOfSeriesPauseMs;
    while (QDateTime::currentMSecsSinceEpoch() < pauseEnd) {
    }
    // Unchecking sends toggled, so onLaunchToggled(false) clears mIsRunning, stops the series and
    // tells listeners; signals of the button must not be blocked here.
    pb_launch->setChecked(false);
    setSettingsEditable(true);
}

bool TimeSeries::confirmStop()
{
    return beepAndAsk(this, timeSeriesTitle, timeSeriesRunningText, timeSeriesStopQuestion,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

// Escape and the window's close button arrive here through QDialog. Any answer but Yes returns
// before anything changes, so the run goes on.
void TimeSeries::reject()
{
    if (mIsRunning && !confirmStop())
        return;
    // Cleared first so that ticks already queued are ignored and cannot overwrite the reset
    // display.
    mIsRunning = false;
    setSettingsEditable(true);
    setLaunchButtonState(false);
    // The button was unchecked without a signal, so the stop is made directly; it is sent even if
    // no series was running.
    stopSeries();
    resetProgress();
    QDialog::reject();
}
