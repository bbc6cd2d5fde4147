#pragma once
// Output profiles: ".vpf" INI files in the program folder's "Profiles"
// folder. Each parameter section becomes one row in the Video, Audio or
// Advanced group; the rows as they stand are turned into the transcoder's
// switches. No widget code is needed to use this model.

#include <QList>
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

// The rows the editors hold before any profile is loaded.
ProfileRows PlaceholderProfileRows();

// program folder + "Profiles/" + name + ".vpf"; a listed profile whose
// extension is spelled in another letter case is found again.
QString ProfilePath(const QString &programFolder, const QString &name);

// Names of the ".vpf" files in the program folder's "Profiles" folder, sorted
// without regard to case. Hidden files are listed only when asked for;
// profiles that CheckProfile refuses are left out.
QStringList ListProfileNames(const QString &programFolder, bool includeHidden);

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

// One parameter section's switch and the value it gives on the command line.
struct ProfileSwitch {
    QString section;
    QString cmd;
    QString value; // the effective value; "\" means the switch stands alone
};

// Every parameter section in row order with its switch and effective value,
// computed from the rows as they now stand. Empty when the file is missing or
// not a profile.
QList<ProfileSwitch> EffectiveSwitches(const QString &profileFile, const ProfileRows &rows);

// Appends " cmd value" for each section with a switch and a value ("\" gives
// " cmd "). options is appended to, never cleared.
void BuildProfileOptions(const QString &profileFile, const ProfileRows &rows, QString &options);

// Writes the editable rows back into the file through the INI store (fixed
// rows and read-only choice rows are never written). A file that already
// holds these rows is not touched. Returns false with the reason when the
// file cannot be written.
bool SaveProfileRows(const QString &profileFile, const ProfileRows &rows, QString *error = nullptr);

} // namespace common
