#pragma once
// One item of a run as a single value: what is converted, where the output
// goes, the profile's rows as the item used them, the trims and the run's
// settings. The headless --convert builds it (--export-jobs writes it), the
// windows export and import it, and --run-job reads it back and runs it.
//
// A job file is a JSON object:
//   {"format": "velora job", "schema": 1, "program": "vidconv",
//    "programVersion": "2.0", "transcoderVersion": "5.1.6-0+deb12u1",
//    "input": PATH, "output": PATH, "overwrite": "ask|overwrite|rename",
//    "profile": {"name": NAME, "file": INI TEXT,
//                "rows": {"video": [{"label": L, "value": V}...], "audio": [...],
//                         "advanced": [...]}},
//    "trim": {"start": TIME, "end": TIME},
//    "tracks": {...}, "targetSizeMB": N, "twoPass": BOOL, "workFolder": PATH,
//    "item": {...the program's own choices...}}
// Paths are kept as they were given: a relative one is resolved against the
// current folder of the process that runs the job. Unknown keys are left
// alone, so a later writer may add some.
//
// A job file may come from anyone: it is read as a regular file only (no
// link, no FIFO), within a size cap, and every key is checked for its type;
// the embedded profile passes the same checks as a profile file.

#include "common/preferences.h"
#include "common/profiles.h"
#include "common/tracks.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace common {

inline constexpr int kJobSchema = 1;
inline constexpr char kJobFormat[] = "velora job";
// A job is a few kilobytes; its profile text is capped as a profile file is.
inline constexpr qint64 kLargestJobFile = 2 * 1024 * 1024;

struct JobProfile {
    QString name;     // the profile's name where the job was made
    QString text;     // the profile file's text
    ProfileRows rows; // the rows as the item used them (label and value count)
};

struct JobDocument {
    QString program;           // "vidconv", "dvdconv"
    QString programVersion;    // "2.0"
    QString transcoderVersion; // as TranscoderVersion gives it
    QString input;             // the file, or the disc's folder or image, as given
    QString output;            // the output path the item writes, as given
    Preferences::Overwrite overwrite = Preferences::Overwrite::Ask;
    JobProfile profile;
    QString trimStart; // time texts; empty: not trimmed
    QString trimEnd;
    TrackSettings tracks;
    double targetSizeMB = 0;
    bool twoPass = false; // video: the encoder's two passes; DVD: rip, then transcode
    QString workFolder;   // where two passes keep their work files, as given
    QJsonObject item;     // the program's own choices (title, chapter, name, ...)

    QJsonObject ToJson() const;
    // False with the reason when a key is missing or of the wrong kind.
    static bool FromJson(const QJsonObject &object, JobDocument *job, QString *why);
};

// Reads a job file of the program: false with a reason a person can act on
// ("is a symbolic link", "is not JSON: ...", "schema 7 is not one this
// version reads").
bool ReadJobFile(const QString &path, const QString &program, JobDocument *job, QString *why);
// Writes it (through a temporary file); false with the reason.
bool WriteJobFile(const QString &path, const JobDocument &job, QString *why);

// The file name a job of this output gets in a folder of exports: the
// output's file name, then ".job.json"; "-2", "-3" ... before it when taken.
QString JobFileName(const QString &folder, const QString &output);

// Writes each job into folder, under JobFileName, in order.
struct JobFilesWritten {
    QStringList written; // the files' paths
    QStringList failed;  // "PATH: why" for each that could not be written
};
JobFilesWritten WriteJobFiles(const QString &folder, const QList<JobDocument> &jobs);

// The embedded profile as a file the profile code reads: its text in a
// private temporary folder, its rows loaded from there with the job's values
// put in. Empty path with *why when the text is not a profile or names a row
// the profile has not.
class JobProfileFile {
public:
    explicit JobProfileFile(const JobProfile &profile);
    bool Ok() const { return !path_.isEmpty(); }
    const QString &Why() const { return why_; }
    const QString &Path() const { return path_; }
    const ProfileRows &Rows() const { return rows_; }
    // "." + the profile's Type.
    const QString &Extension() const { return extension_; }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString path_;
    QString why_;
    ProfileRows rows_;
    QString extension_;
};

// The profile of a run as a job keeps it: its file's text and the rows.
// False with *why when the file cannot be read.
bool EmbedProfile(const QString &name, const QString &profileFile, const ProfileRows &rows,
                  JobProfile *profile, QString *why = nullptr);

// The transcoder's version ("5.1.6-0+deb12u1"), from the first line of its
// "-version"; empty when it cannot be run.
QString TranscoderVersion(const QString &transcoderPath);

// A path of a job as the running process reads it: a relative one against
// the current folder.
QString ResolvedJobPath(const QString &path);

// "ask", "overwrite", "rename".
QString OverwriteName(Preferences::Overwrite policy);

} // namespace common
