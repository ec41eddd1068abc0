#pragma once

// What every test that drives the program's real windows sets up first, as the program's start
// does: standard paths in test mode (no user's settings or folders touched), the shared
// resources, and the icon font the windows draw their buttons with. The disk forecast sees
// plenty of free space, so that a recording's start does not ask on a machine whose disk is
// nearly full (the tests of the forecast give their own free space).
#include <QObject>
#include <QStandardPaths>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "datafile/DiskForecast.h"
#include "platform/qtawesome/QtAwesome.h"

// The icon font, owned by owner; null when the font could not be loaded.
inline QtAwesome* setUpProgramTest(QObject* owner)
{
    QStandardPaths::setTestModeEnabled(true);
    DiskForecast::instance().setFreeSpaceSource([](const QString&) { return qint64(1) << 50; });
    initCommonResources();
    auto* awesome = new QtAwesome(owner);
    if (!awesome->initFontAwesome())
        return nullptr;
    HasAccessToQtAwesome::setQtAwesome(awesome);
    return awesome;
}
