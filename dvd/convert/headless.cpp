/*
 * Runs the command-line conversion of a disc and the running of a saved job file. RunConvert
 * checks the options, loads the source into a tree, checks the items, puts the per-item choices
 * and trims on them, sets the volume name and builds the run settings. It then either writes job
 * files or runs the driver. RunJob reads a job, checks its transcoder version and profile, lays it
 * over the local preferences, loads the disc, finds the job's one node, checks it again against
 * this disc and runs it through the same RunAndReport. Every step returns a status, and the next
 * step runs only when that status is 0.
 */
#include "dvd/convert/headless.h"

#include "common/headless.h"
#include "common/program_folder.h"
#include "common/run.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/convert/dvd_job.h"
#include "dvd/disc/dvd_loader.h"

#include <QDir>
#include <QFileInfo>

namespace dvd {

namespace {

// RunConvert, RunJob and ListProfiles all build from this one description, so they share the
// program name and which profiles are listed.
common::HeadlessProgram DvdProgram()
{
    common::HeadlessProgram program;
    program.name = "dvdconv";
    program.program = common::Program::Dvd;
    program.hiddenProfiles = false; // the profile box lists visible profiles only
    program.offersAsk = true;
    return program;
}

// Start errors and track notes go to the mode's Tell. Item names are passed through LineSafeName
// before they are printed.
class ConsoleReport : public common::ConsoleRunReport<DvdDriverReport> {
public:
    explicit ConsoleReport(const common::HeadlessMode &mode) : mode_(mode) {}
    void ShowError(const QString &text) override { mode_.Tell(text); }
    // Asked whether to replace an existing output, the command line says No.
    bool AskOverwrite(const QString &) override { return false; }
    void ItemNote(const QString &name, const QString &note) override
    {
        mode_.Tell(common::LineSafeName(name) + ": " + note);
    }

private:
    const common::HeadlessMode &mode_;
};

// A position in a combo box as the window shows it, counted from 0; -1 when
// not given.
bool ReadIndex(const QCommandLineParser &parser, const QString &name, int *value)
{
    *value = -1;
    // An absent option leaves -1 and counts as success; "--angle 2" gives 2, while "--angle x" or
    // "--angle -1" fails.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok);
    return ok && *value >= 0;
}

// The DVD's own options and their checks before anything is read.
int ParseOptions(common::HeadlessMode &mode, const QStringList &arguments)
{
    // The DVD's own options are added to the common ones before parsing, so Parse knows them all.
    mode.AddOptions({{"title", "", "N"},
                     {"chapter", "", "T:C"},
                     {"all-chapters", ""},
                     {"volume", "", "NAME"},
                     {"audio", "", "K"},
                     {"subtitle", "", "K"},
                     {"angle", "", "K"},
                     {"start", "", "TIME"},
                     {"end", "", "TIME"},
                     {"one-pass", ""},
                     {"two-pass", ""},
                     {"deinterlace", "", "auto|off|always"},
                     {"work-dir", "", "DIR"},
                     {"subtitle-mode", "", "burn|track|forced"},
                     {"keep-sound", ""}});
    // A nonzero status from Parse ends the conversion before any check below.
    if (const int status = mode.Parse(arguments))
        return status;
    const QCommandLineParser &parser = mode.Parser();
    if (parser.isSet("one-pass") && parser.isSet("two-pass"))
        return mode.UsageError("--one-pass and --two-pass exclude each other");
    // LoadSource and ExportJobs rely on this check: they take the first positional argument
    // without checking again.
    if (parser.positionalArguments().size() != 1)
        return mode.UsageError("--convert needs exactly one DVD source");
    if (parser.isSet("start") != parser.isSet("end"))
        return mode.UsageError("--start and --end go together");
    // Only the three names pass here, so later code treats any deinterlace value other than auto
    // or off as always.
    if (parser.isSet("deinterlace") &&
        !QStringList{"auto", "off", "always"}.contains(parser.value("deinterlace")))
        return mode.UsageError("--deinterlace takes auto, off or always");
    static const QStringList modes{"burn", "track", "forced"};
    if (parser.isSet("subtitle-mode") && !modes.contains(parser.value("subtitle-mode")))
        return mode.UsageError("--subtitle-mode takes burn, track or forced");
    return 0;
}

// The track settings: the stored ones, each replaced by its option.
common::TrackSettings TrackSettingsOf(const common::HeadlessMode &mode)
{
    // The stored settings are the base, and each option given replaces its part. --keep-sound can
    // only switch copying on, never off.
    common::TrackSettings tracks = mode.StoredPreferences().tracks;
    const QCommandLineParser &parser = mode.Parser();
    if (parser.isSet("subtitle-mode")) {
        const QString given = parser.value("subtitle-mode");
        // ParseOptions has already refused other values, so anything other than "track" or
        // "forced" here is "burn".
        tracks.subtitleMode = given == "track"    ? common::TrackSettings::SubtitleMode::Track
                              : given == "forced" ? common::TrackSettings::SubtitleMode::Forced
                                                  : common::TrackSettings::SubtitleMode::Burn;
    }
    if (parser.isSet("keep-sound"))
        tracks.keepSound = true;
    return tracks;
}

// Every value of a repeatable position option, counted from 0.
bool ReadIndexes(const QCommandLineParser &parser, const QString &name, QList<int> *values)
{
    // Duplicates are dropped, but the order given is kept: "--audio 2 --audio 0 --audio 2" gives
    // [2, 0], so 2 becomes the main track.
    values->clear();
    for (const QString &text : parser.values(name)) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 0)
            return false;
        if (!values->contains(value))
            *values << value;
    }
    return true;
}

