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
#include <QSet>
#include <QString>

namespace common {

inline constexpr int kProgressSchema = 1;

class JsonRunReport : public RunReport {
public:
    JsonRunReport(QString program, QString version);

    void Start(int items);
    // An item that never reached the run (a path that was skipped).
    void ItemDone(int number, const QString &status, const QString &output,
                  const QString &reason = QString(), const QString &log = QString());
    void End(int exit, int complete, int failed);
    // The run's item 0 is told as this number (items told before the run,
    // such as skipped paths, come first).
    void SetFirstNumber(int number) { first_ = number; }
    // True when the run's item index was told done.
    bool Told(int index) const { return told_.contains(first_ + index); }
    int FirstNumber() const { return first_; }

    void ItemStarted(int index, const QString &name) override;
    void ItemEnded(int index, const ItemResult &result) override;
    void ShowProgress(int current, int total) override;
    void ShowTimes(const QString &elapsed, const QString &remaining) override;

    // The item's own percentage from the bars as they are shown: the current
    // bar is the running item's while one item runs at a time.
    static double ItemPercent(int currentBar, int totalBar);

private:
    void Write(const QJsonObject &object);
    void Progress();

    QString program_;
    QString version_;
    int first_ = 1;
    int running_ = -1; // the running item's number; -1 between items
    double percent_ = 0;
    double elapsed_ = 0;
    double remaining_ = 0;
    QSet<int> told_;
};

// The status as item_done tells it.
QString JsonStatusText(ItemStatus status);

} // namespace common
