#include "dvd/convert/headless.h"

#include "common/console.h"
#include "common/power_off.h"
#include "common/preferences.h"
#include "common/profiles.h"
#include "common/program_folder.h"
#include "common/run.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/disc/dvd_loader.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace dvd {

namespace {

QTextStream &Out()
{
    static QTextStream stream(stdout);
    return stream;
}

int UsageError(const QString &message)
{
    QTextStream(stderr) << "dvdconv: " << message << '\n';
    return 2;
}

class ConsoleReport : public DvdDriverReport {
public:
    void ItemStarted(int, const QString &name) override { progress.SetName(name); }
    void ShowProgress(int current, int total) override { progress.Show(current, total); }
    void ShowError(const QString &text) override
    {
        QTextStream(stderr) << "dvdconv: " << text << '\n';
    }
    // Asked whether to replace an existing output, the command line says No.
    bool AskOverwrite(const QString &) override { return false; }
    common::ConsoleProgress progress;
};

// A position in a combo box as the window shows it, counted from 0.
bool ReadIndex(const QCommandLineParser &parser, const QString &name, int *value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok);
    return ok && *value >= 0;
}

} // namespace

int ListProfiles(const QString &programFolder)
{
    for (const QString &name : common::ListProfileNames(programFolder, false))
        Out() << name << '\n';
    Out().flush();
    return 0;
}

