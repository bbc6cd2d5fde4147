/*
 * Runs one external tool at a time, optionally fed through a pipe by a second process, and hands
 * on the tool's merged output in chunks. Launch ends any previous run, resets the per-run state
 * and starts both children, each set to die with this program. The output is either pulled with
 * ReadChunk or, after Follow, pushed as ChunkRead signals closed by one queued Ended. Either way,
 * the feeder is collected and the end logged once the tool has ended. Pauses, Terminate and
 * KillNow reach the children through SignalChildren.
 */
#include "common/tool_runner.h"

#include "common/item_log.h"
#include "common/run_pause.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace common {

void DiesWithProgram(QProcess *process, const QList<int> &keepOpen)
{
    const pid_t parent = getpid();
    // This runs in the child between fork and exec. The parent's pid is taken before the fork,
    // since in the child getpid names the child itself. Setting the descriptor flags to 0 drops
    // FD_CLOEXEC, so the descriptors in keepOpen stay open across exec.
    process->setChildProcessModifier([parent, keepOpen] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program ended between the fork and the line above.
        if (getppid() != parent)
            _exit(127);
        for (const int fd : keepOpen)
            fcntl(fd, F_SETFD, 0);
    });
}

TToolRunner::TToolRunner(const QString &toolPath, QObject *parent)
    : QObject(parent), toolPath_(toolPath)
{
    killTimer_.setSingleShot(true);
    // Armed by Terminate: a tool that has not ended kTerminateGraceMs after its SIGTERM gets
    // SIGKILL.
    connect(&killTimer_, &QTimer::timeout, this, [this] { SignalChildren(SIGKILL); });
    // Pause and resume reach the children only while followsPause_ is set.
    connect(&RunPause::Instance(), &RunPause::PausedChanged, this, [this](bool paused) {
        if (followsPause_)
            SignalChildren(paused ? SIGSTOP : SIGCONT);
    });
}

void TToolRunner::SignalChildren(int signal)
{
    // Each child still running has its pid passed to SignalTree, the feeder first. A child that
    // has already ended is left alone.
    if (feeder_ && feeder_->state() != QProcess::NotRunning)
        SignalTree(static_cast<pid_t>(feeder_->processId()), signal);
    if (IsRunning())
        SignalTree(static_cast<pid_t>(process_->processId()), signal);
}

TToolRunner::~TToolRunner()
{
    KillNow();
}

bool TToolRunner::IsRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

void TToolRunner::KillNow()
{
    // Whatever the tools started goes with them: a child left behind would
    // be handed to init and run on.
    SignalChildren(SIGKILL);
    // Blocks for up to kTerminateGraceMs per child, so that each one is reaped before ReleaseChild
    // deletes it.
    if (feeder_ && feeder_->state() != QProcess::NotRunning)
        feeder_->waitForFinished(kTerminateGraceMs);
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning)
        process_->waitForFinished(kTerminateGraceMs);
    ReleaseChild();
}

void TToolRunner::ReleaseChild()
{
    killTimer_.stop();
    delete feeder_;
    feeder_ = nullptr;
    if (!process_)
        return;
    // Disconnected first, so that the finished handlers connected by Launch and Follow do not
    // touch this runner while the process is deleted.
    process_->disconnect(this);
    delete process_;
    process_ = nullptr;
}

void TToolRunner::CollectFeeder()
{
    if (!feeder_)
        return;
    // With its reader gone the feeder ends on its next write.
    if (!feeder_->waitForFinished(kTerminateGraceMs)) {
        SignalTree(static_cast<pid_t>(feeder_->processId()), SIGKILL);
        feeder_->waitForFinished(kTerminateGraceMs);
    }
    // A feeder that had to be killed, or that exited with a nonzero code, counts as failed.
    feederSucceeded_ = feeder_->exitStatus() == QProcess::NormalExit && feeder_->exitCode() == 0;
    feederErrors_ = feeder_->readAllStandardError();
    if (log_) {
        log_->Line("-- the reader's messages:");
        log_->Output(feederErrors_);
        log_->Line(QString("-- the reader ") + (feederSucceeded_ ? "succeeded" : "failed"));
    }
    delete feeder_;
    feeder_ = nullptr;
}

bool TToolRunner::Start(const QStringList &arguments)
{
    return Launch(arguments, QString(), QStringList());
}

bool TToolRunner::StartFed(const QString &feederPath, const QStringList &feederArguments,
                           const QStringList &arguments)
{
    return Launch(arguments, feederPath, feederArguments);
}

bool TToolRunner::Launch(const QStringList &arguments, const QString &feederPath,
                         const QStringList &feederArguments)
{
    // The previous run is killed and released before the flags are reset, so none of its signals
    // lands in the new run's state. exitCode_ stays -1 until the tool ends.
    KillNow();
    following_ = false;
    endSent_ = false;
    chunkIndex_ = -1;
    finished_ = false;
    terminated_ = false;
    exitStatus_ = QProcess::NormalExit;
    exitCode_ = -1;
    startError_.clear();
    feederSucceeded_ = false;
    feederErrors_.clear();
    endLogged_ = false;
    if (log_) {
        if (!feederPath.isEmpty())
            log_->Command(feederPath, feederArguments);
        log_->Command(toolPath_, arguments);
    }

    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    if (feederPath.isEmpty()) {
        // With an open stdin ffmpeg can wait for ever on "Overwrite? [y/N]".
        process_->setStandardInputFile(QProcess::nullDevice());
    } else {
        feeder_ = new QProcess;
        feeder_->setStandardInputFile(QProcess::nullDevice());
        // The tool starts first. When it cannot start, the feeder is deleted without ever
        // starting; when the feeder cannot start, KillNow ends the tool that is already running.
        feeder_->setStandardOutputProcess(process_);
        DiesWithProgram(feeder_);
    }
    DiesWithProgram(process_);
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        finished_ = true;
        exitCode_ = code;
        exitStatus_ = status;
        killTimer_.stop();
    });
    // ReadOnly: the tool's input comes only from the null device or from the feeder.
    process_->start(toolPath_, arguments, QIODevice::ReadOnly);
    if (!process_->waitForStarted(-1)) {
        startError_ = process_->errorString();
        if (log_)
            log_->Line("-- could not be started: " + startError_);
        ReleaseChild();
        return false;
    }
    if (feeder_) {
        feeder_->start(feederPath, feederArguments);
        if (!feeder_->waitForStarted(-1)) {
            startError_ = feeder_->errorString();
            KillNow();
            return false;
        }
    }
    // Started during a pause (between two passes): it waits for Resume too.
    if (followsPause_ && RunPause::Instance().Paused())
        SignalChildren(SIGSTOP);
    return true;
}

