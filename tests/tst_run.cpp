/*
 * Checks RunTracker's elapsed and remaining texts as they reach a RunReport. The tracker is begun,
 * given a total-bar percentage and ticked twice, then either stopped or filled to 100 before End.
 * The recorded texts are compared after the ticks and again after End.
 */
#include "common/run.h"

#include <QTest>

using namespace common;

namespace {

// Holds only the latest texts ShowTimes received, so each check sees what the tracker last
// displayed.
struct TimesSeen : RunReport {
    QString elapsed;
    QString remaining;
    void ShowTimes(const QString &e, const QString &r) override
    {
        elapsed = e;
        remaining = r;
    }
};

} // namespace

class TestRun : public QObject {
    Q_OBJECT
private slots:
    // The remaining time comes from the total bar; a run that reached its
    // end shows none left, a stopped one keeps its last estimate.
    void remainingTime_data()
    {
        QTest::addColumn<int>("totalBar");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("whileRunning");
        QTest::addColumn<QString>("atEnd");
        QTest::newRow("quarter done, completed") << 25 << false << "00:00:06"
                                                 << "00:00:00";
        QTest::newRow("quarter done, stopped") << 25 << true << "00:00:06"
                                               << "00:00:06";
        QTest::newRow("nothing done yet") << 0 << true << "00:00:00"
                                          << "00:00:00";
    }
    void remainingTime()
    {
        QFETCH(int, totalBar);
        QFETCH(bool, stop);
        QFETCH(QString, whileRunning);
        QFETCH(QString, atEnd);
        TimesSeen report;
        RunTracker tracker(report);
        tracker.Begin();
        tracker.SetTotalBar(totalBar);
        tracker.Tick();
        tracker.Tick();
        QCOMPARE(report.elapsed, QString("00:00:02"));
        // With a quarter done after two seconds, the rows expect 2 × 75 / 25 = 6 seconds left;
        // with nothing done they expect 00:00:00.
        QCOMPARE(report.remaining, whileRunning);
        if (stop)
            QVERIFY(tracker.RequestStop());
        else
            tracker.SetTotalBar(100);
        tracker.End();
        QCOMPARE(report.remaining, atEnd);
        QCOMPARE(report.elapsed, QString("00:00:02"));
    }
};

QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
