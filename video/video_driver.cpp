#include "video/video_driver.h"

#include "common/program_folder.h"
#include "common/time_text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <sys/stat.h>

namespace video {

namespace {

// Halves to the even neighbour, as every bar and count here.
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// Seconds with the tenth that the time texts hold ("7.5", "50"): whole
// seconds would turn a 0.5 s trim into "-t 0".
QString DurationText(double seconds)
{
    const double tenths = std::nearbyint(seconds * 10);
    QString text = QString::number(tenths / 10, 'f', 1);
    if (text.endsWith(".0"))
        text.chop(2);
    return text;
}

} // namespace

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
    : QObject(parent), model_(model), runner_(runner), report_(report)
{
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &VideoDriver::ClockTick);
}

QString VideoDriver::OutputPathFor(const ltvItemData &item, int index,
                                   const VideoRunSettings &settings)
{
    const QString folder = common::WithTrailingBackslash(settings.outputFolder);
    const QString name = item.OutputName.trimmed().isEmpty()
                             ? TaskListModel::OutputNameOf(item.InputFile)
                             : item.OutputName;
    const QString path = folder + name + settings.outputExtension;
    const bool exists = QFileInfo::exists(path);
    if (!(exists && settings.rename) && !SameFile(path, item.InputFile))
        return path;
    // Files added before any profile was loaded keep no extension of their own.
    const QString extension = item.OutputExt.isEmpty() ? settings.outputExtension : item.OutputExt;
    const QString base = folder + name + "_" + QString::number(index + 1);
    QString renamed = base + extension;
    for (int k = 2; QFileInfo::exists(renamed) || QFileInfo(renamed).isSymLink(); ++k)
        renamed = base + "_" + QString::number(k) + extension;
    return renamed;
}

common::ToolCommand VideoDriver::ItemCommand(const ltvItemData &item, const QString &options,
                                             const QString &outputPath)
{
    QString start;
    QString duration;
    if (item.StartTimeSec != item.SourceStartSec)
        start = item.StartTime;
    if (item.ClipLengthSec != item.LengthSec)
        duration = DurationText(item.ClipLengthSec);
    return common::VideoConvertCommand(item.InputFile, options, start, duration, outputPath);
}

void VideoDriver::Stop()
{
    if (runState_ != kConverting)
        return;
    runState_ = kStopRequested;
    runner_.Terminate();
}

void VideoDriver::ClockTick()
{
    ++elapsedSec_;
    if (totalBar_ != 0)
        remainingSec_ = RoundEven(elapsedSec_ / (totalBar_ / 100.0) - elapsedSec_);
    report_.ShowTimes(common::FormatTimeText(elapsedSec_), common::FormatTimeText(remainingSec_));
}

void VideoDriver::SetBars(double current, double clipLength, double done, double total)
{
    if (clipLength != 0) {
        const double value = current / clipLength * 100;
        if (!std::isfinite(value) || value < 0)
            return;
        currentBar_ = std::min(100, RoundEven(value));
    }
    if (total != 0) {
        const double value = (done + current) / total * 100;
        if (!std::isfinite(value) || value < 0)
            return;
        totalBar_ = std::min(100, RoundEven(value));
    }
    report_.ShowProgress(currentBar_, totalBar_);
}

VideoRunResult VideoDriver::Run(const VideoRunSettings &settings)
{
    VideoRunResult result;
    const int count = model_.Count();
    for (int i = 0; i < count; ++i)
        result.outputs << QString();

    report_.ShowConvertingFile(QString());
    report_.ShowTimes(QString(), QString());
    currentBar_ = totalBar_ = 0;
    report_.ShowProgress(0, 0);
    runState_ = kConverting;
    elapsedSec_ = remainingSec_ = 0;
    clock_.start();

    double total = 0;
    for (int i = 0; i < count; ++i)
        total += std::max(0.0, model_.ReadItem(i).ClipLengthSec);
    double done = 0;

    const auto finish = [&](RunEnd end) {
        clock_.stop();
        runState_ = kIdle;
        result.end = end;
        return result;
    };

    for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents();
        ltvItemData item = model_.ReadItem(i);
        if (runState_ == kStopRequested) {
            // Stop came between two items: start nothing more.
            item.Status = "Stop";
            model_.WriteItem(i, kSlotStatus, item);
            return finish(RunEnd::Stopped);
        }
        item.Status = "Converting";
        model_.WriteItem(i, kSlotStatus, item);
        report_.ShowConvertingFile(QFileInfo(item.InputFile).fileName());

        const QString output = OutputPathFor(item, i, settings);
        result.outputs[i] = output;
        const common::ToolCommand command = ItemCommand(item, settings.options, output);
        report_.ItemStarted(i, command);

        if (!runner_.Start(command.Arguments())) {
            result.startError = runner_.StartError();
            item.Status = "Stop";
            model_.WriteItem(i, kSlotStatus, item);
            return finish(RunEnd::StartFailed);
        }

        double current = 0;
        QByteArray chunk;
        while (runner_.ReadChunk(chunk)) {
            if (runner_.ChunkIndex() < 2)
                continue; // banner and stream listing
            const double position = common::ParseProgressTime(chunk);
            if (position < 0)
                continue;
            if (position > current)
                current = position;
            SetBars(current, item.ClipLengthSec, done, total);
        }

        if (runState_ == kStopRequested) {
            item.Status = "Stop";
            model_.WriteItem(i, kSlotStatus, item);
            return finish(RunEnd::Stopped);
        }

        done += std::max(0.0, item.ClipLengthSec);
        const QFileInfo written(output);
        const bool ok = runner_.Succeeded() && written.isFile() && written.size() > 0;
        item.Status = ok ? "Complete" : "Failed";
        if (!ok)
            result.failedRows << i;
        model_.WriteItem(i, kSlotStatus, item);
        if (ok) {
            currentBar_ = 100;
            SetBars(item.ClipLengthSec, item.ClipLengthSec, done - item.ClipLengthSec, total);
        }
        if (i < count - 1) {
            currentBar_ = 0;
            report_.ShowProgress(currentBar_, totalBar_);
        }
        runner_.Terminate();
    }
    return finish(RunEnd::Completed);
}

} // namespace video
