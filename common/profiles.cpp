/*
 * Reads profiles and turns them into transcoder options. A profile is INI text whose [Main]
 * section holds a Para count and numbered section names, and each named section becomes one row.
 * Loading, building switches and saving all walk the sections in the same order and carry the
 * Video, Audio or Advanced group from section to section, so a row is found again by its group and
 * label. Every row's switch and value passes ProfileRowRefusal before it reaches a command line. A
 * valid user copy in the data folder takes the place of the shipped profile of the same name, and
 * saving a change the installed folder cannot take creates that copy.
 */
#include "common/profiles.h"

#include "common/hw_encoders.h"
#include "common/ini_store.h"
#include "common/profile_check.h"
#include "common/regular_file.h"
#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace common {

namespace {

// The section that holds Para, the numbered section names and Type.
const char kMain[] = "Main";
// A profile is a few kilobytes of text; anything far larger is not one.
constexpr qint64 kLargestProfile = 1024 * 1024;

// Sort 1, 2, 3 choose Video, Audio, Advanced; any other value keeps the
// group of the section before (Video for the first section).
ProfileGroup ChooseGroup(int sort, ProfileGroup previous)
{
    // For example, sections with Sort 1, -1, 2 fall into Video, Video and Audio. Every walk over
    // the sections has to call this for each section in turn, skipped ones too, or the groups
    // drift out of step with loading.
    switch (sort) {
    case 1:
        return ProfileGroup::Video;
    case 2:
        return ProfileGroup::Audio;
    case 3:
        return ProfileGroup::Advanced;
    default:
        return previous;
    }
}

// Returns -1 when there is no match; ApplyProfileRows writes that -1 straight into Index.
int IndexOfNoCase(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Keys are "0", "1" and so on; a missing key gives an empty name.
QString SectionName(const IniReader &profile, int i)
{
    return profile.ReadString(kMain, QString::number(i), QString());
}

// The parameter sections in order: as many as Para says, but never past the
// last one [Main] names, so that a huge Para cannot run on for ever.
QStringList SectionNames(const IniReader &profile)
{
    // With Para=1000000 but only names 0 to 2 present, the loop below still yields three sections,
    // because it stops at the first missing name.
    const int count = profile.ReadInteger(kMain, "Para", 0);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = SectionName(profile, i);
        if (name.isEmpty())
            break;
        names << name;
    }
    return names;
}

// Resolves the text a row shows into the value its switch carries. In a list section the shown
// caption is matched case-insensitively and the Value at the same position is used. For example,
// Caption "Low,High," and Value "64k,192k," turn a shown "high" into "192k".
QString EffectiveValue(const IniReader &profile, const QString &section, ProfileGroup group,
                       const ProfileRows &rows)
{
    // A section with no loaded row shows empty text, so a typed or fixed section without a row
    // adds no value.
    const ProfileRow *row = rows.FindRow(group, section);
    const QString shown = row ? row->value : QString();
    if (profile.ReadBool(section, "List", true)) {
        const QStringList captions =
            SplitCommaList(profile.ReadString(section, "Caption", QString()));
        const QStringList values = SplitCommaList(profile.ReadString(section, "Value", QString()));
        const int k = IndexOfNoCase(captions, shown);
        if (k < 0)
            return shown; // typed in (custom size), used as it stands
        // When the Value list is shorter than Caption, the caption itself goes onto the command
        // line.
        return k < values.size() ? values.at(k) : captions.at(k);
    }
    if (profile.ReadBool(section, "ReadOnly", false)) {
        // A hardware encoder offered in place of the fixed codec.
        if (IsHwEncoderName(shown) && profile.ReadString(section, "cmd", QString()) == "-c:v")
            return shown;
        return profile.ReadString(section, "Value", QString());
    }
    return shown;
}

// "Replaces": the sections (comma-separated) whose switches a chosen value
// of this one leaves out.
QStringList ReplacedSections(const IniReader &profile, const QString &section)
{
    QStringList names;
    // Unlike SplitCommaList, this keeps the last piece and drops empty ones, so "Bit Rate,
    // Quality" and "Bit Rate,Quality," both give two names.
    for (const QString &name : profile.ReadString(section, "Replaces", QString()).split(',')) {
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    }
    return names;
}

} // namespace

