#include "common/profiles.h"

#include "common/ini_store.h"
#include "common/regular_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace common {

namespace {

const char kMain[] = "Main";
// A profile is a few kilobytes of text; anything far larger is not one.
constexpr qint64 kLargestProfile = 1024 * 1024;

// Sort 1, 2, 3 choose Video, Audio, Advanced; any other value keeps the
// group of the section before (Video for the first section).
ProfileGroup ChooseGroup(int sort, ProfileGroup previous)
{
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

int IndexOfNoCase(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString SectionName(const IniReader &profile, int i)
{
    return profile.ReadString(kMain, QString::number(i), QString());
}

// The parameter sections in order: as many as Para says, but never past the
// last one [Main] names, so that a huge Para cannot run on for ever.
QStringList SectionNames(const IniReader &profile)
{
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

QString EffectiveValue(const IniReader &profile, const QString &section, ProfileGroup group,
                       const ProfileRows &rows)
{
    const ProfileRow *row = rows.FindRow(group, section);
    const QString shown = row ? row->value : QString();
    if (profile.ReadBool(section, "List", true)) {
        const QStringList captions =
            SplitCommaList(profile.ReadString(section, "Caption", QString()));
        const QStringList values = SplitCommaList(profile.ReadString(section, "Value", QString()));
        const int k = IndexOfNoCase(captions, shown);
        if (k < 0)
            return shown; // typed in (custom size), used as it stands
        return k < values.size() ? values.at(k) : captions.at(k);
    }
    if (profile.ReadBool(section, "ReadOnly", false))
        return profile.ReadString(section, "Value", QString());
    return shown;
}

} // namespace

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
    return const_cast<ProfileRows *>(this)->FindRow(group, label);
}

void ProfileRows::Clear()
{
    for (auto &group : groups)
        group.clear();
}

ProfileRows PlaceholderProfileRows()
{
    ProfileRows rows;
    const auto add = [&rows](ProfileGroup group, const QStringList &labels) {
        for (const QString &label : labels)
            rows.Group(group).append(ProfileRow{label, QString(), false, false, {}});
    };
    add(ProfileGroup::Video,
        {"Video Codec", "Video Size", "Bit Rate", "Frame Rate", "Aspect", "Disable Video"});
    add(ProfileGroup::Audio,
        {"Audio Codec", "Audio Bitrate", "Sample Rate", "Channels", "Volumn", "Disable Audio"});
    add(ProfileGroup::Advanced, {"Bit Exact Algorithms", "Deinterlace"});
    return rows;
}

QString ProfilePath(const QString &programFolder, const QString &name)
{
    const QDir profiles(QDir(programFolder).filePath("Profiles"));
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

QStringList ListProfileNames(const QString &programFolder, bool includeHidden)
{
    QDir::Filters filters = QDir::Files;
    if (includeHidden)
        filters |= QDir::Hidden | QDir::System;
    const QDir profiles(QDir(programFolder).filePath("Profiles"));
    QStringList names;
    for (const QString &entry : profiles.entryList(filters, QDir::Unsorted)) {
        const int dot = static_cast<int>(entry.lastIndexOf('.'));
        if (dot <= 0 || entry.mid(dot).compare(".vpf", Qt::CaseInsensitive) != 0)
            continue;
        QString reason;
        if (!CheckProfile(profiles.filePath(entry), &reason))
            continue; // a damaged profile is not offered at all

        names.append(entry.left(dot));
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int noCase = a.compare(b, Qt::CaseInsensitive);
        return noCase != 0 ? noCase < 0 : a < b;
    });
    return names;
}

QStringList SplitCommaList(const QString &text)
{
    QStringList items = text.split(',');
    items.removeLast(); // what follows the last "," is not an item
    return items;
}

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
    const QString none = "\x01";
    if (profile.ReadString(kMain, "Para", none) == none)
        return refuse("no [Main] section with a Para count");
    if (profile.ReadInteger(kMain, "Para", 0) < 1 || SectionName(profile, 0).isEmpty())
        return refuse("no parameter sections");
    return true;
}

bool LoadProfileRows(ProfileRows &rows, const QString &profileFile, QString *outputExtension)
{
    if (!CheckProfile(profileFile))
        return false;
    LoadProfileRows(rows, PlainIniFile(profileFile), outputExtension);
    return true;
}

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
            const int index = profile.ReadInteger(name, "Index", 0);
            // An index outside the list shows the first item.
            if (index >= 0 && index < row.pickItems.size())
                row.value = row.pickItems.at(index);
            else if (!row.pickItems.isEmpty())
                row.value = row.pickItems.first();
            row.readOnly = true; // chosen from the list, never typed
        }
        rows.Group(group).append(row);
    }
}

QList<ProfileSwitch> EffectiveSwitches(const QString &profileFile, const ProfileRows &rows)
{
    QList<ProfileSwitch> switches;
    if (!CheckProfile(profileFile))
        return switches;
    const PlainIniFile profile(profileFile);
    ProfileGroup group = ProfileGroup::Video;
    for (const QString &name : SectionNames(profile)) {
        group = ChooseGroup(profile.ReadInteger(name, "Sort", -1), group);
        switches.append(ProfileSwitch{name, profile.ReadString(name, "cmd", QString()),
                                      EffectiveValue(profile, name, group, rows)});
    }
    return switches;
}

void BuildProfileOptions(const QString &profileFile, const ProfileRows &rows, QString &options)
{
    for (const ProfileSwitch &entry : EffectiveSwitches(profileFile, rows)) {
        if (entry.cmd.isEmpty() || entry.value.isEmpty())
            continue;
        options += " " + entry.cmd + " " + (entry.value == "\\" ? QString() : entry.value);
    }
}

bool SaveProfileRows(const QString &profileFile, const ProfileRows &rows, QString *error)
{
    TNewInifile store(profileFile);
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
    // Rows that say what the file already says leave it alone, so that OK
    // with nothing changed works in a program folder the user cannot write.
    if (store.Lines() == before && QFileInfo(profileFile).isFile())
        return true;
    return store.Close(error);
}

} // namespace common
