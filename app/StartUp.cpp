#include "app/StartUp.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

#include "common/CommonResources.h"
#include "common/Constants.h"
#include "app/ShellTexts.h"
#include "common/HasAccessToQtAwesome.h"
#include "app/FileCheckHandBacks.h"
#include "app/MainWindow.h"
#include "app/TerminationSignals.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "common/Prompt.h"
#include "common/UsableCores.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pulsegen/ZEKASaver.h"
#include "camera/AsyncVideoWriter.h"
#include "datafile/DataFileCheck.h"
#include "datafile/HDF5Manager.h"
#include "datafile/RecordingRecovery.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include "common/LogCategories.h"

namespace StartUp {

QString lockFolderPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/") + qEnvironmentVariable("USER", QStringLiteral("user"));
    return base + tempFolderName;
}

bool makePrivateFolder(const QString& path, QString* error)
{
    auto fail = [error, &path](const QString& why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).absolutePath())
            || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
            return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return fail(QStringLiteral("not a folder"));
    if (info.st_uid != ::getuid())
        return fail(QStringLiteral("owned by another user"));
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    return true;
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

void closeOnTermination(TerminationSignals& termination, QWidget& window)
{
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, [&window](int sig) {
        qCInfo(lcApp, "Signal %d: closing the main window", sig);
        window.close();
    });
}

void quietDiagnostics()
{
    // The program's own categories are off by default; the debug lines of the libraries that
    // have none (the plot library's "default") go with them. QT_LOGGING_RULES, read after these
    // rules, turns them on ("default.debug=true", "orvex.*.debug=true").
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void recoverRecordings(QWidget* window)
{
    // The pulse generator's data files are written without a journal: taken as they stand.
    RecordingRecovery::addFileRecoverer(QStringLiteral("pulse generator"),
                                        {&ZEKASaver::isOwnLeftOver, &ZEKASaver::recoverLeftOver});
    // The behaviour cameras' videos are kept where they are, read back to their last whole frame.
    RecordingRecovery::addFileRecoverer(QStringLiteral("behaviour camera"),
                                        {&AsyncVideoWriter::isOwnLeftOver, &AsyncVideoWriter::recoverLeftOver});
    RecordingRecovery::recoverLeftOvers(window);
}

int run(int argc, char** argv)
{
    // The checker of a configuration or analysis file (DataFileCheck.h) is this program
    // started again with the check option: it reads the file and ends, before anything else.
    int checkExitCode = 0;
    registerFileCheckHandBacks();
    if (dataFileCheck::handleCheckOption(argc, argv, &checkExitCode))
        return checkExitCode;

    quietDiagnostics();
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);

    QApplication app(argc, argv);
    // Watched from the start; a request that comes before the window is acted on once the
    // event loop runs.
    TerminationSignals termination;
    bool terminationPending = false;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app,
                     [&terminationPending](int) { terminationPending = true; });
    QCoreApplication::setOrganizationName(organisationName);
    QCoreApplication::setOrganizationDomain(organisationDomain);
    QCoreApplication::setApplicationName(applicationName);
    initCommonResources();
    // Analyses and background work share Qt's pool: as many threads as the cores the program
    // may run on, not as the machine has.
    limitGlobalThreadPoolToUsableCores();
    // The small checker beside the program starts in milliseconds; without it the program
    // checks files itself.
    const QString checker = QCoreApplication::applicationDirPath() + QStringLiteral("/OrvexFileCheck");
    dataFileCheck::setCheckerProgram(QFileInfo(checker).isExecutable() ? checker
                                                                       : QCoreApplication::applicationFilePath());
    // Batch runs of the plug-ins hold their file messages through the program's own switch.
    FileMessagesHeld::publish();

    // The lock folder is the user's own: no one else may plant or remove the lock.
    const QString folder = lockFolderPath();
    QString folderError;
    if (!makePrivateFolder(QFileInfo(folder).absolutePath(), &folderError)
        || !makePrivateFolder(folder, &folderError)) {
        qCritical("Lock folder refused: %s", qPrintable(folderError));
        return 1;
    }

    QLockFile lock(lockFilePath());
    if (!acquireSingleInstance(lock))
        return 1;

    auto* awesome = new QtAwesome(&app);
    awesome->initFontAwesome();
    HasAccessToQtAwesome::setQtAwesome(awesome);
    // The console devices build their setting pages through it.
    ConsoleSettingPageFactory::installForProgram();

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
        QTimer::singleShot(0, &window, [&window] { recoverRecordings(&window); });
        // Ended from outside (once the window is up).
        closeOnTermination(termination, window);
        if (terminationPending)
            QTimer::singleShot(0, &window, &QWidget::close);
        exitCode = app.exec();
    }
    return exitCode;
}

} // namespace StartUp
