#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>

// Checks a value against the width of the command field it goes into, before it is encoded.
// The first failing check keeps its reason; later ones do not overwrite it. A value is never
// cut to the field's low bits: a wrapped current or time would make the instrument do
// something else than what the user set.
class CommandFieldCheck
{
public:
    bool ok() const { return mReason.isEmpty(); }
    QString reason() const { return mReason; }
    void refuse(const QString& reason)
    {
        if (mReason.isEmpty())
            mReason = reason;
    }

    // The integer part of `value` (truncated toward zero), if finite and within [min, max].
    qint64 integer(double value, qint64 min, qint64 max, const QString& what)
    {
        if (!std::isfinite(value))
        {
            refuse(QStringLiteral("%1 is not a number").arg(what));
            return 0;
        }
        const double t = std::trunc(value);
        if (t < double(min) || t > double(max))
        {
            refuse(QStringLiteral("%1 (%2) is outside %3 to %4").arg(what).arg(value).arg(min).arg(max));
            return 0;
        }
        return qint64(t);
    }

    qint64 integer(qint64 value, qint64 min, qint64 max, const QString& what)
    {
        if (value < min || value > max)
        {
            refuse(QStringLiteral("%1 (%2) is outside %3 to %4").arg(what).arg(value).arg(min).arg(max));
            return 0;
        }
        return value;
    }

    qint64 integer(int value, qint64 min, qint64 max, const QString& what)
    {
        return integer(qint64(value), min, max, what);
    }

private:
    QString mReason;
};

// Little-endian fields of the headstage configuration block.
inline void putLittleEndian(QVector<quint8>& block, int at, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        block[at + i] = quint8(value >> (8 * i));
}
