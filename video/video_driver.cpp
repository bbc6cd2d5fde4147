#include "video/video_driver.h"

#include "common/item_log.h"

#include "common/checked_output.h"
#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/run_files.h"
#include "common/time_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace video {

using common::ItemStatus;
using common::RunEnd;

QList<int> VideoRunResult::FailedRows() const
{
    QList<int> rows;
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row).status == ItemStatus::Failed)
            rows << row;
    }
    return rows;
}

bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

VideoDriver::VideoDriver(TaskListModel &model, common::TToolRunner &runner,
                         VideoDriverReport &report, QObject *parent)
    : QObject(parent), model_(model), runner_(runner), report_(report), tracker_(report)
{
    runner_.SetFollowsPause(true);
}

QString VideoDriver::OutputPathFor(const ltvItemData &item, int index,
                                   const VideoRunSettings &settings,
                                   const common::RunOutputs *produced)
{
    const common::RunOutputs none;
    const common::RunOutputs &run = produced ? *produced : none;
    const QString stem = OutputStem(item, settings);
    // A long input name keeps the room its new extension needs.
    const QString path = common::FittedPath(stem, settings.outputExtension);
    const bool exists = QFileInfo::exists(path);
    if (!(exists && settings.rename) && !run.Produced(path) && !SameFile(path, item.InputFile))
        return path;
    // Files added before any profile was loaded keep no extension of their own.
    const QString extension = item.OutputExt.isEmpty() ? settings.outputExtension : item.OutputExt;
    QString renamed = RenamedPath(stem, index, 1, extension);
    for (int k = 2; run.Taken(renamed); ++k)
        renamed = RenamedPath(stem, index, k, extension);
    return renamed;
}

QString VideoDriver::OutputStem(const ltvItemData &item, const VideoRunSettings &settings)
{
    const QString name = item.OutputName.trimmed().isEmpty()
                             ? TaskListModel::OutputNameOf(item.InputFile)
                             : item.OutputName;
    return common::WithTrailingBackslash(settings.outputFolder) + name;
}

QString VideoDriver::RenamedPath(const QString &stem, int index, int k, const QString &extension)
{
    return common::FittedPath(stem, "_" + QString::number(index + 1) +
                                        (k < 2 ? QString() : "_" + QString::number(k)) + extension);
}

common::TrackSettings VideoRunSettings::OldTracks()
{
    common::TrackSettings old;
    old.sound = common::TrackSettings::Sound::First;
    old.subtitles = false;
    old.metadata = false;
    old.metadataUntouched = true;
    old.copySound = false;
    return old;
}

common::TrackPlan VideoDriver::PlanFor(const ltvItemData &item, const VideoRunSettings &settings)
{
    const QString extension =
        settings.outputExtension.isEmpty() ? item.OutputExt : settings.outputExtension;
    return common::FileTrackPlan(item.Streams, settings.tracks, settings.options, extension,
                                 item.TaggedBeyondDefault);
}

common::ToolCommand VideoDriver::ItemCommand(const ltvItemData &item, const QString &options,
                                             const QString &outputPath,
                                             const common::TrackPlan &plan)
{
    QString start;
    QString duration;
    if (item.StartTimeSec != item.SourceStartSec)
        start = item.StartTime;
    common::TrackPlan trimmed = plan;
    if (item.ClipLengthSec != item.LengthSec) {
        duration = common::MillisecondsText(item.ClipLengthSec);
        trimmed.cutSec = CutSec(item);
    }
    return common::VideoConvertCommand(item.InputFile, options, start, duration, outputPath,
                                       trimmed.MapArguments(), trimmed.TrackArguments());
}

void VideoRunSettings::UseProfile(const QString &profileFile, const common::ProfileRows &rows)
{
    options.clear();
    common::BuildProfileOptions(profileFile, rows, options);
    profileRefusal = common::ProfileRefusal(profileFile, rows);
}

void VideoRunSettings::UseTargetSize(double bytes, bool twoPasses, const QString &profileFile,
                                     const common::ProfileRows &rows, const QString &programFolder)
{
    targetBytes = bytes;
    twoPass = twoPasses;
    if (bytes <= 0)
        return;
    rateFree = common::BuildRateFreeOptions(profileFile, rows);
    passLogFolder = common::DefaultWorkFolder(programFolder);
}

