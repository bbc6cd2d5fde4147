#include "common/tool_runner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace common {

TToolRunner::TToolRunner(const QString &toolPath, QObject *parent)
    : QObject(parent), toolPath_(toolPath)
{
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (IsRunning())
            process_->kill();
    });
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
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(kTerminateGraceMs);
    }
    ReleaseChild();
}

void TToolRunner::ReleaseChild()
{
    killTimer_.stop();
    if (!process_)
        return;
    process_->disconnect(this);
    delete process_;
    process_ = nullptr;
}

bool TToolRunner::Start(const QStringList &arguments)
{
    KillNow();
    chunkIndex_ = -1;
    finished_ = false;
    terminated_ = false;
    exitStatus_ = QProcess::NormalExit;
    exitCode_ = -1;
    startError_.clear();

    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // With an open stdin ffmpeg can wait for ever on "Overwrite? [y/N]".
    process_->setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = getpid();
    process_->setChildProcessModifier([parent] {
        // The child dies with us, even when we crash or are killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        finished_ = true;
        exitCode_ = code;
        exitStatus_ = status;
        killTimer_.stop();
    });
    process_->start(toolPath_, arguments, QIODevice::ReadOnly);
    if (!process_->waitForStarted(-1)) {
        startError_ = process_->errorString();
        ReleaseChild();
        return false;
    }
    return true;
}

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
        if (process_->bytesAvailable() > 0) {
            chunk = process_->read(kChunkSize);
            const int zero = static_cast<int>(chunk.indexOf('\0'));
            if (zero >= 0)
                chunk.truncate(zero);
            ++chunkIndex_;
            return true;
        }
        if (process_->state() == QProcess::NotRunning) {
            if (!finished_) {
                // Ended without a finished signal (e.g. a crash seen first
                // through the pipe); collect the status.
                process_->waitForFinished(0);
                finished_ = true;
                exitCode_ = process_->exitCode();
                exitStatus_ = process_->exitStatus();
            }
            return false;
        }
        if (pump == Pump::Events) {
            QEventLoop loop;
            connect(process_, &QProcess::readyRead, &loop, &QEventLoop::quit);
            connect(process_, &QProcess::finished, &loop, &QEventLoop::quit);
            connect(process_, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
            connect(process_, &QObject::destroyed, &loop, &QEventLoop::quit);
            loop.exec();
        } else if (!process_->waitForReadyRead(-1)) {
            process_->waitForFinished(-1);
        }
    }
}

void TToolRunner::Terminate()
{
    if (!IsRunning())
        return;
    terminated_ = true;
    process_->terminate();
    if (!killTimer_.isActive())
        killTimer_.start(kTerminateGraceMs);
}

} // namespace common
