#pragma once
// The run told to a program that reads it: --progress json writes one JSON
// object per line on stdout, each flushed at once, and nothing else there.
//   {"type":"start","schema":1,"program":P,"version":V,"items":N}
//   {"type":"progress","item":N,"percent":P,"elapsed":S,"remaining":S}
//   {"type":"item_done","item":N,"status":"Complete|Failed|Skipped|Stop",
//    "output":PATH,"reason":TEXT,"log":PATH}
//   {"type":"end","exit":0|1|2,"complete":N,"failed":N}
// Items count from 1; percent (0 to 100) and times (seconds) are numbers. A
// progress line comes at least once a second while a tool runs (the run's
// clock ticks once a second) and whenever the item's bar moves.

#include "common/run.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

namespace common {

inline constexpr int kProgressSchema = 1;

class JsonRunReport : public RunReport {
public:
    JsonRunReport(QString program, QString version);

    void Start(int items);
    // An item's end by its number (from 1), told once: a second call for the
    // same number is left out. Also for items that never reached the run (a
    // path that was skipped) and those a Stop kept from starting.
    void ItemDone(int number, const QString &status, const QString &output,
                  const QString &reason = QString(), const QString &log = QString());
    void End(int exit, int complete, int failed);
    // The run's item 0 is told as this number (items told before the run,
    // such as skipped paths, come first).
    void SetFirstNumber(int number) { first_ = number; }
    int FirstNumber() const { return first_; }

    void ItemStarted(int index, const QString &name) override;
    void ItemEnded(int index, const ItemResult &result) override;
    void ItemProgress(int index, double percent) override;
    void ShowProgress(int current, int total) override;
    void ShowTimes(const QString &elapsed, const QString &remaining) override;

private:
    void Write(const QJsonObject &object);
    void Progress(int number);

    QString program_;
    QString version_;
    int first_ = 1;
    // The running items by number, each with its percentage. A run that
    // tells each item's percentage itself (ItemProgress) is followed by
    // that; otherwise the current bar is the one running item's.
    QMap<int, double> running_;
    bool itemsTold_ = false;
    double elapsed_ = 0;
    double remaining_ = 0;
    QSet<int> told_;
};

// The status as item_done tells it.
QString JsonStatusText(ItemStatus status);

} // namespace common