QString VideoDriver::ItemOptions(const ltvItemData &item, const VideoRunSettings &settings,
                                 QString *problem)
{
    if (settings.targetBytes <= 0)
        return settings.options;
    const int kbps = common::TargetVideoKbps(settings.targetBytes, ExpectedLength(item),
                                             settings.rateFree.audioBitsPerSecond);
    if (kbps <= 0) {
        if (problem)
            *problem = ExpectedLength(item) <= 0
                           ? "The length is unknown: no bit rate gives the target size."
                           : "The target size is too small for the sound alone.";
        return QString();
    }
    return settings.rateFree.options + " -b:v " + QString::number(kbps) + "k";
}

double VideoDriver::CutSec(const ltvItemData &item)
{
    return item.ClipLengthSec != item.LengthSec ? item.ClipLengthSec : -1;
}

double VideoDriver::ExpectedLength(const ltvItemData &item)
{
    if (item.ClipLengthSec < 0)
        return -1;
    if (item.LengthSec < 0 || item.StartTimeSec < 0 || item.EndTimeSec < 0)
        return item.ClipLengthSec;
    return std::min(item.EndTimeSec, item.LengthSec) - item.StartTimeSec;
}

QString VideoDriver::TrimRefusal(const ltvItemData &item)
{
    if (item.LengthSec >= 0 && item.StartTimeSec >= 0 && item.StartTimeSec > item.LengthSec)
        return QString("The start time (%1) is after the end of the file (%2).")
            .arg(item.StartTime, item.LengthText);
    // A source without a picture rate counts in frames of 25 per second.
    const double frame = 1 / (item.FrameRate > 0 ? item.FrameRate : 25.0);
    const double length = ExpectedLength(item);
    if (length >= 0 && length < frame)
        return "The end time must be after the start time.";
    return QString();
}

void VideoDriver::Stop()
{
    if (tracker_.RequestStop())
        runner_.Terminate();
}

void VideoDriver::ShowPosition(double current, double clipLength, double done, double total)
{
    if (clipLength != 0)
        tracker_.SetCurrentBar(current / clipLength * 100);
    if (total != 0)
        tracker_.SetTotalBar((done + current) / total * 100);
    tracker_.ShowBars();
}

void VideoDriver::SetStatus(int row, ItemStatus status, const QString &reason)
{
    ltvItemData item = model_.ReadItem(row);
    item.Status = common::StatusText(status);
    model_.WriteItem(row, kSlotStatus, item);
    model_.SetReason(row, reason);
}

VideoRunResult VideoDriver::Finish(VideoRunResult &result, RunEnd end)
{
    tracker_.End();
    result.end = end;
    return result;
}

common::ToolCommand VideoDriver::FirstPassCommand(const ltvItemData &item, const QString &options,
                                                  const QString &extension,
                                                  const QString &passFolder)
{
    static const QMap<QString, QString> muxers{
        {".mp4", "mp4"}, {".m4v", "mp4"}, {".mov", "mov"}, {".mkv", "matroska"}, {".webm", "webm"},
        {".avi", "avi"}, {".3gp", "3gp"}, {".wmv", "asf"}, {".flv", "flv"},      {".ts", "mpegts"}};
    const QString first =
        options + " -pass 1 -passlogfile " + QDir(passFolder).filePath("pass") + " -an";
    if (options.contains(" -f "))
        return ItemCommand(item, first, "/dev/null"); // the profile names its muxer
    const QString muxer = muxers.value(extension.toLower());
    if (!muxer.isEmpty())
        return ItemCommand(item, first + " -f " + muxer, "/dev/null");
    return ItemCommand(item, first, QDir(passFolder).filePath("first-pass" + extension));
}

QString VideoDriver::SecondPassOptions(const QString &options, const QString &passFolder)
{
    return options + " -pass 2 -passlogfile " + QDir(passFolder).filePath("pass");
}