// Maps each lowercased replaced label to the label of the row replacing it. When two rows replace
// the same label, the later one in group order wins, because insert overwrites.
QMap<QString, QString> ReplacedRowLabels(const ProfileRows &rows)
{
    QMap<QString, QString> replaced;
    for (const QList<ProfileRow> &group : rows.groups) {
        for (const ProfileRow &row : group) {
            // Idle items are the choices whose Value is empty (an "Off"). Choosing one leaves the
            // replaced rows in effect, so they are not mapped.
            if (row.replaces.isEmpty() || IndexOfNoCase(row.idleItems, row.value) >= 0)
                continue;
            for (const QString &label : row.replaces)
                replaced.insert(label.toLower(), row.label);
        }
    }
    return replaced;
}

// Returns the first row whose label matches without regard to case. The pointer points into the
// group's list and is only good until that list changes.
ProfileRow *ProfileRows::FindRow(ProfileGroup group, const QString &label)
{
    for (ProfileRow &row : Group(group)) {
        if (row.label.compare(label, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

const ProfileRow *ProfileRows::FindRow(ProfileGroup group, const QString &label) const
{
    // The const overload reuses the non-const search and hands back a const pointer, so nothing is
    // changed through it.
    return const_cast<ProfileRows *>(this)->FindRow(group, label);
}

void ProfileRows::Clear()
{
    for (auto &group : groups)
        group.clear();
}

// These rows have the standard labels with empty values and no pick list. Labels such as "Volumn"
// must match section names exactly as they are written.
ProfileRows PlaceholderProfileRows()
{
    ProfileRows rows;
    const auto add = [&rows](ProfileGroup group, const QStringList &labels) {
        for (const QString &label : labels)
            rows.Group(group).append(ProfileRow{label, QString(), false, false, {}, {}, {}});
    };
    add(ProfileGroup::Video,
        {"Video Codec", "Video Size", "Bit Rate", "Frame Rate", "Aspect", "Disable Video"});
    add(ProfileGroup::Audio,
        {"Audio Codec", "Audio Bitrate", "Sample Rate", "Channels", "Volumn", "Disable Audio"});
    add(ProfileGroup::Advanced, {"Bit Exact Algorithms", "Deinterlace"});
    return rows;
}

namespace {

// Tries "name.vpf" first, then any file with exactly this base name and ".vpf" in any case (e.g.
// "Foo.VPF"). When neither exists it still returns the exact path, so the caller's CheckProfile
// fails on it instead of getting an empty path.
QString ProfileIn(const QDir &profiles, const QString &name)
{
    const QString exact = profiles.filePath(name + ".vpf");
    if (QFileInfo(exact).isFile())
        return exact;
    // Linux names are case-sensitive; the listing matched ".vpf" in any case.
    const QStringList entries = profiles.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const int dot = static_cast<int>(entry.lastIndexOf('.'));
        if (dot >= 0 && entry.left(dot) == name &&
            entry.mid(dot).compare(".vpf", Qt::CaseInsensitive) == 0)
            return profiles.filePath(entry);
    }
    return exact;
}

// A name such as ".vpf" has an empty base (dot at 0) and is skipped. A name found in both folders
// is added once.
void AddProfileNames(const QDir &profiles, bool includeHidden, QStringList &names)
{
    QDir::Filters filters = QDir::Files;
    if (includeHidden)
        filters |= QDir::Hidden | QDir::System;
    for (const QString &entry : profiles.entryList(filters, QDir::Unsorted)) {
        const int dot = static_cast<int>(entry.lastIndexOf('.'));
        if (dot <= 0 || entry.mid(dot).compare(".vpf", Qt::CaseInsensitive) != 0)
            continue;
        QString reason;
        if (!CheckProfile(profiles.filePath(entry), &reason))
            continue; // a damaged profile is not offered at all
        if (!names.contains(entry.left(dot)))
            names.append(entry.left(dot));
    }
}

} // namespace

// Empty when there is no data folder; every user-profile path below then comes out empty.
QString UserProfileFolder()
{
    const QString data = DataFolder();
    return data.isEmpty() ? QString() : data + "/Profiles";
}

QString ShippedProfilePath(const QString &programFolder, const QString &name)
{
    return ProfileIn(QDir(QDir(programFolder).filePath("Profiles")), name);
}

// Only a copy that passes CheckProfile counts, so a broken user file never hides the shipped one.
QString UserProfilePath(const QString &name)
{
    const QString folder = UserProfileFolder();
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    const QString path = ProfileIn(QDir(folder), name);
    // A damaged copy stands in for nothing: the shipped profile shows.
    return CheckProfile(path) ? path : QString();
}

// A valid user copy wins over the shipped file of the same name.
QString ProfilePath(const QString &programFolder, const QString &name)
{
    const QString user = UserProfilePath(name);
    return user.isEmpty() ? ShippedProfilePath(programFolder, name) : user;
}

// True only when both copies pass the check; this drives the "(yours)" and "\tyours" marks and
// gates RestoreShippedProfile.
bool HasShippedAndUserProfile(const QString &programFolder, const QString &name)
{
    return !UserProfilePath(name).isEmpty() &&
           CheckProfile(ShippedProfilePath(programFolder, name));
}

QStringList ListProfileNames(const QString &programFolder, bool includeHidden)
{
    QStringList names;
    AddProfileNames(QDir(QDir(programFolder).filePath("Profiles")), includeHidden, names);
    if (const QString user = UserProfileFolder(); !user.isEmpty())
        AddProfileNames(QDir(user), includeHidden, names);
    // Names are sorted without regard to case, and an exact compare breaks ties, so "ABC" always
    // comes before "abc" and the order does not depend on which folder listed first.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int noCase = a.compare(b, Qt::CaseInsensitive);
        return noCase != 0 ? noCase < 0 : a < b;
    });
    return names;
}

QString ProfileShownName(const QString &programFolder, const QString &name)
{
    return HasShippedAndUserProfile(programFolder, name) ? name + " (yours)" : name;
}

QStringList ProfileListLines(const QString &programFolder, bool includeHidden)
{
    QStringList lines;
    for (const QString &name : ListProfileNames(programFolder, includeHidden))
        lines << (HasShippedAndUserProfile(programFolder, name) ? name + "\tyours" : name);
    return lines;
}

// "a,b," gives a and b; "a,b" gives only a, since the last piece is dropped even when it is not
// empty; "" gives an empty list. split always returns at least one element, so removeLast always
// has something to remove.
QStringList SplitCommaList(const QString &text)
{
    QStringList items = text.split(',');
    items.removeLast(); // what follows the last "," is not an item
    return items;
}

// Reads at most one byte past the limit, so an oversized file is caught without reading all of it.
// A NUL byte marks it as not text.
bool CheckProfile(const QString &profileFile, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    QByteArray data;
    QString error;
    if (!ReadRegularFile(profileFile, kLargestProfile + 1, &data, &error))
        return refuse(error);
    if (data.size() > kLargestProfile || data.contains('\0'))
        return refuse("not a text file");
    const PlainIniFile profile(profileFile);
    // Comparing against this sentinel default tells a missing Para key apart from any value stored
    // under it.
    const QString none = "\x01";
    if (profile.ReadString(kMain, "Para", none) == none)
        return refuse("no [Main] section with a Para count");
    // A profile needs Para of at least 1 and a name under key "0", or it has no rows at all.
    if (profile.ReadInteger(kMain, "Para", 0) < 1 || SectionName(profile, 0).isEmpty())
        return refuse("no parameter sections");
    return true;
}

// When the check fails, rows are left as they were, not cleared.
bool LoadProfileRows(ProfileRows &rows, const QString &profileFile, QString *outputExtension)
{
    if (!CheckProfile(profileFile))
        return false;
    LoadProfileRows(rows, PlainIniFile(profileFile), outputExtension);
    return true;
}

// Clears rows first. Without a Type key the extension is ".mp4".
void LoadProfileRows(ProfileRows &rows, const IniReader &profile, QString *outputExtension)
{
    rows.Clear();
    if (outputExtension)
        *outputExtension = "." + profile.ReadString(kMain, "Type", "mp4");
    ProfileGroup group = ProfileGroup::Video;
    for (const QString &name : SectionNames(profile)) {
        group = ChooseGroup(profile.ReadInteger(name, "Sort", -1), group);
        ProfileRow row;
        row.label = name;
        row.readOnly = profile.ReadBool(name, "ReadOnly", false);
        const QString caption = profile.ReadString(name, "Caption", QString());
        if (!profile.ReadBool(name, "List", true)) {
            row.value = caption;
        } else {
            row.pickList = true;
            row.pickItems = SplitCommaList(caption);
            // An index outside the list shows the first item; an empty Caption list leaves the
            // value empty.
            const int index = profile.ReadInteger(name, "Index", 0);
            // An index outside the list shows the first item.
            if (index >= 0 && index < row.pickItems.size())
                row.value = row.pickItems.at(index);
            else if (!row.pickItems.isEmpty())
                row.value = row.pickItems.first();
            // Any list row is marked read-only whatever its ReadOnly key says. ApplyProfileRows
            // reads ReadOnly from the file, so an editable list row is still saved.
            row.readOnly = true; // chosen from the list, never typed
            row.replaces = ReplacedSections(profile, name);
            // Idle items are only collected for rows with Replaces. Items past the end of the
            // Value list are not idle, since an empty value is required.
            if (!row.replaces.isEmpty()) {
                const QStringList values =
                    SplitCommaList(profile.ReadString(name, "Value", QString()));
                for (int k = 0; k < row.pickItems.size(); ++k) {
                    if (k < values.size() && values.at(k).isEmpty())
                        row.idleItems << row.pickItems.at(k);
                }
            }
        }
        rows.Group(group).append(row);
    }
}

namespace {

// The section of the fixed video codec row; empty when there is none.
QString FixedVideoCodecSection(const IniReader &profile)
{
    ProfileGroup group = ProfileGroup::Video;
    for (const QString &name : SectionNames(profile)) {
        group = ChooseGroup(profile.ReadInteger(name, "Sort", -1), group);
        if (group == ProfileGroup::Video && profile.ReadString(name, "cmd", QString()) == "-c:v" &&
            profile.ReadBool(name, "ReadOnly", false) && !profile.ReadBool(name, "List", true))
            return name;
    }
    return QString();
}

} // namespace

QString FixedVideoCodec(const QString &profileFile)
{
    if (!CheckProfile(profileFile))
        return QString();
    const PlainIniFile profile(profileFile);
    const QString section = FixedVideoCodecSection(profile);
    return section.isEmpty() ? QString() : profile.ReadString(section, "Value", QString());
}

// Turns the fixed codec row into a pick list: its current value comes first, then each encoder
// name not already present. Returns false when no names are given, the check fails, no fixed
// section exists or no row was loaded for it. The file still says List=false, so EffectiveValue
// takes its read-only path for this row.
bool AddVideoCodecChoices(ProfileRows &rows, const QString &profileFile,
                          const QStringList &encoderNames)
{
    if (encoderNames.isEmpty() || !CheckProfile(profileFile))
        return false;
    const QString section = FixedVideoCodecSection(PlainIniFile(profileFile));
    ProfileRow *row = section.isEmpty() ? nullptr : rows.FindRow(ProfileGroup::Video, section);
    if (!row)
        return false;
    // The items are set before pickList flips, so a row that is already a list keeps its own
    // items.
    if (!row->pickList)
        row->pickItems = QStringList{row->value};
    row->pickList = true;
    for (const QString &name : encoderNames) {
        if (!row->pickItems.contains(name))
            row->pickItems << name;
    }
    return true;
}

namespace {

// The switches in row order; with dropRate the bit rate ("-b:v") and the
// quality rows give no value, for a computed rate to take their place.
QList<ProfileSwitch> Switches(const QString &profileFile, const ProfileRows &rows, bool dropRate)
{
    // For example, "Quality" has Replaces "Bit Rate" and its chosen caption maps to Value "23", so
    // the "Bit Rate" switch is cleared. If the chosen caption maps to an empty Value, "Bit Rate"
    // stays. The second loop is needed because a replaced section may come before the one that
    // replaces it.
    QList<ProfileSwitch> switches;
    if (!CheckProfile(profileFile))
        return switches;
    const PlainIniFile profile(profileFile);
    ProfileGroup group = ProfileGroup::Video;
    QStringList replaced;
    for (const QString &name : SectionNames(profile)) {
        group = ChooseGroup(profile.ReadInteger(name, "Sort", -1), group);
        ProfileSwitch entry{name, profile.ReadString(name, "cmd", QString()),
                            EffectiveValue(profile, name, group, rows)};
        const QStringList replaces = ReplacedSections(profile, name);
        // With dropRate the replacing rows lose their values as well, so they also replace nothing
        // below.
        if (dropRate && (!replaces.isEmpty() || entry.cmd == "-b:v" || entry.cmd == "-b"))
            entry.value.clear();
        // A quality row's choice stands in for the bit rate; its "Off" keeps it.
        if (!entry.value.isEmpty())
            replaced << replaces;
        switches.append(entry);
    }
    for (ProfileSwitch &entry : switches) {
        if (IndexOfNoCase(replaced, entry.section) >= 0)
            entry.value.clear();
    }
    return switches;
}

// Rows the check refuses give nothing: the runs refuse such a profile before
// any tool starts, and no path that builds a command can let one through.
QList<ProfileSwitch> WithoutRefusedRows(QList<ProfileSwitch> switches)
{
    // A refused row is emptied rather than removed, so section names and order stay as they are
    // for the loops that follow.
    for (ProfileSwitch &entry : switches) {
        if (!ProfileRowRefusal(entry.section, entry.cmd, entry.value).isEmpty())
            entry.value.clear();
    }
    return switches;
}

// Each switch becomes " cmd value" with a leading space. "\" gives the switch alone, so {-c:v,
// libx264} and {-an, \} build " -c:v libx264 -an ".
QString OptionsOf(const QList<ProfileSwitch> &switches)
{
    QString options;
    for (const ProfileSwitch &entry : switches) {
        if (entry.cmd.isEmpty() || entry.value.isEmpty())
            continue;
        options += " " + entry.cmd + " " + (entry.value == "\\" ? QString() : entry.value);
    }
    return options;
}

} // namespace

// When videoKbps is positive, the profile's rates are dropped and "-b:v Nk" is appended last,
// labelled "Target Size". It is not appended when the list is empty (a failed check), so a broken
// profile gives no options at all.
QList<ProfileSwitch> EffectiveSwitches(const QString &profileFile, const ProfileRows &rows,
                                       int videoKbps)
{
    QList<ProfileSwitch> switches = WithoutRefusedRows(Switches(profileFile, rows, videoKbps > 0));
    if (videoKbps > 0 && !switches.isEmpty())
        switches.append(ProfileSwitch{"Target Size", "-b:v", QString::number(videoKbps) + "k"});
    return switches;
}

QStringList ProfileRefusals(const QString &profileFile, const ProfileRows &rows)
{
    QStringList refusals;
    // Uses the switches before filtering and without dropRate, so every refused row the current
    // choices would add is reported.
    for (const ProfileSwitch &entry : Switches(profileFile, rows, false)) {
        const QString refusal = ProfileRowRefusal(entry.section, entry.cmd, entry.value);
        if (!refusal.isEmpty())
            refusals << refusal;
    }
    return refusals;
}

QString ProfileRefusal(const QString &profileFile, const ProfileRows &rows)
{
    // Empty when nothing is refused.
    return ProfileRefusals(profileFile, rows).value(0);
}

void BuildProfileOptions(const QString &profileFile, const ProfileRows &rows, QString &options,
                         int videoKbps)
{
    // Appends to options rather than replacing them.
    options += OptionsOf(EffectiveSwitches(profileFile, rows, videoKbps));
}

namespace {

// Puts the editable rows into the store (fixed rows and read-only choice rows
// are never written); true when that changed a line.
bool ApplyProfileRows(TNewInifile &store, const ProfileRows &rows)
{
    // Detects a change by comparing the store's lines before and after. A list row writes its
    // case-insensitive position, -1 when the value is not among the items; a typed row writes the
    // same text to both Caption and Value.
    const QList<QByteArray> before = store.Lines();
    ProfileGroup group = ProfileGroup::Video;
    for (const QString &name : SectionNames(store)) {
        // The group follows every section, skipped ones too, so that each
        // row is looked for where loading put it.
        group = ChooseGroup(store.ReadInteger(name, "Sort", -1), group);
        if (store.ReadBool(name, "ReadOnly", false))
            continue;
        const ProfileRow *row = rows.FindRow(group, name);
        if (!row)
            continue; // never blank a section the editors do not show
        if (store.ReadBool(name, "List", true)) {
            store.WriteInteger(name, "Index", IndexOfNoCase(row->pickItems, row->value));
        } else {
            store.WriteString(name, "Caption", row->value);
            store.WriteString(name, "Value", row->value);
        }
    }
    return store.Lines() != before;
}

// Requires the file itself and its folder both to be writable.
bool CanWriteInPlace(const QString &file)
{
    const QFileInfo info(file);
    return info.isFile() && info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
}

} // namespace

// When nothing changed and the file exists, returns true without writing.
bool SaveProfileRows(const QString &profileFile, const ProfileRows &rows, QString *error)
{
    TNewInifile store(profileFile);
    // Rows that say what the file already says leave it alone, so that OK
    // with nothing changed works in a program folder the user cannot write.
    if (!ApplyProfileRows(store, rows) && QFileInfo(profileFile).isFile())
        return true;
    return store.Close(error);
}

bool SaveProfileChange(const QString &programFolder, const QString &name, const ProfileRows &rows,
                       QString *savedTo, QString *error)
{
    return SaveProfileChange(programFolder, name, rows,
                             CanWriteInPlace(ShippedProfilePath(programFolder, name)), savedTo,
                             error);
}

// The source is the valid user copy, else the shipped file. savedTo names the source first and is
// updated to the target when a copy is made.
bool SaveProfileChange(const QString &programFolder, const QString &name, const ProfileRows &rows,
                       bool shippedWritable, QString *savedTo, QString *error)
{
    const QString user = UserProfilePath(name);
    const QString source = user.isEmpty() ? ShippedProfilePath(programFolder, name) : user;
    if (savedTo)
        *savedTo = source;
    TNewInifile store(source);
    if (!ApplyProfileRows(store, rows) && QFileInfo(source).isFile())
        return true;
    if (!user.isEmpty() || shippedWritable)
        return store.Close(error);
    // An installed program folder: the change becomes the user's own copy.
    const QString folder = UserProfileFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error)
            *error = "the folder for the user's profiles cannot be made";
        return false;
    }
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    if (savedTo)
        *savedTo = target;
    // A file already at the target that UserProfilePath did not accept.
    if (QFileInfo::exists(target)) {
        // A damaged file of the user's: never written over.
        if (error)
            *error = "\"" + target + "\" is in the way and is not a profile";
        return false;
    }
    return store.CloseAs(target, error);
}

