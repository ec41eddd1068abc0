/*
 * Carries process signals into the Qt event loop through a pipe shared by the whole process, so
 * one object at a time can watch. The constructor has the pipe and its notifier ready before it
 * installs the handlers, and the destructor restores the default actions before it closes the
 * pipe.
 */
#include "app/TerminationSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (gPipe[1] >= 0) {
        ssize_t written = ::write(gPipe[1], &byte, 1);
        (void)written; // a full pipe already holds a pending request
    }
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (gPipe[0] >= 0) {
        qWarning() << Q_FUNC_INFO << "termination signals already watched";
        return;
    }
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the loop in readPipe
    // ends once the pipe is empty.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << Q_FUNC_INFO << "no pipe for termination signals:" << strerror(errno);
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    mNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // An object that failed to set up owns neither pipe nor handlers and must leave another's
    // alone.
    if (!mNotifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    delete mNotifier;
    mNotifier = nullptr;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(int(bytes[i]));
    }
}
