/*
 * Turns a conversion job into a versioned JSON document and back, and reads and writes such
 * documents as files. Reading goes from the file's placement (lstat) to a size-bounded read, JSON
 * parsing and FromJson. FromJson checks every field through Fields, which keeps only the first
 * fault and lets the reading go on with default values. JobProfileFile rebuilds a job's embedded
 * profile as a checked temporary profile file with the item's row values applied. EmbedProfile
 * captures a profile's text and rows for a new job. TranscoderVersion records which transcoder
 * build made the job.
 */
#include "common/job_document.h"

#include "common/ini_store.h"
#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace common {

namespace {

// A profile file is a few kilobytes; the profile code reads no more than this.
constexpr qint64 kLargestProfileText = 1024 * 1024;

// The order is the group index: RowsToJson, RowsFromJson and JobProfileFile cast 0 to 2 to
// ProfileGroup by position.
const char *const kGroupNames[] = {"video", "audio", "advanced"};

// OverwriteName indexes this array by the enum's integer value, and FromJson's Choice list repeats
// the same order. The two must stay in the enum's order.
const char *const kOverwriteNames[] = {"ask", "overwrite", "rename"};

// Languages, and any value outside the listed enumerators, leave the switch and give "languages".
QString SoundName(TrackSettings::Sound sound)
{
    switch (sound) {
    case TrackSettings::Sound::All:
        return "all";
    case TrackSettings::Sound::First:
        return "first";
    case TrackSettings::Sound::Languages:
        break;
    }
    return "languages";
}

QString SubtitleModeName(TrackSettings::SubtitleMode mode)
{
    switch (mode) {
    case TrackSettings::SubtitleMode::Burn:
        return "burn";
    case TrackSettings::SubtitleMode::Track:
        return "track";
    case TrackSettings::SubtitleMode::Forced:
        break;
    }
    return "forced";
}

QJsonObject TracksToJson(const TrackSettings &tracks)
{
    return QJsonObject{{"sound", SoundName(tracks.sound)},
                       {"languages", tracks.languages},
                       {"subtitles", tracks.subtitles},
                       {"metadata", tracks.metadata},
                       {"metadataUntouched", tracks.metadataUntouched},
                       {"copySound", tracks.copySound},
                       {"subtitleMode", SubtitleModeName(tracks.subtitleMode)},
                       {"keepSound", tracks.keepSound}};
}

// Reads a JSON object's keys with their kinds checked; the first fault is kept.
class Fields {
public:
    Fields(const QJsonObject &object, QString where) : object_(object), where_(std::move(where)) {}

