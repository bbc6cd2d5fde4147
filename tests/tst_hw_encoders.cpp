// Hardware encoders: the command lines they need, the detection that offers
// only those that pass a test encode, its cache, and the profile's codec row.
// This machine has no GPU: a script stands in for the transcoder, and the
// real encode runs only where a device exists.
#include "common/hw_encoders.h"
#include "common/profiles.h"
#include "common/transcoder.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace common;

namespace {

// Lists four candidates; h264_vaapi encodes, hevc_vaapi fails with a message,
// h264_qsv fails silently. Every run adds a line to calls.txt.
const QByteArray kFakeTranscoder =
    "echo \"$*\" >> \"$(dirname \"$0\")/calls.txt\"\n"
    "case \"$*\" in\n"
    "*-encoders*)\n"
    "  printf 'Encoders:\\n V..... = Video\\n ------\\n'\n"
    "  printf ' V....D libx264              libx264 H.264\\n'\n"
    "  printf ' V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\\n'\n"
    "  printf ' V....D hevc_vaapi           H.265/HEVC (VAAPI) (codec hevc)\\n'\n"
    "  printf ' V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\\n'\n"
    "  printf ' V....D h264_qsv             H.264 (Intel Quick Sync Video) (codec h264)\\n' ;;\n"
    "*h264_vaapi*) echo 'frame=    5 fps=0.0 q=-0.0 Lsize=N/A' ;;\n"
    "*hevc_vaapi*)\n"
    "  echo 'Device creation failed: -22.'\n"
    "  echo 'Failed to set value for option vaapi_device: Invalid argument'\n"
    "  exit 1 ;;\n"
    "*) exit 1 ;;\n"
    "esac\n";

} // namespace

