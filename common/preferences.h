#pragma once
// "Preferences.ini": the default output folder, the work folder, the
// completion and overwrite choices and the last profile. The settings dialog
// reads and writes it through the INI store; the main window reads and
// writes a few keys with the plain INI reader and writer.

#include "common/tracks.h"

#include <QString>
#include <QStringList>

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
    // DVD program only, one pass: "Auto" deinterlaces the titles found
    // interlaced or telecined, "Off" none, "Always" every title.
    enum class Deinterlace { Auto, Off, Always };
    Deinterlace deinterlace = Deinterlace::Auto;
    bool overwrite = false;
    bool rename = false; // neither ask nor overwrite
    // The Tracks tab: sound, subtitles and tags (the video program), the
    // subtitle mode and the disc's own sound (the DVD program).
    TrackSettings tracks;
    // "Target Size": the output's size in MB (1,000,000 bytes), which sets
    // the video bit rate in place of the profile's rate or quality; 0 = off.
    double targetSizeMB = 0;
    // "Target Size Passes" (2 or 1): with a target size, the encoder's two
    // passes, which land close to the size; one pass is faster and lands
    // further off. "Two Pass Encoding" is written beside it for the earlier
    // version, whose default of one pass is not read as a choice.
    bool twoPassEncoding = true;
    // Pictures of the video list's files and of the DVD tree's titles.
    bool thumbnails = true;
    // "Items At Once": how many items a run converts at the same time, 1 up
    // to the cores; "Retries": how often a failed item is tried again.
    int itemsAtOnce = 1;
    int retries = 0;
    static constexpr int kMaxRetries = 9;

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
// ~/.config, subfolder "velora"), created on demand; empty when neither
// can be had (no home): the defaults hold and nothing is written.
QString PreferencesFilePath(const QString &programFolder, Program program);
QString PreferencesFilePath(const QString &programFolder, Program program,
                            bool programFolderWritable);

// The defaults that work wherever the program is installed, each created
// when missing and ending in a separator: the user's video folder for the
// output (programFolder when it cannot be made), and for work files
// WorkFolder() (a folder in the user's cache, else a private one in the
// temp folder; empty when neither can be had, never programFolder).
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
// "Profile Name": the chosen profile by its name; empty when not stored.
QString ReadProfileName(const QString &file);

// The profile chosen at the first start, when nothing is stored.
inline constexpr char kFirstStartProfile[] = "MP4 - H.264 AAC Constant Quality";
// The stored choice within the listed names: "Profile Name" when that profile
// is listed (profiles added since cannot move the user to another one);
// else a "Profile" index stored without a name, by the earlier version, as
// the profile it named in that version's list when that one is listed;
// else the "Profile" index as stored (it may lie outside the list); else
// with no choice stored the first-start profile when listed, else 0.
int StoredProfileIndex(const QString &file, const QStringList &names);
// The profile at index in the earlier version's list of shipped profiles;
// empty outside it.
QString EarlierProfileName(int index);

// On close: "Profile" and "Output Path"; the video program also stores the
// General choices (its Cancel keeps changes, which are kept at exit).
bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &outputPath,
                                const Preferences *videoGeneral, QString *error = nullptr);
// The same, with "Profile Name" beside the index (which is still written, for
// the files other versions read). An empty name removes none and writes none.
bool WriteMainWindowPreferences(const QString &file, int profileIndex, const QString &profileName,
                                const QString &outputPath, const Preferences *videoGeneral,
                                QString *error = nullptr);

} // namespace common
