/*
 * Gives the output-signal editors their shared timing behaviour. A typed frequency or period
 * passes through commitOnGrid, which rounds it to whole 100-µs ticks, stores it in the signal and
 * brings the partner value and field along. Values that had to be changed are reported in message
 * boxes that close by themselves. Separately, time fields registered with boundTimeFields are
 * checked against the bound from setLongestTimeMs, and marked when they exceed it.
 */
#include "signals/AbstractSignalWidget.h"

#include <QApplication>
#include <QLocale>
#include <cmath>

#include "signals/AbstractSignal.h"
#include "signals/SignalEditorLogic.h"
#include "widgets/QTimeEditWithError.h"

namespace {
constexpr int kNoticeMs = 2500;
constexpr int kDebounceMs = 1500;
// Tolerance for the tick arithmetic: 4.1 ms is 41 ticks even though 4.1 * 10 is a hair below 41.
constexpr double kTickEpsilon = 1e-9;

// The tolerance is relative above 1 and absolute below, so rounding in the tick arithmetic does
// not count as an adjustment worth a notice.
bool differs(double a, double b)
{
    return std::abs(a - b) > 1e-12 * std::max(1.0, std::abs(b));
}
} // namespace

AbstractSignalWidget::AbstractSignalWidget(QWidget* parent) : QWidget(parent)
{
    mDebounceTimer = QSharedPointer<QTimer>(new QTimer());
    // Each start begins the wait again, so the timeout comes 1500 ms after the last change and not
    // during typing.
    mDebounceTimer->setSingleShot(true);
    mDebounceTimer->setTimerType(Qt::PreciseTimer);
    mDebounceTimer->setInterval(kDebounceMs);
    mFrequencyAdjustedBox = makeNotice(tr("<b>Due to sampling rate, frequency has been adjusted :</b>\n"));
    mPeriodAdjustedBox = makeNotice(tr("<b>Due to sampling rate, period has been adjusted :</b>\n"));
    mDelayClampedBox = makeNotice(tr("<b>Delays are limited to 23:59:59.999 :</b>\n"));
}

AbstractSignalWidget::~AbstractSignalWidget()
{
    mDelayClampedBox.reset();
    mPeriodAdjustedBox.reset();
    mFrequencyAdjustedBox.reset();
    mDebounceTimer.reset();
}

QSharedPointer<QMessageBox> AbstractSignalWidget::makeNotice(const QString& text)
{
    // The box has no parent, so the shared pointer alone owns it.
    auto box = QSharedPointer<QMessageBox>(new QMessageBox());
    box->setIcon(QMessageBox::Information);
    box->setStandardButtons(QMessageBox::NoButton);
    // A non-modal box leaves the editor usable while the notice is up.
    box->setModal(false);
    box->setWindowTitle(tr("Sampling information"));
    box->setText(text);
    return box;
}

void AbstractSignalWidget::showNotice(QMessageBox* box, const QString& informativeText)
{
    QApplication::beep();
    box->setInformativeText(informativeText);
    box->show();
    // With the box as context, the pending call is dropped if the box is destroyed first.
    QTimer::singleShot(kNoticeMs, box, &QMessageBox::reject);
}

bool AbstractSignalWidget::areEqual(double a, double b)
{
    return std::abs(a - b) < 0.000001;
}

// For example, 90061001 ms becomes "1:01:01:01:001"; the days are neither padded nor limited.
QString AbstractSignalWidget::durationToString(quint64 d)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(d / 86400000ULL)
        .arg((d / 3600000ULL) % 24, 2, 10, QLatin1Char('0'))
        .arg((d / 60000ULL) % 60, 2, 10, QLatin1Char('0'))
        .arg((d / 1000ULL) % 60, 2, 10, QLatin1Char('0'))
        .arg(d % 1000ULL, 3, 10, QLatin1Char('0'));
}

