// The documents that describe the command lines (man pages, guides) name the
// options that the programs' --help names, no more and no fewer; the guides'
// pictures are ones that the screenshot script makes.
#include "test_support.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Options = QSet<QString>;

// "-h", "--dry-run": a dash or two, then a word of letters and dashes that
// stands on its own ("60-second" and "tab-separated" are words, not options).
Options OptionsIn(const QString &text)
{
    static const QRegularExpression option(R"((?<![\w.:/-])(--?[a-z](?:[a-z-]*[a-z])?)(?![\w-]))");
    Options found;
    for (auto match = option.globalMatch(text); match.hasNext();)
        found.insert(match.next().captured(1));
    return found;
}

// Roff writes a dash as "\-" and changes fonts with "\fB" and the like.
QString RoffToText(QString roff)
{
    roff.replace(QRegularExpression(R"(\\f[BIRP])"), QString());
    roff.replace("\\-", "-");
    roff.remove("\\&");
    return roff;
}

// The lines of the man page's sections with these names (".SH NAME" up to
// the next ".SH").
QString ManSections(const QString &page, const QStringList &names)
{
    QString picked;
    bool inside = false;
    for (const QString &line : page.split('\n')) {
        if (line.startsWith(".SH "))
            inside = names.contains(line.mid(4).trimmed());
        else if (inside)
            picked += line + '\n';
    }
    return picked;
}

// The guide from its "Command line" heading to its end.
QString GuideCommandLine(const QString &html)
{
    const qsizetype start = html.indexOf("<h2 id=\"command-line\">");
    return start < 0 ? QString() : html.mid(start);
}

QString Help(const QString &program)
{
    QByteArray output;
    if (testing::RunProgram(testing::ProgramFolder() + "/" + program, {"--help"}, &output) != 0)
        return QString();
    return QString::fromUtf8(output);
}

QString Source(const QString &relative)
{
    return QString::fromUtf8(testing::ReadAll(testing::SourceFolder() + "/" + relative));
}

QString Listed(Options options)
{
    QStringList list(options.begin(), options.end());
    list.sort();
    return list.join(' ');
}

} // namespace

class TestUsageDocs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        testing::UsePrivateHome(home_.filePath("home"));
    }

    void sameOptions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("document");
        QTest::newRow("vidconv(1)") << "vidconv"
                                    << "man/vidconv.1";
        QTest::newRow("dvdconv(1)") << "dvdconv"
                                    << "man/dvdconv.1";
        QTest::newRow("video guide") << "vidconv"
                                     << "help/clipguide.html";
        QTest::newRow("DVD guide") << "dvdconv"
                                   << "help/discguide.html";
    }

    void sameOptions()
    {
        QFETCH(QString, program);
        QFETCH(QString, document);
        const QString help = Help(program);
        QVERIFY2(!help.isEmpty(), qPrintable(program + " --help gave nothing"));
        const QString text = Source(document);
        QVERIFY2(!text.isEmpty(), qPrintable(document + " cannot be read"));
        const QString described = document.endsWith(".1")
                                      ? RoffToText(ManSections(text, {"SYNOPSIS", "OPTIONS"}))
                                      : GuideCommandLine(text);
        QVERIFY2(!described.isEmpty(), qPrintable(document + " has no command-line part"));

        const Options usage = OptionsIn(help);
        const Options documented = OptionsIn(described);
        QVERIFY(usage.contains("--help"));
        QVERIFY2(
            documented == usage,
            qPrintable(QString("%1 lacks: %2; names what --help does not: %3")
                           .arg(document, Listed(usage - documented), Listed(documented - usage))));
    }

    void manPageVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("vidconv") << "vidconv";
        QTest::newRow("dvdconv") << "dvdconv";
    }

    // The page's header names the version that the program prints.
    void manPageVersion()
    {
        QFETCH(QString, program);
        QByteArray version;
        QCOMPARE(
            testing::RunProgram(testing::ProgramFolder() + "/" + program, {"--version"}, &version),
            0);
        const QString page = Source("man/" + program + ".1");
        const QString header = page.section('\n', 0, 0);
        QCOMPARE(header.section('"', 1, 1), QString::fromUtf8(version).trimmed());
        QVERIFY2(header.startsWith(".TH " + program.toUpper() + " 1 "), qPrintable(header));
    }

    void guidePictures_data()
    {
        QTest::addColumn<QString>("guide");
        QTest::newRow("video guide") << "help/clipguide.html";
        QTest::newRow("DVD guide") << "help/discguide.html";
    }

    // Every picture a guide shows is in help/images and is one that
    // scripts/screenshots.sh remakes (through shot_windows).
    void guidePictures()
    {
        QFETCH(QString, guide);
        const QString html = Source(guide);
        const QString shots = Source("tests/shot_windows.cpp");
        QVERIFY(!shots.isEmpty());
        static const QRegularExpression picture(R"(src="images/([\w-]+)\.png")");
        int count = 0;
        for (auto match = picture.globalMatch(html); match.hasNext(); ++count) {
            const QString name = match.next().captured(1);
            QVERIFY2(QFileInfo::exists(testing::SourceFolder() + "/help/images/" + name + ".png"),
                     qPrintable(name + ".png is not in help/images"));
            QVERIFY2(shots.contains("\"" + name + "\""),
                     qPrintable(name + ".png is not made by the screenshot script"));
        }
        QVERIFY2(count > 0, qPrintable(guide + " shows no picture"));
    }
};

QTEST_GUILESS_MAIN(TestUsageDocs)
#include "tst_usage_docs.moc"
