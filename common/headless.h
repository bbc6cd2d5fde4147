#pragma once
// What both programs' --convert modes share: the common options (profile,
// output folder, overwrite choice, dry run, turn-off), the profile and folder
// they come to, the console report and the end of a run. A mode parses,
// then runs, then reports; each program adds only its own options and items.

#include "common/console.h"
#include "common/json_progress.h"
#include "common/preferences.h"
#include "common/profiles.h"
#include "common/run.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <type_traits>

class QTextStream;

namespace common {

// Who speaks: the name starts every message, the program picks the
// preferences file and the profile list.
struct HeadlessProgram {
    QString name; // "dvdconv", "vidconv"
    Program program = Program::Video;
    bool hiddenProfiles = false; // hidden profiles are offered too
    bool offersAsk = false;      // the "Ask Me" choice exists: --ask-no
    // The encoder's two passes for a target size: --two-pass-encoding, and
    // --one-pass-encoding for one.
    bool offersTwoPassEncoding = false;
    // Several items at once and retries: --jobs N, --retries K.
    bool offersQueue = false;
};

// The common options as given; unset ones fall back to the preferences.
struct HeadlessOptions {
    std::optional<QString> profile;
    std::optional<QString> output;
    std::optional<Preferences::Overwrite> overwrite;
    bool dryRun = false;
    bool turnOff = false;
    std::optional<double> targetSizeMB;  // --target-size MB (0: off)
    std::optional<bool> twoPassEncoding; // --two-pass-encoding, --one-pass-encoding
    bool jsonProgress = false;           // --progress json
    QString exportJobs;                  // --export-jobs DIR: job files, nothing converted
    std::optional<int> jobs;             // --jobs N: items at once, 1 up to the cores
    std::optional<int> retries;          // --retries K: a failed item is tried again
};

// The usage errors' exit status; 1 is a run with items not complete.
inline constexpr int kUsageErrorStatus = 2;

// One item of the closing report.
struct HeadlessItem {
    QString status; // StatusText, or the video list's status column
    QString output; // as written, or the name it would have had
    QString name;   // the name its reason is told under
    QString reason; // why a failed item failed
    QString log;    // its log file, told after the reason
};

// The stdout of the modes, one stream shared by every writer.
QTextStream &ConsoleOut();
// Each line printed, then flushed.
void PrintLines(const QStringList &lines);

struct JobFilesWritten;

class HeadlessMode {
public:
    // messages: when given, errors go there instead of stderr (tests).
    explicit HeadlessMode(HeadlessProgram program, QString *messages = nullptr);

    // Parse: the program's own options are added first, then the common
    // ones are parsed with them and checked. 0, or the usage error's status.
    void AddOptions(const QList<QCommandLineOption> &options);
    int Parse(const QStringList &arguments);
    // --run-job FILE [--dry-run] [--accept-version-change] [--progress json]:
    // the job file, or the usage error's status.
    int ParseJob(const QStringList &arguments, QString *jobFile, bool *acceptVersionChange);
    const QCommandLineParser &Parser() const { return parser_; }
    const HeadlessOptions &Options() const { return options_; }

    // The preferences, the profile (from --profile or the stored choice,
    // which must lie within the list) and the checked output folder.
    // 0, or the usage error's status.
    int Prepare(const QString &programFolder);
    const QString &PreferencesFile() const { return preferencesFile_; }
    const Preferences &StoredPreferences() const { return preferences_; }
    const QString &ProfileName() const { return profileName_; }
    const QString &ProfileFile() const { return profileFile_; }
    const ProfileRows &Rows() const { return rows_; }
    const QString &OutputExtension() const { return extension_; }
    const QString &OutputFolder() const { return outputFolder_; }
    // The option's choice, else the stored one.
    Preferences::Overwrite Policy() const;
    // The target size in bytes (--target-size, else the stored one; 0: off)
    // and whether the encoder runs two passes for it.
    double TargetBytes() const;
    bool TwoPassEncoding() const;
    // --jobs and --retries, else the stored "Items At Once" and "Retries".
    int ItemsAtOnce() const;
    int Retries() const;

    // "name: message" on stderr. UsageError gives its exit status back.
    void Tell(const QString &message) const;
    int UsageError(const QString &message) const;

    // Report: a line per item on stdout (status, tab, output), a failed
    // item's reason on stderr after its line, then "log: PATH"; then --turn-off after a run
    // that went to its end. 0 when every item is complete and nothing else
    // failed, else 1.
    // With --progress json: an item_done for every item not yet told, then the end.
    int Finish(const QList<HeadlessItem> &items, RunEnd end, bool otherFailures = false) const;

    // The JSON reporter with --progress json, else none.
    JsonRunReport *Json() const { return json_.get(); }
    // The exit status told as the end with --progress json too.
    int Exit(int status) const;
    // Paths that never became items ("Skipped" and the reason), each on its
    // line, before the run: on stdout as text, or as the first item_done
    // objects after the start object (items: these and the run's).
    void TellSkipped(const QList<QPair<QString, QString>> &skipped, int runItems) const;

private:
    int ChooseProfile(const QString &programFolder);
    int ParseProgress();

    HeadlessProgram program_;
    QString *messages_;
    QCommandLineParser parser_;
    HeadlessOptions options_;
    QString preferencesFile_;
    Preferences preferences_;
    QString profileName_;
    QString profileFile_;
    ProfileRows rows_;
    QString extension_;
    QString outputFolder_;
    std::unique_ptr<JsonRunReport> json_;
};

// A driver's report on the console: the item's name and its bars on stderr.
template <class Report> class ConsoleRunReport : public Report {
    static_assert(std::is_base_of_v<RunReport, Report>);

public:
    void ItemStarted(int index, const QString &name) override
    {
        progress.SetName(name);
        if (json)
            json->ItemStarted(index, name);
    }
    void ItemEnded(int index, const ItemResult &result) override
    {
        if (json)
            json->ItemEnded(index, result);
    }
    void ShowProgress(int current, int total) override
    {
        progress.Show(current, total);
        if (json)
            json->ShowProgress(current, total);
    }
    void ShowTimes(const QString &elapsed, const QString &remaining) override
    {
        if (json)
            json->ShowTimes(elapsed, remaining);
    }
    ConsoleProgress progress;
    JsonRunReport *json = nullptr; // --progress json
};

// The run itself: Ctrl+C (or SIGTERM, SIGHUP) stops it, Ctrl+Z pauses it
// until fg, SIGUSR1 lets the running items end and starts no more, the bar's
// line ends. The driver's Run waits in the mode's one event loop.
template <class Driver, class Settings, class Report>
auto RunStoppable(Driver &driver, const Settings &settings, ConsoleRunReport<Report> &report)
{
    decltype(driver.Run(settings)) result;
    {
        const StopOnInterrupt interrupt(&driver, [&driver] { driver.Stop(); });
        const PauseOnSuspend suspend(&driver);
        const StopAfterOnSignal stopAfter(&driver, [&driver] { driver.StopAfterRunning(); });
        result = driver.Run(settings);
    }
    report.progress.Finish();
    return result;
}

// What --export-jobs wrote, a path a line on stdout, and each job it could
// not write on stderr; the exit status: 0 when every job was written, else 1.
int TellJobFiles(const HeadlessMode &mode, const JobFilesWritten &files);

} // namespace common
