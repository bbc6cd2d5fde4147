/*
 * Shared helpers for the test programs: they run external tools with time limits and capture their
 * output, and they build clips and a small DVD with ffmpeg, spumux, dvdauthor and genisoimage.
 * They read results back through ffprobe and ffmpeg's volumedetect. They can run a program inside
 * a private tmpfs mount namespace and inspect processes through /proc. The file helpers use
 * QVERIFY and QCOMPARE, so they fail the current QTest test. MakeTestDvd reuses a disc already
 * made for the suite when VELORA_TEST_MEDIA points at one, and builds its own otherwise.
 */
#include "test_support.h"

#include "common/run_pause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace testing {

QString ProgramFolder()
{
    return QStringLiteral(VELORA_BIN_DIR);
}

QString SourceFolder()
{
    return QStringLiteral(VELORA_SOURCE_DIR);
}

// Returns the exit code, or -1 in three cases: the program cannot start, it runs past timeoutMs
// (it is then killed), or it does not exit normally. Stdout and stderr are merged into output, and
// stdin is the null device, so a child that reads input sees end of file at once.
int RunProgram(const QString &program, const QStringList &arguments, QByteArray *output,
               int timeoutMs, const QString &workDir, const QByteArray &env)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    if (!env.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // env holds a single NAME=VALUE pair split at its first '=', for example
        // "VIDEO_FORMAT=PAL" sets VIDEO_FORMAT to PAL on top of the inherited environment.
        const int eq = static_cast<int>(env.indexOf('='));
        environment.insert(QString::fromUtf8(env.left(eq)), QString::fromUtf8(env.mid(eq + 1)));
        process.setProcessEnvironment(environment);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed child to end before the QProcess goes out of scope.
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Feeds ffmpeg a lavfi testsrc and/or sine input of the given length, then encodeArgs, then the
// path. For example, seconds 2.5 and size 160x120 give
// "testsrc=size=160x120:rate=25:duration=2.5". On failure it logs ffmpeg's output.
bool MakeClip(const QString &path, double seconds, const QStringList &encodeArgs, bool withVideo,
              bool withAudio, const QString &size)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    const QString duration = QString::number(seconds);
    if (withVideo)
        args << "-f"
             << "lavfi"
             << "-i" << QString("testsrc=size=%1:rate=25:duration=%2").arg(size, duration);
    if (withAudio)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:duration=%1").arg(duration);
    args << encodeArgs << path;
    QByteArray output;
    const int code = RunProgram("ffmpeg", args, &output);
    if (code != 0) {
        qWarning("ffmpeg could not make %s: %s", qPrintable(path), output.constData());
        return false;
    }
    return true;
}

