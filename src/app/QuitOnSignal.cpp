/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit of the Qt event loop. The handler writes one byte
 * into one end of a socket pair, and a socket notifier on the other end reads it on the main
 * thread and calls quit.
 */
#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int GSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // Only async-signal-safe work here: wake the event loop through the socket.
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(GSignalPipe[0], &c, 1);
}
} // namespace

void InstallQuitOnSignal(QCoreApplication& AApp) {
    // If the socket pair cannot be made, no handler is installed and the signals keep their
    // default behaviour.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, GSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(GSignalPipe[1], QSocketNotifier::Read, &AApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &AApp, [notifier] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(GSignalPipe[1], &c, 1);
        // Disabled after the first signal: later signals only fill the socket and never quit
        // again.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}
