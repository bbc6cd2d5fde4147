#include "common/run_pause.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <csignal>

namespace common {

RunPause &RunPause::Instance()
{
    static RunPause pause;
    return pause;
}

void RunPause::SetPausable(bool pausable)
{
    if (!pausable)
        Resume();
    pausable_ = pausable;
}

bool RunPause::Pause()
{
    if (!pausable_ || paused_)
        return false;
    paused_ = true;
    emit PausedChanged(true);
    return true;
}

bool RunPause::Resume()
{
    if (!paused_)
        return false;
    paused_ = false;
    emit PausedChanged(false);
    return true;
}

namespace {

// The parent of a process from /proc/PID/stat: the field after the command
// name, which is in parentheses and may hold blanks and parentheses itself.
pid_t ParentOf(const QString &pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const int close = static_cast<int>(text.lastIndexOf(')'));
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : -1;
}

} // namespace

QList<pid_t> ProcessTree(pid_t root)
{
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number)
            children[ParentOf(entry)] << pid;
    }
    QList<pid_t> tree{root};
    for (int i = 0; i < tree.size(); ++i)
        tree << children.value(tree.at(i));
    return tree;
}

void SignalTree(pid_t root, int signal)
{
    if (root <= 0)
        return;
    // A process may start a child between the walk and its signal (a
    // reader forks its worker as it starts): once a stopped process can
    // start no more, a second walk finds what the first missed.
    QSet<pid_t> signalled;
    for (int walk = 0; walk < 8; ++walk) {
        bool found = false;
        for (const pid_t pid : ProcessTree(root)) {
            if (signalled.contains(pid))
                continue;
            ::kill(pid, signal);
            signalled.insert(pid);
            found = true;
        }
        if (!found || signal != SIGSTOP)
            return;
    }
}

PausingTimer::PausingTimer(QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    // A coarse timer may fire 5 % early: a grace time is a least time.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PausingTimer::timeout);
    connect(&RunPause::Instance(), &RunPause::PausedChanged, this, [this](bool paused) {
        if (paused && timer_.isActive()) {
            leftMs_ = std::max(0, timer_.remainingTime());
            timer_.stop();
        } else if (!paused && leftMs_ >= 0) {
            timer_.start(leftMs_);
            leftMs_ = -1;
        }
    });
}

void PausingTimer::Start(int ms)
{
    leftMs_ = -1;
    if (RunPause::Instance().Paused())
        leftMs_ = ms;
    else
        timer_.start(ms);
}

void PausingTimer::Stop()
{
    leftMs_ = -1;
    timer_.stop();
}

} // namespace common
