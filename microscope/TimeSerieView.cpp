/*
 * Builds the settings form for a timed image series and keeps it in step with a TimeSerieModel. An
 * edit in a box reaches a slot, which writes the model, checks the interval where the edit can
 * affect it and refreshes the summary; the refresh also sends the counts and the interval out
 * through updateControllerModel. In the other direction applySettings fills the model first and
 * then pushes it into the boxes, whose change signals run the same slots. The checkable launch
 * button becomes launchTimeSerie and stopTimeSerie, and progress comes back in through
 * reportProgress.
 */
#include "microscope/TimeSerieView.h"

#include "common/Prompt.h"
#include "microscope/TimeSerieModel.h"
#include "platform/qtawesome/QtAwesome.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRocketGlyph = 0xf135;
constexpr int kStopGlyph = 0xf04d;
constexpr int kIntervalCheckMs = 1500;
constexpr int kRelaunchDelayMs = 500;
} // namespace

// The model and the boxes get their start values before the signals are connected, so filling the
// form runs none of the slots. The defaults just meet the minimum interval: 10 images x 100 ms +
// 500 ms is 1500 ms, the 1.5 s set here.
TimeSerieView::TimeSerieView(QWidget* parent) : QWidget(parent)
{
    buildForm();
    mModel = new TimeSerieModel(this);
    mModel->setImagesPerTimePoint(10);
    mModel->setNbTimePoints(5);
    mModel->setInterval(1.5);
    mModel->setUnit(1);
    mModel->setExposure(100);
    mModel->setProgress(0);
    updateViewFromModel();

    connect(mPoints, qOverload<int>(&QSpinBox::valueChanged), this, &TimeSerieView::nbPointChanged);
    connect(mImages, qOverload<int>(&QSpinBox::valueChanged), this, &TimeSerieView::nbImageChanged);
    connect(mInterval, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &TimeSerieView::intervalChanged);
    connect(mUnit, qOverload<int>(&QComboBox::currentIndexChanged), this, &TimeSerieView::unitChanged);
    connect(mLaunch, &QPushButton::toggled, this, &TimeSerieView::launchToggled);

    // The timer has no QObject parent; the shared pointer owns it and frees it with the view.
    mTimer = QSharedPointer<QTimer>::create();
    mTimer->setInterval(kIntervalCheckMs);
    connect(mTimer.data(), &QTimer::timeout, this, &TimeSerieView::verifyInterval);

    // A time of day ends at 23:59:59.999, so a longer series does not fit this field. The text
    // line that counts days is the one left visible.
    mTotalTimeLabel->hide();
    mTotalTime->hide();
}

TimeSerieView::~TimeSerieView() = default;

// Runs before mModel is created, so nothing in here may touch the model.
void TimeSerieView::buildForm()
{
    setObjectName(QStringLiteral("TimeSerieView"));
    setWindowModality(Qt::WindowModal);
    resize(707, 241);
    setWindowTitle(tr("Time Serie Settings"));

    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* row = new QHBoxLayout();

    auto* points = new QGroupBox(tr("Time points"), this);
    points->setObjectName(QStringLiteral("groupBox"));
    auto* pointsForm = new QFormLayout(points);
    mPoints = new QSpinBox(points);
    mPoints->setObjectName(QStringLiteral("sb_nbPoints"));
    mPoints->setRange(1, 100000);
    mPoints->setValue(5);
    pointsForm->addRow(tr("Number of time points"), mPoints);
    mImages = new QSpinBox(points);
    mImages->setObjectName(QStringLiteral("sb_imagePerPoint"));
    mImages->setRange(1, 50000);
    mImages->setValue(10);
    pointsForm->addRow(tr("Images per time point"), mImages);
    auto* intervalRow = new QHBoxLayout();
    mInterval = new QDoubleSpinBox(points);
    mInterval->setObjectName(QStringLiteral("sb_interval"));
    mInterval->setDecimals(2);
    mInterval->setRange(0, 1000);
    mUnit = new QComboBox(points);
    mUnit->setObjectName(QStringLiteral("cb_unit"));
    // The order is the unit's code throughout: index 0 is ms, 1 is s and 2 is min. unitChanged and
    // setIntervalToMinimum choose by it.
    mUnit->addItems({QStringLiteral("ms"), QStringLiteral("s"), QStringLiteral("min")});
    intervalRow->addWidget(mInterval);
    intervalRow->addWidget(mUnit);
    pointsForm->addRow(tr("Time interval between points"), intervalRow);
    row->addWidget(points);

    auto* summary = new QGroupBox(tr("Summary"), this);
    summary->setObjectName(QStringLiteral("groupBox_2"));
    auto* summaryForm = new QFormLayout(summary);
    mTotalImages = new QLabel(summary);
    mTotalImages->setObjectName(QStringLiteral("sum_totalImages"));
    summaryForm->addRow(tr("Total images:"), mTotalImages);
    mTotalMemory = new QLabel(summary);
    mTotalMemory->setObjectName(QStringLiteral("sum_totalMemory"));
    summaryForm->addRow(tr("Total memory:"), mTotalMemory);
    // A read-only editor without frame or buttons looks like a label, yet takes a QTime directly
    // and lays it out by its display format.
    const auto timeField = [summary](const QString& name) {
        auto* edit = new QTimeEdit(summary);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss:zzz"));
        edit->setMinimumWidth(225);
        return edit;
    };
    mTimePoint = timeField(QStringLiteral("sum_timePoint"));
    summaryForm->addRow(tr("Time point duration:"), mTimePoint);
    mTotalTime = timeField(QStringLiteral("sum_totalTime"));
    mTotalTimeLabel = new QLabel(tr("Total duration: (hh:mm:ss:zzz)"), summary);
    mTotalTimeLabel->setObjectName(QStringLiteral("label_7"));
    summaryForm->addRow(mTotalTimeLabel, mTotalTime);
    mTotalTimeText = new QLineEdit(summary);
    mTotalTimeText->setObjectName(QStringLiteral("le_totalTime"));
    mTotalTimeText->setEnabled(false);
    summaryForm->addRow(tr("Total duration: (dd:hh:mm:ss:zzz)"), mTotalTimeText);
    row->addWidget(summary);
    outer->addLayout(row);

    mStatus = new QProgressBar(this);
    mStatus->setObjectName(QStringLiteral("pb_status"));
    mStatus->setRange(0, 100);
    outer->addWidget(mStatus);
    mLaunch = new QPushButton(this);
    mLaunch->setObjectName(QStringLiteral("pb_launch"));
    // Being checkable lets one button do both jobs: checking it launches, unchecking it stops.
    mLaunch->setCheckable(true);
    mLaunch->setMinimumHeight(35);
    outer->addWidget(mLaunch);
    outer->addStretch();
}

