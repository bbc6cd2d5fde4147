/*
 * Reads and writes the two programs' preference files and the main window's keys. The programs
 * share most keys but differ in some. Only the DVD program keeps a work folder, passes and
 * deinterlacing. The video program's overwrite choice is one boolean, while the DVD program adds
 * "Ask". Track keys differ per program. LoadPreferences reads one named section, falling back to a
 * default for each key missing or out of range, and writes nothing. SavePreferences and
 * WriteMainWindowPreferences always write the "Main" section. The three overwrite booleans are set
 * only together, through SetPolicy, and read back through Policy.
 */
#include "common/preferences.h"

#include <QThread>
#include <algorithm>

#include "common/ini_store.h"
#include "common/program_folder.h"
#include "common/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

namespace common {

namespace {
const char kMain[] = "Main";
}

Preferences::Overwrite Preferences::Policy() const
{
    // Overwrite wins over ask, and ask over rename; with all three false the policy is Rename.
    if (overwrite)
        return Overwrite::Overwrite;
    if (ask)
        return Overwrite::Ask;
    return Overwrite::Rename;
}

void Preferences::SetPolicy(Overwrite policy)
{
    // Exactly one of the three flags ends up true.
    ask = policy == Overwrite::Ask;
    overwrite = policy == Overwrite::Overwrite;
    rename = policy == Overwrite::Rename;
}

namespace {

// A stored folder, or else the default, which is made only then: a user
// with a folder of their own gets no empty ~/Videos.
QString ReadFolder(const IniReader &ini, const QString &section, const QString &key,
                   const std::function<QString()> &fallback)
{
    const QString unset(QChar(0)); // no INI value holds a NUL
    const QString stored = ini.ReadString(section, key, unset);
    return stored == unset ? fallback() : stored;
}

double ReadTargetSize(const IniReader &ini, const QString &section)
{
    bool ok = false;
    // A missing, non-numeric, zero, negative or huge value reads as 0, no target: "700" gives 700,
    // "abc" gives 0.
    const double size = ini.ReadString(section, "Target Size", "0").trimmed().toDouble(&ok);
    return ok && size > 0 && size < 1e9 ? size : 0;
}

QString SizeText(double megabytes)
{
    // Up to 12 significant digits with no trailing zeros: 700 is stored as "700" and 700.5 as
    // "700.5".
    return QString::number(megabytes, 'g', 12);
}

QString MadeFolder(const QString &folder, const QString &programFolder)
{
    // An empty location or one that cannot be created falls back to the program folder.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return programFolder;
    return WithTrailingBackslash(folder);
}

} // namespace

QString DefaultOutputFolder(const QString &programFolder)
{
    // The movies folder is created only when no stored output path exists, since ReadFolder calls
    // this only then.
    return MadeFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
                      programFolder);
}

QString DefaultWorkFolder(const QString &)
{
    // Never the program folder: it may be read-only, and it is shared.
    const QString folder = WorkFolder();
    return folder.isEmpty() ? QString() : WithTrailingBackslash(folder);
}

QString PreferencesFileName(Program program)
{
    // Both programs share one program folder; each keeps its own choices.
    return program == Program::Video ? "VideoPreferences.ini" : "Preferences.ini";
}

QString PreferencesFilePath(const QString &programFolder, Program program)
{
    // Where the preferences live depends on whether the program folder may be written.
    return PreferencesFilePath(programFolder, program, QFileInfo(programFolder).isWritable());
}

QString PreferencesFilePath(const QString &programFolder, Program program,
                            bool programFolderWritable)
{
    // In a writable program folder the file sits beside the program; otherwise it goes in the
    // configuration folder, which is created if needed.
    if (programFolderWritable)
        return QDir(programFolder).filePath(PreferencesFileName(program));
    // No home and a program folder nobody may write: nowhere to keep them.
    // The defaults hold, and nothing lands in whatever the current folder is.
    const QString folder = ConfigFolder();
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return QDir(folder).filePath(PreferencesFileName(program));
}