bool TToolRunner::TakeChunk(QByteArray &chunk)
{
    chunk.clear();
    if (!process_ || process_->bytesAvailable() <= 0)
        return false;
    chunk = process_->read(kChunkSize);
    // Output is treated as text: a NUL byte ends it, and the rest of that chunk is neither logged
    // nor emitted. A chunk left empty still counts. chunkIndex_ starts at -1, so the first chunk
    // is 0.
    const int zero = static_cast<int>(chunk.indexOf('\0'));
    if (zero >= 0)
        chunk.truncate(zero);
    if (log_)
        log_->Output(chunk);
    ++chunkIndex_;
    return true;
}

void TToolRunner::Follow()
{
    // Push mode, set up once per run. This finished handler is connected after Launch's, so the
    // exit status is already stored when the last drain runs and FollowedEnd is queued.
    if (!process_ || following_)
        return;
    following_ = true;
    connect(process_, &QProcess::readyRead, this, &TToolRunner::DrainChunks);
    connect(process_, &QProcess::finished, this, [this] {
        // What the tool wrote last comes before its end; the handlers of
        // Ended may start the next tool, which deletes this process, so the
        // end is sent once this signal is over.
        DrainChunks();
        QMetaObject::invokeMethod(this, &TToolRunner::FollowedEnd, Qt::QueuedConnection);
    });
    // Output that came before Follow.
    QMetaObject::invokeMethod(this, &TToolRunner::DrainChunks, Qt::QueuedConnection);
}

void TToolRunner::DrainChunks()
{
    QByteArray chunk;
    QPointer<QProcess> process = process_;
    // A ChunkRead handler may kill or restart the runner, which deletes or replaces the process.
    // The QPointer and the comparison stop the loop when that happens.
    while (process && process == process_ && following_ && TakeChunk(chunk))
        emit ChunkRead(chunk);
}

void TToolRunner::FollowedEnd()
{
    // endSent_ makes Ended come once per run. A process that is still running means this queued
    // call came too early.
    if (!process_ || !following_ || endSent_ || process_->state() != QProcess::NotRunning)
        return;
    DrainChunks();
    // A ChunkRead handler in that last drain may have released the process.
    if (!process_)
        return;
    endSent_ = true;
    CollectFeeder();
    LogEnd();
    emit Ended();
}

// Pull mode. It returns true with each chunk and false once the tool has ended and all its output
// is taken; at that point it collects the feeder and logs the end. Pump::Events keeps the
// program's events flowing while it waits, while the other mode blocks.
bool TToolRunner::ReadChunk(QByteArray &chunk, Pump pump)
{
    chunk.clear();
    if (!process_)
        return false;
    if (pump == Pump::Events)
        QCoreApplication::processEvents();
    for (;;) {
        if (!process_)
            return false;
        if (TakeChunk(chunk))
            return true;
        if (process_->state() == QProcess::NotRunning) {
            if (!finished_) {
                // Ended without a finished signal (e.g. a crash seen first
                // through the pipe); collect the status.
                process_->waitForFinished(0);
                finished_ = true;
                exitCode_ = process_->exitCode();
                exitStatus_ = process_->exitStatus();
            }
            CollectFeeder();
            LogEnd();
            return false;
        }
        if (pump == Pump::Events) {
            QEventLoop loop;
            connect(process_, &QProcess::readyRead, &loop, &QEventLoop::quit);
            connect(process_, &QProcess::finished, &loop, &QEventLoop::quit);
            connect(process_, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
            // Also quits when a handler run inside this nested loop deletes the process.
            connect(process_, &QObject::destroyed, &loop, &QEventLoop::quit);
            loop.exec();
        } else if (!process_->waitForReadyRead(-1)) {
            process_->waitForFinished(-1);
        }
    }
}

void TToolRunner::LogEnd()
{
    if (!log_ || endLogged_)
        return;
    endLogged_ = true;
    // CrashExit: the tool was ended by a signal. terminated_ tells whether that signal came from
    // Terminate.
    if (exitStatus_ == QProcess::CrashExit)
        log_->Line("-- ended by a signal" + QString(terminated_ ? " (stopped)" : ""));
    else
        log_->Line("-- exit status " + QString::number(exitCode_));
}

void TToolRunner::Terminate()
{
    if (!IsRunning())
        return;
    terminated_ = true;
    SignalChildren(SIGTERM);
    // A stopped tool takes its SIGTERM only once it goes on.
    if (followsPause_ && RunPause::Instance().Paused())
        SignalChildren(SIGCONT);
    // The timer is not restarted while it is already armed, so repeated calls do not put off the
    // SIGKILL. The finished handler stops it when the tool ends in time.
    if (!killTimer_.isActive())
        killTimer_.start(kTerminateGraceMs);
}

} // namespace common
