// The rip pass's plain parts: settings from a profile, the encoder's
// command line, bit rates and the "Pos:" field.
#include "common/profiles.h"
#include "dvd/convert/rip_pass.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace dvd;

// Qt test object: each private slot is a test, and each slot ending in _data fills a table that
// QTest runs its namesake against, once per row.
class TestRipPass : public QObject {
    Q_OBJECT

private:
    // Holds the profile that ripCommands writes; QTemporaryDir removes the folder and its content
    // when the test object is destroyed.
    QTemporaryDir dir_;

private slots:
    void ripCommands()
    {
        // The rip settings from a profile of size 320x240, aspect 4:3, bit
        // rate 800 and rate 44100.
        const QString profile = dir_.filePath("rip.vpf");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The profile uses the layout that LoadProfileRows reads. [Main] names four sections
        // through Para=4, and each section lists captions and values as comma-ended lists whose
        // positions match, so the caption "800 kbps" pairs with the value "800k".
        file.write("[Main]\r\nPara=4\r\n0=S\r\n1=A\r\n2=B\r\n3=R\r\n"
                   "[S]\r\nSort=1\r\ncmd=-s\r\nCaption=320X240,\r\nValue=320X240,\r\n"
                   "[A]\r\nSort=1\r\ncmd=-aspect\r\nCaption=4:3,16:9,\r\nValue=4:3,16:9,\r\n"
                   "[B]\r\nSort=1\r\ncmd=-b:v\r\nCaption=800 kbps,1.5 Mbps,\r\nValue=800k,1.5M,\r\n"
                   "[R]\r\nSort=2\r\ncmd=-ar\r\nCaption=44100,Original,\r\nValue=44100,,\r\n");
        file.close();
        common::ProfileRows rows;
        QVERIFY(common::LoadProfileRows(rows, profile));
        TMencOutputSettings settings = BuildRipSettings(profile, rows);
        // The size value "320X240" becomes the Scale "320:240" and is also split into its width
        // and its height.
        QCOMPARE(settings.Scale, QString("320:240"));
        QCOMPARE(settings.ScaleWidth, QString("320"));
        QCOMPARE(settings.ScaleHeight, QString("240"));
        QCOMPARE(settings.OutputAspect, QString("4:3"));
        QCOMPARE(settings.VideoBitrate, QString("800"));
        QCOMPARE(settings.SampleRate, QString("44100"));

        // Title 1 runs from 120 s to 420 s of a 3600 s title; the rip's length is end minus start,
        // 420 - 120 = 300, and is printed as -endpos 300.000.
        RipItem item;
        item.titleNumber = 1;
        item.start = 120;
        item.end = 420;
        item.titleEnd = 3600;
        item.titleAspect = "16:9";
        item.audioLanguage = "en";
        // The stream id 0x81 is written in decimal as -aid 129, and subtitle index 2 prints as
        // -sid 1, one less.
        item.audioStreamId = 0x81;
        item.subtitleIndex = 2;
        // The trailing slash of the device folder is dropped inside the quoted -dvd-device path.
        // The lavcopts aspect comes out as the scale's 320/240, and expand pads to the same
        // 320:240.
        QCOMPARE(RipCommand(item, settings, "/media/DVD/VIDEO_TS/", "/work/temp.avi").Text(),
                 QString(" dvd://1 -dvd-device \"/media/DVD/VIDEO_TS\" -ss 120.000 -endpos 300.000"
                         " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:aspect=320/240"
                         " -oac mp3lame -lameopts vbr=2:q=5 -channels 2 -srate 44100"
                         " -ac a52, -aid 129 -vf scale=320:240,expand=320:240 -sid 1 -o "
                         "\"/work/temp.avi\""));

        // No aspect row: a 16:9 title is scaled into the frame; an item up
        // to its title's end needs no -endpos; no audio, no -aid; no
        // subtitle, no -sid; several angles give the chosen one.
        rows.FindRow(common::ProfileGroup::Video, "B")->value = "1.5 Mbps";
        rows.FindRow(common::ProfileGroup::Audio, "R")->value = "Original";
        settings = BuildRipSettings(profile, rows);
        // Clearing the aspect stands for a profile with no aspect row.
        settings.OutputAspect.clear();
        // "1.5 Mbps" maps to the value 1.5M, and 1.5 × 1000 = 1500 kilobits.
        QCOMPARE(settings.VideoBitrate, QString("1500"));
        // Half a second short of the 3600 s title end still counts as the end, so no -endpos is
        // written.
        item.end = 3599.5;
        item.audioLanguage.clear();
        // -1 marks that no audio stream is chosen.
        item.audioStreamId = -1;
        item.subtitleIndex = 0;
        // angleIndex counts from zero, so index 1 of 3 angles prints -dvdangle 2, placed before
        // -dvd-device.
        item.angleCount = 3;
        item.angleIndex = 1;
        const QString text = RipCommand(item, settings, "/d/", "/w/temp.avi").Text();
        QVERIFY2(text.startsWith(" dvd://1 -dvdangle 2 -dvd-device \"/d\" -ss 120.000 -ovc"),
                 qPrintable(text));
        // A 16:9 title in a 320-wide frame is 320 × 9 / 16 = 180 high, and expand pads it back to
        // 320:240.
        QVERIFY(text.contains(" -vf scale=320:180,expand=320:240"));
        QVERIFY(!text.contains("-srate") && !text.contains("-aid") && !text.contains("-sid"));
    }