namespace {

void ReadTrackSettings(TNewInifile &store, const QString &section, Program program,
                       TrackSettings &tracks)
{
    const TrackSettings defaults;
    if (program == Program::Video) {
        const int sound = store.ReadInteger(section, "Sound Tracks", int(defaults.sound));
        // An integer outside the enum's range (for instance 9 or -1) falls back to the default
        // rather than becoming an invalid value.
        tracks.sound = sound >= 0 && sound <= int(TrackSettings::Sound::Languages)
                           ? TrackSettings::Sound(sound)
                           : defaults.sound;
        tracks.languages = store.ReadString(section, "Sound Languages", defaults.languages);
        tracks.subtitles = store.ReadBool(section, "Subtitle Tracks", defaults.subtitles);
        tracks.metadata = store.ReadBool(section, "Copy Metadata", defaults.metadata);
        tracks.copySound = store.ReadBool(section, "Copy Sound", defaults.copySound);
        return;
    }
    // The DVD program keeps only the subtitle mode and whether sound is kept; the video program's
    // track keys are not read for it.
    const int mode = store.ReadInteger(section, "Subtitle Mode", int(defaults.subtitleMode));
    tracks.subtitleMode = mode >= 0 && mode <= int(TrackSettings::SubtitleMode::Forced)
                              ? TrackSettings::SubtitleMode(mode)
                              : defaults.subtitleMode;
    tracks.keepSound = store.ReadBool(section, "Keep Sound", defaults.keepSound);
}

void WriteTrackSettings(TNewInifile &store, Program program, const TrackSettings &tracks)
{
    // Always into "Main", whatever section the values were read from.
    if (program == Program::Video) {
        store.WriteInteger(kMain, "Sound Tracks", int(tracks.sound));
        store.WriteString(kMain, "Sound Languages", tracks.languages);
        store.WriteBool(kMain, "Subtitle Tracks", tracks.subtitles);
        store.WriteBool(kMain, "Copy Metadata", tracks.metadata);
        store.WriteBool(kMain, "Copy Sound", tracks.copySound);
        return;
    }
    store.WriteInteger(kMain, "Subtitle Mode", int(tracks.subtitleMode));
    store.WriteBool(kMain, "Keep Sound", tracks.keepSound);
}

} // namespace

Preferences LoadPreferences(const QString &file, const QString &section, Program program,
                            const QString &programFolder)
{
    TNewInifile store(file);
    Preferences p;
    const bool video = program == Program::Video;
    p.outputPath = ReadFolder(store, section, "Output Path",
                              [&] { return DefaultOutputFolder(programFolder); });
    if (!video) {
        p.workDir = ReadFolder(store, section, "Work Dir",
                               [&] { return DefaultWorkFolder(programFolder); });
        p.onePass = store.ReadBool(section, "One Pass", false);
        const int deinterlace = store.ReadInteger(section, "Deinterlace", 0);
        // Stored 1 is Off and 2 is Always; any other number, missing included, reads as Auto.
        p.deinterlace = deinterlace == 1   ? Preferences::Deinterlace::Off
                        : deinterlace == 2 ? Preferences::Deinterlace::Always
                                           : Preferences::Deinterlace::Auto;
    }
    p.synMode = store.ReadInteger(section, "Syn Mode", 0);
    // Values outside 0 to 2 fall back to 0.
    if (p.synMode < 0 || p.synMode > 2)
        p.synMode = 0;
    // "Auto Open Dir" defaults to false only for the video program's "Default" section (in any
    // letter case); every other case defaults to true.
    const bool openDirDefault = !(video && section.compare("Default", Qt::CaseInsensitive) == 0);
    p.autoOpenDir = store.ReadBool(section, "Auto Open Dir", openDirDefault);
    p.autoExit = store.ReadBool(section, "Auto Exit", false);
    p.autoTurnOff = store.ReadBool(section, "Auto Turn Off", false);
    p.thumbnails = store.ReadBool(section, "Thumbnails", true);
    // Stored 0 reads as 1, and 16 on a machine with 8 ideal threads reads as 8; the max keeps the
    // upper bound at least 1.
    p.itemsAtOnce = std::clamp(store.ReadInteger(section, "Items At Once", 1), 1,
                               std::max(1, QThread::idealThreadCount()));
    p.retries = std::clamp(store.ReadInteger(section, "Retries", 0), 0, Preferences::kMaxRetries);
    if (video) {
        // The video program stores only "Overwrite" (true by default), so its policy read from the
        // file is never Ask.
        p.SetPolicy(store.ReadBool(section, "Overwrite", true) ? Preferences::Overwrite::Overwrite
                                                               : Preferences::Overwrite::Rename);
    } else {
        // For the DVD program "Overwrite" wins, then "Ask" (true by default), else Rename.
        const bool ask = store.ReadBool(section, "Ask", true);
        const bool overwrite = store.ReadBool(section, "Overwrite", false);
        p.SetPolicy(overwrite ? Preferences::Overwrite::Overwrite
                    : ask     ? Preferences::Overwrite::Ask
                              : Preferences::Overwrite::Rename);
    }
    ReadTrackSettings(store, section, program, p.tracks);
    p.targetSizeMB = ReadTargetSize(store, section);
    // Any stored value other than 1, missing included, means two passes.
    p.twoPassEncoding = store.ReadInteger(section, "Target Size Passes", 2) != 1;
    // Reading writes nothing: the file changes only when a setting does.
    return p;
}