// The disc's tree, or the status to end with.
int LoadSource(const common::HeadlessMode &mode, TaskTreeModel &tree, TDVDInformation &info)
{
    // A source that DvdSourceFor refuses is a usage error with the reason. A failed load ends with
    // 1 and the loader's own message. A disc without titles is a usage error.
    const QString given = mode.Parser().positionalArguments().first();
    const QString source = DvdSourceFor(given);
    if (source.isEmpty())
        return mode.UsageError(given + ": " + DvdSourceRefusal(given));
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        mode.Tell(loaded.error);
        return 1;
    }
    if (tree.IsEmpty())
        return mode.UsageError("the DVD has no titles");
    return 0;
}

// The items: the chosen titles and chapters, else the longest title.
int CheckItems(const common::HeadlessMode &mode, TaskTreeModel &tree)
{
    const QCommandLineParser &parser = mode.Parser();
    // Titles count from 1. An out-of-range or non-number value ends the run before anything is
    // checked beyond it.
    for (const QString &text : parser.values("title")) {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < 1 || number > tree.rowCount())
            return mode.UsageError("no title " + text);
        tree.SetChecked(tree.index(number - 1, 0), true);
    }
    for (const QString &text : parser.values("chapter")) {
        // "2:3" checks the third chapter of the second title; "2", "2:3:4" and chapter 0 are
        // refused by the size and range tests.
        const QStringList parts = text.split(':');
        bool okTitle = false, okChapter = false;
        const int title = parts.value(0).toInt(&okTitle);
        const int chapter = parts.value(1).toInt(&okChapter);
        if (parts.size() != 2 || !okTitle || !okChapter || title < 1 || title > tree.rowCount() ||
            chapter < 1 || chapter > tree.rowCount(tree.index(title - 1, 0)))
            return mode.UsageError("no chapter " + text);
        tree.SetChecked(tree.index(chapter - 1, 0, tree.index(title - 1, 0)), true);
    }
    // --all-chapters adds to what --title and --chapter checked.
    if (parser.isSet("all-chapters"))
        tree.CheckAll(TaskTreeModel::CheckKind::Chapters);
    // The longest title is used only when no option checked anything.
    if (tree.CheckedNodes().isEmpty())
        CheckLongestTitle(tree);
    return 0;
}

