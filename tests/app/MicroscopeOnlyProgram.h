#pragma once

// What the tests of the whole program with a microscope share: settings of their own, the
// program test's set-up (ProgramSetUp.h), and a hardware server that offers the microscope alone (no
// USB bus or camera scan).

#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

#include "app/HardwareServer.h"
#include "app/MicroscopeGrabber.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ProgramSetUp.h"

namespace microscopeonly {

// Returns the icon font, owned by owner; the settings are named after the test and its process.
inline QtAwesome* start(const QString& testName, QObject* owner)
{
    QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
    QCoreApplication::setApplicationName(QStringLiteral("%1_%2").arg(testName).arg(QCoreApplication::applicationPid()));
    QtAwesome* awesome = setUpProgramTest(owner);
    if (!awesome)
        QTest::qFail("the icon font could not be loaded", __FILE__, __LINE__);
    HardwareServer::setGrabberFactory([] {
        return QList<QSharedPointer<AbstractGrabber>>{QSharedPointer<AbstractGrabber>(new MicroscopeGrabber())};
    });
    return awesome;
}

inline void end()
{
    HardwareServer::setGrabberFactory({});
    QSettings().clear();
}

} // namespace microscopeonly