int RunConvert(const QString &programFolder, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions({{"convert", ""},
                       {"title", "", "N"},
                       {"chapter", "", "T:C"},
                       {"all-chapters", ""},
                       {"profile", "", "NAME"},
                       {"output", "", "DIR"},
                       {"volume", "", "NAME"},
                       {"audio", "", "K"},
                       {"subtitle", "", "K"},
                       {"angle", "", "K"},
                       {"start", "", "TIME"},
                       {"end", "", "TIME"},
                       {"ask-no", ""},
                       {"overwrite", ""},
                       {"rename", ""},
                       {"one-pass", ""},
                       {"two-pass", ""},
                       {"dry-run", ""},
                       {"turn-off", ""}});
    if (!parser.parse(QStringList{"dvdconv"} + arguments))
        return UsageError(parser.errorText());
    if (int(parser.isSet("ask-no")) + int(parser.isSet("overwrite")) + int(parser.isSet("rename")) >
        1)
        return UsageError("--ask-no, --overwrite and --rename exclude each other");
    if (parser.isSet("one-pass") && parser.isSet("two-pass"))
        return UsageError("--one-pass and --two-pass exclude each other");
    if (parser.positionalArguments().size() != 1)
        return UsageError("--convert needs exactly one DVD source");
    if (parser.isSet("start") != parser.isSet("end"))
        return UsageError("--start and --end go together");

    const QString preferencesFile =
        common::PreferencesFilePath(programFolder, common::Program::Dvd);
    const common::Preferences preferences =
        common::LoadPreferences(preferencesFile, "Main", common::Program::Dvd, programFolder);

    const QStringList names = common::ListProfileNames(programFolder, false);
    QString profileName;
    if (parser.isSet("profile")) {
        profileName = parser.value("profile");
        if (!names.contains(profileName))
            return UsageError("unknown profile \"" + profileName + "\" (see --list-profiles)");
    } else {
        const int index = common::ReadProfileIndex(preferencesFile);
        if (index < 0 || index >= names.size())
            return UsageError("Please select a valid output profile. (--profile)");
        profileName = names.at(index);
    }
    QString outputFolder = parser.isSet("output")
                               ? parser.value("output")
                               : common::ReadOutputPath(preferencesFile, programFolder);
    if (const QString problem = common::ConsoleOutputFolderProblem(outputFolder);
        !problem.isEmpty())
        return UsageError(problem);
    outputFolder = QFileInfo(outputFolder).absoluteFilePath();

    const QString source = DvdSourceFor(parser.positionalArguments().first());
    if (source.isEmpty())
        return UsageError(parser.positionalArguments().first() + ": " +
                          DvdSourceRefusal(parser.positionalArguments().first()));
    TaskTreeModel tree;
    TDVDInformation info;
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        QTextStream(stderr) << "dvdconv: " << loaded.error << '\n';
        return 1;
    }
    if (tree.IsEmpty())
        return UsageError("the DVD has no titles");

    // The items: the chosen titles and chapters, else the longest title.
    for (const QString &text : parser.values("title")) {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < 1 || number > tree.rowCount())
            return UsageError("no title " + text);
        tree.SetChecked(tree.index(number - 1, 0), true);
    }
    for (const QString &text : parser.values("chapter")) {
        const QStringList parts = text.split(':');
        bool okTitle = false, okChapter = false;
        const int title = parts.value(0).toInt(&okTitle);
        const int chapter = parts.value(1).toInt(&okChapter);
        if (parts.size() != 2 || !okTitle || !okChapter || title < 1 || title > tree.rowCount() ||
            chapter < 1 || chapter > tree.rowCount(tree.index(title - 1, 0)))
            return UsageError("no chapter " + text);
        tree.SetChecked(tree.index(chapter - 1, 0, tree.index(title - 1, 0)), true);
    }
    if (parser.isSet("all-chapters"))
        tree.CheckAll(TaskTreeModel::CheckKind::Chapters);
    if (tree.CheckedNodes().isEmpty())
        CheckLongestTitle(tree);

    int audio = -1, subtitle = -1, angle = -1;
    if (!ReadIndex(parser, "audio", &audio) || !ReadIndex(parser, "subtitle", &subtitle) ||
        !ReadIndex(parser, "angle", &angle))
        return UsageError("--audio, --subtitle and --angle take a position counted from 0");
    for (const QModelIndex &node : tree.CheckedNodes()) {
        const TTaskNodeData &title = tree.Node(tree.TitleOf(node));
        const QString name = tree.Node(node).OutputBaseName;
        if (audio >= 0 && audio >= title.AudioTracks.size())
            return UsageError(name + " has no audio track " + QString::number(audio));
        if (subtitle >= 0 && subtitle >= title.SubtitleNames.size())
            return UsageError(name + " has no subtitle " + QString::number(subtitle));
        if (angle >= 0 && angle >= title.AngleCount)
            return UsageError(name + " has no angle " + QString::number(angle));
        // On the node itself only: chapters keep their own choices.
        TTaskNodeData &own = tree.Node(node);
        if (audio >= 0)
            own.AudioIndex = own.AudioLanguageIndex = audio;
        if (subtitle >= 0)
            own.SubtitleIndex = subtitle;
        if (angle >= 0)
            own.AngleIndex = angle;
        if (parser.isSet("start")) {
            const double start = common::TimeTextToSeconds(parser.value("start"));
            const double end = common::TimeTextToSeconds(parser.value("end"));
            const TTaskNodeData &data = tree.Node(node);
            if (start < data.FullStartSec || end > data.FullEndSec || end <= start)
                return UsageError(QString("--start and --end must lie within %1 (%2 to %3)")
                                      .arg(name, data.FullStartText, data.FullEndText));
            if (end - start < DvdDriver::FrameLength(info))
                return UsageError("The end time must be after the start time. (--start, --end)");
            // The fraction goes through to the passes: whole seconds would
            // make 1.5 to 2 a trim of nothing.
            tree.SetTrim(node, common::PreciseTimeText(start), common::PreciseTimeText(end));
        }
    }
    if (parser.isSet("volume"))
        info.VolumeName = parser.value("volume");
    tree.SetVolumeName(info.VolumeName);

    DvdRunSettings settings;
    settings.outputFolder = outputFolder;
    settings.programFolder = programFolder;
    settings.workFolder = preferences.workDir;
    if (const QString refusal = DvdDriver::WorkFolderRefusal(settings.workFolder, programFolder);
        !refusal.isEmpty())
        return UsageError(refusal + " (Work Dir in " + preferencesFile + ")");
    settings.profileFile = common::ProfilePath(programFolder, profileName);
    common::LoadProfileRows(settings.rows, settings.profileFile, &settings.outputExtension);
    settings.policy = parser.isSet("overwrite") ? common::Preferences::Overwrite::Overwrite
                      : parser.isSet("rename")  ? common::Preferences::Overwrite::Rename
                      : parser.isSet("ask-no")  ? common::Preferences::Overwrite::Ask
                                                : preferences.Policy();
    settings.onePass = parser.isSet("one-pass")   ? true
                       : parser.isSet("two-pass") ? false
                                                  : preferences.onePass;

    common::TToolRunner rip(programFolder + common::kEncoderFileName);
    common::TToolRunner transcode(programFolder + common::kTranscoderFileName);
    ConsoleReport report;
    DvdDriver driver(tree, info, rip, transcode, report);
    if (parser.isSet("dry-run")) {
        for (const QString &line : driver.DryRun(settings))
            Out() << line << '\n';
        Out().flush();
        return 0;
    }
    DvdRunResult result;
    {
        const common::StopOnInterrupt interrupt(&driver, [&driver] { driver.Stop(); });
        result = driver.Run(settings);
    }
    report.progress.Finish();
    bool allComplete = true;
    for (const DvdItemResult &item : result.items) {
        allComplete = allComplete && item.status == common::ItemStatus::Complete;
        Out() << common::StatusText(item.status) << '\t' << common::LineSafeName(item.output)
              << '\n';
        if (item.status == common::ItemStatus::Failed && !item.reason.isEmpty()) {
            // After its status line, whichever stream is read first.
            Out().flush();
            QTextStream(stderr) << "dvdconv: "
                                << common::LineSafeName(QFileInfo(item.output).fileName()) << ": "
                                << item.reason << '\n';
        }
    }
    Out().flush();
    // As in the window: after a run that went to its end, failed items or not.
    if (parser.isSet("turn-off") && result.end == common::RunEnd::Completed)
        common::TurnOffFromConsole();
    return allComplete ? 0 : 1;
}

} // namespace dvd
