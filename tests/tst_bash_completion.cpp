// The bash completion of both programs, driven in bash as bash drives it on
// Tab: COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY read.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Completes the last of words (words[0] is the program) and returns the
// replies, sorted.
QStringList Complete(const QStringList &words)
{
    // The driver gets the completion file as $1, sources it and shifts it off, so the rest are the
    // words bash would have split; COMP_CWORD points at the last one, and the cursor sits at the
    // end of the line. It exits 3 when the file registered no completion for the program word. It
    // then calls the function with the program, the current word and the one before, and prints
    // one reply per line. For {"vidconv", "--pro"}, COMP_CWORD is 1, the current word is "--pro"
    // and the previous one is "vidconv".
    static const char kDriver[] = R"(
source "$1"; shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
complete -p "$1" >/dev/null || exit 3
_velora_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The programs as a user finds them: on the PATH.
    environment.insert("PATH", testing::ProgramFolder() + ":" + environment.value("PATH"));
    bash.setProcessEnvironment(environment);
    // Bash's error messages go to the test's own stderr, so stdout carries only the replies.
    bash.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "bash" fills $0 of the -c script, so the completion file lands in $1 and the words follow
    // it.
    bash.start("bash", QStringList{"--norc", "--noprofile", "-c", kDriver, "bash",
                                   testing::SourceFolder() + "/completion/velora.bash"} +
                           words);
    // A hang, exit 3 or any other failure returns a marker that no expected list holds, so the
    // comparison fails and shows it; the kill keeps a hung bash from outliving the test.
    if (!bash.waitForFinished(60000) || bash.exitCode() != 0) {
        bash.kill();
        bash.waitForFinished();
        return {"(bash failed)"};
    }
    QStringList replies = QString::fromUtf8(bash.readAllStandardOutput()).split('\n');
    // printf prints one empty line for an empty COMPREPLY, and the output ends in a newline;
    // dropping empty strings makes no replies an empty list.
    replies.removeAll(QString());
    // Sorting makes the order of COMPREPLY irrelevant; every expected list is written in sorted
    // order.
    replies.sort();
    return replies;
}

} // namespace

class TestBashCompletion : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The home is switched before the profile is copied, so the user's profile folder ends up
        // under dir_.
        testing::UsePrivateHome(dir_.filePath("home"));
        // The user's own copy of a shipped profile: --list-profiles marks it,
        // the completion offers its bare name.
        const QString profiles = dir_.filePath("home/.local/share/velora/Profiles");
        QVERIFY(QDir().mkpath(profiles));
        QVERIFY(QFile::copy(testing::ProgramFolder() + "/Profiles/MP4 - H.264 AAC.vpf",
                            profiles + "/MP4 - H.264 AAC.vpf"));
        // With the prefix "o", both folders match but "out file.txt" does not reach the --output
        // row; with "out", the --scan row gets the file and the folder but not "other".
        QVERIFY(QDir().mkpath(dir_.filePath("out folder")));
        QVERIFY(QDir().mkpath(dir_.filePath("other")));
        testing::WriteAll(dir_.filePath("out file.txt"), "x");
    }

    void complete_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("video option prefix")
            << QStringList{"vidconv", "--pro"} << QStringList{"--probe", "--profile", "--progress"};
        QTest::newRow("progress format")
            << QStringList{"dvdconv", "--convert", "/media/DVD", "--progress", ""}
            << QStringList{"json", "text"};
        QTest::newRow("DVD option prefix after a source")
            << QStringList{"dvdconv", "--convert", "/media/DVD", "--one"}
            << QStringList{"--one-pass"};
        QTest::newRow("DVD reader option")
            << QStringList{"dvdconv", "--read"} << QStringList{"--read-title"};
        // Blanks come back escaped with backslashes, as bash would insert them on the line.
        QTest::newRow("video profile with blanks")
            << QStringList{"vidconv", "--convert", "--profile", "MP4"}
            << QStringList{"MP4\\ -\\ H.264\\ AAC", "MP4\\ -\\ H.264\\ AAC\\ Constant\\ Quality"};
        QTest::newRow("DVD profile, blanks typed escaped")
            << QStringList{"dvdconv", "--profile", "MPEG-2\\ -\\ D"}
            << QStringList{"MPEG-2\\ -\\ DVD\\ Player"};
        // After an opening quote, the names come back unescaped.
        QTest::newRow("profile begun with a quote")
            << QStringList{"vidconv", "--profile", "\"MKV"}
            << QStringList{"MKV - AV1 Opus Constant Quality", "MKV - H.265 AAC",
                           "MKV - H.265 AAC Constant Quality"};
        // Bash splits "--profile=MP3" at the equals sign into its own word, and the value after it
        // is still completed as a profile.
        QTest::newRow("profile after an equals sign")
            << QStringList{"vidconv", "--profile", "=", "MP3"}
            << QStringList{"MP3\\ -\\ Audio\\ Only"};
        QTest::newRow("no such profile")
            << QStringList{"dvdconv", "--profile", "Nothing"} << QStringList{};
        // A value the user makes up, such as a start time, gets no replies.
        QTest::newRow("a value of the user's own")
            << QStringList{"vidconv", "--start", "0"} << QStringList{};
        QTest::newRow("output takes folders")
            << QStringList{"vidconv", "--output", dir_.filePath("o")}
            << QStringList{dir_.filePath("other"), dir_.filePath("out folder")};
        QTest::newRow("paths take files and folders")
            << QStringList{"dvdconv", "--scan", dir_.filePath("out")}
            << QStringList{dir_.filePath("out file.txt"), dir_.filePath("out folder")};
    }

    void complete()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QCOMPARE(Complete(words), expected);
    }

    void everyProfileOffered_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("vidconv") << "vidconv";
        QTest::newRow("dvdconv") << "dvdconv";
    }

    // An empty word after --profile offers each name --list-profiles prints.
    void everyProfileOffered()
    {
        QFETCH(QString, program);
        QByteArray listed;
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/" + program, {"--list-profiles"},
                                     &listed),
                 0);
        QStringList names = QString::fromUtf8(listed).split('\n');
        names.removeAll(QString());
        QVERIFY(names.size() > 1);
        // The user's copy is listed with a tab and "yours" after its name.
        QVERIFY(names.contains("MP4 - H.264 AAC\tyours"));
        QStringList escaped;
        for (QString name : names)
            escaped << name.section('\t', 0, 0).replace(' ', "\\ ");
        escaped.sort();
        QCOMPARE(Complete({program, "--profile", ""}), escaped);
    }
};

QTEST_GUILESS_MAIN(TestBashCompletion)
#include "tst_bash_completion.moc"