// --start and --end on one item, kept within it and longer than a frame.
int TrimItem(const common::HeadlessMode &mode, TaskTreeModel &tree, const QModelIndex &node,
             double frameLength)
{
    const QCommandLineParser &parser = mode.Parser();
    // The times are compared here without slack, so a trim must lie strictly within the node's
    // full seconds before ApplyTrim applies its own checks, including the one-frame minimum.
    const double start = common::TimeTextToSeconds(parser.value("start"));
    const double end = common::TimeTextToSeconds(parser.value("end"));
    const TTaskNodeData &data = tree.Node(node);
    if (start < data.FullStartSec || end > data.FullEndSec || end <= start)
        return mode.UsageError(QString("--start and --end must lie within %1 (%2 to %3)")
                                   .arg(data.OutputBaseName, data.FullStartText, data.FullEndText));
    // The fraction goes through to the passes: whole seconds would make 1.5
    // to 2 a trim of nothing.
    QString why;
    if (!ApplyTrim(tree, node, common::PreciseTimeText(start), common::PreciseTimeText(end),
                   frameLength, &why))
        return mode.UsageError(why + " (--start, --end)");
    return 0;
}

// The window's per-item choices (audio, subtitle, angle, trim) on each item.
int ApplyChoices(const common::HeadlessMode &mode, TaskTreeModel &tree, const TDVDInformation &info)
{
    const QCommandLineParser &parser = mode.Parser();
    // The options are read once, then checked against each checked item's title, because titles
    // differ in their tracks and angles.
    QList<int> audios, subtitles;
    int angle = -1;
    if (!ReadIndexes(parser, "audio", &audios) || !ReadIndexes(parser, "subtitle", &subtitles) ||
        !ReadIndex(parser, "angle", &angle))
        return mode.UsageError("--audio, --subtitle and --angle take a position counted from 0");
    // Several tracks are ticked in a list, which the window offers only
    // with subtitles kept as tracks.
    if (TrackSettingsOf(mode).subtitleMode != common::TrackSettings::SubtitleMode::Track &&
        (audios.size() > 1 || subtitles.size() > 1))
        return mode.UsageError("more than one --audio or --subtitle needs --subtitle-mode track");
    // The first position of each list is the item's single choice; --audio 1 --audio 3 makes track
    // 1 the main one and ticks both.
    const int audio = audios.isEmpty() ? -1 : audios.first();
    const int subtitle = subtitles.isEmpty() ? -1 : subtitles.first();
    for (const QModelIndex &node : tree.CheckedNodes()) {
        const TTaskNodeData &title = tree.Node(tree.TitleOf(node));
        const QString name = tree.Node(node).OutputBaseName;
        for (const int position : audios) {
            // One item whose title lacks a given position ends the whole run before anything is
            // converted.
            if (position >= title.AudioTracks.size())
                return mode.UsageError(name + " has no audio track " + QString::number(position));
        }
        for (const int position : subtitles) {
            if (position >= title.SubtitleNames.size())
                return mode.UsageError(name + " has no subtitle " + QString::number(position));
        }
        if (angle >= title.AngleCount)
            return mode.UsageError(name + " has no angle " + QString::number(angle));
        // On the node itself only: chapters keep their own choices.
        TTaskNodeData &own = tree.Node(node);
        // The audio choice sets both indexes at once, so the language choice follows the track.
        if (audio >= 0)
            own.AudioIndex = own.AudioLanguageIndex = audio;
        if (subtitle >= 0)
            own.SubtitleIndex = subtitle;
        // A list is stored only with two or more positions; a single position is just the index
        // set above.
        if (audios.size() > 1)
            own.AudioChecks = audios;
        if (subtitles.size() > 1)
            own.SubtitleChecks = subtitles;
        if (angle >= 0)
            own.AngleIndex = angle;
        // The frame length comes from the disc, so the minimum trim is one frame of its video.
        if (parser.isSet("start")) {
            if (const int status = TrimItem(mode, tree, node, DvdDriver::FrameLength(info)))
                return status;
        }
    }
    return 0;
}

