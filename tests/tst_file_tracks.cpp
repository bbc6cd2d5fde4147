// The tracks, subtitles, chapters and tags of a file through vidconv: made
// with the real ffmpeg, converted, and read back with ffprobe.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testing::StreamsOfKind;

// Every slot works on the MKV that initTestCase builds once, and trimEndsInsideASubtitle makes its
// own inputs, with each source extension built only by the first row that needs it and reused by
// later rows.
class TestFileTracks : public QObject {
    Q_OBJECT

private:
    // Holds the private home, the generated inputs and each slot's output folder; QTemporaryDir
    // deletes it all when the test object is destroyed.
    QTemporaryDir dir_;
    // Path of the generated MKV; its base name has a space, so outputs are looked for as "two
    // sounds" with the profile's extension, and the dry-run command is expected to quote it.
    QString source_;
    // The program under test is run from the folder that testing::ProgramFolder reports, not from
    // PATH.
    QString Vidconv() const { return testing::ProgramFolder() + "/vidconv"; }

private slots:
    // Runs once before any test slot, so a failure here leaves every slot without its source file.
    void initTestCase()
    {
        // Every later path is built from this directory, so nothing can go on if it failed to be
        // created.
        QVERIFY(dir_.isValid());
        // The private home sits inside the temporary directory, so it is created before any run of
        // vidconv and removed with everything else.
        testing::UsePrivateHome(dir_.filePath("home"));
        // Two sound tracks (English AAC, French AC3), an English text
        // subtitle, two chapters and a creation time.
        testing::WriteAll(dir_.filePath("sub.srt"), "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n"
                                                    "2\n00:00:02,500 --> 00:00:03,500\nAgain\n");
        // Chapters use a 1/1000 timebase, so 0–2000 and 2000–4000 mean 0–2 s and 2–4 s, together
        // covering the 4 s of the generated inputs; the title written here is what noMetadata
        // later expects to be gone.
        testing::WriteAll(dir_.filePath("meta.txt"),
                          ";FFMETADATA1\ntitle=Tracks\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND="
                          "2000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\n"
                          "title=Two\n");
        // The later slots only read this file, and each one writes into its own folder or runs
        // dry, so the source is never overwritten.
        source_ = dir_.filePath("two sounds.mkv");
        // Merged channels put ffmpeg's error text into the one buffer that the exit-code check
        // prints.
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        // Input indexes are 0 video, 1 the 440 Hz sine, 2 the 660 Hz sine, 3 the SRT, 4 the
        // metadata file; each -map takes one stream, so the output holds audio 0 as AAC/eng from
        // input 1 and audio 1 as AC3/fra from input 2, while title and chapters come only from
        // input 4.
        make.start("ffmpeg", {"-y",
                              "-v",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc=size=160x120:rate=25:d=4",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=f=440:d=4",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=f=660:d=4",
                              "-i",
                              dir_.filePath("sub.srt"),
                              "-i",
                              dir_.filePath("meta.txt"),
                              "-map",
                              "0:v",
                              "-map",
                              "1:a",
                              "-map",
                              "2:a",
                              "-map",
                              "3:s",
                              "-map_metadata",
                              "4",
                              "-map_chapters",
                              "4",
                              "-c:v",
                              "libx264",
                              "-c:a:0",
                              "aac",
                              "-c:a:1",
                              "ac3",
                              "-c:s",
                              "srt",
                              "-metadata:s:a:0",
                              "language=eng",
                              "-metadata:s:a:1",
                              "language=fra",
                              "-metadata:s:s:0",
                              "language=eng",
                              "-metadata",
                              "creation_time=2024-01-02T03:04:05Z",
                              source_});
        // waitForFinished returns false after 60 s, so a stuck encoder fails the setup instead of
        // hanging the suite.
        QVERIFY(make.waitForFinished(60000));
        // readAll holds the merged stdout and stderr, shown only when ffmpeg exits non-zero.
        QVERIFY2(make.exitCode() == 0, make.readAll().constData());
    }

