// Conversions spread over several machines: scripts/run-on-machines.sh runs
// job files through GNU parallel over ssh on two "machines", sshd instances
// on 127.0.0.1 that this test starts (tests/ssh_node.sh: each with a home of
// its own), with a private key, host key and ssh configuration. The recipe
// is the README's: export the jobs, then run them on the machines, with
// shared storage or with the files carried there and back.

#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

constexpr int kRunTimeoutMs = 600000; // only to catch a hang: ssh is slow on a busy machine
const QString kProfile = "MP4 - H.264 AAC";

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

QString UserName()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// One line of parallel's job log.
struct JobLogLine {
    int seq = 0;
    QString host;
    int exitValue = -1;
    QString command;
};

QList<JobLogLine> ReadJobLog(const QString &path)
{
    QList<JobLogLine> lines;
    const QList<QByteArray> rows = testing::ReadAll(path).split('\n');
    for (const QByteArray &row : rows) {
        const QList<QByteArray> cells = row.split('\t');
        if (cells.size() < 9 || cells.at(0) == "Seq")
            continue;
        lines.append({cells.at(0).toInt(), QString::fromUtf8(cells.at(1)), cells.at(6).toInt(),
                      QString::fromUtf8(cells.at(8))});
    }
    return lines;
}

// The clip converted: a video stream, and the clip's second.
bool IsConvertedClip(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QJsonArray streams = testing::Probe(path).value("streams").toArray();
    for (const QJsonValue &stream : streams)
        if (stream.toObject().value("codec_type").toString() == "video")
            return qAbs(testing::ProbeDuration(path) - 1.0) < 0.25;
    return false;
}

} // namespace

