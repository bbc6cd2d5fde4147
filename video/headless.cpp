/*
 * Runs the video converter without a window: it can probe files and print their length and frame
 * size, list profiles, convert the files given on the command line, or run a saved job file.
 * RunConvert and RunJob follow the same path. Each parses and checks its input, fills a
 * TaskListModel through AddInputs, which also probes every row in parallel, and applies name and
 * trim overrides through the same store rules as typed rows. It then builds VideoRunSettings and
 * exports job files, prints dry-run commands or runs the driver through RunAndReport. A shared
 * common::HeadlessMode carries the parsed options and stored preferences, and each step returns a
 * status that the caller returns at once when it is nonzero.
 */
#include "video/headless.h"

#include "common/headless.h"
#include "common/job_document.h"
#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/regular_file.h"
#include "common/run.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "video/media_probe.h"
#include "video/overrides.h"
#include "video/probe_queue.h"
#include "video/task_list.h"
#include "video/video_driver.h"
#include "video/video_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace video {

namespace {

// Describes the video program to the shared headless code; RunProbe, ListProfiles, RunConvert and
// RunJob all build their mode or profile list from this one description, so a change here reaches
// all four.
common::HeadlessProgram VideoProgram()
{
    common::HeadlessProgram program;
    program.name = "vidconv";
    program.program = common::Program::Video;
    program.hiddenProfiles = true; // as the video window's profile box
    program.offersAsk = false;     // its settings have no "Ask Me"
    program.offersTwoPassEncoding = true;
    program.offersQueue = true;
    return program;
}

// Adds video driver hooks to the console report: a start error goes out through the mode, and the
// name of the item in progress is kept so ItemEnded can prefix a completed item's reason with it.
class ConsoleReport : public common::ConsoleRunReport<VideoDriverReport> {
public:
    explicit ConsoleReport(const common::HeadlessMode &mode) : mode_(mode) {}
    void ShowStartError(const QString &error) override
    {
        mode_.Tell("Error on CreateProcess(): " + error);
    }
    void ItemStarted(int index, const QString &name) override
    {
        ConsoleRunReport::ItemStarted(index, name);
        name_ = name;
    }
    // What a complete item left out (a track, a subtitle) is said too; a
    // failed one's reason comes with the closing report.
    void ItemEnded(int index, const common::ItemResult &result) override
    {
        ConsoleRunReport::ItemEnded(index, result);
        if (result.status == common::ItemStatus::Complete && !result.reason.isEmpty())
            mode_.Tell(common::LineSafeName(name_) + ": " + result.reason);
    }

private:
    // Held by reference, so the mode must outlive the report; in RunAndReport both live in the
    // same call.
    const common::HeadlessMode &mode_;
    QString name_;
};

// Adds the video-only options to the shared ones before parsing; a nonzero status stops RunConvert
// at once.
int ParseOptions(common::HeadlessMode &mode, const QStringList &arguments)
{
    mode.AddOptions(
        {{"start", "Start time of every file.", "TIME"},
         {"end", "End time of every file.", "TIME"},
         {"name", "New file name of every file.", "NAME"},
         {"sound-tracks", "Sound tracks: all, first, or languages (eng,fra).", "WHICH"},
         {"subtitles", "Subtitle tracks: keep or none.", "WHICH"},
         {"metadata", "Copy chapters and tags: yes or no.", "YES|NO"},
         {"copy-sound", "Copy sound that has the profile's codec: yes or no.", "YES|NO"}});
    return mode.Parse(arguments);
}

// The Tracks settings, each replaced by its option when given.
int ReadTrackOptions(const common::HeadlessMode &mode, common::TrackSettings *tracks)
{
    const QCommandLineParser &parser = mode.Parser();
    *tracks = mode.StoredPreferences().tracks;
    if (parser.isSet("sound-tracks")) {
        const QString which = parser.value("sound-tracks").trimmed();
        if (which == "all") {
            tracks->sound = common::TrackSettings::Sound::All;
        } else if (which == "first") {
            tracks->sound = common::TrackSettings::Sound::First;
        } else {
            // Any other value is taken as a language list. It is stored before it is checked, but
            // a failed check returns a usage error and RunConvert stops. For example "eng, fra"
            // and "de;it" match, while "english" fails because each code has two or three letters.
            tracks->sound = common::TrackSettings::Sound::Languages;
            tracks->languages = which;
            static const QRegularExpression codes("^[A-Za-z]{2,3}([ ,;]+[A-Za-z]{2,3})*$");
            if (!codes.match(which).hasMatch())
                return mode.UsageError("--sound-tracks takes all, first or language codes "
                                       "(eng,fra), not \"" +
                                       which + "\"");
        }
    }
    // Sets *value from a two-word option. An option not given leaves the stored setting and counts
    // as valid; any word other than the two, compared exactly, returns false without touching
    // *value.
    const auto yesNo = [&](const QString &option, const QString &yes, const QString &no,
                           bool *value) {
        if (!parser.isSet(option))
            return true;
        const QString given = parser.value(option);
        if (given != yes && given != no)
            return false;
        *value = given == yes;
        return true;
    };
    // Each failure returns its usage error at once, so options checked after it are not read.
    if (!yesNo("subtitles", "keep", "none", &tracks->subtitles))
        return mode.UsageError("--subtitles takes keep or none");
    if (!yesNo("metadata", "yes", "no", &tracks->metadata))
        return mode.UsageError("--metadata takes yes or no");
    if (!yesNo("copy-sound", "yes", "no", &tracks->copySound))
        return mode.UsageError("--copy-sound takes yes or no");
    return 0;
}

// A start or end that is not a time would be dropped by the row rules and
// the whole file converted: refuse it instead.
int CheckTrim(const common::HeadlessMode &mode)
{
    const QCommandLineParser &parser = mode.Parser();
    // Called before any input is added or probed, so a bad time is refused before the tool runs.
    for (const QString &option : {QString("start"), QString("end")}) {
        if (parser.isSet(option) && !common::IsTimeText(parser.value(option)))
            return mode.UsageError("--" + option + ": \"" + parser.value(option) +
                                   "\" is not a time (h:mm:ss or h:mm:ss.zzz)");
    }
    // Without --start, the trim starts at the file's start (0 for all but
    // a few streams); the probe cannot be waited for to tell.
    const double start =
        parser.isSet("start") ? common::TimeTextToSeconds(parser.value("start")) : 0;
    // Example: --start 0:00:10 --end 0:00:05 fails the order check. With --end alone, start is 0
    // and only the shortest-trim rule applies, and the message names the file's start.
    if (parser.isSet("end")) {
        const double end = common::TimeTextToSeconds(parser.value("end"));
        if (parser.isSet("start") && end <= start)
            return mode.UsageError("--end must come after --start");
        // The message quotes kShortestTrimSec as the least gap between start and end.
        if (common::TrimTooShort(start, end))
            return mode.UsageError(
                QString("--end must be at least %1 s after %2")
                    .arg(common::kShortestTrimSec)
                    .arg(parser.isSet("start") ? "--start" : "the file's start"));
    }
    return 0;
}

// Every row's length and size, probed in parallel as the window probes them.
void ProbeAll(const common::HeadlessMode &mode, const QString &toolPath, TaskListModel &model)
{
    // Each Probed result is applied to the model by its path, not by row index.
    ProbeQueue probes(toolPath, ProbeCache());
    QObject::connect(&probes, &ProbeQueue::Probed,
                     [&model](const QString &path, const ProbeResult &result) {
                         model.ApplyProbe(path, result);
                     });
    // A line at the first result and at each tenth of the way: thousands of
    // files make no more than a dozen lines; a single file none.
    int toldTenth = -1;
    QObject::connect(&probes, &ProbeQueue::Progress, [&](int done, int total) {
        if (total < 2)
            return;
        // Example: with 250 files, the first result gives tenth 0 and prints, results up to 24
        // stay quiet, and result 25 gives tenth 1 and prints again.
        const int tenth = total > 0 ? done * 10 / total : 10;
        if (tenth == toldTenth)
            return;
        toldTenth = tenth;
        mode.Tell(QString("probing %1 of %2").arg(done).arg(total));
    });
    // Every row is queued before waiting, so the probes can run side by side.
    for (int row = 0; row < model.Count(); ++row)
        probes.Add(model.ReadItem(row).InputFile);
    probes.WaitAll();
}

// The task list as the window would fill it; the paths left out, each told
// on a "Skipped" line before anything else is printed.
QList<SkippedPath> AddInputs(const common::HeadlessMode &mode, common::TToolRunner &runner,
                             TaskListModel &model, const QStringList &given)
{
    QString listError;
    const QStringList paths = common::CommandLinePaths(given, &listError);
    QList<SkippedPath> skipped;
    // A list error is added as a skipped entry under the first given argument, ahead of the paths
    // the model refuses.
    if (!listError.isEmpty())
        skipped << SkippedPath{given.first(), listError};
    skipped << model.AddPaths(paths, ProbeFunction(), mode.OutputExtension(), false);
    ProbeAll(mode, runner.ToolPath(), model);
    QList<QPair<QString, QString>> told;
    for (const SkippedPath &path : skipped)
        told << qMakePair(path.path, path.reason);
    // An export converts nothing: nothing to tell as the run's items.
    if (mode.Options().exportJobs.isEmpty())
        mode.TellSkipped(told, model.Count());
    // The caller uses this list to choose between a usage error and status 1 when no row is left,
    // and to tell Finish that something was skipped.
    return skipped;
}

// The name and times given for every row; unset ones leave the row's own.
struct Overrides {
    // An unset member keeps the row's own value; a set one replaces it, even when it is empty
    // text.
    std::optional<QString> name;
    std::optional<QString> start;
    std::optional<QString> end;
};

Overrides OverridesOf(const QCommandLineParser &parser)
{
    Overrides given;
    // Each option's value goes into its own member through a pointer, so an option not given
    // leaves that member unset.
    for (auto [option, value] : {std::pair{"name", &given.name}, std::pair{"start", &given.start},
                                 std::pair{"end", &given.end}}) {
        if (parser.isSet(option))
            *value = parser.value(option);
    }
    return given;
}

// The overrides go through the same store rules as typed rows.
void ApplyOverrides(const Overrides &given, const QString &extension, TaskListModel &model)
{
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        // FillOutputRows gives the row's texts as the window would show them; only the given
        // overrides replace them before StoreOutputRows applies the same checks as typing.
        OutputRows typed = FillOutputRows(item, extension);
        typed.newFilename = given.name.value_or(typed.newFilename);
        typed.startTime = given.start.value_or(typed.startTime);
        typed.endTime = given.end.value_or(typed.endTime);
        StoreOutputRows(model, row, typed, extension);
        // The store keeps the old start for one past the end of the file;
        // here nobody sees the row change, so the item keeps the start
        // asked for and is refused with that cause.
        ltvItemData stored = model.ReadItem(row);
        const double start = common::TimeTextToSeconds(typed.startTime);
        // Example: for a 60 s file and --start 0:01:30, start is 90 > 60, so the stored start is
        // set back to 90 s and the driver refuses the item for that start. A negative, unknown
        // length skips this step.
        if (given.start && stored.LengthSec >= 0 && start > stored.LengthSec) {
            stored.StartTime = common::PreciseTimeText(start);
            model.WriteItem(row, kSlotStartTime, stored);
        }
    }
}

