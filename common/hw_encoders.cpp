/*
 * Finds which hardware video encoders the transcoder can really use, and rewrites encoding options
 * for them. HwEncoders first tries the cache file. It accepts that file only when its key matches
 * the current transcoder binary and render driver and it lists every candidate. Otherwise
 * DetectHwEncoders runs ffmpeg once for its encoder list, then once for each listed candidate
 * whose device exists, doing a five-frame test encode, and the result is saved atomically. The
 * option helpers work on a profile's space-separated option string: HwInputArgs, HwOptions and
 * HwDeviceClaim each first find the encoder named after -c:v or -vcodec.
 */
#include "common/hw_encoders.h"

#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "common/user_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

namespace common {

namespace {

bool IsVaapi(const QString &name)
{
    // A plain suffix test, so any name ending in "_vaapi" counts, whether or not it is a
    // candidate.
    return name.endsWith("_vaapi");
}

// Runs the transcoder with a null stdin; false with a reason when it did not
// start, ran past the time or failed (then the reason is its last line).
bool RunTool(const QString &program, const QStringList &arguments, int timeoutMs, QString *output,
             QString *reason)
{
    QProcess process;
    // stderr is merged into the captured output, so the failure reason can be the last line ffmpeg
    // printed on either stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A null stdin means ffmpeg can never sit waiting for terminal input until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    DiesWithProgram(&process);
    process.start(program, arguments);
    // The timeout applies to starting and to finishing separately, so one call can take up to
    // twice timeoutMs.
    if (!process.waitForStarted(timeoutMs)) {
        *reason = "the transcoder does not start: " + process.errorString();
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The hung process is killed and briefly reaped, so none is left running after giving up.
        process.kill();
        process.waitForFinished(2000);
        *reason = QString("no answer within %1 s").arg(timeoutMs / 1000.0);
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    // A crash counts as a failure even when the exit code happens to be 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QStringList lines = output->split('\n', Qt::SkipEmptyParts);
        QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
        // If the process printed nothing, the reason falls back to the exit code.
        if (last.isEmpty())
            last = QString("exit status %1").arg(process.exitCode());
        *reason = last;
        return false;
    }
    return true;
}

// Only lines whose first word is exactly six characters long are taken, and their second word is
// the name. A line such as " V....D h264_vaapi H.264/AVC (VAAPI)" yields "h264_vaapi", while
// one-word lines such as "Encoders:" are skipped.
QStringList ListedEncoders(const QString &listing)
{
    QStringList names;
    for (const QString &line : listing.split('\n')) {
        const QStringList pieces = line.simplified().split(' ');
        if (pieces.size() >= 2 && pieces.first().size() == 6)
            names << pieces.at(1);
    }
    return names;
}

QString DefaultCacheFile()
{
    const QString cache = CacheFolder();
    // An empty result means there is no cache folder, and HwEncoders then skips caching.
    return cache.isEmpty() ? QString() : cache + "/encoders.json";
}

QString CacheFileOf(const HwProbeSetup &setup)
{
    return setup.cacheFile.isEmpty() ? DefaultCacheFile() : setup.cacheFile;
}

// A -vf value and a -s size as filters, in the order they run.
QString ScaleFilter(const QString &size)
{
    const qsizetype x = size.indexOf('x');
    // Turns "1280x720" into "scale=1280:720". A size with no "x", or one starting with "x", gives
    // an empty string.
    return x > 0 ? "scale=" + size.left(x) + ":" + size.mid(x + 1) : QString();
}

QString EncoderOf(const QStringList &tokens)
{
    QString encoder;
    // If the encoder is given more than once, the last one wins; a trailing flag with no value
    // after it is ignored.
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens.at(i) == "-c:v" || tokens.at(i) == "-vcodec")
            encoder = tokens.at(i + 1);
    }
    return encoder;
}

} // namespace

QStringList HwEncoderCandidates()
{
    return {"h264_vaapi", "hevc_vaapi", "vp9_vaapi", "h264_nvenc",
            "hevc_nvenc", "h264_qsv",   "hevc_qsv"};
}

bool IsHwEncoderName(const QString &name)
{
    return HwEncoderCandidates().contains(name);
}

