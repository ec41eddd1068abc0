#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

inline const QString hdmiDeviceName = QStringLiteral("HDMI");

// A console channel's label by device identifier, as the legend and the header row of a
// recording show it (%1 the channel or antenna number). Recordings store it: never change it.
inline const QMap<int, QString> consoleDeviceLabels = {
    {-1, QStringLiteral("No Device")},         {0, QStringLiteral("Digital I/O | Ch.%1")},
    {1, QStringLiteral("HDMI/Intan.")},        {2, QStringLiteral("Analog Out. | Ch.%1")},
    {3, QStringLiteral("Analog In. | Ch.%1")}, {4, QStringLiteral("Antenna %1")},
    {5, QStringLiteral("Antenna %1")}};