// Each item's command line; true when every item has one.
bool DryRun(const common::HeadlessMode &mode, const TaskListModel &model,
            const VideoRunSettings &settings)
{
    // Checks each row in this order: trim refusal, profile refusal, then option problems. The
    // first one found is told, and that row prints no command.
    bool allShown = true;
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        // An item the run would refuse has no command.
        if (const QString refusal = VideoDriver::TrimRefusal(item); !refusal.isEmpty()) {
            allShown = false;
            // Flushing first puts the commands already printed ahead of the message.
            common::ConsoleOut().flush();
            mode.Tell(common::LineSafeName(QFileInfo(item.InputFile).fileName()) + ": " + refusal);
            continue;
        }
        if (!settings.profileRefusal.isEmpty()) {
            allShown = false;
            common::ConsoleOut().flush();
            mode.Tell(common::LineSafeName(QFileInfo(item.InputFile).fileName()) + ": " +
                      settings.profileRefusal);
            continue;
        }
        const QString output = VideoDriver::OutputPathFor(item, row, settings);
        QString problem;
        const QString options = VideoDriver::ItemOptions(item, settings, &problem);
        if (!problem.isEmpty()) {
            allShown = false;
            common::ConsoleOut().flush();
            mode.Tell(common::LineSafeName(QFileInfo(item.InputFile).fileName()) + ": " + problem);
            continue;
        }
        // Two passes print two commands: first the pass that writes its log under logs, then the
        // item's command with the options SecondPassOptions builds from that same path. Without a
        // target size, a single command is printed.
        if (settings.twoPass && settings.targetBytes > 0) {
            // The pass log's folder is made only when the run makes it.
            const QString logs =
                QDir(settings.passLogFolder)
                    .filePath("velora-pass-" + QString::number(QCoreApplication::applicationPid()) +
                              "-XXXXXX");
            common::ConsoleOut() << VideoDriver::FirstPassCommand(item, options,
                                                                  settings.outputExtension, logs)
                                        .Text()
                                 << '\n'
                                 << VideoDriver::ItemCommand(
                                        item, VideoDriver::SecondPassOptions(options, logs), output,
                                        VideoDriver::PlanFor(item, settings))
                                        .Text()
                                 << '\n';
            continue;
        }
        common::ConsoleOut() << VideoDriver::ItemCommand(item, options, output,
                                                         VideoDriver::PlanFor(item, settings))
                                    .Text()
                             << '\n';
    }
    common::ConsoleOut().flush();
    return allShown;
}