QList<HwEncoder> DetectHwEncoders(const HwProbeSetup &setup)
{
    QList<HwEncoder> result;
    QString listing;
    QString listReason;
    // The encoder list is read once for all candidates. If that read fails, every candidate gets
    // the same reason.
    const bool listed = RunTool(setup.transcoder, {"-hide_banner", "-encoders"}, setup.timeoutMs,
                                &listing, &listReason);
    const QStringList names = listed ? ListedEncoders(listing) : QStringList();
    for (const QString &name : HwEncoderCandidates()) {
        HwEncoder encoder{name, false, QString()};
        // NVENC encoders check the NVIDIA control node; VAAPI and QSV check the render node.
        const QString device = name.endsWith("_nvenc") ? setup.nvidiaNode : setup.renderNode;
        // The checks run in order and the first one that fails gives the reason. Only a listed
        // encoder with a present device is test-encoded.
        if (!listed) {
            encoder.reason = "the encoder list cannot be read: " + listReason;
        } else if (!names.contains(name)) {
            encoder.reason = "not in the transcoder's encoder list";
        } else if (!QFileInfo::exists(device)) {
            encoder.reason = "no device " + device;
        } else {
            QStringList arguments{"-hide_banner", "-nostdin"};
            // A VAAPI encoder needs its device named before the input, and software frames must be
            // uploaded to it.
            if (IsVaapi(name))
                arguments << "-vaapi_device" << setup.renderNode;
            arguments << "-f"
                      << "lavfi"
                      << "-i"
                      << "testsrc2=size=320x240:rate=25";
            if (IsVaapi(name))
                arguments << "-vf"
                          << "format=nv12,hwupload";
            // Five generated frames are sent to the null muxer, with "-" as the output, so nothing
            // is written to disk.
            arguments << "-frames:v"
                      << "5"
                      << "-c:v" << name << "-f"
                      << "null"
                      << "-";
            QString output;
            QString reason;
            encoder.works = RunTool(setup.transcoder, arguments, setup.timeoutMs, &output, &reason);
            encoder.reason = encoder.works ? "a test encode of 5 frames passed"
                                           : "the test encode failed: " + reason;
        }
        result.append(encoder);
    }
    return result;
}

QString HwCacheKey(const HwProbeSetup &setup)
{
    const QFileInfo binary(setup.transcoder);
    // canonicalFilePath resolves links, so a symlinked ffmpeg is keyed by the real binary. It is
    // empty for a missing file, and then the given path is used.
    const QString real = binary.canonicalFilePath();
    const QFileInfo target(real.isEmpty() ? setup.transcoder : real);
    // If the binary is replaced, its size or time changes, and a new driver changes the link
    // target. Either way the key changes and detection runs again.
    return QStringList{target.absoluteFilePath(), QString::number(target.size()),
                       QString::number(target.lastModified().toMSecsSinceEpoch()),
                       QFileInfo(setup.driverLink).symLinkTarget()}
        .join('|');
}

bool CachedHwEncoders(const HwProbeSetup &setup, QList<HwEncoder> *encoders)
{
    // A damaged, foreign or planted file reads as no cache.
    const std::optional<QByteArray> data = ReadOwnFile(CacheFileOf(setup), 1 << 20);
    if (!data)
        return false;
    const QJsonObject root = QJsonDocument::fromJson(*data).object();
    // A key that does not match means the cache describes another binary or driver, so it is
    // ignored.
    if (root.value("key").toString() != HwCacheKey(setup))
        return false;
    QList<HwEncoder> read;
    for (const QJsonValue &value : root.value("encoders").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("name").toString();
        // An unknown name, or a "works" value that is not a boolean, rejects the whole cache
        // rather than just that entry.
        if (!IsHwEncoderName(name) || !entry.value("works").isBool())
            return false;
        read.append({name, entry.value("works").toBool(), entry.value("reason").toString()});
    }
    // A cache with more or fewer entries than there are candidates counts as no cache.
    if (read.size() != HwEncoderCandidates().size())
        return false;
    *encoders = read;
    return true;
}

QList<HwEncoder> HwEncoders(const HwProbeSetup &setup)
{
    QList<HwEncoder> encoders;
    if (CachedHwEncoders(setup, &encoders))
        return encoders;
    encoders = DetectHwEncoders(setup);
    const QString cacheFile = CacheFileOf(setup);
    // If there is no cache folder, or it cannot be created, the fresh result is still returned,
    // just not saved.
    if (cacheFile.isEmpty() || !QDir().mkpath(QFileInfo(cacheFile).absolutePath()))
        return encoders;
    QJsonArray list;
    for (const HwEncoder &encoder : encoders)
        list.append(QJsonObject{
            {"name", encoder.name}, {"works", encoder.works}, {"reason", encoder.reason}});
    QSaveFile file(cacheFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(
            QJsonDocument(QJsonObject{{"key", HwCacheKey(setup)}, {"encoders", list}}).toJson());
        file.commit(); // an unwritable cache only means detecting again
    }
    return encoders;
}

