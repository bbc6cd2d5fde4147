// Profiles of the user's own beside the shipped ones, the stored choice by
// name, the quality and target-size rows, and old profiles that must give the
// command lines they always gave.
#include "common/ini_store.h"
#include "common/preferences.h"
#include "common/profiles.h"
#include "test_support.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace common;

namespace {

// Builds a two-row profile in the INI form the tests read. [Main] names the rows; a read-only
// Video Codec row is fixed to libx264. The Bit Rate row's Caption and Value both take the rates
// list, and Type takes the container name. The file uses "\r\n" line ends.
QByteArray Profile(const QString &type, const QString &rates)
{
    return QString("[Main]\r\nPara=2\r\nType=%1\r\n0=Video Codec\r\n1=Bit Rate\r\n"
                   "[Video Codec]\r\nSort=1\r\ncmd=-c:v\r\nList=0\r\nReadOnly=1\r\n"
                   "Caption=H.264\r\nValue=libx264\r\n"
                   "[Bit Rate]\r\nSort=1\r\ncmd=-b:v\r\nCaption=%2\r\nValue=%2\r\nIndex=0\r\n")
        .arg(type, rates)
        .toUtf8();
}

} // namespace

// Every slot that needs profiles calls Setup first, which repoints XDG_DATA_HOME at that case's
// folder. So a UserProfileFolder() call made before Setup in the same slot sees the previous
// case's folder.
class TestUserProfiles : public QObject {
    Q_OBJECT

private:
    // Holds every case's files and is removed with the test object, so no slot deletes what it
    // wrote.
    QTemporaryDir dir_;
    // Numbers case folders and scratch files across all slots and data rows, so no two share a
    // path and no case sees another's user profiles.
    int counter_ = 0;

    // A program folder with shipped profiles a and b, and a user folder of
    // its own holding the given profiles.
    QString Setup(const QMap<QString, QByteArray> &user)
    {
        // The post-increment gives the first call "case0", the next "case1", and so on.
        const QString root = dir_.filePath(QString("case%1").arg(counter_++));
        const QString program = root + "/program";
        // Shipped a and b differ only in Type (mp4 and mkv) and carry the same rates, so a test
        // tells a user copy from them by its Type or rate.
        QDir().mkpath(program + "/Profiles");
        testing::WriteAll(program + "/Profiles/a.vpf", Profile("mp4", "500k,800k,"));
        testing::WriteAll(program + "/Profiles/b.vpf", Profile("mkv", "500k,800k,"));
        // This must come before any UserProfileFolder() call in the case, since that folder is
        // derived from this variable.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        // The user folder is made only for a non-empty map, so a case without user profiles starts
        // with no folder at all; savingAShippedProfile relies on that to see that no copy was
        // made.
        if (!user.isEmpty())
            QDir().mkpath(UserProfileFolder());
        // Keys are file names inside the user folder and values the raw bytes, so a damaged
        // profile is simply bytes that do not parse.
        for (auto it = user.begin(); it != user.end(); ++it)
            testing::WriteAll(QDir(UserProfileFolder()).filePath(it.key()), it.value());
        return program;
    }

