/*
 * Runs a whole-number current box from 0 to a limit, with a label that names the limit and its
 * reason. Typed text passes validate(), which lets a number above the limit through, and
 * valueFromText(), which cuts it and raises mTypedAboveLimit; the end of the edit turns the label
 * red and lowers the flag. Values set by the program go in under a signal blocker, so
 * currentEntered stays quiet.
 */
#include "lightsource/CurrentEntry.h"

#include <QLabel>

#include "lightsource/LightSourceUSBEncoder.h"

namespace {
// Digits a current may have while typed; longer input is refused as a plain box would.
constexpr int kMaxDigits = 9;
const QString cutStyle = QStringLiteral("color: rgb(231, 76, 60); font-weight: bold;");
} // namespace

CurrentEntry::CurrentEntry(QWidget* parent) : QSpinBox(parent), mLimitLabel(new QLabel(parent))
{
    setRange(0, 0);
    setSuffix(QStringLiteral(" mA"));
    // Without this, typing 150 would announce 1, 15 and 150 in turn.
    setKeyboardTracking(false);
    mLimitLabel->setObjectName(QStringLiteral("lb_currentLimit"));
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        emit currentEntered(value);
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        showLimit(mTypedAboveLimit);
        mTypedAboveLimit = false;
    });
    showLimit(false);
}

CurrentEntry::~CurrentEntry()
{
    // A label no layout took is the box's own.
    if (mLimitLabel && !mLimitLabel->parent())
        delete mLimitLabel.data();
}

QString CurrentEntry::limitReason(const nsLightSources::Settings& settings)
{
    // Tested first: a maximum of 0 means that no limit is known yet, whatever the other flags say.
    if (settings.maxCurrent <= 0)
        return QStringLiteral("waiting for the box to report it");
    if (settings.isLowPower)
        return QStringLiteral("low power");
    // Lasers and Ce:YAG sources always run their full range; only LED heads choose.
    if (settings.generalType == 0 || settings.generalType == 3)
        return settings.overdrive ? QStringLiteral("overdrive on") : QStringLiteral("overdrive off");
    return QString();
}

QString CurrentEntry::limitText(int limit, const QString& reason)
{
    const QString text = QStringLiteral("limit %1 mA").arg(limit);
    return reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
}

void CurrentEntry::setLimit(int limit, const QString& reason)
{
    {
        // Lowering the range can cut the value, and valueChanged would then be announced as an
        // entry; a negative limit gives the range 0 to 0.
        const QSignalBlocker blocker(this);
        setRange(0, qMax(0, limit));
    }
    mReason = reason;
    showLimit(false);
}

void CurrentEntry::setLimitOf(const nsLightSources::Settings& settings)
{
    setLimit(LightSourceUSBEncoder::currentLimit(settings), limitReason(settings));
}

void CurrentEntry::showCurrent(int current)
{
    // The value is still clamped to the range: 1500 under a limit of 1000 shows 1000.
    const QSignalBlocker blocker(this);
    setValue(current);
}

// Leaves number untouched when it returns false, as for empty text, a sign or a tenth digit.
bool CurrentEntry::typedNumber(const QString& text, qint64* number) const
{
    QString digits = text;
    if (!suffix().isEmpty() && digits.endsWith(suffix()))
        digits.chop(suffix().size());
    digits = digits.trimmed();
    if (digits.isEmpty() || digits.size() > kMaxDigits)
        return false;
    for (const QChar c : qAsConst(digits)) {
        if (!c.isDigit())
            return false;
    }
    *number = digits.toLongLong();
    return true;
}

QValidator::State CurrentEntry::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    qint64 number = 0;
    // Above the limit is an entry too: it becomes the limit when finished.
    if (state == QValidator::Invalid && typedNumber(input, &number) && number > maximum())
        return QValidator::Acceptable;
    return state;
}

// With a limit of 1000, "1500 mA" loses its suffix, reads as 1500, and gives 1000 with the flag
// set.
int CurrentEntry::valueFromText(const QString& text) const
{
    qint64 number = 0;
    if (typedNumber(text, &number) && number > maximum()) {
        mTypedAboveLimit = true;
        return maximum();
    }
    return QSpinBox::valueFromText(text);
}

void CurrentEntry::showLimit(bool wasCut)
{
    mLimitLabel->setText(limitText(maximum(), mReason));
    mLimitLabel->setStyleSheet(wasCut ? cutStyle : QString());
    mLimitLabel->setToolTip(wasCut ? QStringLiteral("The value typed was above the limit: the limit was taken.")
                                   : QString());
}
