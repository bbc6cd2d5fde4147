/*
 * Converts the checked items of a DVD task tree into output files, one item per checked node. Run
 * first checks the folders, the disc and the profile, and any problem fails every item. It then
 * goes through the items in order: it checks each trim, picks an output name by the overwrite
 * policy, spins up an optical drive, and runs either one pass (a reader child process feeding the
 * transcoder) or two passes (a rip into a work file, then a transcode of it). Each output is
 * written under a partial name through CheckedOutput, judged against what the profile expects, and
 * only then promoted to its final name; produced_ remembers promoted files so later items never
 * replace them. The pass methods leave passReason_, trackNote_ and promotedPath_ behind for Run to
 * read, and pass_, passCount_, itemLength_, doneWork_ and totalWork_ drive the progress bars.
 */
#include "dvd/convert/dvd_driver.h"

#include "common/checked_output.h"
#include "common/item_log.h"
#include "common/output_files.h"
#include "common/program_folder.h"
#include "common/run_files.h"
#include "dvd/disc/drives.h"
#include "dvd/disc/title_marks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dvd {

using common::ItemStatus;
using common::PassEnd;
using common::RunEnd;

namespace {

// A title's frame rate from the video standard its caption names
// ("Title01 [MPEG-2 720x576 PAL 16:9]"). A disc may hold PAL and NTSC
// title sets, so the disc's one rate (that of its last title) is only the
// fallback.
double TitleFrameRate(const QString &caption, double discRate)
{
    // Matches "PAL" or "NTSC" only as whole words, so a caption like "Title01 [MPEG-2 720x576 PAL
    // 16:9]" yields PAL and so 25 fps.
    static const QRegularExpression standard("\\b(PAL|NTSC)\\b");
    const QRegularExpressionMatch match = standard.match(caption);
    if (!match.hasMatch())
        return discRate;
    // PAL gives 25 and NTSC 29.97; a caption that names neither keeps the disc's rate.
    return match.captured(1) == "PAL" ? 25 : 29.97;
}

} // namespace

// Counts only items whose status is Failed; Skipped, Stopped and Complete items are not counted.
// Each comparison adds 0 or 1.
int DvdRunResult::Failed() const
{
    int failed = 0;
    for (const DvdItemResult &item : items)
        failed += item.status == ItemStatus::Failed;
    return failed;
}

// Keeps references to the tree, the disc information, both runners and the report, so the caller
// must keep all of them alive while the driver exists.
DvdDriver::DvdDriver(TaskTreeModel &tree, const TDVDInformation &info, common::TToolRunner &rip,
                     common::TToolRunner &transcode, DvdDriverReport &report, QObject *parent)
    : QObject(parent), tree_(tree), info_(info), rip_(rip), transcode_(transcode), report_(report),
      tracker_(report)
{
    // Pause stops the whole pipeline: the rip, or the reader and the transcoder.
    rip_.SetFollowsPause(true);
    transcode_.SetFollowsPause(true);
}

// The name is the volume name made safe for a file name, a "-", the node's base name and the
// extension. With an empty volume name, base "Title01" and ".mkv" the file is just "Title01.mkv"
// in the output folder.
QString DvdDriver::OutputPathFor(const TaskTreeModel &tree, const QModelIndex &node,
                                 const QString &outputFolder, const QString &extension)
{
    const TTaskNodeData &data = tree.Node(node);
    const QString volume = tree.VolumeName();
    const QString name = (volume.isEmpty() ? QString() : SafeFileNamePart(volume) + "-") +
                         data.OutputBaseName + extension;
    return common::WithTrailingBackslash(outputFolder) + name;
}

// Puts "-k" before the last dot of the file name. "C:/out/a.b.mkv" with k 2 gives
// "C:/out/a.b-2.mkv", and a name with no dot gets the suffix at its end, so "a" gives "a-2".
QString DvdDriver::NumberedPath(const QString &path, int k)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    return info.path() + "/" + (dot < 0 ? name : name.left(dot)) + "-" + QString::number(k) +
           (dot < 0 ? QString() : name.mid(dot));
}

