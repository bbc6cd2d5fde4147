#include "common/checked_output.h"

#include "common/run_files.h"

#include <QFile>
#include <QFileInfo>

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