    // What the rip carries of the track choices and the picture's fix; with
    // none of them asked the line is the one above.
    void ripAdditions_data()
    {
        QTest::addColumn<bool>("copySound");
        QTest::addColumn<bool>("forcedOnly");
        QTest::addColumn<int>("fix");
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QString>("middle"); // from -ovc's value to -o
        // Audio part shared by the rows that re-encode; stream 0x80 prints as -aid 128.
        const QString lame = " -oac mp3lame -lameopts vbr=2:q=5 -channels 2 -srate 44100 -ac a52,"
                             " -aid 128";
        // subtitleIndex 1 prints as -sid 0.
        QTest::newRow("nothing asked") << false << false << int(PictureFix::None) << true
                                       << lame + " -vf scale=320:180,expand=320:240 -sid 0";
        // Copying the disc's sound drops the lame options, -channels and -srate, but keeps -ac and
        // -aid.
        QTest::newRow("disc's sound") << true << false << int(PictureFix::None) << false
                                      << QString(" -oac copy -ac a52, -aid 128 -sid 0");
        // -forcedsubsonly follows -sid.
        QTest::newRow("forced only")
            << false << true << int(PictureFix::None) << false << lame + " -sid 0 -forcedsubsonly";
        // Deinterlacing puts yadif ahead of scale in the same -vf chain; without a scale only
        // yadif remains, as the next row shows.
        QTest::newRow("deinterlaced, scaled")
            << false << false << int(PictureFix::Deinterlace) << true
            << lame + " -vf yadif,scale=320:180,expand=320:240 -sid 0";
        QTest::newRow("deinterlaced") << false << false << int(PictureFix::Deinterlace) << false
                                      << lame + " -vf yadif -sid 0";
        // Undoing telecine adds pullup,softskip before the scale and sets the output rate with
        // -ofps 24000/1001.
        QTest::newRow("telecine undone, scaled")
            << false << false << int(PictureFix::InverseTelecine) << true
            << lame + " -vf pullup,softskip,scale=320:180,expand=320:240 -ofps 24000/1001 -sid 0";
    }
    // Settings are built by hand here rather than from a profile, so only the fields set below
    // reach the command.
    void ripAdditions()
    {
        QFETCH(bool, copySound);
        QFETCH(bool, forcedOnly);
        QFETCH(int, fix);
        QFETCH(bool, scaled);
        QFETCH(QString, middle);
        TMencOutputSettings settings;
        settings.VideoBitrate = "800";
        settings.SampleRate = "44100";
        if (scaled) {
            settings.Scale = "320:240";
            settings.ScaleWidth = "320";
            settings.ScaleHeight = "240";
        }
        RipItem item;
        item.end = item.titleEnd = 60;
        item.titleAspect = "16:9";
        item.audioLanguage = "en";
        item.audioStreamId = 0x80;
        item.subtitleIndex = 1;
        item.copySound = copySound;
        item.forcedOnly = forcedOnly;
        item.pictureFix = PictureFix(fix);
        // Without a scale, the lavcopts aspect falls back to the title's 16:9, written with a
        // slash.
        const QString aspect = scaled ? "320/240" : "16/9";
        QCOMPARE(RipCommand(item, settings, "/d", "/w/temp.avi").Text(),
                 " dvd://1 -dvd-device \"/d\" -ss 0.000 -ovc lavc -lavcopts "
                 "vcodec=mpeg4:vbitrate=800:mbd=2:aspect=" +
                     aspect + middle + " -o \"/w/temp.avi\"");
    }

