/*
 * Runs the programs' command-line modes. It parses switches into optional overrides, loads the
 * preferences and a profile, checks the output folder, and reports results. Each setting uses its
 * override when the switch was given and the stored preference otherwise. Results go either as
 * tab-separated lines on stdout or into a JSON report; messages go to stderr, or are collected in
 * the string handed to the constructor. Parse or ParseJob must come before Prepare. TellSkipped
 * must come before Finish, so that JSON numbering counts skipped items first.
 */
#include "common/headless.h"

#include "common/job_document.h"

#include <QThread>

#include "common/power_off.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace common {

namespace {

// Messages go to stderr through this stream, while results go to stdout through ConsoleOut.
QTextStream &ConsoleErr()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

QTextStream &ConsoleOut()
{
    static QTextStream stream(stdout);
    return stream;
}

void PrintLines(const QStringList &lines)
{
    for (const QString &line : lines)
        ConsoleOut() << line << '\n';
    ConsoleOut().flush();
}

HeadlessMode::HeadlessMode(HeadlessProgram program, QString *messages)
    : program_(std::move(program)), messages_(messages)
{
}

void HeadlessMode::AddOptions(const QList<QCommandLineOption> &options)
{
    parser_.addOptions(options);
}

int HeadlessMode::Parse(const QStringList &arguments)
{
    // These switches exist in both programs; the rest are added only where the program offers
    // them, so another program's switch fails as an unknown option.
    parser_.addOptions({{"convert", ""},
                        {"profile", "", "NAME"},
                        {"output", "", "DIR"},
                        {"overwrite", ""},
                        {"rename", ""},
                        {"dry-run", ""},
                        {"turn-off", ""},
                        {"target-size", "", "MB"},
                        {"progress", "", "FORMAT"},
                        {"export-jobs", "", "DIR"}});
    if (program_.offersQueue)
        parser_.addOptions({{"jobs", "", "N"}, {"retries", "", "K"}});
    if (program_.offersTwoPassEncoding)
        parser_.addOptions({{"two-pass-encoding", ""}, {"one-pass-encoding", ""}});
    if (program_.offersAsk)
        parser_.addOption({"ask-no", ""});
    // The program name is put first because the parser takes the first element as the executable
    // and skips it.
    if (!parser_.parse(QStringList{program_.name} + arguments))
        return UsageError(parser_.errorText());
    const bool askNo = program_.offersAsk && parser_.isSet("ask-no");
    // Counts the flags that are set, so any two of the three are refused; for example, --overwrite
    // with --rename gives 2.
    if (int(askNo) + int(parser_.isSet("overwrite")) + int(parser_.isSet("rename")) > 1)
        return UsageError(program_.offersAsk
                              ? "--ask-no, --overwrite and --rename exclude each other"
                              : "--rename and --overwrite exclude each other");
    if (parser_.isSet("profile"))
        options_.profile = parser_.value("profile");
    if (parser_.isSet("output"))
        options_.output = parser_.value("output");
    // With none of the three set, overwrite stays unset and Policy falls back to the preference.
    if (parser_.isSet("overwrite"))
        options_.overwrite = Preferences::Overwrite::Overwrite;
    else if (parser_.isSet("rename"))
        options_.overwrite = Preferences::Overwrite::Rename;
    else if (askNo)
        options_.overwrite = Preferences::Overwrite::Ask;
    if (parser_.isSet("target-size")) {
        bool ok = false;
        const double size = parser_.value("target-size").toDouble(&ok);
        // Written so that NaN fails too: every comparison with it is false.
        if (!ok || !(size >= 0 && size < 1e9))
            return UsageError("--target-size takes a size in MB (1,000,000 bytes), 0 for none");
        options_.targetSizeMB = size;
    }
    if (program_.offersTwoPassEncoding) {
        const bool two = parser_.isSet("two-pass-encoding");
        const bool one = parser_.isSet("one-pass-encoding");
        if (two && one)
            return UsageError("--one-pass-encoding and --two-pass-encoding exclude each other");
        // Only an explicit switch sets this; with neither switch, the preference stays in charge.
        if (two || one)
            options_.twoPassEncoding = two;
    }
    if (program_.offersQueue && parser_.isSet("jobs")) {
        bool ok = false;
        const int jobs = parser_.value("jobs").toInt(&ok);
        // The floor of 1 covers an unknown core count. On 8 cores, --jobs accepts 1 to 8.
        const int cores = std::max(1, QThread::idealThreadCount());
        if (!ok || jobs < 1 || jobs > cores)
            return UsageError(QString("--jobs takes a number of items at once from 1 to %1 (the "
                                      "processor cores)")
                                  .arg(cores));
        options_.jobs = jobs;
    }
    if (program_.offersQueue && parser_.isSet("retries")) {
        bool ok = false;
        const int retries = parser_.value("retries").toInt(&ok);
        if (!ok || retries < 0 || retries > Preferences::kMaxRetries)
            return UsageError(
                QString("--retries takes a number from 0 to %1").arg(Preferences::kMaxRetries));
        options_.retries = retries;
    }
    options_.dryRun = parser_.isSet("dry-run");
    options_.turnOff = parser_.isSet("turn-off");
    // Parsed after dry-run is read, because ParseProgress refuses json together with dry-run.
    if (const int status = ParseProgress())
        return status;
    if (parser_.isSet("export-jobs")) {
        options_.exportJobs = parser_.value("export-jobs");
        if (!QFileInfo(options_.exportJobs).isDir())
            return UsageError("--export-jobs: \"" + options_.exportJobs +
                              "\" is not an existing folder");
        // Checked after ParseProgress, so that jsonProgress is already known.
        if (options_.dryRun || options_.jsonProgress || options_.turnOff)
            return UsageError("--export-jobs converts nothing: it takes no --dry-run, --progress "
                              "or --turn-off");
    }
    return 0;
}

int HeadlessMode::ParseProgress()
{
    if (!parser_.isSet("progress"))
        return 0;
    const QString format = parser_.value("progress");
    if (format != "json" && format != "text")
        return UsageError("--progress takes json or text");
    options_.jsonProgress = format == "json";
    if (options_.jsonProgress && options_.dryRun)
        return UsageError("--progress json and --dry-run exclude each other");
    // The report exists only in JSON mode. Exit, TellSkipped and Finish test json_ to choose
    // between JSON and text output.
    if (options_.jsonProgress)
        json_ =
            std::make_unique<JsonRunReport>(program_.name, QCoreApplication::applicationVersion());
    return 0;
}

int HeadlessMode::ParseJob(const QStringList &arguments, QString *jobFile,
                           bool *acceptVersionChange)
{
    // Only these switches and any added through AddOptions are known here, so Parse's switches
    // such as --profile fail as unknown.
    parser_.addOptions({{"run-job", "", "FILE"},
                        {"dry-run", ""},
                        {"accept-version-change", ""},
                        {"progress", "", "FORMAT"}});
    if (!parser_.parse(QStringList{program_.name} + arguments))
        return UsageError(parser_.errorText());
    if (!parser_.positionalArguments().isEmpty())
        return UsageError("--run-job takes the job file alone, not \"" +
                          parser_.positionalArguments().first() + "\"");
    // values() counts every occurrence, so giving --run-job twice is refused.
    if (parser_.values("run-job").size() != 1)
        return UsageError("--run-job takes one job file");
    *jobFile = parser_.value("run-job");
    *acceptVersionChange = parser_.isSet("accept-version-change");
    options_.dryRun = parser_.isSet("dry-run");
    // dry-run is read first, for ParseProgress's check against json.
    return ParseProgress();
}

int HeadlessMode::Prepare(const QString &programFolder)
{
    preferencesFile_ = PreferencesFilePath(programFolder, program_.program);
    preferences_ = LoadPreferences(preferencesFile_, "Main", program_.program, programFolder);
    if (const int status = ChooseProfile(programFolder))
        return status;
    // --output wins over the output path stored in the preferences file.
    const QString folder =
        options_.output ? *options_.output : ReadOutputPath(preferencesFile_, programFolder);
    if (const QString problem = ConsoleOutputFolderProblem(folder); !problem.isEmpty())
        return UsageError(problem);
    // Stored as an absolute path, so that later paths do not depend on the working directory.
    outputFolder_ = QFileInfo(folder).absoluteFilePath();
    return 0;
}

int HeadlessMode::ChooseProfile(const QString &programFolder)
{
    const QStringList names = ListProfileNames(programFolder, program_.hiddenProfiles);
    if (options_.profile) {
        profileName_ = *options_.profile;
        if (!names.contains(profileName_))
            return UsageError("unknown profile \"" + profileName_ + "\" (see --list-profiles)");
    } else {
        // No stored choice (or one past the list) would run the transcoder
        // with no options at all.
        const int index = StoredProfileIndex(preferencesFile_, names);
        if (index < 0 || index >= names.size())
            return UsageError("Please select a valid output profile. (--profile)");
        profileName_ = names.at(index);
    }
    profileFile_ = ProfilePath(programFolder, profileName_);
    // Fills rows_ from the profile file and sets extension_ through the pointer.
    LoadProfileRows(rows_, profileFile_, &extension_);
    return 0;
}

Preferences::Overwrite HeadlessMode::Policy() const
{
    return options_.overwrite.value_or(preferences_.Policy());
}

double HeadlessMode::TargetBytes() const
{
    // A megabyte here is 1,000,000 bytes: 700 gives 7e8. Zero stays zero.
    return options_.targetSizeMB.value_or(preferences_.targetSizeMB) * 1e6;
}

int HeadlessMode::ItemsAtOnce() const
{
    return options_.jobs.value_or(preferences_.itemsAtOnce);
}

int HeadlessMode::Retries() const
{
    return options_.retries.value_or(preferences_.retries);
}

bool HeadlessMode::TwoPassEncoding() const
{
    // A program without two-pass encoding always gets false, whatever the preference says.
    return program_.offersTwoPassEncoding &&
           options_.twoPassEncoding.value_or(preferences_.twoPassEncoding);
}

void HeadlessMode::Tell(const QString &message) const
{
    // Collected messages each end with a newline and are not printed.
    if (messages_) {
        *messages_ += message + '\n';
        return;
    }
    ConsoleErr() << program_.name << ": " << message << '\n';
    ConsoleErr().flush();
}

int HeadlessMode::UsageError(const QString &message) const
{
    Tell(message);
    return kUsageErrorStatus;
}

int HeadlessMode::Exit(int status) const
{
    // Closes the JSON report with no complete and no failed items, for an exit before any item
    // ran.
    if (json_)
        json_->End(status, 0, 0);
    return status;
}

void HeadlessMode::TellSkipped(const QList<QPair<QString, QString>> &skipped, int runItems) const
{
    if (json_) {
        // The total counts skipped items plus the run's items. Skipped items are numbered first:
        // with 2 skipped, they get 1 and 2, and the run's first item is 3.
        json_->Start(int(skipped.size()) + runItems);
        int number = 1;
        for (const auto &[path, reason] : skipped)
            json_->ItemDone(number++, JsonStatusText(ItemStatus::Skipped), path, reason);
        json_->SetFirstNumber(number);
        // Skipped reasons are also told on stderr, since stdout holds the report.
        for (const auto &[path, reason] : skipped)
            Tell(LineSafeName(path) + ": " + reason);
        return;
    }
    for (const auto &[path, reason] : skipped)
        ConsoleOut() << "Skipped\t" << LineSafeName(path) << '\t' << reason << '\n';
    ConsoleOut().flush();
}

int HeadlessMode::Finish(const QList<HeadlessItem> &items, RunEnd end, bool otherFailures) const
{
    bool allComplete = !otherFailures;
    if (json_) {
        int complete = 0;
        int failed = 0;
        for (int i = 0; i < items.size(); ++i) {
            const HeadlessItem &item = items.at(i);
            const bool done = item.status == StatusText(ItemStatus::Complete);
            allComplete = allComplete && done;
            complete += done ? 1 : 0;
            failed += item.status == StatusText(ItemStatus::Failed) ? 1 : 0;
            // Any status other than Complete, Failed or Skipped is reported as Stopped.
            const QString status = done ? JsonStatusText(ItemStatus::Complete)
                                   : item.status == StatusText(ItemStatus::Failed)
                                       ? JsonStatusText(ItemStatus::Failed)
                                   : item.status == StatusText(ItemStatus::Skipped)
                                       ? JsonStatusText(ItemStatus::Skipped)
                                       : JsonStatusText(ItemStatus::Stopped);
            // Continues the numbering after the skipped items.
            json_->ItemDone(json_->FirstNumber() + i, status, item.output, item.reason, item.log);
            if (item.status == StatusText(ItemStatus::Failed) && !item.reason.isEmpty())
                Tell(LineSafeName(item.name) + ": " + item.reason);
        }
        // Exits with 1 when any item did not complete or the caller reported other failures.
        const int status = allComplete ? 0 : 1;
        json_->End(status, complete, failed);
        // Turns off only when the run reached its end, even if some items failed.
        if (options_.turnOff && end == RunEnd::Completed)
            TurnOffFromConsole();
        return status;
    }
    for (const HeadlessItem &item : items) {
        allComplete = allComplete && item.status == StatusText(ItemStatus::Complete);
        ConsoleOut() << item.status << '\t' << LineSafeName(item.output) << '\n';
        if (item.status == StatusText(ItemStatus::Failed) && !item.reason.isEmpty()) {
            // After its status line, whichever stream is read first.
            ConsoleOut().flush();
            Tell(LineSafeName(item.name) + ": " + item.reason);
            if (!item.log.isEmpty())
                Tell("log: " + LineSafeName(item.log));
        }
    }
    ConsoleOut().flush();
    // As in the window: after a run that went to its end, failed items or not.
    if (options_.turnOff && end == RunEnd::Completed)
        TurnOffFromConsole();
    return allComplete ? 0 : 1;
}

int TellJobFiles(const HeadlessMode &mode, const JobFilesWritten &files)
{
    for (const QString &failure : files.failed)
        mode.Tell(failure);
    for (const QString &file : files.written)
        ConsoleOut() << LineSafeName(file) << '\n';
    ConsoleOut().flush();
    // Failures go to stderr and each written file to stdout; any failure gives status 1.
    return files.failed.isEmpty() ? 0 : 1;
}

} // namespace common