// The 0 that getTotalTime returns for a continuous signal ends up as ∞, as does NaN, which fails
// both comparisons. The upper limit lies just under 2^64, so the cast stays in range.
QString AbstractSignalWidget::formatTotalTime(double totalMs)
{
    // Totals beyond what 64 bits hold are endless for every practical purpose.
    if (totalMs > 0 && totalMs < 1.8e19)
        return durationToString(static_cast<quint64>(totalMs));
    return QString(QChar(0x221E));
}

// Rounds the period down to whole ticks, so the frequency goes up or stays. 300 Hz has a period of
// 3333.3 µs, which holds 33 ticks or 3300 µs, and 303.03 Hz is returned with a notice. A value
// within 0.001 of the last committed one comes back as it is, which keeps a second commit from
// adjusting and reporting it again.
double AbstractSignalWidget::adjustFrequencyToSampling(double x)
{
    if (std::abs(x - mLastFrequencyInHz) < 0.001)
        return x;
    // Written as a negated comparison so that NaN is caught as well.
    if (!(x > 0) || !std::isfinite(x))
        return mLastFrequencyInHz > 0 ? mLastFrequencyInHz : 10.0;
    const double periodUs = 1000000.0 / x;
    double ticks = std::floor(periodUs * 25.0 / 2500.0 + kTickEpsilon);
    // Above 10 kHz the period holds no whole tick: the nearest possible one is one tick.
    if (ticks < 1)
        ticks = 1;
    const double r = 1000000.0 / (ticks * 2500.0 / 25.0);
    if (differs(r, x)) {
        showNotice(mFrequencyAdjustedBox.data(), tr("Frequency entered : %1 Hz\nFrequency ajusted : %2 Hz")
                                                     .arg(QString::number(x, 'g', 6), QString::number(r, 'g', 6)));
    }
    return r;
}

double AbstractSignalWidget::adjustPeriodToSampling(double x)
{
    if (std::abs(x - mLastPeriodInMs) < 0.001)
        return x;
    if (!(x > 0) || !std::isfinite(x))
        return mLastPeriodInMs > 0 ? mLastPeriodInMs : 100.0;
    double ticks = std::floor(x * 1000.0 / 100.0 + kTickEpsilon);
    // Below 0.1 ms the period holds no whole tick: the nearest possible one is one tick.
    if (ticks < 1)
        ticks = 1;
    const double r = ticks * 100.0 / 1000.0;
    if (differs(r, x)) {
        showNotice(mPeriodAdjustedBox.data(), tr("Period entered : %1 ms\nPeriod ajusted : %2 ms")
                                                  .arg(QString::number(x, 'g', 6), QString::number(r, 'g', 6)));
    }
    return r;
}

// The two fields take the roles of edited and partner, so one path serves both directions. Typing
// 300 Hz stores 303.03 Hz, shows it in the frequency field, and moves the period to 3.3 ms.
void AbstractSignalWidget::commitOnGrid(bool frequencyEdited, AbstractModulationSignal& signal,
                                        const std::function<void(double)>& setFrequency,
                                        QDoubleSpinBox* frequencyField, QDoubleSpinBox* periodField)
{
    QDoubleSpinBox* edited = frequencyEdited ? frequencyField : periodField;
    QDoubleSpinBox* partner = frequencyEdited ? periodField : frequencyField;
    const auto setPeriod = [&signal](double p) { signal.setPeriodInMs(p); };
    // When the lambda is chosen it is converted to a temporary std::function, which this reference
    // keeps alive to the end of the method.
    const std::function<void(double)>& setEdited = frequencyEdited ? setFrequency : setPeriod;
    const std::function<void(double)>& setPartner = frequencyEdited ? setPeriod : setFrequency;
    const double entered = edited->value();
    const double value = frequencyEdited ? adjustFrequencyToSampling(entered) : adjustPeriodToSampling(entered);
    setEdited(value);
    if (value != entered)
        SignalEditorLogic::setSilently(edited, value);
    (frequencyEdited ? mLastFrequencyInHz : mLastPeriodInMs) = value;
    // Hz and ms: each is 1000 over the other.
    const double other = 1.0 / value * 1000.0;
    // The partner's setter is skipped when its field already shows the matching value.
    if (!areEqual(other, partner->value())) {
        setPartner(other);
        SignalEditorLogic::setSilently(partner, other);
    }
}

