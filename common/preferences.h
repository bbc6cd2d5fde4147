#pragma once
// "Preferences.ini": the default output folder, the work folder, the
// completion and overwrite choices and the last profile. The settings dialog
// reads and writes it through the INI store; the main window reads and
// writes a few keys with the plain INI reader and writer.

#include <QString>

namespace common {

enum class Program { Dvd, Video };

// The preferences in effect (the settings dialog's General tab).
struct Preferences {
    QString outputPath;
    QString workDir; // DVD program only
    int synMode = 0; // "Auto", "Force Mode", "Progressive Mode"
    bool autoOpenDir = true;
    bool autoExit = false;
    bool autoTurnOff = false;
    bool ask = true; // DVD program only
    // DVD program only: one pass (the title read straight into the
    // transcoder) instead of the rip and the transcode.
    bool onePass = false;
    bool overwrite = false;
    bool rename = false; // neither ask nor overwrite
    // Pictures of the video list's files and of the DVD tree's titles.
    bool thumbnails = true;

    // The three radio buttons hold one choice; Overwrite wins over Ask.
    enum class Overwrite { Ask, Overwrite, Rename };
    Overwrite Policy() const;
    void SetPolicy(Overwrite policy);
};

// Each program has its own file: "Preferences.ini" for the DVD program,
// "VideoPreferences.ini" for the video program (same keys and format).
QString PreferencesFileName(Program program);
// Where that file lives: in the program folder when that folder can be
// written, otherwise in the user's configuration folder ($XDG_CONFIG_HOME or
// ~/.config, subfolder "velora"), created on demand.
QString PreferencesFilePath(const QString &programFolder, Program program);
QString PreferencesFilePath(const QString &programFolder, Program program,
                            bool programFolderWritable);

// The defaults that work wherever the program is installed, each created
// when missing and ending in a separator: the user's video folder for the
// output, a folder in the user's cache for the DVD work files. programFolder
// when the folder cannot be made.
QString DefaultOutputFolder(const QString &programFolder);
QString DefaultWorkFolder(const QString &programFolder);

// Reads section "Main" or "Default" through the INI store; the store's Close
// rewrites the file.
Preferences LoadPreferences(const QString &file, const QString &section, Program program,
                            const QString &programFolder);
// Writes the General tab into section "Main". False with the reason when the
// file cannot be written.
bool SavePreferences(const QString &file, const Preferences &preferences, Program program,
                     QString *error = nullptr);

// What the main window reads and writes with the plain INI reader and writer.
QString ReadVersion(const QString &file);
QString ReadOutputPath(const QString &file, const QString &programFolder);
int ReadProfileIndex(const QString &file);
// On close: "Profile" and "Output Path"; the video program also stores the
// General choices (its Cancel keeps changes, which are kept at exit).
bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &outputPath,
                                const Preferences *videoGeneral, QString *error = nullptr);

} // namespace common