int RunAndReport(const common::HeadlessMode &mode, TaskListModel &model,
                 common::TToolRunner &runner, const VideoRunSettings &settings, bool skipped)
{
    ConsoleReport report(mode);
    report.json = mode.Json();
    VideoDriver driver(model, runner, report);
    // A row with no entry in result.items gets a default ItemResult, so its output, reason and log
    // are empty; its status always comes from the model.
    const VideoRunResult result = common::RunStoppable(driver, settings, report);
    QList<common::HeadlessItem> items;
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        const common::ItemResult done = result.items.value(row);
        items << common::HeadlessItem{item.Status, done.output,
                                      QFileInfo(item.InputFile).fileName(), done.reason, done.log};
    }
    // skipped only marks that some path was left out; RunConvert and RunJob return whatever Finish
    // returns.
    return mode.Finish(items, result.end, skipped);
}

} // namespace

// Prints one tab-separated line per path, in the order given: the path, the duration text and the
// frame size. A refused path prints empty fields. Returns 1 when any path was refused or had no
// readable length, and 0 otherwise.
int RunProbe(const QString &programFolder, const QStringList &paths)
{
    const QString toolPath = programFolder + common::kTranscoderFileName;
    const common::HeadlessMode mode(VideoProgram());
    bool allRead = true;
    const auto sayWhy = [&mode](const QString &path, const QString &reason) {
        mode.Tell(common::LineSafeName(path) + ": " + reason);
    };
    // Why a path is not probed; empty when it is. An undecodable byte became
    // U+FFFD: the name we hold is not the file's. ffmpeg would wait for ever
    // on a FIFO: only regular files are probed.
    QStringList refusals;
    for (const QString &path : paths) {
        // Example: a name that holds U+FFFD is refused even if such a file exists, a folder gets
        // "not a regular file", and a missing path gets "no such file".
        refusals << (path.contains(QChar::ReplacementCharacter) ? "name is not valid UTF-8"
                     : common::IsRegularFile(path)              ? QString()
                     : QFileInfo::exists(path)                  ? "not a regular file"
                                                                : "no such file");
    }

    // All probes run at once (as many as the window runs); the lines come
    // out in the order of the paths, each as soon as it and those before it
    // are known.
    ProbeQueue probes(toolPath, ProbeCache());
    QHash<QString, ProbeResult> results;
    int printed = 0;
    // Resumes at printed on each call and stops at the first path whose result has not arrived. If
    // the third path's probe ends first, nothing prints until the first two are in. Refused paths
    // print without waiting.
    const auto printReady = [&] {
        for (; printed < paths.size(); ++printed) {
            const QString &path = paths.at(printed);
            if (!refusals.at(printed).isEmpty()) {
                allRead = false;
                common::ConsoleOut() << common::LineSafeName(path) << "\t\t\n";
                common::ConsoleOut().flush();
                sayWhy(path, refusals.at(printed));
                continue;
            }
            const auto found = results.constFind(path);
            if (found == results.constEnd())
                return;
            const ProbeResult &result = *found;
            // A duration text that converts to a negative value counts as unread.
            const bool read = common::TimeTextToSeconds(result.durationText) >= 0;
            allRead = allRead && read;
            // One leading space is dropped, so " 1920x1080" prints as "1920x1080".
            const QString size = result.frameSizeText.startsWith(' ') ? result.frameSizeText.mid(1)
                                                                      : result.frameSizeText;
            common::ConsoleOut() << common::LineSafeName(path) << '\t' << result.durationText
                                 << '\t' << size << '\n';
            common::ConsoleOut().flush();
            // When the tool itself cannot start, no path's own reason is told; the single start
            // error is told once after the wait.
            if (read || !probes.StartError().isEmpty())
                continue;
            if (!result.error.isEmpty())
                sayWhy(path, "the file cannot be read: " + result.error);
            else
                sayWhy(path, "no length could be read (Duration: " + result.durationText + ")");
        }
    };
    QObject::connect(&probes, &ProbeQueue::Probed,
                     [&](const QString &path, const ProbeResult &result) {
                         results.insert(path, result);
                         printReady();
                     });
    QSet<QString> queued;
    for (int i = 0; i < paths.size(); ++i) {
        // A path given twice is probed once and printed twice.
        if (refusals.at(i).isEmpty() && !queued.contains(paths.at(i))) {
            queued.insert(paths.at(i));
            probes.Add(paths.at(i));
        }
    }
    // This first call prints any refused paths at the head of the list before a probe ends; the
    // call after WaitAll prints whatever remains.
    printReady();
    probes.WaitAll();
    printReady();
    if (!probes.StartError().isEmpty())
        mode.Tell("cannot start " + toolPath + ": " + probes.StartError());
    return allRead ? 0 : 1;
}