QTime AbstractSignalWidget::delayToTime(double delayMs)
{
    double shown = delayMs;
    // The negated test sends NaN to 0 together with the negative delays.
    if (!(shown >= 0))
        shown = 0;
    else if (shown > kMaxDelayMs)
        shown = kMaxDelayMs;
    if (shown != delayMs) {
        showNotice(mDelayClampedBox.data(),
                   tr("Delay given : %1 ms\nDelay set : %2 ms").arg(QString::number(delayMs, 'f', 0),
                                                                   QString::number(shown, 'f', 0)));
    }
    // Fractions of a millisecond are cut off without a notice: 1500.9 ms becomes 1.500 s.
    return QTime(0, 0).addMSecs(static_cast<int>(shown));
}

void AbstractSignalWidget::boundTimeFields(const QList<QTimeEdit*>& fields)
{
    for (QTimeEdit* field : fields) {
        if (!field)
            continue;
        // Kept as QPointer, so a field deleted before the editor turns null and is skipped by the
        // later loops.
        mBoundedTimeFields.append(field);
        // A finished entry is judged, not every keystroke; a time set while the field is not
        // being edited (a record shown, a gate) is judged at once.
        connect(field, &QTimeEdit::editingFinished, this, [this, field] { markTimeField(field); });
        connect(field, &QTimeEdit::timeChanged, this, [this, field] {
            if (!field->hasFocus())
                markTimeField(field);
        });
    }
}

void AbstractSignalWidget::setLongestTimeMs(double ms)
{
    // Zero, negative and non-finite bounds all mean no bound. The fields are then judged again, so
    // marks follow the new bound at once.
    mLongestTimeMs = std::isfinite(ms) && ms > 0 ? ms : 0;
    for (const QPointer<QTimeEdit>& field : qAsConst(mBoundedTimeFields))
        if (field)
            markTimeField(field);
}

bool AbstractSignalWidget::isBeyondBound(const QTimeEdit* field) const
{
    // A time equal to the bound is still accepted.
    return mLongestTimeMs > 0 && field && double(QTime(0, 0).msecsTo(field->time())) > mLongestTimeMs;
}

bool AbstractSignalWidget::hasTimeBeyondBound() const
{
    for (const QPointer<QTimeEdit>& field : mBoundedTimeFields)
        if (field && isBeyondBound(field))
            return true;
    return false;
}

void AbstractSignalWidget::markTimeField(QTimeEdit* field)
{
    const bool beyond = isBeyondBound(field);
    // Null for a plain QTimeEdit, which then gets the tip but no error look.
    auto* marked = dynamic_cast<QTimeEditWithError*>(field);
    // An editor whose box gave no bound leaves its fields' look alone.
    if (mLongestTimeMs <= 0 && !(marked && marked->isError()))
        return;
    if (marked)
        marked->setIsError(beyond);
    // Rounded down, so the time named in the tip is itself within the bound. The texts are used
    // just when the field is beyond it, and the bound is then under 24 hours and fits both int and
    // QTime.
    const quint64 bound = quint64(std::floor(mLongestTimeMs));
    const QString boundTime = QTime(0, 0).addMSecs(int(bound)).toString(QStringLiteral("hh:mm:ss:zzz"));
    field->setToolTip(beyond ? tr("The box counts times up to %1 ms (%2); this one is longer and would be refused.")
                                   .arg(QLocale(QLocale::English).toString(bound), boundTime)
                             : QString());
}
