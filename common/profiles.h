#pragma once
// Output profiles: ".vpf" INI files in the program folder's "Profiles"
// folder. Each parameter section becomes one row in the Video, Audio or
// Advanced group; the rows as they stand are turned into the transcoder's
// switches. No widget code is needed to use this model.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

namespace common {

class IniReader;

enum class ProfileGroup { Video = 0, Audio = 1, Advanced = 2 };

struct ProfileRow {
    QString label;
    QString value; // the shown value
    bool readOnly = false;
    bool pickList = false; // edit style: pick from pickItems
    QStringList pickItems;
    // A quality row: the rows its choices stand in for, and its choices that
    // give no switch (its "Off"), which leave those rows in use.
    QStringList replaces;
    QStringList idleItems;

    // A fixed row shows a caption the user cannot change (drawn in silver).
    bool IsFixed() const { return readOnly && !pickList; }
};

struct ProfileRows {
    std::array<QList<ProfileRow>, 3> groups;

    QList<ProfileRow> &Group(ProfileGroup group) { return groups[static_cast<int>(group)]; }
    const QList<ProfileRow> &Group(ProfileGroup group) const
    {
        return groups[static_cast<int>(group)];
    }
    // Rows are found by label, without regard to case.
    ProfileRow *FindRow(ProfileGroup group, const QString &label);
    const ProfileRow *FindRow(ProfileGroup group, const QString &label) const;
    void Clear();
};

// The rows a chosen quality level now stands in for (their values give no
// switch), each with the label of the row that replaces it; keys in lower case.
QMap<QString, QString> ReplacedRowLabels(const ProfileRows &rows);

// The rows the editors hold before any profile is loaded.
ProfileRows PlaceholderProfileRows();

// The user's own profiles: $XDG_DATA_HOME/velora/Profiles (made only when a
// profile is saved there). Read after the program folder's "Profiles"; a
// user profile of the same file name stands in for the shipped one.
QString UserProfileFolder();

// The profile's file: the user's copy when there is a usable one, else
// program folder + "Profiles/" + name + ".vpf". A listed profile whose
// extension is spelled in another letter case is found again.
QString ProfilePath(const QString &programFolder, const QString &name);
// The program folder's own file of that name (whether it exists or not).
QString ShippedProfilePath(const QString &programFolder, const QString &name);
// The user's copy of that name; empty when there is none.
QString UserProfilePath(const QString &name);
// True when both the program folder and the user have the profile: the
// user's copy can be removed to bring the shipped one back.
bool HasShippedAndUserProfile(const QString &programFolder, const QString &name);

// Names of the ".vpf" files in the program folder's "Profiles" folder and in
// the user's, each name once, sorted without regard to case. Hidden files are
// listed only when asked for; profiles that CheckProfile refuses are left out.
QStringList ListProfileNames(const QString &programFolder, bool includeHidden);

// The name as the profile boxes show it: a user's copy standing in for a
// shipped profile of that name gets " (yours)" after it. It is decoration
// only: the stored choice, the preferences and task lists keep the bare name.
QString ProfileShownName(const QString &programFolder, const QString &name);
// The lines of --list-profiles: the names of ListProfileNames, a user's copy
// standing in for a shipped profile as name + "\t" + "yours".
QStringList ProfileListLines(const QString &programFolder, bool includeHidden);

// Items of a Caption or Value list: each item ends with ","; text after the
// last "," is not an item.
QStringList SplitCommaList(const QString &text);

// True when the file is a profile: a regular text file with a [Main] section
// that names at least one parameter section. Otherwise false with the reason.
bool CheckProfile(const QString &profileFile, QString *reason = nullptr);

// Fills rows from the profile (replacing every row) and sets *outputExtension
// to "." + Type when asked. Returns false, leaving everything as it was, when
// the file does not exist or CheckProfile refuses it. The main windows read with the plain INI
// reader.
bool LoadProfileRows(ProfileRows &rows, const QString &profileFile,
                     QString *outputExtension = nullptr);
// The same from an open reader (the settings dialog uses the INI store).
void LoadProfileRows(ProfileRows &rows, const IniReader &profile,
                     QString *outputExtension = nullptr);

// The codec of the profile's fixed video codec row ("-c:v", e.g. "libx264");
// empty when it has none. Hardware encoders can stand in for it.
QString FixedVideoCodec(const QString &profileFile);
// Makes the fixed video codec row a choice between its codec and the given
// hardware encoders (shown by their names); false when there is no such row
// or no encoder. A chosen encoder is used for the run, never written back.
bool AddVideoCodecChoices(ProfileRows &rows, const QString &profileFile,
                          const QStringList &encoderNames);

// One parameter section's switch and the value it gives on the command line.
struct ProfileSwitch {
    QString section;
    QString cmd;
    QString value; // the effective value; "\" means the switch stands alone
};

// Every parameter section in row order with its switch and effective value,
// computed from the rows as they now stand. A chosen value of a quality row
// (one with "Replaces=") leaves the sections it names without a value. With
// videoKbps above 0 (a target size) the bit rate and quality rows give no
// value and a last switch "-b:v" videoKbps"k" is added. A row that
// ProfileRowRefusal refuses gives no value. Empty when the file is missing or
// not a profile.
QList<ProfileSwitch> EffectiveSwitches(const QString &profileFile, const ProfileRows &rows,
                                       int videoKbps = 0);

// Why the profile's rows as they now stand may not go onto a command line:
// the first row that ProfileRowRefusal refuses, named ("The profile row
// "Video Codec" adds an option that is not allowed: -y"); empty when every
// row passes. EffectiveSwitches and the option strings leave such rows out.
QString ProfileRefusal(const QString &profileFile, const ProfileRows &rows);
// Every refused row's refusal, in row order.
QStringList ProfileRefusals(const QString &profileFile, const ProfileRows &rows);

// Appends " cmd value" for each section with a switch and a value ("\" gives
// " cmd "). options is appended to, never cleared.
void BuildProfileOptions(const QString &profileFile, const ProfileRows &rows, QString &options,
                         int videoKbps = 0);

// Writes the editable rows back into the file through the INI store (fixed
// rows and read-only choice rows are never written). A file that already
// holds these rows is not touched. Returns false with the reason when the
// file cannot be written.
bool SaveProfileRows(const QString &profileFile, const ProfileRows &rows, QString *error = nullptr);

// Saves a listed profile's changed rows where they can be kept: in the user's
// copy when there is one; else in the shipped file when the program folder's
// "Profiles" can be written (a build tree); else in a new user copy, so the
// shipped file is never written then. Rows that change nothing write nothing.
// *savedTo names the file that holds the rows (or would).
bool SaveProfileChange(const QString &programFolder, const QString &name, const ProfileRows &rows,
                       QString *savedTo = nullptr, QString *error = nullptr);
// The same with the shipped file's writability given (tests run as root,
// who may write anywhere).
bool SaveProfileChange(const QString &programFolder, const QString &name, const ProfileRows &rows,
                       bool shippedWritable, QString *savedTo, QString *error);

// The options for a target size: the profile's switches without its rate
// ("-b:v") and quality rows, whose place a computed "-b:v" takes, and the
// sound's bit rate in bit/s (0 when the profile leaves the sound out; 128k
// when it names none, the encoders' usual default).
struct RateFreeOptions {
    QString options;
    double audioBitsPerSecond = 0;
};
RateFreeOptions BuildRateFreeOptions(const QString &profileFile, const ProfileRows &rows);
// "128k", "1.5M", "96000" in bit/s; fallback when it is not a rate.
double BitRateOf(const QString &text, double fallback);
// The video bit rate in kbit/s that makes lengthSec seconds of output with
// sound of audioBitsPerSecond about targetBytes long; 0 when no rate can.
int TargetVideoKbps(double targetBytes, double lengthSec, double audioBitsPerSecond);

// "Restore shipped profile": removes the user's copy of a shipped profile.
// False with the reason when there is none or it cannot be removed.
bool RestoreShippedProfile(const QString &programFolder, const QString &name,
                           QString *error = nullptr);

} // namespace common
