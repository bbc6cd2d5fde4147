// The pieces of the one-pass DVD conversion that need no disc: the cell
// walk (angle blocks, chapter starts), the sound track ids, the language
// tags, the chapter file and the transcoder's picture chain.
#include "dvd/convert/one_pass.h"
#include "dvd/disc/title_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace dvd;

// Lets QList<int> and QList<double> serve as QTest column types; without these declarations
// addColumn would not compile.
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(QList<double>)

namespace {

// A cell outside any angle block.
CellTiming Cell(double seconds)
{
    return CellTiming{seconds, false, false};
}

// A cell inside an angle block; last marks the final cell of its block, which is what separates
// two blocks placed back to back.
CellTiming Angle(double seconds, bool last = false)
{
    return CellTiming{seconds, true, last};
}

} // namespace

class TestOnePass : public QObject {
    Q_OBJECT

private slots:
    // programMap gives the 1-based cell each chapter starts at, and angle is 1-based. In "angle
    // 2", the block's second cell (6.5 s) is played: the length is 10 + 6.5 + 4 = 20.5, the
    // chapter at cell 2 starts at 10, and the one at cell 5 starts at 16.5.
    void walkCells_data()
    {
        QTest::addColumn<QList<CellTiming>>("cells");
        QTest::addColumn<QList<int>>("programMap");
        QTest::addColumn<int>("angle");
        QTest::addColumn<QList<int>>("played");
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<double>("length");

        const QList<CellTiming> plain{Cell(10), Cell(5), Cell(7)};
        QTest::newRow("plain cells") << plain << QList<int>{1, 2} << 1 << QList<int>{1, 2, 3}
                                     << QList<double>{0, 10} << 22.0;
        // Cell 2 to 4 are one block of three angles of 6 s each (the angles
        // may differ in length); a chapter starts at the block.
        const QList<CellTiming> block{Cell(10), Angle(6), Angle(6.5), Angle(7, true), Cell(4)};
        QTest::newRow("angle 1") << block << QList<int>{1, 2, 5} << 1 << QList<int>{1, 2, 5}
                                 << QList<double>{0, 10, 16} << 20.0;
        QTest::newRow("angle 2") << block << QList<int>{1, 2, 5} << 2 << QList<int>{1, 3, 5}
                                 << QList<double>{0, 10, 16.5} << 20.5;
        QTest::newRow("angle 3") << block << QList<int>{1, 2, 5} << 3 << QList<int>{1, 4, 5}
                                 << QList<double>{0, 10, 17} << 21.0;
        // The block has three angles, so asking for angle 4 falls back to the first cell of the
        // block.
        QTest::newRow("an angle the block lacks plays the first")
            << block << QList<int>{1} << 4 << QList<int>{1, 2, 5} << QList<double>{0} << 20.0;
        // Two blocks back to back, and a title that starts with one.
        const QList<CellTiming> two{Angle(3), Angle(3, true), Angle(2), Angle(2.5, true)};
        // Angle 2 takes cell 2 (3 s) from the first block and cell 4 (2.5 s) from the second,
        // giving 5.5 s. The chapter mapped to cell 3 starts where the second block starts, at 3 s.
        QTest::newRow("blocks back to back")
            << two << QList<int>{1, 3} << 2 << QList<int>{2, 4} << QList<double>{0, 3} << 5.5;
        // An empty title still reports one chapter start at 0 and a length of 0.
        QTest::newRow("no cells") << QList<CellTiming>() << QList<int>{1} << 1 << QList<int>()
                                  << QList<double>{0} << 0.0;
    }

    void walkCells()
    {
        QFETCH(QList<CellTiming>, cells);
        QFETCH(QList<int>, programMap);
        QFETCH(int, angle);
        const TitleTimeline timeline = WalkCells(cells, programMap, angle);
        QTEST(timeline.cells, "played");
        QTEST(timeline.chapterStart, "starts");
        QTEST(timeline.length, "length");
    }