    QString String(const char *key, bool required = true)
    {
        // After a fault, each reader still returns the converted value (empty text, false, 0 or an
        // empty object or list). The caller can read every key and check Fault once.
        const QJsonValue value = object_.value(key);
        // An optional key may be absent, but if it is present it must still be a text.
        if (value.isUndefined() && !required)
            return QString();
        if (!value.isString())
            Fault(key, "a text");
        return value.toString();
    }
    bool Bool(const char *key)
    {
        const QJsonValue value = object_.value(key);
        if (!value.isBool())
            Fault(key, "true or false");
        return value.toBool();
    }
    double Number(const char *key)
    {
        const QJsonValue value = object_.value(key);
        // A number that is not finite is rejected along with non-numbers.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            Fault(key, "a number");
        return value.toDouble();
    }
    QJsonObject Object(const char *key)
    {
        const QJsonValue value = object_.value(key);
        if (!value.isObject())
            Fault(key, "an object");
        return value.toObject();
    }
    QJsonArray Array(const char *key)
    {
        const QJsonValue value = object_.value(key);
        if (!value.isArray())
            Fault(key, "a list");
        return value.toArray();
    }
    // One of the names; its position, or 0 after a fault.
    int Choice(const char *key, const QStringList &names)
    {
        const QString text = String(key);
        const int index = int(names.indexOf(text));
        // String has already recorded a fault for a missing or non-text value, so an unknown name
        // is reported only when nothing came before it. For example: "sound" of "tracks" is
        // "stereo", not one of all, first, languages.
        if (index < 0 && fault_.isEmpty())
            fault_ = QString("\"%1\"%2 is \"%3\", not one of %4")
                         .arg(key, where_, text, names.join(", "));
        return std::max(index, 0);
    }
    void Fault(const char *key, const QString &kind)
    {
        if (fault_.isEmpty())
            fault_ = QString("\"%1\"%2 is missing or not %3").arg(key, where_, kind);
    }
    const QString &Fault() const { return fault_; }

private:
    QJsonObject object_;
    QString where_;
    QString fault_;
};

bool TracksFromJson(const QJsonObject &object, TrackSettings *tracks, QString *why)
{
    Fields fields(object, " of \"tracks\"");
    // Choice returns the position in the list, so each list must be in the enum's order; an
    // unknown name gives position 0 with a fault.
    tracks->sound =
        static_cast<TrackSettings::Sound>(fields.Choice("sound", {"all", "first", "languages"}));
    tracks->languages = fields.String("languages");
    tracks->subtitles = fields.Bool("subtitles");
    tracks->metadata = fields.Bool("metadata");
    tracks->metadataUntouched = fields.Bool("metadataUntouched");
    tracks->copySound = fields.Bool("copySound");
    tracks->subtitleMode = static_cast<TrackSettings::SubtitleMode>(
        fields.Choice("subtitleMode", {"burn", "track", "forced"}));
    tracks->keepSound = fields.Bool("keepSound");
    *why = fields.Fault();
    return why->isEmpty();
}

QJsonObject RowsToJson(const ProfileRows &rows)
{
    QJsonObject groups;
    for (int g = 0; g < 3; ++g) {
        QJsonArray list;
        for (const ProfileRow &row : rows.groups[g])
            list.append(QJsonObject{{"label", row.label}, {"value", row.value}});
        groups.insert(kGroupNames[g], list);
    }
    return groups;
}

bool RowsFromJson(const QJsonObject &object, ProfileRows *rows, QString *why)
{
    // Entries read before a fault stay in rows; the caller decides from the return value alone.
    rows->Clear();
    for (int g = 0; g < 3; ++g) {
        Fields group(object, " of the profile's rows");
        // A missing or non-list group is iterated as an empty list, and its fault is reported
        // after the loop.
        for (const QJsonValue &entry : group.Array(kGroupNames[g])) {
            Fields row(entry.toObject(), QString(" of a profile row"));
            // A non-object entry reads as an empty object. The fault is forced here so that it
            // names the entry's first key.
            if (!entry.isObject())
                row.Fault("label", "a text");
            ProfileRow value;
            value.label = row.String("label");
            value.value = row.String("value");
            if (!row.Fault().isEmpty()) {
                *why = row.Fault();
                return false;
            }
            rows->groups[g].append(value);
        }
        if (!group.Fault().isEmpty()) {
            *why = group.Fault();
            return false;
        }
    }
    return true;
}

// Why path cannot be a job file, before it is opened; empty when it may be.
QString PlacementProblem(const QString &path)
{
    struct stat info {};
    // lstat does not follow links. A link, folder, FIFO or device is turned away before any open,
    // so reading can neither follow a link nor block on a FIFO.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString("cannot be read (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link, not a job file";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file (a folder, FIFO or device), not a job file";
    if (info.st_size > kLargestJobFile)
        return QString("is larger than %1 bytes, not a job file").arg(kLargestJobFile);
    return QString();
}

} // namespace

QString OverwriteName(Preferences::Overwrite policy)
{
    return kOverwriteNames[static_cast<int>(policy)];
}

QJsonObject JobDocument::ToJson() const
{
    // The profile's text goes under "file", and the rows hold the values the item used.
    return QJsonObject{
        {"format", kJobFormat},
        {"schema", kJobSchema},
        {"program", program},
        {"programVersion", programVersion},
        {"transcoderVersion", transcoderVersion},
        {"input", input},
        {"output", output},
        {"overwrite", OverwriteName(overwrite)},
        {"profile", QJsonObject{{"name", profile.name},
                                {"file", profile.text},
                                {"rows", RowsToJson(profile.rows)}}},
        {"trim", QJsonObject{{"start", trimStart}, {"end", trimEnd}}},
        {"tracks", TracksToJson(tracks)},
        {"targetSizeMB", targetSizeMB},
        {"twoPass", twoPass},
        {"workFolder", workFolder},
        {"item", item},
    };
}

