// The verdict on a tool's work: what a tool's output says about a failure,
// how a run ended, and what a written file holds when read back.
#include "common/checked_output.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "common/verdict.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace common;

namespace {

// What the tools print, as seen on this platform (addresses and progress
// records included, "\r" where the tool writes one).
const QByteArray kOddWidth =
    "Press [q] to stop, [?] for help\n"
    "[libx264 @ 0x562230554880] width not divisible by 2 (401x225)\n"
    "Error initializing output stream 0:0 -- Error while opening encoder for output stream "
    "#0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\n"
    "[aac @ 0x562230553f40] Qavg: 102.568\n"
    "[aac @ 0x562230553f40] 2 frames left in the queue on closing\n"
    "Conversion failed!\n";

// "Encrypted DVD support unavailable." has no newline, so the star box's first line runs on from
// it. The lastWords row expects only the "No stream found" and "Cannot open file/device." lines as
// error words.
const QByteArray kNoTitle = "MEncoder UNKNOWN-12 (C) 2000-2023 MPlayer Team\n"
                            "libdvdread: Could not open /nonexist\n"
                            "Couldn't open DVD device: /nonexist (No such file or directory)\n"
                            "No stream found to handle url dvd://9\n"
                            "Cannot open file/device.\n"
                            "libdvdread: Encrypted DVD support unavailable."
                            "************************************************\n"
                            "**  No css library available. See             **\n"
                            "************************************************\n\n\nExiting...\n";

// One error line sits between progress records that end in "\r". The expected error words turn its
// bracketed "[avi @ …]" prefix into "avi: ".
const QByteArray kFullDisk =
    "frame=  197 fps=194 q=28.0 size=     512kB time=00:00:07.89 bitrate= 531.4kbits/s "
    "speed=7.77x    \r"
    "[avi @ 0x55d0c8a1c040] Error writing trailer of /full/o.avi: No space left on device\n"
    "frame=  250 fps=190 q=28.0 Lsize=     900kB time=00:00:10.00 bitrate= 737.3kbits/s "
    "speed=7.6x    \n"
    "video:880kB audio:20kB subtitle:0kB other streams:0kB global headers:0kB muxing "
    "overhead: unknown\n";

// Progress records, a skipped frame, a duplicated frame and a summary line; the rows expect none
// of them to be read as error words or as a last line.
const QByteArray kRipSummary = "Pos:   9.9s    248f (33%)  0.00fps Trem:   0min   1mb\r"
                               "Pos:  10.0s    250f (33%)  0.00fps Trem:   0min   1mb\r\n"
                               "Flushing video frames.\nWriting index...\nWriting header...\n"
                               "Skipping frame!\n1 duplicate frame(s)!\n"
                               "Video stream:  403.184 kbit/s  (50398 B/s)  size: 503980 bytes  "
                               "10.000 secs  250 frames\n";

// An output that exists and can be read, 1000 bytes long, with the streams asked for and
// durationSec as given; callers pass -1 for an unknown length.
OutputReading Good(double seconds, bool video = true, bool audio = true)
{
    OutputReading reading;
    reading.exists = reading.readable = true;
    reading.size = 1000;
    reading.hasVideo = video;
    reading.hasAudio = audio;
    reading.durationSec = seconds;
    return reading;
}

// A file whose container is longer than its picture and sound: a subtitle
// cue runs on to containerSeconds.
OutputReading WithLongerSubtitle(double mediaSeconds, double containerSeconds, bool video = true)
{
    // durationSec is the container's longer length, while videoSec and audioSec hold the media's
    // own; with no picture, videoSec is -1.
    OutputReading reading = Good(containerSeconds, video, true);
    reading.subtitleStreams = 1;
    reading.videoSec = video ? mediaSeconds : -1;
    reading.audioSec = mediaSeconds;
    return reading;
}

} // namespace

// These let QTest data columns and QFETCH carry OutputReading and ToolEnd values.
Q_DECLARE_METATYPE(common::OutputReading)
Q_DECLARE_METATYPE(common::ToolEnd)