// --work-dir, else the settings' Work Dir. A typed folder must exist: the
// run would otherwise fall back to the default one without a word.
int ChooseWorkFolder(const common::HeadlessMode &mode, const QString &programFolder,
                     QString *folder)
{
    *folder = mode.StoredPreferences().workDir;
    // origin names where the folder came from; it is appended to a refusal so the user knows which
    // setting to change.
    QString origin = "Work Dir in " + mode.PreferencesFile();
    if (mode.Parser().isSet("work-dir")) {
        // A typed relative folder is kept as an absolute path, so the run uses the same folder
        // that was checked.
        const QFileInfo typed(mode.Parser().value("work-dir"));
        if (!typed.isDir())
            return mode.UsageError("The work folder does not exist (" + typed.filePath() + ")");
        *folder = typed.absoluteFilePath();
        origin = "--work-dir";
    }
    // A dry run writes nothing there.
    if (mode.Options().dryRun)
        return 0;
    // Only a real run checks that the folder can be written into; a dry run still needs a typed
    // folder to exist.
    if (const QString refusal = DvdDriver::WorkFolderRefusal(*folder, programFolder);
        !refusal.isEmpty())
        return mode.UsageError(refusal + " (" + origin + ")");
    return 0;
}

// The run's settings from the common choices, the preferences and the
// DVD's own options.
int MakeSettings(const common::HeadlessMode &mode, const QString &programFolder,
                 DvdRunSettings *settings)
{
    QString workFolder;
    if (const int status = ChooseWorkFolder(mode, programFolder, &workFolder))
        return status;
    // The stored preferences with the command line's choices put in.
    common::Preferences preferences = mode.StoredPreferences();
    // The mode's overwrite policy and target size replace the stored ones; the size is passed on
    // in megabytes.
    preferences.SetPolicy(mode.Policy());
    preferences.targetSizeMB = mode.TargetBytes() / 1e6;
    const QCommandLineParser &parser = mode.Parser();
    // The pass setting changes only when a flag is given: --one-pass gives true and --two-pass
    // gives false.
    if (parser.isSet("one-pass") || parser.isSet("two-pass"))
        preferences.onePass = parser.isSet("one-pass");
    using Deinterlace = common::Preferences::Deinterlace;
    const QString deinterlace = parser.value("deinterlace");
    if (parser.isSet("deinterlace"))
        preferences.deinterlace = deinterlace == "auto"  ? Deinterlace::Auto
                                  : deinterlace == "off" ? Deinterlace::Off
                                                         : Deinterlace::Always;
    preferences.tracks = TrackSettingsOf(mode);
    *settings = DvdRunSettings::From(preferences, mode.OutputFolder(), workFolder, programFolder,
                                     mode.ProfileFile(), mode.Rows(), mode.OutputExtension());
    return 0;
}

// --export-jobs: a job file per checked item; nothing is converted.
int ExportJobs(const common::HeadlessMode &mode, const TaskTreeModel &tree,
               const DvdRunSettings &settings)
{
    const QCommandLineParser &parser = mode.Parser();
    // The work folder is written into the jobs only when --work-dir was typed; otherwise it is
    // empty, and whoever runs the job uses their own Work Dir.
    const common::JobDocument run =
        RunJob(mode.ProfileName(), settings,
               parser.isSet("work-dir") ? parser.value("work-dir") : QString());
    // The profile text is empty when RunJob could not embed the profile file, so there would be
    // nothing to rebuild the profile from.
    if (run.profile.text.isEmpty()) {
        mode.Tell("the profile " + settings.profileFile + " cannot be read");
        return 1;
    }
    // --output is written as typed, and the source as given rather than the resolved DVD source,
    // so each job keeps the user's paths for ResolvedJobPath to resolve later.
    const QString folder = parser.isSet("output") ? parser.value("output") : mode.OutputFolder();
    const QString source = parser.positionalArguments().first();
    QList<common::JobDocument> jobs;
    for (const QModelIndex &node : tree.CheckedNodes())
        jobs << NodeJob(run, tree, node, source, folder, settings.outputExtension);
    return common::TellJobFiles(mode, common::WriteJobFiles(mode.Options().exportJobs, jobs));
}

