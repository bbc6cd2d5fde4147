// The one-pass DVD conversion with the real reader and transcoder on a DVD
// made here: one PAL 16:9 title of 8 s with chapters at 0, 3 and 6 s, two
// English AC3 tracks (silence, then a tone) and a German subtitle (a white
// bar from 1 to 5 s).
#include "common/profiles.h"
#include "common/tool_runner.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/convert/one_pass.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/title_reader.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dvd;

namespace {

// Runs a tool in workDir and returns true only on exit code 0; otherwise it prints the tool's
// output as a warning.
bool Run(const QString &program, const QStringList &args, const QString &workDir)
{
    QByteArray output;
    // Every tool run here gets VIDEO_FORMAT=PAL along with its arguments and working folder.
    if (testing::RunProgram(program, args, &output, 300000, workDir, "VIDEO_FORMAT=PAL") == 0)
        return true;
    qWarning("%s failed: %s", qPrintable(program), output.constData());
    return false;
}

bool MakeDvd(const QString &folder)
{
    // Intermediate files go into a sibling folder named after the destination, so dvdauthor's
    // output folder holds only what it authors.
    const QString work = folder + ".work";
    QDir().mkpath(work);
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    // Three generated inputs: an 8 s 720x576 test picture at 25 fps, silent stereo and an 8 s 880
    // Hz sine. -t 8 bounds the silence, which has no length of its own. The maps put the silence
    // first and the tone second, which is the order secondTrackOfTheSameLanguage's rows depend on,
    // and 8 s at 25 fps gives the 200 frames that lengths expects.
    if (!Run("ffmpeg",
             quiet +
                 QStringList{
                     "-f",      "lavfi",   "-i",      "testsrc=size=720x576:rate=25:duration=8",
                     "-f",      "lavfi",   "-i",      "anullsrc=r=48000:cl=stereo",
                     "-f",      "lavfi",   "-i",      "sine=frequency=880:duration=8",
                     "-t",      "8",       "-map",    "0:v",
                     "-map",    "1:a",     "-map",    "2:a",
                     "-target", "pal-dvd", "-aspect", "16:9",
                     "-c:a",    "ac3",     "-b:a",    "192k",
                     "t1.mpg"},
             work) ||
        // An opaque picture with a colour marked transparent: spumux turns
        // the alpha of an RGBA picture into an invisible subtitle.
        !Run("ffmpeg",
             quiet + QStringList{"-f", "lavfi", "-i", "color=c=black:s=300x60", "-vf",
                                 "drawbox=x=10:y=10:w=280:h=40:color=white:t=fill", "-frames:v",
                                 "1", "-pix_fmt", "rgb24", "sub.png"},
             work))
        return false;
    // The spumux control file describes one subtitle from 1 s to 5 s made from sub.png, with pure
    // black marked transparent, so only the white 280x40 box drawn at 10,10 of the 300x60 picture
    // shows.
    QFile spu(work + "/spu.xml");
    if (!spu.open(QIODevice::WriteOnly))
        return false;
    spu.write("<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:05.00\" "
              "image=\"sub.png\" transparent=\"000000\"/></stream></subpictures>\n");
    spu.close();
    // The subtitle is muxed into t1.mpg, giving t1s.mpg, which is the file the titleset below
    // uses.
    if (!testing::Spumux(work, "t1.mpg", "t1s.mpg"))
        return false;
    QFile xml(work + "/dvd.xml");
    if (!xml.open(QIODevice::WriteOnly))
        return false;
    // One titleset declares PAL 16:9 video, two English audio streams and one German subpicture;
    // its single chain has chapters at 0, 3 and 6 s.
    xml.write("<dvdauthor dest=\"" + folder.toUtf8() +
              "\"><vmgm/><titleset><titles><video format=\"pal\" aspect=\"16:9\"/>"
              "<audio lang=\"en\"/><audio lang=\"en\"/><subpicture lang=\"de\"/>\n"
              "<pgc><vob file=\"t1s.mpg\" chapters=\"0,3,6\"/></pgc>\n"
              "</titles></titleset></dvdauthor>\n");
    xml.close();
    // dvdauthor runs in the work folder, so the relative names in dvd.xml resolve there.
    return Run("dvdauthor", {"-x", "dvd.xml"}, work);
}

// Both exit codes stay -1 when a process timed out or crashed.
struct Pipeline {
    int readerExit = -1;
    int transcoderExit = -1;
    QByteArray readerErrors;
    QByteArray transcoderOutput;
};

// The reader's stdout feeds the transcoder's stdin, as in a conversion.
Pipeline RunPipeline(const QStringList &readerArgs, const QStringList &transcoderArgs)
{
    QProcess reader;
    QProcess transcoder;
    // The reader's stdout is piped straight into the transcoder, which is the program file
    // wmaspi.dll; the pipe is set up before either process starts.
    reader.setStandardOutputProcess(&transcoder);
    // The transcoder's stdout and stderr are merged, so transcoderOutput holds both.
    transcoder.setProcessChannelMode(QProcess::MergedChannels);
    transcoder.start(testing::ProgramFolder() + "/wmaspi.dll", transcoderArgs);
    reader.start(testing::ProgramFolder() + "/dvdconv", readerArgs);
    Pipeline result;
    // The reader gets up to 120 s, then the transcoder up to 300 s more; if either wait fails,
    // both processes are killed and reaped, and the result keeps its -1 codes.
    if (!reader.waitForFinished(120000) || !transcoder.waitForFinished(300000)) {
        reader.kill();
        transcoder.kill();
        reader.waitForFinished();
        transcoder.waitForFinished();
        return result;
    }
    // A crash counts as -1, never as an exit code.
    result.readerExit = reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
    result.transcoderExit =
        transcoder.exitStatus() == QProcess::NormalExit ? transcoder.exitCode() : -1;
    // Only the reader's stderr can be read here, because its stdout went to the transcoder.
    result.readerErrors = reader.readAllStandardError();
    result.transcoderOutput = transcoder.readAll();
    return result;
}

QJsonObject StreamOf(const QString &path, const QString &type)
{
    // Returns the first stream of the given codec type in probe order, or an empty object, so a
    // later value() then gives nothing.
    for (const QJsonValue &stream : testing::Probe(path).value("streams").toArray()) {
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    }
    return QJsonObject();
}

int VideoFrames(const QString &path)
{
    QByteArray output;
    // -count_frames decodes the first video stream to count its frames, and csv=p=0 prints the
    // bare number.
    testing::RunProgram("ffprobe",
                        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=nb_read_frames", "-of", "csv=p=0", path},
                        &output);
    bool ok = false;
    const int frames = output.trimmed().toInt(&ok);
    // Gives -1 when the output is not a number.
    return ok ? frames : -1;
}

double MeanVolume(const QString &path)
{
    const QString text = testing::MeanVolumeText(path);
    // An empty reading gives 1, a level above 0 dB.
    if (text.isEmpty())
        return 1; // no sound read
    // -inf, which the reading can report for samples that are all zero, becomes -200 and falls
    // below every threshold used here.
    return text == "-inf" ? -200 : text.toDouble();
}

// The mean grey level of a region of the frame at a time.
double RegionBrightness(const QString &path, double seconds, const QString &crop)
{
    QProcess grab;
    // Putting -ss before -i seeks the input. The crop takes width:height:x:y, and gray leaves one
    // byte per pixel, so "260:30:20:15" gives 7800 bytes.
    grab.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v",
                          "1", "-vf", "crop=" + crop + ",format=gray", "-f", "rawvideo", "-"});
    grab.waitForFinished(60000);
    const QByteArray pixels = grab.readAllStandardOutput();
    // Gives -1 when no frame came out; subtitleBurned checks >= 0 to reject that case.
    if (pixels.isEmpty())
        return -1;
    double sum = 0;
    for (const char pixel : pixels)
        sum += static_cast<unsigned char>(pixel);
    // The mean grey level, from 0 to 255.
    return sum / pixels.size();
}