int ListProfiles(const QString &programFolder)
{
    // Lists profiles as the video window's profile box does, using the same hiddenProfiles flag.
    common::PrintLines(common::ProfileListLines(programFolder, VideoProgram().hiddenProfiles));
    return 0;
}

namespace {

// The given path of each row: a file as it was typed (a relative one stays
// relative), a file found in a folder under the folder as typed.
QString GivenPath(const QStringList &given, const QString &input)
{
    // The first given path that matches wins. Example: with "clips" typed in /work, a row
    // /work/clips/a.mkv becomes "clips/a.mkv"; a row that matches no given path keeps its absolute
    // input.
    for (const QString &path : given) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (absolute == input)
            return path;
        if (input.startsWith(absolute + '/'))
            return QDir(path).filePath(input.mid(absolute.size() + 1));
    }
    return input;
}

// --export-jobs: a job file per row; nothing is converted.
int ExportJobs(const common::HeadlessMode &mode, const QString &programFolder,
               const TaskListModel &model, const VideoRunSettings &settings)
{
    const QCommandLineParser &parser = mode.Parser();
    // The run document is built once from the mode and the tracks, and each row's job is made from
    // it. TargetBytes is turned into megabytes, so 700000000 bytes gives 700.
    const common::JobDocument run =
        RunJob(programFolder, mode.ProfileName(), mode.ProfileFile(), mode.Rows(), mode.Policy(),
               settings.tracks, mode.TargetBytes() / 1e6, mode.TwoPassEncoding(), QString());
    // A profile that reads as empty stops the export before any job file is written.
    if (run.profile.text.isEmpty()) {
        mode.Tell("the profile " + mode.ProfileFile() + " cannot be read");
        return 1;
    }
    // An --output given on the command line goes into the jobs as typed; otherwise the mode's
    // output folder is used.
    const QString folder = parser.isSet("output") ? parser.value("output") : mode.OutputFolder();
    // The positional arguments are expanded again so GivenPath can map each row back to what was
    // typed.
    const QStringList given = common::CommandLinePaths(parser.positionalArguments());
    QList<common::JobDocument> jobs;
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        jobs << RowJob(run, item, GivenPath(given, item.InputFile), folder,
                       settings.outputExtension);
    }
    return common::TellJobFiles(mode, common::WriteJobFiles(mode.Options().exportJobs, jobs));
}

} // namespace

