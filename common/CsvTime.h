#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>

// The time column of every CSV file the program and its plug-ins write.
//
// Times are seconds, never coarser than the microsecond, so that every sample of a long
// recording keeps a time of its own: 48 hours at the headstages' 30 kHz need twelve significant
// digits (172799.999967), where the general format with nine loses the microseconds after
// 1000 s and merges neighbouring samples after a few hours. Below 1000 s the nine significant
// digits already reach the microsecond or finer and are kept as they were (0.001953125 reads
// back exactly); from 1000 s on, six decimals, trailing zeros left out ("1234567").
// Values other than times keep their own format.
namespace csvTime
{
inline QByteArray field(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) < 1000.0)
        return QByteArray::number(seconds, 'g', 9);
    QByteArray text = QByteArray::number(seconds, 'f', 6);
    int end = text.size();
    while (end > 0 && text.at(end - 1) == '0')
        --end;
    if (end > 0 && text.at(end - 1) == '.')
        --end;
    text.truncate(end);
    return text;
}

inline QString text(double seconds)
{
    return QString::fromLatin1(field(seconds));
}
} // namespace csvTime
