/*
 * Runs the conversion of task-list rows through a common RunQueue. Start fixes each row's
 * settings, sizes the result to the list, and gives the queue callbacks that make one Item per
 * row, weigh rows by expected length and write statuses back. Each Item checks its row, reserves
 * an output name in the run's shared produced_ record, and runs an optional first pass. It then
 * converts into a partial file, judges it and promotes it to its final name. QueueFinished copies
 * the queue's results into result_ and emits Finished; Run wraps Start in a local event loop.
 */
#include "video/video_driver.h"

#include "common/item_log.h"

#include "common/checked_output.h"
#include "common/hw_encoders.h"
#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/run_files.h"
#include "common/run_queue.h"
#include "common/time_text.h"

#include <QDir>
#include <QEventLoop>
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
    // Rows are positions in items, which Start sizes to the whole list.
    QList<int> rows;
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row).status == ItemStatus::Failed)
            rows << row;
    }
    return rows;
}

bool SameFile(const QString &a, const QString &b)
{
    // Device and inode are compared, so two spellings of one path, or two hard links, count as the
    // same file. When either path cannot be stat'ed, for example a file not yet written, the
    // result is false.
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

VideoDriver::~VideoDriver() = default;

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
    // The fitted path is kept unless it exists with renaming on, this run produced or reserved it,
    // or it is the input file. With renaming off, an existing file keeps its name.
    if (!(exists && settings.rename) && !run.Produced(path) && !run.Reserved(path) &&
        !SameFile(path, item.InputFile))
        return path;
    // Files added before any profile was loaded keep no extension of their own.
    const QString extension = item.OutputExt.isEmpty() ? settings.outputExtension : item.OutputExt;
    // Worked case: row index 2, stem /out/clip and .mp4 give /out/clip_3.mp4, then
    // /out/clip_3_2.mp4 and so on, while the run counts the candidate as taken.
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

// A start equal to the source's start gives no start argument. A clip as long as the file gives no
// duration and no cut. The plan is copied, so the caller's own plan gets no cut.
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

// A size of zero or below turns the target off and leaves the rate-free options and the pass
// folder as they were.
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
    // With a target size, the video bit rate comes from the target, the expected length and the
    // sound's rate. It is appended to the rate-free options, so 1500 gives " -b:v 1500k". A rate
    // of zero or below gives empty options, with the reason written to problem when one is given.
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

// Worked case: a 60-second file trimmed from 10 to 90 gives min(90, 60) - 10 = 50. An unknown clip
// length gives -1.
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
    // Refused: a known start past the known end of the file, or an expected length under one
    // frame. At 25 per second a frame is 0.04 s, so start 10 and end 10.02 give 0.02 and are
    // refused. A length of -1 is never refused here.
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

void VideoDriver::SetStatus(int row, ItemStatus status, const QString &reason)
{
    ltvItemData item = model_.ReadItem(row);
    item.Status = common::StatusText(status);
    model_.WriteItem(row, kSlotStatus, item);
    model_.SetReason(row, reason);
}

common::ToolCommand VideoDriver::FirstPassCommand(const ltvItemData &item, const QString &options,
                                                  const QString &extension,
                                                  const QString &passFolder)
{
    static const QMap<QString, QString> muxers{
        {".mp4", "mp4"}, {".m4v", "mp4"}, {".mov", "mov"}, {".mkv", "matroska"}, {".webm", "webm"},
        {".avi", "avi"}, {".3gp", "3gp"}, {".wmv", "asf"}, {".flv", "flv"},      {".ts", "mpegts"}};
    // The first pass drops the sound and writes its statistics under "pass" in passFolder, the
    // same log SecondPassOptions points the second pass at. Its output goes to /dev/null when the
    // profile sets -f or the table maps the extension to a muxer. Any other extension writes a
    // file inside the pass folder.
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

// ------------------------------------------------------------------ the run

// One file of the run: the first pass for a target size, then the
// conversion into a temporary name, the verdict and the final name.
class VideoDriver::Item : public common::QueueItem {
public:
    // The row is read when the queue makes the item and kept as a copy, so later edits to the row
    // do not reach this run.
    Item(VideoDriver &driver, int row, const VideoRunSettings &settings)
        : QueueItem(row, QFileInfo(driver.model_.ReadItem(row).InputFile).fileName()),
          driver_(driver), settings_(settings), item_(driver.model_.ReadItem(row))
    {
        Runner().SetToolPath(driver.runner_.ToolPath());
        // The name goes back to the run once the item ends; a later item may
        // take it unless this one produced it.
        connect(this, &QueueItem::Ended, this, [this] {
            if (!reserved_.isEmpty())
                driver_.produced_.Release(reserved_);
        });
    }

    QStringList Claims() const override
    {
        const QString device = common::HwDeviceClaim(settings_.options);
        return device.isEmpty() ? QStringList() : QStringList{device};
    }

    void Begin() override
    {
        const int row = Index();
        common::ItemResult &outcome = Result();
        driver_.model_.SetLog(row, outcome.log);
        length_ = ExpectedLength(item_);
        // The output path is chosen first, so it shows in the result even when a check fails. The
        // checks run in order, and the first non-empty reason fails the item: trim, folder,
        // profile, file name, then the target-size options.
        outcome.output = OutputPathFor(item_, row, settings_, &driver_.produced_);
        QString problem = TrimRefusal(item_);
        if (problem.isEmpty())
            problem = common::FolderProblem(settings_.outputFolder, "output folder");
        if (problem.isEmpty())
            problem = settings_.profileRefusal;
        if (problem.isEmpty())
            problem = common::FileNameProblem(outcome.output);
        if (problem.isEmpty())
            options_ = ItemOptions(item_, settings_, &problem);
        if (!problem.isEmpty())
            return Fail(problem);
        // Replacing is for files that were there before the run.
        replace_ = !settings_.rename && !driver_.produced_.Produced(outcome.output);
        // The name is reserved before any pass starts, so items running alongside pick other
        // names; Ended releases it again.
        reserved_ = outcome.output;
        driver_.produced_.Reserve(reserved_);
        // Two passes share the item's bar: each fills half of it.
        twoPass_ = settings_.twoPass && settings_.targetBytes > 0;
        if (!twoPass_)
            return MainPass();
        passLogs_ = common::MakeRecordedFolder(settings_.passLogFolder, "velora-pass-");
        if (passLogs_.isEmpty())
            return Fail("The pass log folder cannot be made in \"" + settings_.passLogFolder +
                        "\".");
        FirstPass();
    }

private:
    double Share() const { return twoPass_ ? 0.5 : 1.0; }

    void Position(double seconds)
    {
        // Worked case, two passes over 100 s: the first pass at 40 s reports 40 × 0.5 = 20%. The
        // main pass starts from 50, so at 40 s it reports 70%. A length of zero or less reports
        // nothing.
        if (length_ > 0)
            emit Progress(seconds / length_ * 100);
    }

    // Stopped, failed or done: the pass logs go first.
    void Finish(common::ItemStatus status, const QString &reason = QString())
    {
        // std::exchange empties passLogs_ as it is removed, so Judge's earlier removal and this
        // one never remove a folder twice.
        if (!passLogs_.isEmpty())
            common::RemoveRecorded(std::exchange(passLogs_, QString()));
        checked_.reset();
        End(status, reason);
    }

    // The first of two passes into the null muxer.
    void FirstPass()
    {
        const common::ToolCommand command =
            FirstPassCommand(item_, options_, settings_.outputExtension, passLogs_);
        driver_.report_.CommandStarted(command, common::kTranscoderFileName);
        const bool started = RunPass(
            Runner(), command.Arguments(),
            [this](const QByteArray &chunk, int index) {
                firstLog_.Add(chunk);
                const double position = follower_.Feed(chunk, index);
                if (position >= 0)
                    Position(position * Share());
            },
            [this] {
                // A stop counts before how the tool ended. After a good first pass the options
                // gain the second-pass arguments, and the follower starts afresh so positions
                // count from zero again.
                if (StopRequested())
                    return Finish(common::ItemStatus::Stopped);
                const common::ToolEnd end =
                    common::ToolEnd::From(Runner(), common::kTranscoderFileName);
                // How the tool ended comes first, as for the second pass: a
                // killed encoder's last words are only its statistics.
                if (!end.Succeeded())
                    return Finish(common::ItemStatus::Failed,
                                  "The first pass failed: " +
                                      common::ToolFailureReason(end, firstLog_));
                options_ = SecondPassOptions(options_, passLogs_);
                follower_ = common::TranscodeFollower();
                MainPass();
            });
        if (!started)
            Finish(common::ItemStatus::Failed,
                   common::StartFailureReason(Runner(), common::kTranscoderFileName));
    }

    void MainPass()
    {
        const double passStart = twoPass_ ? std::max(0.0, length_) * Share() : 0.0;
        // The conversion writes to the partial path; only Promote in Judge gives the file its
        // final name.
        checked_ = std::make_unique<common::CheckedOutput>(Result().output);
        plan_ = PlanFor(item_, settings_);
        const common::ToolCommand command =
            ItemCommand(item_, options_, checked_->PartialPath(), plan_);
        driver_.report_.CommandStarted(command, common::kTranscoderFileName);
        const bool started = RunPass(
            Runner(), command.Arguments(),
            [this, passStart](const QByteArray &chunk, int index) {
                checked_->Log().Add(chunk);
                const double position = follower_.Feed(chunk, index);
                if (position >= 0)
                    Position(passStart + position * Share());
            },
            [this] { Judge(); });
        if (!started) {
            // The run's first start error is also shown once through TellStartError.
            driver_.TellStartError(Runner().StartError());
            Finish(common::ItemStatus::Failed,
                   common::StartFailureReason(Runner(), common::kTranscoderFileName));
        }
    }

    void Judge()
    {
        if (!passLogs_.isEmpty())
            common::RemoveRecorded(std::exchange(passLogs_, QString()));
        if (StopRequested())
            return Finish(common::ItemStatus::Stopped);
        common::ItemResult &outcome = Result();
        common::Expectation expected = common::TranscodeExpectation(options_, length_);
        // A source without a picture gives none, whatever the profile.
        expected.video = expected.video && !item_.SizeText.trimmed().isEmpty();
        plan_.Expect(expected);
        const common::ToolEnd end = common::ToolEnd::From(Runner(), common::kTranscoderFileName);
        // A trim's end cuts the subtitle cues that run past it.
        common::Verdict verdict = common::Verdict::Complete();
        // The cut runs the tool again, which is why a stop is checked once more after it.
        if (end.Succeeded())
            verdict = checked_->CutSubtitles(
                Runner(), CutSec(item_), common::MuxerArguments(options_),
                [this](const common::ToolCommand &cut) {
                    driver_.report_.CommandStarted(cut, common::kTranscoderFileName);
                });
        if (StopRequested())
            return Finish(common::ItemStatus::Stopped);
        if (verdict.complete)
            verdict = checked_->Judge(end, expected);
        if (verdict.complete) {
            // A name taken meanwhile by another program: the renaming rule,
            // from the item's own name.
            const QString suffix = QFileInfo(outcome.output).suffix();
            const QString extension = suffix.isEmpty() ? QString() : "." + suffix;
            // With replace_, an existing file is replaced; otherwise the callback gives the k-th
            // numbered name, keeping the chosen output's extension.
            const common::Promotion promotion = checked_->Promote(replace_, [&](int k) {
                return RenamedPath(OutputStem(item_, settings_), Index(), k, extension);
            });
            if (promotion.ok) {
                outcome.output = promotion.path;
                // A promoted name joins the run's produced names, so later items neither take it
                // nor replace it.
                driver_.produced_.Add(promotion.path);
            } else {
                verdict = common::Verdict::Failed(promotion.error);
            }
        }
        const bool ok = verdict.complete;
        // A complete item's bar is set to full. The note about left-out tracks is the reason on
        // success and is added to the cause on failure.
        if (ok)
            Position(length_);
        // What was left out is said beside a good result too.
        Finish(ok ? common::ItemStatus::Complete : common::ItemStatus::Failed,
               ok ? plan_.Note() : common::WithCause(verdict.reason, plan_.Note()));
    }

    VideoDriver &driver_;
    const VideoRunSettings settings_;
    const ltvItemData item_;
    double length_ = -1;
    QString options_;
    QString reserved_;
    QString passLogs_;
    bool twoPass_ = false;
    bool replace_ = false;
    std::unique_ptr<common::CheckedOutput> checked_;
    common::TrackPlan plan_;
    common::TranscodeFollower follower_;
    common::ToolLog firstLog_;
};

void VideoDriver::TellStartError(const QString &error)
{
    // Only the first start error of a run is kept and shown; the tracker's clock is held around
    // the report and resumed after it.
    if (!result_.startError.isEmpty())
        return;
    result_.startError = error;
    tracker_.HoldClock();
    report_.ShowStartError(error);
    tracker_.ResumeClock();
}

const VideoRunSettings *VideoDriver::SettingsRanWith(int row) const
{
    // Entries stay across runs, and each run overwrites those of its rows. The result is null for
    // a row that never ran.
    const auto found = ranWith_.constFind(row);
    return found == ranWith_.constEnd() ? nullptr : &found.value();
}

QList<int> VideoDriver::RunningRows() const
{
    return queue_ ? queue_->RunningIndices() : QList<int>();
}

void VideoDriver::Start(const VideoRunSettings &settings, const QList<int> &rows,
                        const QHash<int, VideoRunSettings> &rowSettings)
{
    // This is ignored while a run is going. An empty rows list means every row. A row's entry in
    // rowSettings wins over the general settings, both for its item and for ranWith_.
    if (running_)
        return;
    running_ = true;
    const int count = model_.Count();
    result_ = VideoRunResult();
    result_.items.resize(count);
    settings_ = settings;
    rowSettings_ = rowSettings;
    QList<int> indices = rows;
    if (rows.isEmpty()) {
        for (int i = 0; i < count; ++i)
            indices << i;
    }
    // Expected lengths are taken once, here, as the rows' weights; a row missing from lengths_
    // weighs 0.
    lengths_.clear();
    for (int row : std::as_const(indices))
        lengths_.insert(row, ExpectedLength(model_.ReadItem(row)));

    tracker_.Begin();
    // What a killed run of either program left behind goes before this run
    // makes files of its own.
    common::RemoveLeftovers();
    produced_.Clear();

    common::RunQueue::Program program;
    program.name = kProgramName;
    program.make = [this, count](int row, int) -> std::unique_ptr<common::QueueItem> {
        // Rows outside the list as it was at Start get no item.
        if (row < 0 || row >= count)
            return nullptr;
        return std::make_unique<Item>(*this, row, rowSettings_.value(row, settings_));
    };
    program.weight = [this](int row) { return lengths_.value(row, 0); };
    program.setStatus = [this](int row, common::ItemStatus status, const QString &reason) {
        SetStatus(row, status, reason);
    };
    auto *queue = new common::RunQueue(program, tracker_, report_, this);
    queue_ = queue;
    connect(queue, &common::RunQueue::Finished, this, &VideoDriver::QueueFinished);
    for (int row : std::as_const(indices))
        ranWith_.insert(row, rowSettings_.value(row, settings_));
    queue->Start(indices, settings_.itemsAtOnce, settings_.retries);
}

void VideoDriver::QueueFinished()
{
    common::RunQueue *queue = queue_;
    // This is reached through the queue's own Finished signal, so the queue is deleted later
    // rather than while it is emitting. Results keyed outside the list are skipped. running_ is
    // cleared before Finished, so a handler may start the next run.
    if (!queue)
        return;
    const QHash<int, common::ItemResult> &results = queue->Results();
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        if (it.key() >= 0 && it.key() < result_.items.size())
            result_.items[it.key()] = it.value();
    }
    result_.end = queue->End();
    queue_ = nullptr;
    queue->deleteLater();
    running_ = false;
    emit Finished(result_);
}

VideoRunResult VideoDriver::Run(const VideoRunSettings &settings)
{
    QEventLoop loop;
    // Finished is connected before Start, and the loop runs only while running_ holds, so a run
    // that ends inside Start leaves nothing to wait for. If a run is already going, Start ignores
    // these settings and this waits for that run's end.
    connect(this, &VideoDriver::Finished, &loop, &QEventLoop::quit);
    Start(settings);
    if (running_)
        loop.exec();
    return result_;
}

void VideoDriver::Stop()
{
    // Without a running queue, Stop and StopAfterRunning do nothing.
    if (queue_)
        queue_->Stop();
}

void VideoDriver::StopAfterRunning()
{
    if (queue_)
        queue_->StopAfterRunning();
}

} // namespace video
