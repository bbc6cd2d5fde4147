// Profiles stay data: every row of the shipped and test profiles passes the
// check, and rows that would make the transcoder read, write or load a file
// (or add an option of the rip's encoder) are refused with the row named.
#include "common/ini_store.h"
#include "common/profile_check.h"
#include "common/profiles.h"
#include "dvd/convert/rip_pass.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace common;

// Lets QFETCH take ProfileRows as a column of the data table.
Q_DECLARE_METATYPE(common::ProfileRows)

namespace {

// Every value a row of the profile file can give, each with the rows as
// loaded and that one row showing it.
struct RowChoice {
    // The data tag: "as loaded" or the row's label and the pick item it shows.
    QString section;
    // A full copy of the loaded rows with at most that one row's value changed.
    ProfileRows rows;
};

// Gives nothing when the file does not load; otherwise the rows as loaded, then one choice per
// pick item of each row, so a file with one row of items "Same" and "Loud" gives three choices.
QList<RowChoice> ChoicesOf(const QString &file)
{
    ProfileRows loaded;
    if (!LoadProfileRows(loaded, file))
        return {};
    QList<RowChoice> choices{{QString("as loaded"), loaded}};
    // Walks the three groups indexed 0 to 2 and each row in them.
    for (int g = 0; g < 3; ++g) {
        for (int r = 0; r < loaded.groups[g].size(); ++r) {
            const ProfileRow &row = loaded.groups[g].at(r);
            for (const QString &item : row.pickItems) {
                RowChoice choice{row.label + " = " + item, loaded};
                // Only this row changes; every other row keeps its loaded value.
                choice.rows.groups[g][r].value = item;
                choices << choice;
            }
        }
    }
    return choices;
}

// The profile files of the program folder and of the tests' fixtures.
QStringList ProfileFiles()
{
    // Every .vpf file under both folders, subfolders included, sorted so the data rows keep one
    // order from run to run.
    QStringList files;
    for (const QString &folder :
         {testing::SourceFolder() + "/profiles", testing::SourceFolder() + "/tests/fixtures"}) {
        QDirIterator it(folder, {"*.vpf"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// A string of a test's source as the compiler reads it (the escapes that
// the profiles written by tests use).
QString Unescaped(QString text)
{
    // Only a doubled backslash becomes one; other escapes such as \n stay as written, which
    // sectionEnd relies on.
    text.replace("\\\\", "\\");
    return text;
}

struct SourceRow {
    // The test file's name, the row's switch and each value the row can give.
    QString where, cmd;
    QStringList values;
};

// The rows of the profiles that the tests write from their sources: a
// "cmd=" and the rest of its section up to the next section or switch.
QList<SourceRow> TestSourceRows()
{
    // Takes the text after "cmd=" up to a quote or a lone backslash, letting a doubled backslash
    // through, so a source string "cmd=-vf\n" stops at the \n escape.
    static const QRegularExpression cmdKey("cmd=((?:[^\\\\\"]|\\\\\\\\)*)");
    // A row ends at an escaped newline before a section header, at the next "cmd=", or where a new
    // string literal opens a section.
    static const QRegularExpression sectionEnd("\\\\n\\[|cmd=|\"\\[");
    // Reads key=value from the section by the same rule as cmdKey; an absent key gives nullopt so
    // each caller picks its own default.
    const auto field = [](const QString &section, const QString &key) -> std::optional<QString> {
        const QRegularExpression pattern(key + "=((?:[^\\\\\"]|\\\\\\\\)*)");
        const QRegularExpressionMatch match = pattern.match(section);
        if (!match.hasMatch())
            return std::nullopt;
        return Unescaped(match.captured(1));
    };
    QList<SourceRow> rows;
    const QDir tests(testing::SourceFolder() + "/tests");
    for (const QString &name : tests.entryList({"*.cpp"}, QDir::Files, QDir::Name)) {
        if (name == "tst_profile_check.cpp")
            continue; // its refused rows are meant to be refused
        const QString source = QString::fromUtf8(testing::ReadAll(tests.filePath(name)));
        for (auto it = cmdKey.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // At most 400 characters after the switch, then cut where the next section or row
            // starts.
            QString section = source.mid(match.capturedEnd(), 400);
            const QRegularExpressionMatch end = sectionEnd.match(section);
            if (end.hasMatch())
                section.truncate(end.capturedStart());
            // A value the test puts together at run time ("Value=" + size)
            // is its own data, not a row of this text.
            static const QRegularExpression builtValue("Value=[^\\\\\"]*\"\\s*\\+");
            if (builtValue.match(section).hasMatch())
                continue;
            SourceRow row{name, Unescaped(match.captured(1)), {}};
            // The defaults match shippedValuesPass: a row is a list unless List is "0", and
            // editable unless ReadOnly is set to something other than "0".
            const bool list = field(section, "List").value_or("1") != "0";
            const bool readOnly = field(section, "ReadOnly").value_or("0") != "0";
            const QString value = field(section, "Value").value_or(QString());
            const QString caption = field(section, "Caption").value_or(QString());
            if (!list) {
                // As in shippedValuesPass: a read-only row gives its value, an editable one its
                // caption.
                row.values << (readOnly ? value : caption);
            } else {
                // As the effective value takes them: the value, or the
                // caption where the value list is short.
                const QStringList values = SplitCommaList(value);
                const QStringList captions = SplitCommaList(caption);
                // Captions A, B, C with values x give x, B, C; captions A, B with values x, y, z,
                // w give x, y and then z, w from the line below.
                for (int k = 0; k < captions.size(); ++k)
                    row.values << (k < values.size() ? values.at(k) : captions.at(k));
                row.values << values.mid(captions.size());
            }
            rows << row;
        }
    }
    return rows;
}

} // namespace

class TestProfileCheck : public QObject {
    Q_OBJECT

private slots:
    // Every row of every shipped and fixture profile, with each of its
    // choices, goes onto both programs' command lines: the rip's too.
    void shippedRowsPass_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<ProfileRows>("rows");
        const QStringList files = ProfileFiles();
        // At least 14 files, so a wrong folder cannot pass by finding none.
        QVERIFY(files.size() >= 14);
        for (const QString &file : files) {
            const QList<RowChoice> choices = ChoicesOf(file);
            // More than one choice means the file loaded and has at least one pick item.
            QVERIFY2(choices.size() > 1, qPrintable(file));
            for (const RowChoice &choice : choices) {
                const QString tag =
                    QDir(testing::SourceFolder()).relativeFilePath(file) + ": " + choice.section;
                QTest::newRow(qPrintable(tag)) << file << choice.rows;
            }
        }
    }

    void shippedRowsPass()
    {
        QFETCH(QString, file);
        QFETCH(ProfileRows, rows);
        // The whole row set, with this choice in place, must draw no refusal from either check.
        QCOMPARE(ProfileRefusals(file, rows), QStringList());
        QCOMPARE(dvd::RipRefusal(file, rows), QString());
    }

    // Each value of each row on its own, also those a chosen quality level
    // leaves out in the table above.
    void shippedValuesPass()
    {
        // Counts every value checked, so the test cannot pass by reading no rows at all.
        int checked = 0;
        for (const QString &file : ProfileFiles()) {
            const PlainIniFile profile(file);
            // Para gives the number of rows; their section names sit under the keys "0" up to Para
            // minus one in Main.
            for (int i = 0; i < profile.ReadInteger("Main", "Para", 0); ++i) {
                const QString section = profile.ReadString("Main", QString::number(i), QString());
                const QString cmd = profile.ReadString(section, "cmd", QString());
                // Every listed value, also those a pick never lands on, as the comment above says.
                QStringList values = SplitCommaList(profile.ReadString(section, "Value", ""));
                if (!profile.ReadBool(section, "List", true))
                    values = QStringList{profile.ReadString(
                        section, profile.ReadBool(section, "ReadOnly", false) ? "Value" : "Caption",
                        "")};
                for (const QString &value : values) {
                    QVERIFY2(ProfileRowRefusal(section, cmd, value).isEmpty(),
                             qPrintable(file + ": " + ProfileRowRefusal(section, cmd, value)));
                    QVERIFY2(dvd::RipRowRefusal(section, cmd, value).isEmpty(),
                             qPrintable(file + ": " + dvd::RipRowRefusal(section, cmd, value)));
                    ++checked;
                }
            }
        }
        // More than 300 values across all files, against a loop that silently read nothing.
        QVERIFY(checked > 300);
    }

    // The rows of the profiles the tests write in their sources.
    void testProfileRowsPass_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("value");
        const QList<SourceRow> rows = TestSourceRows();
        // At least 25 rows, so a regex that stops matching the sources fails here instead of
        // testing nothing.
        QVERIFY(rows.size() >= 25);
        int n = 0;
        for (const SourceRow &row : rows) {
            for (const QString &value : row.values) {
                // The running number keeps tags apart where two tests give the same switch and
                // value.
                QTest::newRow(qPrintable(
                    QString("%1 #%2: %3 %4").arg(row.where).arg(++n).arg(row.cmd, value)))
                    << row.cmd << value;
            }
        }
    }

    void testProfileRowsPass()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, value);
        // The section name only goes into the message; any name serves when the answer must be
        // empty.
        QCOMPARE(ProfileRowRefusal("Row", cmd, value), QString());
    }