bool SavePreferences(const QString &file, const Preferences &p, Program program, QString *error)
{
    TNewInifile store(file);
    store.WriteString(kMain, "Output Path", p.outputPath);
    // The DVD-only keys are skipped for the video program, matching what LoadPreferences reads for
    // it.
    if (program == Program::Dvd) {
        store.WriteString(kMain, "Work Dir", p.workDir);
        store.WriteBool(kMain, "One Pass", p.onePass);
        store.WriteInteger(kMain, "Deinterlace", static_cast<int>(p.deinterlace));
    }
    store.WriteInteger(kMain, "Syn Mode", p.synMode);
    store.WriteBool(kMain, "Auto Open Dir", p.autoOpenDir);
    store.WriteBool(kMain, "Auto Exit", p.autoExit);
    store.WriteBool(kMain, "Auto Turn Off", p.autoTurnOff);
    store.WriteBool(kMain, "Thumbnails", p.thumbnails);
    store.WriteInteger(kMain, "Items At Once", p.itemsAtOnce);
    store.WriteInteger(kMain, "Retries", p.retries);
    if (program == Program::Dvd)
        store.WriteBool(kMain, "Ask", p.Policy() == Preferences::Overwrite::Ask);
    store.WriteBool(kMain, "Overwrite", p.Policy() == Preferences::Overwrite::Overwrite);
    WriteTrackSettings(store, program, p.tracks);
    store.WriteString(kMain, "Target Size", SizeText(p.targetSizeMB));
    store.WriteInteger(kMain, "Target Size Passes", p.twoPassEncoding ? 2 : 1);
    store.WriteBool(kMain, "Two Pass Encoding", p.twoPassEncoding);
    // The keys are committed on Close, whose failure reason lands in *error.
    return store.Close(error);
}

QString ReadVersion(const QString &file)
{
    // A file without the key reads as version "2.0".
    return PlainIniFile(file).ReadString(kMain, "Version", "2.0");
}

QString ReadOutputPath(const QString &file, const QString &programFolder)
{
    return ReadFolder(PlainIniFile(file), kMain, "Output Path",
                      [&] { return DefaultOutputFolder(programFolder); });
}

int ReadProfileIndex(const QString &file)
{
    return PlainIniFile(file).ReadInteger(kMain, "Profile", 0);
}

QString ReadProfileName(const QString &file)
{
    return PlainIniFile(file).ReadString(kMain, "Profile Name", QString());
}

QString EarlierProfileName(int index)
{
    // The shipped profiles of the version that stored the choice by its
    // place alone, in the order its combo box listed them.
    static const char *const earlier[] = {"AVI - MPEG-4 MP3",    "M4A - AAC Audio Only",
                                          "MKV - H.265 AAC",     "MOV - QuickTime H.264",
                                          "MP3 - Audio Only",    "MP4 - H.264 AAC",
                                          "MPEG-2 - DVD Player", "Phone - 3GP H.264",
                                          "WebM - VP9 Opus",     "WMV - Windows Media Video"};
    // Ten names; any place outside 0 to 9 gives an empty name.
    constexpr int count = int(sizeof earlier / sizeof earlier[0]);
    return index >= 0 && index < count ? QString(earlier[index]) : QString();
}