bool JobDocument::FromJson(const QJsonObject &object, JobDocument *job, QString *why)
{
    Fields fields(object, QString());
    // Format and schema are checked before any field, so a file that is not a job, or one of
    // another schema, gets that one reason instead of a field fault.
    if (object.value("format").toString() != kJobFormat) {
        *why = "is not a job file (no \"format\": \"velora job\")";
        return false;
    }
    if (!object.value("schema").isDouble()) {
        *why = "has no schema number";
        return false;
    }
    if (const int schema = object.value("schema").toInt(); schema != kJobSchema) {
        *why = QString("has schema %1; this version reads schema %2").arg(schema).arg(kJobSchema);
        return false;
    }
    // Fields are read into a local copy, and *job is assigned only after every check has passed,
    // so a failed read leaves *job unchanged.
    JobDocument read;
    read.program = fields.String("program");
    read.programVersion = fields.String("programVersion");
    read.transcoderVersion = fields.String("transcoderVersion");
    read.input = fields.String("input");
    read.output = fields.String("output");
    read.overwrite = static_cast<Preferences::Overwrite>(
        fields.Choice("overwrite", {"ask", "overwrite", "rename"}));
    const QJsonObject profile = fields.Object("profile");
    const QJsonObject trim = fields.Object("trim");
    const QJsonObject tracks = fields.Object("tracks");
    read.targetSizeMB = fields.Number("targetSizeMB");
    read.twoPass = fields.Bool("twoPass");
    read.workFolder = fields.String("workFolder");
    read.item = fields.Object("item");
    if (!fields.Fault().isEmpty()) {
        *why = "is damaged: " + fields.Fault();
        return false;
    }
    Fields profileFields(profile, " of \"profile\"");
    read.profile.name = profileFields.String("name");
    read.profile.text = profileFields.String("file");
    const QJsonObject rows = profileFields.Object("rows");
    Fields trimFields(trim, " of \"trim\"");
    read.trimStart = trimFields.String("start");
    read.trimEnd = trimFields.String("end");
    // Nested objects are checked only when the top level is sound; a fault in "profile" is
    // reported before one in "trim".
    QString fault = profileFields.Fault().isEmpty() ? trimFields.Fault() : profileFields.Fault();
    if (fault.isEmpty())
        RowsFromJson(rows, &read.profile.rows, &fault);
    if (fault.isEmpty())
        TracksFromJson(tracks, &read.tracks, &fault);
    if (fault.isEmpty() && read.input.isEmpty())
        fault = "\"input\" is empty";
    if (fault.isEmpty() && read.output.isEmpty())
        fault = "\"output\" is empty";
    // Written so that any value not in [0, 1e9) fails, e.g. -1 or 2e9.
    if (fault.isEmpty() && !(read.targetSizeMB >= 0 && read.targetSizeMB < 1e9))
        fault = "\"targetSizeMB\" is out of range";
    if (!fault.isEmpty()) {
        *why = "is damaged: " + fault;
        return false;
    }
    *job = read;
    return true;
}

