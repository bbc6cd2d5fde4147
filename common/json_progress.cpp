#include "common/json_progress.h"

#include "common/headless.h"
#include "common/time_text.h"

#include <QJsonDocument>
#include <QTextStream>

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
    running_ = first_ + index;
    percent_ = 0;
    Progress();
}

void JsonRunReport::ItemEnded(int index, const ItemResult &result)
{
    if (first_ + index == running_)
        running_ = -1;
    ItemDone(first_ + index, JsonStatusText(result.status), result.output, result.reason,
             result.log);
}

double JsonRunReport::ItemPercent(int currentBar, int)
{
    return currentBar;
}

void JsonRunReport::ShowProgress(int current, int total)
{
    const double percent = ItemPercent(current, total);
    if (percent == percent_)
        return;
    percent_ = percent;
    Progress();
}

void JsonRunReport::ShowTimes(const QString &elapsed, const QString &remaining)
{
    elapsed_ = elapsed.isEmpty() ? 0 : std::max(0.0, TimeTextToSeconds(elapsed));
    remaining_ = remaining.isEmpty() ? 0 : std::max(0.0, TimeTextToSeconds(remaining));
    Progress();
}

void JsonRunReport::Progress()
{
    if (running_ < 0)
        return;
    Write(QJsonObject{{"type", "progress"},
                      {"item", running_},
                      {"percent", percent_},
                      {"elapsed", elapsed_},
                      {"remaining", remaining_}});
}

QString JsonStatusText(ItemStatus status)
{
    switch (status) {
    case ItemStatus::Complete:
        return "Complete";
    case ItemStatus::Failed:
        return "Failed";
    case ItemStatus::Skipped:
        return "Skipped";
    case ItemStatus::Waiting:
    case ItemStatus::Converting:
    case ItemStatus::Stopped:
        break;
    }
    return "Stop";
}

} // namespace common
