#include "video/headless.h"

#include "common/console.h"
#include "common/power_off.h"
#include "common/preferences.h"
#include "common/profiles.h"
#include "common/program_folder.h"
#include "common/regular_file.h"
#include "common/run.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "video/media_probe.h"
#include "video/overrides.h"
#include "video/task_list.h"
#include "video/video_driver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace video {

namespace {

QTextStream &Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

int UsageError(const QString &message)
{
    Err() << "vidconv: " << message << '\n';
    Err().flush();
    return 2;
}

class ConsoleReport : public VideoDriverReport {
public:
    void ItemStarted(int, const QString &name) override { progress.SetName(name); }
    void ShowProgress(int current, int total) override { progress.Show(current, total); }
    void ShowStartError(const QString &error) override
    {
        Err() << "vidconv: Error on CreateProcess(): " << error << '\n';
        Err().flush();
    }
    common::ConsoleProgress progress;
};

} // namespace

int RunProbe(const QString &programFolder, const QStringList &paths)
{
    common::TToolRunner runner(programFolder + common::kTranscoderFileName);
    bool allRead = true;
    const auto sayWhy = [](const QString &path, const QString &reason) {
        Err() << "vidconv: " << common::LineSafeName(path) << ": " << reason << '\n';
        Err().flush();
    };
    for (const QString &path : paths) {
        // An undecodable byte became U+FFFD: the name we hold is not the file's.
        // ffmpeg would wait for ever on a FIFO: only regular files are probed.
        const QString refusal = path.contains(QChar::ReplacementCharacter)
                                    ? "name is not valid UTF-8"
                                : common::IsRegularFile(path) ? QString()
                                : QFileInfo::exists(path)     ? "not a regular file"
                                                              : "no such file";
        if (!refusal.isEmpty()) {
            allRead = false;
            Out() << common::LineSafeName(path) << "\t\t\n";
            Out().flush();
            sayWhy(path, refusal);
            continue;
        }
        const ProbeResult result = MediaProbe(runner, path);
        const bool read = common::TimeTextToSeconds(result.durationText) >= 0;
        allRead = allRead && read;
        const QString size = result.frameSizeText.startsWith(' ') ? result.frameSizeText.mid(1)
                                                                  : result.frameSizeText;
        Out() << common::LineSafeName(path) << '\t' << result.durationText << '\t' << size << '\n';
        Out().flush();
        if (read || !runner.StartError().isEmpty())
            continue;
        if (!result.error.isEmpty())
            sayWhy(path, "the file cannot be read: " + result.error);
        else
            sayWhy(path, "no length could be read (Duration: " + result.durationText + ")");
    }
    if (!runner.StartError().isEmpty())
        Err() << "vidconv: cannot start " << runner.ToolPath() << ": " << runner.StartError()
              << '\n';
    return allRead ? 0 : 1;
}

int ListProfiles(const QString &programFolder)
{
    for (const QString &name : common::ListProfileNames(programFolder, true))
        Out() << name << '\n';
    Out().flush();
    return 0;
}