// The callers' texts begin with a space that separates the word from the glyph; without the icon
// font the glyph is left out and the space trimmed.
void TimeSerieView::setLaunchText(int glyph, const QString& text)
{
    QtAwesome* awesome = getQtAwesome();
    if (awesome) {
        mLaunch->setFont(awesome->font(14));
        mLaunch->setText(QString(QChar(glyph)) + text);
    } else {
        mLaunch->setText(text.trimmed());
    }
}

// Counts below 1 are raised to 1, the lowest value the boxes accept. The unit goes back to seconds
// and the exposure to 100 ms, so a different exposure has to be given again through setExposure.
void TimeSerieView::applySettings(MicroscopeModel::TimeSerieSettings settings)
{
    mModel->setImagesPerTimePoint(qMax(1, settings.imagesPerTimePoint));
    mModel->setNbTimePoints(qMax(1, settings.numberOfTimePoints));
    mModel->setInterval(settings.timeInterval);
    mModel->setUnit(1);
    mModel->setExposure(100);
    mModel->setProgress(0);
    updateViewFromModel();
}

int TimeSerieView::getNbTimePoints() const
{
    return mModel->getNbTimePoints();
}

int TimeSerieView::getImagesPerTimePoint() const
{
    return mModel->getImagesPerTimePoint();
}

int TimeSerieView::getIntervalMs() const
{
    return mModel->getIntervalMs();
}

QString TimeSerieView::totalImagesText() const
{
    return mTotalImages->text();
}

QString TimeSerieView::totalMemoryText() const
{
    return mTotalMemory->text();
}

QString TimeSerieView::totalTimeText() const
{
    return mTotalTimeText->text();
}

// Unchecking a checked button runs launchToggled(false), so this also emits stopTimeSerie. On an
// unchecked button it does nothing.
void TimeSerieView::resetLaunchButton()
{
    mLaunch->setChecked(false);
}

// Both sides are in milliseconds, so the comparison holds whichever unit the box shows.
bool TimeSerieView::intervalBelowMinimum() const
{
    return mModel->getIntervalMs() < mModel->getMinimumIntervalMs();
}

// The number of points plays no part in the minimum interval, so no check is needed here.
void TimeSerieView::nbPointChanged(int value)
{
    mModel->setNbTimePoints(value);
    updateSummary();
}

// More images need a longer interval: going from 10 to 20 at 100 ms raises the minimum from 1500
// to 2500 ms, and an interval of 1.5 s becomes 2.5 s. The raised value reaches the model through
// intervalChanged.
void TimeSerieView::nbImageChanged(int value)
{
    mModel->setImagesPerTimePoint(value);
    if (intervalBelowMinimum())
        setIntervalToMinimum();
    updateSummary();
}

