#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <csignal>

#include <sys/types.h>

// A child run of the test's own executable that records in the program's main window and prints
// "RECORDING" as its first line once it does (anything else: why not), then is ended with
// SIGKILL as a crash or a power cut ends the program. A child still running when this goes is
// killed too.
class RecordingChild
{
public:
    RecordingChild() = default;
    RecordingChild(const RecordingChild&) = delete;
    RecordingChild& operator=(const RecordingChild&) = delete;
    ~RecordingChild()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(10000);
        }
    }

    // Set its environment (process.setProcessEnvironment) before start.
    QProcess process;
    // What it printed so far.
    QByteArray said;

    // Starts it with these arguments and waits up to waitMs for its first line: true once it
    // records (its recording time counts from then).
    bool start(const QStringList& arguments, int waitMs = 60000)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains('\n') && clock.elapsed() < waitMs) {
            process.waitForReadyRead(100);
            said += process.readAllStandardOutput();
        }
        mRecording.start();
        return said.startsWith("RECORDING");
    }

    // Kills it once it has recorded `seconds`, reading what it prints meanwhile: the seconds it
    // recorded, or -1 when it did not end.
    double killAfter(double seconds)
    {
        while (mRecording.elapsed() < qint64(seconds * 1000)) {
            process.waitForReadyRead(20);
            said += process.readAllStandardOutput();
        }
        const double recorded = mRecording.elapsed() / 1000.0;
        ::kill(pid_t(process.processId()), SIGKILL);
        const bool ended = process.waitForFinished(10000);
        said += process.readAllStandardOutput();
        return ended ? recorded : -1;
    }

private:
    QElapsedTimer mRecording;
};