    // The rip's picture rate from the shipped profiles: a chosen Quality row
    // names no rate, and the rip keeps a quality of its own instead of the
    // 800 kbit/s that a profile without any rate gets.
    void ripRateOrQuality_data()
    {
        // These rows load the profile files kept in the source folder's profiles directory.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("quality"); // the Quality row's choice; empty: as shipped
        QTest::addColumn<QString>("bitRate"); // the Bit Rate row's choice; empty: as shipped
        QTest::addColumn<QString>("lavcopts");
        const QString cq = "MP4 - H.264 AAC Constant Quality";
        // The quality profile as shipped gives vqscale=2 instead of a bit rate.
        QTest::newRow("quality profile") << cq << ""
                                         << ""
                                         << "vcodec=mpeg4:vqscale=2:mbd=2:aspect=16/9";
        // Turning Quality off lets the Bit Rate row's shipped choice through, which is 1200.
        QTest::newRow("quality row off: the bit rate row") << cq << "Off (Bit Rate)"
                                                           << ""
                                                           << "vcodec=mpeg4:vbitrate=1200:mbd=2:"
                                                              "aspect=16/9";
        // With Bit Rate also set to Auto no rate is left, and the rip falls back to 800.
        QTest::newRow("no rate at all") << cq << "Off (Bit Rate)"
                                        << "Auto"
                                        << "vcodec=mpeg4:vbitrate=800:mbd=2:aspect=16/9";
        QTest::newRow("bit-rate profile") << "MP4 - H.264 AAC"
                                          << ""
                                          << ""
                                          << "vcodec=mpeg4:vbitrate=1200:mbd=2:aspect=16/9";
        // The VP9 quality profile gives the same options, since the rip encodes mpeg4 whichever
        // codec the profile names.
        QTest::newRow("VP9 quality profile") << "WebM - VP9 Opus Constant Quality"
                                             << ""
                                             << ""
                                             << "vcodec=mpeg4:vqscale=2:mbd=2:aspect=16/9";
    }
    void ripRateOrQuality()
    {
        QFETCH(QString, profile);
        QFETCH(QString, quality);
        QFETCH(QString, bitRate);
        QFETCH(QString, lavcopts);
        const QString file = testing::SourceFolder() + "/profiles/" + profile + ".vpf";
        common::ProfileRows rows;
        QVERIFY(common::LoadProfileRows(rows, file));
        // A row is changed only when its column is not empty; the named row must exist in the
        // loaded profile.
        if (!quality.isEmpty())
            rows.FindRow(common::ProfileGroup::Video, "Quality")->value = quality;
        if (!bitRate.isEmpty())
            rows.FindRow(common::ProfileGroup::Video, "Bit Rate")->value = bitRate;
        RipItem item;
        item.end = 10;
        item.titleEnd = 10;
        item.titleAspect = "16:9";
        const QString text =
            RipCommand(item, BuildRipSettings(file, rows), "/d", "/w/temp.avi").Text();
        // The spaces on both sides keep the check from matching only a prefix of a longer lavcopts
        // value.
        QVERIFY2(text.contains(" -lavcopts " + lavcopts + " "), qPrintable(text));
    }

    void bitRates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kilobits");
        // The k and K suffixes are dropped, M is multiplied by 1000, and a plain number passes
        // unchanged.
        QTest::newRow("800k") << "800k"
                              << "800";
        QTest::newRow("1.5M") << "1.5M"
                              << "1500";
        QTest::newRow("plain") << "800"
                               << "800";
        QTest::newRow("K") << "2000K"
                           << "2000";
    }
    void bitRates()
    {
        QFETCH(QString, value);
        // QTEST compares the result with the current row's kilobits column, looked up by name.
        QTEST(KilobitsText(value), "kilobits");
    }

    void ripPositions()
    {
        // The seconds between "Pos:" and the "s" are read: 2.6.
        QCOMPARE(ParseRipPosition("Pos:   2.6s     60f (14%)"), 2.6);
        // When two reports are separated by a carriage return, the first one, 1.0, is taken.
        QCOMPARE(ParseRipPosition("Pos:   1.0s  x\rPos:   2.0s"), 1.0);
        // A line with no "Pos:" field, or with one that is not numeric, gives -1.
        QCOMPARE(ParseRipPosition("no position"), -1.0);
        QCOMPARE(ParseRipPosition("Pos: abcs"), -1.0);
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRipPass)
#include "tst_rip_pass.moc"
