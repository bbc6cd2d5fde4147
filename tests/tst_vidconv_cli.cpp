// The video program's command-line modes, run as a user runs them.
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestVidconvCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString Vidconv() const { return testing::ProgramFolder() + "/vidconv"; }

private slots:
    void probe()
    {
        const QString clip = dir_.filePath("a clip.mp4");
        QVERIFY(testing::MakeClip(clip, 3, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "320x240"));
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip}, &output), 0);
        QCOMPARE(output, (clip + "\t00:00:03.00\t320x240 [SAR 1:1 DAR 4:3]\n").toUtf8());

        const QString text = dir_.filePath("notes.txt");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip, text}, &output), 1);
        QVERIFY(output.endsWith((text + "\t\t\n").toUtf8()));
    }

    void usage()
    {
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--help"}, &output), 0);
        QVERIFY(output.contains("--probe"));
        QCOMPARE(testing::RunProgram(Vidconv(), {"--version"}, &output), 0);
        QVERIFY(output.contains("2.0"));
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe"}, &output), 2);
        QVERIFY(testing::RunProgram(Vidconv(), {"--no-such-option"}, &output) != 0);
    }
};

QTEST_GUILESS_MAIN(TestVidconvCli)
#include "tst_vidconv_cli.moc"
