#include "common/checked_output.h"

#include "common/run_files.h"

#include <QFile>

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
    const Verdict verdict = end.Succeeded()
                                ? common::Judge(end, log_, ReadBack(partialPath_), expected)
                                : Verdict::Failed(ToolFailureReason(end, log_));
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
