/*
 * Reads and writes INI text in two styles that share the line splitting and the atomic writing.
 * TNewInifile loads the lines once, matches headers and keys by case-insensitive substring, edits
 * only in memory and writes everything back with Close or CloseAs. PlainIniFile matches trimmed
 * section and key names exactly (ignoring ASCII case), skips lines starting with ';' and rewrites
 * the whole file on every write, remembering whether the file exists. Both read through
 * ReadOwnFile with a 4 MiB cap, so a refused or missing file acts as an empty one, and both write
 * CRLF line ends.
 */
#include "common/ini_store.h"

#include "common/user_folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace common {

namespace {

// Lowers A to Z only; every other byte stays as it is.
QByteArray AsciiLower(const QByteArray &text)
{
    QByteArray result = text;
    // Bytes of multibyte UTF-8 characters are never in the A to Z range, so only ASCII letters are
    // ever folded.
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

int IndexOfNoCase(const QByteArray &haystack, const QByteArray &needle, int from = 0)
{
    // Both sides are lowered first, so "[MAIN]" is found in "[Main]"; the position returned is the
    // same in the original text.
    return static_cast<int>(AsciiLower(haystack).indexOf(AsciiLower(needle), from));
}

// Preferences and profiles are a few kilobytes; what is larger was not made
// by either program and is not read.
constexpr qint64 kMostIniBytes = 4 << 20;

// A file someone else may have put in place (a profile handed to the user,
// a damaged preferences file): only a regular file, never through a link,
// never blocking on a FIFO, within the cap. Anything else reads as absent.
bool ReadFileBytes(const QString &path, QByteArray *data, bool *exists)
{
    std::optional<QByteArray> bytes = ReadOwnFile(path, kMostIniBytes);
    *exists = bytes.has_value();
    if (!bytes)
        return false;
    *data = std::move(*bytes);
    return true;
}

bool ParseWholeNumber(const QString &text, int *value)
{
    bool ok = false;
    // Trimmed, base 10 only: " 42 " parses, but "0x2A" and "4.5" fail. On failure the value is
    // left untouched, so the caller's default stands.
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

} // namespace

// A line starts a section only when it is "[...]" as a whole; a value may
// hold any character, "[" included (a folder named "Movies [HD]").
static bool IsSectionLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QList<QByteArray> SplitIniLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    int start = 0;
    // Line breaks are "\r\n", a lone "\r" or a lone "\n". "a\r\nb\n" gives ["a","b"], and "a\n\nb"
    // keeps the blank line as "".
    const int size = static_cast<int>(text.size());
    int i = 0;
    while (i < size) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            if (c == '\r' && i + 1 < size && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Text after the last line break becomes a final line, so a file without a closing newline
    // loses nothing.
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // An empty path is refused before QSaveFile is ever opened.
    if (path.isEmpty()) { // a user without a home: no folder to keep it in
        if (error)
            *error = "There is no home folder to keep it in.";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        // Cancelling discards the temporary file, so a short write leaves the existing file just
        // as it was.
        file.cancelWriting();
        return false;
    }
    // Only a successful commit replaces the target, so readers see either the old file or the
    // whole new one.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- TNewInifile

TNewInifile::TNewInifile(const QString &fileName) : fileName_(fileName)
{
    QByteArray data;
    bool exists = false;
    // An unreadable or absent file starts with no lines. Reads then give their defaults, and Close
    // creates the file from whatever was written.
    if (ReadFileBytes(fileName, &data, &exists))
        lines_ = SplitIniLines(data);
}

QList<QByteArray> TNewInifile::SectionLines(const QByteArray &section) const
{
    const int headerIndex = HeaderIndex(section);
    if (headerIndex < 0)
        return {};
    const QByteArray header = "[" + section + "]";
    const QByteArray &headerLine = lines_.at(headerIndex);
    // Line 0: whatever stood after the header's "]" (normally nothing).
    QList<QByteArray> lines{headerLine.mid(IndexOfNoCase(headerLine, header) + header.size())};
    for (int i = headerIndex + 1; i < lines_.size() && !IsSectionLine(lines_.at(i)); ++i)
        lines << lines_.at(i);
    return lines;
}

int TNewInifile::HeaderIndex(const QByteArray &section) const
{
    const QByteArray header = "[" + section + "]";
    // The first section line that contains "[section]" anywhere, in any case, is taken as the
    // header.
    for (int i = 0; i < lines_.size(); ++i) {
        if (IsSectionLine(lines_.at(i)) && IndexOfNoCase(lines_.at(i), header) >= 0)
            return i;
    }
    return -1;
}

QString TNewInifile::ReadString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const QByteArray keyEq = key.toUtf8() + "=";
    for (const QByteArray &line : SectionLines(section.toUtf8())) {
        // Returns the rest of the first section line that contains "key=" in any case. The value
        // is not trimmed.
        const int at = IndexOfNoCase(line, keyEq);
        if (at >= 0)
            return QString::fromUtf8(line.mid(at + keyEq.size()));
    }
    return defaultValue;
}

int TNewInifile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = defaultValue;
    // The default is passed as text too, so a missing key parses back to defaultValue. A key that
    // is present but not a number also keeps it.
    ParseWholeNumber(ReadString(section, key, QString::number(defaultValue)), &value);
    return value;
}

bool TNewInifile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Numbers count as true when non-zero, so "-1" and "1" both read true. The words "true" and
    // "false" are accepted in any case, and anything else gives the default.
    const QString text = ReadString(section, key, defaultValue ? "-1" : "0");
    int number = 0;
    if (ParseWholeNumber(text, &number))
        return number != 0;
    if (text.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void TNewInifile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray sectionBytes = section.toUtf8();
    const QByteArray header = "[" + sectionBytes + "]";
    const QByteArray newLine = key.toUtf8() + "=" + value.toUtf8();

    const int headerIndex = HeaderIndex(sectionBytes);
    // A missing section is appended at the end, header first, then the key.
    if (headerIndex < 0) {
        lines_.append(header);
        lines_.append(newLine);
        return;
    }

    const QByteArray keyEq = key.toUtf8() + "=";
    const QList<QByteArray> sectionLines = SectionLines(sectionBytes);
    int keyIndex = -1;
    for (int k = 0; k < sectionLines.size(); ++k) {
        if (IndexOfNoCase(sectionLines.at(k), keyEq) >= 0) {
            keyIndex = k;
            break;
        }
    }
    if (keyIndex < 0)
        lines_.insert(headerIndex + 1, newLine);
    else
        lines_[headerIndex + keyIndex] = newLine;
}

void TNewInifile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TNewInifile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TNewInifile::Close(QString *error)
{
    return CloseAs(fileName_, error);
}

bool TNewInifile::CloseAs(const QString &path, QString *error) const
{
    QByteArray data;
    for (const QByteArray &line : lines_) {
        // Every line, the last one included, ends in "\r\n".
        data += line;
        data += "\r\n";
    }
    return WriteFileAtomically(path, data, error);
}

// --------------------------------------------------------------- PlainIniFile

PlainIniFile::PlainIniFile(const QString &fileName) : fileName_(fileName)
{
    QByteArray data;
    if (ReadFileBytes(fileName, &data, &exists_))
        lines_ = SplitIniLines(data);
}

int PlainIniFile::FindSection(const QByteArray &section) const
{
    // Spaces inside the brackets are ignored: "[ Main ]" matches "main".
    const QByteArray wanted = AsciiLower(section.trimmed());
    for (int i = 0; i < lines_.size(); ++i) {
        const QByteArray line = lines_.at(i).trimmed();
        if (line.startsWith('[') && line.endsWith(']') &&
            AsciiLower(line.mid(1, line.size() - 2).trimmed()) == wanted)
            return i;
    }
    return -1;
}

int PlainIniFile::FindKey(int sectionLine, const QByteArray &key) const
{
    const QByteArray wanted = AsciiLower(key.trimmed());
    for (int i = sectionLine + 1; i < lines_.size(); ++i) {
        const QByteArray line = lines_.at(i).trimmed();
        // The search stops at the next section header, so a key is only ever found in its own
        // section.
        if (IsSectionLine(line))
            break;
        if (line.startsWith(';'))
            continue;
        const int eq = static_cast<int>(line.indexOf('='));
        // The whole name before the first "=" must match once trimmed, so "Size" does not match
        // "FontSize".
        if (eq >= 0 && AsciiLower(line.left(eq).trimmed()) == wanted)
            return i;
    }
    return -1;
}

QString PlainIniFile::ReadString(const QString &section, const QString &key,
                                 const QString &defaultValue) const
{
    const int sectionLine = FindSection(section.toUtf8());
    if (sectionLine < 0)
        return defaultValue;
    const int keyLine = FindKey(sectionLine, key.toUtf8());
    if (keyLine < 0)
        return defaultValue;
    const QByteArray &line = lines_.at(keyLine);
    // The value is everything after the first "=", trimmed: "Name = a=b " gives "a=b".
    return QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed());
}

int PlainIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = defaultValue;
    // An empty default makes a missing key fail to parse, so defaultValue comes back.
    ParseWholeNumber(ReadString(section, key, QString()), &value);
    return value;
}

bool PlainIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Only numbers count here; unlike TNewInifile, the words "true" and "false" fall back to the
    // default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool PlainIniFile::WriteString(const QString &section, const QString &key, const QString &value,
                               QString *error)
{
    const QByteArray newLine = key.toUtf8() + "=" + value.toUtf8();
    const int sectionLine = FindSection(section.toUtf8());
    if (sectionLine < 0) {
        lines_.append("[" + section.toUtf8() + "]");
        lines_.append(newLine);
    } else {
        const int keyLine = FindKey(sectionLine, key.toUtf8());
        if (keyLine >= 0) {
            lines_[keyLine] = newLine;
        } else {
            // After the section's last non-blank line, before any blank
            // lines that separate it from the next section.
            int insertAt = sectionLine + 1;
            for (int i = sectionLine + 1; i < lines_.size(); ++i) {
                const QByteArray line = lines_.at(i).trimmed();
                if (IsSectionLine(line))
                    break;
                if (!line.isEmpty())
                    insertAt = i + 1;
            }
            lines_.insert(insertAt, newLine);
        }
    }
    // The whole file is written on every call. If that write fails, the edit stays in lines_ and
    // goes out with the next successful write.
    QByteArray data;
    for (const QByteArray &line : lines_) {
        data += line;
        data += "\r\n";
    }
    if (!WriteFileAtomically(fileName_, data, error))
        return false;
    // Set only after a successful write, so a file that did not exist before counts as existing
    // once written.
    exists_ = true;
    return true;
}

bool PlainIniFile::WriteInteger(const QString &section, const QString &key, int value,
                                QString *error)
{
    return WriteString(section, key, QString::number(value), error);
}

bool PlainIniFile::WriteBool(const QString &section, const QString &key, bool value, QString *error)
{
    return WriteString(section, key, value ? "1" : "0", error);
}

} // namespace common