class TestMachines : public QObject {
    Q_OBJECT

public:
    ~TestMachines() override { StopNodes(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        for (const char *tool : {"parallel", "rsync", "ssh", "ssh-keygen", "unshare", "perl"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(
                    qPrintable(QString("%1 is not installed (scripts/install-deps.sh)").arg(tool)));
        sshd_ = QStandardPaths::findExecutable("sshd", {"/usr/sbin", "/usr/local/sbin", "/sbin"});
        if (sshd_.isEmpty())
            QSKIP("sshd is not installed (scripts/install-deps.sh)");

        QVERIFY(testing::RunProgram("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f",
                                                   dir_.filePath("key")}) == 0);
        QVERIFY(testing::RunProgram("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f",
                                                   dir_.filePath("host_key")}) == 0);
        QVERIFY(QFile::copy(dir_.filePath("key.pub"), dir_.filePath("authorized_keys")));

        QString why;
        for (const QString &name : {QString("nodeA"), QString("nodeB")})
            if (!StartNode(name, &why))
                QSKIP(qPrintable("sshd cannot start here (a test machine needs a mount namespace "
                                 "of its own, as root): " +
                                 why));
        // A machine that is down: a port nothing listens on.
        ports_["nodeDown"] = FreePort();
        WriteSshConfig();

        // One clip, copied: a second of tiny video and sound.
        const QString clip = dir_.filePath("clip.avi");
        QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "mp2"}, true,
                                  true, "160x120"));
    }

    void cleanupTestCase()
    {
        StopNodes();
        for (const auto &node : nodes_)
            QVERIFY(node.second->state() == QProcess::NotRunning);
    }

    // Shared storage: the machines see this folder at the same place; each
    // job runs in it there. The job log names the machine of every job, and
    // the item's log lies in that machine's home.
    void sharedStorage()
    {
        const QString work = MakeWork("shared", {"a b.avi", "c.avi", "d.avi", "e.avi"});
        const QStringList jobs = ExportJobs(work);
        QCOMPARE(jobs.size(), 4);
        QByteArray out;
        QByteArray err;
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeA,1/nodeB"}, jobs, &out, &err), 0);
        for (const QString &name : QStringList{"a b", "c", "d", "e"})
            QVERIFY2(IsConvertedClip(work + "/out/" + name + ".mp4"), qPrintable(name + err));
        QCOMPARE(out.count("Complete\t"), 4);

        const QList<JobLogLine> log = ReadJobLog(work + "/jobs.log");
        QCOMPARE(log.size(), 4);
        QSet<QString> hosts;
        for (const JobLogLine &line : log) {
            QCOMPARE(line.exitValue, 0);
            hosts.insert(line.host);
        }
        QCOMPARE(hosts, (QSet<QString>{"nodeA", "nodeB"}));
        for (const QString &host : hosts)
            QVERIFY2(!ItemLogs(host).isEmpty(), qPrintable(host));
    }

    // No shared storage: each job file and its input (relative paths) go to
    // a private folder on the machine, the output comes back to the same
    // relative path here, and nothing stays behind there.
    void transferredFiles()
    {
        const QString work = MakeWork("transfer", {"f g.avi", "h.avi", "i.avi"});
        const QStringList jobs = ExportJobs(work);
        QCOMPARE(jobs.size(), 3);
        QByteArray err;
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeA,1/nodeB", "--transfer"}, jobs, nullptr,
                               &err),
                 0);
        for (const QString &name : QStringList{"f g", "h", "i"})
            QVERIFY2(IsConvertedClip(work + "/out/" + name + ".mp4"), qPrintable(name + err));
        const QList<JobLogLine> log = ReadJobLog(work + "/jobs.log");
        QCOMPARE(log.size(), 3);
        for (const JobLogLine &line : log) {
            QCOMPARE(line.exitValue, 0);
            QVERIFY(line.host == "nodeA" || line.host == "nodeB");
        }
        // The copies on the machines are gone; the machines never saw the
        // local folder's path.
        for (const QString &host : QStringList{"nodeA", "nodeB"}) {
            const QString copies = NodeHome(host) + "/.parallel/tmp";
            QVERIFY2(FilesUnder(copies).isEmpty(), qPrintable(FilesUnder(copies).join(", ")));
        }
    }

    // A job that failed (its input was not there yet) is the only one that
    // --resume-failed runs again.
    void resumeFailed()
    {
        const QString work = MakeWork("resume", {"j.avi", "k.avi", "l.avi"});
        const QStringList jobs = ExportJobs(work);
        QCOMPARE(jobs.size(), 3);
        QVERIFY(QFile::rename(work + "/clips/k.avi", work + "/k.avi.later"));
        QByteArray err;
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeA,1/nodeB"}, jobs, nullptr, &err), 1);
        QList<JobLogLine> log = ReadJobLog(work + "/jobs.log");
        QCOMPARE(log.size(), 3);
        // The jobs run in the order given, by name: k's is the second.
        const int failedSeq = 2;
        for (const JobLogLine &line : log)
            QCOMPARE(line.exitValue, line.seq == failedSeq ? 1 : 0);
        QVERIFY(!QFileInfo::exists(work + "/out/k.mp4"));
        const QDateTime jDone = QFileInfo(work + "/out/j.mp4").lastModified();

        QVERIFY(QFile::rename(work + "/k.avi.later", work + "/clips/k.avi"));
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeA,1/nodeB", "--resume-failed"}, jobs,
                               nullptr, &err),
                 0);
        log = ReadJobLog(work + "/jobs.log");
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.last().seq, failedSeq);
        QCOMPARE(log.last().exitValue, 0);
        QVERIFY2(IsConvertedClip(work + "/out/k.mp4"), err.constData());
        QCOMPARE(QFileInfo(work + "/out/j.mp4").lastModified(), jDone);
    }

    // A machine that is down fails its jobs with 255; with --retries they
    // run again on the other machine.
    void deadMachineRetried()
    {
        const QString work = MakeWork("retry", {"m.avi", "n.avi", "o.avi"});
        const QStringList jobs = ExportJobs(work);
        QByteArray err;
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeDown,1/nodeA", "--retries", "2"}, jobs,
                               nullptr, &err),
                 0);
        for (const QString &name : QStringList{"m", "n", "o"})
            QVERIFY2(IsConvertedClip(work + "/out/" + name + ".mp4"), qPrintable(name + err));
        const QList<JobLogLine> log = ReadJobLog(work + "/jobs.log");
        QCOMPARE(log.size(), 3);
        for (const JobLogLine &line : log) {
            QCOMPARE(line.host, QString("nodeA"));
            QCOMPARE(line.exitValue, 0);
        }
    }

    // --transfer refuses a job whose paths would not stay below the current
    // folder, before anything runs.
    void transferTakesRelativePaths_data()
    {
        QTest::addColumn<QStringList>("exportArgs");
        QTest::newRow("absolute output")
            << QStringList{"--output", dir_.filePath("out-abs"), "clips/p.avi"};
        QTest::newRow("input above the folder") << QStringList{"--output", "out", "../clip.avi"};
    }

    void transferTakesRelativePaths()
    {
        QFETCH(QStringList, exportArgs);
        const QString work = MakeWork(QTest::currentDataTag(), {"p.avi"});
        QVERIFY(QDir().mkpath(dir_.filePath("out-abs")));
        QByteArray output;
        QCOMPARE(testing::RunProgram(
                     testing::ProgramFolder() + "/vidconv",
                     QStringList{"--convert", "--profile", kProfile, "--export-jobs", "jobs"} +
                         exportArgs,
                     &output, kRunTimeoutMs, work),
                 0);
        const QStringList jobs = QDir(work + "/jobs").entryList({"*.json"}, QDir::Files);
        QCOMPARE(jobs.size(), 1);
        QByteArray err;
        QCOMPARE(RunOnMachines(work, {"--machines", "1/nodeA", "--transfer"}, {"jobs/" + jobs[0]},
                               nullptr, &err),
                 2);
        QVERIFY2(err.contains("--transfer takes relative paths below the current folder"),
                 err.constData());
        QVERIFY(!QFileInfo::exists(work + "/jobs.log"));
    }