// Removing the user copy makes ProfilePath fall back to the shipped file.
bool RestoreShippedProfile(const QString &programFolder, const QString &name, QString *error)
{
    if (!HasShippedAndUserProfile(programFolder, name)) {
        if (error)
            *error = "there is no changed copy of a shipped profile \"" + name + "\"";
        return false;
    }
    QFile copy(UserProfilePath(name));
    if (!copy.remove()) {
        if (error)
            *error = copy.errorString();
        return false;
    }
    return true;
}

// Options with every rate dropped and no target appended. The sound rate comes from the last
// "-b:a" or "-ab" switch; an active "-an" gives 0, and a missing or unreadable rate gives 128000.
// For example, "192k" gives 192000.
RateFreeOptions BuildRateFreeOptions(const QString &profileFile, const ProfileRows &rows)
{
    RateFreeOptions result;
    const QList<ProfileSwitch> switches = WithoutRefusedRows(Switches(profileFile, rows, true));
    result.options = OptionsOf(switches);
    bool soundLeftOut = false;
    QString soundRate;
    for (const ProfileSwitch &entry : switches) {
        if (entry.cmd == "-an" && !entry.value.isEmpty())
            soundLeftOut = true;
        if (entry.cmd == "-b:a" || entry.cmd == "-ab")
            soundRate = entry.value;
    }
    result.audioBitsPerSecond = soundLeftOut ? 0 : BitRateOf(soundRate, 128000);
    return result;
}

// Examples: "1.5M" becomes "1.5m", then 1500000; "0", "-5" or "abc" give the fallback.
double BitRateOf(const QString &text, double fallback)
{
    QString number = text.trimmed().toLower();
    double factor = 1;
    if (number.endsWith('k')) {
        factor = 1000;
        number.chop(1);
    } else if (number.endsWith('m')) {
        factor = 1000000;
        number.chop(1);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && value > 0 ? value * factor : fallback;
}

int TargetVideoKbps(double targetBytes, double lengthSec, double audioBitsPerSecond)
{
    if (targetBytes <= 0 || lengthSec <= 0)
        return 0;
    // The container's own bytes (index, headers, packet framing): about one
    // hundredth of a file of this kind (measured on MP4 and MKV outputs).
    constexpr double kPayloadShare = 0.99;
    const double bits = targetBytes * 8 * kPayloadShare / lengthSec - audioBitsPerSecond;
    return bits >= 1000 ? static_cast<int>(bits / 1000) : 0;
}

} // namespace common