    // Every row fits a per-format base plus the track number, e.g. 0x80 + 1 = 0x81 and 0xA0 + 2 =
    // 0xA2. Formats 2 and 3 share the 0xC0 base, and format 5 gives -1.
    void audioStreamIds_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("id");
        QTest::newRow("AC3 first") << 0 << 0 << 0x80;
        QTest::newRow("AC3 second") << 0 << 1 << 0x81;
        QTest::newRow("MPEG-1 audio") << 2 << 1 << 0xC1;
        QTest::newRow("MPEG-2 audio") << 3 << 0 << 0xC0;
        QTest::newRow("LPCM") << 4 << 2 << 0xA2;
        QTest::newRow("DTS") << 6 << 1 << 0x89;
        QTest::newRow("unknown coding") << 5 << 0 << -1;
    }

    void audioStreamIds()
    {
        QFETCH(int, format);
        QFETCH(int, number);
        QTEST(AudioStreamId(format, number), "id");
    }

    // The lookup ignores case ("EN") and accepts the withdrawn "iw". Blanks and unknown codes give
    // a null QString.
    void languageCodes_data()
    {
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("three");
        QTest::newRow("French") << "fr"
                                << "fra";
        QTest::newRow("German") << "de"
                                << "deu";
        QTest::newRow("English, upper case") << "EN"
                                             << "eng";
        QTest::newRow("withdrawn Hebrew code") << "iw"
                                               << "heb";
        QTest::newRow("not specified") << "  " << QString();
        QTest::newRow("unknown") << "qq" << QString();
    }

    void languageCodes()
    {
        QFETCH(QString, two);
        QTEST(LanguageCode3(two), "three");
    }

    // Times are in milliseconds relative to the trim start. For the trim from 12 to 25 s, chapter
    // 2 (10.2–19.8) is cut to 12–19.8, i.e. 0–7800, chapter 3 is cut to 19.8–25, i.e. 7800–13000,
    // and chapter 1, ending before 12, is dropped.
    void chapterFile_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("chapters"); // start-end in ms, name
        const QList<double> starts{0, 10.2, 19.8};
        QTest::newRow("whole title") << 0.0 << 30.0
                                     << "0-10200 Chapter01;10200-19800 Chapter02;"
                                        "19800-30000 Chapter03;";
        QTest::newRow("trim inside chapter 2 to chapter 3")
            << 12.0 << 25.0 << "0-7800 Chapter02;7800-13000 Chapter03;";
        // Chapter 1 ends exactly at the trim start and chapter 3 begins exactly at its end, so
        // neither leaves a span and only chapter 2 remains.
        QTest::newRow("trim starting on a chapter mark") << 10.2 << 19.8 << "0-9600 Chapter02;";
        QTest::newRow("trim within one chapter") << 1.0 << 2.5 << "0-1500 Chapter01;";
    }

    void chapterFile()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QString, chapters);
        // Takes the chapter starts, the title length of 30 s, the names, and the trim range.
        const QString text =
            ChapterMetadata({0, 10.2, 19.8}, 30, {"Chapter01", "Chapter02", "Chapter03"}, from, to);
        QVERIFY(text.startsWith(";FFMETADATA1\n"));
        QString found;
        for (const QString &block : text.split("[CHAPTER]\n").mid(1)) {
            QVERIFY2(block.contains("TIMEBASE=1/1000\n"), qPrintable(block));
            const QStringList lines = block.split('\n');
            found += lines.value(1).mid(6) + "-" + lines.value(2).mid(4) + " " +
                     lines.value(3).mid(6) + ";";
        }
        QCOMPARE(found, chapters);
    }

    void chapterNamesEscaped()
    {
        // =, ;, # and the backslash each get a leading backslash in the title, as the FFMETADATA
        // text format requires.
        const QString text = ChapterMetadata({0}, 5, {"a=b;c#d\\e"}, 0, 5);
        QVERIFY2(text.contains("title=a\\=b\\;c\\#d\\\\e\n"), qPrintable(text));
    }

    // In "16:9 in 4:3", 320 × 9/16 = 180, padded to 240 with 30-pixel bars above and below. In
    // "4:3 in 16:9", 720 × 4/3 = 960, padded to 1280 with 160-pixel bars at each side.
    void pictureChain_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("titleAspect");
        QTest::addColumn<bool>("subtitle");
        QTest::addColumn<QString>("expected");
        QTest::newRow("original size: no picture filter")
            << ""
            << ""
            << "16:9" << false
            << " -map 0:v -map 0:i:0x81 -af aresample=async=1:first_pts=0,volume=0.5 -c:v libx264";
        QTest::newRow("16:9 title in a 4:3 frame: bars above and below")
            << "320x240"
            << ""
            << "16:9" << false
            << " -map 0:v -vf scale=320:180,pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1 ";
        QTest::newRow("4:3 title in a 16:9 frame: bars at the sides")
            << "1280x720"
            << ""
            << "4:3" << false << " -vf scale=960:720,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1 ";
        // The profile's aspect row (4:3) wins over the title's 16:9, so the picture fills 320x240
        // and the pad adds nothing.
        QTest::newRow("the aspect row decides the picture's shape")
            << "320x240"
            << "4:3"
            << "16:9" << false << " -vf scale=320:240,pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1 ";
        // pad cannot make an odd frame: the even one above, scaled down,
        // so that the encoder itself judges the size (as in two passes).
        QTest::newRow("odd custom size")
            << "321x241"
            << ""
            << "16:9" << false
            << " -vf scale=321:180,pad=322:242:(ow-iw)/2:(oh-ih)/2,scale=321:241,setsar=1 ";
        // The subtitle is overlaid on the full picture inside -filter_complex; the scale and pad
        // follow it, and the result, labelled [video], is what gets mapped.
        QTest::newRow("subtitle burned before the scale")
            << "320x240"
            << ""
            << "16:9" << true
            << " -filter_complex [0:v]null[picture];[picture][0:i:0x21]overlay,scale=320:180,"
               "pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1[video] -map [video] -map 0:i:0x81 ";
    }

    void pictureChain()
    {
        QFETCH(QString, size);
        QFETCH(QString, aspect);
        QFETCH(QString, titleAspect);
        QFETCH(bool, subtitle);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString profile = dir.filePath("p.vpf");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The size and aspect rows hold the row text followed by a comma, so an empty row text
        // gives an empty choice; the -af row adds volume=0.5 after the aresample filter.
        file.write("[Main]\nPara=4\nType=mp4\n0=C\n1=S\n2=A\n3=V\n"
                   "[C]\nSort=1\ncmd=-c:v\nList=0\nReadOnly=1\nCaption=H.264\nValue=libx264\n"
                   "[S]\nSort=1\ncmd=-s\nList=1\nCaption=s,\nValue=" +
                   size.toUtf8() +
                   ",\nIndex=0\n"
                   "[A]\nSort=1\ncmd=-aspect\nList=1\nCaption=a,\nValue=" +
                   aspect.toUtf8() +
                   ",\nIndex=0\n"
                   "[V]\nSort=2\ncmd=-af\nList=1\nCaption=50%,\nValue=volume=0.5,\nIndex=0\n");
        file.close();
        common::ProfileRows rows;
        QVERIFY(common::LoadProfileRows(rows, profile));
        OnePassItem item;
        item.titleAspect = titleAspect;
        item.audioStreamId = 0x81;
        item.audioLanguage = "fra";
        // -1 stands for no subtitle, and the 0x21 stream is the one the expected overlay fragments
        // name.
        item.subtitleStreamId = subtitle ? 0x21 : -1;
        const QString text = OnePassCommand(item, profile, rows, QString(), "/o/t.mp4").Text();
        QVERIFY2(text.contains(expected), qPrintable(text));
        // The title is always read as MPEG from standard input.
        QVERIFY2(text.startsWith(" -y -f mpeg -i -"), qPrintable(text));
        QVERIFY2(text.endsWith(" -metadata:s:a:0 language=fra \"/o/t.mp4\""), qPrintable(text));
        // The profile's -s row never reaches the command: the size is applied only through the
        // filter chain.
        QVERIFY(!text.contains(" -s "));
    }

    // The deinterlacer joins the profile's own filters in one chain, ahead
    // of them; a profile that deinterlaces itself keeps its filter alone.
    void deinterlaceInTheChain_data()
    {
        QTest::addColumn<QString>("deinterlace");
        // Both -vf rows share Sort=3, so the item's deinterlacer must merge with them into one
        // chain.
        QTest::addColumn<QString>("profileDeinterlace"); // the profile's row: "" or "yadif"
        QTest::addColumn<QString>("sharpen");            // another -vf row of the profile
        QTest::addColumn<bool>("subtitle");
        QTest::addColumn<QString>("expected");
        QTest::newRow("interlaced title") << "bwdif=mode=send_frame"
                                          << ""
                                          << "" << false << " -vf bwdif=mode=send_frame ";
        QTest::newRow("telecined title with the profile's filter")
            << "fieldmatch,yadif=deint=interlaced,decimate"
            << ""
            << "unsharp" << false << " -vf fieldmatch,yadif=deint=interlaced,decimate,unsharp ";
        // The profile's yadif replaces the item's bwdif rather than being added after it.
        QTest::newRow("profile deinterlaces: its filter only") << "bwdif=mode=send_frame"
                                                               << "yadif"
                                                               << "" << false << " -vf yadif ";
        QTest::newRow("every profile filter kept") << ""
                                                   << "yadif"
                                                   << "unsharp" << false << " -vf yadif,unsharp ";
        QTest::newRow("before the subtitle is burned")
            << "bwdif=mode=send_frame"
            << ""
            << "" << true
            << " -filter_complex [0:v]bwdif=mode=send_frame[picture];[picture][0:i:0x21]overlay"
               "[video] ";
        // With no filter at all, -map 0:v follows directly and no -vf appears.
        QTest::newRow("progressive title") << ""
                                           << ""
                                           << "" << false << " -map 0:v -map ";
    }

    void deinterlaceInTheChain()
    {
        QFETCH(QString, deinterlace);
        QFETCH(QString, profileDeinterlace);
        QFETCH(QString, sharpen);
        QFETCH(bool, subtitle);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString profile = dir.filePath("p.vpf");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Main]\nPara=3\nType=mp4\n0=C\n1=Deinterlace\n2=Sharpen\n"
                   "[C]\nSort=1\ncmd=-c:v\nList=0\nReadOnly=1\nCaption=H.264\nValue=libx264\n"
                   "[Deinterlace]\nSort=3\ncmd=-vf\nList=1\nCaption=x,\nValue=" +
                   profileDeinterlace.toUtf8() +
                   ",\nIndex=0\n"
                   "[Sharpen]\nSort=3\ncmd=-vf\nList=1\nCaption=x,\nValue=" +
                   sharpen.toUtf8() + ",\nIndex=0\n");
        file.close();
        common::ProfileRows rows;
        QVERIFY(common::LoadProfileRows(rows, profile));
        OnePassItem item;
        item.titleAspect = "16:9";
        item.audioStreamId = 0x80;
        item.subtitleStreamId = subtitle ? 0x21 : -1;
        item.deinterlace = deinterlace;
        const QString text = OnePassCommand(item, profile, rows, QString(), "/o/t.mp4").Text();
        QVERIFY2(text.contains(expected), qPrintable(text));
        // Whatever the row, the command holds at most one -vf.
        QCOMPARE(text.count(" -vf "), text.contains(" -vf ") ? 1 : 0);
    }

    // Subtitle modes, several tracks and the disc's own sound: the command's
    // parts and what the item says about tracks that cannot be kept.
    void tracks_data()
    {
        using Mode = common::TrackSettings::SubtitleMode;
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("keepSound");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        // The 16 palette entries are passed before the input, and duration 5 becomes -t 5.000;
        // with the subtitle burned, only the first audio track gets a language tag.
        QTest::newRow("burned, as of old")
            << int(Mode::Burn) << false << "/o/t.mkv"
            << " -palette " + QStringList(16, "101010").join(',') +
                   " -f mpeg -i - -filter_complex [0:v]null[picture];[picture][0:i:0x21]overlay"
                   "[video] -map [video] -map 0:i:0x80 -af aresample=async=1:first_pts=0 -c:v "
                   "libx264 -t 5.000 -metadata:s:a:0 language=eng \"/o/t.mkv\""
            << "";
        QTest::newRow("forced only") << int(Mode::Forced) << false << "/o/t.mkv"
                                     << " -forced_subs_only 1 -f mpeg -i - -filter_complex"
                                     << "";
        // keepSound copies the first audio track, while the second becomes FLAC and alone gets the
        // aresample filter; both subtitles stay as dvdsub tracks, and each stream gets its own
        // language tag.
        QTest::newRow("tracks into MKV, AC3 copied, LPCM as FLAC")
            << int(Mode::Track) << true << "/o/t.mkv"
            << " -canvas_size 720x576 -f mpeg -i - -map 0:v -map 0:i:0x80 -map 0:i:0xa0 -map "
               "0:i:0x21 -map 0:i:0x22 -c:v libx264 -t 5.000 -c:a:0 copy -c:a:1 flac -c:s:0 "
               "dvdsub -c:s:1 dvdsub -filter:a:1 aresample=async=1:first_pts=0 -metadata:s:a:0 "
               "language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 language=deu "
               "-metadata:s:s:1 language=ita \"/o/t.mkv\""
            << "Sound track 2 (LPCM) is kept as FLAC.";
        QTest::newRow("tracks into MP4: LPCM encoded")
            << int(Mode::Track) << true << "/o/t.mp4"
            << " -c:a:0 copy -c:s:0 dvdsub -c:s:1 dvdsub -filter:a:1 aresample"
            << "Sound track 2 (LPCM) is encoded with the profile's codec: MP4 cannot hold it "
               "unchanged.";
        // keepSound is off, so aresample runs through -af on all audio, and only the first
        // subtitle is burned in.
        QTest::newRow("tracks into AVI: burned, said")
            << int(Mode::Track) << false << "/o/t.avi"
            << "[0:i:0x21]overlay[video] -map [video] -map 0:i:0x80 -map 0:i:0xa0 -af aresample"
            << "AVI cannot hold subtitle tracks: the subtitle is burned into the picture. The "
               "other subtitles are left out.";
    }

    void tracks()
    {
        QFETCH(int, mode);
        QFETCH(bool, keepSound);
        QFETCH(QString, output);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString profile = dir.filePath("p.vpf");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The profile's Type is mkv, yet the MP4 and AVI rows behave differently, so the output
        // name's extension, not the profile, decides the tracks.
        file.write("[Main]\nPara=1\nType=mkv\n0=C\n"
                   "[C]\nSort=1\ncmd=-c:v\nList=0\nReadOnly=1\nCaption=H.264\nValue=libx264\n");
        file.close();
        common::ProfileRows rows;
        QVERIFY(common::LoadProfileRows(rows, profile));
        OnePassItem item;
        item.titleAspect = "16:9";
        item.duration = 5;
        item.palette = QStringList(16, "101010");
        item.audioStreamId = 0x80;
        item.audioLanguage = "eng";
        // Each extra track is a pair of stream id and language, as the expected -map and -metadata
        // parts show.
        item.moreAudio = {{0xA0, "fra"}};
        item.subtitleStreamId = 0x21;
        item.subtitleLanguage = "deu";
        item.moreSubtitles = {{0x22, "ita"}};
        item.subtitleMode = common::TrackSettings::SubtitleMode(mode);
        item.keepSound = keepSound;
        const QString text = OnePassCommand(item, profile, rows, QString(), output).Text();
        QVERIFY2(text.contains(expected), qPrintable(text));
        const QString extension = "." + QFileInfo(output).suffix();
        // The extension is passed with its leading dot, and rows with nothing to report expect an
        // empty note.
        QCOMPARE(OnePassTracksFor(item, profile, rows, extension).plan.Note(), note);
    }
};

// The moc include below is needed for the same reason as in the probe test: the Q_OBJECT class
// lives in this .cpp file.
QTEST_GUILESS_MAIN(TestOnePass)
#include "tst_one_pass.moc"
