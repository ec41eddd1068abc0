#include "app/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

#include "common/CommonResources.h"
#include "common/Constants.h"
#include "common/HasAccessToQtAwesome.h"
#include "app/MainWindow.h"
#include "common/Prompt.h"
#include "platform/qtawesome/QtAwesome.h"
#include "datafile/RecordingRecovery.h"

namespace StartUp {

QString lockFolderPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/") + qEnvironmentVariable("USER", QStringLiteral("user"));
    return base + tempFolderName;
}

QString lockFilePath()
{
    return lockFolderPath() + QStringLiteral("/") + singleInstanceGuid + QStringLiteral(".lock");
}

bool acquireSingleInstance(QLockFile& lock)
{
    if (lock.tryLock(100))
        return true;
    QApplication::beep();
    Prompt::instance().message(nullptr, QMessageBox::Warning, QString(), alreadyRunningText);
    return false;
}

int run(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(organisationName);
    QCoreApplication::setOrganizationDomain(organisationDomain);
    QCoreApplication::setApplicationName(applicationName);
    initCommonResources();

    const QString folder = lockFolderPath();
    QDir folderDir(folder);
    if (!folderDir.exists())
        folderDir.mkdir(folder);

    QLockFile lock(lockFilePath());
    if (!acquireSingleInstance(lock))
        return 1;

    auto* awesome = new QtAwesome(&app);
    awesome->initFontAwesome();
    HasAccessToQtAwesome::setQtAwesome(awesome);

    auto* splash = new QSplashScreen(QPixmap(), Qt::WindowFlags());
    auto* palette = new QPalette();
    palette->setColor(QPalette::Window, Qt::white);
    splash->setPalette(*palette);

    splash->setPixmap(QPixmap(logoResource));
    const QPixmap logo = splash->pixmap();
    if (!logo.isNull())
        splash->setPixmap(logo.scaledToWidth(600, Qt::FastTransformation));
    splash->resize(600, 250);
    splash->show();

    const int alignment = Qt::AlignCenter | Qt::AlignBottom;
    splash->showMessage(QObject::tr("Setting up the main window..."), alignment, Qt::black);
    splash->showMessage(QObject::tr("Welcome to the Orvex Optics family..."), alignment, Qt::black);
    // The welcome stays up for a full second, whatever the window costs to build.
    const QTime end = QTime::currentTime().addSecs(1);
    while (QTime::currentTime() < end) {
    }

    int exitCode = 0;
    {
        MainWindow window;
        splash->setPalette(*palette);
        window.showMaximized();
        splash->finish(&window);
        delete splash;
        delete palette;
        // Recordings an earlier run could not finish (killed, crashed, disk full) are rebuilt
        // and the user is told where, once the window is up.
        QTimer::singleShot(0, &window, [&window] { RecordingRecovery::recoverLeftOvers(&window); });
        exitCode = app.exec();
    }
    return exitCode;
}

} // namespace StartUp
