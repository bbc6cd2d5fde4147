#pragma once
// Helpers shared by the tests: the built program folder, scratch folders,
// media made with the real ffmpeg, and ffprobe readings.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing {

// The build's program folder (executables, Profiles/, tool links).
QString ProgramFolder();
QString SourceFolder();

// Runs a program to its end; returns its exit code (-1 when it could not
// start or crashed). Merged output in *output when asked. workDir and one
// extra environment entry ("NAME=value") when given.
int RunProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
               int timeoutMs = 120000, const QString &workDir = QString(),
               const QByteArray &env = QByteArray());

// Makes a clip with ffmpeg from lavfi sources; args are the encoding
// switches placed before the output path. Fails the test on error.
bool MakeClip(const QString &path, double seconds, const QStringList &encodeArgs,
              bool withVideo = true, bool withAudio = true, const QString &size = "640x480");

// A clip whose index says seconds but whose media stops halfway: the first
// half of an MP4 made with its index in front. Fails the test on error.
void MakeTruncatedClip(const QString &path, double seconds);

// ffprobe -show_format -show_streams as JSON.
QJsonObject Probe(const QString &path);
double ProbeDuration(const QString &path);
// The streams of one kind ("audio", "subtitle") in a probe, as
// "codec/language", in the file's order.
QStringList StreamsOfKind(const QJsonObject &probe, const QString &kind);
// Where a stream of a file ends, read with ffprobe, in seconds of the file.
struct StreamEnd {
    QString kind; // "video", "audio", "subtitle"
    QString codec;
    // The later of its last packet's end (its start where it has no length)
    // and its own length from its start (Matroska: its "DURATION" tag).
    double end = -1;
    double lastStart = -1; // where its last packet starts
};
QList<StreamEnd> StreamEnds(const QString &path);
// How many chapters ffprobe finds in the file.
int ProbeChapterCount(const QString &path);
// The sound's mean volume in dB as volumedetect prints it ("-21.1", "-inf");
// empty when the file has no readable sound.
QString MeanVolumeText(const QString &path);
// A private program folder at folder: copies of the shipped profiles and the
// tool links, so a window test can write its preferences there.
QString MakeProgramFolder(const QString &folder);
// spumux -s 0 spuXml in work, input to output (both in work); true when it ran.
bool Spumux(const QString &work, const QString &input, const QString &output,
            const QString &spuXml = "spu.xml");

// A DVD folder (DIR/VIDEO_TS) made with ffmpeg, spumux and dvdauthor:
//  title set 1, PAL 16:9: title 1 (8 s, chapters at 0, 3 and 6 s, AC3 tracks
//  "en" with a tone and "fr" silent, a "de" subtitle), title 2 (4 s, no
//  chapter marks);
//  title set 2, NTSC 4:3: title 3 (5 s, one AC3 track "es").
// A copy of the suite's shared disc when the test_media fixture made one
// (SharedTestDvd), else made here (MakeTestDvdHere).
bool MakeTestDvd(const QString &folder);
bool MakeTestDvdHere(const QString &folder);
// The shared disc's folder ($VELORA_TEST_MEDIA/dvd), empty when there is none.
QString SharedTestDvd();
// genisoimage -dvd-video of a DVD folder.
bool MakeDvdImage(const QString &folder, const QString &image, const QString &label = "TESTDVD");

// Points HOME at folder and drops the XDG_* folder variables, so that what
// the programs keep per user (video, cache, configuration folders) lands
// there and not in the home of whoever runs the tests.
void UsePrivateHome(const QString &folder);

// Runs program in a mount namespace of its own where a tmpfs of sizeKiB
// sits at mountPoint, first given copies of the files in seed (when not
// empty); afterwards what the tmpfs holds is copied into keep, so the test
// can look at it. The tmpfs vanishes with the namespace, even when the test
// dies. Returns the exit code as RunProgram does, or kNoTmpfs when no tmpfs
// can be mounted here.
constexpr int kNoTmpfs = 77;
int RunOnTmpfs(const QString &mountPoint, int sizeKiB, const QString &seed, const QString &keep,
               const QString &program, const QStringList &arguments, QByteArray *output,
               const QByteArray &env = QByteArray());

// A whole file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString &path);
// Writes data as the whole file; fails the test when it cannot.
void WriteAll(const QString &path, const QByteArray &data);
// The files (not the folders) of from, copied into to, made when missing.
void CopyFolder(const QString &from, const QString &to);

// Writes a small shell script that stands in for a tool.
QString WriteScript(const QString &folder, const QString &name, const QByteArray &body);

// A process as /proc shows it: its state letter ('R', 'S', 'T', 'Z'; 0 when
// it is gone) and the CPU time it has used, in clock ticks.
char ProcessState(qint64 pid);
qint64 ProcessCpuTicks(qint64 pid);
// The processes this one started, and theirs, that are alive (no zombies).
QList<qint64> LiveDescendants(qint64 pid);
// Waits (running events) until a descendant of pid is there; its pid, or 0.
qint64 WaitForDescendant(qint64 pid, int timeoutMs);
// Waits (running events) until every live descendant of pid is in state
// 'T'; false when that does not come within timeoutMs or there is none.
bool WaitUntilAllStopped(qint64 pid, int timeoutMs);

} // namespace testing