// If ffprobe fails or exceeds 60 s, its output does not parse as JSON and the result is an empty
// object.
QJsonObject Probe(const QString &path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    process.waitForFinished(60000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Each entry is "codec/language", such as "ac3/en". A stream with no language tag gives "ac3/".
QStringList StreamsOfKind(const QJsonObject &probe, const QString &kind)
{
    QStringList streams;
    for (const QJsonValue &value : probe.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value("codec_type").toString() == kind)
            streams << stream.value("codec_name").toString() + "/" +
                           stream.value("tags").toObject().value("language").toString();
    }
    return streams;
}

// Returns one entry per stream in index order. It first takes the end from a DURATION tag or from
// start_time plus duration, then lets every packet raise that end to pts plus duration and records
// the latest packet start.
QList<StreamEnd> StreamEnds(const QString &path)
{
    QProcess process;
    process.start("ffprobe",
                  {"-v", "error", "-show_streams", "-show_packets", "-of", "json", path});
    process.waitForFinished(60000);
    const QJsonObject probe = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // ffprobe writes times as JSON strings. A missing or unparsable time becomes -1, which the
    // callers below treat as absent.
    const auto seconds = [](const QJsonObject &object, const QString &key) {
        bool ok = false;
        const double value = object.value(key).toString().toDouble(&ok);
        return ok ? value : -1.0;
    };
    QList<StreamEnd> ends;
    for (const QJsonValue &value : probe.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        StreamEnd end;
        end.kind = stream.value("codec_type").toString();
        end.codec = stream.value("codec_name").toString();
        const QString tag = stream.value("tags").toObject().value("DURATION").toString();
        if (!tag.isEmpty()) {
            const QStringList parts = tag.split(':');
            if (parts.size() == 3)
                end.end = parts.at(0).toDouble() * 3600 + parts.at(1).toDouble() * 60 +
                          parts.at(2).toDouble();
        } else if (seconds(stream, "duration") >= 0) {
            // A missing (-1) or negative start_time counts as 0.
            end.end = std::max(0.0, seconds(stream, "start_time")) + seconds(stream, "duration");
        }
        ends << end;
    }
    for (const QJsonValue &value : probe.value("packets").toArray()) {
        const QJsonObject packet = value.toObject();
        const int index = packet.value("stream_index").toInt(-1);
        const double start = seconds(packet, "pts_time");
        // Packets with no pts, or whose stream index lies outside the list, are skipped.
        if (index < 0 || index >= ends.size() || start < 0)
            continue;
        StreamEnd &end = ends[index];
        end.lastStart = std::max(end.lastStart, start);
        // A missing packet duration counts as 0, so the end is at least the packet's pts.
        end.end = std::max(end.end, start + std::max(0.0, seconds(packet, "duration_time")));
    }
    return ends;
}

// With csv=p=0, each chapter is one line. Empty output, from no chapters or a failed probe, gives
// 0.
int ProbeChapterCount(const QString &path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-show_chapters", "-of", "csv=p=0", path});
    process.waitForFinished(60000);
    const QByteArray lines = process.readAllStandardOutput().trimmed();
    return lines.isEmpty() ? 0 : int(lines.split('\n').size());
}

// Writes the first half of a complete H.264/AAC MP4. With +faststart the index sits at the front,
// so the cut file keeps its header but loses part of its data. A failed QVERIFY returns only from
// this helper.
void MakeTruncatedClip(const QString &path, double seconds)
{
    const QString whole = path + ".whole.mp4";
    QVERIFY(MakeClip(whole, seconds, {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"},
                     true, true, "160x120"));
    const QByteArray data = ReadAll(whole);
    QFile::remove(whole);
    WriteAll(path, data.left(data.size() / 2));
}

// Copies the profiles and links the two tool files to the targets of the build folder's links of
// the same names.
QString MakeProgramFolder(const QString &folder)
{
    CopyFolder(ProgramFolder() + "/Profiles", folder + "/Profiles");
    for (const char *tool : {"/asapi.dll", "/wmaspi.dll"})
        QFile::link(QFileInfo(ProgramFolder() + tool).symLinkTarget(), folder + tool);
    return folder;
}

// spumux reads the MPEG stream on stdin and writes the muxed stream on stdout, so both are
// redirected to files in work. Success needs an exit within 120 s with code 0.
bool Spumux(const QString &work, const QString &input, const QString &output, const QString &spuXml)
{
    QProcess spumux;
    spumux.setWorkingDirectory(work);
    spumux.setStandardInputFile(work + "/" + input);
    spumux.setStandardOutputFile(work + "/" + output);
    spumux.start("spumux", {"-s", "0", spuXml});
    return spumux.waitForFinished(120000) && spumux.exitCode() == 0;
}

// Returns the number as ffmpeg printed it, for example "-20.5" or "-inf". It returns an empty
// string when no mean_volume line appears.
QString MeanVolumeText(const QString &path)
{
    QByteArray output;
    RunProgram("ffmpeg",
               {"-hide_banner", "-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-"},
               &output);
    const QRegularExpressionMatch match =
        QRegularExpression("mean_volume: (-?[0-9.]+|-inf) dB").match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Returns -1 when ffprobe gave no parsable duration for the format.
double ProbeDuration(const QString &path)
{
    const QJsonObject format = Probe(path).value("format").toObject();
    bool ok = false;
    const double seconds = format.value("duration").toString().toDouble(&ok);
    return ok ? seconds : -1;
}

namespace {

// Uses a five-minute limit and logs the merged output when the program fails.
bool Run(const QString &program, const QStringList &args, const QString &workDir = QString(),
         const QByteArray &env = QByteArray())
{
    QByteArray output;
    if (RunProgram(program, args, &output, 300000, workDir, env) == 0)
        return true;
    qWarning("%s failed: %s", qPrintable(program), output.constData());
    return false;
}

// Returns false only when the file cannot be opened for writing.
bool WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return true;
}

} // namespace

bool MakeTestDvd(const QString &folder)
{
    // The suite makes the disc once (the test_media fixture); a test run on
    // its own makes its own.
    const QString shared = SharedTestDvd();
    // Only the files directly in the shared VIDEO_TS are copied. The first failed copy, which
    // includes a target that already exists, returns false.
    if (!shared.isEmpty()) {
        const QString from = shared + "/VIDEO_TS";
        QDir().mkpath(folder + "/VIDEO_TS");
        for (const QString &name : QDir(from).entryList(QDir::Files))
            if (!QFile::copy(from + "/" + name, folder + "/VIDEO_TS/" + name))
                return false;
        return true;
    }
    return MakeTestDvdHere(folder);
}

QString SharedTestDvd()
{
    const QString media = qEnvironmentVariable("VELORA_TEST_MEDIA");
    if (media.isEmpty())
        return QString();
    // The fixture renames the whole disc into place when it is complete.
    const QString disc = media + "/dvd";
    // The disc counts as present only when its VIDEO_TS.IFO exists, so an empty string also covers
    // a disc that is not yet complete.
    return QFileInfo::exists(disc + "/VIDEO_TS/VIDEO_TS.IFO") ? disc : QString();
}

// Works in "folder.work". The first titleset gets two PAL 16:9 titles (8 s at 440 Hz and 4 s at
// 880 Hz), and the second gets a 5 s NTSC 4:3 title at 660 Hz. A white box subtitle is muxed into
// the first title, then dvdauthor writes the disc into folder.
bool MakeTestDvdHere(const QString &folder)
{
    QDir().mkpath(folder);
    const QString work = folder + ".work";
    QDir().mkpath(work);
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    // A PAL 16:9 title with two AC3 tracks, a tone and silence (ffmpeg numbers
    // AC3 and MPEG audio apart in MPEG-PS, so both are AC3).
    const auto palTitle = [&](int seconds, int frequency, const QString &name) {
        const QString length = QString::number(seconds);
        // "-t length" is needed because anullsrc has no end of its own. Without it, the output
        // would never stop.
        return Run(
            "ffmpeg",
            quiet +
                QStringList{
                    "-f",      "lavfi",
                    "-i",      "testsrc=size=720x576:rate=25:duration=" + length,
                    "-f",      "lavfi",
                    "-i",      QString("sine=frequency=%1:duration=%2").arg(frequency).arg(length),
                    "-f",      "lavfi",
                    "-i",      "anullsrc=r=48000:cl=stereo",
                    "-t",      length,
                    "-map",    "0:v",
                    "-map",    "1:a",
                    "-map",    "2:a",
                    "-target", "pal-dvd",
                    "-aspect", "16:9",
                    "-c:a",    "ac3",
                    "-b:a",    "192k",
                    name},
            work);
    };
    if (!palTitle(8, 440, "t1.mpg") || !palTitle(4, 880, "t2.mpg") ||
        !Run("ffmpeg",
             quiet + QStringList{"-f", "lavfi", "-i",
                                 "testsrc=size=720x480:rate=30000/1001:duration=5", "-f", "lavfi",
                                 "-i", "sine=frequency=660:duration=5", "-target", "ntsc-dvd",
                                 "-aspect", "4:3", "-c:a", "ac3", "-b:a", "192k", "t3.mpg"},
             work) ||
        !Run("ffmpeg",
             quiet + QStringList{"-f", "lavfi", "-i", "color=c=black@0.0:s=300x60,format=rgba",
                                 "-vf", "drawbox=x=10:y=10:w=280:h=40:color=white:t=fill",
                                 "-frames:v", "1", "sub.png"},
             work))
        return false;
    // The subtitle shows from 1 s to 5 s of the first title.
    if (!WriteText(work + "/spu.xml",
                   "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:05.00\" "
                   "image=\"sub.png\"/></stream></subpictures>\n"))
        return false;
    // Uses the helper's default subpicture XML argument, which must name the spu.xml written
    // above.
    if (!Spumux(work, "t1.mpg", "t1s.mpg"))
        return false;
    // The chapter marks 0, 3 and 6 split the 8 s first title into three chapters. The audio
    // languages apply in track order: en for the tone and fr for the silence.
    const QByteArray xml =
        "<dvdauthor dest=\"" + folder.toUtf8() +
        "\">\n<vmgm/>\n"
        "<titleset><titles><video format=\"pal\" aspect=\"16:9\"/>"
        "<audio lang=\"en\"/><audio lang=\"fr\"/><subpicture lang=\"de\"/>\n"
        "<pgc><vob file=\"t1s.mpg\" chapters=\"0,3,6\"/></pgc>\n"
        "<pgc><vob file=\"t2.mpg\"/></pgc>\n</titles></titleset>\n"
        "<titleset><titles><video format=\"ntsc\" aspect=\"4:3\"/><audio lang=\"es\"/>\n"
        "<pgc><vob file=\"t3.mpg\"/></pgc>\n</titles></titleset>\n</dvdauthor>\n";
    // dvdauthor uses VIDEO_FORMAT as its default video format wherever the XML names none, as for
    // the empty vmgm.
    return WriteText(work + "/dvd.xml", xml) &&
           Run("dvdauthor", {"-x", "dvd.xml"}, work, "VIDEO_FORMAT=PAL");
}

bool MakeDvdImage(const QString &folder, const QString &image, const QString &label)
{
    // The label becomes the image's volume ID.
    return Run("genisoimage", {"-quiet", "-dvd-video", "-V", label, "-o", image, folder});
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // An unreadable file also gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // QVERIFY and QCOMPARE fail the current test but return only from this helper.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), qint64(data.size()));
}

void CopyFolder(const QString &from, const QString &to)
{
    // Copies only the top-level files, not subfolders. A copy onto an existing file fails the
    // test.
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QVERIFY(QFile::copy(from + "/" + name, to + "/" + name));
}

// Returns kNoTmpfs when the probe mount fails, and otherwise the program's exit code as RunProgram
// reports it. The script mounts a tmpfs of sizeKiB KiB, fills it from seed when seed is given, and
// runs the program. It then copies the whole mount to keep before the namespace ends and exits
// with the program's code, or with 77 if the mount fails.
int RunOnTmpfs(const QString &mountPoint, int sizeKiB, const QString &seed, const QString &keep,
               const QString &program, const QStringList &arguments, QByteArray *output,
               const QByteArray &env)
{
    // unshare -r maps the caller to root in a user namespace, so this works
    // for an ordinary user where the kernel allows such namespaces.
    static const char script[] = R"(
mnt=$1 size=$2 seed=$3 keep=$4
shift 4
mount -t tmpfs -o "size=${size}k" tmpfs "$mnt" 2>/dev/null || exit 77
[ -z "$seed" ] || cp -a "$seed"/. "$mnt"/
"$@"
rc=$?
mkdir -p "$keep" && cp -a "$mnt"/. "$keep"/
exit $rc
)";
    QDir().mkpath(mountPoint);
    // Whether namespaces and tmpfs are to be had here at all.
    if (RunProgram("unshare", {"-rm", "sh", "-c", "mount -t tmpfs tmpfs \"$1\"", "sh", mountPoint},
                   nullptr, 30000) != 0)
        return kNoTmpfs;
    // The word "sh" becomes $0. mountPoint, size, seed and keep become $1 to $4, and after "shift
    // 4" the program and its arguments form "$@".
    QStringList shellArguments{
        "-rm", "sh", "-c", script, "sh", mountPoint, QString::number(sizeKiB), seed, keep, program};
    shellArguments << arguments;
    return RunProgram("unshare", shellArguments, output, 300000, QString(), env);
}

void UsePrivateHome(const QString &folder)
{
    QDir().mkpath(folder);
    // Points HOME at folder and unsets the XDG variables, so configuration, caches and data fall
    // back to paths under it.
    qputenv("HOME", QFile::encodeName(folder));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_VIDEOS_DIR", "XDG_CONFIG_DIRS"})
        qunsetenv(name);
}

QString WriteScript(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Mode 0755: only the owner may write, and everyone may read and run the script.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

namespace {

QList<QByteArray> StatFields(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may itself contain spaces or ')', so the fields are
    // split after the last ')'. mid(close + 2) skips ") ".
    const int close = static_cast<int>(text.lastIndexOf(')'));
    // From the state on: state is field 3, utime 14, stime 15.
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

} // namespace

char ProcessState(qint64 pid)
{
    const QList<QByteArray> fields = StatFields(pid);
    // Returns 0 when the process is gone or its stat cannot be read. Otherwise it returns the
    // state letter, such as 'R', 'S', 'Z' or 'T'.
    return fields.isEmpty() || fields.first().isEmpty() ? 0 : fields.first().at(0);
}

qint64 ProcessCpuTicks(qint64 pid)
{
    const QList<QByteArray> fields = StatFields(pid);
    // Returns -1 when fewer than 13 fields were read.
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

QList<qint64> LiveDescendants(qint64 pid)
{
    QList<qint64> live;
    const QList<pid_t> tree = common::ProcessTree(static_cast<pid_t>(pid));
    // Starts at 1, skipping the tree's first entry. Vanished processes (state 0) and zombies are
    // left out.
    for (int i = 1; i < tree.size(); ++i) {
        const char state = ProcessState(tree.at(i));
        if (state != 0 && state != 'Z')
            live << tree.at(i);
    }
    return live;
}

qint64 WaitForDescendant(qint64 pid, int timeoutMs)
{
    // Polls every 20 ms while qWait keeps processing events. It returns the first live descendant
    // found, or 0 once timeoutMs has passed.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const QList<qint64> live = LiveDescendants(pid);
        if (!live.isEmpty())
            return live.first();
        QTest::qWait(20);
    }
    return 0;
}

bool WaitUntilAllStopped(qint64 pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const QList<qint64> live = LiveDescendants(pid);
        // True only when at least one descendant is alive and every live one is stopped ('T') or
        // traced ('t'). An empty list keeps the loop waiting.
        if (!live.isEmpty() && std::all_of(live.begin(), live.end(), [](qint64 child) {
                const char state = ProcessState(child);
                return state == 'T' || state == 't';
            }))
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace testing