// A stored name that is still listed wins. Next comes a stored place, mapped through the earlier
// list when no name was stored, so stored place 2 finds "MKV - H.265 AAC" wherever it now sorts.
// Otherwise the first-start profile's place is used, or 0 when it is not listed.
int StoredProfileIndex(const QString &file, const QStringList &names)
{
    const PlainIniFile ini(file);
    const QString name = ini.ReadString(kMain, "Profile Name", QString());
    if (!name.isEmpty() && names.contains(name))
        return static_cast<int>(names.indexOf(name));
    const QString unset(QChar(0));
    if (ini.ReadString(kMain, "Profile", unset) != unset) {
        const int index = ini.ReadInteger(kMain, "Profile", 0);
        // A place without a name was stored by the earlier version: profiles
        // added since sort in front of it, so it is read against that list.
        const QString earlier = name.isEmpty() ? EarlierProfileName(index) : QString();
        if (names.contains(earlier))
            return static_cast<int>(names.indexOf(earlier));
        return index;
    }
    return std::max(0, static_cast<int>(names.indexOf(QString(kFirstStartProfile))));
}

bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &outputPath,
                                const Preferences *videoGeneral, QString *error)
{
    // Without a name, any "Profile Name" already stored is left untouched.
    return WriteMainWindowPreferences(file, profileIndex, QString(), outputPath, videoGeneral,
                                      error);
}

bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &profileName,
                                const QString &outputPath, const Preferences *videoGeneral,
                                QString *error)
{
    PlainIniFile ini(file);
    // The writes are chained: the first failure stops the rest, leaving its reason in *error.
    bool ok =
        ini.WriteInteger(kMain, "Profile", profileIndex, error) &&
        (profileName.isEmpty() || ini.WriteString(kMain, "Profile Name", profileName, error)) &&
        ini.WriteString(kMain, "Output Path", outputPath, error);
    // The video program's general preferences, when given, go into the same file under the same
    // "Main" keys SavePreferences writes for it.
    if (ok && videoGeneral) {
        ok = ini.WriteInteger(kMain, "Syn Mode", videoGeneral->synMode, error) &&
             ini.WriteBool(kMain, "Auto Open Dir", videoGeneral->autoOpenDir, error) &&
             ini.WriteBool(kMain, "Auto Exit", videoGeneral->autoExit, error) &&
             ini.WriteBool(kMain, "Auto Turn Off", videoGeneral->autoTurnOff, error) &&
             ini.WriteBool(kMain, "Thumbnails", videoGeneral->thumbnails, error) &&
             ini.WriteInteger(kMain, "Items At Once", videoGeneral->itemsAtOnce, error) &&
             ini.WriteInteger(kMain, "Retries", videoGeneral->retries, error) &&
             ini.WriteBool(kMain, "Overwrite",
                           videoGeneral->Policy() == Preferences::Overwrite::Overwrite, error) &&
             ini.WriteString(kMain, "Target Size", SizeText(videoGeneral->targetSizeMB), error) &&
             ini.WriteInteger(kMain, "Target Size Passes", videoGeneral->twoPassEncoding ? 2 : 1,
                              error) &&
             ini.WriteBool(kMain, "Two Pass Encoding", videoGeneral->twoPassEncoding, error);
        const TrackSettings &tracks = videoGeneral->tracks;
        // The track keys are written only when every earlier write succeeded.
        ok = ok && ini.WriteInteger(kMain, "Sound Tracks", int(tracks.sound), error) &&
             ini.WriteString(kMain, "Sound Languages", tracks.languages, error) &&
             ini.WriteBool(kMain, "Subtitle Tracks", tracks.subtitles, error) &&
             ini.WriteBool(kMain, "Copy Metadata", tracks.metadata, error) &&
             ini.WriteBool(kMain, "Copy Sound", tracks.copySound, error);
    }
    return ok;
}

} // namespace common