bool VideoDriver::RunFirstPass(const common::ToolCommand &command,
                               const std::function<void(double)> &onPosition, QString *reason)
{
    report_.CommandStarted(command, common::kTranscoderFileName);
    if (!runner_.Start(command.Arguments())) {
        *reason = common::StartFailureReason(runner_, common::kTranscoderFileName);
        return false;
    }
    common::ToolLog log;
    common::FollowTranscode(runner_, onPosition, &log);
    const common::ToolEnd end = common::ToolEnd::From(runner_, common::kTranscoderFileName);
    runner_.Terminate();
    if (end.Succeeded())
        return true;
    // How the tool ended comes first, as for the second pass: a killed
    // encoder's last words are only its statistics.
    *reason = "The first pass failed: " + common::ToolFailureReason(end, log);
    return false;
}

VideoRunResult VideoDriver::Run(const VideoRunSettings &settings)
{
    VideoRunResult result;
    const int count = model_.Count();
    result.items.resize(count);

    tracker_.Begin();
    // What a killed run of either program left behind goes before this run
    // makes files of its own.
    common::RemoveLeftovers();
    produced_.Clear();
    // A folder that cannot take the files fails every item before any tool runs.
    const QString folderProblem = common::FolderProblem(settings.outputFolder, "output folder");
    double total = 0;
    for (int i = 0; i < count; ++i)
        total += std::max(0.0, ExpectedLength(model_.ReadItem(i)));
    double done = 0;

    for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents();
        common::ItemResult &outcome = result.items[i];
        const ltvItemData item = model_.ReadItem(i);
        if (tracker_.StopRequested()) {
            // Stop came between two items: start nothing more.
            SetStatus(i, outcome.status = ItemStatus::Stopped);
            report_.ItemEnded(i, outcome);
            return Finish(result, RunEnd::Stopped);
        }
        SetStatus(i, outcome.status = ItemStatus::Converting);
        report_.ItemStarted(i, QFileInfo(item.InputFile).fileName());
        const common::ItemLogScope log(kProgramName, QFileInfo(item.InputFile).fileName(), outcome,
                                       {&runner_});
        model_.SetLog(i, outcome.log);

        const double length = ExpectedLength(item);
        outcome.output = OutputPathFor(item, i, settings, &produced_);
        QString problem = TrimRefusal(item);
        if (problem.isEmpty())
            problem = folderProblem;
        if (problem.isEmpty())
            problem = settings.profileRefusal;
        if (problem.isEmpty())
            problem = common::FileNameProblem(outcome.output);
        if (!problem.isEmpty()) {
            outcome.reason = problem;
            SetStatus(i, outcome.status = ItemStatus::Failed, outcome.reason);
            report_.ItemEnded(i, outcome);
            done += std::max(0.0, length);
            continue;
        }
        QString options = ItemOptions(item, settings, &problem);
        if (!problem.isEmpty()) {
            outcome.reason = problem;
            SetStatus(i, outcome.status = ItemStatus::Failed, outcome.reason);
            report_.ItemEnded(i, outcome);
            done += std::max(0.0, length);
            continue;
        }
        // Two passes share the item's bar: each fills half of it.
        const bool twoPass = settings.twoPass && settings.targetBytes > 0;
        const double share = twoPass ? 0.5 : 1.0;
        QString passLogs;
        if (twoPass) {
            passLogs = common::MakeRecordedFolder(settings.passLogFolder, "velora-pass-");
            if (passLogs.isEmpty()) {
                outcome.reason =
                    "The pass log folder cannot be made in \"" + settings.passLogFolder + "\".";
                SetStatus(i, outcome.status = ItemStatus::Failed, outcome.reason);
                report_.ItemEnded(i, outcome);
                done += std::max(0.0, length);
                continue;
            }
            QString reason;
            const bool first = RunFirstPass(
                FirstPassCommand(item, options, settings.outputExtension, passLogs),
                [&](double current) { ShowPosition(current * share, length, done, total); },
                &reason);
            if (tracker_.StopRequested()) {
                common::RemoveRecorded(passLogs);
                SetStatus(i, outcome.status = ItemStatus::Stopped);
                report_.ItemEnded(i, outcome);
                return Finish(result, RunEnd::Stopped);
            }
            if (!first) {
                common::RemoveRecorded(passLogs);
                outcome.reason = reason;
                SetStatus(i, outcome.status = ItemStatus::Failed, outcome.reason);
                report_.ItemEnded(i, outcome);
                done += std::max(0.0, length);
                continue;
            }
            options = SecondPassOptions(options, passLogs);
        }
        const double passStart = twoPass ? std::max(0.0, length) * share : 0.0;
        // Replacing is for files that were there before the run.
        const bool replace = !settings.rename && !produced_.Produced(outcome.output);
        common::CheckedOutput checked(outcome.output);
        const common::TrackPlan plan = PlanFor(item, settings);
        const common::ToolCommand command = ItemCommand(item, options, checked.PartialPath(), plan);
        report_.CommandStarted(command, common::kTranscoderFileName);
        if (!runner_.Start(command.Arguments())) {
            if (result.startError.isEmpty()) {
                result.startError = runner_.StartError();
                tracker_.HoldClock();
                report_.ShowStartError(result.startError);
                tracker_.ResumeClock();
            }
            outcome.reason = common::StartFailureReason(runner_, common::kTranscoderFileName);
            SetStatus(i, outcome.status = ItemStatus::Failed, outcome.reason);
            report_.ItemEnded(i, outcome);
            done += std::max(0.0, item.ClipLengthSec);
            continue;
        }
        common::FollowTranscode(
            runner_,
            [&](double current) { ShowPosition(passStart + current * share, length, done, total); },
            &checked.Log());
        if (!passLogs.isEmpty())
            common::RemoveRecorded(passLogs);
        if (tracker_.StopRequested()) {
            SetStatus(i, outcome.status = ItemStatus::Stopped);
            report_.ItemEnded(i, outcome);
            return Finish(result, RunEnd::Stopped);
        }

        const common::ToolEnd end = common::ToolEnd::From(runner_, common::kTranscoderFileName);
        // A trim's end cuts the subtitle cues that run past it.
        common::Verdict verdict = common::Verdict::Complete();
        if (end.Succeeded())
            verdict =
                checked.CutSubtitles(runner_, CutSec(item), common::MuxerArguments(options),
                                     [this](const common::ToolCommand &cut) {
                                         report_.CommandStarted(cut, common::kTranscoderFileName);
                                     });
        if (tracker_.StopRequested()) {
            SetStatus(i, outcome.status = ItemStatus::Stopped);
            report_.ItemEnded(i, outcome);
            return Finish(result, RunEnd::Stopped);
        }

        done += std::max(0.0, length);
        common::Expectation expected = common::TranscodeExpectation(options, length);
        // A source without a picture gives none, whatever the profile.
        expected.video = expected.video && !item.SizeText.trimmed().isEmpty();
        plan.Expect(expected);
        if (verdict.complete)
            verdict = checked.Judge(end, expected);
        if (verdict.complete) {
            // A name taken meanwhile by another program: the renaming rule,
            // from the item's own name.
            const QString suffix = QFileInfo(outcome.output).suffix();
            const QString extension = suffix.isEmpty() ? QString() : "." + suffix;
            const common::Promotion promotion = checked.Promote(replace, [&](int k) {
                return RenamedPath(OutputStem(item, settings), i, k, extension);
            });
            if (promotion.ok) {
                outcome.output = promotion.path;
                produced_.Add(promotion.path);
            } else {
                verdict = common::Verdict::Failed(promotion.error);
            }
        }
        const bool ok = verdict.complete;
        // What was left out is said beside a good result too.
        outcome.reason = ok ? plan.Note() : common::WithCause(verdict.reason, plan.Note());
        SetStatus(i, outcome.status = ok ? ItemStatus::Complete : ItemStatus::Failed,
                  outcome.reason);
        report_.ItemEnded(i, outcome);
        if (ok) {
            tracker_.SetCurrentBar(100);
            ShowPosition(length, length, done - std::max(0.0, length), total);
        }
        if (i < count - 1) {
            tracker_.SetCurrentBar(0);
            tracker_.ShowBars();
        }
        runner_.Terminate();
    }
    return Finish(result, RunEnd::Completed);
}

} // namespace video
