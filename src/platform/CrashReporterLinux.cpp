/*
 * Installs fatal-signal handlers and a terminate handler that append a plain-text crash report to
 * a file whose path Install copies into a fixed global buffer. Both handlers share the same
 * writers: OpenReport opens that path for appending, WriteHeader adds the time and process id, and
 * WriteStack dumps up to 64 frames straight to the descriptor. The signal handler only reads
 * globals prepared by Install and formats numbers by hand instead of calling a formatting library.
 * After writing, it restores the action saved at install time and raises the signal again, so the
 * earlier disposition decides how the process ends.
 */
#include "platform/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// Everything the signal handler reads is prepared beforehand: it may only use functions that are
// safe in a signal handler.
char GReportPath[4096] = {};
// Set by the first Install; later calls only rewrite GReportPath and then return before touching
// handlers.
std::atomic<bool> GInstalled{false};

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// One saved previous action per entry of FatalSignals, at the same index; Install fills it and
// OnFatalSignal puts it back.
struct sigaction GPreviousActions[sizeof(FatalSignals) / sizeof(FatalSignals[0])];

// Loops because write may accept fewer bytes than asked; an error or a zero-byte write abandons
// the rest instead of retrying.
void WriteAll(int AFd, const char* AText, std::size_t ALen) {
    while (ALen > 0) {
        const ssize_t n = ::write(AFd, AText, ALen);
        if (n <= 0)
            return;
        AText += n;
        ALen -= static_cast<std::size_t>(n);
    }
}

void WriteText(int AFd, const char* AText) {
    WriteAll(AFd, AText, std::strlen(AText));
}

// Digits are produced right to left into buf, and pos > 1 keeps the first byte free for a sign.
// Negation is done in unsigned arithmetic so the lowest long long still converts: -42 gives v =
// 42, then '2', '4', then '-', and "-42" is written.
void WriteNumber(int AFd, long long AValue) {
    char buf[32];
    int pos = sizeof(buf);
    const bool negative = AValue < 0;
    unsigned long long v =
        negative ? 0ULL - static_cast<unsigned long long>(AValue) : static_cast<unsigned long long>(AValue);
    do {
        buf[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && pos > 1);
    if (negative)
        buf[--pos] = '-';
    WriteAll(AFd, buf + pos, sizeof(buf) - static_cast<std::size_t>(pos));
}

const char* SignalName(int ASignal) {
    switch (ASignal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

// Returns -1 when Install never stored a path, so the handlers skip the report but still go on to
// end the process.
int OpenReport() {
    if (GReportPath[0] == '\0')
        return -1;
    // O_APPEND puts each crash after the earlier ones; 0600 limits a new file to its owner.
    return ::open(GReportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void WriteHeader(int AFd) {
    WriteText(AFd, "==== Tallwyn Notes crash report ====\ntime (seconds since 1970-01-01 UTC): ");
    WriteNumber(AFd, static_cast<long long>(::time(nullptr)));
    WriteText(AFd, "\nprocess: ");
    WriteNumber(AFd, static_cast<long long>(::getpid()));
    WriteText(AFd, "\n");
}

// backtrace_symbols_fd writes the symbol lines directly to the descriptor and so needs no heap
// buffer, unlike backtrace_symbols.
void WriteStack(int AFd) {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    WriteText(AFd, "stack:\n");
    ::backtrace_symbols_fd(frames, n, AFd);
    WriteText(AFd, "\n");
}

void OnFatalSignal(int ASignal, siginfo_t* AInfo, void*) {
    const int fd = OpenReport();
    if (fd >= 0) {
        WriteHeader(fd);
        WriteText(fd, "cause: ");
        WriteText(fd, SignalName(ASignal));
        // The faulting address is printed only for memory faults, as a signed decimal, so an
        // address with the top bit set shows as negative.
        if (AInfo && (ASignal == SIGSEGV || ASignal == SIGBUS)) {
            WriteText(fd, " at address ");
            WriteNumber(fd, static_cast<long long>(reinterpret_cast<std::intptr_t>(AInfo->si_addr)));
        }
        WriteText(fd, "\n");
        WriteStack(fd);
        ::close(fd);
    }
    // Hand the signal on to whoever handled it before (the default action ends the process).
    for (std::size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i)
        if (FatalSignals[i] == ASignal)
            ::sigaction(ASignal, &GPreviousActions[i], nullptr);
    ::raise(ASignal);
}

// Runs as the std::terminate handler; rethrowing current_exception is the only way to reach what()
// of the exception that was not caught.
[[noreturn]] void OnTerminate() {
    const int fd = OpenReport();
    if (fd >= 0) {
        WriteHeader(fd);
        WriteText(fd, "cause: uncaught exception");
        if (std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                WriteText(fd, ": ");
                WriteText(fd, ex.what());
            } catch (...) {
                WriteText(fd, " of an unknown type");
            }
        }
        WriteText(fd, "\n");
        WriteStack(fd);
        ::close(fd);
    }
    // The abort that follows is already reported.
    std::signal(SIGABRT, SIG_DFL);
    // abort raises SIGABRT, which now takes its default action instead of entering OnFatalSignal
    // and writing a second report.
    std::abort();
}

} // namespace

// The path is copied on every call and cut to 4095 bytes, so the terminating NUL always fits the
// buffer.
void TvqCrashReporter::Install(const QString& AReportFile) {
    // The folder must be there when the crash comes; a handler cannot make it.
    QDir().mkpath(QFileInfo(AReportFile).absolutePath());
    const QByteArray path = QFile::encodeName(AReportFile);
    const std::size_t len = std::min(static_cast<std::size_t>(path.size()), sizeof(GReportPath) - 1);
    std::memcpy(GReportPath, path.constData(), len);
    GReportPath[len] = '\0';

    // exchange lets only the first caller go on to install handlers; any later call keeps the
    // handlers and only changes the path.
    if (GInstalled.exchange(true))
        return;
    // The first call of backtrace() loads the unwinder; do it now, not inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // A stack overflow leaves no stack for the handler: give it one of its own.
    static char altStack[64 * 1024];
    // SA_ONSTACK below makes the handlers run on this static buffer.
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof(altStack);
    ::sigaltstack(&ss, nullptr);

    for (std::size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFatalSignal;
        // SA_RESETHAND resets the action to the default on entry, so a second fault inside the
        // handler ends the process instead of entering it again.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(FatalSignals[i], &sa, &GPreviousActions[i]);
    }
    std::set_terminate(OnTerminate);
}

QString TvqCrashReporter::ReportFile() {
    // Empty when Install was never called.
    return QFile::decodeName(GReportPath);
}
