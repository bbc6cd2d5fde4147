#include "common/preferences.h"

#include "common/ini_store.h"
#include "common/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

namespace common {

namespace {
const char kMain[] = "Main";
}

Preferences::Overwrite Preferences::Policy() const
{
    if (overwrite)
        return Overwrite::Overwrite;
    if (ask)
        return Overwrite::Ask;
    return Overwrite::Rename;
}

void Preferences::SetPolicy(Overwrite policy)
{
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

QString MadeFolder(const QString &folder, const QString &programFolder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return programFolder;
    return WithTrailingBackslash(folder);
}

} // namespace

QString DefaultOutputFolder(const QString &programFolder)
{
    return MadeFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
                      programFolder);
}

QString DefaultWorkFolder(const QString &programFolder)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return MadeFolder(cache.isEmpty() ? QString() : QDir(cache).filePath("velora"), programFolder);
}

QString PreferencesFileName(Program program)
{
    // Both programs share one program folder; each keeps its own choices.
    return program == Program::Video ? "VideoPreferences.ini" : "Preferences.ini";
}

QString PreferencesFilePath(const QString &programFolder, Program program)
{
    return PreferencesFilePath(programFolder, program, QFileInfo(programFolder).isWritable());
}

QString PreferencesFilePath(const QString &programFolder, Program program,
                            bool programFolderWritable)
{
    if (programFolderWritable)
        return QDir(programFolder).filePath(PreferencesFileName(program));
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath("velora");
    QDir().mkpath(folder);
    return QDir(folder).filePath(PreferencesFileName(program));
}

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
    }
    p.synMode = store.ReadInteger(section, "Syn Mode", 0);
    if (p.synMode < 0 || p.synMode > 2)
        p.synMode = 0;
    const bool openDirDefault = !(video && section.compare("Default", Qt::CaseInsensitive) == 0);
    p.autoOpenDir = store.ReadBool(section, "Auto Open Dir", openDirDefault);
    p.autoExit = store.ReadBool(section, "Auto Exit", false);
    p.autoTurnOff = store.ReadBool(section, "Auto Turn Off", false);
    p.thumbnails = store.ReadBool(section, "Thumbnails", true);
    if (video) {
        p.SetPolicy(store.ReadBool(section, "Overwrite", true) ? Preferences::Overwrite::Overwrite
                                                               : Preferences::Overwrite::Rename);
    } else {
        const bool ask = store.ReadBool(section, "Ask", true);
        const bool overwrite = store.ReadBool(section, "Overwrite", false);
        p.SetPolicy(overwrite ? Preferences::Overwrite::Overwrite
                    : ask     ? Preferences::Overwrite::Ask
                              : Preferences::Overwrite::Rename);
    }
    // Reading writes nothing: the file changes only when a setting does.
    return p;
}

bool SavePreferences(const QString &file, const Preferences &p, Program program, QString *error)
{
    TNewInifile store(file);
    store.WriteString(kMain, "Output Path", p.outputPath);
    if (program == Program::Dvd) {
        store.WriteString(kMain, "Work Dir", p.workDir);
        store.WriteBool(kMain, "One Pass", p.onePass);
    }
    store.WriteInteger(kMain, "Syn Mode", p.synMode);
    store.WriteBool(kMain, "Auto Open Dir", p.autoOpenDir);
    store.WriteBool(kMain, "Auto Exit", p.autoExit);
    store.WriteBool(kMain, "Auto Turn Off", p.autoTurnOff);
    store.WriteBool(kMain, "Thumbnails", p.thumbnails);
    if (program == Program::Dvd)
        store.WriteBool(kMain, "Ask", p.Policy() == Preferences::Overwrite::Ask);
    store.WriteBool(kMain, "Overwrite", p.Policy() == Preferences::Overwrite::Overwrite);
    return store.Close(error);
}

QString ReadVersion(const QString &file)
{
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

bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &outputPath,
                                const Preferences *videoGeneral, QString *error)
{
    PlainIniFile ini(file);
    bool ok = ini.WriteInteger(kMain, "Profile", profileIndex, error) &&
              ini.WriteString(kMain, "Output Path", outputPath, error);
    if (ok && videoGeneral) {
        ok = ini.WriteInteger(kMain, "Syn Mode", videoGeneral->synMode, error) &&
             ini.WriteBool(kMain, "Auto Open Dir", videoGeneral->autoOpenDir, error) &&
             ini.WriteBool(kMain, "Auto Exit", videoGeneral->autoExit, error) &&
             ini.WriteBool(kMain, "Auto Turn Off", videoGeneral->autoTurnOff, error) &&
             ini.WriteBool(kMain, "Thumbnails", videoGeneral->thumbnails, error) &&
             ini.WriteBool(kMain, "Overwrite",
                           videoGeneral->Policy() == Preferences::Overwrite::Overwrite, error);
    }
    return ok;
}

} // namespace common
