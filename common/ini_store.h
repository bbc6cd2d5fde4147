#pragma once
// INI files as both programs read and write them.
//
// TNewInifile is the loose store used by the settings dialog: sections and
// keys are found as substrings without regard to case, new keys go on top of
// their section, and every Close rewrites the whole file with CR LF endings.
// PlainIniFile is the strict reader and writer of the main windows: names
// match whole, blanks around keys and values are ignored.

#include <QByteArray>
#include <QList>
#include <QString>

namespace common {

// What profile loading needs from either kind of INI file.
class IniReader {
public:
    virtual ~IniReader() = default;
    virtual QString ReadString(const QString &section, const QString &key,
                               const QString &defaultValue) const = 0;
    virtual int ReadInteger(const QString &section, const QString &key, int defaultValue) const = 0;
    virtual bool ReadBool(const QString &section, const QString &key, bool defaultValue) const = 0;
};

class TNewInifile : public IniReader {
public:
    // Loads the lines when the file exists; otherwise starts with none.
    explicit TNewInifile(const QString &fileName);

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const override;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const override;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const override;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Writes every line, each ended by CR LF, over the file. The new contents
    // go to a temporary file that is renamed over the old one, so a crash
    // never leaves half a file. Returns false (and the reason in *error) when
    // the file could not be written; the old file is then untouched.
    bool Close(QString *error = nullptr);
    // The same lines written to another file (this one is left as it is).
    bool CloseAs(const QString &path, QString *error = nullptr) const;

    const QList<QByteArray> &Lines() const { return lines_; }
    QString FileName() const { return fileName_; }

private:
    QList<QByteArray> SectionLines(const QByteArray &section) const;
    // The first line that is a section line holding "[section]"; -1 if none.
    int HeaderIndex(const QByteArray &section) const;

    QString fileName_;
    QList<QByteArray> lines_;
};

class PlainIniFile : public IniReader {
public:
    explicit PlainIniFile(const QString &fileName);

    bool Exists() const { return exists_; }
    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const override;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const override;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const override;

    // Writes one key straight into the file (creating file and section when
    // needed). Returns false with the reason when the file cannot be written.
    bool WriteString(const QString &section, const QString &key, const QString &value,
                     QString *error = nullptr);
    bool WriteInteger(const QString &section, const QString &key, int value,
                      QString *error = nullptr);
    bool WriteBool(const QString &section, const QString &key, bool value,
                   QString *error = nullptr);

private:
    int FindSection(const QByteArray &section) const;
    int FindKey(int sectionLine, const QByteArray &key) const;

    QString fileName_;
    bool exists_ = false;
    QList<QByteArray> lines_;
};

// Splits text at CR LF, a lone CR and a lone LF. A final line end does not
// start another line.
QList<QByteArray> SplitIniLines(const QByteArray &text);

// Writes data to path through a temporary file renamed over the target.
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error);

} // namespace common
