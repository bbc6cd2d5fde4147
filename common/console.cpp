/*
 * Turns terminal signals into calls on the event loop and draws progress on stderr. Each signal
 * handler only writes one byte into its own pipe. A QSocketNotifier on that pipe's read end then
 * runs the stop, pause/resume or stop-after action on the context object's thread, where that work
 * can be done. ConsoleProgress remembers the last values it showed and redraws only when they
 * change. LineSafeName quotes file names so that each one prints on a single line.
 */
#include "common/console.h"

#include "common/run.h"
#include "common/run_pause.h"

#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace common {

namespace {

// A single stream on stderr, made on first use and shared by every progress call.
QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Shared by every StopOnInterrupt. The pipe is made once; the handler writes to the end at index 1
// and the notifier reads the end at index 0.
int signalPipe[2] = {-1, -1};

// A handler may do little more than write(2). The byte's value is never looked at; its arrival
// alone wakes the notifier.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

int suspendPipe[2] = {-1, -1};

// The byte tells which: 'Z' for Ctrl+Z, 'C' for fg/bg.
void OnSuspendSignal(int signal)
{
    // SIGCONT is the only other signal routed to this handler.
    const char byte = signal == SIGTSTP ? 'Z' : 'C';
    [[maybe_unused]] const ssize_t written = ::write(suspendPipe[1], &byte, 1);
}

int stopAfterPipe[2] = {-1, -1};

void OnStopAfterSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopAfterPipe[1], &byte, 1);
}

} // namespace

ConsoleProgress::ConsoleProgress() : terminal_(::isatty(STDERR_FILENO) == 1)
{
}

void ConsoleProgress::SetName(const QString &name)
{
    name_ = name;
}

void ConsoleProgress::Show(int current, int total)
{
    // A line with no item on it (the bars reset before the first one
    // starts) says nothing.
    if (!terminal_ && name_.isEmpty())
        return;
    // Off a terminal, only a change of total prints a new line. On a terminal, a change of either
    // value redraws the bar. For example, (12, 40) after (10, 40) redraws the bar but writes
    // nothing to a file.
    if (total == lastTotal_ && (!terminal_ || current == lastCurrent_))
        return;
    lastTotal_ = total;
    lastCurrent_ = current;
    if (terminal_) {
        // Thirty cells stand for 0 to 100 percent: a total of 50 gives 15 '#' followed by 15
        // spaces.
        const int filled = total * 30 / 100;
        // "\r" returns to the start of the line, and ESC[K clears whatever a longer earlier line
        // left after the new text.
        Err() << "\r[" << QString(filled, '#') << QString(30 - filled, ' ') << "] "
              << QString::number(total).rightJustified(3) << "%  " << name_ << " " << current
              << "%\x1b[K";
    } else {
        Err() << total << "% " << name_ << '\n';
    }
    Err().flush();
}

void ConsoleProgress::Finish()
{
    // lastTotal_ stays -1 until something has been drawn, so no stray empty line is added when no
    // bar was shown.
    if (terminal_ && lastTotal_ >= 0) {
        Err() << '\n';
        Err().flush();
    }
}

QString ConsoleOutputFolderProblem(const QString &folder)
{
    // A problem the folder check finds is returned with the folder appended; otherwise
    // FolderRefusal's answer is returned as it stands.
    if (const QString problem = OutputFolderProblem(folder); !problem.isEmpty())
        return problem + " (" + folder + ")";
    return FolderRefusal(folder, "output folder");
}

QString LineSafeName(const QString &name)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    // A leading quote also forces quoting. Otherwise a name that merely starts with " could be
    // read back as if it were the quoted form.
    if (!name.startsWith('"') && std::none_of(name.begin(), name.end(), isControl))
        return name;
    QString quoted = "\"";
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\a':
            quoted += "\\a";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\v':
            quoted += "\\v";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            // Other control characters become a three-digit octal escape: 0x1b gives \033.
            if (isControl(c))
                quoted += QString("\\%1").arg(c.unicode(), 3, 8, QChar('0'));
            else
                quoted += c;
        }
    }
    return quoted + "\"";
}

StopOnInterrupt::StopOnInterrupt(QObject *context, std::function<void()> stop)
{
    // A second instance reuses the existing pipe. If pipe() fails, no handler is installed and the
    // signals keep their default action.
    if (signalPipe[0] < 0 && ::pipe(signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        stop();
    });
    notifier_ = notifier;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal); // the terminal closed: stop and clean up as for Ctrl+C
}

StopOnInterrupt::~StopOnInterrupt()
{
    // Restores the default actions, not whatever handlers were installed before.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    delete notifier_;
}

PauseOnSuspend::PauseOnSuspend(QObject *context)
{
    if (suspendPipe[0] < 0 && ::pipe(suspendPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(suspendPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte;
        if (::read(suspendPipe[0], &byte, 1) != 1)
            return;
        // SIGCONT wrote 'C'. Resuming is all it needs, since the shell has already continued this
        // process.
        if (byte == 'C') {
            RunPause::Instance().Resume();
            return;
        }
        // The tools first, then ourselves, as the default action of
        // SIGTSTP would: the shell sees the job stopped.
        RunPause::Instance().Pause();
        ::raise(SIGSTOP);
    });
    notifier_ = notifier;
    struct sigaction action = {};
    action.sa_handler = OnSuspendSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the handler interrupts start again instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    sigaction(SIGCONT, &action, nullptr);
}

PauseOnSuspend::~PauseOnSuspend()
{
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    delete notifier_;
}

StopAfterOnSignal::StopAfterOnSignal(QObject *context, std::function<void()> stopAfter)
{
    if (stopAfterPipe[0] < 0 && ::pipe(stopAfterPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(stopAfterPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stopAfter] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(stopAfterPipe[0], &byte, 1);
        stopAfter();
    });
    notifier_ = notifier;
    // Only SIGUSR1 is routed to this handler; the byte's value is ignored.
    std::signal(SIGUSR1, OnStopAfterSignal);
}

StopAfterOnSignal::~StopAfterOnSignal()
{
    std::signal(SIGUSR1, SIG_DFL);
    delete notifier_;
}

} // namespace common