bool ReadJobFile(const QString &path, const QString &program, JobDocument *job, QString *why)
{
    if (const QString problem = PlacementProblem(path); !problem.isEmpty()) {
        *why = problem;
        return false;
    }
    const std::optional<QByteArray> data = ReadOwnFile(path, kLargestJobFile);
    // The read is bounded by kLargestJobFile as well, in case the file grew after the lstat.
    if (!data) {
        *why = "cannot be read as a regular file of a job's size";
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QString("is not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *why = "is not a job file (not a JSON object)";
        return false;
    }
    if (!JobDocument::FromJson(document.object(), job, why))
        return false;
    // When the program differs, FromJson has already filled *job even though false is returned.
    if (job->program != program) {
        *why = "is a job of " + (job->program.isEmpty() ? "no program" : job->program) +
               ", not of " + program;
        return false;
    }
    return true;
}

bool WriteJobFile(const QString &path, const JobDocument &job, QString *why)
{
    QString error;
    if (!WriteFileAtomically(path, QJsonDocument(job.ToJson()).toJson(QJsonDocument::Indented),
                             &error)) {
        // why may be null; the reason is then dropped.
        if (why)
            *why = error;
        return false;
    }
    return true;
}

QString JobFileName(const QString &folder, const QString &output)
{
    // Only the output's file name is used: "movie.mkv" gives "movie.mkv.job.json", then
    // "movie.mkv-2.job.json" and so on while that name is taken.
    const QString name = QFileInfo(output).fileName();
    const QDir dir(folder);
    QString candidate = name + ".job.json";
    // QDir::exists follows links, so a dangling link would look free; isSymLink keeps such a name
    // from being chosen.
    for (int k = 2; dir.exists(candidate) || QFileInfo(dir.filePath(candidate)).isSymLink(); ++k)
        candidate = name + "-" + QString::number(k) + ".job.json";
    return dir.filePath(candidate);
}

JobFilesWritten WriteJobFiles(const QString &folder, const QList<JobDocument> &jobs)
{
    JobFilesWritten result;
    for (const JobDocument &job : jobs) {
        const QString file = JobFileName(folder, job.output);
        QString why;
        // A failure does not stop the rest; each failed entry is "file: reason".
        if (WriteJobFile(file, job, &why))
            result.written << file;
        else
            result.failed << file + ": " + why;
    }
    return result;
}

JobProfileFile::JobProfileFile(const JobProfile &profile)
{
    // Measured in UTF-8 bytes, the form in which the text is written, before any folder is made.
    if (profile.text.toUtf8().size() > kLargestProfileText) {
        why_ = "its profile is larger than a profile file may be";
        return;
    }
    // QTemporaryDir removes its folder when destroyed, so the profile file lasts exactly as long
    // as this object.
    folder_ = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath("velora-job-XXXXXX"));
    if (!folder_->isValid()) {
        why_ = "no temporary folder for its profile: " + folder_->errorString();
        return;
    }
    const QString file = folder_->filePath("job.vpf");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(profile.text.toUtf8()) < 0) {
        why_ = "its profile cannot be written to " + file;
        return;
    }
    // Closed before CheckProfile so that the whole text is on disk when the file is read back.
    out.close();
    QString reason;
    if (!CheckProfile(file, &reason)) {
        why_ = "its profile is not a profile: " + reason;
        return;
    }
    LoadProfileRows(rows_, file, &extension_);
    // The values as the item used them; a row the profile has not is damage.
    for (int g = 0; g < 3; ++g) {
        for (const ProfileRow &used : profile.rows.groups[g]) {
            ProfileRow *row = rows_.FindRow(static_cast<ProfileGroup>(g), used.label);
            if (!row) {
                why_ = "its profile has no row \"" + used.label + "\"";
                return;
            }
            // The item's value replaces the profile's default for the row with the same label in
            // the same group.
            row->value = used.value;
        }
    }
    // path_ is set only after every step above has passed, so an empty path goes with a reason in
    // why_.
    path_ = file;
}

bool EmbedProfile(const QString &name, const QString &profileFile, const ProfileRows &rows,
                  JobProfile *profile, QString *why)
{
    const std::optional<QByteArray> text = ReadOwnFile(profileFile, kLargestProfileText);
    if (!text) {
        if (why)
            *why = "the profile " + profileFile + " cannot be read";
        return false;
    }
    // profile is changed only after the text has been read, so a failure leaves it as it was.
    profile->name = name;
    profile->text = QString::fromUtf8(*text);
    profile->rows = rows;
    return true;
}

QString TranscoderVersion(const QString &transcoderPath)
{
    QProcess process;
    // Merged channels let the version line be read whichever stream the tool prints it on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(transcoderPath, {"-hide_banner", "-version"});
    // Also false when the program could not be started. After a timeout the process is killed and
    // then waited for, and the version is empty.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    // "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) ..."
    const QString first = QString::fromUtf8(process.readAll()).section('\n', 0, 0);
    static const QRegularExpression version(R"(\bversion\s+(\S+))");
    // Empty when the first line has no "version" followed by a word.
    return version.match(first).captured(1);
}

QString ResolvedJobPath(const QString &path)
{
    // As the command line's paths are made absolute, so that a job and its
    // --convert give the same command lines.
    return QFileInfo(path).absoluteFilePath();
}

} // namespace common