class TestVerdict : public QObject {
    Q_OBJECT

private:
    // Shared by every slot and row: readBack makes clip.mp4 here once, and later rows reuse it.
    QTemporaryDir dir_;

private slots:
    void lastWords_data()
    {
        // errors is what ErrorWords should give; last is what LastWords should give when there are
        // no errors. Error lines are joined with "; ", and the aac statistics and "Conversion
        // failed!" lines are left out.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("last");
        QTest::newRow("encoder refuses the size")
            << kOddWidth
            << "libx264: width not divisible by 2 (401x225); Error initializing output stream 0:0 "
               "-- Error while opening encoder for output stream #0:0 - maybe incorrect "
               "parameters such as bit_rate, rate, width or height"
            << QString();
        QTest::newRow("DVD title missing, notice box after it")
            << kNoTitle << "No stream found to handle url dvd://9; Cannot open file/device."
            << QString();
        QTest::newRow("write error between progress records")
            << kFullDisk << "avi: Error writing trailer of /full/o.avi: No space left on device"
            << QString();
        QTest::newRow("rip summary: nothing wrong said") << kRipSummary << QString() << QString();
        // "Opening video decoder" is not taken as error words, so with no errors the last plain
        // line, "Using lavc", is reported.
        QTest::newRow("warning, then a plain last line")
            << QByteArray("Opening video decoder\nUsing lavc\n") << QString() << "Using lavc";
        // The signal notice counts as error words, and the progress record before it does not.
        QTest::newRow("ended on a signal")
            << QByteArray("frame=  10 fps=0.0 q=0.0 size=0kB time=00:00:00.40 bitrate=N/A\r"
                          "Exiting normally, received signal 2.\n")
            << "Exiting normally, received signal 2." << QString();
        QTest::newRow("progress only") << QByteArray("size=  12kB time=00:00:01.00 bitrate=9\r"
                                                     "size=  24kB time=00:00:02.00 bitrate=9\r")
                                       << QString() << QString();
        QTest::newRow("nothing") << QByteArray() << QString() << QString();
    }
    void lastWords()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, errors);
        QFETCH(QString, last);
        // Fed in the runner's chunk size, so lines are cut across chunks.
        ToolLog log;
        // 37-byte pieces cut lines and "\r" records across Add calls, so these expectations hold
        // only if ToolLog joins the pieces before reading them.
        for (int at = 0; at < output.size(); at += 37)
            log.Add(output.mid(at, 37));
        QCOMPARE(log.ErrorWords(), errors);
        // LastWords gives the error words when there are any and the last plain line only
        // otherwise.
        QCOMPARE(log.LastWords(), errors.isEmpty() ? last : errors);
    }

    void keepsOnlyTheTail()
    {
        ToolLog log;
        log.Add("Unknown encoder 'early'\n");
        // kKeptBytes of 'x' push the early "Unknown encoder" line out of the kept tail, so it is
        // not reported. The long x line is not taken as the last words either; "final words" is.
        log.Add(QByteArray(ToolLog::kKeptBytes, 'x') + "\nfinal words\n");
        QCOMPARE(log.LastWords(), QString("final words"));
    }

    void lengthTolerance_data()
    {
        // The rows fit a slack of one second at 20 s (19 passes, 18.9 fails) and 3 % at 100 s
        // either way (97 and 103 pass, 96.5 fails). At 30 s, 29.4 passes.
        QTest::addColumn<double>("actual");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << 20.0 << 20.0 << true;
        QTest::newRow("one second short of 20") << 19.0 << 20.0 << true;
        QTest::newRow("1.1 s short of 20") << 18.9 << 20.0 << false;
        QTest::newRow("3 % of 100 short") << 97.0 << 100.0 << true;
        QTest::newRow("3.5 % of 100 short") << 96.5 << 100.0 << false;
        QTest::newRow("3 % of 100 long") << 103.0 << 100.0 << true;
        QTest::newRow("truncated source") << 8.6 << 20.0 << false;
        QTest::newRow("rip a GOP short") << 29.4 << 30.0 << true;
        // An empty result matches a half-second expectation but not a 2 s one.
        QTest::newRow("empty result of a half-second trim") << 0.0 << 0.5 << true;
        QTest::newRow("nothing of 2 s") << 0.0 << 2.0 << false;
    }
    void lengthTolerance()
    {
        QFETCH(double, actual);
        QFETCH(double, expected);
        QFETCH(bool, matches);
        QCOMPARE(LengthMatches(actual, expected), matches);
    }

    // The cause that the tool's words name, as the user reads it first.
    void causeInWords_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("cause");
        // The numbers come from the "(401x225)" text: the first is the width and the second the
        // height.
        QTest::newRow("odd width")
            << kOddWidth << "The frame width 401 is odd: this encoder needs an even width";
        QTest::newRow("odd height")
            << QByteArray("[libx264 @ 0x55] height not divisible by 2 (400x225)\n")
            << "The frame height 225 is odd: this encoder needs an even height";
        // The cause is found in kFullDisk's trailer line among the progress records.
        QTest::newRow("disk full") << kFullDisk << "No space left on device";
        QTest::newRow("read-only")
            << QByteArray("/ro/o.mp4: Read-only file system\n") << "The disk is read-only";
        // The path before ": Permission denied" is named in the cause.
        QTest::newRow("input not readable") << QByteArray("/in/a.mp4: Permission denied\n")
                                            << "Permission denied: /in/a.mp4 cannot be opened";
        QTest::newRow("output folder missing")
            << QByteArray("/gone/o.mp4: No such file or directory\n")
            << "/gone/o.mp4 does not exist";
        QTest::newRow("not media")
            << QByteArray("/in/notes.avi: Invalid data found when processing input\n")
            << "/in/notes.avi is not a video or sound file that can be read";
        // The same "Invalid data" phrase after a stream decoding error names no file, so it gives
        // no cause.
        QTest::newRow("a stream's data, not a file")
            << QByteArray("Error while decoding stream #0:1: Invalid data found when processing "
                          "input\n")
            << QString();
        // The DVD and rip outputs carry none of the phrases that give a cause.
        QTest::newRow("DVD title missing") << kNoTitle << QString();
        QTest::newRow("rip summary") << kRipSummary << QString();
    }
    void causeInWords()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, cause);
        ToolLog log;
        // Here the log is fed whole, in one Add.
        log.Add(output);
        QCOMPARE(CauseInWords(log), cause);
    }

    void withCause_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("reason");
        // An empty cause leaves the detail alone and an empty detail leaves the cause alone.
        // Otherwise the cause comes first, joined by ". ", or by a single space when the cause
        // already ends in ".".
        QTest::newRow("no cause") << ""
                                  << "tool ended with exit code 1"
                                  << "tool ended with exit code 1";
        QTest::newRow("cause first") << "No space left on device"
                                     << "rip: tool ended with exit code 1"
                                     << "No space left on device. rip: tool ended with exit code 1";
        QTest::newRow("sentence") << "The end time must be after the start time."
                                  << "x"
                                  << "The end time must be after the start time. x";
        QTest::newRow("cause alone") << "No space left on device"
                                     << ""
                                     << "No space left on device";
    }
    void withCause()
    {
        QFETCH(QString, cause);
        QFETCH(QString, detail);
        QFETCH(QString, reason);
        QCOMPARE(WithCause(cause, detail), reason);
        // Verdict::Failed builds its reason the same way, and its verdict is never complete.
        const Verdict failed = Verdict::Failed(detail, cause);
        QCOMPARE(failed.reason, reason);
        QVERIFY(!failed.complete);
    }

    void judge_data()
    {
        QTest::addColumn<ToolEnd>("end");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<OutputReading>("reading");
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("reason"); // empty: Complete

        // ok carries only a tool name, and the "good" row shows its defaults count as a clean
        // finish. Each fault below is a copy of ok with one or two fields changed.
        ToolEnd ok;
        ok.tool = "wmaspi.dll";
        ToolEnd exit1 = ok;
        exit1.exitCode = 1;
        ToolEnd ripInterrupted = ok;
        ripInterrupted.tool = "asapi.dll";
        ripInterrupted.exitCode = 2;
        // A crash keeps the signal number in exitCode, which reads as "killed by signal 9".
        ToolEnd killed = ok;
        killed.crashed = true;
        killed.exitCode = 9;
        ToolEnd stopped = ok;
        // Being stopped outweighs the exit code 255.
        stopped.stopped = true;
        stopped.exitCode = 255;
        ToolEnd notStarted = ok;
        notStarted.started = false;
        notStarted.startError = "No such file or directory";

        // A default OutputReading is a missing file. empty exists with no bytes; unreadable exists
        // with 48 bytes and a read error.
        OutputReading missing;
        OutputReading empty;
        empty.exists = true;
        OutputReading noLength = Good(-1);
        OutputReading unreadable;
        unreadable.exists = true;
        unreadable.size = 48;
        unreadable.error = "o.mp4: Invalid data found when processing input";
        OutputReading noStreams = Good(0, false, false);

        // 19.6 s of 20 lies within the second of slack.
        QTest::newRow("good") << ok << QByteArray() << Good(19.6) << false << 20.0 << QString();
        // When both the expected and the read length are -1, no length is checked.
        QTest::newRow("good, length unknown")
            << ok << QByteArray() << Good(-1) << false << -1.0 << QString();
        QTest::newRow("audio only, good")
            << ok << QByteArray() << Good(20, false, true) << true << 20.0 << QString();
        // An audio-only expectation fails an output that has only video.
        QTest::newRow("audio only without audio")
            << ok << QByteArray() << Good(20, true, false) << true << 20.0
            << "the output has no audio stream";
        // The reason starts with the cause, then the exit code, with the error words after a
        // colon.
        QTest::newRow("tool refused")
            << exit1 << kOddWidth << missing << false << 20.0
            << "The frame width 401 is odd: this encoder needs an even "
               "width. wmaspi.dll ended with exit code 1: libx264: width not "
               "divisible by 2 (401x225); Error initializing output "
               "stream 0:0 -- Error while opening encoder for output "
               "stream #0:0 - maybe incorrect parameters such as "
               "bit_rate, rate, width or height";
        // Exit code 2 fails the run although a 10 s file exists; the summary holds no error words,
        // so nothing follows the code.
        QTest::newRow("rip interrupted, summary printed")
            << ripInterrupted << kRipSummary << Good(10) << false << 30.0
            << "asapi.dll ended with exit code 2";
        QTest::newRow("killed") << killed << QByteArray() << Good(10) << false << 30.0
                                << "wmaspi.dll was killed by signal 9";
        QTest::newRow("stopped") << stopped << QByteArray() << Good(10) << false << 30.0
                                 << "stopped";
        QTest::newRow("not started") << notStarted << QByteArray() << missing << false << 30.0
                                     << "wmaspi.dll could not be started: No such file or "
                                        "directory";
        // Exit 0 does not save a file with no readable length. The cause from the log leads, and
        // the tool's name and error words follow in brackets.
        QTest::newRow("exit 0, disk full")
            << ok << kFullDisk << noLength << false << 10.0
            << "No space left on device. the output has no readable length (wmaspi.dll: avi: "
               "Error writing trailer of "
               "/full/o.avi: No space left on device)";
        QTest::newRow("exit 0, short") << ok << QByteArray() << Good(8.6) << false << 20.0
                                       << "output too short: 8.6 s of 20 s";
        // 31.5 s of 30 is 5 % over, outside the slack.
        QTest::newRow("exit 0, long") << ok << QByteArray() << Good(31.5) << false << 30.0
                                      << "output too long: 31.5 s of 30 s";
        // The picture (or the sound alone) has the trim's length; a kept
        // subtitle cue runs on past it.
        QTest::newRow("subtitle runs past the picture")
            << ok << QByteArray() << WithLongerSubtitle(3, 9) << false << 3.0 << QString();
        QTest::newRow("subtitle runs past the sound of a sound-only output")
            << ok << QByteArray() << WithLongerSubtitle(3, 9, false) << true << 3.0 << QString();
        // The container's 5 s matches, but the picture's 1.5 s is judged and fails.
        QTest::newRow("picture too short, subtitle to the length")
            << ok << QByteArray() << WithLongerSubtitle(1.5, 5) << false << 5.0
            << "output too short: 1.5 s of 5 s";
        // A zero-length trim leaves no streams, and with video expected the missing picture is
        // reported.
        QTest::newRow("exit 0, no streams")
            << ok << QByteArray() << noStreams << false << 0.5 << "the output has no video stream";
        QTest::newRow("exit 0, no file")
            << ok << QByteArray() << missing << false << 20.0 << "no output file was written";
        QTest::newRow("exit 0, zero bytes")
            << ok << QByteArray() << empty << false << 20.0 << "the output file is empty";
        // The missing, empty and unreadable files each get a reason of their own; the unreadable
        // one has its read error appended.
        QTest::newRow("exit 0, unreadable")
            << ok << QByteArray() << unreadable << false << 20.0
            << "the output file cannot be read: o.mp4: Invalid data found when processing input";
    }
    void judge()
    {
        QFETCH(ToolEnd, end);
        QFETCH(QByteArray, output);
        QFETCH(OutputReading, reading);
        QFETCH(bool, audioOnly);
        QFETCH(double, expected);
        QFETCH(QString, reason);
        ToolLog log;
        log.Add(output);
        Expectation expectation;
        // Video and audio are expected in turn, never together: a video row does not require
        // sound, and an audio-only row does not require a picture.
        expectation.video = !audioOnly;
        expectation.audio = audioOnly;
        expectation.lengthSec = expected;
        const Verdict verdict = Judge(end, log, reading, expectation);
        QCOMPARE(verdict.reason, reason);
        // The verdict is complete exactly when the row's reason is empty.
        QCOMPARE(verdict.complete, reason.isEmpty());
    }

    // The track counts a plan asked for; below 0 is not checked.
    void trackCounts_data()
    {
        QTest::addColumn<int>("audioWanted");
        QTest::addColumn<int>("subtitlesWanted");
        QTest::addColumn<int>("audioFound");
        QTest::addColumn<int>("subtitlesFound");
        QTest::addColumn<QString>("reason");
        // Counts of -1 are not checked, whatever is found.
        QTest::newRow("not asked") << -1 << -1 << 1 << 0 << QString();
        QTest::newRow("all there") << 2 << 1 << 2 << 1 << QString();
        // One track reads in the singular; 0 and 2 read in the plural.
        QTest::newRow("a sound track lost")
            << 2 << 1 << 1 << 1 << "the output has 1 sound track, 2 asked for";
        QTest::newRow("subtitles lost")
            << 2 << 2 << 2 << 0 << "the output has 0 subtitle tracks, 2 asked for";
        // Finding more tracks than asked for fails too.
        QTest::newRow("one more than asked")
            << 1 << 0 << 1 << 1 << "the output has 1 subtitle track, 0 asked for";
    }
    void trackCounts()
    {
        QFETCH(int, audioWanted);
        QFETCH(int, subtitlesWanted);
        QFETCH(int, audioFound);
        QFETCH(int, subtitlesFound);
        QFETCH(QString, reason);
        // Good(20) against 20 s expected, so only the track counts can fail.
        OutputReading reading = Good(20);
        reading.audioStreams = audioFound;
        reading.subtitleStreams = subtitlesFound;
        Expectation expectation;
        expectation.lengthSec = 20;
        expectation.audioTracks = audioWanted;
        expectation.subtitleTracks = subtitlesWanted;
        QCOMPARE(OutputFailureReason(reading, expectation), reason);
    }

    // How the runner's children ended, as the verdict reads it.
    void toolEnd_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("terminate");
        QTest::addColumn<QString>("reason");
        // Each script runs under /bin/sh -c; "tool" is the name the reason uses.
        QTest::newRow("exit 0") << "exit 0" << false << QString();
        QTest::newRow("exit 2 after words")
            << "echo 'Invalid DVD title number: 9'; exit 2" << false
            << "tool ended with exit code 2: Invalid DVD title number: 9";
        // "kill -KILL $$" makes the shell kill itself, so the runner sees a crash with signal 9;
        // SEGV gives 11.
        QTest::newRow("SIGKILL") << "kill -KILL $$" << false << "tool was killed by signal 9";
        QTest::newRow("SIGSEGV") << "kill -SEGV $$" << false << "tool was killed by signal 11";
        // sleep 30 is terminated just after it starts, and the reason is "stopped", not the signal
        // used.
        QTest::newRow("Stop") << "sleep 30" << true << "stopped";
    }
    void toolEnd()
    {
        QFETCH(QString, script);
        QFETCH(bool, terminate);
        QFETCH(QString, reason);
        TToolRunner runner("/bin/sh");
        QVERIFY(runner.Start({"-c", script}));
        if (terminate)
            runner.Terminate();
        ToolLog log;
        QByteArray chunk;
        // ToolEnd::From is read only after ReadChunk returns false, once all output has been
        // drained into the log.
        while (runner.ReadChunk(chunk))
            log.Add(chunk);
        QCOMPARE(ToolFailureReason(ToolEnd::From(runner, "tool"), log), reason);
    }

    void notStarted()
    {
        // The path lies in the temporary folder and is never created, so Start fails.
        TToolRunner runner(dir_.filePath("no-such-tool"));
        QVERIFY(!runner.Start({}));
        const ToolEnd end = ToolEnd::From(runner, "wmaspi.dll");
        QVERIFY(!end.Succeeded());
        // Only the start is compared, since the rest is the system's error text.
        QVERIFY(ToolFailureReason(end, ToolLog()).startsWith("wmaspi.dll could not be started: "));
    }

    // Files written by the real transcoder, read back as the verdict reads them.
    void readBack_data()
    {
        QTest::addColumn<QString>("make"); // how the file is made
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<double>("seconds"); // -1: none
        QTest::newRow("clip") << "clip" << true << true << true << 4.0;
        QTest::newRow("audio only") << "m4a" << true << false << true << 4.0;
        // Trimmed to 0 s, the file can still be read but has no streams and lasts 0 s.
        QTest::newRow("zero-length trim") << "t0" << true << false << false << 0.0;
        // The first half of an MP4 has lost the index stored at its end, so it cannot be read and
        // has no length.
        QTest::newRow("cut in half") << "half" << false << false << false << -1.0;
        QTest::newRow("zero bytes") << "empty" << false << false << false << -1.0;
        // The "none" path is never written.
        QTest::newRow("missing") << "none" << false << false << false << -1.0;
    }
    void readBack()
    {
        QFETCH(QString, make);
        QFETCH(bool, readable);
        QFETCH(bool, video);
        QFETCH(bool, audio);
        QFETCH(double, seconds);
        const QString clip = dir_.filePath("clip.mp4");
        // The 4 s clip is made once and kept in dir_ for later rows.
        if (!QFile::exists(clip))
            QVERIFY(testing::MakeClip(clip, 4, {"-c:v", "libx264", "-c:a", "aac"}, true, true,
                                      "160x120"));
        // The t0, half, empty and none rows use <make>.mp4; none leaves it unwritten.
        QString path = dir_.filePath(make + ".mp4");
        if (make == "clip") {
            path = clip;
        } else if (make == "m4a") {
            path = dir_.filePath("a.m4a");
            QVERIFY(testing::MakeClip(path, 4, {"-c:a", "aac"}, false, true));
        } else if (make == "t0") {
            QCOMPARE(
                testing::RunProgram("ffmpeg", {"-v", "error", "-y", "-i", clip, "-t", "0", path}),
                0);
        } else if (make == "half") {
            QFile source(clip);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(source.read(source.size() / 2)); // the index at the end is gone
        } else if (make == "empty") {
            QFile file(path);
            // Opening the file for writing is enough to create it with zero bytes.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const OutputReading reading = ReadBack(path);
        QCOMPARE(reading.readable, readable);
        QCOMPARE(reading.hasVideo, video);
        QCOMPARE(reading.hasAudio, audio);
        // -1 means no length at all and is compared exactly; other lengths are allowed 0.1 s.
        if (seconds < 0)
            QCOMPARE(reading.durationSec, -1.0);
        else
            QVERIFY2(std::abs(reading.durationSec - seconds) < 0.1,
                     qPrintable(QString::number(reading.durationSec)));
        // Either message is accepted, since the reader can report the cut file either way.
        if (make == "half")
            QVERIFY2(reading.error.contains("moov atom not found") ||
                         reading.error.contains("Invalid data"),
                     qPrintable(reading.error));
    }

    // The picture's and the sound's own lengths, also where a subtitle cue
    // makes the container longer: MP4 keeps each track's length, Matroska
    // its tag of it.
    void streamLengths_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("subtitleCodec");
        // Each container gets a subtitle codec it can hold.
        QTest::newRow("mp4") << ".mp4"
                             << "mov_text";
        QTest::newRow("mkv") << ".mkv"
                             << "srt";
    }
    void streamLengths()
    {
        QFETCH(QString, extension);
        QFETCH(QString, subtitleCodec);
        const QString cue = dir_.filePath("long-cue.srt");
        // One cue from 1 s to 9 s over 3 s of picture and sound, so the container runs to about 9
        // s.
        testing::WriteAll(cue, "1\n00:00:01,000 --> 00:00:09,000\nA long line\n\n");
        const QString path = dir_.filePath("long-cue" + extension);
        QCOMPARE(testing::RunProgram("ffmpeg", {"-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=160x120:rate=25:duration=3",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=duration=3",
                                                "-i",
                                                cue,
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
                                                subtitleCodec,
                                                path}),
                 0);
        const OutputReading reading = ReadBack(path);
        // The container passes 8.5 s, while the picture and the sound each stay near 3 s and the
        // cue ends near 9 s.
        QVERIFY2(reading.durationSec > 8.5, qPrintable(QString::number(reading.durationSec)));
        QVERIFY2(std::abs(reading.videoSec - 3) < 0.1,
                 qPrintable(QString::number(reading.videoSec)));
        QVERIFY2(std::abs(reading.audioSec - 3) < 0.1,
                 qPrintable(QString::number(reading.audioSec)));
        QVERIFY2(std::abs(reading.subtitleEndSec - 9) < 0.1,
                 qPrintable(QString::number(reading.subtitleEndSec)));
        // With 3 s expected, the reading passes, because the picture's length is judged, not the
        // container's.
        Expectation expected;
        expected.lengthSec = 3;
        QCOMPARE(OutputFailureReason(reading, expected), QString());
    }

    // One pass of the real transcoder over faults: never complete, the
    // reason names the cause, nothing partial left, and the file that held
    // the final name before is byte-identical afterwards.
    void passOverFaults_data()
    {
        QTest::addColumn<QStringList>("arguments"); // before the output path
        QTest::addColumn<QString>("fault");         // "", "SIGTERM", "SIGINT", "SIGKILL", "stop"
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("reason"); // the start of it; empty: Complete
        // A 2 s test picture that encodes quickly.
        const QStringList clip{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2"};
        // -re reads the input at its own pace, so the 20 s run lasts long enough for a fault to
        // land after 0.5 s of progress.
        const QStringList slow{"-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                               "-t",  "20"};
        QTest::newRow("good") << clip << "" << 2.0 << QString();
        // -t 0 writes no streams, and 0.5 s is expected.
        QTest::newRow("zero-length trim")
            << QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "0"} << ""
            << 0.5 << "the output has no video stream";
        // The width 401 is refused by libx264, so the pass ends with exit code 1.
        QTest::newRow("encoder refuses the size")
            << QStringList{"-f",   "lavfi",   "-i",       "testsrc=size=160x120:rate=25",
                           "-t",   "1",       "-s",       "401x225",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p"}
            << "" << 1.0
            << "The frame width 401 is odd: this encoder needs an even width. wmaspi.dll ended "
               "with exit code 1: libx264: width not divisible by 2";
        // passOverFaults writes a truncated clip whose header still says 4 s into this row's
        // TRUNCATED argument, so 4 s is expected and the output falls short.
        QTest::newRow("truncated source")
            << QStringList{"-i", "TRUNCATED"} << "" << 4.0 << "output too short: ";
        // On SIGTERM or SIGINT ffmpeg ends with code 255 and prints the signal notice, which the
        // reason quotes.
        QTest::newRow("SIGTERM") << slow << "SIGTERM" << 20.0
                                 << "wmaspi.dll ended with exit code 255: Exiting normally, "
                                    "received signal 15.";
        QTest::newRow("SIGINT") << slow << "SIGINT" << 20.0
                                << "wmaspi.dll ended with exit code 255: Exiting normally, "
                                   "received signal 2.";
        // SIGKILL leaves no words, only the signal number.
        QTest::newRow("SIGKILL") << slow << "SIGKILL" << 20.0
                                 << "wmaspi.dll was killed by signal 9";
        QTest::newRow("Stop") << slow << "stop" << 20.0 << "stopped";
    }
    void passOverFaults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fault);
        QFETCH(double, expected);
        QFETCH(QString, reason);
        // Each row gets a folder named after its data tag.
        const QString folder = dir_.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        // For the truncated row only, the argument's place is filled with a clip made in this
        // row's folder.
        const int truncated = static_cast<int>(arguments.indexOf("TRUNCATED"));
        if (truncated >= 0) {
            // The header still says 4 s.
            arguments[truncated] = folder + "/cut.mp4";
            testing::MakeTruncatedClip(arguments[truncated], 4);
        }
        const QString finalPath = folder + "/out.mp4";
        // These bytes at the final path must survive any failed pass.
        const QByteArray before = "an earlier, good result";
        {
            QFile old(finalPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }

        // The transcoder writes to PartialPath, and only Promote replaces finalPath.
        CheckedOutput output(finalPath);
        TToolRunner runner("/bin/sh");
        // The shell tells its id and becomes the transcoder.
        const QStringList shell{"-c", "echo PID $$; exec ffmpeg -nostdin -y \"$@\"", "sh"};
        // The partial path goes last, as ffmpeg's output file.
        QVERIFY(runner.Start(shell + arguments + QStringList{output.PartialPath()}));
        QByteArray chunk;
        pid_t pid = 0;
        bool faulted = false;
        while (runner.ReadChunk(chunk)) {
            // The PID is taken from the first chunk that starts with "PID ", up to its newline.
            if (pid == 0 && chunk.startsWith("PID "))
                pid = chunk.mid(4, chunk.indexOf('\n') - 4).toInt();
            output.Log().Add(chunk);
            // The fault fires once, at the first chunk whose progress time reaches 0.5 s.
            if (!faulted && !fault.isEmpty() && common::ParseProgressTime(chunk) >= 0.5) {
                faulted = true;
                // "stop" goes through the runner; the other faults are signals sent to the
                // transcoder itself.
                if (fault == "stop")
                    runner.Terminate();
                else
                    ::kill(pid, fault == "SIGTERM"  ? SIGTERM
                                : fault == "SIGINT" ? SIGINT
                                                    : SIGKILL);
            }
        }
        Expectation expectation;
        expectation.lengthSec = expected;
        // CheckedOutput judges using its own log and partial file.
        const Verdict verdict = output.Judge(ToolEnd::From(runner, "wmaspi.dll"), expectation);
        QVERIFY2(verdict.reason.startsWith(reason), qPrintable(verdict.reason));
        QCOMPARE(verdict.complete, reason.isEmpty());
        // Only a complete verdict promotes the partial file to finalPath.
        if (verdict.complete)
            QVERIFY(output.Promote(true, nullptr).ok);
        // *out* catches out.mp4 and any partial file, hidden and system names included; only
        // out.mp4 may remain.
        const QStringList left =
            QDir(folder).entryList({"*out*"}, QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left, QStringList{"out.mp4"});
        QFile after(finalPath);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // On success the final file is the new 2 s clip; on failure it still holds the earlier
        // bytes.
        if (verdict.complete)
            QVERIFY(std::abs(testing::ProbeDuration(finalPath) - 2.0) < 0.1);
        else
            QCOMPARE(after.readAll(), before);
    }

    // After a pass trimmed to 2 s: a subtitle cue that runs past the cut is
    // ended there by a copy of the file that takes its place; one that ends
    // before needs no copy. A failed or stopped copy leaves no file.
    void cutSubtitles_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("cue");    // "start --> end" of the subtitle
        QTest::addColumn<QString>("fault");  // "", "no muxer", "stop"
        QTest::addColumn<bool>("copied");    // the copy was started
        QTest::addColumn<double>("cueEnd");  // where the subtitle ends afterwards
        QTest::addColumn<QString>("reason"); // the start of it; empty: complete
        // The cue ends at 6 s, past the 2 s cut, so a copy is made and the cue then ends at 2.0.
        QTest::newRow("mov_text past the cut") << ".mp4"
                                               << "00:00:01,000 --> 00:00:06,000"
                                               << "" << true << 2.0 << QString();
        // The same cut for an ass subtitle in Matroska.
        QTest::newRow("ass past the cut") << ".mkv"
                                          << "00:00:01,000 --> 00:00:06,000"
                                          << "" << true << 2.0 << QString();
        // A cue ending at 1.5 s needs no copy and keeps its end.
        QTest::newRow("ends before the cut") << ".mp4"
                                             << "00:00:00,500 --> 00:00:01,500"
                                             << "" << false << 1.5 << QString();
        // "-f nosuchmuxer" makes the copy fail with exit code 1; the cueEnd of -1 is never read,
        // since failed rows return early.
        QTest::newRow("the copy fails")
            << ".mp4"
            << "00:00:01,000 --> 00:00:06,000"
            << "no muxer" << true << -1.0
            << "the subtitles could not be cut at 2 s: wmaspi.dll ended with exit code 1";
        // The copy runs until it is stopped, so the verdict reads "stopped".
        QTest::newRow("Stop during the copy") << ".mp4"
                                              << "00:00:01,000 --> 00:00:06,000"
                                              << "stop" << true << -1.0 << "stopped";
    }
    void cutSubtitles()
    {
        QFETCH(QString, extension);
        QFETCH(QString, cue);
        QFETCH(QString, fault);
        QFETCH(bool, copied);
        QFETCH(double, cueEnd);
        QFETCH(QString, reason);
        // The "cut " prefix keeps these folders apart from passOverFaults' folders of the same
        // tag.
        const QString folder = dir_.filePath("cut " + QString(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        testing::WriteAll(folder + "/cue.srt", ("1\n" + cue + "\nA line\n\n").toUtf8());
        // The pass below writes straight to this output's partial path.
        CheckedOutput output(folder + "/out" + extension);
        // What a pass with "-t 2" writes: the cue keeps its end.
        QCOMPARE(testing::RunProgram("ffmpeg", {"-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=160x120:rate=25:d=6",
                                                "-i",
                                                folder + "/cue.srt",
                                                "-map",
                                                "0:v",
                                                "-map",
                                                "1:s",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-c:s",
                                                extension == ".mp4" ? "mov_text" : "ass",
                                                "-t",
                                                "2",
                                                output.PartialPath()}),
                 0);
        // The real transcoder, or one that runs until it is stopped.
        const QString tool = fault == "stop"
                                 ? testing::WriteScript(folder, "wmaspi.dll", "exec sleep 600\n")
                                 : QString("ffmpeg");
        // CutSubtitles starts the copy on this runner.
        TToolRunner runner(tool);
        int started = 0;
        // The extra arguments apply only to the failing row; the callback runs when the copy
        // command starts.
        const Verdict verdict = output.CutSubtitles(
            runner, 2, fault == "no muxer" ? QStringList{"-f", "nosuchmuxer"} : QStringList(),
            [&](const ToolCommand &command) {
                // The callback counts starts: 0 when no copy is needed, 1 otherwise.
                ++started;
                // The copy command carries a subtitle bitstream-filter option.
                QVERIFY(command.Arguments().contains("-bsf:s"));
                // Terminate is queued with a zero-delay timer, so it runs from the event loop
                // after the callback has returned and the copy is running.
                if (fault == "stop")
                    QTimer::singleShot(0, &runner, [&runner] { runner.Terminate(); });
            });
        QCOMPARE(started, copied ? 1 : 0);
        QVERIFY2(verdict.reason.startsWith(reason), qPrintable(verdict.reason));
        QCOMPARE(verdict.complete, reason.isEmpty());
        // The partial file's name starts with ".out", so this catches it and anything written
        // beside it.
        const QStringList left =
            QDir(folder).entryList({".out*"}, QDir::Files | QDir::Hidden | QDir::System);
        if (!verdict.complete) {
            // A failed or stopped copy leaves neither the partial file nor a copy.
            QCOMPARE(left, QStringList());
            return;
        }
        // Only the pass's own file, in its place.
        QCOMPARE(left, QStringList{QFileInfo(output.PartialPath()).fileName()});
        // The partial file now holds the copy, or the pass's own file when no copy was needed.
        const OutputReading reading = ReadBack(output.PartialPath());
        // The cue must end at 2.0 after a cut and at 1.5 when untouched. The picture must stay 2
        // s, with one subtitle stream kept.
        QVERIFY2(std::abs(reading.subtitleEndSec - cueEnd) < 0.05,
                 qPrintable(QString::number(reading.subtitleEndSec)));
        QVERIFY2(std::abs(reading.videoSec - 2) < 0.05,
                 qPrintable(QString::number(reading.videoSec)));
        QCOMPARE(reading.subtitleStreams, 1);
    }
};

// Runs every slot under a QCoreApplication; the class is declared in this .cpp, so its moc output
// is included below.
QTEST_GUILESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
