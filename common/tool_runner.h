#pragma once
// Runs one console tool as a child process and hands its merged standard
// output and standard error to the caller in chunks.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace common {

class ItemLog;

// The child of process is killed when this program ends, however it ends
// (a crash, SIGKILL, SIGTERM), instead of running on under init. Set
// before start(); the thread that starts it must outlive the child.
// keepOpen: descriptors of this program the child inherits (they lose
// their close-on-exec flag in the child only).
void DiesWithProgram(QProcess *process, const QList<int> &keepOpen = {});

class TToolRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkSize = 4095;
    // How long a tool may take to end after Terminate before it is killed.
    static constexpr int kTerminateGraceMs = 2000;

    enum class Pump {
        Events, // the window stays live while the tool is silent
        None    // block without handling events (the media probe)
    };

    explicit TToolRunner(const QString &toolPath = QString(), QObject *parent = nullptr);
    ~TToolRunner() override;

    QString ToolPath() const { return toolPath_; }
    void SetToolPath(const QString &toolPath) { toolPath_ = toolPath; }

    // Starts the tool with these arguments, each handed over as it is (no
    // shell, no splitting). Its standard input is the null device. A child
    // still held from an earlier run is killed first. Returns false, with the
    // reason in StartError(), when the tool could not be started.
    bool Start(const QStringList &arguments);
    // The same with the tool's standard input fed by another program's
    // standard output, through a pipe. Terminate and the end of the tool end
    // that program too; its own messages (stderr) are kept apart.
    bool StartFed(const QString &feederPath, const QStringList &feederArguments,
                  const QStringList &arguments);

    // Hands over the next chunk: at most 4095 bytes of output, cut at the
    // first zero byte. Returns false once the output has ended.
    bool ReadChunk(QByteArray &chunk, Pump pump = Pump::Events);

    // The same chunks without waiting: after Follow (called right after a
    // Start) every chunk comes as ChunkRead, in order, and the end of the
    // output as Ended, on this object's thread, from the event loop that
    // already runs. Nothing waits for the tool; ReadChunk is not used then.
    void Follow();

    // Index of the chunk ReadChunk handed over last: 0 for a run's first.
    int ChunkIndex() const { return chunkIndex_; }

    // Asks the child to end (SIGTERM, after which ffmpeg still closes a
    // playable file) and kills it when it has not ended within the grace
    // time. Does nothing without a running child.
    void Terminate();

    bool IsRunning() const;
    // A runner of a conversion run stops its tool (and the feeder, with
    // everything they started) while the run is paused; see RunPause.
    void SetFollowsPause(bool follows) { followsPause_ = follows; }
    // While set, the command lines, all the output and the ends of the tool
    // (and of its feeder) go to this item's log too.
    void SetLog(ItemLog *log) { log_ = log; }

    bool WasTerminated() const { return terminated_; }
    QString StartError() const { return startError_; }

    // Known once the output has ended.
    bool HasFinished() const { return finished_; }
    bool ExitedNormally() const { return finished_ && exitStatus_ == QProcess::NormalExit; }
    int ExitCode() const { return exitCode_; }
    // Ended by itself with status 0.
    bool Succeeded() const { return ExitedNormally() && exitCode_ == 0; }
    // The feeder of StartFed ended by itself with status 0; its messages.
    bool FeederSucceeded() const { return feederSucceeded_; }
    QByteArray FeederErrors() const { return feederErrors_; }

signals:
    // The next chunk of a followed tool; ChunkIndex() is its index.
    void ChunkRead(const QByteArray &chunk);
    // A followed tool's output has ended; its exit is known (HasFinished).
    void Ended();

private:
    // Hands every chunk now buffered to ChunkRead.
    void DrainChunks();
    // Reads the next chunk already buffered; false when none is.
    bool TakeChunk(QByteArray &chunk);
    // The exit is known: feeder collected, end logged, Ended sent.
    void FollowedEnd();
    bool following_ = false;
    bool endSent_ = false;

    bool Launch(const QStringList &arguments, const QString &feederPath,
                const QStringList &feederArguments);
    void ReleaseChild();
    void KillNow();
    void CollectFeeder();
    // SIGSTOP or SIGCONT to the tool's and the feeder's process trees.
    void SignalChildren(int signal);

    QString toolPath_;
    QProcess *process_ = nullptr;
    QProcess *feeder_ = nullptr;
    bool feederSucceeded_ = false;
    QByteArray feederErrors_;
    QTimer killTimer_;
    QString startError_;
    int chunkIndex_ = -1;
    bool finished_ = false;
    bool terminated_ = false;
    bool followsPause_ = false;
    ItemLog *log_ = nullptr;
    // The end has been written to the log.
    bool endLogged_ = false;
    void LogEnd();
    QProcess::ExitStatus exitStatus_ = QProcess::NormalExit;
    int exitCode_ = -1;
};

} // namespace common
