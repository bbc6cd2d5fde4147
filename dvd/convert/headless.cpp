#include "dvd/convert/headless.h"

#include "common/headless.h"
#include "common/program_folder.h"
#include "common/run.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/disc/dvd_loader.h"

#include <QFileInfo>

namespace dvd {

namespace {

common::HeadlessProgram DvdProgram()
{
    common::HeadlessProgram program;
    program.name = "dvdconv";
    program.program = common::Program::Dvd;
    program.hiddenProfiles = false; // the profile box lists visible profiles only
    program.offersAsk = true;
    return program;
}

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
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok);
    return ok && *value >= 0;
}

// The DVD's own options and their checks before anything is read.
int ParseOptions(common::HeadlessMode &mode, const QStringList &arguments)
{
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
    if (const int status = mode.Parse(arguments))
        return status;
    const QCommandLineParser &parser = mode.Parser();
    if (parser.isSet("one-pass") && parser.isSet("two-pass"))
        return mode.UsageError("--one-pass and --two-pass exclude each other");
    if (parser.positionalArguments().size() != 1)
        return mode.UsageError("--convert needs exactly one DVD source");
    if (parser.isSet("start") != parser.isSet("end"))
        return mode.UsageError("--start and --end go together");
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
    common::TrackSettings tracks = mode.StoredPreferences().tracks;
    const QCommandLineParser &parser = mode.Parser();
    if (parser.isSet("subtitle-mode")) {
        const QString given = parser.value("subtitle-mode");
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
    for (const QString &text : parser.values("title")) {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < 1 || number > tree.rowCount())
            return mode.UsageError("no title " + text);
        tree.SetChecked(tree.index(number - 1, 0), true);
    }
    for (const QString &text : parser.values("chapter")) {
        const QStringList parts = text.split(':');
        bool okTitle = false, okChapter = false;
        const int title = parts.value(0).toInt(&okTitle);
        const int chapter = parts.value(1).toInt(&okChapter);
        if (parts.size() != 2 || !okTitle || !okChapter || title < 1 || title > tree.rowCount() ||
            chapter < 1 || chapter > tree.rowCount(tree.index(title - 1, 0)))
            return mode.UsageError("no chapter " + text);
        tree.SetChecked(tree.index(chapter - 1, 0, tree.index(title - 1, 0)), true);
    }
    if (parser.isSet("all-chapters"))
        tree.CheckAll(TaskTreeModel::CheckKind::Chapters);
    if (tree.CheckedNodes().isEmpty())
        CheckLongestTitle(tree);
    return 0;
}

// --start and --end on one item, kept within it and longer than a frame.
int TrimItem(const common::HeadlessMode &mode, TaskTreeModel &tree, const QModelIndex &node,
             double frameLength)
{
    const QCommandLineParser &parser = mode.Parser();
    const double start = common::TimeTextToSeconds(parser.value("start"));
    const double end = common::TimeTextToSeconds(parser.value("end"));
    const TTaskNodeData &data = tree.Node(node);
    if (start < data.FullStartSec || end > data.FullEndSec || end <= start)
        return mode.UsageError(QString("--start and --end must lie within %1 (%2 to %3)")
                                   .arg(data.OutputBaseName, data.FullStartText, data.FullEndText));
    if (end - start < frameLength)
        return mode.UsageError("The end time must be after the start time. (--start, --end)");
    // The fraction goes through to the passes: whole seconds would make 1.5
    // to 2 a trim of nothing.
    tree.SetTrim(node, common::PreciseTimeText(start), common::PreciseTimeText(end));
    return 0;
}

// The window's per-item choices (audio, subtitle, angle, trim) on each item.
int ApplyChoices(const common::HeadlessMode &mode, TaskTreeModel &tree, const TDVDInformation &info)
{
    const QCommandLineParser &parser = mode.Parser();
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
    const int audio = audios.isEmpty() ? -1 : audios.first();
    const int subtitle = subtitles.isEmpty() ? -1 : subtitles.first();
    for (const QModelIndex &node : tree.CheckedNodes()) {
        const TTaskNodeData &title = tree.Node(tree.TitleOf(node));
        const QString name = tree.Node(node).OutputBaseName;
        for (const int position : audios) {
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
        if (audio >= 0)
            own.AudioIndex = own.AudioLanguageIndex = audio;
        if (subtitle >= 0)
            own.SubtitleIndex = subtitle;
        if (audios.size() > 1)
            own.AudioChecks = audios;
        if (subtitles.size() > 1)
            own.SubtitleChecks = subtitles;
        if (angle >= 0)
            own.AngleIndex = angle;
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
    QString origin = "Work Dir in " + mode.PreferencesFile();
    if (mode.Parser().isSet("work-dir")) {
        const QFileInfo typed(mode.Parser().value("work-dir"));
        if (!typed.isDir())
            return mode.UsageError("The work folder does not exist (" + typed.filePath() + ")");
        *folder = typed.absoluteFilePath();
        origin = "--work-dir";
    }
    // A dry run writes nothing there.
    if (mode.Options().dryRun)
        return 0;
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
    settings->outputFolder = mode.OutputFolder();
    settings->programFolder = programFolder;
    if (const int status = ChooseWorkFolder(mode, programFolder, &settings->workFolder))
        return status;
    settings->profileFile = mode.ProfileFile();
    settings->rows = mode.Rows();
    settings->outputExtension = mode.OutputExtension();
    settings->policy = mode.Policy();
    const QCommandLineParser &parser = mode.Parser();
    settings->targetBytes = mode.TargetBytes();
    settings->onePass = parser.isSet("one-pass")   ? true
                        : parser.isSet("two-pass") ? false
                                                   : mode.StoredPreferences().onePass;
    using Deinterlace = common::Preferences::Deinterlace;
    const QString deinterlace = parser.value("deinterlace");
    settings->deinterlace = deinterlace == "auto"     ? Deinterlace::Auto
                            : deinterlace == "off"    ? Deinterlace::Off
                            : deinterlace == "always" ? Deinterlace::Always
                                                      : mode.StoredPreferences().deinterlace;
    settings->tracks = TrackSettingsOf(mode);
    return 0;
}

int RunAndReport(const common::HeadlessMode &mode, TaskTreeModel &tree, TDVDInformation &info,
                 const DvdRunSettings &settings)
{
    const QString folder = settings.programFolder;
    common::TToolRunner rip(folder + common::kEncoderFileName);
    common::TToolRunner transcode(folder + common::kTranscoderFileName);
    ConsoleReport report(mode);
    DvdDriver driver(tree, info, rip, transcode, report);
    if (mode.Options().dryRun) {
        // A refused profile has no command lines to show.
        if (const QString refusal = settings.ProfileRefusal(); !refusal.isEmpty()) {
            mode.Tell(refusal);
            return 1;
        }
        common::PrintLines(driver.DryRun(settings));
        return 0;
    }
    const DvdRunResult result = common::RunStoppable(driver, settings, report);
    QList<common::HeadlessItem> items;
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
    if (mode.Parser().isSet("volume"))
        info.VolumeName = mode.Parser().value("volume");
    tree.SetVolumeName(info.VolumeName);
    DvdRunSettings settings;
    if (const int status = MakeSettings(mode, programFolder, &settings))
        return status;
    return RunAndReport(mode, tree, info, settings);
}

} // namespace dvd