int RunAndReport(const common::HeadlessMode &mode, TaskTreeModel &tree, TDVDInformation &info,
                 const DvdRunSettings &settings)
{
    const QString folder = settings.programFolder;
    // Both tools are taken from the program folder: the encoder does the rip and the transcoder
    // produces the output.
    common::TToolRunner rip(folder + common::kEncoderFileName);
    common::TToolRunner transcode(folder + common::kTranscoderFileName);
    ConsoleReport report(mode);
    report.json = mode.Json();
    DvdDriver driver(tree, info, rip, transcode, report);
    // A dry run prints the command lines DryRun builds and starts no tool; a refused profile ends
    // with 1 instead.
    if (mode.Options().dryRun) {
        // A refused profile has no command lines to show.
        if (const QString refusal = settings.ProfileRefusal(); !refusal.isEmpty()) {
            mode.Tell(refusal);
            return 1;
        }
        common::PrintLines(driver.DryRun(settings));
        return 0;
    }
    // In JSON mode the mode is told before the run, with an empty list and the number of checked
    // items.
    if (mode.Json())
        mode.TellSkipped({}, int(tree.CheckedNodes().size()));
    const DvdRunResult result = common::RunStoppable(driver, settings, report);
    QList<common::HeadlessItem> items;
    // Each driver result becomes one line for the mode: status text, output path, file name,
    // reason and log.
    for (const DvdItemResult &item : result.items)
        items << common::HeadlessItem{common::StatusText(item.status), item.output,
                                      QFileInfo(item.output).fileName(), item.reason, item.log};
    return mode.Finish(items, result.end);
}

} // namespace

int ListProfiles(const QString &programFolder)
{
    common::PrintLines(common::ProfileListLines(programFolder, DvdProgram().hiddenProfiles));
    return 0;
}

// The order matters: the choices need the loaded tree and its checks, and the volume name must be
// on the tree before the settings and the output names are made.
int RunConvert(const QString &programFolder, const QStringList &arguments)
{
    common::HeadlessMode mode(DvdProgram());
    if (const int status = ParseOptions(mode, arguments))
        return status;
    if (const int status = mode.Prepare(programFolder))
        return status;
    TaskTreeModel tree;
    TDVDInformation info;
    if (const int status = LoadSource(mode, tree, info))
        return status;
    if (const int status = CheckItems(mode, tree))
        return status;
    if (const int status = ApplyChoices(mode, tree, info))
        return status;
    // --volume replaces the disc's own name on both the information and the tree, so every output
    // name starts with it.
    if (mode.Parser().isSet("volume"))
        info.VolumeName = mode.Parser().value("volume");
    tree.SetVolumeName(info.VolumeName);
    DvdRunSettings settings;
    if (const int status = MakeSettings(mode, programFolder, &settings))
        return status;
    // Exporting jobs ends here; nothing is converted.
    if (!mode.Options().exportJobs.isEmpty())
        return ExportJobs(mode, tree, settings);
    return RunAndReport(mode, tree, info, settings);
}

