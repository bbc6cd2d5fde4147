/*
 * Converts the checked tree nodes one after another. Each node gets an optional priming run on an
 * optical drive, a rip pass into temp.avi in the work folder, then a transcode pass into the
 * output file, and all of it is reported through DvdDriverReport. Each item weighs twice its
 * trimmed length in the progress bars: one half for the rip and one half for the transcode. A
 * one-second timer counts elapsed time and estimates the time remaining from the total bar. Stop
 * only changes the state and terminates both tools; Run checks that state between steps. DryRun
 * builds the same commands as text.
 */
#include "dvd/dvd_driver.h"

#include "common/program_folder.h"
#include "common/time_text.h"
#include "dvd/drives.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace dvd {

namespace {

// How long the encoder may stay after printing its closing summary before
// it is ended: past the last second of a title it can hang there.
constexpr int kRipSummaryGraceMs = 3000;

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

bool NonEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

// Items not reached keep "OK", so only explicit failures count.
int DvdRunResult::Failed() const
{
    int failed = 0;
    for (const DvdItemResult &item : items)
        failed += item.status == "Failed";
    return failed;
}

DvdDriver::DvdDriver(TaskTreeModel &tree, const TDVDInformation &info, common::TToolRunner &rip,
                     common::TToolRunner &transcode, DvdDriverReport &report, QObject *parent)
    : QObject(parent), tree_(tree), info_(info), rip_(rip), transcode_(transcode), report_(report)
{
    // The one-second interval is what makes elapsedSec_ a count of seconds.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &DvdDriver::ClockTick);
}

QString DvdDriver::OutputPathFor(const TaskTreeModel &tree, const QModelIndex &node,
                                 const QString &outputFolder, const QString &extension)
{
    const TTaskNodeData &data = tree.Node(node);
    const QString volume = tree.VolumeName();
    // The volume name is passed through SafeFileNamePart, as it is in ConvertingHint.
    const QString name = (volume.isEmpty() ? QString() : SafeFileNamePart(volume) + "-") +
                         data.OutputBaseName + extension;
    return common::WithTrailingBackslash(outputFolder) + name;
}

QString DvdDriver::RenamedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    const QString base = info.path() + "/" + (dot < 0 ? name : name.left(dot));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    // Tries suffixes from 1 upward. "/out/a.mp4" becomes "/out/a-1.mp4", then "/out/a-2.mp4", and
    // so on. A name without a dot gets the suffix at its end.
    for (int k = 1;; ++k) {
        const QString candidate = base + "-" + QString::number(k) + extension;
        // exists follows links, so a dangling symlink would pass that test; the isSymLink check
        // keeps such a name from being chosen.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

QString DvdDriver::ConvertingHint(const QString &volumeName, const QString &fileName)
{
    if (volumeName.isEmpty())
        return "Converting: " + fileName;
    // The name the file is written under, not the name as typed.
    const QString volume = SafeFileNamePart(volumeName);
    // Names of 19 or more characters show their first 15 plus "...". An 18-character name is shown
    // whole.
    const QString shown = volume.size() >= 19 ? volume.left(15) + "..." : volume;
    return "Converting: " + shown + "-" + fileName;
}

QString DvdDriver::UsableWorkFolder(const DvdRunSettings &settings) const
{
    if (!settings.workFolder.isEmpty() && QFileInfo(settings.workFolder).isDir())
        return common::WithTrailingBackslash(settings.workFolder);
    return common::WithTrailingBackslash(settings.programFolder);
}

void DvdDriver::Stop()
{
    // Terminating both tools makes their ReadChunk loops in Run end, so Run sees kStopRequested at
    // its next check.
    if (runState_ != kConverting)
        return;
    runState_ = kStopRequested;
    rip_.Terminate();
    transcode_.Terminate();
}

void DvdDriver::ClockTick()
{
    ++elapsedSec_;
    if (totalBar_ != 0)
        remainingSec_ = RoundEven(elapsedSec_ / (totalBar_ / 100.0) - elapsedSec_);
    report_.ShowTimes(common::SecondsToTimeText(elapsedSec_),
                      common::SecondsToTimeText(remainingSec_));
}

void DvdDriver::SetBar(int &bar, double value)
{
    // A non-finite value, such as one from a division by zero, leaves the bar unchanged. Other
    // values are clamped to 0–100.
    if (std::isfinite(value))
        bar = std::clamp(RoundEven(value), 0, 100);
}

void DvdDriver::Report()
{
    report_.ShowProgress(currentBar_, totalBar_);
}

QStringList DvdDriver::DryRun(const DvdRunSettings &settings)
{
    QStringList lines;
    const TMencOutputSettings rip = BuildRipSettings(settings.profileFile, settings.rows);
    const QString ripFile = UsableWorkFolder(settings) + "temp.avi";
    const QString device = OpticalDeviceOf(info_.Folder);
    for (const QModelIndex &node : tree_.CheckedNodes()) {
        const RipItem item = RipItemFor(tree_, node);
        // A source with no optical device gets no priming line, matching Run.
        if (!device.isEmpty())
            lines << PrimingCommand(item.titleNumber, device, ripFile).Text();
        lines << RipCommand(item, rip, info_.Folder, ripFile).Text();
        QString options;
        common::BuildProfileOptions(settings.profileFile, settings.rows, options);
        lines << common::DvdTranscodeCommand(
                     ripFile, options,
                     OutputPathFor(tree_, node, settings.outputFolder, settings.outputExtension))
                     .Text();
    }
    return lines;
}

DvdRunResult DvdDriver::Run(const DvdRunSettings &settings)
{
    DvdRunResult result;
    const QList<QModelIndex> nodes = tree_.CheckedNodes();
    for (const QModelIndex &node : nodes)
        result.items << DvdItemResult{node, QString(), "OK"};

    report_.ShowTimes(QString(), QString());
    currentBar_ = totalBar_ = 0;
    Report();
    runState_ = kConverting;
    elapsedSec_ = remainingSec_ = 0;
    clock_.start();
    workFolder_ = UsableWorkFolder(settings);
    const TMencOutputSettings ripSettings = BuildRipSettings(settings.profileFile, settings.rows);
    const double frameRate = info_.FrameRate;
    const QString device = OpticalDeviceOf(info_.Folder);

    double length = 0;
    for (const QModelIndex &node : nodes) {
        // Processing events keeps the window responsive while the nodes are read.
        QCoreApplication::processEvents();
        length += tree_.Node(node).TrimEndSec - tree_.Node(node).TrimStartSec;
    }
    // Each item counts once for the rip and once for the transcode.
    const double total = 2 * length;
    double done = 0;

    // Removes the temporary rip file and returns the driver to idle. An index of -1 leaves every
    // status as it stands.
    const auto finish = [&](DvdRunEnd end, int index, const QString &status) {
        clock_.stop();
        if (index >= 0)
            result.items[index].status = status;
        QFile::remove(workFolder_ + "temp.avi");
        runState_ = kIdle;
        result.end = end;
        return result;
    };

    for (int i = 0; i < nodes.size(); ++i) {
        QCoreApplication::processEvents();
        // A stop between items marks the next item as "Stop".
        if (runState_ == kStopRequested)
            return finish(DvdRunEnd::Stopped, i, "Stop");
        const QModelIndex node = nodes.at(i);
        const TTaskNodeData &data = tree_.Node(node);
        currentBar_ = 0;
        Report();
        const double d = data.TrimEndSec - data.TrimStartSec;
        // Frames are the trimmed length times the frame rate, rounded: 10 s at 25 fps gives 250.
        const long long frames = std::llround(d * frameRate);
        report_.ShowFrames("0 / " + QString::number(frames));
        const RipItem item = RipItemFor(tree_, node);

        const QString formed =
            OutputPathFor(tree_, node, settings.outputFolder, settings.outputExtension);
        QString output = formed;
        if (QFileInfo::exists(output)) {
            switch (settings.policy) {
            case common::Preferences::Overwrite::Ask:
                if (!report_.AskOverwrite(QFileInfo(output).fileName())) {
                    result.items[i].status = "Skipped";
                    result.items[i].output = output;
                    // A declined overwrite skips the item before any tool is started.
                    continue;
                }
                break;
            case common::Preferences::Overwrite::Rename:
                output = RenamedPath(output);
                break;
            case common::Preferences::Overwrite::Overwrite:
                break;
            }
        }
        result.items[i].output = output;

        // The priming run spins up an optical drive; a folder or an image
        // on a disk needs none.
        const QString ripFile = workFolder_ + "temp.avi";
        if (!device.isEmpty()) {
            const common::ToolCommand priming = PrimingCommand(item.titleNumber, device, ripFile);
            report_.CommandStarted(priming, common::kEncoderFileName);
            if (rip_.Start(priming.Arguments())) {
                QByteArray chunk;
                // The priming run's output is drained and ignored; only its reading of the drive
                // matters.
                while (rip_.ReadChunk(chunk)) {
                }
            } else {
                // A priming run that cannot start is reported, but the rip still goes ahead.
                report_.ShowError(QString("Error. Please re-install ") + kProgramTitle);
            }
            if (runState_ == kStopRequested)
                return finish(DvdRunEnd::Stopped, i, "Stop");
        }

        // Checks the work folder again before each rip, since it may have gone away during the
        // run.
        if (!QFileInfo(workFolder_).isDir())
            workFolder_ = common::WithTrailingBackslash(settings.programFolder);
        // Removing any old temp.avi keeps a leftover file from passing the non-empty check after a
        // failed rip.
        QFile::remove(workFolder_ + "temp.avi");
        const common::ToolCommand ripCommand =
            RipCommand(item, ripSettings, info_.Folder, workFolder_ + "temp.avi");
        // Ends any transcoder still running before the encoder starts.
        transcode_.Terminate();
        report_.CommandStarted(ripCommand, common::kEncoderFileName);
        if (!rip_.Start(ripCommand.Arguments())) {
            report_.ShowError(QString("Error. Please re-install ") + kProgramTitle);
            return finish(DvdRunEnd::StartFailed, i, "Failed");
        }
        report_.ShowHint(
            ConvertingHint(tree_.VolumeName(), data.OutputBaseName + settings.outputExtension));

        double p = 0;
        bool summarySeen = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // After the closing summary appears, the encoder gets kRipSummaryGraceMs to exit before it
        // is terminated.
        connect(&watchdog, &QTimer::timeout, this, [this] { rip_.Terminate(); });
        QByteArray chunk;
        while (rip_.ReadChunk(chunk)) {
            if (!summarySeen && chunk.contains("Video stream:")) {
                summarySeen = true;
                watchdog.start(kRipSummaryGraceMs);
            }
            // The first 20 chunks are not parsed for a position.
            if (rip_.ChunkIndex() < 20)
                continue;
            const double position = ParseRipPosition(chunk);
            if (position >= 0)
                p = position;
            if (d != 0) {
                // The rip fills the first half of the item's bar. With d = 100 s and p = 50 s, the
                // bar shows 25%.
                SetBar(currentBar_, p / d * 100 / 2);
                report_.ShowFrames(QString::number(std::llround(p * frameRate / 2)) + " / " +
                                   QString::number(frames));
            }
            if (total != 0)
                SetBar(totalBar_, (p + done) / total * 100);
            Report();
        }
        watchdog.stop();
        if (runState_ == kStopRequested)
            return finish(DvdRunEnd::Stopped, i, "Stop");
        // A rip that printed its summary counts as done even if the watchdog ended it, provided
        // temp.avi is not empty.
        const bool ripped = (rip_.Succeeded() || summarySeen) && NonEmptyFile(ripFile);
        if (!ripped) {
            result.items[i].status = "Failed"; // nothing to transcode
            // A failed rip still adds its full share to done, so the total bar moves on to the
            // next item.
            done += 2 * d;
            continue;
        }

        QString options;
        common::BuildProfileOptions(settings.profileFile, settings.rows, options);
        const common::ToolCommand transcode = common::DvdTranscodeCommand(ripFile, options, output);
        report_.CommandStarted(transcode, common::kTranscoderFileName);
        bool transcoded = false;
        if (!transcode_.Start(transcode.Arguments())) {
            report_.ShowError("Error");
        } else {
            double t = 0;
            while (transcode_.ReadChunk(chunk)) {
                // The first two chunks are not parsed for a time.
                if (transcode_.ChunkIndex() < 2)
                    continue;
                const double position = common::ParseProgressTime(chunk);
                // The transcode time only grows, so the bars never step back on an earlier or
                // unparsed value.
                if (position > t)
                    t = position;
                if (d != 0) {
                    // The transcode fills the second half. With d = 100 s and t = 50 s, the bar
                    // shows (100 + 50) / 200 = 75%.
                    SetBar(currentBar_, (d + t) / (2 * d) * 100);
                    report_.ShowFrames(QString::number(std::llround((d + t) / 2 * frameRate)) +
                                       " / " + QString::number(frames));
                }
                if (total != 0)
                    SetBar(totalBar_, (done + d + t) / total * 100);
                Report();
            }
            if (runState_ == kStopRequested)
                return finish(DvdRunEnd::Stopped, i, "Stop");
            transcoded = transcode_.Succeeded() && NonEmptyFile(output);
        }
        if (transcoded) {
            currentBar_ = 100;
            Report();
            report_.ShowFrames(QString::number(frames) + " / " + QString::number(frames));
        }
        result.items[i].status = transcoded ? "Complete" : "Failed";
        // The item's whole share, so that the total bar never steps back
        // when the rip's last position fell short of the item's length.
        done += 2 * d;
    }
    // The total bar ends at 100 even when the items' shares summed short of it.
    totalBar_ = 100;
    Report();
    return finish(DvdRunEnd::Completed, -1, QString());
}

} // namespace dvd