    // The settings' defaults: every sound track, the subtitle, the chapters
    // and the creation time reach the MKV.
    void everythingThroughMkv()
    {
        // Each slot writes into its own folder, so outputs with the same base name never clash
        // between slots.
        const QString out = dir_.filePath("mkv");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                      "--overwrite", source_},
                                     &output),
                 0);
        // The output keeps the source's base name and takes the profile's extension.
        const QString result = out + "/two sounds.mkv";
        const QJsonObject probe = testing::Probe(result);
        // Both tracks arrive as AAC, so the French AC3 track was encoded; StreamsOfKind gives
        // "codec/language" in stream order, which also checks that the order is kept.
        QCOMPARE(StreamsOfKind(probe, "audio"), (QStringList{"aac/eng", "aac/fra"}));
        QCOMPARE(StreamsOfKind(probe, "subtitle"), (QStringList{"subrip/eng"}));
        // Two chapters here show that the 0–2 s and 2–4 s marks from the metadata file survived
        // both the first build and the conversion.
        QCOMPARE(testing::ProbeChapterCount(result), 2);
        const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
        // Only the prefix is compared, so any fraction or zone suffix the muxer writes does not
        // matter; the whole tag object is printed on failure.
        QVERIFY2(tags.value("creation_time").toString().startsWith("2024-01-02T03:04:05"),
                 QJsonDocument(tags).toJson().constData());
    }

    // MP4 keeps the text subtitle as mov_text; the AAC track of the source
    // is copied when asked.
    void mp4WithCopiedSound()
    {
        const QString out = dir_.filePath("mp4");
        QDir().mkpath(out);
        QByteArray output;
        // One argument list serves the dry run and the real run, so the printed command and the
        // converted file come from the same settings.
        const QStringList arguments{"--convert",    "--profile", "MP4 - H.264 AAC",
                                    "--output",     out,         "--overwrite",
                                    "--copy-sound", "yes",       source_};
        QCOMPARE(testing::RunProgram(Vidconv(), arguments + QStringList{"--dry-run"}, &output), 0);
        // Every stream is mapped explicitly, in source order: one video, both sound tracks, one
        // subtitle.
        QVERIFY2(output.contains(" -map 0:v:0 -map 0:a:0 -map 0:a:1 -map 0:s:0 -c:v libx264"),
                 output.constData());
        // Only audio 0 gets "copy", because just the AAC track can be copied into MP4; the AC3
        // track is encoded, which is why both still probe as AAC.
        QVERIFY2(output.contains(" -c:a:0 copy -c:s:0 mov_text -map_metadata 0 -map_chapters 0 "),
                 output.constData());
        // The same output buffer is reused; only the exit status of the real run is checked.
        QCOMPARE(testing::RunProgram(Vidconv(), arguments, &output), 0);
        const QJsonObject probe = testing::Probe(out + "/two sounds.mp4");
        QCOMPARE(StreamsOfKind(probe, "audio"), (QStringList{"aac/eng", "aac/fra"}));
        QCOMPARE(StreamsOfKind(probe, "subtitle"), (QStringList{"mov_text/eng"}));
    }

    // First sound, no subtitles, no copy: the command line of old, whatever
    // the source holds; no metadata leaves the source's tags and chapters out.
    void oldSettingsOldCommand()
    {
        // The whole command is compared byte for byte, so any extra -map or codec switch added by
        // the track options would fail here.
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MP4 - H.264 AAC", "--output",
                                      dir_.path(), "--overwrite", "--sound-tracks", "first",
                                      "--subtitles", "none", "--metadata", "no", "--copy-sound",
                                      "no", "--dry-run", source_},
                                     &output),
                 0);
        // The line starts with a space and ends with a newline; both paths are quoted, and "-1"
        // for metadata and chapters drops what the transcoder would otherwise copy.
        QCOMPARE(output, (" -y -i \"" + source_ +
                          "\" -c:v libx264 -b:v 1200k -c:a aac -b:a 128k -preset medium"
                          " -pix_fmt yuv420p -threads 0 -map_metadata -1 -map_chapters -1 \"" +
                          dir_.path() + "/two sounds.mp4\"\n")
                             .toUtf8());
    }

    // "--metadata no": neither the creation time nor the chapters reach the
    // output (the transcoder copies both unless told).
    void noMetadata()
    {
        // No --overwrite is passed: the folder is new, so nothing is there to replace.
        const QString out = dir_.filePath("no-metadata");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                      "--metadata", "no", source_},
                                     &output),
                 0);
        const QString result = out + "/two sounds.mkv";
        // Zero chapters against the source's two shows the chapter copy was switched off.
        QCOMPARE(testing::ProbeChapterCount(result), 0);
        const QJsonObject tags =
            testing::Probe(result).value("format").toObject().value("tags").toObject();
        // The title came only from the metadata file through -map_metadata, so its absence shows
        // the global tags were dropped as well as the creation time.
        QVERIFY2(!tags.contains("creation_time") && !tags.contains("title"),
                 QJsonDocument(tags).toJson().constData());
    }

    // A format that holds one sound track takes the first chosen one and
    // says so; the file is made.
    void oneSoundTrackFormat()
    {
        const QString out = dir_.filePath("mp3");
        QDir().mkpath(out);
        QByteArray output;
        // With "all", both sound tracks are chosen; the MP3 profile can keep one, so the other one
        // is reported.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MP3 - Audio Only", "--output", out,
                                      "--sound-tracks", "all", source_},
                                     &output),
                 0);
        // "1 other left out" follows from the source's two sound tracks minus the one kept.
        QVERIFY2(output.contains("two sounds.mkv: MP3 holds one sound track: the first chosen "
                                 "(sound track 1) is kept, 1 other left out."),
                 output.constData());
        const QJsonObject probe = testing::Probe(out + "/two sounds.mp3");
        QCOMPARE(StreamsOfKind(probe, "audio").size(), 1);
        // About 4 s shows the kept sound track runs its full length; 0.3 s allows for encoder
        // padding.
        QVERIFY(qAbs(testing::ProbeDuration(out + "/two sounds.mp3") - 4) < 0.3);
    }

    // A trim that ends inside a kept subtitle cue (1 to 6 s, the trim ends
    // at 2 s): the good output stays, and every stream ends with the trim,
    // the cue cut there, whether the subtitle is copied (its switches cut
    // it) or encoded (a copy of the output cuts it after the pass).
    void trimEndsInsideASubtitle_data()
    {
        // Rows: an MKV source whose SRT becomes mov_text in MP4; an MKV source whose SRT is copied
        // into MKV as subrip; an MP4 source whose mov_text is encoded into MKV, probing as ass.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("source"); // the source's extension
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("codec"); // of the output's subtitle
        QTest::newRow("MKV to MP4, subtitle as mov_text") << "MP4 - H.264 AAC"
                                                          << ".mkv"
                                                          << ".mp4"
                                                          << "mov_text";
        QTest::newRow("MKV to MKV, subtitle copied") << "MKV - H.265 AAC"
                                                     << ".mkv"
                                                     << ".mkv"
                                                     << "subrip";
        QTest::newRow("MP4 to MKV, subtitle encoded") << "MKV - H.265 AAC"
                                                      << ".mp4"
                                                      << ".mkv"
                                                      << "ass";
    }
    void trimEndsInsideASubtitle()
    {
        QFETCH(QString, profile);
        QFETCH(QString, source);
        QFETCH(QString, extension);
        QFETCH(QString, codec);
        // The file name depends only on the source extension, so the two MKV-source rows share one
        // input and only the first builds it.
        const QString input = dir_.filePath("long cue" + source);
        if (!QFile::exists(input)) {
            // The cue runs from 1 to 6 s over a 6 s file, so a trim at 2 s ends inside it rather
            // than after it.
            testing::WriteAll(dir_.filePath("long.srt"),
                              "1\n00:00:01,000 --> 00:00:06,000\nA long line\n\n");
            // MP4 can only hold text subtitles as mov_text, so the input's subtitle codec follows
            // the source extension.
            QCOMPARE(testing::RunProgram("ffmpeg", {"-y",
                                                    "-v",
                                                    "error",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "testsrc=size=160x120:rate=25:d=6",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "sine=f=440:d=6",
                                                    "-i",
                                                    dir_.filePath("long.srt"),
                                                    "-map",
                                                    "0:v",
                                                    "-map",
                                                    "1:a",
                                                    "-map",
                                                    "2:s",
                                                    "-c:v",
                                                    "libx264",
                                                    "-preset",
                                                    "ultrafast",
                                                    "-c:a",
                                                    "aac",
                                                    "-c:s",
                                                    source == ".mp4" ? "mov_text" : "srt",
                                                    input}),
                     0);
        }
        // The folder name pairs source and output extensions, e.g. ".mkv" and ".mp4" give
        // "cue-mkv-mp4", so no two rows share a folder.
        const QString out = dir_.filePath("cue-" + source.mid(1) + "-" + extension.mid(1));
        QDir().mkpath(out);
        QByteArray output;
        // --end 00:00:02 sets the trim, and "keep" makes sure the subtitle is carried into the
        // output.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", profile, "--output", out,
                                      "--subtitles", "keep", "--end", "00:00:02", input},
                                     &output),
                 0);
        const QString result = out + "/long cue" + extension;
        // The "Complete", tab, path line is checked with this row's exact output path.
        QVERIFY2(output.contains(("Complete\t" + result).toUtf8()), output.constData());
        // Nothing of the pass or of the cut copy is left beside it.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"long cue" + extension});
        const QList<testing::StreamEnd> ends = testing::StreamEnds(result);
        QStringList kinds;
        for (const testing::StreamEnd &stream : ends)
            kinds << stream.kind;
        // (An MP4's chapter marks are a data track of their own.)
        kinds.removeAll("data");
        // Order matters: the output's streams must be one video, one audio and one subtitle in
        // that order.
        QCOMPARE(kinds, (QStringList{"video", "audio", "subtitle"}));
        for (const testing::StreamEnd &stream : ends) {
            const QString said = stream.kind + " ends at " + QString::number(stream.end);
            // Within a frame or so of the trim's end.
            QVERIFY2(qAbs(stream.end - 2) < 0.08, qPrintable(said));
            // Only the subtitle stream gets the codec and last-cue checks.
            if (stream.kind != "subtitle")
                continue;
            QCOMPARE(stream.codec, codec);
            // The long cue is the last one, cut and not dropped.
            QVERIFY2(
                qAbs(stream.lastStart - 1) < 0.08,
                qPrintable(said + ", its last cue starts at " + QString::number(stream.lastStart)));
        }
        // The container's own duration must also follow the trim, not only the stream ends.
        QVERIFY2(qAbs(testing::ProbeDuration(result) - 2) < 0.08,
                 qPrintable(QString::number(testing::ProbeDuration(result))));
    }

    // A missing language still exits 0 and maps the first sound track; a bad value for any of the
    // three options exits with status 2 and a usage message.
    void languagesAndUsage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // "fra" is the second sound track in the source, so only 0:a:1 is mapped.
        QTest::newRow("French sound only")
            << QStringList{"--sound-tracks", "fra", "--subtitles", "none"} << 0
            << " -map 0:v:0 -map 0:a:1 -c:v";
        QTest::newRow("a language that is not there")
            << QStringList{"--sound-tracks", "deu", "--subtitles", "none"} << 0
            << " -map 0:v:0 -map 0:a:0 -c:v";
        QTest::newRow("bad sound choice") << QStringList{"--sound-tracks", "all the rest"} << 2
                                          << "--sound-tracks takes all, first or language codes";
        QTest::newRow("bad subtitle choice")
            << QStringList{"--subtitles", "burn"} << 2 << "--subtitles takes keep or none";
        QTest::newRow("bad metadata choice")
            << QStringList{"--metadata", "maybe"} << 2 << "--metadata takes yes or no";
    }

    // Every row runs dry, so success and usage errors alike are judged only by exit status and a
    // substring of the printed text.
    void languagesAndUsage()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, said);
        QByteArray output;
        // Options go after the fixed switches and before the source path, which always comes last.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     QStringList{"--convert", "--profile", "MKV - H.265 AAC",
                                                 "--output", dir_.path(), "--dry-run"} +
                                         options + QStringList{source_},
                                     &output),
                 status);
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
    }
};

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication, so these tests need no GUI.
QTEST_GUILESS_MAIN(TestFileTracks)
#include "tst_file_tracks.moc"