private:
    QString NodeHome(const QString &name) const { return dir_.filePath(name + "-home"); }

    bool StartNode(const QString &name, QString *why)
    {
        if (!QDir().mkpath(NodeHome(name))) {
            *why = "cannot make " + NodeHome(name);
            return false;
        }
        // A port found free may be taken before sshd binds it: try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int port = FreePort();
            const QString config = dir_.filePath(name + "-sshd_config");
            testing::WriteAll(config,
                              QString("ListenAddress 127.0.0.1\n"
                                      "Port %1\n"
                                      "HostKey %2\n"
                                      "AuthorizedKeysFile %3\n"
                                      "PermitRootLogin yes\n"
                                      "PasswordAuthentication no\n"
                                      "KbdInteractiveAuthentication no\n"
                                      "UsePAM no\n"
                                      "StrictModes no\n"
                                      "PermitUserRC no\n"
                                      "PidFile none\n")
                                  .arg(port)
                                  .arg(dir_.filePath("host_key"), dir_.filePath("authorized_keys"))
                                  .toUtf8());
            const QString log = dir_.filePath(name + "-sshd.log");
            QFile::remove(log);
            auto sshd = std::make_unique<QProcess>();
            // sshd goes with this test, however it ends.
            sshd->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
            sshd->setStandardInputFile(QProcess::nullDevice());
            sshd->start("unshare", {"-m", "--propagation", "private", "sh",
                                    testing::SourceFolder() + "/tests/ssh_node.sh", sshd_, config,
                                    NodeHome(name), log});
            const bool listening = QTest::qWaitFor(
                [&] {
                    return testing::ReadAll(log).contains("Server listening") ||
                           sshd->state() == QProcess::NotRunning;
                },
                60000);
            if (listening && testing::ReadAll(log).contains("Server listening")) {
                ports_[name] = port;
                nodes_[name] = std::move(sshd);
                return true;
            }
            if (sshd->state() != QProcess::NotRunning) {
                sshd->kill();
                sshd->waitForFinished();
            }
            *why = QString::fromLocal8Bit(sshd->readAllStandardError() + testing::ReadAll(log))
                       .trimmed();
            if (!why->contains("Address already in use"))
                return false;
        }
        return false;
    }

    void StopNodes()
    {
        for (auto &node : nodes_) {
            if (node.second->state() == QProcess::NotRunning)
                continue;
            node.second->terminate();
            if (!node.second->waitForFinished(30000)) {
                node.second->kill();
                node.second->waitForFinished();
            }
        }
    }

    // Host aliases for the machines, the key, and known hosts of the test's
    // own: nothing of the user's ssh configuration is read or written.
    void WriteSshConfig()
    {
        QString config;
        for (const auto &port : ports_)
            config += QString("Host %1\n  HostName 127.0.0.1\n  Port %2\n")
                          .arg(port.first)
                          .arg(port.second);
        config += QString("Host *\n"
                          "  User %1\n"
                          "  IdentityFile %2\n"
                          "  IdentitiesOnly yes\n"
                          "  UserKnownHostsFile %3\n"
                          "  StrictHostKeyChecking no\n"
                          "  BatchMode yes\n"
                          "  ConnectTimeout 60\n"
                          "  LogLevel ERROR\n")
                      .arg(UserName(), dir_.filePath("key"), dir_.filePath("known_hosts"));
        testing::WriteAll(dir_.filePath("ssh_config"), config.toUtf8());
    }

    // A folder with clips/ holding copies of the clip under these names, and
    // empty out/ and jobs/.
    QString MakeWork(const QString &name, const QStringList &clips)
    {
        const QString work = dir_.filePath(name);
        if (!QDir().mkpath(work + "/clips") || !QDir().mkpath(work + "/out") ||
            !QDir().mkpath(work + "/jobs"))
            return work;
        for (const QString &clip : clips)
            QFile::copy(dir_.filePath("clip.avi"), work + "/clips/" + clip);
        return work;
    }

    // The README's first step, in work: one job file per clip, with paths
    // relative to work. The job files, relative to work, in order.
    QStringList ExportJobs(const QString &work)
    {
        QStringList clips = QDir(work + "/clips").entryList(QDir::Files, QDir::Name);
        for (QString &clip : clips)
            clip.prepend("clips/");
        QByteArray output;
        const int status =
            testing::RunProgram(testing::ProgramFolder() + "/vidconv",
                                QStringList{"--convert", "--profile", kProfile, "--output", "out",
                                            "--export-jobs", "jobs"} +
                                    clips,
                                &output, kRunTimeoutMs, work);
        if (status != 0)
            qWarning("%s", output.constData());
        QStringList jobs = QDir(work + "/jobs").entryList({"*.json"}, QDir::Files, QDir::Name);
        for (QString &job : jobs)
            job.prepend("jobs/");
        return jobs;
    }

    // scripts/run-on-machines.sh in work with the job log jobs.log, the
    // test's ssh configuration and the build's vidconv; its exit status.
    int RunOnMachines(const QString &work, const QStringList &options, const QStringList &jobs,
                      QByteArray *out, QByteArray *err)
    {
        QProcess run;
        run.setWorkingDirectory(work);
        run.setStandardInputFile(QProcess::nullDevice());
        run.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        run.start("bash",
                  QStringList{testing::SourceFolder() + "/scripts/run-on-machines.sh", "--joblog",
                              "jobs.log", "--ssh", "ssh -F " + dir_.filePath("ssh_config"),
                              "--program", testing::ProgramFolder() + "/vidconv"} +
                      options + jobs);
        if (!run.waitForFinished(kRunTimeoutMs)) {
            run.terminate();
            if (!run.waitForFinished(30000))
                run.kill();
            run.waitForFinished();
            return -1;
        }
        if (out)
            *out = run.readAllStandardOutput();
        if (err)
            *err = run.readAllStandardError();
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    // The item logs the program wrote on a machine.
    QStringList ItemLogs(const QString &host) const
    {
        return QDir(NodeHome(host) + "/.local/state/velora/logs").entryList({"*.log"}, QDir::Files);
    }

    static QStringList FilesUnder(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    QTemporaryDir dir_;
    QString sshd_;
    std::map<QString, int> ports_;
    std::map<QString, std::unique_ptr<QProcess>> nodes_;
};

QTEST_GUILESS_MAIN(TestMachines)
#include "tst_machines.moc"