bool ProcessRunning(const QByteArray &marker)
{
    // Linux only: walks every /proc entry. Entries without a cmdline fail to open and are skipped.
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + "/cmdline");
        // cmdline holds the arguments separated by NUL bytes; a match anywhere in it counts.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            return true;
    }
    return false;
}

QJsonArray Chapters(const QString &path)
{
    QProcess probe;
    // Chapters come back as JSON; a failure or a file without chapters gives an empty array.
    probe.start("ffprobe", {"-v", "error", "-show_chapters", "-of", "json", path});
    probe.waitForFinished(60000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput())
        .object()
        .value("chapters")
        .toArray();
}

// Records each command the driver starts and can run a hook at that moment.
class Recorder : public DvdDriverReport {
public:
    QStringList commands;
    std::function<void(const QString &)> onCommand;
    void CommandStarted(const common::ToolCommand &command, const QString &tool) override
    {
        // Each command is recorded as the tool name, a colon and the command text, in start order.
        commands << tool + ":" + command.Text();
        // The hook runs after the command is recorded, once for every command.
        if (onCommand)
            onCommand(tool);
    }
};

} // namespace

class TestDvdOnePass : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString dvd_;
    // The layout of title 1, read once in initTestCase and used by every test that builds an item.
    TitleLayout layout_;
    // Keeps output names and run folders unique across all tests and data rows.
    int counter_ = 0;

    // One freshly loaded disc, plus an editable copy of the profile's rows and the extension the
    // profile gives.
    struct Fixture {
        TaskTreeModel tree;
        TDVDInformation info;
        QString profileFile;
        common::ProfileRows rows;
        QString extension;
    };

    void Load(Fixture &f, const QString &size = "320x240")
    {
        QVERIFY(LoadDVD(dvd_ + "/", f.tree, f.info).ok);
        f.profileFile = common::ProfilePath(testing::ProgramFolder(), "MP4 - H.264 AAC");
        QVERIFY(common::LoadProfileRows(f.rows, f.profileFile, &f.extension));
        // An empty size selects "Original Size", which keeps the disc's frame; both rows named
        // here must exist in the profile.
        f.rows.FindRow(common::ProfileGroup::Video, "Video Size")->value =
            size.isEmpty() ? "Original Size" : size;
        f.rows.FindRow(common::ProfileGroup::Advanced, "Encoding Speed")->value = "Very Fast";
    }

    // The disc has one title, so it is row 0 of the root.
    QModelIndex Title(Fixture &f) { return f.tree.index(0, 0); }
    // Chapters are the title's child rows, numbered from 1: chapter 2 is row 1.
    QModelIndex Chapter(Fixture &f, int chapter) { return f.tree.index(chapter - 1, 0, Title(f)); }

    // Converts a node in one pass; returns the output path.
    QString Convert(Fixture &f, const QModelIndex &node, OnePassItem *used = nullptr)
    {
        // The item is built from the node's trim and choices together with the shared layout.
        const OnePassItem item = OnePassItemFor(f.tree, node, layout_);
        if (used)
            *used = item;
        // Names run out0, out1 and so on, each with the profile's extension appended.
        const QString output = dir_.filePath(QString("out%1%2").arg(counter_++).arg(f.extension));
        QString chapters;
        const QString chapterText = ChapterFileText(item, f.extension);
        // A chapter file is written only when ChapterFileText has text, otherwise chapters stays
        // empty; the QFile closes at the end of this block, so the file is complete before the
        // transcoder starts.
        if (!chapterText.isEmpty()) {
            chapters = output + ".chapters.txt";
            QFile file(chapters);
            if (!file.open(QIODevice::WriteOnly))
                return QString();
            file.write(chapterText.toUtf8());
        }
        // The reader reads from the loaded disc's folder, and the transcoder gets the profile, its
        // rows, any chapter file and the output path.
        const Pipeline run =
            RunPipeline(ReaderCommand(item, f.info.Folder).Arguments(),
                        OnePassCommand(item, f.profileFile, f.rows, chapters, output).Arguments());
        // Both processes must exit with 0; on failure only the last 2000 bytes of the transcoder's
        // output are shown, and the empty return tells callers to stop.
        if (run.readerExit != 0 || run.transcoderExit != 0) {
            qWarning("reader %d: %s\ntranscoder %d: %s", run.readerExit,
                     run.readerErrors.constData(), run.transcoderExit,
                     run.transcoderOutput.right(2000).constData());
            return QString();
        }
        return output;
    }