int RunConvert(const QString &programFolder, const QStringList &arguments)
{
    common::HeadlessMode mode(VideoProgram());
    // Each check returns its status at once, in this order, so trims are refused before the tool
    // or the files are touched.
    if (const int status = ParseOptions(mode, arguments))
        return status;
    if (const int status = mode.Prepare(programFolder))
        return status;
    if (const int status = CheckTrim(mode))
        return status;
    common::TrackSettings tracks;
    if (const int status = ReadTrackOptions(mode, &tracks))
        return status;
    common::TToolRunner runner(programFolder + common::kTranscoderFileName);
    TaskListModel model;
    const QList<SkippedPath> skipped =
        AddInputs(mode, runner, model, mode.Parser().positionalArguments());
    // With no rows and nothing skipped, no inputs were given, which is a usage error. If paths
    // were skipped, their lines have already said why, and the status is 1.
    if (model.Count() == 0)
        return mode.Exit(skipped.isEmpty() ? mode.UsageError("no input files") : 1);
    // Runs after probing because ApplyOverrides compares the start with each row's probed length.
    ApplyOverrides(OverridesOf(mode.Parser()), mode.OutputExtension(), model);

    VideoRunSettings settings;
    settings.outputFolder = mode.OutputFolder();
    settings.outputExtension = mode.OutputExtension();
    settings.UseProfile(mode.ProfileFile(), mode.Rows());
    settings.rename = mode.Policy() == common::Preferences::Overwrite::Rename;
    settings.tracks = tracks;
    settings.UseTargetSize(mode.TargetBytes(), mode.TwoPassEncoding(), mode.ProfileFile(),
                           mode.Rows(), programFolder);
    settings.itemsAtOnce = mode.ItemsAtOnce();
    settings.retries = mode.Retries();
    // Export is checked before the dry run, so with both options the jobs are written and no
    // commands are printed.
    if (!mode.Options().exportJobs.isEmpty())
        return ExportJobs(mode, programFolder, model, settings);
    if (mode.Options().dryRun)
        return DryRun(mode, model, settings) && skipped.isEmpty() ? 0 : 1;
    return RunAndReport(mode, model, runner, settings, !skipped.isEmpty());
}

