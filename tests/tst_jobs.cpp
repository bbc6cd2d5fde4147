// Job files: --export-jobs writes one per item, --run-job runs exactly it
// (the same command lines as the --convert it came from, relative paths
// taken from the current folder), a job someone hands the user passes the
// same checks as a local run, and --progress json tells a run as one JSON
// object per line.
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Builds the absolute path of a built program, so runs do not depend on PATH or on the working
// folder.
QString Program(const QString &name)
{
    return testing::ProgramFolder() + "/" + name;
}

// Runs a program in folder; stdout and stderr apart.
int Run(const QString &program, const QStringList &arguments, const QString &folder,
        QByteArray *out, QByteArray *err = nullptr)
{
    // The working folder is set per run, so relative arguments such as "clips/a clip.avi", "out"
    // or a printed job path resolve under that folder, the way a user's shell would resolve them.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(Program(program), arguments);
    // Waits at most 600000 ms (ten minutes). On a timeout the process is killed and waited for
    // again, so it is reaped before the QProcess goes out of scope, and -1 is returned.
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *out = process.readAllStandardOutput();
    // stderr is always drained, even when the caller passes no buffer for it, so err stays
    // optional.
    const QByteArray errors = process.readAllStandardError();
    if (err)
        *err = errors;
    // A crash counts as -1, which no test expects, while a normal exit hands back the program's
    // own code (0, 1 or 2 in these tests).
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// If the file cannot be read or does not hold a JSON object, object() yields an empty object, and
// later value() lookups return empty values instead of failing here.
QJsonObject ReadJob(const QString &path)
{
    return QJsonDocument::fromJson(testing::ReadAll(path)).object();
}

void WriteJob(const QString &path, const QJsonObject &job)
{
    // QJsonDocument::toJson writes the indented form, so a rewritten job looks like an exported
    // one except for the edited key.
    testing::WriteAll(path, QJsonDocument(job).toJson());
}

// The work file's name holds the process id: one run's differs from another's.
QByteArray WithoutPids(QByteArray lines)
{
    // Each process names its work files after its own id. "temp-4812" becomes "temp-PID" and
    // "disc-4812-" becomes "disc-PID-", so dry-run lines from separate processes can be compared
    // byte for byte.
    return QString::fromUtf8(lines)
        .replace(QRegularExpression(R"(temp-\d+)"), "temp-PID")
        .replace(QRegularExpression(R"(disc-\d+-)"), "disc-PID-")
        .toUtf8();
}

} // namespace

// The clips and the test disc are built once in initTestCase. Every run then happens with work_ as
// the current folder, so exported jobs keep relative paths.
class TestJobs : public QObject {
    Q_OBJECT

private:
    // The temporary folder holds the private home, the work folder and the files the command-line
    // test writes. It lives as long as the test object.
    QTemporaryDir dir_;
    QString work_; // the current folder of the runs: clips/, disc/, out/
    // The disc is made under work_, so the DVD rows can name it by the relative path "disc".
    QString dvd_;

    // The job files an export printed, one a line, each under folder.
    static QStringList Printed(const QByteArray &out)
    {
        // The paths are as the program printed them, relative to the run's folder, so callers join
        // them with work_. The trailing newline produces no empty entry because empty parts are
        // skipped.
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    }

