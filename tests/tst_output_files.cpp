// Where a run's files go: the temporary name beside the final one, the move
// to the final name that never loses a file, the names one run has made,
// and the checks before a tool starts.
#include "common/output_files.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace common;

namespace {

using testing::ReadAll;
using testing::WriteAll;

} // namespace

// Each slot drives one output-file helper inside its own scratch subfolder. The `_data` slots
// build tables that their matching slots read row by row with QFETCH.
class TestOutputFiles : public QObject {
    Q_OBJECT

private:
    // QTemporaryDir removes itself and everything under it when the test object is destroyed, so
    // the cases leave nothing behind.
    QTemporaryDir dir_;
    int counter_ = 0;

    // A fresh folder for each case.
    QString Folder()
    {
        // counter_++ names the subfolders "0", "1", "2" and so on, so no two cases ever see each
        // other's files.
        const QString folder = dir_.filePath(QString::number(counter_++));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // Each row shows that the partial name gets a leading dot and has ".part-PID" put before the
    // last extension only. For example, "a.b.c.mkv" becomes ".a.b.c.part-PID.mkv", and a name with
    // no dot gets the suffix at its end.
    void partialName_data()
    {
        QTest::addColumn<QString>("finalName");
        QTest::addColumn<QString>("partialName"); // PID stands for the process id
        QTest::newRow("plain") << "clip.mp4"
                               << ".clip.part-PID.mp4";
        QTest::newRow("dots in the name") << "a.b.c.mkv"
                                          << ".a.b.c.part-PID.mkv";
        QTest::newRow("no extension") << "clip"
                                      << ".clip.part-PID";
        QTest::newRow("blanks and accents") << "Grüße mein Film.avi"
                                            << ".Grüße mein Film.part-PID.avi";
        QTest::newRow("hidden already") << ".clip.mp4"
                                        << "..clip.part-PID.mp4";
    }
    void partialName()
    {
        QFETCH(QString, finalName);
        QFETCH(QString, partialName);
        // The placeholder is filled in at run time because the process id differs on every run.
        partialName.replace("PID", QString::number(QCoreApplication::applicationPid()));
        const QString partial = PartialPathFor("/out/" + finalName);
        QCOMPARE(partial, "/out/" + partialName);
    }

    // 124 é at two bytes each, plus "ab.mp4", is 248 + 6 = 254 bytes. That is a legal final name,
    // but the added dot and ".part-<pid>" push it over 255, so the stem has to be cut. At least
    // the first 100 é must survive the cut.
    void partialNameOfALongName()
    {
        // 254 bytes fit as a final name; the partial name is cut to fit too.
        const QString name = QString(124, QChar(0xE9)) + "ab.mp4"; // é is two bytes
        QCOMPARE(QFile::encodeName(name).size(), 254);
        const QString partial = QFileInfo(PartialPathFor("/out/" + name)).fileName();
        QVERIFY(QFile::encodeName(partial).size() <= 255);
        QVERIFY(partial.endsWith(".part-" + QString::number(QCoreApplication::applicationPid()) +
                                 ".mp4"));
        QVERIFY(partial.startsWith("." + QString(100, QChar(0xE9))));
        // If the name comes back unchanged after encoding to UTF-8 and decoding, the cut fell
        // between characters and not inside a multibyte sequence.
        QVERIFY(QString::fromUtf8(QFile::encodeName(partial)) == partial); // no half character
    }

    // A long name keeps room for its end: cut between characters to 255
    // bytes, whatever the characters' lengths; its partial name fits too.
    void fittedPath_data()
    {
        // The stem is the path without its tail. The name column is the file name FittedPath must
        // produce.
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("name");                    // the file name made
        const QString one(QChar(0xE9));                       // é, two bytes
        const QString three(QChar(0x20AC));                   // €, three bytes
        const QString four = QString::fromUtf8("\U0001F600"); // four bytes, two QChars
        QTest::newRow("short") << "/out/clip"
                               << ".webm"
                               << "clip.webm";
        // 250 + 5 = 255 bytes fits, so the name is kept unchanged. In the next row 251 + 5 = 256,
        // so one 'a' is dropped.
        QTest::newRow("255 bytes with the extension")
            << "/out/" + QString(250, 'a') << ".webm" << QString(250, 'a') + ".webm";
        QTest::newRow("a 255-byte input name to .webm")
            << "/out/" + QString(251, 'a') << ".webm" << QString(250, 'a') + ".webm";
        // 1 + 125×2 + 5 = 256 bytes is too long. Dropping one é gives 1 + 248 + 5 = 254.
        QTest::newRow("two-byte characters") << "/out/x" + one.repeated(125) << ".webm"
                                             << "x" + one.repeated(124) + ".webm";
        // 84×3 + 5 = 257 becomes 83×3 + 5 = 254. For four-byte characters, 63×4 + 5 = 257 becomes
        // 62×4 + 5 = 253; a whole surrogate pair is dropped, never half of one.
        QTest::newRow("three-byte characters")
            << "/out/" + three.repeated(84) << ".webm" << three.repeated(83) + ".webm";
        QTest::newRow("four-byte characters")
            << "/out/" + four.repeated(63) << ".webm" << four.repeated(62) + ".webm";
        // A longer tail takes more room from the stem: 246 + 9 = 255 bytes.
        QTest::newRow("a renamed name")
            << "/out/" + QString(251, 'a') << "_12_3.mkv" << QString(246, 'a') + "_12_3.mkv";
        QTest::newRow("no folder") << QString(251, 'a') << ".webm" << QString(250, 'a') + ".webm";
    }
    void fittedPath()
    {
        QFETCH(QString, stem);
        QFETCH(QString, tail);
        QFETCH(QString, name);
        const QString path = FittedPath(stem, tail);
        // With no slash lastIndexOf gives -1, so left(0) is empty and the expected path is the
        // bare name. The "no folder" row relies on this.
        const int slash = static_cast<int>(stem.lastIndexOf('/'));
        QCOMPARE(path, stem.left(slash + 1) + name);
        QVERIFY(QFile::encodeName(name).size() <= 255);
        QVERIFY(QString::fromUtf8(QFile::encodeName(name)) == name); // no half character
        QVERIFY(FileNameProblem(path).isEmpty());
        const QString partial = QFileInfo(PartialPathFor(path)).fileName();
        QVERIFY2(QFile::encodeName(partial).size() <= 255, qPrintable(partial));
        QVERIFY(QString::fromUtf8(QFile::encodeName(partial)) == partial);
        // The partial name must still end with the tail's real extension, the part from its last
        // dot.
        QVERIFY(partial.endsWith(tail.mid(tail.lastIndexOf('.'))));
    }

    void promote_data()
    {
        // An entry prefixed "link:" is created as a symlink to a missing target instead of as a
        // file.
        QTest::addColumn<QStringList>("existing"); // names in the folder before the move
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("expected"); // the name the result takes
        QTest::newRow("free name") << QStringList() << false << "out.mp4";
        QTest::newRow("free name, overwrite") << QStringList() << true << "out.mp4";
        QTest::newRow("overwrite replaces") << QStringList{"out.mp4"} << true << "out.mp4";
        // Without replace, the existing file is kept and the result goes to the first free name
        // the callback offers.
        QTest::newRow("rename never replaces") << QStringList{"out.mp4"} << false << "out-1.mp4";
        QTest::newRow("next free index")
            << QStringList{"out.mp4", "out-1.mp4", "out-2.mp4"} << false << "out-3.mp4";
        // The link's target does not exist, yet the name still counts as taken, so the result
        // moves on to out-1.
        QTest::newRow("a dangling link is a taken name")
            << QStringList{"link:out.mp4"} << false << "out-1.mp4";
    }
    void promote()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, replace);
        QFETCH(QString, expected);
        const QDir folder(Folder());
        for (QString name : existing) {
            if (name.startsWith("link:")) {
                name = name.mid(5);
                QVERIFY(QFile::link(folder.filePath("nowhere"), folder.filePath(name)));
            } else {
                WriteAll(folder.filePath(name), "old " + name.toUtf8());
            }
        }
        const QString finalPath = folder.filePath("out.mp4");
        const QString partial = PartialPathFor(finalPath);
        WriteAll(partial, "new result");
        // The callback turns index k into a candidate path. In "next free index", k = 1 and 2 are
        // taken, so out-3.mp4 is used.
        const Promotion promotion = PromoteOutput(partial, finalPath, replace, [&](int k) {
            return folder.filePath("out-" + QString::number(k) + ".mp4");
        });
        QVERIFY2(promotion.ok, qPrintable(promotion.error));
        QCOMPARE(promotion.path, folder.filePath(expected));
        QCOMPARE(ReadAll(promotion.path), QByteArray("new result"));
        // After a successful move the partial file must be gone.
        QVERIFY(!QFile::exists(partial));
        // Every file that was there and was not to be replaced is untouched.
        for (QString name : existing) {
            // A link must still be a link. The file that was meant to be replaced (name ==
            // expected) is skipped, because it now holds the new result.
            if (name.startsWith("link:"))
                QVERIFY(QFileInfo(folder.filePath(name.mid(5))).isSymLink());
            else if (name != expected)
                QCOMPARE(ReadAll(folder.filePath(name)), "old " + name.toUtf8());
        }
    }

    void moveNoReplaceSaysWhy()
    {
        const QDir folder(Folder());
        WriteAll(folder.filePath("a"), "a");
        WriteAll(folder.filePath("b"), "b");
        QString error;
        bool exists = false;
        // The destination exists, so the move fails. It reports a reason, sets exists, and leaves
        // "b" as it was.
        QVERIFY(!MoveNoReplace(folder.filePath("a"), folder.filePath("b"), &error, &exists));
        QVERIFY(exists);
        QVERIFY(!error.isEmpty());
        QCOMPARE(ReadAll(folder.filePath("b")), QByteArray("b"));
        // A missing source also fails, but with exists false. This tells the two failures apart.
        QVERIFY(!MoveNoReplace(folder.filePath("gone"), folder.filePath("c"), &error, &exists));
        QVERIFY(!exists);
        // With a free destination the move succeeds and carries the content of "a".
        QVERIFY(MoveNoReplace(folder.filePath("a"), folder.filePath("c"), &error, &exists));
        QCOMPARE(ReadAll(folder.filePath("c")), QByteArray("a"));
    }

    void promoteIntoAFolderThatWentAway()
    {
        const QDir folder(Folder());
        const QString partial = folder.filePath(".x.part.mp4");
        WriteAll(partial, "x");
        const Promotion promotion =
            PromoteOutput(partial, folder.filePath("gone/x.mp4"), false, nullptr);
        QVERIFY(!promotion.ok);
        // The error carries the system's own text for the missing directory.
        QVERIFY2(promotion.error.contains("No such file or directory"),
                 qPrintable(promotion.error));
        QVERIFY(QFile::exists(partial)); // the caller removes it
    }

    void namesOfThisRun()
    {
        const QDir folder(Folder());
        WriteAll(folder.filePath("there.mp4"), "x");
        RunOutputs run;
        // Taken is true for a file already on disk, while Produced is true only for names added to
        // this run.
        QVERIFY(run.Taken(folder.filePath("there.mp4")));
        QVERIFY(!run.Produced(folder.filePath("there.mp4")));
        QVERIFY(!run.Taken(folder.filePath("same.mp4")));
        run.Add(folder.filePath("same.mp4"));
        // Spelled another way, still the same name.
        QVERIFY(run.Taken(folder.path() + "//./same.mp4"));
        QVERIFY(run.Produced(folder.filePath("same.mp4")));
        // Clear forgets the added names, so the name is free again because no file was ever
        // written there.
        run.Clear();
        QVERIFY(!run.Taken(folder.filePath("same.mp4")));
    }

    void folderProblems_data()
    {
        // The make column chooses what is built at the path: a folder, nothing, a path running
        // through a regular file, a file, a read-only folder, or an empty path.
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("reason"); // FOLDER stands for the folder; empty: fine
        QTest::newRow("fine") << "dir" << QString();
        QTest::newRow("missing") << "none"
                                 << "the output folder FOLDER does not exist";
        QTest::newRow("under a file") << "under-file"
                                      << "the output folder FOLDER does not exist";
        QTest::newRow("a file") << "file"
                                << "the output folder FOLDER is not a folder";
        QTest::newRow("read-only") << "read-only"
                                   << "the output folder FOLDER is not writable (Permission "
                                      "denied)";
        QTest::newRow("unset") << "empty"
                               << "no output folder is set";
    }
    void folderProblems()
    {
        QFETCH(QString, make);
        QFETCH(QString, reason);
        const QString base = Folder();
        QString folder = QDir(base).filePath("f");
        if (make == "dir" || make == "read-only") {
            QDir().mkpath(folder);
        } else if (make == "file") {
            WriteAll(folder, "x");
        } else if (make == "under-file") {
            WriteAll(folder, "x");
            // "f" is a regular file here, so "f/sub" cannot exist. It is reported as missing, not
            // as "not a folder".
            folder += "/sub";
        } else if (make == "empty") {
            folder.clear();
        }
        if (make == "read-only") {
            // Root ignores permission bits, so the read-only case cannot fail for it and is
            // skipped.
            if (::geteuid() == 0)
                QSKIP("root writes into read-only folders");
            // The owner may read and enter the folder but not write into it, which gives
            // "Permission denied".
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }
        // The placeholder is swapped for the real path. In the "empty" row the expected text has
        // no placeholder.
        QCOMPARE(FolderProblem(folder, "output folder"), QString(reason).replace("FOLDER", folder));
    }

    void nameTooLong()
    {
        // 251 + 4 = 255 bytes is allowed, while 252 + 4 = 256 is refused with the byte count and
        // the limit.
        QCOMPARE(FileNameProblem("/out/" + QString(251, 'a') + ".mp4"), QString());
        QCOMPARE(FileNameProblem("/out/" + QString(252, 'a') + ".mp4"),
                 QString("the file name is too long (256 bytes, at most 255)"));
    }

    void freeSpace()
    {
        const QString folder = Folder();
        // A need of zero or 4096 bytes fits in any normal scratch folder, so no problem is
        // reported.
        QCOMPARE(FreeSpaceProblem(folder, 0, "work folder"), QString());
        QCOMPARE(FreeSpaceProblem(folder, 4096, "work folder"), QString());
        const QString reason =
            FreeSpaceProblem(folder, qint64(1) << 60, "work folder"); // an exbibyte
        QVERIFY2(reason.startsWith("not enough free space in the work folder " + folder + ": "),
                 qPrintable(reason));
        QVERIFY(reason.endsWith(" MiB needed"));
        // 30 s at 1200 kbit/s is 4.5 MB, plus the margins.
        QVERIFY(EstimatedBytes(30, 1200) > 4500000);
        QVERIFY(EstimatedBytes(30, 1200) < 8000000);
        // A negative duration estimates zero bytes.
        QCOMPARE(EstimatedBytes(-1, 1200), 0);
    }

    void workFileOfThisProcess()
    {
        const QString pid = QString::number(QCoreApplication::applicationPid());
        // A trailing slash on the folder must not double the slash. The process id is put between
        // the base name and the extension.
        QCOMPARE(RunWorkFile("/work/", "temp", ".avi"), "/work/temp-" + pid + ".avi");
        QCOMPARE(RunWorkFile("/work", "temp", ".avi"), "/work/temp-" + pid + ".avi");
    }
};

// Runs the tests with a QCoreApplication only, so no window system is needed.
QTEST_GUILESS_MAIN(TestOutputFiles)
#include "tst_output_files.moc"
