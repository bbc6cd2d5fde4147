/*
 * Tests a runner that starts an external tool, reads its output in chunks and reports how the tool
 * ended. Each test writes a small shell script into one temporary directory through Tool and
 * starts it. ReadAll then drains the output and checks that the chunk indexes count up from zero.
 * Afterwards the tests check the exit status, termination, or that the child process is really
 * gone. Liveness is judged from outside through kill with signal 0 and /proc, and scripts that are
 * to be stopped print their pid first and then exec sleep, so the pid read stays that of the
 * sleeping process.
 */
#include "common/tool_runner.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using common::TToolRunner;

namespace {

// Answers whether pid names a live process that is not a zombie; signal 0 only probes existence
// and permission, nothing is delivered.
bool ProcessAlive(qint64 pid)
{
    // kill treats 0 and negative pids as process groups or every process, so those are answered
    // false before the call.
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // A zombie waiting for its parent is gone for our purpose.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // If stat can't be opened, for example because the process was reaped between the two checks,
    // the kill result stands.
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may itself hold ')' or blanks, so the search
        // runs from the last ')'; in "42 (sleep) Z ..." the state letter is two bytes past it.
        const int close = static_cast<int>(text.lastIndexOf(')'));
        if (close > 0 && text.mid(close + 2, 1) == "Z")
            return false;
    }
    return true;
}

// Polls every 20 ms until the process is gone or ms milliseconds pass; qWait keeps processing
// events between polls.
bool WaitUntilGone(qint64 pid, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (!ProcessAlive(pid))
            return true;
        QTest::qWait(20);
    }
    // One last look after the deadline, so a process that ended during the final wait still counts
    // as gone.
    return !ProcessAlive(pid);
}

} // namespace

class TestToolRunner : public QObject {
    Q_OBJECT

private:
    // One directory for the whole test object; it and every script in it are removed when the
    // object is destroyed.
    QTemporaryDir dir_;

    QString Tool(const char *name, const QByteArray &body)
    {
        return testing::WriteScript(dir_.path(), name, body);
    }