// Feeds the encoder functions a probe setup whose transcoder is the shell script above and whose
// device nodes are files in a test folder, so detection can be checked without a GPU.
class TestHwEncoders : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, each getting its own folder named after
    // the function and data tag.
    void init()
    {
        QVERIFY(dir_.isValid());
        folder_ = dir_.path() + "/" + QTest::currentTestFunction();
        // The tag is null for functions without data; spaces become underscores in the folder
        // name.
        if (QTest::currentDataTag())
            folder_ += QString("/%1").arg(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(QDir().mkpath(folder_));
        // Resetting setup_ drops changes made by an earlier test, such as unreadableList pointing
        // the transcoder at a missing file.
        setup_ = HwProbeSetup();
        setup_.transcoder = testing::WriteScript(folder_, "ffmpeg", kFakeTranscoder);
        setup_.renderNode = folder_ + "/renderD128";
        // An empty file is enough to stand for the render node; the "no render node" row deletes
        // it.
        testing::WriteAll(setup_.renderNode, QByteArray());
        // Never created, so h264_nvenc is listed by the script yet fails for lack of a device.
        setup_.nvidiaNode = folder_ + "/nvidiactl"; // absent
        // Only cache() creates this link, aiming it at a driver path that need not exist.
        setup_.driverLink = folder_ + "/driver";
        setup_.cacheFile = folder_ + "/cache/encoders.json";
        setup_.timeoutMs = 10000;
    }

    void vaapiOptions_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("rewritten");
        // For VAAPI codecs, -s WxH becomes scale=W:H, -pix_fmt is dropped, every -vf is joined
        // into one chain in order, format=nv12,hwupload ends it, and the chain moves to the end.
        QTest::newRow("plain") << " -c:v h264_vaapi -b:v 1200k"
                               << " -c:v h264_vaapi -b:v 1200k -vf format=nv12,hwupload";
        // Here "-s 640x480" turns into "scale=640:480" placed after yadif.
        QTest::newRow("profile filter and size")
            << " -c:v h264_vaapi -s 640x480 -b:v 1200k -vf yadif -pix_fmt yuv420p"
            << " -c:v h264_vaapi -b:v 1200k -vf yadif,scale=640:480,format=nv12,hwupload";
        QTest::newRow("two filter rows") << " -vf yadif -c:v hevc_vaapi -vf hflip"
                                         << " -c:v hevc_vaapi -vf yadif,hflip,format=nv12,hwupload";
        // Software codecs and NVENC are left exactly as given.
        QTest::newRow("software codec unchanged") << " -c:v libx264 -s 640x480 -vf yadif"
                                                  << " -c:v libx264 -s 640x480 -vf yadif";
        QTest::newRow("nvenc unchanged") << " -c:v h264_nvenc -s 640x480 -pix_fmt yuv420p"
                                         << " -c:v h264_nvenc -s 640x480 -pix_fmt yuv420p";
    }
    void vaapiOptions()
    {
        QFETCH(QString, options);
        QFETCH(QString, rewritten);
        QCOMPARE(HwOptions(options), rewritten);
        const bool vaapi = options.contains("_vaapi");
        // Only VAAPI options add the device arguments, always naming /dev/dri/renderD128.
        QCOMPARE(HwInputArgs(options),
                 vaapi ? QStringList({"-vaapi_device", "/dev/dri/renderD128"}) : QStringList());
    }

    // The device comes before the input; the one filter chain after it.
    void vaapiCommandLines()
    {
        const QString options = " -c:v h264_vaapi -s 320x240 -vf yadif -c:a aac";
        // The empty strings leave out the optional arguments; the rewritten options come between
        // the input and the output.
        const ToolCommand video =
            VideoConvertCommand("/in/a.avi", options, QString(), QString(), "/out/a.mp4");
        QCOMPARE(video.Arguments(),
                 QStringList({"-y", "-vaapi_device", "/dev/dri/renderD128", "-i", "/in/a.avi",
                              "-c:v", "h264_vaapi", "-c:a", "aac", "-vf",
                              "yadif,scale=320:240,format=nv12,hwupload", "/out/a.mp4"}));
        // Text holds the same command as one string, starting with a space and with both paths
        // quoted.
        QCOMPARE(video.Text(),
                 QString(" -y -vaapi_device /dev/dri/renderD128 -i \"/in/a.avi\" -c:v "
                         "h264_vaapi -c:a aac -vf "
                         "yadif,scale=320:240,format=nv12,hwupload \"/out/a.mp4\""));
        // The DVD transcode uses the same rewriting: the device arguments come before its work
        // file input.
        const ToolCommand dvd = DvdTranscodeCommand("/work/temp.avi", options, "/out/t.mp4");
        QCOMPARE(
            dvd.Arguments().mid(0, 5),
            QStringList({"-y", "-vaapi_device", "/dev/dri/renderD128", "-i", "/work/temp.avi"}));
        QVERIFY(dvd.Arguments().contains("yadif,scale=320:240,format=nv12,hwupload"));
    }

    void detection_data()
    {
        QTest::addColumn<bool>("renderNodeThere");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("works");
        // A regular expression matched against the whole reason, so rows about missing devices use
        // ".*" for the folder part.
        QTest::addColumn<QString>("reason");
        QTest::newRow("test encode passes")
            << true << "h264_vaapi" << true << "a test encode of 5 frames passed";
        QTest::newRow("no render node")
            << false << "h264_vaapi" << false << "no device .*renderD128";
        // Of the script's two lines of output, only the last becomes the reason.
        QTest::newRow("test encode fails: last line kept")
            << true << "hevc_vaapi" << false
            << "the test encode failed: Failed to set value for option vaapi_device: Invalid "
               "argument";
        // With no output at all, the reason falls back to the exit status.
        QTest::newRow("fails without a message")
            << true << "h264_qsv" << false << "the test encode failed: exit status 1";
        // vp9_vaapi is a candidate the script never lists, so it fails before any test encode.
        QTest::newRow("not listed")
            << true << "vp9_vaapi" << false << "not in the transcoder's encoder list";
        QTest::newRow("no NVIDIA device")
            << true << "h264_nvenc" << false << "no device .*nvidiactl";
    }
    void detection()
    {
        QFETCH(bool, renderNodeThere);
        QFETCH(QString, name);
        QFETCH(bool, works);
        QFETCH(QString, reason);
        if (!renderNodeThere)
            QVERIFY(QFile::remove(setup_.renderNode));
        const QList<HwEncoder> encoders = DetectHwEncoders(setup_);
        // One entry per candidate, whether or not the transcoder lists it.
        QCOMPARE(encoders.size(), HwEncoderCandidates().size());
        const auto found = std::find_if(encoders.begin(), encoders.end(),
                                        [&](const HwEncoder &e) { return e.name == name; });
        QVERIFY(found != encoders.end());
        QCOMPARE(found->works, works);
        QVERIFY2(QRegularExpression("^" + reason + "$").match(found->reason).hasMatch(),
                 qPrintable(found->reason));
        // Only working encoders are offered, for the codec they stand in for.
        QCOMPARE(HwChoicesFor("libx264", encoders).contains(name), works);
        QVERIFY(!HwChoicesFor("libx265", encoders).contains(name));
        QVERIFY(HwChoicesFor("mpeg4", encoders).isEmpty());
    }

    void listing()
    {
        // One line per candidate, each ending in a newline, so splitting leaves an empty last
        // element: the count is candidates plus one.
        const QStringList lines = HwEncoderListing(DetectHwEncoders(setup_)).split('\n');
        QCOMPARE(lines.size(), HwEncoderCandidates().size() + 1);
        QCOMPARE(lines.first(), QString("h264_vaapi\tworks\ta test encode of 5 frames passed"));
        // Lines follow the candidate order; a failing encoder is marked "missing".
        QCOMPARE(lines.at(1).section('\t', 0, 1), QString("hevc_vaapi\tmissing"));
        QVERIFY(lines.last().isEmpty());
    }

    void unreadableList()
    {
        // A transcoder that does not exist makes every candidate fail with the same opening
        // reason.
        setup_.transcoder = folder_ + "/no-such-ffmpeg";
        for (const HwEncoder &encoder : DetectHwEncoders(setup_)) {
            QVERIFY(!encoder.works);
            QVERIFY2(encoder.reason.startsWith("the encoder list cannot be read"),
                     qPrintable(encoder.reason));
        }
    }

    // A current cache answers without a run; a changed transcoder or driver,
    // or a damaged file, runs the detection again.
    void cache_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("detectsAgain");
        QTest::newRow("nothing changed") << "none" << false;
        QTest::newRow("transcoder replaced") << "transcoder" << true;
        QTest::newRow("driver changed") << "driver" << true;
        QTest::newRow("damaged cache") << "damaged" << true;
        QTest::newRow("cache of another key") << "foreign" << true;
    }
    void cache()
    {
        QFETCH(QString, change);
        QFETCH(bool, detectsAgain);
        const QString calls = folder_ + "/calls.txt";
        // The link's target changes in the "driver" row; the target itself need not exist.
        QVERIFY(QFile::link("/drivers/i915", setup_.driverLink));
        QList<HwEncoder> cached;
        // No cache exists before the first detection.
        QVERIFY(!CachedHwEncoders(setup_, &cached));
        // HwEncoders detects and writes the cache file that CachedHwEncoders then reads back.
        const QList<HwEncoder> first = HwEncoders(setup_);
        QVERIFY(QFile::exists(setup_.cacheFile));
        QVERIFY(CachedHwEncoders(setup_, &cached));
        QCOMPARE(HwEncoderListing(cached), HwEncoderListing(first));
        // calls.txt is removed, so its existence after the second call shows whether the script
        // ran again.
        QVERIFY(QFile::remove(calls));

        if (change == "transcoder") {
            // The same script with a comment appended: a different transcoder file must not reuse
            // the cache.
            testing::WriteScript(folder_, "ffmpeg", kFakeTranscoder + "# rebuilt\n");
        } else if (change == "driver") {
            QVERIFY(QFile::remove(setup_.driverLink));
            QVERIFY(QFile::link("/drivers/amdgpu", setup_.driverLink));
        } else if (change == "damaged") {
            // Keeps the first 40 bytes and appends bytes that cannot be valid JSON.
            testing::WriteAll(setup_.cacheFile,
                              testing::ReadAll(setup_.cacheFile).left(40) + "\x01\xff");
        } else if (change == "foreign") {
            // Well-formed JSON whose key matches nothing this setup could produce.
            testing::WriteAll(setup_.cacheFile, "{\"key\": \"other\", \"encoders\": []}");
        }
        const QList<HwEncoder> again = HwEncoders(setup_);
        QCOMPARE(QFile::exists(calls), detectsAgain);
        // Whether taken from the cache or detected again, the result is the same.
        QCOMPARE(HwEncoderListing(again), HwEncoderListing(first));
        // What was found again is cached again.
        QVERIFY(CachedHwEncoders(setup_, &cached));
    }

    // A working encoder becomes a choice of a fixed H.264 codec row; chosen,
    // it is the "-c:v" of the run and is never written to the profile.
    void codecRowChoices()
    {
        const QString profile = folder_ + "/MP4.vpf";
        QVERIFY(QFile::copy(testing::SourceFolder() + "/profiles/MP4 - H.264 AAC.vpf", profile));
        // The copy may keep read-only bits from the source tree; saving below needs write access.
        QVERIFY(QFile::setPermissions(profile, QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray before = testing::ReadAll(profile);
        QCOMPARE(FixedVideoCodec(profile), QString("libx264"));
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, profile));
        // With no working encoder there is nothing to add and the call returns false.
        QVERIFY(!AddVideoCodecChoices(rows, profile, {}));
        QVERIFY(AddVideoCodecChoices(rows, profile, {"h264_vaapi"}));
        ProfileRow *row = rows.FindRow(ProfileGroup::Video, "Video Codec");
        QVERIFY(row);
        QVERIFY(row->pickList);
        // The row becomes a pick list: the profile's own label first, then each encoder name.
        QCOMPARE(row->pickItems, QStringList({"H.264", "h264_vaapi"}));
        QCOMPARE(row->value, QString("H.264"));
        QString options;
        BuildProfileOptions(profile, rows, options);
        // The label "H.264" still builds the profile's libx264.
        QVERIFY2(options.contains(" -c:v libx264 "), qPrintable(options));
        row->value = "h264_vaapi";
        options.clear();
        BuildProfileOptions(profile, rows, options);
        QVERIFY2(options.contains(" -c:v h264_vaapi "), qPrintable(options));
        QVERIFY(SaveProfileRows(profile, rows));
        // Saving writes back the profile's own values, so the hardware choice never reaches the
        // file.
        QCOMPARE(testing::ReadAll(profile), before);

        // An audio-only profile has no codec row to add to.
        const QString audio = testing::SourceFolder() + "/profiles/MP3 - Audio Only.vpf";
        QVERIFY(FixedVideoCodec(audio).isEmpty());
        QVERIFY(LoadProfileRows(rows, audio));
        // With no fixed video codec, no choice can be added.
        QVERIFY(!AddVideoCodecChoices(rows, audio, {"h264_vaapi"}));
    }

    // The programs print the listing of their own transcoder.
    void listEncodersOption_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("vidconv") << "vidconv";
        QTest::newRow("dvdconv") << "dvdconv";
    }
    void listEncodersOption()
    {
        QFETCH(QString, program);
        QByteArray output;
        // XDG_CACHE_HOME points at the test folder so the real encoder cache lands there; the
        // limit is 120000 ms.
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/" + program, {"--list-encoders"},
                                     &output, 120000, QString(),
                                     "XDG_CACHE_HOME=" + QFile::encodeName(folder_)),
                 0);
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        QStringList names;
        for (const QString &line : lines) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 3);
            QVERIFY2(fields.at(1) == "works" || fields.at(1) == "missing", qPrintable(line));
            QVERIFY(!fields.at(2).isEmpty());
            names << fields.first();
        }
        // The real programs list every candidate in candidate order, each with a status and a
        // non-empty reason.
        QCOMPARE(names, HwEncoderCandidates());
        QVERIFY(QFile::exists(folder_ + "/velora/encoders.json"));
    }

    // A real encode through each working encoder, where a device exists.
    void realEncode()
    {
        if (!QFileInfo::exists("/dev/dri/renderD128") && !QFileInfo::exists("/dev/nvidiactl"))
            QSKIP("no render node (/dev/dri/renderD128) or NVIDIA device here: no hardware "
                  "encoder can work, so none is offered");
        HwProbeSetup real;
        // Only the transcoder and cache file are set; the other HwProbeSetup fields keep their
        // defaults.
        real.transcoder = testing::ProgramFolder() + "/" + kTranscoderFileName;
        real.cacheFile = folder_ + "/encoders.json";
        const QList<HwEncoder> encoders = DetectHwEncoders(real);
        // Everything that passed its test encode, for either H.264 or H.265.
        const QStringList working =
            HwChoicesFor("libx264", encoders) + HwChoicesFor("libx265", encoders);
        if (working.isEmpty())
            QSKIP(qPrintable("a device is here but no encoder passed its test encode:\n" +
                             HwEncoderListing(encoders)));
        const QString clip = folder_ + "/clip.mp4";
        QVERIFY(testing::MakeClip(clip, 2, {"-c:v", "libx264"}, true, false, "320x240"));
        for (const QString &name : working) {
            const QString output = folder_ + "/" + name + ".mkv";
            // The options include -s and -pix_fmt, so the VAAPI rewriting is exercised on real
            // hardware.
            const ToolCommand command = VideoConvertCommand(
                clip, " -c:v " + name + " -s 160x120 -vf hflip -pix_fmt yuv420p", QString(),
                QString(), output);
            QByteArray printed;
            // On failure, the last 400 bytes of the transcoder's output are shown.
            QVERIFY2(testing::RunProgram(real.transcoder, command.Arguments(), &printed) == 0,
                     printed.right(400).constData());
            QVERIFY(QFileInfo(output).size() > 0);
        }
    }

private:
    QTemporaryDir dir_;
    // This test's own folder, set in init.
    QString folder_;
    // Rebuilt in init for every test and row.
    HwProbeSetup setup_;
};

QTEST_GUILESS_MAIN(TestHwEncoders)
#include "tst_hw_encoders.moc"