    // What the rows give, word for word, and the row's words that refuse it.
    void refusedRows_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("value");
        // refusedRows puts "The profile row "Video Codec" " before this text.
        QTest::addColumn<QString>("said"); // after "The profile row "Video Codec" "
        // The three message starts the checks give, each followed by the refused name.
        const QString option = "adds an option that is not allowed: ";
        const QString filter = "adds a filter that is not allowed: ";
        const QString format = "adds a format that is not allowed: -f ";
        // Options that write, read or name files.
        QTest::newRow("a second output") << "-c:v"
                                         << "libx264 -y /elsewhere/second.mp4" << option + "-y";
        QTest::newRow("an output without -y")
            << "-c:v"
            << "libx264 /elsewhere/second.mp4"
            << "adds a word that is not an option: /elsewhere/second.mp4";
        QTest::newRow("attach") << "-threads"
                                << "0 -attach /elsewhere/secret.txt" << option + "-attach";
        QTest::newRow("attach as the switch") << "-attach"
                                              << "/elsewhere/secret.txt" << option + "-attach";
        QTest::newRow("another input") << "-c:a"
                                       << "aac -i /elsewhere/secret.wav" << option + "-i";
        // Each of these switches is refused on its own, with a path as its value and the switch
        // named in the message.
        for (const char *name : {"-y",
                                 "-n",
                                 "-dump_attachment:t:0",
                                 "-passlogfile",
                                 "-vstats_file",
                                 "-vstats",
                                 "-report",
                                 "-filter_script",
                                 "-filter_complex",
                                 "-filter_complex_script",
                                 "-lavfi",
                                 "-fpre",
                                 "-vpre",
                                 "-apre",
                                 "-pre",
                                 "-x264-params",
                                 "-x265-params",
                                 "-x264opts",
                                 "-svtav1-params",
                                 "-aom-params",
                                 "-rav1e-params",
                                 "-stats",
                                 "-segment_list",
                                 "-hls_segment_filename",
                                 "-progress",
                                 "-sdp_file",
                                 "-ifo_palette",
                                 "-init_hw_device",
                                 "-map",
                                 "-metadata",
                                 "-c:v:0",
                                 "-/vf",
                                 "--",
                                 "-nostdin"})
            QTest::newRow(name) << name << "/elsewhere/file" << option + name;
        // -vn takes no value, so the path after it is a word of its own and refused as one.
        QTest::newRow("a lone option with a value") << "-vn"
                                                    << "/elsewhere/x.mp4"
                                                    << "adds a word that is not an option: "
                                                       "/elsewhere/x.mp4";
        // In the source "\\" is one backslash; here it leaves -c:v with no value, while the same
        // backslash after -vn in emptyRowsPass passes.
        QTest::newRow("a switch without its value") << "-c:v"
                                                    << "\\"
                                                    << "gives no value to -c:v";
        // An option where a value belongs counts as no value; the next row shows a refused option
        // there is named as refused instead.
        QTest::newRow("an option for a value") << "-c:v"
                                               << "-an"
                                               << "gives no value to -c:v";
        QTest::newRow("a refused option for a value") << "-b:v"
                                                      << "-y" << option + "-y";
        // A lone "-" is a word, not an option.
        QTest::newRow("stdout") << "-c:v"
                                << "libx264 -"
                                << "adds a word that is not an option: -";
        // Muxers that write several files or other files.
        for (const char *muxer : {"segment", "stream_segment", "ssegment", "image2", "tee", "hls",
                                  "dash", "fifo", "null", "rtp", "ffmetadata", "MP4"})
            QTest::newRow(qPrintable(QString("-f ") + muxer)) << "-f" << muxer << format + muxer;
        // Filters that read or write files or load a library.
        QTest::newRow("ladspa") << "-af"
                                << "ladspa=file=/elsewhere/lib.so:plugin=x" << filter + "ladspa";
        QTest::newRow("ladspa after volume") << "-af"
                                             << "volume=2,ladspa=file=/x.so" << filter + "ladspa";
        QTest::newRow("lv2") << "-af"
                             << "lv2=p=urn:x" << filter + "lv2";
        QTest::newRow("frei0r") << "-vf"
                                << "frei0r=filter_name=/x.so" << filter + "frei0r";
        QTest::newRow("movie") << "-vf"
                               << "movie=/elsewhere/secret.mp4" << filter + "movie";
        QTest::newRow("amovie") << "-af"
                                << "amovie=/elsewhere/secret.wav" << filter + "amovie";
        QTest::newRow("subtitles with a file")
            << "-vf"
            << "yadif,subtitles=/elsewhere/secret.srt" << filter + "subtitles";
        QTest::newRow("ass") << "-vf"
                             << "ass=/elsewhere/a.ass" << filter + "ass";
        QTest::newRow("drawtext textfile")
            << "-vf"
            << "drawtext=textfile=/etc/passwd" << filter + "drawtext";
        QTest::newRow("lut3d") << "-vf"
                               << "lut3d=/elsewhere/a.cube" << filter + "lut3d";
        QTest::newRow("haldclut") << "-vf"
                                  << "haldclut" << filter + "haldclut";
        QTest::newRow("curves psfile") << "-vf"
                                       << "curves=psfile=/x.acv" << filter + "curves";
        QTest::newRow("sendcmd") << "-vf"
                                 << "sendcmd=f=/elsewhere/cmds,scale=2:2" << filter + "sendcmd";
        QTest::newRow("vidstabdetect")
            << "-vf"
            << "vidstabdetect=result=/elsewhere/t.trf" << filter + "vidstabdetect";
        QTest::newRow("signature") << "-vf"
                                   << "signature=filename=/elsewhere/s" << filter + "signature";
        QTest::newRow("ssim stats") << "-vf"
                                    << "ssim=stats_file=/elsewhere/s" << filter + "ssim";
        QTest::newRow("psnr stats") << "-vf"
                                    << "psnr=stats_file=/elsewhere/s" << filter + "psnr";
        QTest::newRow("metadata file")
            << "-vf"
            << "metadata=mode=print:file=/elsewhere/m" << filter + "metadata";
        QTest::newRow("deshake log") << "-vf"
                                     << "deshake=filename=/elsewhere/log" << filter + "deshake";
        // The graph read as the transcoder reads it.
        QTest::newRow("quoted name") << "-vf"
                                     << "'mo''vie'=/elsewhere/x" << filter + "movie";
        // The backslash is dropped from the name, leaving movie.
        QTest::newRow("escaped name") << "-vf"
                                      << "mo\\vie=/elsewhere/x" << filter + "movie";
        QTest::newRow("after a quoted argument") << "-vf"
                                                 << "scale='2:2',movie=/x" << filter + "movie";
        QTest::newRow("a second chain") << "-vf"
                                        << "scale=2:2;movie=/x" << filter + "movie";
        QTest::newRow("labels") << "-vf"
                                << "[in]scale=2:2[a];[a]movie=/x[out]" << filter + "movie";
        // The part after "@" names an instance, so movie@b is still the movie filter.
        QTest::newRow("an instance name") << "-vf"
                                          << "scale@a=2:2,movie@b=/x" << filter + "movie";
        // Tabs around the name are trimmed before it is compared.
        QTest::newRow("blanks around it") << "-vf"
                                          << "scale=2:2,\tmovie\t=/x" << filter + "movie";
        // -filter:v is read as a graph just as -vf is.
        QTest::newRow("filter:v") << "-filter:v"
                                  << "movie=/x" << filter + "movie";
        // The escaped comma does not split the chain, so the single name "yadif,movie" is what is
        // refused.
        QTest::newRow("an escaped comma keeps one name")
            << "-vf"
            << "yadif\\,movie=/x" << filter + "yadif,movie";
        // A "/" before an option, with a key here and as the first value in the next row, reads
        // that option from a file; the message names the filter, not the path.
        QTest::newRow("an option read from a file") << "-vf"
                                                    << "scale=w=2:/h=/elsewhere/h"
                                                    << "adds a filter option read from a file: "
                                                       "scale";
        QTest::newRow("a value read from a file") << "-vf"
                                                  << "yadif,scale=/elsewhere/w"
                                                  << "adds a filter option read from a file: "
                                                     "scale";
        // A trailing comma leaves a filter with no name, and the reason is given in brackets
        // before the graph.
        QTest::newRow("an empty filter") << "-vf"
                                         << "yadif,"
                                         << "adds a filter chain that cannot be read (a filter "
                                            "without a name): yadif,";
        QTest::newRow("an open label") << "-vf"
                                       << "[in"
                                       << "adds a filter chain that cannot be read (a link label "
                                          "is not closed): [in";
        QTest::newRow("a filter the graph cannot end with") << "-vf"
                                                            << "scale=2:2]"
                                                            << "adds a filter chain that cannot "
                                                               "be read (\"]\" where a filter "
                                                               "ends): scale=2:2]";
        // sws_flags at the start of a graph is read as a filter name and refused.
        QTest::newRow("the scaler's flags")
            << "-vf"
            << "sws_flags=bicubic;scale=2:2" << filter + "sws_flags";
        // A row's second word set apart by the option string's split: an
        // output file for the transcoder.
        QTest::newRow("a chain cut at a blank") << "-vf"
                                                << "scale=2:2 movie=/x"
                                                << "adds a word that is not an option: movie=/x";
    }

    void refusedRows()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, value);
        QFETCH(QString, said);
        // The row label and the fixed start join the expected text, so each data row only states
        // what follows.
        QCOMPARE(ProfileRowRefusal("Video Codec", cmd, value),
                 "The profile row \"Video Codec\" " + said);
    }

    // Rows that give nothing pass whatever their switch.
    void emptyRowsPass()
    {
        // An empty value gives nothing even after a refused switch, and an empty switch passes a
        // refused value.
        QCOMPARE(ProfileRowRefusal("Row", "-y", QString()), QString());
        QCOMPARE(ProfileRowRefusal("Row", QString(), "-y /x"), QString());
        QCOMPARE(ProfileRowRefusal("Row", "-vn", "\\"), QString());
        // "32 -b:v 0" passes after -crf: -b:v with its 0 is an option and value that pass.
        QCOMPARE(ProfileRowRefusal("Row", "-crf", "32 -b:v 0"), QString());
        // "-2" counts as a value, unlike "-an" after -c:v above.
        QCOMPARE(ProfileRowRefusal("Row", "-strict", "-2"), QString());
    }

    // The names the transcoder reads from a graph, and the transcoder
    // itself runs the graph: it reads the quotes and escapes as we do.
    void filterGraphNames_data()
    {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QStringList>("names");
        // Each graph runs through both FilterGraphNames and the real ffmpeg below, so the names
        // read must match a graph ffmpeg accepts.
        QTest::newRow("one") << "null" << QStringList{"null"};
        QTest::newRow("a chain") << "scale=32:24,setsar=1" << QStringList{"scale", "setsar"};
        QTest::newRow("quoted name") << "'nu''ll'" << QStringList{"null"};
        QTest::newRow("escaped name") << "nu\\ll" << QStringList{"null"};
        QTest::newRow("quoted arguments")
            << "scale='32:24',setdar='4/3'" << QStringList{"scale", "setdar"};
        QTest::newRow("escaped comma in arguments")
            << "scale=w=min(32\\,iw):h=24,null" << QStringList{"scale", "null"};
        QTest::newRow("quoted comma in arguments")
            << "scale=w='min(32,iw)':h=24,null" << QStringList{"scale", "null"};
        QTest::newRow("instances") << "null@one,null@two" << QStringList{"null", "null"};
        // Blanks around names and around "=" are dropped.
        QTest::newRow("blanks") << " null , scale = 32:24 " << QStringList{"null", "scale"};
        // Labels are left out and every chain's filters come in order, the repeated null twice.
        QTest::newRow("labels and chains")
            << "[in]split[a][b];[a]null[c];[b]null[d];[c][d]hstack[out]"
            << QStringList{"split", "null", "null", "hstack"};
    }

    void filterGraphNames()
    {
        QFETCH(QString, graph);
        QFETCH(QStringList, names);
        QStringList read;
        QString problem;
        // Returns false with a reason in problem when the graph cannot be read; the reason is
        // shown on failure.
        QVERIFY2(FilterGraphNames(graph, &read, &problem), qPrintable(problem));
        QCOMPARE(read, names);
        QProcess ffmpeg;
        // A 0.2 second test picture through the graph into the null muxer: exit code 0 shows
        // ffmpeg reads the same graph; ffmpeg must be on the PATH.
        ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "color=size=32x24:duration=0.2", "-vf", graph, "-f", "null", "-"});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    }

    // The rip's four values go into the encoder's own option texts.
    void ripValues_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("taken");
        // Taken: a size of digits "x" or "X" digits, a rate of digits with an optional k or M, a
        // sample rate of digits, and an aspect as a ratio or a decimal; anything after these is
        // refused.
        QTest::newRow("size") << "-s"
                              << "720x576" << true;
        QTest::newRow("size in capitals") << "-s"
                                          << "320X240" << true;
        QTest::newRow("size with more") << "-s"
                                        << "320x240:passlogfile=/x" << false;
        QTest::newRow("size by name") << "-s"
                                      << "hd720" << false;
        QTest::newRow("size alone") << "-s"
                                    << "\\" << false;
        QTest::newRow("rate") << "-b"
                              << "800" << true;
        QTest::newRow("rate k") << "-b:v"
                                << "1200k" << true;
        QTest::newRow("rate M") << "-b:v"
                                << "1.5M" << true;
        QTest::newRow("rate with options") << "-b:v"
                                           << "800:vpass=1:passlogfile=/x" << false;
        // "1.5" alone is refused while "1.5M" is taken.
        QTest::newRow("rate in bits") << "-b:v"
                                      << "1.5" << false;
        QTest::newRow("sample rate") << "-ar"
                                     << "48000" << true;
        QTest::newRow("sample rate with more") << "-ar"
                                               << "48000 -o /x" << false;
        QTest::newRow("aspect") << "-aspect"
                                << "16:9" << true;
        QTest::newRow("aspect decimal") << "-aspect"
                                        << "1.7778" << true;
        QTest::newRow("aspect with options") << "-aspect"
                                             << "16:9:passlogfile=/x" << false;
        // A row the rip does not use is taken, whatever its value.
        QTest::newRow("not the rip's") << "-vf"
                                       << "scale=2:2:x" << true;
    }

    void ripValues()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, value);
        QFETCH(bool, taken);
        const QString refusal = dvd::RipRowRefusal("Video Size", cmd, value);
        QCOMPARE(refusal.isEmpty(), taken);
        if (!taken)
            QCOMPARE(refusal, "The profile row \"Video Size\" gives a value the rip cannot take: " +
                                  cmd + " " + value);

        // In a profile: refused for the rip, and its settings leave it out.
        QTemporaryDir dir;
        const QString file = dir.filePath("p.vpf");
        // A profile of the one row, read-only and not a list, so its Value is what the row gives.
        testing::WriteAll(file, ("[Main]\nPara=1\nType=mp4\n0=Video Size\n[Video Size]\nSort=1\n"
                                 "cmd=" +
                                 cmd + "\nList=0\nReadOnly=1\nCaption=x\nValue=" + value + "\n")
                                    .toUtf8());
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, file));
        // The transcoder's own check speaks first where it refuses too.
        const QString general = ProfileRefusal(file, rows);
        // Where the general check refuses too, the rip gives its message; otherwise the rip's own.
        QCOMPARE(dvd::RipRefusal(file, rows), general.isEmpty() ? refusal : general);
        const dvd::TMencOutputSettings settings = dvd::BuildRipSettings(file, rows);
        // In every refused case here the settings keep no size, aspect or sample rate, and the
        // rate is "800" even for the refused rate row, whose text never reaches it.
        if (!taken) {
            QCOMPARE(settings.Scale, QString());
            QCOMPARE(settings.OutputAspect, QString());
            QCOMPARE(settings.SampleRate, QString());
            QCOMPARE(settings.VideoBitrate, QString("800"));
        }
    }

    // A refused row gives nothing to any command line, whoever builds one,
    // and the profile is refused with the first such row.
    void refusedProfile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("p.vpf");
        // Three rows: a fixed codec, an editable thread count and a volume list whose Index is 1.
        testing::WriteAll(file, "[Main]\nPara=3\nType=mkv\n0=Video Codec\n1=Threads\n2=Volume\n"
                                "[Video Codec]\nSort=1\ncmd=-c:v\nList=0\nReadOnly=1\n"
                                "Caption=H.264\nValue=libx264\n"
                                "[Threads]\nSort=3\ncmd=-threads\nList=0\nReadOnly=0\n"
                                "Caption=0\nValue=0\n"
                                "[Volume]\nSort=2\ncmd=-af\nList=1\nCaption=Same,Loud,\n"
                                "Value=,volume=2,\nIndex=1\n");
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, file));
        // As written the profile passes; the changes below make two of its rows refused.
        QCOMPARE(ProfileRefusal(file, rows), QString());
        rows.FindRow(ProfileGroup::Advanced, "Threads")->value = "0 -attach /elsewhere/secret.txt";
        rows.FindRow(ProfileGroup::Audio, "Volume")->value = "ladspa=file=/x.so";
        // Both refused rows are listed, each with its first refused word.
        QCOMPARE(ProfileRefusals(file, rows),
                 (QStringList{"The profile row \"Threads\" adds an option that is not allowed: "
                              "-attach",
                              "The profile row \"Volume\" adds a filter that is not allowed: "
                              "ladspa"}));
        // The single refusal is the first entry of the list above.
        QCOMPARE(ProfileRefusal(file, rows),
                 QString("The profile row \"Threads\" adds an option that is not allowed: "
                         "-attach"));
        QString options;
        BuildProfileOptions(file, rows, options);
        // Only the codec reaches the options: the whole Threads value is dropped, its "0" too, and
        // so is the refused Volume.
        QCOMPARE(options, QString(" -c:v libx264"));
        // A caption as the value gives its listed value: "Loud" becomes -af volume=2, while
        // Threads stays refused and absent.
        rows.FindRow(ProfileGroup::Audio, "Volume")->value = "Loud";
        options.clear();
        BuildProfileOptions(file, rows, options);
        QCOMPARE(options, QString(" -c:v libx264 -af volume=2"));
        // With no rate rows in this profile, the options built without rates are the same.
        QCOMPARE(BuildRateFreeOptions(file, rows).options, options);
    }
};

QTEST_GUILESS_MAIN(TestProfileCheck)
#include "tst_profile_check.moc"
