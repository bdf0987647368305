/*
 * Routes SIGTERM and SIGINT through a self-pipe. The handler writes the signal number as one byte
 * into a non-blocking pipe, and a QSocketNotifier on the read end calls drain() from the event
 * loop, which emits terminationRequested once per byte. The pipe is a process-wide global created
 * on first construction; the destructor only restores the default handlers.
 */
#include "core/shell/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tovi::app {

namespace {

// Read end at index 0, write end at index 1; both stay -1 until pipe2 succeeds.
int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    // write may change errno, and the interrupted code may be reading errno, so it is restored
    // afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void install(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    ::signal(SIGPIPE, SIG_IGN);
    // If pipe2 fails, no notifier or handler is installed, so both signals keep their default
    // action.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    install(&onSignal);
}

TerminationSignals::~TerminationSignals() { install(SIG_DFL); }

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        // The read end is non-blocking, so an empty pipe returns -1 and ends the loop instead of
        // stalling the event loop.
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT terminationRequested(bytes[i]);
    }
}

} // namespace tovi::app