    // Drains the runner until ReadChunk returns false, concatenating chunks and optionally keeping
    // each one; pump is passed to every read.
    static QByteArray ReadAll(TToolRunner &runner, QList<QByteArray> *chunks = nullptr,
                              TToolRunner::Pump pump = TToolRunner::Pump::Events)
    {
        QByteArray all;
        QByteArray chunk;
        int expectedIndex = 0;
        while (runner.ReadChunk(chunk, pump)) {
            // QCOMPARE returns from its function on failure, which can't compile in a function
            // returning QByteArray, so it sits in a void lambda; a failure is recorded and the
            // loop goes on.
            [&] { QCOMPARE(runner.ChunkIndex(), expectedIndex); }();
            ++expectedIndex;
            all += chunk;
            if (chunks)
                chunks->append(chunk);
        }
        return all;
    }

private slots:
    // A path with no file makes Start fail with a message; afterwards reading yields nothing and
    // the runner reports not running.
    void missingTool()
    {
        TToolRunner runner(dir_.filePath("no-such-tool"));
        QVERIFY(!runner.Start({"-i", "x"}));
        QVERIFY(!runner.StartError().isEmpty());
        QByteArray chunk;
        QVERIFY(!runner.ReadChunk(chunk));
        runner.Terminate(); // nothing held: no effect
        QVERIFY(!runner.IsRunning());
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("normal");
        QTest::addColumn<int>("code");
        // An empty row output means nothing at all was read, not even an empty chunk's worth.
        QTest::newRow("no output") << QByteArray("exit 0\n") << QByteArray() << true << 0;
        QTest::newRow("status 3") << QByteArray("echo failing\nexit 3\n") << QByteArray("failing\n")
                                  << true << 3;
        // The shell kills itself with SEGV, so the end is abnormal and the code column is not
        // checked.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$\n") << QByteArray() << false << 0;
        // The sleep orders the two writes, so the merged stream has a fixed order.
        QTest::newRow("stderr merged") << QByteArray("echo out\nsleep 0.1\necho err >&2\n")
                                       << QByteArray("out\nerr\n") << true << 0;
        // read sees end of input at once, so x is empty; an open pipe would instead leave the
        // script waiting.
        QTest::newRow("stdin is the null device")
            << QByteArray("read x\necho \"got:$x\"\n") << QByteArray("got:\n") << true << 0;
        // Only "ab" comes back: the zero byte ends the chunk and "cd" after it never reaches the
        // reader.
        QTest::newRow("zero byte ends the chunk")
            << QByteArray("printf 'ab\\000cd'\n") << QByteArray("ab") << true << 0;
    }
    void exitStatuses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, output);
        QFETCH(bool, normal);
        QFETCH(int, code);
        TToolRunner runner(Tool("tool.sh", body));
        QVERIFY(runner.Start({}));
        QCOMPARE(ReadAll(runner), output);
        QVERIFY(runner.HasFinished());
        QCOMPARE(runner.ExitedNormally(), normal);
        // A crashed tool has no status code, so ExitCode is compared only after a normal exit.
        if (normal)
            QCOMPARE(runner.ExitCode(), code);
        QCOMPARE(runner.Succeeded(), normal && code == 0);
        // Terminate after the tool has ended, even twice, does not mark the run as terminated.
        runner.Terminate(); // after the end: no effect
        runner.Terminate();
        QVERIFY(!runner.WasTerminated());
    }

    void longOutputInChunks()
    {
        // tr turns the zero bytes into 'x', since a zero byte would end the chunk early.
        TToolRunner runner(Tool("long.sh", "head -c 10000 /dev/zero | tr '\\000' x\n"));
        QVERIFY(runner.Start({}));
        QList<QByteArray> chunks;
        const QByteArray all = ReadAll(runner, &chunks);
        QCOMPARE(all, QByteArray(10000, 'x'));
        QVERIFY(chunks.size() >= 3);
        for (const QByteArray &chunk : chunks)
            QVERIFY(chunk.size() <= TToolRunner::kChunkSize);
    }

    void argumentsPassedWhole()
    {
        // Blanks, a quote, a leading dash, non-ASCII text, an empty string and shell characters
        // must each arrive as one unchanged argument; the brackets make the empty one visible as
        // [].
        const QStringList args{
            "-i", "a file with blanks.mp4", "quote\"d", "-leading", "Grüße ☺", "", "$HOME;rm"};
        TToolRunner runner(Tool("args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"));
        QVERIFY(runner.Start(args));
        QByteArray expected;
        for (const QString &arg : args)
            expected += "[" + arg.toUtf8() + "]\n";
        QCOMPARE(ReadAll(runner), expected);
    }

    // With Pump::None the read blocks without running the event loop, so the 10 ms timer never
    // fires during the 0.2 s wait.
    void readWithoutPumping()
    {
        TToolRunner runner(Tool("slow.sh", "echo one\nsleep 0.2\necho two\n"));
        QVERIFY(runner.Start({}));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
        QCOMPARE(ReadAll(runner, nullptr, TToolRunner::Pump::None), QByteArray("one\ntwo\n"));
        QCOMPARE(ticks, 0);
    }

    // With the default pump, events keep running through 0.5 s of silence; 10 ticks of 20 ms asks
    // for about 200 ms of it, leaving room for a slow machine.
    void windowStaysLiveWhileSilent()
    {
        TToolRunner runner(Tool("silent.sh", "sleep 0.5\necho done\n"));
        QVERIFY(runner.Start({}));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(20);
        QCOMPARE(ReadAll(runner), QByteArray("done\n"));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void terminateSilentTool()
    {
        TToolRunner runner(Tool("sleeper.sh", "echo $$\nexec sleep 30\n"));
        QVERIFY(runner.Start({}));
        QByteArray chunk;
        QVERIFY(runner.ReadChunk(chunk));
        const qint64 pid = chunk.trimmed().toLongLong();
        // The timer fires during the blocking read below, which only works because that read pumps
        // events; runner as context drops the call if runner is gone.
        QTimer::singleShot(100, &runner, [&runner] { runner.Terminate(); });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!runner.ReadChunk(chunk));
        // The sleep would last 30 s, so returning within 1.5 s shows Terminate cut it short.
        QVERIFY(timer.elapsed() < 1500);
        QVERIFY(runner.WasTerminated());
        QVERIFY(!runner.Succeeded());
        QVERIFY(WaitUntilGone(pid, 1000));
    }

    void fedTool_data()
    {
        QTest::addColumn<QByteArray>("feeder");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("feederSucceeded");
        QTest::addColumn<QByteArray>("feederErrors");
        // The tool counts the lines the feeder writes into its standard input.
        QTest::newRow("fed to its end") << QByteArray("printf 'one\\ntwo\\n'\n")
                                        << QByteArray("2 lines\n") << true << QByteArray();
        // "half" is the one line that reaches the tool; the feeder's error output is collected
        // apart, and its exit status 1 fails only the feeder.
        QTest::newRow("feeder fails")
            << QByteArray("echo half\necho 'no such title' >&2\nexit 1\n")
            << QByteArray("1 lines\n") << false << QByteArray("no such title\n");
    }

    void fedTool()
    {
        QFETCH(QByteArray, feeder);
        // The tool counts the lines that reach its standard input.
        TToolRunner runner(Tool("count.sh", "echo \"$(wc -l) lines\"\n"));
        // The first list is the feeder's arguments, as writer.sh's use of $1 shows.
        QVERIFY(runner.StartFed(Tool("feeder.sh", feeder), {}, {}));
        // QTEST compares against the data column of the same name.
        QTEST(ReadAll(runner), "output");
        QVERIFY(runner.Succeeded());
        QTEST(runner.FeederSucceeded(), "feederSucceeded");
        QTEST(runner.FeederErrors(), "feederErrors");
    }

    void terminateEndsToolAndFeeder()
    {
        TToolRunner runner(Tool("reader.sh", "echo $$\nexec sleep 30\n"));
        // The feeder's standard output goes to the tool, so it reports its pid through a file
        // instead.
        const QString pidFile = dir_.filePath("feeder.pid");
        QVERIFY(
            runner.StartFed(Tool("writer.sh", "echo $$ > \"$1\"\nexec sleep 30\n"), {pidFile}, {}));
        QByteArray chunk;
        QVERIFY(runner.ReadChunk(chunk));
        const qint64 pid = chunk.trimmed().toLongLong();
        // Waits until the feeder has written its pid before reading the file.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 feederPid = file.readAll().trimmed().toLongLong();
        QTimer::singleShot(100, &runner, [&runner] { runner.Terminate(); });
        QVERIFY(!runner.ReadChunk(chunk));
        QVERIFY(!runner.Succeeded() && !runner.FeederSucceeded());
        QVERIFY(WaitUntilGone(pid, 1000));
        QVERIFY(WaitUntilGone(feederPid, 1000));
    }

    void killToolThatIgnoresTerminate()
    {
        // The trap makes the shell ignore TERM, and the loop keeps that shell as the process
        // instead of exec'ing sleep away.
        TToolRunner runner(
            Tool("stubborn.sh", "trap '' TERM\necho $$\nwhile :; do sleep 0.05; done\n"));
        QVERIFY(runner.Start({}));
        QByteArray chunk;
        QVERIFY(runner.ReadChunk(chunk));
        const qint64 pid = chunk.trimmed().toLongLong();
        QElapsedTimer timer;
        timer.start();
        // Terminate is called directly here, then reading goes on until the runner gives up on the
        // stubborn tool.
        runner.Terminate();
        while (runner.ReadChunk(chunk)) {
        }
        // The end must come no earlier than the grace period, less 100 ms of slack, and within 3 s
        // after it, showing a forced kill followed the ignored request.
        QVERIFY(timer.elapsed() >= TToolRunner::kTerminateGraceMs - 100);
        QVERIFY(timer.elapsed() < TToolRunner::kTerminateGraceMs + 3000);
        QVERIFY(!runner.ExitedNormally());
        QVERIFY(WaitUntilGone(pid, 1000));
    }

    void destroyedRunnerLeavesNoChild()
    {
        // Declared outside the block so the pid outlives the runner destroyed at the closing
        // brace.
        qint64 pid = 0;
        {
            TToolRunner runner(Tool("orphan.sh", "echo $$\nexec sleep 30\n"));
            QVERIFY(runner.Start({}));
            QByteArray chunk;
            QVERIFY(runner.ReadChunk(chunk));
            pid = chunk.trimmed().toLongLong();
            QVERIFY(ProcessAlive(pid));
        }
        QVERIFY(WaitUntilGone(pid, 1000));
    }

    void restartKillsEarlierChild()
    {
        TToolRunner runner(Tool("first.sh", "echo $$\nexec sleep 30\n"));
        QVERIFY(runner.Start({}));
        QByteArray chunk;
        QVERIFY(runner.ReadChunk(chunk));
        const qint64 pid = chunk.trimmed().toLongLong();
        // A second Start on the same runner must end the still running first child, and the output
        // then holds only the second script's line.
        runner.SetToolPath(Tool("second.sh", "echo second\n"));
        QVERIFY(runner.Start({}));
        QVERIFY(WaitUntilGone(pid, 1000));
        QCOMPARE(ReadAll(runner), QByteArray("second\n"));
    }

    void crashedProgramLeavesNoChild()
    {
        // A helper program built next to the test binary runs the given script and prints the
        // child's pid; the child must be gone after the helper has ended.
        const QString helper = QCoreApplication::applicationDirPath() + "/runner_helper";
        QByteArray output;
        testing::RunProgram(helper, {Tool("child.sh", "echo $$\nexec sleep 30\n")}, &output);
        const qint64 pid = output.trimmed().toLongLong();
        QVERIFY2(pid > 0, output.constData());
        QVERIFY(WaitUntilGone(pid, 2000));
    }
};

// A QCoreApplication main with no GUI; the moc include supplies the code for the Q_OBJECT class
// declared in this file.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_tool_runner.moc"