void TimeSerieView::intervalChanged(double value)
{
    mModel->setInterval(value);
    if (intervalBelowMinimum()) {
        // Starting a running timer restarts its countdown, so each further keystroke gives the
        // user the full delay again. Until the value is high enough, the summary and the
        // controller keep the previous interval.
        mTimer->start();
        return;
    }
    updateSummary();
}

// The number in the box stays and only its meaning changes: 1.5 s becomes 1.5 min, while 1.5 ms
// falls below the minimum and is raised.
void TimeSerieView::unitChanged(int value)
{
    // The 6000000 ms and the 100 min are the same length. Lowering the maximum can clamp the box,
    // in which case intervalChanged stores the clamped number before the new unit is set.
    mInterval->setMaximum(value == 0 ? 6000000 : value == 1 ? 100000 : 100);
    mModel->setUnit(value);
    if (intervalBelowMinimum())
        setIntervalToMinimum();
    else
        updateSummary();
}

void TimeSerieView::selectSaveBasePath()
{
    const QString chosen = Prompt::instance().saveFileName(this, tr("Choose the file base name"),
                                                           mModel->getSaveBasePath(), tr("tif files (*.tif)"));
    // An empty name leaves the path chosen earlier in place.
    if (!chosen.isEmpty())
        mModel->setSaveBasePath(chosen);
}

// Checks again instead of raising the interval outright, because the user may have typed a
// sufficient value in the meantime.
void TimeSerieView::verifyInterval()
{
    if (intervalBelowMinimum())
        setIntervalToMinimum();
}

void TimeSerieView::activateLunch()
{
    mLaunch->setEnabled(true);
}

void TimeSerieView::reportProgress(int progress)
{
    mModel->setProgress(progress);
    // QProgressBar ignores a value outside its range, so without the bounds a progress of 120
    // would leave the bar where it was instead of at 100.
    mStatus->setValue(qBound(0, progress, 100));
}

void TimeSerieView::launchToggled(bool value)
{
    if (value) {
        mModel->setProgress(0);
        mStatus->setValue(0);
        // The text changes before the signal goes out. A receiver that calls resetLaunchButton
        // while handling it then leaves the button reading Launch.
        setLaunchText(kStopGlyph, tr(" Stop"));
        emit launchTimeSerie();
        return;
    }
    emit stopTimeSerie();
    // The lock leaves time between a stop and the next launch. With this view as context, the
    // delayed call is dropped if the view is destroyed first.
    mLaunch->setEnabled(false);
    QTimer::singleShot(kRelaunchDelayMs, this, &TimeSerieView::activateLunch);
    setLaunchText(kRocketGlyph, tr(" Launch"));
}

// The stop is emitted on each close, whether or not a series runs, and ahead of closing, so
// receivers must accept a stop without a launch.
void TimeSerieView::closeEvent(QCloseEvent* e)
{
    launchToggled(false);
    emit closing();
    e->accept();
}

void TimeSerieView::setExposure(int exposure)
{
    mModel->setExposure(exposure);
    updateSummary();
}

bool TimeSerieView::shouldDisplayAlbum()
{
    return mModel->getDisplayAlbum();
}

// Writes the box, not the model; intervalChanged carries the value on. The divisors are floating
// point to keep the fraction: 2500 ms gives 2.5 s, where integer division would give 2.
void TimeSerieView::setIntervalToMinimum()
{
    const int minimum = mModel->getMinimumIntervalMs();
    const int unit = mModel->getUnit();
    if (unit == 0)
        mInterval->setValue(minimum);
    else if (unit == 1)
        mInterval->setValue(minimum / 1000.0);
    else
        mInterval->setValue(minimum / 60000.0);
}

// Reads the model and not the boxes, so a slot has to store its value before calling this.
void TimeSerieView::updateSummary()
{
    mTotalImages->setText(QString::number(mModel->getTotalImages()));
    mTotalMemory->setText(mModel->getTotalMemoryText());
    mTimePoint->setTime(mModel->getTimePointDuration());
    mTotalTime->setTime(mModel->getTotalDuration());
    mTotalTimeText->setText(mModel->getTotalDurationText());
    emit updateControllerModel(mModel->getNbTimePoints(), mModel->getImagesPerTimePoint(), mModel->getInterval());
}

// Once the signals are connected, a box that changes here runs its slot, and nbImageChanged
// compares the interval, unit and exposure already stored. The model must therefore be completely
// filled beforehand.
void TimeSerieView::updateViewFromModel()
{
    setLaunchText(kRocketGlyph, tr(" Launch"));
    mPoints->setValue(mModel->getNbTimePoints());
    mImages->setValue(mModel->getImagesPerTimePoint());
    mInterval->setValue(mModel->getInterval());
    mUnit->setCurrentIndex(mModel->getUnit());
    mStatus->setValue(mModel->getProgress());
    // Boxes that already held the right value emit nothing, so the summary is refreshed
    // explicitly.
    updateSummary();
    if (intervalBelowMinimum())
        setIntervalToMinimum();
}
