#include "datafile/DataFileCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

namespace
{
const char* const kCheckerProperty = "orvexDataFileChecker";

// A checker that takes this much longer than its processor time (checkerSecondsFor) is stuck
// in the damaged file, or starved of the processor, and counts as failed.
constexpr int kMarginMs = 2000;
// The most the checker may say about what it left out.
constexpr qint64 kMaxAnswerBytes = 1 << 20;

QMutex gPassedMutex;
// Files that passed: path -> (size, modification time in ms).
QHash<QString, QPair<qint64, qint64>> gPassed;

QPair<qint64, qint64> stamp(const QFileInfo& info)
{
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}
} // namespace

namespace dataFileCheck
{
void setCheckerProgram(const QString& program)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kCheckerProperty, program);
}

QString checkerProgram()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kCheckerProperty).toString() : QString();
}

bool handsBack(const QString& mode)
{
    return mode == QLatin1String(consoleConfigurationMode) || mode == QLatin1String(pulseGeneratorConfigurationMode)
        || mode == QLatin1String(lightSourceConfigurationMode) || mode == QLatin1String(cameraConfigurationMode)
        || mode == QLatin1String(analysisFileMode);
}

bool checkBeforeOpening(const QString& path, QString* reason, const QString& mode)
{
    return checkBeforeOpening(path, reason, mode, nullptr);
}

bool checkBeforeOpening(const QString& path, QString* reason, const QString& mode, CheckAnswer* answer)
{
    const QString program = checkerProgram();
    const QFileInfo info(path);
    if (program.isEmpty() || !info.isFile())
        return true;
    const QString file = info.absoluteFilePath();
    const bool handBack = answer && handsBack(mode);
    // A file passed for one mode has not been read the way another mode's loader reads it.
    const QString key = mode + QLatin1Char('|') + file;
    if (!handBack) {
        QMutexLocker lock(&gPassedMutex);
        if (gPassed.value(key, {-1, -1}) == stamp(info))
            return true;
    }
    QProcess checker;
    checker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#if defined(__SANITIZE_ADDRESS__)
    // The memory ceiling (limitThisProcess) cannot be an address-space limit under the address
    // sanitizer; its allocator refuses the same sizes instead, and an allocation past the ceiling
    // fails as it does in other builds (the library then gives up on the file) rather than ending
    // the checker with a report.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!options.isEmpty())
        options += QLatin1Char(':');
    options += QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=%1").arg(checkerMemoryBytes >> 20);
    environment.insert(QStringLiteral("ASAN_OPTIONS"), options);
    checker.setProcessEnvironment(environment);
#endif
    QStringList arguments{QString::fromLatin1(checkOption), file};
    if (!mode.isEmpty())
        arguments << mode;
    QString handedBack;
    if (handBack) {
        answer->folder = std::make_shared<QTemporaryDir>();
        if (!answer->folder->isValid()) {
            if (reason)
                *reason = QStringLiteral("no temporary folder for the file check (%1)").arg(answer->folder->errorString());
            return false;
        }
        handedBack = answer->folder->filePath(QStringLiteral("checked.orvex"));
        arguments << handedBack;
    }
    checker.start(program, arguments);
    const int timeout = checkerSecondsFor(info.size()) * 1000 + kMarginMs;
    if (!checker.waitForStarted(timeout)) {
        // Nothing learnt about the file: the checker itself is missing.
        qWarning("The file checker %s could not be started: %s", qPrintable(program),
                 qPrintable(checker.errorString()));
        return true;
    }
    const bool finished = checker.waitForFinished(timeout);
    if (!finished) {
        checker.kill();
        checker.waitForFinished();
    }
    // What the checker says: the parts a hand-back left out, or why it refused the file.
    const QByteArray said = finished ? checker.read(kMaxAnswerBytes) : QByteArray();
    if (finished && checker.exitStatus() == QProcess::NormalExit && checker.exitCode() == 0) {
        if (handBack) {
            for (const QByteArray& line : said.split('\n')) {
                if (!line.trimmed().isEmpty())
                    answer->leftOut << QString::fromUtf8(line);
            }
            if (QFileInfo::exists(handedBack))
                answer->handedBack = handedBack;
            return true;
        }
        QMutexLocker lock(&gPassedMutex);
        gPassed.insert(key, stamp(info));
        return true;
    }
    if (reason) {
        if (!finished)
            *reason = QStringLiteral("reading it did not end within %1 s").arg(timeout / 1000);
        else if (checker.exitStatus() == QProcess::CrashExit)
            *reason = QStringLiteral("reading it crashed the file check");
        else if (checker.exitCode() == damagedExitCode && !said.trimmed().isEmpty())
            *reason = QString::fromUtf8(said.left(said.indexOf('\n')).trimmed());
        else
            *reason = QStringLiteral("the file check failed (exit code %1)").arg(checker.exitCode());
    }
    return false;
}
} // namespace dataFileCheck