// Tries k = 1, 2, … and returns the first numbered name that neither exists nor is a symbolic
// link. QFileInfo::exists follows links, so a broken link would otherwise count as free.
QString DvdDriver::RenamedPath(const QString &path)
{
    for (int k = 1;; ++k) {
        const QString candidate = NumberedPath(path, k);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

double DvdDriver::FrameLength(const TDVDInformation &info)
{
    return 1 / (info.FrameRate > 0 ? info.FrameRate : 25.0);
}

// A volume name of 19 or more characters shows as its first 15 plus "...", 18 characters in all. A
// name of exactly 18 characters is kept whole.
QString DvdDriver::ItemName(const QString &volumeName, const QString &fileName)
{
    if (volumeName.isEmpty())
        return fileName;
    // The name the file is written under, not the name as typed.
    const QString volume = SafeFileNamePart(volumeName);
    const QString shown = volume.size() >= 19 ? volume.left(15) + "..." : volume;
    return shown + "-" + fileName;
}

QString DvdDriver::ConvertingHint(const QString &volumeName, const QString &fileName)
{
    return "Converting: " + ItemName(volumeName, fileName);
}

// Uses the chosen folder only if it exists as a directory, and otherwise the default folder under
// the program folder. Either result ends with a backslash.
QString DvdDriver::UsableWorkFolder(const QString &workFolder, const QString &programFolder)
{
    if (!workFolder.isEmpty() && QFileInfo(workFolder).isDir())
        return common::WithTrailingBackslash(workFolder);
    return common::DefaultWorkFolder(common::WithTrailingBackslash(programFolder));
}

// Checks the folder that will actually be used, not the one typed, so a missing folder is judged
// by its fallback.
QString DvdDriver::WorkFolderRefusal(const QString &workFolder, const QString &programFolder)
{
    return common::FolderRefusal(UsableWorkFolder(workFolder, programFolder), "work folder");
}

// Terminates both runners only when the tracker accepts the stop request. Ending both covers
// either pipeline: the rip with its transcode, or the reader feeding the transcoder.
void DvdDriver::Stop()
{
    if (!tracker_.RequestStop())
        return;
    rip_.Terminate();
    transcode_.Terminate();
}

// A title number missing from the layouts gives an unread layout whose error names the title. Run
// turns that error into the item's failure reason.
TitleLayout DvdDriver::LayoutOf(int titleNumber) const
{
    // The load read every title's layout with our own reader; the DVD
    // library never parses a disc's information files in this process.
    return info_.Layouts.value(
        titleNumber,
        TitleLayout::Unread("The DVD has no title " + QString::number(titleNumber) + "."));
}

// Gives an empty result when deinterlacing is off. Otherwise it uses the kind stored on the title
// node; without one, a real run samples the title (detect true) and a dry run only looks in the
// on-disk cache. A non-empty result is stored on the title, so later chapters of the same title
// reuse it.
QString DvdDriver::InterlaceOf(const QModelIndex &node, const DvdRunSettings &settings, bool detect)
{
    if (settings.deinterlace == common::Preferences::Deinterlace::Off)
        return QString();
    const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
    QString kind = title.Interlace;
    if (kind.isEmpty())
        kind = detect
                   ? TitleInterlace(settings.programFolder, info_, title.Number, IsNtscTitle(title),
                                    [this] {
                                        // The window stays live; Stop ends the sample.
                                        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                                        // A false return ends the sample once Stop has been
                                        // requested.
                                        return !tracker_.StopRequested();
                                    })
                   : CachedInterlace(InterlaceCacheFolder(), DiscKey(info_.Folder, info_),
                                     title.Number);
    if (!kind.isEmpty() && title.Interlace.isEmpty())
        tree_.SetInterlace(title.Number, kind);
    return kind;
}

// The filter depends on the interlace kind, on whether the title is NTSC and on whether
// deinterlacing is forced by "Always".
OnePassItem DvdDriver::OnePassItemOf(const QModelIndex &node, const TitleLayout &layout,
                                     const DvdRunSettings &settings, bool detect)
{
    OnePassItem item = OnePassItemFor(tree_, node, layout, settings.tracks);
    if (settings.deinterlace == common::Preferences::Deinterlace::Off)
        return item;
    item.deinterlace = DeinterlaceFilter(
        InterlaceOf(node, settings, detect), IsNtscTitle(tree_.Node(tree_.TitleOf(node))),
        settings.deinterlace == common::Preferences::Deinterlace::Always);
    return item;
}

// Reads the profile's switches only to tell RipItemFor whether the profile keeps sound and
// picture: options holding "-an" mean profileSound is false, and "-vn" makes profilePicture false.
RipItem DvdDriver::RipItemOf(const QModelIndex &node, const TitleLayout &layout,
                             const DvdRunSettings &settings, bool detect)
{
    QString options;
    common::BuildProfileOptions(settings.profileFile, settings.rows, options);
    RipChoices choices;
    choices.tracks = settings.tracks;
    choices.extension = settings.outputExtension;
    const QStringList switches = options.split(' ', Qt::SkipEmptyParts);
    choices.profileSound = !switches.contains("-an");
    choices.profilePicture = !switches.contains("-vn");
    RipItem item = RipItemFor(tree_, node, layout, choices);
    // A profile that deinterlaces itself does so in the transcode, as it always did.
    if (settings.deinterlace == common::Preferences::Deinterlace::Off ||
        ProfileDeinterlaces(settings.profileFile, settings.rows))
        return item;
    // Reached only when deinterlacing is on and the profile does not deinterlace itself.
    item.pictureFix = PictureFixFor(
        InterlaceOf(node, settings, detect), IsNtscTitle(tree_.Node(tree_.TitleOf(node))),
        settings.deinterlace == common::Preferences::Deinterlace::Always);
    return item;
}

// Records the chapter file before writing it, so that RemoveRecorded or the leftover sweep can
// delete it later. Empty text, a failed open or a short write all return an empty path, which the
// transcode treats as no chapter file.
QString DvdDriver::WriteChapterFile(const QString &text)
{
    if (text.isEmpty())
        return QString();
    common::RunFiles::OfThisProcess().Record(ChapterFile());
    QFile file(ChapterFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.toUtf8()) != text.toUtf8().size())
        return QString(); // the output simply has no chapter marks
    return ChapterFile();
}

// Chapter marks are written only for a whole title, in a container that holds chapters, and when
// the title has chapter starts. They are shifted and cut by the node's trim.
QString DvdDriver::TwoPassChapterText(const QModelIndex &node, const TitleLayout &layout,
                                      const QString &extension) const
{
    const OnePassItem item = OnePassItemFor(tree_, node, layout);
    if (!item.isTitle || !HoldsChapters(extension) || item.chapterStarts.isEmpty())
        return QString();
    const TTaskNodeData &data = tree_.Node(node);
    return ChapterMetadata(item.chapterStarts, item.titleLength, item.chapterNames,
                           data.TrimStartSec, data.TrimEndSec);
}

DvdRunSettings DvdRunSettings::From(const common::Preferences &preferences,
                                    const QString &outputFolder, const QString &workFolder,
                                    const QString &programFolder, const QString &profileFile,
                                    const common::ProfileRows &rows, const QString &outputExtension)
{
    // Copies the preferences one by one; a target of 700 MB becomes 7e8 bytes, and 0 leaves
    // targetBytes at 0, which means no target.
    DvdRunSettings settings;
    settings.outputFolder = outputFolder;
    settings.workFolder = workFolder;
    settings.programFolder = programFolder;
    settings.profileFile = profileFile;
    settings.rows = rows;
    settings.outputExtension = outputExtension;
    settings.policy = preferences.Policy();
    settings.onePass = preferences.onePass;
    settings.deinterlace = preferences.deinterlace;
    settings.tracks = preferences.tracks;
    settings.targetBytes = preferences.targetSizeMB * 1e6;
    return settings;
}

// The copy's videoKbps of 0 means the profile's own rate. With a target, the rate comes from the
// item's length and the profile's sound rate. A false return means no positive picture rate is
// left, which happens when the sound alone fills the target.
bool DvdRunSettings::ForItem(double lengthSec, DvdRunSettings *item) const
{
    *item = *this;
    item->videoKbps = 0;
    if (targetBytes <= 0)
        return true;
    const double sound = common::BuildRateFreeOptions(profileFile, rows).audioBitsPerSecond;
    item->videoKbps = common::TargetVideoKbps(targetBytes, lengthSec, sound);
    return item->videoKbps > 0;
}

QString DvdRunSettings::ProfileRefusal() const
{
    // A one-pass run is checked as a profile for the transcoder; a two-pass run is checked as a
    // profile for the rip.
    return onePass ? common::ProfileRefusal(profileFile, rows) : RipRefusal(profileFile, rows);
}

// Builds the command lines a run would use without starting any tool. Interlacing comes only from
// the cache (detect false), and the disc is named by info_.Folder rather than by the library
// source. It also sets workFolder_.
QStringList DvdDriver::DryRun(const DvdRunSettings &settings)
{
    QStringList lines;
    const TMencOutputSettings rip = BuildRipSettings(settings.profileFile, settings.rows);
    workFolder_ = UsableWorkFolder(settings.workFolder, settings.programFolder);
    const QString device = OpticalDeviceOf(info_.Folder);
    for (const QModelIndex &node : tree_.CheckedNodes()) {
        const TitleLayout layout = LayoutOf(tree_.Node(tree_.TitleOf(node)).Number);
        const QString output =
            OutputPathFor(tree_, node, settings.outputFolder, settings.outputExtension);
        DvdRunSettings itemSettings;
        settings.ForItem(tree_.Node(node).TrimEndSec - tree_.Node(node).TrimStartSec,
                         &itemSettings);
        if (settings.onePass) {
            // The reader's line, then the transcoder's that reads its stream.
            const OnePassItem item = OnePassItemOf(node, layout, settings, false);
            // The chapter file is named in the command only when there would be chapter text; the
            // file itself is not written here.
            const QString chapters = ChapterFileText(item, settings.outputExtension).isEmpty()
                                         ? QString()
                                         : ChapterFile();
            lines << ReaderCommand(item, info_.Folder).Text();
            lines << OnePassCommand(item, settings.profileFile, settings.rows, chapters, output,
                                    itemSettings.videoKbps)
                         .Text();
            continue;
        }
        const RipItem item = RipItemOf(node, layout, settings, false);
        // Only an optical drive gets a priming line.
        if (!device.isEmpty())
            lines << PrimingCommand(item.titleNumber, device, RipFile()).Text();
        lines << RipCommand(item, rip, info_.Folder, RipFile()).Text();
        QString options;
        common::BuildProfileOptions(settings.profileFile, settings.rows, options,
                                    itemSettings.videoKbps);
        const QString chapters =
            TwoPassChapterText(node, layout, settings.outputExtension).isEmpty() ? QString()
                                                                                 : ChapterFile();
        lines << common::DvdTranscodeCommand(RipFile(), options, output,
                                             LanguageCode3(item.audioLanguage), chapters,
                                             item.copySound)
                     .Text();
    }
    return lines;
}

// Returns the path to write, or an empty string when the item is to be skipped. A free name is
// used as it is, and a file made earlier in this run is always renamed. Otherwise the policy
// decides: Ask stops the clock while the question is open and returns empty on "no", Rename gives
// the first free numbered name, and Overwrite keeps the name.
QString DvdDriver::ChooseOutput(const QModelIndex &node, const DvdRunSettings &settings)
{
    const QString output =
        OutputPathFor(tree_, node, settings.outputFolder, settings.outputExtension);
    if (!QFileInfo::exists(output))
        return output;
    // An earlier item of this run made it: never replaced, whatever the choice.
    if (produced_.Produced(output))
        return RenamedPath(output);
    switch (settings.policy) {
    case common::Preferences::Overwrite::Ask: {
        tracker_.HoldClock();
        const bool yes = report_.AskOverwrite(QFileInfo(output).fileName());
        tracker_.ResumeClock();
        return yes ? output : QString();
    }
    case common::Preferences::Overwrite::Rename:
        return RenamedPath(output);
    case common::Preferences::Overwrite::Overwrite:
        break;
    }
    return output;
}

void DvdDriver::ShowPassPosition(double seconds)
{
    // A tool may report a little past the item's end (the last frame's
    // length, a GOP): the counter stops at the item's frames.
    const double work = pass_ * itemLength_ + std::clamp(seconds, 0.0, std::max(0.0, itemLength_));
    // A zero-length item would divide by zero, so it moves no item bar.
    if (itemLength_ != 0) {
        tracker_.SetCurrentBar(work / (passCount_ * itemLength_) * 100);
        report_.ShowFrames(QString::number(std::llround(work / passCount_ * itemRate_)) + " / " +
                           QString::number(itemFrames_));
    }
    if (totalWork_ != 0)
        tracker_.SetTotalBar((doneWork_ + work) / totalWork_ * 100);
    tracker_.ShowBars();
}

// The flag is reset at the start of each run, so each run shows at most one start error.
void DvdDriver::ShowStartError(const QString &text)
{
    // Once a run: the items that follow fail for the same reason, which the
    // end of the run lists.
    if (startErrorShown_)
        return;
    startErrorShown_ = true;
    tracker_.HoldClock();
    report_.ShowError(text);
    tracker_.ResumeClock();
}

// Runs the priming command on the rip runner and ignores its result. Only a failure to start is
// shown, and the rip that follows still runs.
void DvdDriver::PrimeDrive(int titleNumber, const QString &device)
{
    const common::ToolCommand priming = PrimingCommand(titleNumber, device, RipFile());
    report_.CommandStarted(priming, common::kEncoderFileName);
    if (!rip_.Start(priming.Arguments())) {
        ShowStartError(QString("Error. Please re-install ") + kProgramTitle);
        return;
    }
    QByteArray chunk;
    // Reads and discards output until ReadChunk returns false.
    while (rip_.ReadChunk(chunk)) {
    }
}

// Pass 0 of two. It clears and records the rip file, refuses to start without room for the
// estimated rip, ends any running transcoder, starts the rip and follows its progress. It then
// judges the rip file. passReason_ gets the cause first, then "rip: " and the detail.
PassEnd DvdDriver::RipPass(int index, const RipItem &item, const TMencOutputSettings &settings,
                           const QString &fileName)
{
    pass_ = 0;
    // Removing the previous rip file first means the judge can never read a stale file left by
    // another item.
    QFile::remove(RipFile());
    common::RunFiles::OfThisProcess().Record(RipFile());
    const QString noRoom =
        common::FreeSpaceProblem(workFolder_, EstimatedRipBytes(item, settings), "work folder");
    if (!noRoom.isEmpty()) {
        passReason_ = noRoom;
        return PassEnd::Failed;
    }
    const common::ToolCommand command = RipCommand(item, settings, librarySource_, RipFile());
    transcode_.Terminate();
    report_.CommandStarted(command, common::kEncoderFileName);
    if (!rip_.Start(command.Arguments())) {
        ShowStartError(QString("Error. Please re-install ") + kProgramTitle);
        passReason_ = common::StartFailureReason(rip_, common::kEncoderFileName);
        // The item is not reported as started when its first tool does not start.
        return PassEnd::StartFailed;
    }
    // The item counts as started once its first pass runs.
    report_.ItemStarted(index, ItemName(tree_.VolumeName(), fileName));
    report_.ShowHint(ConvertingHint(tree_.VolumeName(), fileName));
    common::ToolLog log;
    FollowRip(
        rip_, [this](double seconds) { ShowPassPosition(seconds); }, &log);
    if (tracker_.StopRequested())
        return PassEnd::Failed;
    const common::Verdict verdict = JudgeRip(rip_, log, item, RipFile());
    // The encoder does not always say that its disk filled up (another
    // writer may have filled it meanwhile): the work folder tells.
    QString cause = verdict.cause;
    if (!verdict.complete && cause.isEmpty())
        cause = common::FullFolderCause(workFolder_, "work folder");
    // With a cause found the reason reads "cause. rip: detail"; without one it is "rip: detail"
    // alone.
    passReason_ = verdict.complete ? QString() : common::WithCause(cause, "rip: " + verdict.detail);
    return verdict.complete ? PassEnd::Done : PassEnd::Failed;
}

PassEnd DvdDriver::TranscodePass(const QString &options, const QString &output,
                                 const QString &language, const QString &chaptersFile,
                                 bool copySound, bool replace)
{
    // Pass 1, so ShowPassPosition counts the whole rip as done and the bars start at half.
    pass_ = 1;
    common::CheckedOutput checked(output);
    const common::ToolCommand command = common::DvdTranscodeCommand(
        RipFile(), options, checked.PartialPath(), language, chaptersFile, copySound);
    report_.CommandStarted(command, common::kTranscoderFileName);
    if (!transcode_.Start(command.Arguments())) {
        ShowStartError("Error");
        passReason_ = common::StartFailureReason(transcode_, common::kTranscoderFileName);
        return PassEnd::StartFailed;
    }
    common::FollowTranscode(
        transcode_, [this](double seconds) { ShowPassPosition(seconds); }, &checked.Log());
    if (tracker_.StopRequested())
        return PassEnd::Failed; // the temporary file goes with checked
    // The transcoder writes to a partial path, and only a judged-complete output is moved to the
    // final name.
    return JudgeAndPromote(checked, common::ToolEnd::From(transcode_, common::kTranscoderFileName),
                           options, replace);
}

PassEnd DvdDriver::JudgeAndPromote(common::CheckedOutput &checked, const common::ToolEnd &end,
                                   const QString &options, bool replace,
                                   const common::TrackPlan *plan)
{
    // The expected streams and length come from the profile options and the item's trimmed length.
    // In one pass the track plan adds the track counts it asked for.
    common::Expectation expected = common::TranscodeExpectation(options, itemLength_);
    if (plan)
        plan->Expect(expected);
    const common::Verdict verdict = checked.Judge(end, expected);
    if (!verdict.complete) {
        passReason_ = verdict.reason;
        return PassEnd::Failed;
    }
    return Promote(checked, replace);
}

// Moves the partial file to its final name. When the name is taken and replace is false,
// NumberedPath supplies the candidates. The path actually used goes to promotedPath_, which Run
// reports, and to produced_, which protects it for the rest of the run.
PassEnd DvdDriver::Promote(common::CheckedOutput &checked, bool replace)
{
    const QString output = checked.FinalPath();
    const common::Promotion promotion =
        checked.Promote(replace, [&output](int k) { return NumberedPath(output, k); });
    if (!promotion.ok) {
        passReason_ = promotion.error;
        return PassEnd::Failed;
    }
    promotedPath_ = promotion.path;
    produced_.Add(promotion.path);
    return PassEnd::Done;
}

// One pass: the chapter file is written first, the track plan's note is reported before the start,
// and the reader child feeds the transcoder. After the run the chapter file is removed whatever
// the outcome. A reader failure is reported ahead of the transcoder's own result; after a
// successful transcode the subtitles are cut to the plan's length, and finally the output is
// judged against the plan.
PassEnd DvdDriver::OnePass(int index, const OnePassItem &item, const DvdRunSettings &settings,
                           const QString &options, const QString &output, const QString &fileName,
                           bool replace)
{
    common::CheckedOutput checked(output);
    pass_ = 0;
    const QString chapters = WriteChapterFile(ChapterFileText(item, settings.outputExtension));
    const common::ToolCommand reader = ReaderCommand(item, librarySource_);
    const common::ToolCommand command =
        OnePassCommand(item, settings.profileFile, settings.rows, chapters, checked.PartialPath(),
                       settings.videoKbps);
    const common::TrackPlan plan =
        OnePassTracksFor(item, settings.profileFile, settings.rows, settings.outputExtension).plan;
    // What cannot be kept as asked is said before the item starts.
    trackNote_ = plan.Note();
    if (!trackNote_.isEmpty())
        report_.ItemNote(ItemName(tree_.VolumeName(), fileName), trackNote_);
    report_.CommandStarted(reader, kReaderFileName);
    report_.CommandStarted(command, common::kTranscoderFileName);
    // The reader is this program itself, started as a child whose output
    // is the transcoder's input: the window stays live, Stop ends both.
    if (!transcode_.StartFed(common::WithTrailingBackslash(programFolder_) + kReaderFileName,
                             reader.Arguments(), command.Arguments())) {
        ShowStartError("Error");
        passReason_ = common::StartFailureReason(transcode_, common::kTranscoderFileName);
        return PassEnd::StartFailed;
    }
    report_.ItemStarted(index, ItemName(tree_.VolumeName(), fileName));
    report_.ShowHint(ConvertingHint(tree_.VolumeName(), fileName));
    common::FollowTranscode(
        transcode_, [this](double seconds) { ShowPassPosition(seconds); }, &checked.Log());
    // Removed before any check, so no path below leaves it behind.
    if (!chapters.isEmpty())
        common::RemoveRecorded(chapters);
    if (tracker_.StopRequested())
        return PassEnd::Failed; // a stopped item leaves no part of a file
    // A failed reader is reported first, since the transcoder only saw the stream the reader gave
    // it.
    if (!transcode_.FeederSucceeded()) {
        passReason_ = QString(kReaderFileName) + " could not read the title";
        // The reader's own last word, e.g. "The DVD cannot be read. (...)".
        common::ToolLog said;
        said.Add(transcode_.FeederErrors());
        // A last line that begins with the reader's own name and ": " loses that prefix, so the
        // name is not said twice.
        const QString words =
            said.LastWords().remove(QRegularExpression("^" + QString(kReaderFileName) + ": "));
        if (!words.isEmpty())
            passReason_ += ": " + words;
        return PassEnd::Failed;
    }
    const common::ToolEnd end = common::ToolEnd::From(transcode_, common::kTranscoderFileName);
    // Subtitles are cut only after a successful transcode. A failed end goes straight to the
    // judge, which reports it.
    if (end.Succeeded()) {
        // A subtitle track's last cue ends with the output.
        const common::Verdict cut =
            checked.CutSubtitles(transcode_, plan.cutSec, common::MuxerArguments(options),
                                 [this](const common::ToolCommand &command) {
                                     report_.CommandStarted(command, common::kTranscoderFileName);
                                 });
        if (tracker_.StopRequested())
            return PassEnd::Failed;
        if (!cut.complete) {
            passReason_ = cut.reason;
            return PassEnd::Failed;
        }
    }
    return JudgeAndPromote(checked, end, options, replace, &plan);
}

// Two passes: the rip runs first, and the chapter file is written only after the rip succeeded.
// The chapter file is removed after the transcode whatever its result.
PassEnd DvdDriver::TwoPasses(int index, const RipItem &item, const TMencOutputSettings &settings,
                             const QString &options, const QString &output, const QString &fileName,
                             const QString &chapterText, bool replace)
{
    // What the rip cannot carry is said before the item starts.
    trackNote_ = item.notes.join(' ');
    if (!trackNote_.isEmpty())
        report_.ItemNote(ItemName(tree_.VolumeName(), fileName), trackNote_);
    const PassEnd ripped = RipPass(index, item, settings, fileName);
    // A finished rip followed by a stop request returns Done here; Run then sees the stop and
    // marks the item Stopped.
    if (ripped != PassEnd::Done || tracker_.StopRequested())
        return ripped; // a failed rip leaves nothing to transcode
    const QString chapters = WriteChapterFile(chapterText);
    const PassEnd transcoded = TranscodePass(options, output, LanguageCode3(item.audioLanguage),
                                             chapters, item.copySound, replace);
    if (!chapters.isEmpty())
        common::RemoveRecorded(chapters);
    return transcoded;
}

// Every exit of Run goes through here: it removes the recorded chapter and rip files, ends the
// tracker and stamps how the run ended.
DvdRunResult DvdDriver::Finish(DvdRunResult &result, RunEnd end)
{
    common::RemoveRecorded(ChapterFile());
    common::RemoveRecorded(RipFile());
    tracker_.End();
    result.end = end;
    return result;
}

DvdRunResult DvdDriver::Run(const DvdRunSettings &settings)
{
    DvdRunResult result;
    // Every checked node gets a result up front, so each exit returns one entry per item.
    const QList<QModelIndex> nodes = tree_.CheckedNodes();
    for (const QModelIndex &node : nodes) {
        DvdItemResult item;
        item.node = node;
        result.items << item;
    }

    tracker_.Begin();
    // What a killed run of either program left behind goes before this run
    // makes files of its own.
    common::RemoveLeftovers();
    // Each item's length counts once per pass in the progress figures.
    passCount_ = settings.onePass ? 1 : 2;
    workFolder_ = UsableWorkFolder(settings.workFolder, settings.programFolder);
    programFolder_ = settings.programFolder;
    produced_.Clear();
    startErrorShown_ = false;
    stopAfter_ = false;
    // Folders that cannot take the files, a disc that cannot be read and a
    // profile that may not run fail every item before any tool runs.
    QString folderProblem = common::FolderProblem(settings.outputFolder, "output folder");
    if (folderProblem.isEmpty())
        folderProblem = common::FolderProblem(workFolder_, "work folder");
    if (folderProblem.isEmpty())
        folderProblem = DiscFilesProblem(info_);
    if (folderProblem.isEmpty())
        folderProblem = settings.ProfileRefusal();
    // Every item fails with the same reason and the path it would have had. The run still ends as
    // Completed, since nothing was stopped.
    if (!folderProblem.isEmpty()) {
        for (DvdItemResult &item : result.items) {
            item.status = ItemStatus::Failed;
            item.reason = folderProblem;
            item.output =
                OutputPathFor(tree_, item.node, settings.outputFolder, settings.outputExtension);
        }
        for (int i = 0; i < result.items.size(); ++i)
            report_.ItemEnded(i, result.items.at(i));
        return Finish(result, RunEnd::Completed);
    }
    const TMencOutputSettings ripSettings = BuildRipSettings(settings.profileFile, settings.rows);
    QString options;
    common::BuildProfileOptions(settings.profileFile, settings.rows, options);
    // The priming run spins up an optical drive; a folder or an image on a
    // disk needs none.
    const QString device = OpticalDeviceOf(info_.Folder);
    // The tools read the disc through what our reader accepted of it.
    const LibrarySource library(info_, workFolder_);
    librarySource_ = library.Path();

    // The total is each item's length times the pass count; processEvents keeps the window live
    // while the tree is read.
    totalWork_ = doneWork_ = 0;
    for (const QModelIndex &node : nodes) {
        QCoreApplication::processEvents();
        totalWork_ += passCount_ * (tree_.Node(node).TrimEndSec - tree_.Node(node).TrimStartSec);
    }

    for (int i = 0; i < nodes.size(); ++i) {
        DvdItemResult &item = result.items[i];
        QCoreApplication::processEvents();
        // Stopped after the running item: the rest are not reached.
        if (stopAfter_)
            return Finish(result, RunEnd::Stopped);
        if (tracker_.StopRequested()) {
            item.status = ItemStatus::Stopped;
            report_.ItemEnded(i, item);
            return Finish(result, RunEnd::Stopped);
        }
        const TTaskNodeData &data = tree_.Node(nodes.at(i));
        const common::ItemLogScope log(
            kReaderFileName,
            ItemName(tree_.VolumeName(), data.OutputBaseName + settings.outputExtension), item,
            {&rip_, &transcode_});
        itemLength_ = data.TrimEndSec - data.TrimStartSec;
        // The frame count uses the title's own standard: 90 s at 25 fps gives 2250 frames, and an
        // NTSC title at 29.97 gives round(2697.3) = 2697.
        itemRate_ =
            TitleFrameRate(tree_.Node(tree_.TitleOf(nodes.at(i))).DisplayText, info_.FrameRate);
        itemFrames_ = std::llround(itemLength_ * itemRate_);
        tracker_.SetCurrentBar(0);
        tracker_.ShowBars();
        report_.ShowFrames("0 / " + QString::number(itemFrames_));
        // A trim of less than a picture gives nothing to convert (both
        // thumbs of the trim slider on one second): refused before anything
        // is asked or started.
        if (itemLength_ < FrameLength(info_)) {
            item.output =
                OutputPathFor(tree_, nodes.at(i), settings.outputFolder, settings.outputExtension);
            item.status = ItemStatus::Failed;
            item.reason = "The end time must be after the start time.";
            report_.ItemFailed(
                ItemName(tree_.VolumeName(), data.OutputBaseName + settings.outputExtension),
                item.reason);
            report_.ItemEnded(i, item);
            // max guards against a negative trim, which would pull the total bar back.
            doneWork_ += passCount_ * std::max(0.0, itemLength_);
            continue;
        }
        // replace is true only when the chosen path exists, was not made in this run and the
        // policy is not Rename. That covers a "yes" to Ask, or Overwrite; a renamed path does not
        // exist, so it gets false.
        item.output = ChooseOutput(nodes.at(i), settings);
        // Replacing is for files that were there before the run, and only
        // under the name the item was given.
        const bool replace = !item.output.isEmpty() && QFileInfo::exists(item.output) &&
                             !produced_.Produced(item.output) &&
                             settings.policy != common::Preferences::Overwrite::Rename;
        // An empty choice means the user declined to overwrite: the item is Skipped and keeps its
        // intended path.
        if (item.output.isEmpty()) {
            item.output =
                OutputPathFor(tree_, nodes.at(i), settings.outputFolder, settings.outputExtension);
            item.status = ItemStatus::Skipped;
            report_.ItemEnded(i, item);
            continue;
        }

        const int titleNumber = tree_.Node(tree_.TitleOf(nodes.at(i))).Number;
        const TitleLayout layout = LayoutOf(titleNumber);
        passReason_.clear();
        const QString fileName = data.OutputBaseName + settings.outputExtension;
        // What fails the item before any tool runs, the drive's spin-up too.
        // Without the title's layout neither the chosen sound track nor the
        // chapter marks can be honoured, and the tools would not read it either.
        QString problem = common::FileNameProblem(item.output);
        if (problem.isEmpty() && !layout.error.isEmpty())
            problem = "the title cannot be read: " + layout.error;
        DvdRunSettings itemSettings;
        QString itemOptions = options;
        if (problem.isEmpty() && !settings.ForItem(itemLength_, &itemSettings))
            problem = "The target size is too small for the sound alone.";
        // With a target size, the options are rebuilt with the item's computed picture rate.
        if (problem.isEmpty() && itemSettings.videoKbps > 0) {
            itemOptions.clear();
            common::BuildProfileOptions(settings.profileFile, settings.rows, itemOptions,
                                        itemSettings.videoKbps);
        }
        if (!problem.isEmpty()) {
            item.status = ItemStatus::Failed;
            item.reason = problem;
            report_.ItemFailed(ItemName(tree_.VolumeName(), fileName), item.reason);
            report_.ItemEnded(i, item);
            // A failed item still adds its whole share, so the total bar keeps moving forward.
            doneWork_ += passCount_ * itemLength_;
            continue;
        }

        // A work folder removed during the run gives way as at the start.
        workFolder_ = UsableWorkFolder(workFolder_, programFolder_);
        if (!device.isEmpty()) {
            PrimeDrive(titleNumber, device);
            if (tracker_.StopRequested()) {
                item.status = ItemStatus::Stopped;
                report_.ItemEnded(i, item);
                return Finish(result, RunEnd::Stopped);
            }
        }

        // Real runs pass detect true, so interlacing may be sampled from the disc here.
        const PassEnd end =
            settings.onePass
                ? OnePass(i, OnePassItemOf(nodes.at(i), layout, settings, true), itemSettings,
                          itemOptions, item.output, fileName, replace)
                : TwoPasses(i, RipItemOf(nodes.at(i), layout, settings, true), ripSettings,
                            itemOptions, item.output, fileName,
                            TwoPassChapterText(nodes.at(i), layout, settings.outputExtension),
                            replace);
        if (tracker_.StopRequested()) {
            item.status = ItemStatus::Stopped;
            report_.ItemEnded(i, item);
            return Finish(result, RunEnd::Stopped);
        }
        item.status = end == PassEnd::Done ? ItemStatus::Complete : ItemStatus::Failed;
        // passReason_ goes in as the cause and the track note as the detail. A completed item has
        // no pass reason, so its reason is the note alone.
        item.reason = common::WithCause(passReason_, trackNote_);
        trackNote_.clear();
        if (end == PassEnd::Done)
            item.output = promotedPath_;
        else
            report_.ItemFailed(ItemName(tree_.VolumeName(), fileName), item.reason);
        report_.ItemEnded(i, item);
        // Frees the work folder's space between items.
        common::RemoveRecorded(RipFile());
        if (item.status == ItemStatus::Complete) {
            tracker_.SetCurrentBar(100);
            tracker_.ShowBars();
            report_.ShowFrames(QString::number(itemFrames_) + " / " + QString::number(itemFrames_));
        }
        // The item's whole share, so that the total bar never steps back
        // when a pass's last position fell short of the item's length.
        doneWork_ += passCount_ * itemLength_;
    }
    // The total bar ends at 100 even when the passes reported positions short of each item's end.
    tracker_.SetTotalBar(100);
    tracker_.ShowBars();
    return Finish(result, RunEnd::Completed);
}

} // namespace dvd