QString HwEncoderListing(const QList<HwEncoder> &encoders)
{
    QString text;
    for (const HwEncoder &encoder : encoders) {
        // Tabs and newlines in the reason become spaces, so each encoder stays on one line of
        // three tab-separated fields.
        text += encoder.name + "\t" + (encoder.works ? "works" : "missing") + "\t" +
                QString(encoder.reason).replace('\t', ' ').replace('\n', ' ') + "\n";
    }
    return text;
}

namespace {

// The name start of the hardware encoders for a software codec.
QString FamilyOf(const QString &codecValue)
{
    // The codec is matched with surrounding space trimmed and case ignored: " LibX265" gives
    // "hevc_".
    const QString codec = codecValue.trimmed().toLower();
    if (codec == "libx264" || codec == "h264")
        return "h264_";
    if (codec == "libx265" || codec == "hevc")
        return "hevc_";
    if (codec == "libvpx-vp9" || codec == "vp9")
        return "vp9_";
    return QString();
}

} // namespace

bool HwCanStandIn(const QString &codecValue)
{
    return !FamilyOf(codecValue).isEmpty();
}

int ListHwEncoders(const QString &programFolder)
{
    HwProbeSetup setup;
    // Only the transcoder path is set; the nodes, cache file and timeout keep their defaults.
    setup.transcoder = programFolder + kTranscoderFileName;
    QTextStream(stdout) << HwEncoderListing(HwEncoders(setup));
    return 0;
}

QStringList HwChoicesFor(const QString &codecValue, const QList<HwEncoder> &encoders)
{
    const QString family = FamilyOf(codecValue);
    QStringList choices;
    for (const HwEncoder &encoder : encoders) {
        // Only working encoders of the codec's family are kept, in the order of the given list. An
        // unknown codec gives an empty list.
        if (!family.isEmpty() && encoder.works && encoder.name.startsWith(family))
            choices << encoder.name;
    }
    return choices;
}

QStringList HwInputArgs(const QString &options, const QString &renderNode)
{
    // Gives the render node for VAAPI encoders only; NVENC, QSV and software encoders need nothing
    // before the input.
    if (!IsVaapi(EncoderOf(options.split(' ', Qt::SkipEmptyParts))))
        return {};
    return {"-vaapi_device", renderNode};
}

QString HwOptions(const QString &options)
{
    const QStringList tokens = options.split(' ', Qt::SkipEmptyParts);
    if (!IsVaapi(EncoderOf(tokens)))
        return options;
    QStringList kept;
    QStringList filters;
    QString scale;
    // Each -vf value is collected into the chain in order, a -s value becomes a scale filter (the
    // last -s wins), and -pix_fmt is dropped along with its value. A flag in last place with no
    // value is kept as it is.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        const bool hasValue = i + 1 < tokens.size();
        if (token == "-vf" && hasValue) {
            filters << tokens.at(++i);
        } else if (token == "-s" && hasValue) {
            scale = ScaleFilter(tokens.at(++i));
        } else if (token == "-pix_fmt" && hasValue) {
            ++i;
        } else {
            kept << token;
        }
    }
    // The frames go to the device last: software filters cannot read them.
    if (!scale.isEmpty())
        filters << scale;
    filters << "format=nv12"
            << "hwupload";
    kept << "-vf" << filters.join(',');
    // For example, "-c:v h264_vaapi -vf yadif -s 1280x720 -pix_fmt yuv420p -b:v 2M" becomes " -c:v
    // h264_vaapi -b:v 2M -vf yadif,scale=1280:720,format=nv12,hwupload", with a leading space.
    return " " + kept.join(' ');
}

QString HwDeviceClaim(const QString &options)
{
    for (const QString &word : options.split(' ', Qt::SkipEmptyParts)) {
        if (IsHwEncoderName(word))
            return "hw:" + word.section('_', -1);
    }
    return QString();
}

} // namespace common
