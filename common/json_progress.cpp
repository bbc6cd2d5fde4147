/*
 * Turns a run's events into JSON lines on stdout. The run's callbacks give an item's index, and
 * every one of them adds first_ so items counted before the run keep their numbers. running_ holds
 * each running item's last percentage. ItemProgress feeds it per item, and once it has been
 * called, ShowProgress's overall bar is ignored for good. ShowTimes stores the run's clock and
 * writes a progress line for every running item, and each item ends through ItemDone, which writes
 * at most one item_done per number.
 */
#include "common/json_progress.h"

#include "common/headless.h"
#include "common/time_text.h"

#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace common {

JsonRunReport::JsonRunReport(QString program, QString version)
    : program_(std::move(program)), version_(std::move(version))
{
}

void JsonRunReport::Write(const QJsonObject &object)
{
    // Flushed at once: a reader sees each line as it happens.
    ConsoleOut() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
    ConsoleOut().flush();
}

void JsonRunReport::Start(int items)
{
    Write(QJsonObject{{"type", "start"},
                      {"schema", kProgressSchema},
                      {"program", program_},
                      {"version", version_},
                      {"items", items}});
}

void JsonRunReport::ItemDone(int number, const QString &status, const QString &output,
                             const QString &reason, const QString &log)
{
    // ItemEnded also ends here, so an item the caller has already told (for instance one a Stop
    // kept from starting) gets no second line from the run.
    if (told_.contains(number))
        return;
    told_.insert(number);
    Write(QJsonObject{{"type", "item_done"},
                      {"item", number},
                      {"status", status},
                      {"output", output},
                      {"reason", reason},
                      {"log", log}});
}

void JsonRunReport::End(int exit, int complete, int failed)
{
    Write(QJsonObject{{"type", "end"}, {"exit", exit}, {"complete", complete}, {"failed", failed}});
}

void JsonRunReport::ItemStarted(int index, const QString &)
{
    // With two skipped paths told first as 1 and 2, first_ is 3, so index 0 becomes item 3.
    const int number = first_ + index;
    // The item starts at 0 percent and is told at once, before any tool reports.
    running_.insert(number, 0);
    Progress(number);
}

void JsonRunReport::ItemEnded(int index, const ItemResult &result)
{
    // Removed before item_done goes out, so a later clock tick writes no progress for an item that
    // has ended.
    running_.remove(first_ + index);
    ItemDone(first_ + index, JsonStatusText(result.status), result.output, result.reason,
             result.log);
}

void JsonRunReport::ItemProgress(int index, double percent)
{
    // Set even for an unknown item or a non-finite value: from the first call on, ShowProgress
    // stays silent.
    itemsTold_ = true;
    const auto found = running_.find(first_ + index);
    if (found == running_.end() || !std::isfinite(percent))
        return;
    // Out-of-range values are pinned, so 104.2 becomes 100; a value equal to the stored one writes
    // nothing.
    percent = std::clamp(percent, 0.0, 100.0);
    if (percent == found.value())
        return;
    found.value() = percent;
    Progress(found.key());
}

void JsonRunReport::ShowProgress(int current, int)
{
    // The overall bar can only be pinned to an item when exactly one is running.
    if (itemsTold_ || running_.size() != 1)
        return;
    const auto only = running_.begin();
    if (double(current) == only.value())
        return;
    only.value() = current;
    Progress(only.key());
}

void JsonRunReport::ShowTimes(const QString &elapsed, const QString &remaining)
{
    // An empty text counts as 0 seconds, and a negative reading is raised to 0.
    elapsed_ = elapsed.isEmpty() ? 0 : std::max(0.0, TimeTextToSeconds(elapsed));
    remaining_ = remaining.isEmpty() ? 0 : std::max(0.0, TimeTextToSeconds(remaining));
    // The clock ticks once a second: each running item is told as often.
    for (auto it = running_.cbegin(); it != running_.cend(); ++it)
        Progress(it.key());
}

void JsonRunReport::Progress(int number)
{
    const auto found = running_.constFind(number);
    if (found == running_.cend())
        return;
    Write(QJsonObject{{"type", "progress"},
                      {"item", number},
                      {"percent", found.value()},
                      {"elapsed", elapsed_},
                      {"remaining", remaining_}});
}

QString JsonStatusText(ItemStatus status)
{
    // An item that did not end by itself was stopped, whatever it was doing.
    const bool ended = status == ItemStatus::Complete || status == ItemStatus::Failed ||
                       status == ItemStatus::Skipped;
    return ended ? StatusText(status) : StatusText(ItemStatus::Stopped);
}

} // namespace common