    // A fresh job of the video program, exported from a dry --convert.
    QString VideoJob(const QString &name)
    {
        // Each caller passes its own folder name, so jobs from different tests never overwrite one
        // another. The export covers only "a clip.avi", so the first printed path is its job.
        const QString jobs = QDir(work_).filePath(name);
        QDir().mkpath(jobs);
        QByteArray out;
        if (Run("vidconv",
                {"--convert", "--profile", "MP4 - H.264 AAC", "--output", "out", "--export-jobs",
                 name, "clips/a clip.avi"},
                work_, &out) != 0)
            return QString();
        // A nonzero exit yields an empty string, which every caller checks with QVERIFY before
        // using the job.
        return QDir(work_).filePath(Printed(out).value(0));
    }

private slots:
    // Points the home folder into the temporary folder, so settings and state written by the
    // programs stay out of the user's home.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        work_ = dir_.filePath("work");
        QVERIFY(QDir().mkpath(work_ + "/clips"));
        QVERIFY(QDir().mkpath(work_ + "/out"));
        // runJob later expects the converted "a clip.avi" to last about 3 seconds. The blank in
        // the name exercises quoting and relative paths. b.avi is made without audio.
        QVERIFY(testing::MakeClip(work_ + "/clips/a clip.avi", 3, {"-c:v", "mpeg4", "-c:a", "mp2"},
                                  true, true, "160x120"));
        QVERIFY(testing::MakeClip(work_ + "/clips/b.avi", 2, {"-c:v", "mpeg4", "-an"}, true, false,
                                  "160x120"));
        // The disc is made once and shared by all DVD rows. The DVD rows pass it as "disc",
        // relative to work_.
        dvd_ = work_ + "/disc";
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    // items is the number of job files the export must print. The "clips" folder row expands to
    // both clips, so it expects 2.
    void exportThenRun_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("items");
        const QStringList video{"--convert", "--profile", "MP4 - H.264 AAC", "--output", "out"};
        QTest::newRow("video, a folder") << "vidconv" << video + QStringList{"clips"} << 2;
        QTest::newRow("video, trimmed and named")
            << "vidconv"
            << video + QStringList{"--start", "00:00:00.5", "--end",    "00:00:02",
                                   "--name",  "short",      "--rename", "clips/a clip.avi"}
            << 1;
        QTest::newRow("video, target size")
            << "vidconv"
            << video + QStringList{"--target-size", "1", "--one-pass-encoding", "clips/b.avi"} << 1;
        const QStringList disc{"--convert",       "disc",     "--profile",
                               "MP4 - H.264 AAC", "--output", "out"};
        QTest::newRow("DVD, one pass, title and chapter")
            << "dvdconv"
            << disc + QStringList{"--one-pass", "--title", "1",          "--chapter", "1:2",
                                  "--audio",    "1",       "--subtitle", "1"}
            << 2;
        QTest::newRow("DVD, two passes, trimmed, volume")
            << "dvdconv" << disc + QStringList{"--two-pass", "--title",    "1",        "--start",
                                               "00:00:01",   "--end",      "00:00:04", "--volume",
                                               "HOLIDAY",    "--work-dir", "out"}
            << 1;
    }

    // Export, then run each job: the command lines are the --convert's, and
    // the paths in the job stay as given.
    void exportThenRun()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, items);
        QByteArray direct, err;
        // The dry run of the plain --convert gives the reference output that the jobs must
        // reproduce.
        QCOMPARE(Run(program, arguments + QStringList{"--dry-run"}, work_, &direct, &err), 0);

        // The folder is named after the data row, for example "video, a folder" becomes
        // "jobs-video,_a_folder", so each row exports into a fresh folder.
        const QString jobs = QString("jobs-%1").arg(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(QDir(work_).mkpath(jobs));
        QByteArray out;
        QCOMPARE(Run(program, arguments + QStringList{"--export-jobs", jobs}, work_, &out, &err),
                 0);
        const QStringList files = Printed(out);
        QCOMPARE(files.size(), items);
        QByteArray fromJobs;
        for (const QString &file : files) {
            const QJsonObject job = ReadJob(QDir(work_).filePath(file));
            // The job must keep the input as given (relative), put the output under "out/" and
            // carry its profile with a non-empty file entry.
            QVERIFY2(QDir::isRelativePath(job.value("input").toString()), qPrintable(file));
            QVERIFY(job.value("output").toString().startsWith("out/"));
            QVERIFY(!job.value("profile").toObject().value("file").toString().isEmpty());
            QByteArray lines;
            // Each job runs dry from the same folder. The outputs are concatenated in printed
            // order, so the order of the printed jobs must match the order of the items in the
            // direct run.
            QCOMPARE(Run(program, {"--run-job", file, "--dry-run"}, work_, &lines, &err), 0);
            fromJobs += lines;
        }
        QCOMPARE(WithoutPids(fromJobs), WithoutPids(direct));
        // Nothing was converted.
        QCOMPARE(QDir(work_ + "/out").entryList(QDir::Files), QStringList());
    }

    // A job runs for real where it was made and gives its output.
    void runJob()
    {
        const QString job = VideoJob("jobs-run");
        QVERIFY(!job.isEmpty());
        QByteArray out, err;
        // On a real run, stdout holds exactly one line: the status, a tab and the output's
        // absolute path, even though the job stores "out/..." relative.
        QCOMPARE(Run("vidconv", {"--run-job", job}, work_, &out, &err), 0);
        QCOMPARE(out, QByteArray("Complete\t" + work_.toUtf8() + "/out/a clip.mp4\n"));
        // The output's duration must be within half a second of the 3-second clip.
        QVERIFY(qAbs(testing::ProbeDuration(work_ + "/out/a clip.mp4") - 3) < 0.5);
        // Removing the output leaves out/ as the export tests expect to find it.
        QVERIFY(QFile::remove(work_ + "/out/a clip.mp4"));
    }

    // The profile inside a job is checked as a profile file is.
    void embeddedProfileRefused()
    {
        const QString job = VideoJob("jobs-refused");
        QVERIFY(!job.isEmpty());
        QJsonObject object = ReadJob(job);
        QJsonObject profile = object.value("profile").toObject();
        QJsonObject rows = profile.value("rows").toObject();
        QJsonArray advanced = rows.value("advanced").toArray();
        bool changed = false;
        // Plants " -y" in the Threads row of the advanced rows, an extra option hidden inside a
        // value.
        for (int i = 0; i < advanced.size(); ++i) {
            QJsonObject row = advanced.at(i).toObject();
            if (row.value("label").toString() == "Threads") {
                row.insert("value", "0 -y");
                advanced.replace(i, row);
                changed = true;
            }
        }
        // Without this check, a profile lacking a Threads row would leave the job unchanged and
        // the test would prove nothing.
        QVERIFY(changed);
        // toObject() and toArray() return copies, so each edited level has to be inserted back
        // into its parent from the inside out, or the edit is lost.
        rows.insert("advanced", advanced);
        profile.insert("rows", rows);
        object.insert("profile", profile);
        WriteJob(job, object);
        QByteArray out, err;
        // This refusal is per item (exit 1), not a refusal of the job file itself (exit 2, as in
        // damagedJob).
        QCOMPARE(Run("vidconv", {"--run-job", job, "--dry-run"}, work_, &out, &err), 1);
        QVERIFY2(err.contains("The profile row \"Threads\" adds an option that is not allowed: -y"),
                 err.constData());
        // A real run reports the item as Failed on stdout and gives the same reason on stderr.
        QCOMPARE(Run("vidconv", {"--run-job", job}, work_, &out, &err), 1);
        QVERIFY2(out.startsWith("Failed\t"), out.constData());
        QVERIFY(err.contains("The profile row \"Threads\""));
    }

    void damagedJob_data()
    {
        // Each row pairs a kind of damage with a fragment the stderr message must hold. "missing"
        // has no branch below, so after the removal the path simply does not exist.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("symbolic link") << "link"
                                       << "is a symbolic link";
        QTest::newRow("FIFO") << "fifo"
                              << "is not a regular file";
        QTest::newRow("huge") << "huge"
                              << "is larger than";
        QTest::newRow("not JSON") << "json"
                                  << "is not JSON";
        QTest::newRow("other schema") << "schema"
                                      << "has schema 99";
        QTest::newRow("other program") << "program"
                                       << "is a job of dvdconv, not of vidconv";
        QTest::newRow("a key of the wrong kind") << "kind"
                                                 << "\"twoPass\" is missing or not true or false";
        QTest::newRow("a row the profile has not") << "row"
                                                   << "its profile has no row \"Planted\"";
        QTest::newRow("no such file") << "missing"
                                      << "cannot be read";
    }

    // Refused with a clear message and exit 2, at once (a FIFO does not hold it).
    void damagedJob()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString good = VideoJob("jobs-damaged-" + damage);
        QVERIFY(!good.isEmpty());
        const QString path = QDir(work_).filePath("planted-" + damage + ".json");
        // Clears a leftover from an earlier run, since creating a link or a FIFO fails on an
        // existing path.
        QFile::remove(path);
        QJsonObject job = ReadJob(good);
        if (damage == "link") {
            // The link points at a valid job, so the refusal can only come from the link itself.
            QVERIFY(QFile::link(good, path));
        } else if (damage == "fifo") {
            // A FIFO with no writer would block a reader that opens it. The timer below checks
            // that the refusal comes without reading it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (damage == "huge") {
            // 3 << 20 is 3145728 spaces. The text is still valid JSON, so only its size can cause
            // the refusal.
            testing::WriteAll(path, QJsonDocument(job).toJson() + QByteArray(3 << 20, ' '));
        } else if (damage == "json") {
            // Cutting the last 40 bytes removes the closing braces, so the text no longer parses.
            testing::WriteAll(path, QJsonDocument(job).toJson().chopped(40));
        } else if (damage == "schema") {
            job.insert("schema", 99);
            WriteJob(path, job);
        } else if (damage == "program") {
            job.insert("program", "dvdconv");
            WriteJob(path, job);
        } else if (damage == "kind") {
            // A string where true or false is expected.
            job.insert("twoPass", "yes");
            WriteJob(path, job);
        } else if (damage == "row") {
            QJsonObject profile = job.value("profile").toObject();
            QJsonObject rows = profile.value("rows").toObject();
            QJsonArray video = rows.value("video").toArray();
            // A row whose label the profile does not have.
            video.append(QJsonObject{{"label", "Planted"}, {"value", "x"}});
            rows.insert("video", video);
            profile.insert("rows", rows);
            job.insert("profile", profile);
            WriteJob(path, job);
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out, err;
        // A refused job must exit 2, print nothing on stdout and prefix its message with the
        // program's name.
        QCOMPARE(Run("vidconv", {"--run-job", path, "--dry-run"}, work_, &out, &err), 2);
        QVERIFY2(clock.elapsed() < 30000, "the refusal took too long");
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        QVERIFY2(err.startsWith("vidconv: "), err.constData());
        QCOMPARE(out, QByteArray());
        QFile::remove(path);
    }

    // A job made with another transcoder runs only when asked to.
    void versionChange()
    {
        const QString job = VideoJob("jobs-version");
        QVERIFY(!job.isEmpty());
        QJsonObject object = ReadJob(job);
        // The export records the transcoder version. Overwriting it imitates a job made with
        // another build.
        QVERIFY(!object.value("transcoderVersion").toString().isEmpty());
        object.insert("transcoderVersion", "0.1-elsewhere");
        WriteJob(job, object);
        QByteArray out, err;
        QCOMPARE(Run("vidconv", {"--run-job", job, "--dry-run"}, work_, &out, &err), 2);
        QVERIFY2(err.contains("transcoder version \"0.1-elsewhere\""), err.constData());
        QVERIFY(err.contains("--accept-version-change"));
        // No stderr buffer is passed here, so only stdout is checked once the version change is
        // accepted.
        QCOMPARE(
            Run("vidconv", {"--run-job", job, "--dry-run", "--accept-version-change"}, work_, &out),
            0);
        QVERIFY2(out.contains("a clip.avi"), out.constData());
    }

    void jsonProgress_data()
    {
        // statuses lists the expected status of each item by its number, and its length must equal
        // the start object's item count.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("video, one missing")
            << "vidconv"
            << QStringList{"--convert",  "--profile",   "MP4 - H.264 AAC",  "--output",
                           "out",        "--overwrite", "clips/a clip.avi", "clips/none.avi",
                           "clips/b.avi"}
            << QStringList{"Skipped", "Complete", "Complete"};
        QTest::newRow("DVD, two chapters")
            << "dvdconv" << QStringList{"--convert", "disc", "--profile",   "MP4 - H.264 AAC",
                                        "--output",  "out",  "--overwrite", "--one-pass",
                                        "--chapter", "1:1",  "--chapter",   "1:3"}
            << QStringList{"Complete", "Complete"};
    }

    // stdout holds JSON objects alone, one a line: the start, progress, one
    // item_done per item (counted from 1), the end.
    void jsonProgress()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, statuses);
        QByteArray out, err;
        // The exit code is kept so it can be compared with the "exit" field of the end object.
        const int exit =
            Run(program, arguments + QStringList{"--progress", "json"}, work_, &out, &err);
        QList<QJsonObject> objects;
        // Every non-empty line must parse on its own as a JSON object, so any plain text on stdout
        // fails here.
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line);
            objects << document.object();
        }
        // At least a start object and an end object must be present.
        QVERIFY2(objects.size() >= 2, out.constData());
        QCOMPARE(objects.first().value("type").toString(), QString("start"));
        QCOMPARE(objects.first().value("schema").toInt(), 1);
        QCOMPARE(objects.first().value("program").toString(), program);
        QCOMPARE(objects.first().value("items").toInt(), statuses.size());
        QCOMPARE(objects.last().value("type").toString(), QString("end"));
        QCOMPARE(objects.last().value("exit").toInt(), exit);
        // There is one empty slot per item. Item n fills slot n-1, for example item 2 fills slot
        // 1, and a slot that is already filled means the item was reported twice.
        QStringList done(statuses.size());
        int progress = 0;
        for (const QJsonObject &object : objects) {
            const QString type = object.value("type").toString();
            if (type == "progress") {
                ++progress;
                QVERIFY(object.value("percent").isDouble());
                QVERIFY(object.value("elapsed").isDouble());
                QVERIFY(object.value("remaining").isDouble());
                const double percent = object.value("percent").toDouble();
                QVERIFY(percent >= 0 && percent <= 100);
            }
            if (type != "item_done")
                continue;
            const int item = object.value("item").toInt();
            QVERIFY2(item >= 1 && item <= statuses.size(), qPrintable(QString::number(item)));
            QVERIFY2(done.at(item - 1).isEmpty(), "an item told twice");
            done[item - 1] = object.value("status").toString();
            QVERIFY(object.value("output").isString());
            QVERIFY(object.value("reason").isString());
            QVERIFY(object.value("log").isString());
        }
        // At least one progress object must appear, with all three numbers present and the percent
        // between 0 and 100.
        QVERIFY(progress > 0);
        QCOMPARE(done, statuses);
        // Human words stay on stderr.
        if (statuses.contains("Skipped"))
            QVERIFY2(err.contains("none.avi"), err.constData());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
