#pragma once

// What the microscope tests share to reach the fake microscope as the program reaches a real
// one: a free local port, the two-sensor second-generation microscope most of them use, and the
// library's endpoint settings pointed at the fake.

#include <QHostAddress>
#include <QSettings>
#include <QUdpSocket>

#include "tests/driver/FakeMicroscope.h"

namespace fakescope {

inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    return probe.localPort();
}

inline FakeMicroscope::Settings twoSensors(double framesPerSecond = 20.0)
{
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.minor = 3;
    settings.identity = QByteArray("SCOPE2");
    settings.sensors = 2;
    settings.framesPerSecond = framesPerSecond;
    return settings;
}

// The library's endpoint settings: the microscope at `port` on 127.0.0.1, a free local port.
inline void pointSettingsAt(quint16 port)
{
    QSettings().setValue("microscope/deviceAddress", "127.0.0.1");
    QSettings().setValue("microscope/devicePort", port);
    QSettings().setValue("microscope/localPort", freeUdpPort());
}

} // namespace fakescope