int RunConvert(const QString &programFolder, const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption convert("convert");
    const QCommandLineOption profileOption("profile", "Output profile.", "NAME");
    const QCommandLineOption outputOption("output", "Output folder.", "DIR");
    const QCommandLineOption startOption("start", "Start time of every file.", "TIME");
    const QCommandLineOption endOption("end", "End time of every file.", "TIME");
    const QCommandLineOption nameOption("name", "New file name of every file.", "NAME");
    const QCommandLineOption renameOption("rename");
    const QCommandLineOption overwriteOption("overwrite");
    const QCommandLineOption dryRunOption("dry-run");
    const QCommandLineOption turnOffOption("turn-off");
    parser.addOptions({convert, profileOption, outputOption, startOption, endOption, nameOption,
                       renameOption, overwriteOption, dryRunOption, turnOffOption});
    if (!parser.parse(QStringList{"vidconv"} + arguments))
        return UsageError(parser.errorText());
    if (parser.isSet(renameOption) && parser.isSet(overwriteOption))
        return UsageError("--rename and --overwrite exclude each other");

    const QString preferencesFile =
        common::PreferencesFilePath(programFolder, common::Program::Video);
    const common::Preferences preferences =
        common::LoadPreferences(preferencesFile, "Main", common::Program::Video, programFolder);

    const QStringList names = common::ListProfileNames(programFolder, true);
    QString profileName;
    if (parser.isSet(profileOption)) {
        profileName = parser.value(profileOption);
        if (!names.contains(profileName))
            return UsageError("unknown profile \"" + profileName + "\" (see --list-profiles)");
    } else {
        // No stored choice (or one past the list) would run the transcoder
        // with no options at all.
        const int index = common::ReadProfileIndex(preferencesFile);
        if (index < 0 || index >= names.size())
            return UsageError("Please select a valid output profile. (--profile)");
        profileName = names.at(index);
    }
    QString outputFolder = parser.isSet(outputOption)
                               ? parser.value(outputOption)
                               : common::ReadOutputPath(preferencesFile, programFolder);
    if (const QString problem = common::ConsoleOutputFolderProblem(outputFolder);
        !problem.isEmpty())
        return UsageError(problem);
    outputFolder = QFileInfo(outputFolder).absoluteFilePath();

    const QString profileFile =
        profileName.isEmpty() ? QString() : common::ProfilePath(programFolder, profileName);
    common::ProfileRows rows;
    QString extension;
    if (!profileFile.isEmpty())
        common::LoadProfileRows(rows, profileFile, &extension);

    // A start or end that is not a time would be dropped by the row rules
    // and the whole file converted: refuse it instead.
    for (const QCommandLineOption &option : {startOption, endOption}) {
        if (parser.isSet(option) && !common::IsTimeText(parser.value(option)))
            return UsageError("--" + option.names().first() + ": \"" + parser.value(option) +
                              "\" is not a time (h:mm:ss or h:mm:ss.zzz)");
    }
    if (parser.isSet(startOption) && parser.isSet(endOption) &&
        common::TimeTextToSeconds(parser.value(endOption)) <=
            common::TimeTextToSeconds(parser.value(startOption)))
        return UsageError("--end must come after --start");

    common::TToolRunner runner(programFolder + common::kTranscoderFileName);
    TaskListModel model;
    QString listError;
    const QStringList paths = common::CommandLinePaths(parser.positionalArguments(), &listError);
    QList<SkippedPath> skipped;
    if (!listError.isEmpty())
        skipped << SkippedPath{parser.positionalArguments().first(), listError};
    skipped << model.AddPaths(
        paths, [&runner](const QString &path) { return MediaProbe(runner, path); }, extension,
        false);
    // One line per path not converted, before anything else is printed.
    for (const SkippedPath &path : skipped)
        Out() << "Skipped\t" << common::LineSafeName(path.path) << '\t' << path.reason << '\n';
    Out().flush();
    if (model.Count() == 0)
        return skipped.isEmpty() ? UsageError("no input files") : 1;

    // The overrides go through the same store rules as typed rows.
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        OutputRows typed = FillOutputRows(item, extension);
        if (parser.isSet(nameOption))
            typed.newFilename = parser.value(nameOption);
        if (parser.isSet(startOption))
            typed.startTime = parser.value(startOption);
        if (parser.isSet(endOption))
            typed.endTime = parser.value(endOption);
        StoreOutputRows(model, row, typed);
        // The store keeps the old start for one past the end of the file;
        // here nobody sees the row change, so the item keeps the start
        // asked for and is refused with that cause.
        ltvItemData stored = model.ReadItem(row);
        const double start = common::TimeTextToSeconds(typed.startTime);
        if (parser.isSet(startOption) && stored.LengthSec >= 0 && start > stored.LengthSec) {
            stored.StartTime = common::PreciseTimeText(start);
            model.WriteItem(row, kSlotStartTime, stored);
        }
    }

    VideoRunSettings settings;
    settings.outputFolder = outputFolder;
    settings.outputExtension = extension;
    if (!profileFile.isEmpty())
        common::BuildProfileOptions(profileFile, rows, settings.options);
    settings.rename = parser.isSet(renameOption) ||
                      (!parser.isSet(overwriteOption) &&
                       preferences.Policy() == common::Preferences::Overwrite::Rename);

    if (parser.isSet(dryRunOption)) {
        bool allShown = skipped.isEmpty();
        for (int row = 0; row < model.Count(); ++row) {
            const ltvItemData item = model.ReadItem(row);
            // An item the run would refuse has no command.
            if (const QString refusal = VideoDriver::TrimRefusal(item); !refusal.isEmpty()) {
                allShown = false;
                Out().flush();
                Err() << "vidconv: " << common::LineSafeName(QFileInfo(item.InputFile).fileName())
                      << ": " << refusal << '\n';
                Err().flush();
                continue;
            }
            const QString output = VideoDriver::OutputPathFor(item, row, settings);
            Out() << VideoDriver::ItemCommand(item, settings.options, output).Text() << '\n';
        }
        Out().flush();
        return allShown ? 0 : 1;
    }

    ConsoleReport report;
    VideoDriver driver(model, runner, report);
    VideoRunResult result;
    {
        const common::StopOnInterrupt interrupt(&driver, [&driver] { driver.Stop(); });
        result = driver.Run(settings);
    }
    report.progress.Finish();
    Err().flush();

    bool allComplete = true;
    for (int row = 0; row < model.Count(); ++row) {
        const ltvItemData item = model.ReadItem(row);
        if (item.Status != "Complete")
            allComplete = false;
        Out() << item.Status << '\t' << common::LineSafeName(result.items.value(row).output)
              << '\n';
        const QString reason = result.items.value(row).reason;
        if (item.Status == "Failed" && !reason.isEmpty()) {
            // After its status line, whichever stream is read first.
            Out().flush();
            Err() << "vidconv: " << common::LineSafeName(QFileInfo(item.InputFile).fileName())
                  << ": " << reason << '\n';
            Err().flush();
        }
    }
    Out().flush();
    // As in the window: after a run that went to its end, failed files or not.
    if (parser.isSet(turnOffOption) && result.end == common::RunEnd::Completed)
        common::TurnOffFromConsole();
    return allComplete && skipped.isEmpty() ? 0 : 1;
}

} // namespace video
