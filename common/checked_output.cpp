#include "common/checked_output.h"

#include "common/run_files.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace common {

CheckedOutput::CheckedOutput(const QString &finalPath)
    : finalPath_(finalPath), partialPath_(PartialPathFor(finalPath))
{
    QFile::remove(partialPath_); // left by an earlier process of the same id
    // Recorded before the tool makes it, so that a later run removes it when
    // this process is killed.
    RunFiles::OfThisProcess().Record(partialPath_);
}

CheckedOutput::~CheckedOutput()
{
    if (!promoted_)
        Discard();
}

Verdict CheckedOutput::CutSubtitles(TToolRunner &runner, double cutSec, const QStringList &muxer,
                                    const std::function<void(const ToolCommand &)> &started)
{
    if (cutSec <= 0)
        return Verdict::Complete();
    // Cues that end with the picture (a copied track cut by its switches,
    // Matroska's few milliseconds of start offset) need no second write.
    constexpr double kSlackSec = 0.01;
    const OutputReading reading = ReadBack(partialPath_);
    const double picture = std::max(reading.videoSec, reading.audioSec);
    if (reading.subtitleEndSec <= std::max(cutSec, picture) + kSlackSec)
        return Verdict::Complete();

    // Beside the first, in the shape of a partial output, so that a later
    // run removes it when this process is killed meanwhile.
    const QFileInfo info(finalPath_);
    const QString suffix = info.suffix();
    const QString cutPath =
        PartialPathFor(QDir(info.path())
                           .filePath(info.completeBaseName() + ".cut" +
                                     (suffix.isEmpty() ? QString() : "." + suffix)));
    QFile::remove(cutPath);
    RunFiles::OfThisProcess().Record(cutPath);
    const auto forgetCut = [&cutPath] {
        QFile::remove(cutPath);
        RunFiles::OfThisProcess().Forget(cutPath);
    };
    const ToolCommand command = SubtitleCutCommand(partialPath_, cutSec, muxer, cutPath);
    if (started)
        started(command);
    const QString what = "the subtitles could not be cut at " + SecondsText(cutSec) + ": ";
    if (!runner.Start(command.Arguments())) {
        forgetCut();
        Discard();
        return Verdict::Failed(what + StartFailureReason(runner, kTranscoderFileName));
    }
    // Its words follow the pass's in the log: a failure's reason reads the
    // last ones.
    FollowTranscode(
        runner, [](double) {}, &log_);
    const ToolEnd end = ToolEnd::From(runner, kTranscoderFileName);
    Verdict verdict = ToolFailure(end, log_);
    if (verdict.complete && std::rename(QFile::encodeName(cutPath).constData(),
                                        QFile::encodeName(partialPath_).constData()) != 0)
        verdict = Verdict::Failed(QString("the cut copy cannot take the output's place (%1)")
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
    forgetCut();
    if (verdict.complete)
        return verdict;
    if (!end.stopped && verdict.cause.isEmpty())
        verdict.cause = FullFolderCause(info.path(), "output folder");
    Discard();
    return end.stopped ? verdict : Verdict::Failed(what + verdict.detail, verdict.cause);
}

Verdict CheckedOutput::Judge(const ToolEnd &end, const Expectation &expected)
{
    // A tool that failed is not asked about its file.
    Verdict verdict = end.Succeeded() ? common::Judge(end, log_, ReadBack(partialPath_), expected)
                                      : ToolFailure(end, log_);
    // A folder filled meanwhile (by this tool or another writer) is the
    // cause, whatever the tool said last; asked before the file goes.
    if (!verdict.complete && verdict.cause.isEmpty() && !end.stopped)
        verdict = Verdict::Failed(verdict.detail,
                                  FullFolderCause(QFileInfo(partialPath_).path(), "output folder"));
    if (!verdict.complete)
        Discard();
    return verdict;
}

Promotion CheckedOutput::Promote(bool replace, const std::function<QString(int)> &alternative)
{
    const Promotion promotion = PromoteOutput(partialPath_, finalPath_, replace, alternative);
    promoted_ = promotion.ok;
    if (promotion.ok)
        RunFiles::OfThisProcess().Forget(partialPath_);
    else
        Discard();
    return promotion;
}

void CheckedOutput::Discard()
{
    QFile::remove(partialPath_);
    RunFiles::OfThisProcess().Forget(partialPath_);
}

} // namespace common