int RunJob(const QString &programFolder, const QStringList &arguments)
{
    common::HeadlessMode mode(DvdProgram());
    QString file;
    bool acceptVersionChange = false;
    if (const int status = mode.ParseJob(arguments, &file, &acceptVersionChange))
        return status;
    // Every refusal starts with the job file's name and ends through mode.Exit.
    const QString named = common::LineSafeName(file) + ": ";
    const auto refuse = [&mode, &named](const QString &why) {
        return mode.Exit(mode.UsageError(named + why));
    };
    common::JobDocument job;
    QString why;
    if (!common::ReadJobFile(file, "dvdconv", &job, &why))
        return refuse(why);
    // A job made with another transcoder version is refused unless --accept-version-change was
    // given.
    if (const QString here = common::TranscoderVersion(programFolder + common::kTranscoderFileName);
        here != job.transcoderVersion && !acceptVersionChange)
        return refuse("the job was made with transcoder version \"" + job.transcoderVersion +
                      "\", this machine has \"" + here +
                      "\"; --accept-version-change runs it anyway");
    const common::JobProfileFile profile(job.profile);
    if (!profile.Ok())
        return refuse(profile.Why());
    // The output folder is the folder of the job's resolved output path, and it must be usable for
    // the console before anything is loaded.
    const QString output = common::ResolvedJobPath(job.output);
    const QString outputFolder = QFileInfo(output).absolutePath();
    if (const QString problem = common::ConsoleOutputFolderProblem(outputFolder);
        !problem.isEmpty())
        return mode.Exit(mode.UsageError(problem));

    // The preferences of whoever runs the job, the job's choices put in.
    const QString preferencesFile =
        common::PreferencesFilePath(programFolder, common::Program::Dvd);
    common::Preferences preferences =
        common::LoadPreferences(preferencesFile, "Main", common::Program::Dvd, programFolder);
    ApplyJobSettings(job, &preferences);
    // The local Work Dir is used unless the job names a folder; a named folder must exist here.
    QString workFolder = preferences.workDir;
    if (!job.workFolder.isEmpty()) {
        workFolder = common::ResolvedJobPath(job.workFolder);
        if (!QFileInfo(workFolder).isDir())
            return refuse("The work folder does not exist (" + job.workFolder + ")");
    }
    // As with --convert, only a real run checks that the work folder can be written into.
    if (!mode.Options().dryRun) {
        if (const QString refusal = DvdDriver::WorkFolderRefusal(workFolder, programFolder);
            !refusal.isEmpty())
            return refuse(refusal);
    }

    const QString source = DvdSourceFor(common::ResolvedJobPath(job.input));
    if (source.isEmpty())
        return refuse(job.input + ": " + DvdSourceRefusal(common::ResolvedJobPath(job.input)));
    TaskTreeModel tree;
    TDVDInformation info;
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        mode.Tell(loaded.error);
        return mode.Exit(1);
    }
    const QModelIndex node = NodeOfChoices(tree, job.item, &why);
    if (!node.isValid())
        return refuse(why);
    // The node is checked first, then its tracks, angle and trim are taken from the job; any
    // choice this disc's title lacks refuses the job.
    tree.SetChecked(node, true);
    if (!ApplyNodeChoices(tree, node, job.item, &why))
        return refuse(why);
    // A trim is applied only when the job has a start text; NodeJob writes one only for a trimmed
    // node.
    if (!job.trimStart.isEmpty() &&
        !ApplyTrim(tree, node, job.trimStart, job.trimEnd, DvdDriver::FrameLength(info), &why))
        return refuse(why);
    if (job.item.contains("volume"))
        info.VolumeName = job.item.value("volume").toString();
    tree.SetVolumeName(info.VolumeName);
    // The output is the job's: the disc, the volume and the profile give
    // that name again, or the job was changed.
    const QString expected =
        DvdDriver::OutputPathFor(tree, node, outputFolder, profile.Extension());
    if (QFileInfo(expected).fileName() != QFileInfo(output).fileName())
        return refuse("its output \"" + QFileInfo(output).fileName() +
                      "\" is not the name this item makes (\"" + QFileInfo(expected).fileName() +
                      "\")");
    // The profile comes from the job's embedded copy, and everything else comes from the merged
    // preferences.
    const DvdRunSettings settings =
        DvdRunSettings::From(preferences, outputFolder, workFolder, programFolder, profile.Path(),
                             profile.Rows(), profile.Extension());
    return RunAndReport(mode, tree, info, settings);
}

} // namespace dvd