    // LoadProfileRows' result is not checked here; callers learn of a failed load only through
    // their later comparisons.
    static ProfileRows RowsOf(const QString &file)
    {
        ProfileRows rows;
        LoadProfileRows(rows, file);
        return rows;
    }

private slots:
    // The user folder is a Profiles folder under $XDG_DATA_HOME, read from the environment at each
    // call, and asking for its path does not create it.
    void userFolderFollowsXdg()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("xdg")));
        QCOMPARE(UserProfileFolder(), dir_.filePath("xdg/velora/Profiles"));
        QVERIFY(!QFileInfo::exists(UserProfileFolder())); // made only when saved to
    }

    // The user's b.vpf (webm) takes the place of the shipped b, c.vpf exists only for the user,
    // and broken.vpf does not parse. So the list holds each name once, sorted, and leaves out
    // "broken".
    void userProfilesStandIn()
    {
        const QString program = Setup({{"b.vpf", Profile("webm", "300k,")},
                                       {"c.vpf", Profile("mov", "200k,")},
                                       {"broken.vpf", "not a profile"}});
        QCOMPARE(ListProfileNames(program, false), QStringList({"a", "b", "c"}));
        QCOMPARE(ProfilePath(program, "a"), program + "/Profiles/a.vpf");
        QCOMPARE(ProfilePath(program, "b"), QDir(UserProfileFolder()).filePath("b.vpf"));
        QCOMPARE(ProfilePath(program, "c"), QDir(UserProfileFolder()).filePath("c.vpf"));
        QString extension;
        ProfileRows rows;
        // Reading the resolved b gives ".webm", the user copy's Type, not the shipped file's
        // "mkv".
        QVERIFY(LoadProfileRows(rows, ProfilePath(program, "b"), &extension));
        QCOMPARE(extension, QString(".webm"));
        // True only when a name has both a shipped and a user file: a is shipped alone and c is
        // the user's alone.
        QVERIFY(!HasShippedAndUserProfile(program, "a"));
        QVERIFY(HasShippedAndUserProfile(program, "b"));
        QVERIFY(!HasShippedAndUserProfile(program, "c"));
    }

    void damagedUserCopyStandsInForNothing()
    {
        // A user a.vpf that does not parse is not used in place of the shipped one, yet it still
        // occupies the path a save of a would write to.
        const QString program = Setup({{"a.vpf", "not a profile"}});
        QCOMPARE(ProfilePath(program, "a"), program + "/Profiles/a.vpf");
        ProfileRows rows = RowsOf(ProfilePath(program, "a"));
        rows.FindRow(ProfileGroup::Video, "Bit Rate")->value = "800k";
        QString savedTo, error;
        // The user's damaged file is never written over.
        QVERIFY(!SaveProfileChange(program, "a", rows, false, &savedTo, &error));
        // The error text names the file as being in the way.
        QVERIFY(error.contains("in the way"));
        QCOMPARE(testing::ReadAll(QDir(UserProfileFolder()).filePath("a.vpf")),
                 QByteArray("not a profile"));
    }

    // writable tells SaveProfileChange whether the shipped file itself may be written: true as in
    // a build tree, false as in an installed program.
    void savingAShippedProfile_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("build tree") << true;
        QTest::newRow("installed") << false;
    }

    void savingAShippedProfile()
    {
        QFETCH(bool, writable);
        const QString program = Setup({});
        const QString shipped = program + "/Profiles/a.vpf";
        const QByteArray before = testing::ReadAll(shipped);
        ProfileRows rows = RowsOf(shipped);

        // Nothing changed: nothing written, no user copy.
        QString savedTo;
        // When the rows equal the file's, SaveProfileChange succeeds without writing anything, and
        // no user folder appears.
        QVERIFY(SaveProfileChange(program, "a", rows, writable, &savedTo, nullptr));
        QCOMPARE(testing::ReadAll(shipped), before);
        QVERIFY(!QFileInfo::exists(UserProfileFolder()));

        rows.FindRow(ProfileGroup::Video, "Bit Rate")->value = "800k";
        QString error;
        // For example, with writable false savedTo is <user folder>/a.vpf and the shipped bytes
        // stay as before. ProfilePath then resolves a to the copy, whose Bit Rate reads 800k.
        QVERIFY2(SaveProfileChange(program, "a", rows, writable, &savedTo, &error),
                 qPrintable(error));
        const QString user = QDir(UserProfileFolder()).filePath("a.vpf");
        QCOMPARE(savedTo, writable ? shipped : user);
        QCOMPARE(testing::ReadAll(shipped) == before, !writable);
        QCOMPARE(QFileInfo::exists(user), !writable);
        QCOMPARE(RowsOf(ProfilePath(program, "a")).FindRow(ProfileGroup::Video, "Bit Rate")->value,
                 QString("800k"));

        // A second change goes to the same place.
        rows.FindRow(ProfileGroup::Video, "Bit Rate")->value = "500k";
        // With writable false the user copy now exists and ProfilePath already points there, so
        // the second save rewrites that file instead of making another.
        QVERIFY(SaveProfileChange(program, "a", rows, writable, &savedTo, &error));
        QCOMPARE(savedTo, writable ? shipped : user);
        QCOMPARE(RowsOf(ProfilePath(program, "a")).FindRow(ProfileGroup::Video, "Bit Rate")->value,
                 QString("500k"));
    }

    void restoreShipped()
    {
        const QString program =
            Setup({{"b.vpf", Profile("webm", "300k,")}, {"c.vpf", Profile("mov", "200k,")}});
        QString error;
        // Restoring b deletes the user copy, so ProfilePath falls back to the shipped file.
        QVERIFY2(RestoreShippedProfile(program, "b", &error), qPrintable(error));
        QCOMPARE(ProfilePath(program, "b"), program + "/Profiles/b.vpf");
        QVERIFY(!QFileInfo::exists(QDir(UserProfileFolder()).filePath("b.vpf")));
        // A profile of the user's alone has nothing to come back to.
        QVERIFY(!RestoreShippedProfile(program, "c", &error));
        QVERIFY(QFileInfo::exists(QDir(UserProfileFolder()).filePath("c.vpf")));
        // a has no user copy to remove, so restoring it fails as well.
        QVERIFY(!RestoreShippedProfile(program, "a", &error));
        // The list is unchanged: b is still shipped and c is still the user's.
        QCOMPARE(ListProfileNames(program, false), QStringList({"a", "b", "c"}));
    }

    // Each row gives the [Main] lines stored, the names offered and the index StoredProfileIndex
    // should choose.
    void storedChoice_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("index");
        const QStringList names{"AVI - MPEG-4 MP3", "MKV - H.265 AAC",
                                "MP4 - H.264 AAC Constant Quality", "MP4 - H.264 AAC"};
        // In this four-name list a bare Profile=1 comes back as 1, as Profile=9 does further down.
        QTest::newRow("a file of an older version") << QByteArray("Profile=1\r\n") << names << 1;
        // The stored name is found at place 3 in the list, and that place wins over the stored 0.
        QTest::newRow("the name wins over the index")
            << QByteArray("Profile=0\r\nProfile Name=MP4 - H.264 AAC\r\n") << names << 3;
        // A stored name that the list no longer has falls back to the stored index.
        QTest::newRow("a name no longer listed")
            << QByteArray("Profile=1\r\nProfile Name=Gone\r\n") << names << 1;
        QTest::newRow("an index past the list stays so")
            << QByteArray("Profile=9\r\n") << names << 9;
        // With nothing stored, the rows expect the place of "MP4 - H.264 AAC Constant Quality"
        // where the list has it (2 here), and 0 in the last row's list, which lacks it.
        QTest::newRow("first start") << QByteArray() << names << 2;
        // The earlier version stored only the place in its own list, where 5
        // was "MP4 - H.264 AAC"; profiles added since sort in front of it.
        const QStringList today{"AVI - MPEG-4 MP3",
                                "M4A - AAC Audio Only",
                                "MKV - AV1 Opus Constant Quality",
                                "MKV - H.265 AAC",
                                "MKV - H.265 AAC Constant Quality",
                                "MOV - QuickTime H.264",
                                "MP3 - Audio Only",
                                "MP4 - H.264 AAC",
                                "MP4 - H.264 AAC Constant Quality",
                                "MPEG-2 - DVD Player",
                                "Phone - 3GP H.264",
                                "WebM - VP9 Opus",
                                "WebM - VP9 Opus Constant Quality",
                                "WMV - Windows Media Video"};
        // With no name stored, the index is read as a place in the earlier version's list.
        // EarlierProfileName(5) is "MP4 - H.264 AAC", found at 7 today, and earlier 0, 2, 9 and 8
        // map to 0, 3, 13 and 11 the same way.
        QTest::newRow("earlier version's MP4") << QByteArray("Profile=5\r\n") << today << 7;
        QTest::newRow("earlier version's first") << QByteArray("Profile=0\r\n") << today << 0;
        QTest::newRow("earlier version's MKV") << QByteArray("Profile=2\r\n") << today << 3;
        QTest::newRow("earlier version's last") << QByteArray("Profile=9\r\n") << today << 13;
        QTest::newRow("earlier version's WebM") << QByteArray("Profile=8\r\n") << today << 11;
        // Once a name is stored, the index is taken as today's: even with the name gone, 5 stays 5
        // and is not mapped.
        QTest::newRow("a name beside the index: the index is today's")
            << QByteArray("Profile=5\r\nProfile Name=Gone\r\n") << today << 5;
        QTest::newRow("first start without the quality profile")
            << QByteArray() << QStringList{"AVI - MPEG-4 MP3", "MP4 - H.264 AAC"} << 0;
    }

    void storedChoice()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, names);
        QFETCH(int, index);
        // Each row writes its own numbered file, so no row reads a previous row's preferences.
        const QString file = dir_.filePath(QString("prefs%1.ini").arg(counter_++));
        testing::WriteAll(file, "[Main]\r\n" + stored);
        QCOMPARE(StoredProfileIndex(file, names), index);
    }

    // The earlier version's list names shipped profiles, in its sorted order.
    void earlierListIsShipped()
    {
        // These are the real shipped profiles of the program folder, not a Setup case.
        const QStringList shipped = ListProfileNames(testing::ProgramFolder(), false);
        QStringList earlier;
        // The loop stops at the first empty name, so the count of 10 also checks that
        // EarlierProfileName(10) is empty.
        for (int i = 0; !EarlierProfileName(i).isEmpty(); ++i)
            earlier << EarlierProfileName(i);
        QCOMPARE(earlier.size(), 10);
        for (const QString &name : earlier)
            QVERIFY2(shipped.contains(name), qPrintable(name));
        QStringList sorted = earlier;
        // The earlier list must already be in case-insensitive order.
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(earlier, sorted);
        QCOMPARE(EarlierProfileName(5), QString("MP4 - H.264 AAC"));
        // A negative index gives an empty name too.
        QCOMPARE(EarlierProfileName(-1), QString());
    }

    void nameIsStoredBesideTheIndex()
    {
        const QString file = dir_.filePath("written.ini");
        testing::WriteAll(file, "[Main]\r\nProfile=4\r\n");
        // This replaces the stale Profile=4 with 2 and stores the chosen name beside it.
        QVERIFY(WriteMainWindowPreferences(file, 2, "MKV - H.265 AAC", "/videos/", nullptr));
        QCOMPARE(ReadProfileIndex(file), 2);
        QCOMPARE(ReadProfileName(file), QString("MKV - H.265 AAC"));
        // A profile added before it moves the index; the name keeps the choice.
        QCOMPARE(StoredProfileIndex(
                     file, {"A new one", "AVI - MPEG-4 MP3", "B new one", "MKV - H.265 AAC"}),
                 3);
    }

    // Each shipped profile of the last release, as a user may keep a copy of
    // it, gives the command line that release gave.
    void oldProfilesKeepTheirOptions_data()
    {
        // The expected strings are compared exactly, with the leading space and the doubled
        // spaces, so any change in how options are joined fails these rows.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("options");
        QTest::newRow("avi") << "AVI - MPEG-4 MP3"
                             << " -c:v mpeg4 -b:v 1200k -c:a libmp3lame -b:a 128k -vtag XVID "
                                "-threads 0";
        QTest::newRow("m4a") << "M4A - AAC Audio Only"
                             << " -vn  -c:a aac -b:a 160k";
        QTest::newRow("mkv") << "MKV - H.265 AAC"
                             << " -c:v libx265 -b:v 800k -c:a aac -b:a 128k -preset fast "
                                "-pix_fmt yuv420p -threads 0";
        QTest::newRow("mov") << "MOV - QuickTime H.264"
                             << " -c:v libx264 -b:v 1200k -c:a aac -b:a 128k -preset medium "
                                "-pix_fmt yuv420p -threads 0";
        QTest::newRow("mp3") << "MP3 - Audio Only"
                             << " -vn  -c:a libmp3lame -b:a 192k";
        QTest::newRow("mp4") << "MP4 - H.264 AAC"
                             << " -c:v libx264 -b:v 1200k -c:a aac -b:a 128k -preset medium "
                                "-pix_fmt yuv420p -threads 0";
        QTest::newRow("dvd") << "MPEG-2 - DVD Player"
                             << " -c:v mpeg2video -s 720x576 -b:v 6000k -r 25 -aspect 4:3 -c:a "
                                "ac3 -b:a 192k -ar 48000 -f dvd -maxrate 9000k -bufsize 1835k -g "
                                "15 -threads 0";
        QTest::newRow("phone") << "Phone - 3GP H.264"
                               << " -c:v libx264 -s 320x240 -b:v 300k -r 15 -c:a aac -b:a 64k "
                                  "-ar 22050 -ac 1 -profile:v baseline -pix_fmt yuv420p -threads 0";
        QTest::newRow("wmv") << "WMV - Windows Media Video"
                             << " -c:v wmv2 -b:v 1200k -c:a wmav2 -b:a 128k -threads 0";
        QTest::newRow("webm") << "WebM - VP9 Opus"
                              << " -c:v libvpx-vp9 -b:v 1200k -c:a libopus -b:a 128k -deadline "
                                 "realtime -cpu-used 8 -pix_fmt yuv420p -threads 0";
    }

    void oldProfilesKeepTheirOptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, options);
        // As a profile of the user's own, standing in for the shipped one.
        const QString program = Setup({});
        // Setup ships only a and b, so the fixture copied here is the only profile of its name and
        // ProfilePath has to resolve to the user folder.
        QDir().mkpath(UserProfileFolder());
        QVERIFY(
            QFile::copy(testing::SourceFolder() + "/tests/fixtures/main-profiles/" + name + ".vpf",
                        QDir(UserProfileFolder()).filePath(name + ".vpf")));
        QVERIFY(ListProfileNames(program, true).contains(name));
        const QString file = ProfilePath(program, name);
        QCOMPARE(file, QDir(UserProfileFolder()).filePath(name + ".vpf"));
        QString built;
        // No target rate is passed, so the profile's own bit-rate rows decide.
        BuildProfileOptions(file, RowsOf(file), built);
        QCOMPARE(built, options);
    }

    void qualityRowLeavesTheBitRateOut_data()
    {
        // The Quality row's index selects an entry of its comma lists: 0 is "Off" with an empty
        // Value, 1 is "CRF 32".
        QTest::addColumn<int>("quality"); // the Quality row's index
        QTest::addColumn<int>("kbps");    // a target size's rate; 0: none
        QTest::addColumn<QString>("options");
        // Quality index 1 takes Value "32 -b:v 0", giving "-crf 32 -b:v 0". Its Replaces=Bit Rate
        // drops the "-b:v 1200k" row.
        QTest::newRow("quality") << 1 << 0 << " -c:v libvpx-vp9 -crf 32 -b:v 0 -b:a 128k";
        // Index 0 takes the empty Value, so no -crf appears and the Bit Rate row stays.
        QTest::newRow("off") << 0 << 0 << " -c:v libvpx-vp9 -b:v 1200k -b:a 128k";
        // A target of 900 kbps drops both the Quality and Bit Rate rows and is appended as "-b:v
        // 900k" after the audio option.
        QTest::newRow("target size over quality")
            << 1 << 900 << " -c:v libvpx-vp9 -b:a 128k -b:v 900k";
        QTest::newRow("target size over the bit rate")
            << 0 << 900 << " -c:v libvpx-vp9 -b:a 128k -b:v 900k";
    }

    void qualityRowLeavesTheBitRateOut()
    {
        QFETCH(int, quality);
        QFETCH(int, kbps);
        QFETCH(QString, options);
        const QString file = dir_.filePath(QString("quality%1.vpf").arg(counter_++));
        // The Quality row's Index comes from the data row, and its Replaces names the row it
        // pushes out.
        testing::WriteAll(file,
                          QString("[Main]\r\nPara=4\r\nType=webm\r\n0=Video Codec\r\n1=Quality\r\n"
                                  "2=Bit Rate\r\n3=Audio Bitrate\r\n"
                                  "[Video Codec]\r\nSort=1\r\ncmd=-c:v\r\nList=0\r\nReadOnly=1\r\n"
                                  "Caption=VP9\r\nValue=libvpx-vp9\r\n"
                                  "[Quality]\r\nSort=1\r\ncmd=-crf\r\nCaption=Off,CRF 32,\r\n"
                                  "Value=,32 -b:v 0,\r\nIndex=%1\r\nReplaces=Bit Rate,\r\n"
                                  "[Bit Rate]\r\nSort=1\r\ncmd=-b:v\r\nCaption=1200 kbps,\r\n"
                                  "Value=1200k,\r\nIndex=0\r\n"
                                  "[Audio Bitrate]\r\nSort=2\r\ncmd=-b:a\r\nCaption=128 kbps,\r\n"
                                  "Value=128k,\r\nIndex=0\r\n")
                              .arg(quality)
                              .toUtf8());
        QString built;
        BuildProfileOptions(file, RowsOf(file), built, kbps);
        QCOMPARE(built, options);
        // The rate-free options omit the Quality and Bit Rate rows whatever Index says. Audio 128k
        // is read back as 128000 bits per second.
        const RateFreeOptions rateFree = BuildRateFreeOptions(file, RowsOf(file));
        QCOMPARE(rateFree.options, QString(" -c:v libvpx-vp9 -b:a 128k"));
        QCOMPARE(rateFree.audioBitsPerSecond, 128000.0);
    }

    void targetRate_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("audio");
        QTest::addColumn<int>("kbps");
        // 10 MB over 100 s: 800 kbit/s, less the container's share and the sound.
        QTest::newRow("ten MB") << 10e6 << 100.0 << 128000.0 << 664;
        // 10e6 bytes × 8 over 100 s is 800 kbit/s. The no-sound row expects 792, so the container
        // takes 8 kbit/s here, and 128 kbit/s of sound leaves 664 in the row above.
        QTest::newRow("no sound") << 10e6 << 100.0 << 0.0 << 792;
        // 1e6 bytes over 100 s is 80 kbit/s, less than the sound alone, so the result is 0, not a
        // negative rate.
        QTest::newRow("sound fills it") << 1e6 << 100.0 << 128000.0 << 0;
        // A negative length also gives 0.
        QTest::newRow("length unknown") << 10e6 << -1.0 << 128000.0 << 0;
    }

    void targetRate()
    {
        QFETCH(double, bytes);
        QFETCH(double, seconds);
        QFETCH(double, audio);
        QFETCH(int, kbps);
        QCOMPARE(TargetVideoKbps(bytes, seconds, audio), kbps);
    }

    void bitRateTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bits");
        // k multiplies by 1000 and M by 1,000,000 (1.5M is 1500000); digits alone are taken as
        // bits per second.
        QTest::newRow("k") << "128k" << 128000.0;
        QTest::newRow("M") << "1.5M" << 1500000.0;
        QTest::newRow("plain") << "96000" << 96000.0;
        // Empty or non-numeric text gives BitRateOf's second argument, -1 here.
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("words") << "fast" << -1.0;
    }

    void bitRateTexts()
    {
        QFETCH(QString, text);
        QFETCH(double, bits);
        QCOMPARE(BitRateOf(text, -1), bits);
    }
};

// Runs every slot under a QCoreApplication; the class is declared in this .cpp, so its moc output
// is included below.
QTEST_GUILESS_MAIN(TestUserProfiles)
#include "tst_user_profiles.moc"