// Runs one saved job file. Its format, transcoder version, profile, row, output and work folders
// and trim pair are all checked, and each failure exits through a usage error before any probe.
int RunJob(const QString &programFolder, const QStringList &arguments)
{
    common::HeadlessMode mode(VideoProgram());
    QString file;
    bool acceptVersionChange = false;
    if (const int status = mode.ParseJob(arguments, &file, &acceptVersionChange))
        return status;
    common::JobDocument job;
    QString why;
    if (!common::ReadJobFile(file, "vidconv", &job, &why))
        return mode.Exit(mode.UsageError(common::LineSafeName(file) + ": " + why));
    const QString toolPath = programFolder + common::kTranscoderFileName;
    // Versions are compared as exact texts; --accept-version-change lets a differing one run.
    if (const QString here = common::TranscoderVersion(toolPath);
        here != job.transcoderVersion && !acceptVersionChange)
        return mode.Exit(mode.UsageError(common::LineSafeName(file) +
                                         ": the job was made with transcoder version \"" +
                                         job.transcoderVersion + "\", this machine has \"" + here +
                                         "\"; --accept-version-change runs it anyway"));
    const common::JobProfileFile profile(job.profile);
    if (!profile.Ok())
        return mode.Exit(mode.UsageError(common::LineSafeName(file) + ": " + profile.Why()));
    VideoJobRow row;
    if (!ReadRowJob(job, profile.Extension(), &row, &why))
        return mode.Exit(mode.UsageError(common::LineSafeName(file) + ": " + why));
    // The folders pass the checks of --output and of the work folder.
    if (const QString problem = common::ConsoleOutputFolderProblem(row.outputFolder);
        !problem.isEmpty())
        return mode.Exit(mode.UsageError(problem));
    // Without a work folder of its own, the job's two passes use this user's.
    const bool twoPasses = job.targetSizeMB > 0 && job.twoPass && !job.workFolder.isEmpty();
    const QString workFolder = common::ResolvedJobPath(job.workFolder);
    // A dry run skips the work folder check; otherwise a missing or refused folder stops the job.
    if (twoPasses && !mode.Options().dryRun) {
        const QString refusal = QFileInfo(workFolder).isDir()
                                    ? common::FolderRefusal(workFolder, "work folder")
                                    : "The work folder does not exist (" + job.workFolder + ")";
        if (!refusal.isEmpty())
            return mode.Exit(mode.UsageError(refusal));
    }
    // The trim must be both times or neither: a start without an end, or a value that is not a
    // time in either, fails.
    if (job.trimStart.isEmpty() != job.trimEnd.isEmpty() ||
        (!job.trimStart.isEmpty() &&
         !(common::IsTimeText(job.trimStart) && common::IsTimeText(job.trimEnd))))
        return mode.Exit(
            mode.UsageError(common::LineSafeName(file) + ": its trim is not a pair of times"));

    common::TToolRunner runner(toolPath);
    TaskListModel model;
    // The job's input goes through the same AddInputs as the command line, probing included.
    const QList<SkippedPath> skipped = AddInputs(mode, runner, model, {row.input});
    if (model.Count() == 0)
        return mode.Exit(1);
    Overrides given;
    given.name = row.rows.newFilename;
    // The job's times override the row only when the job has a trim; otherwise the row keeps its
    // own times.
    if (!job.trimStart.isEmpty()) {
        given.start = row.rows.startTime;
        given.end = row.rows.endTime;
    }
    ApplyOverrides(given, profile.Extension(), model);

    VideoRunSettings settings;
    settings.outputFolder = row.outputFolder;
    settings.outputExtension = profile.Extension();
    settings.UseProfile(profile.Path(), profile.Rows());
    settings.rename = job.overwrite == common::Preferences::Overwrite::Rename;
    settings.tracks = job.tracks;
    // The job stores its target in megabytes; multiplying by 1e6 gives bytes again, the inverse of
    // ExportJobs.
    settings.UseTargetSize(job.targetSizeMB * 1e6, job.twoPass, profile.Path(), profile.Rows(),
                           programFolder);
    if (twoPasses)
        settings.passLogFolder = workFolder;
    // Unlike RunConvert, the dry run's status here ignores skipped paths.
    if (mode.Options().dryRun)
        return DryRun(mode, model, settings) ? 0 : 1;
    return RunAndReport(mode, model, runner, settings, !skipped.isEmpty());
}

} // namespace video