private slots:
    void initTestCase()
    {
        // Each title's sampled picture is kept in the cache: this test's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        dvd_ = dir_.filePath("dvd");
        // The disc is authored once and shared by all tests.
        QVERIFY(MakeDvd(dvd_));
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(dvd_ + "/", tree, info).ok);
        // The disc has only title 1.
        layout_ = info.Layouts.value(1);
        QVERIFY2(layout_.error.isEmpty(), qPrintable(layout_.error));
    }

    void layoutOfTheTitle()
    {
        // Two AC3 ids, 0x80 and 0x81, for the two English tracks, one subtitle id, a 16-entry
        // palette and one program map entry per chapter.
        QCOMPARE(layout_.audioStreamIds, (QList<int>{0x80, 0x81}));
        QCOMPARE(layout_.audioLanguages, (QStringList{"en", "en"}));
        QCOMPARE(layout_.subtitleStreamIds, QList<int>{0x20});
        QCOMPARE(layout_.palette.size(), 16);
        QCOMPARE(layout_.programMap.size(), 3);
        const TitleTimeline timeline = WalkCells(layout_.cells, layout_.programMap, 1);
        // The cells have to add up to within 0.05 s of 8 s.
        QVERIFY2(qAbs(timeline.length - 8) < 0.05, qPrintable(QString::number(timeline.length)));
        // dvdauthor puts chapter marks on the nearest picture group.
        QCOMPARE(timeline.chapterStart.value(0), 0.0);
        // Marks may sit up to 0.6 s from their authored times.
        QVERIFY(qAbs(timeline.chapterStart.value(1) - 3) < 0.6);
        QVERIFY(qAbs(timeline.chapterStart.value(2) - 6) < 0.6);
    }

    void lengths_data()
    {
        QTest::addColumn<int>("chapter"); // 0: the title
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // "subtitle" in the start column is a marker: it burns in subtitle 1 instead of setting a
        // trim.
        QTest::newRow("whole title") << 0 << QString() << QString();
        QTest::newRow("whole title, subtitle burned") << 0 << "subtitle" << QString();
        QTest::newRow("chapter 2") << 2 << QString() << QString();
        QTest::newRow("last chapter") << 3 << QString() << QString();
        // Trim times are hh:mm:ss, optionally with a fraction.
        QTest::newRow("chapter 2 trimmed inside") << 2 << "00:00:04"
                                                  << "00:00:05.2";
        QTest::newRow("title trimmed across chapters") << 0 << "00:00:02"
                                                       << "00:00:07";
        QTest::newRow("title from inside chapter 3 to its end") << 0 << "00:00:06.5"
                                                                << "00:00:08";
    }

    void lengths()
    {
        QFETCH(int, chapter);
        QFETCH(QString, start);
        QFETCH(QString, end);
        Fixture f;
        Load(f);
        const QModelIndex node = chapter == 0 ? Title(f) : Chapter(f, chapter);
        if (start == "subtitle")
            f.tree.SetChoice(node, TaskTreeModel::Choice::Subtitle, 1);
        else if (!start.isEmpty())
            f.tree.SetTrim(node, start, end);
        OnePassItem item;
        const QString output = Convert(f, node, &item);
        QVERIFY(!output.isEmpty());
        // The expected length is the item's own window, not the trim strings, so chapter rows are
        // held to the window the item derived.
        const double expected = item.windowEnd - item.windowStart;
        const int frames = VideoFrames(output);
        // At 25 fps and within one frame: a 1.2 s window wants 30 frames, so 29 to 31 pass.
        QVERIFY2(qAbs(frames - expected * 25) <= 1.0,
                 qPrintable(QString("%1 frames for %2 s").arg(frames).arg(expected)));
        // The probe gives duration as a string; a missing audio stream reads as 0.
        const double audio = StreamOf(output, "audio").value("duration").toString().toDouble();
        // The sound may differ from the window by at most 50 ms.
        QVERIFY2(qAbs(audio - expected) <= 0.05,
                 qPrintable(QString("%1 s of sound for %2 s").arg(audio).arg(expected)));
        // Both untrimmed whole-title rows, the burned-subtitle one included, must give all 8 s ×
        // 25 = 200 frames.
        if (chapter == 0 && end.isEmpty())
            QCOMPARE(frames, 200); // every frame of the title
    }

    void secondTrackOfTheSameLanguage_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<bool>("tone");
        QTest::newRow("first: silence") << 0 << false;
        QTest::newRow("second: the tone") << 1 << true;
    }

    void secondTrackOfTheSameLanguage()
    {
        QFETCH(int, track);
        QFETCH(bool, tone);
        Fixture f;
        Load(f);
        const QModelIndex node = Chapter(f, 1);
        // The choice picks between the title's two English tracks: 0 is the silence, 1 the tone.
        f.tree.SetChoice(node, TaskTreeModel::Choice::Audio, track);
        const QString output = Convert(f, node);
        QVERIFY(!output.isEmpty());
        const double volume = MeanVolume(output);
        // Silence must read below -80 dB; the tone must read between -30 and 0 dB.
        QVERIFY2(tone ? volume > -30 && volume < 0 : volume < -80,
                 qPrintable(QString::number(volume)));
        // The disc's two-letter "en" comes out as the three-letter tag "eng".
        QCOMPARE(StreamOf(output, "audio").value("tags").toObject().value("language").toString(),
                 QString("eng"));
    }

    void subtitleBurned_data()
    {
        QTest::addColumn<int>("subtitle");
        QTest::addColumn<bool>("visible");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("German") << 1 << true;
    }

    void subtitleBurned()
    {
        QFETCH(int, subtitle);
        QFETCH(bool, visible);
        Fixture f;
        Load(f, QString()); // the disc's frame: the bar at its place
        const QModelIndex node = Chapter(f, 1);
        f.tree.SetChoice(node, TaskTreeModel::Choice::Subtitle, subtitle);
        const QString output = Convert(f, node);
        QVERIFY(!output.isEmpty());
        // At 2 s the subtitle is showing. With choice 0, which is the list's None, the 260x30
        // region at 20,15 shows the picture; burned in, the white bar lifts it above 220. The >= 0
        // rejects a failed grab.
        const double bar = RegionBrightness(output, 2, "260:30:20:15");
        QVERIFY2(visible ? bar > 220 : bar < 200 && bar >= 0, qPrintable(QString::number(bar)));
        // Before the subtitle's start the region shows the picture.
        QVERIFY(RegionBrightness(output, 0.4, "260:30:20:15") < 200);
    }

    void chapterMarks_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        // Expected marks: 3 for the whole title, still 3 when trimmed to 2–7 s, and only chapter
        // 3's when trimmed to 6.5–8 s.
        QTest::newRow("whole title") << QString() << QString() << 3;
        QTest::newRow("trimmed title") << "00:00:02"
                                       << "00:00:07" << 3;
        QTest::newRow("trim within chapter 3") << "00:00:06.5"
                                               << "00:00:08" << 1;
    }

    void chapterMarks()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        Fixture f;
        Load(f);
        if (!start.isEmpty())
            f.tree.SetTrim(Title(f), start, end);
        OnePassItem item;
        const QString output = Convert(f, Title(f), &item);
        QVERIFY(!output.isEmpty());
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_chapters", "-of", "json", output});
        probe.waitForFinished(60000);
        const QJsonArray chapters = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                        .object()
                                        .value("chapters")
                                        .toArray();
        QCOMPARE(chapters.size(), count);
        const TitleTimeline timeline = WalkCells(layout_.cells, layout_.programMap, 1);
        // With one mark left, first is 2, so that mark has to be chapter 3.
        const int first = 3 - count; // the chapters that remain are the last ones
        for (int i = 0; i < count; ++i) {
            const QJsonObject chapter = chapters.at(i).toObject();
            // Marks are measured from the window's start and clamped at 0: trimmed to 6.5 s,
            // chapter 3's start near 6 s is expected at 0; trimmed to 2 s, chapter 2's start near
            // 3 s is expected near 1 s.
            const double expected =
                std::max(0.0, timeline.chapterStart.at(first + i) - item.windowStart);
            QVERIFY(qAbs(chapter.value("start_time").toString().toDouble() - expected) < 0.01);
            // The title tag is padded to two digits: index 2 gives "Chapter03".
            QCOMPARE(chapter.value("tags").toObject().value("title").toString(),
                     QString("Chapter%1").arg(first + i + 1, 2, 10, QChar('0')));
        }
    }

    void chapterItemHasNoMarks()
    {
        Fixture f;
        Load(f);
        const OnePassItem item = OnePassItemFor(f.tree, Chapter(f, 2), layout_);
        // A chapter item gets no chapter text, even for .mp4.
        QVERIFY(ChapterFileText(item, ".mp4").isEmpty());
        // A title item converted to .avi gets none either.
        QVERIFY(ChapterFileText(OnePassItemFor(f.tree, Title(f), layout_), ".avi").isEmpty());
    }

    void readerFromImageAndFolderAlike()
    {
        const QString image = dir_.filePath("dvd.iso");
        QVERIFY(testing::MakeDvdImage(dvd_, image));
        QByteArray fromFolder, fromImage;
        QProcess reader;
        // --read-title writes title 1's chapter 2 to stdout; the whole stream is buffered in
        // memory until the process ends.
        reader.start(testing::ProgramFolder() + "/dvdconv",
                     {"--read-title", dvd_, "--title", "1", "--chapter", "2"});
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(reader.exitCode(), 0);
        fromFolder = reader.readAllStandardOutput();
        // The same QProcess is started again once finished, this time reading from the image.
        reader.start(testing::ProgramFolder() + "/dvdconv",
                     {"--read-title", image, "--title", "1", "--chapter", "2"});
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(reader.exitCode(), 0);
        fromImage = reader.readAllStandardOutput();
        // More than 100 sectors, a whole number of 2048-byte sectors, and byte-identical from both
        // sources.
        QVERIFY(fromFolder.size() > 100 * 2048);
        QVERIFY(fromFolder.size() % 2048 == 0);
        QVERIFY(fromFolder == fromImage);
    }

    void readerErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The title has 3 chapters and one angle. Missing titles, chapters or angles exit with 1;
        // malformed requests exit with 2.
        QTest::newRow("no such title") << QStringList{"--title", "4"} << 1 << "no title 4";
        QTest::newRow("no such chapter")
            << QStringList{"--title", "1", "--chapter", "9"} << 1 << "has no chapter 9";
        QTest::newRow("no such angle")
            << QStringList{"--title", "1", "--angle", "2"} << 1 << "has no angle 2";
        QTest::newRow("no title given") << QStringList{"--chapter", "1"} << 2 << "Usage:";
        QTest::newRow("chapters backwards")
            << QStringList{"--title", "1", "--chapter", "3", "--last-chapter", "2"} << 2
            << "comes before";
        // Reading on to the title's end would hand over more than was asked.
        QTest::newRow("last chapter past the title's")
            << QStringList{"--title", "1", "--chapter", "2", "--last-chapter", "5"} << 2
            << "--last-chapter 5: title 1 has 3 chapters";
    }

    // The stream's other end: closed before the start is refused (the
    // stream would land in whatever file took stdout's place); a reader of
    // the stream that stops early (as the transcoder does at its end time)
    // leaves a successful read.
    void readerOutput_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // ">&-" closes the shell's stdout, so dvdconv starts without one.
        QTest::newRow("stdout closed") << "\"$0\" --read-title \"$1\" --title 1 >&-" << 2
                                       << "standard output, which is closed";
        // head takes 4096 bytes and exits, closing the pipe under the reader; PIPESTATUS[0] makes
        // the script exit with the reader's own status rather than head's.
        QTest::newRow("reader stops early")
            << "\"$0\" --read-title \"$1\" --title 1 | head -c 4096 >/dev/null; "
               "exit ${PIPESTATUS[0]}"
            << 0 << "";
    }
    void readerOutput()
    {
        QFETCH(QString, shell);
        QProcess reader;
        // With bash -c, the arguments after the script become $0 (dvdconv's path) and $1 (the disc
        // folder), which the scripts quote.
        reader.start("bash", {"-c", shell, testing::ProgramFolder() + "/dvdconv", dvd_});
        QVERIFY(reader.waitForFinished(60000));
        const QString errors = QString::fromUtf8(reader.readAllStandardError());
        // Exit codes are only compared after a normal exit; stderr is shown on failure.
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit, qPrintable(errors));
        // QTEST compares against the row's exitCode column.
        QTEST(reader.exitCode(), "exitCode");
        QFETCH(QString, message);
        // An empty message means stderr must be empty; otherwise stderr has to contain the
        // message.
        QVERIFY2(message.isEmpty() ? errors.isEmpty() : errors.contains(message),
                 qPrintable(errors));
    }

    void readerErrors()
    {
        QFETCH(QStringList, arguments);
        QProcess reader;
        reader.start(testing::ProgramFolder() + "/dvdconv",
                     QStringList{"--read-title", dvd_} + arguments);
        QVERIFY(reader.waitForFinished(60000));
        QTEST(reader.exitCode(), "exitCode");
        // A failing reader writes nothing to stdout.
        QVERIFY(reader.readAllStandardOutput().isEmpty());
        QFETCH(QString, message);
        const QString errors = QString::fromUtf8(reader.readAllStandardError());
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }

    // The driver in one pass, as a user runs it: a title, a chapter and a
    // trimmed chapter, each with the second sound track and the subtitle.
    void driverRun_data()
    {
        QTest::addColumn<bool>("fromImage");
        QTest::newRow("folder") << false;
        QTest::newRow("image") << true;
    }

    void driverRun()
    {
        QFETCH(bool, fromImage);
        Fixture f;
        Load(f);
        if (fromImage) {
            const QString image = dir_.filePath("run.iso");
            // The image is made only once and reused if it is already there.
            if (!QFile::exists(image))
                QVERIFY(testing::MakeDvdImage(dvd_, image));
            // The tree is cleared before the image is loaded, so Title and Chapter then refer to
            // the image's nodes only.
            f.tree.Clear();
            QVERIFY(LoadDVD(image, f.tree, f.info).ok);
        }
        const QList<QModelIndex> nodes{Title(f), Chapter(f, 2), Chapter(f, 3)};
        // Chapter 3 is cut to one second, which is 25 frames at 25 fps.
        f.tree.SetTrim(nodes.at(2), "00:00:06.5", "00:00:07.5");
        for (const QModelIndex &node : nodes) {
            f.tree.SetChecked(node, true);
            // Every item takes audio choice 1 (the tone) and subtitle choice 1 (the German one).
            f.tree.SetChoice(node, TaskTreeModel::Choice::Audio, 1);
            f.tree.SetChoice(node, TaskTreeModel::Choice::Subtitle, 1);
        }
        DvdRunSettings settings;
        // counter_ gives each data row a fresh output folder.
        settings.outputFolder = dir_.filePath(QString("run%1").arg(counter_++));
        QDir().mkpath(settings.outputFolder);
        settings.workFolder = dir_.filePath("work");
        QDir().mkpath(settings.workFolder);
        settings.programFolder = testing::ProgramFolder();
        settings.profileFile = f.profileFile;
        settings.rows = f.rows;
        settings.outputExtension = f.extension;
        // Outputs that already exist are overwritten.
        settings.policy = common::Preferences::Overwrite::Overwrite;
        settings.onePass = true;
        common::TToolRunner rip(testing::ProgramFolder() + "/asapi.dll");
        common::TToolRunner transcode(testing::ProgramFolder() + "/wmaspi.dll");
        Recorder report;
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        const DvdRunResult result = driver.Run(settings);
        QCOMPARE(result.items.size(), 3);
        // Reader and transcoder per item, no rip.
        QCOMPARE(report.commands.size(), 6);
        // The first command started is the reader, recorded under the tool name dvdconv.
        QVERIFY(report.commands.first().startsWith("dvdconv: --read-title"));
        // -1 leaves chapter 2's frame count unchecked; the 8 s title gives 200 frames and the 1 s
        // trim gives 25.
        const QList<int> expectedFrames{200, -1, 25};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(result.items.at(i).status, common::ItemStatus::Complete);
            const QString output = result.items.at(i).output;
            const int frames = VideoFrames(output);
            if (expectedFrames.at(i) > 0)
                QCOMPARE(frames, expectedFrames.at(i));
            QVERIFY2(MeanVolume(output) > -30, qPrintable(output)); // the tone: track 2
            // The bar inside the 320x180 picture below a 30-line band (the
            // chapters start after the subtitle's start: like a player
            // that starts there, they do not show it).
            if (i == 0)
                QVERIFY(RegionBrightness(output, 2, "100:8:12:36") > 220);
        }
        // Only the title's output carries chapter marks, three of them; chapter 2's output has
        // none.
        QCOMPARE(Chapters(result.items.at(0).output).size(), 3);
        QCOMPARE(Chapters(result.items.at(1).output).size(), 0);
        // The work folder keeps nothing.
        QCOMPARE(QDir(settings.workFolder).entryList(QDir::Files), QStringList());
    }

    void driverStop()
    {
        Fixture f;
        Load(f, QString());
        // Only the title is checked, at the disc's original size.
        f.tree.SetChecked(Title(f), true);
        DvdRunSettings settings;
        settings.outputFolder = dir_.filePath("stopped");
        QDir().mkpath(settings.outputFolder);
        settings.workFolder = dir_.filePath("work");
        settings.programFolder = testing::ProgramFolder();
        settings.profileFile = f.profileFile;
        // Set on f.rows before they are copied into settings; this is slower than Load's "Very
        // Fast", which keeps the transcode running when the stop arrives.
        f.rows.FindRow(common::ProfileGroup::Advanced, "Encoding Speed")->value = "Slow";
        settings.rows = f.rows;
        settings.outputExtension = f.extension;
        settings.policy = common::Preferences::Overwrite::Overwrite;
        settings.onePass = true;
        common::TToolRunner rip(testing::ProgramFolder() + "/asapi.dll");
        common::TToolRunner transcode(testing::ProgramFolder() + "/wmaspi.dll");
        Recorder report;
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        // Once the transcoder's command starts, Stop is queued 700 ms later with the driver as
        // context object, so the timer is dropped if the driver goes first.
        report.onCommand = [&](const QString &tool) {
            if (tool == common::kTranscoderFileName)
                QTimer::singleShot(700, &driver, [&driver] { driver.Stop(); });
        };
        const DvdRunResult result = driver.Run(settings);
        // Both the run and its single item end as Stopped.
        QCOMPARE(result.end, common::RunEnd::Stopped);
        QCOMPARE(result.items.first().status, common::ItemStatus::Stopped);
        // After Run returns, no process may remain whose command line reads this disc or names the
        // output folder.
        QVERIFY(!ProcessRunning("--read-title\0" + dvd_.toUtf8()));
        QVERIFY(!ProcessRunning(settings.outputFolder.toUtf8()));
        // The stopped conversion leaves no file in the output folder.
        QCOMPARE(QDir(settings.outputFolder).entryList(QDir::Files), QStringList());
    }

    void dryRunShowsThePipeline()
    {
        QByteArray output;
        // --dry-run prints the commands instead of running them.
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                     {"--convert", dvd_, "--title", "1", "--chapter", "1:2",
                                      "--audio", "1", "--profile", "MP4 - H.264 AAC", "--output",
                                      dir_.path(), "--one-pass", "--dry-run"},
                                     &output),
                 0);
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        // Four lines: a reader and a transcoder for each of the two items.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(0).startsWith(" --read-title \"") && lines.at(0).endsWith(" --title 1"),
                 qPrintable(lines.at(0)));
        // The transcoder reads an MPEG stream from stdin, maps input stream id 0x81 (audio choice
        // 1) and takes chapters from its second input.
        QVERIFY2(lines.at(1).contains(" -f mpeg -i - ") &&
                     lines.at(1).contains(" -map 0:i:0x81 ") &&
                     lines.at(1).contains(" -map_chapters 1 "),
                 qPrintable(lines.at(1)));
        // The second item's reader asks for chapter 2 alone, and its transcoder takes no chapter
        // marks.
        QVERIFY2(lines.at(2).endsWith(" --title 1 --chapter 2"), qPrintable(lines.at(2)));
        QVERIFY(!lines.at(3).contains("-map_chapters"));
        // Two passes: the rip takes the track by its stream id, keeps the
        // disc's level, and the transcode tags the language.
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                     {"--convert", dvd_, "--title", "1", "--audio", "1",
                                      "--profile", "MP4 - H.264 AAC", "--output", dir_.path(),
                                      "--two-pass", "--dry-run"},
                                     &output),
                 0);
        // In two passes the rip selects the same track as -aid 129, which is 0x81 in decimal;
        // there is no volume filter and no -alang, and the transcode sets language=eng.
        QVERIFY2(output.contains(" -aid 129 ") && !output.contains("volume=") &&
                     !output.contains("-alang") && output.contains(" language=eng "),
                 output.constData());
    }

    // The two passes: the chosen track of two in one language, the disc's
    // level, the language tag and the title's chapter marks.
    void twoPassSoundAndChapters()
    {
        Fixture f;
        Load(f);
        f.tree.SetChecked(Title(f), true);
        f.tree.SetChoice(Title(f), TaskTreeModel::Choice::Audio, 1);
        DvdRunSettings settings;
        settings.outputFolder = dir_.filePath("two");
        QDir().mkpath(settings.outputFolder);
        settings.workFolder = dir_.filePath("work");
        settings.programFolder = testing::ProgramFolder();
        settings.profileFile = f.profileFile;
        settings.rows = f.rows;
        settings.outputExtension = f.extension;
        settings.policy = common::Preferences::Overwrite::Overwrite;
        common::TToolRunner rip(testing::ProgramFolder() + "/asapi.dll");
        common::TToolRunner transcode(testing::ProgramFolder() + "/wmaspi.dll");
        Recorder report;
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        const DvdRunResult result = driver.Run(settings);
        QCOMPARE(result.items.first().status, common::ItemStatus::Complete);
        const QString output = result.items.first().output;
        // The source tone: a sine of amplitude 1/8, mean -21.1 dB.
        const double volume = MeanVolume(output);
        // -21.1 dB comes from 20·log10(1/8) ≈ -18.1 dB at the peak, less about 3.0 dB from a
        // sine's peak to its mean power; a window of ±2 dB is allowed around it.
        QVERIFY2(volume > -23 && volume < -19, qPrintable(QString::number(volume)));
        QCOMPARE(StreamOf(output, "audio").value("tags").toObject().value("language").toString(),
                 QString("eng"));
        // The title's three chapter marks also survive the two passes.
        QCOMPARE(Chapters(output).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDvdOnePass)
#include "tst_dvd_one_pass.moc"
