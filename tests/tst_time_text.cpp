/*
 * Checks the time-text conversions both ways: parsing hours, minutes and seconds with an optional
 * dot fraction into seconds (-1 for anything malformed), and writing seconds as whole-second,
 * tenth or millisecond text. Halves round to the even neighbour, and a rounding that reaches 60
 * carries into the next unit. Each case is a data row. The last test writes values and reads them
 * back, so the writers and the parser must agree. The whole run uses a German locale, so any
 * locale-dependent formatting would show up as a wrong expected text.
 */
#include "common/time_text.h"

#include <QTest>

#include <clocale>

using namespace common;

class TestTimeText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A decimal comma locale must not change any text.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        QLocale::setDefault(QLocale(QLocale::German));
    }

    void toSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("whole") << "00:02:00" << 120.0;
        QTest::newRow("fraction") << "1:02:03.480" << 3723.48;
        // Exactly three colon-separated parts are needed: two parts are refused, not read as
        // minutes and seconds.
        QTest::newRow("two parts") << "12:30" << -1.0;
        QTest::newRow("seconds start with a dot") << "0:00:.5" << -1.0;
        // Minutes are not range-checked: 75 minutes count as 75 × 60 = 4500 s.
        QTest::newRow("minutes above 59") << "0:75:00" << 4500.0;
        QTest::newRow("N/A") << "N/A" << -1.0;
        QTest::newRow("ffmpeg progress") << "00:00:07.89" << 7.89;
        QTest::newRow("hundred hours") << "100:00:00" << 360000.0;
        // Only a dot starts the fraction; a comma is refused even under the German locale set
        // above.
        QTest::newRow("decimal comma") << "00:00:01,5" << -1.0;
        QTest::newRow("negative") << "-00:00:01.00" << -1.0;
        QTest::newRow("empty hours") << ":00:01" << -1.0;
        QTest::newRow("empty seconds") << "00:00:" << -1.0;
        QTest::newRow("letters") << "aa:bb:cc" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
    }
    void toSeconds()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QCOMPARE(TimeTextToSeconds(text), seconds);
    }

    void wholeSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Rounds to the nearest second and carries: 119.6 rounds to 120, which is written as
        // 00:02:00.
        QTest::newRow("119.6") << 119.6 << "00:02:00";
        QTest::newRow("3599.6") << 3599.6 << "01:00:00";
        // Ties go to the even second, not away from zero: 2.5 gives 2 and 3.5 gives 4.
        QTest::newRow("2.5 to even") << 2.5 << "00:00:02";
        QTest::newRow("3.5 to even") << 3.5 << "00:00:04";
        QTest::newRow("100 hours") << 360000.0 << "100:00:00";
        QTest::newRow("zero") << 0.0 << "00:00:00";
        QTest::newRow("negative") << -1.0 << "";
    }
    void wholeSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(SecondsToTimeText(seconds), text);
    }

    void tenths_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("hour") << 3600.0 << "01:00:00";
        QTest::newRow("100 hours") << 360000.0 << "100:00:00";
        // The tenth is written only when it is not zero after rounding: 0.04 rounds to 0.0 and
        // prints without a fraction, as a whole hour does.
        QTest::newRow("0.04") << 0.04 << "00:00:00";
        QTest::newRow("0.25 to even") << 0.25 << "00:00:00.2";
        QTest::newRow("0.75 to even") << 0.75 << "00:00:00.8";
        // 59.96 rounds to 60.0, so the minute goes up instead of 00:00:60.0 being printed.
        QTest::newRow("59.96 carries") << 59.96 << "00:01:00";
        QTest::newRow("59.94") << 59.94 << "00:00:59.9";
        QTest::newRow("90.5") << 90.5 << "00:01:30.5";
        QTest::newRow("negative") << -1.0 << "";
        // NaN and infinity give empty text, as negative values do.
        QTest::newRow("not a number") << qQNaN() << "";
        QTest::newRow("infinite") << qInf() << "";
    }
    void tenths()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatTimeText(seconds), text);
    }

    // The plain tenths of command lines and reasons: the same rounding.
    void tenthsText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Plain seconds without colons, and no ".0" on a whole value.
        QTest::newRow("whole") << 50.0 << "50";
        QTest::newRow("half") << 7.5 << "7.5";
        QTest::newRow("0.04") << 0.04 << "0";
        QTest::newRow("0.25 to even") << 0.25 << "0.2";
        QTest::newRow("0.75 to even") << 0.75 << "0.8";
        QTest::newRow("59.96 carries") << 59.96 << "60";
    }
    void tenthsText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(TenthsText(seconds), text);
    }

    // Trims that carry a fraction keep it (to the millisecond) on their
    // way to the tools.
    void preciseTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<QString>("plain");
        QTest::newRow("whole") << 50.0 << "00:00:50"
                               << "50";
        QTest::newRow("half") << 1.5 << "00:00:01.5"
                              << "1.5";
        QTest::newRow("one frame") << 0.04 << "00:00:00.04"
                                   << "0.04";
        QTest::newRow("a hundredth") << 29.99 << "00:00:29.99"
                                     << "29.99";
        QTest::newRow("milliseconds") << 3723.042 << "01:02:03.042"
                                      << "3723.042";
        // Anything below half a millisecond rounds to zero and is written as a whole 0.
        QTest::newRow("below a millisecond") << 0.000001 << "00:00:00"
                                             << "0";
        // 59.9996 rounds to 60.000 ms precision and carries into the minute.
        QTest::newRow("carries") << 59.9996 << "00:01:00"
                                 << "60";
    }
    void preciseTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, timeText);
        QFETCH(QString, plain);
        QCOMPARE(PreciseTimeText(seconds), timeText);
        QCOMPARE(MillisecondsText(seconds), plain);
        // The time text read back equals the input rounded to the millisecond, so writing loses
        // nothing above that.
        QVERIFY(qAbs(TimeTextToSeconds(timeText) - std::nearbyint(seconds * 1000) / 1000) < 1e-9);
    }

    void writersReadBack()
    {
        // The values sit next to roundings and carries (59.94, 3599.96) and the hundred-hour
        // width. Each writer's text must parse back to its own rounding of s: whole seconds for
        // SecondsToTimeText, tenths for FormatTimeText.
        for (double s : {0.0, 0.05, 1.25, 59.94, 61.5, 3599.96, 7322.44, 360000.3}) {
            QCOMPARE(TimeTextToSeconds(SecondsToTimeText(s)), std::nearbyint(s));
            QVERIFY(qAbs(TimeTextToSeconds(FormatTimeText(s)) - std::nearbyint(s * 10) / 10) <
                    1e-9);
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_time_text.moc"
