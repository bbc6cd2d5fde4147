#include "dvd/disc/title_marks.h"

#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/transcoder.h"
#include "common/user_folders.h"
#include "dvd/disc/title_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <tuple>
#include <unistd.h>

namespace dvd {

namespace {

using Cell = std::tuple<int, quint32, quint32>; // title set, first and last sector

QList<Cell> CellsOf(const TitleLayout &layout)
{
    QList<Cell> cells;
    if (!layout.error.isEmpty())
        return cells;
    for (const CellTiming &cell : layout.cells)
        cells << Cell{layout.titleSet, cell.firstSector, cell.lastSector};
    return cells;
}

// Seconds of each title sampled: enough frames for idet's counts.
constexpr int kSampleSeconds = 6;
// A sample that takes longer than this is given up (a damaged disc).
constexpr int kMostSampleMs = 60000;
constexpr qint64 kMostCacheBytes = 64 * 1024;
// Changes when the reading of idet's counts changes.
constexpr int kCacheRule = 2;

QString ReaderSource(const QString &source)
{
    QString device = source;
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    return device;
}

void EndChild(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

QHash<int, LayoutMarks> MarksFromLayouts(const QHash<int, TitleLayout> &layouts)
{
    QList<int> numbers = layouts.keys();
    std::sort(numbers.begin(), numbers.end());
    QHash<int, QList<Cell>> cells;
    for (const int number : numbers)
        cells.insert(number, CellsOf(layouts.value(number)));
    QHash<int, LayoutMarks> marks;
    for (const int number : numbers) {
        const QList<Cell> &own = cells[number];
        for (const int earlier : numbers) {
            if (earlier >= number || own.isEmpty())
                break;
            if (cells[earlier] == own) {
                marks[number].duplicateOf = earlier;
                break;
            }
        }
    }
    for (const int number : numbers) {
        const QList<Cell> &own = cells[number];
        if (own.isEmpty() || marks.value(number).duplicateOf > 0)
            continue;
        // Which cell positions a run of other titles' cells can reach; every
        // piece is shorter than the title, so reaching its end takes two.
        QList<bool> reached(own.size() + 1, false);
        reached[0] = true;
        for (int at = 0; at < own.size(); ++at) {
            if (!reached.at(at))
                continue;
            for (const int other : numbers) {
                const QList<Cell> &piece = cells[other];
                if (other == number || piece.isEmpty() || piece.size() >= own.size() ||
                    marks.value(other).duplicateOf > 0 || at + piece.size() > own.size())
                    continue;
                if (std::equal(piece.cbegin(), piece.cend(), own.cbegin() + at))
                    reached[at + piece.size()] = true;
            }
        }
        if (reached.last())
            marks[number].playAll = true;
    }
    return marks;
}

void MarkTitles(TaskTreeModel &tree, const TDVDInformation &info)
{
    const QHash<int, LayoutMarks> marks = MarksFromLayouts(info.Layouts);
    for (int row = 0; row < tree.rowCount(); ++row) {
        TTaskNodeData &title = tree.Node(tree.index(row, 0));
        const LayoutMarks mark = marks.value(title.Number);
        title.DuplicateOf = mark.duplicateOf;
        title.PlayAll = mark.playAll;
    }
}

QString InterlaceFromIdet(const QString &report, bool ntsc)
{
    static const QRegularExpression kRepeated(
        "Repeated Fields: Neither:\\s*(\\d+)\\s*Top:\\s*(\\d+)\\s*Bottom:\\s*(\\d+)");
    static const QRegularExpression kMulti("Multi frame detection: TFF:\\s*(\\d+)\\s*BFF:\\s*(\\d+)"
                                           "\\s*Progressive:\\s*(\\d+)");
    QRegularExpressionMatch repeated, multi;
    for (auto it = kRepeated.globalMatch(report); it.hasNext();)
        repeated = it.next();
    for (auto it = kMulti.globalMatch(report); it.hasNext();)
        multi = it.next();
    if (!multi.hasMatch())
        return QString();
    const long long top = multi.captured(1).toLongLong();
    const long long bottom = multi.captured(2).toLongLong();
    const long long progressive = multi.captured(3).toLongLong();
    // Interlaced pictures comb with one field order. Grain and sharp moving
    // graphics on progressive pictures look combed to idet as well, but with
    // both orders at once: that is no interlacing.
    const long long combed =
        std::max(top, bottom) >= 4 * std::min(top, bottom) ? std::max(top, bottom) : 0;
    const long long fields = repeated.hasMatch() ? repeated.captured(1).toLongLong() +
                                                       repeated.captured(2).toLongLong() +
                                                       repeated.captured(3).toLongLong()
                                                 : 0;
    const long long repeats =
        repeated.hasMatch() ? repeated.captured(2).toLongLong() + repeated.captured(3).toLongLong()
                            : 0;
    if (top + bottom + progressive + fields == 0)
        return QString();
    // 3:2 pulldown repeats a field in two frames of five; interlaced video
    // repeats none.
    if (ntsc && combed > progressive && fields > 0 && repeats * 5 >= fields)
        return kTelecined;
    return combed > progressive ? kInterlaced : kProgressive;
}

PictureFix PictureFixFor(const QString &interlace, bool ntsc, bool always)
{
    if (interlace == kTelecined && ntsc)
        return PictureFix::InverseTelecine;
    if (interlace == kInterlaced || interlace == kTelecined || always)
        return PictureFix::Deinterlace;
    return PictureFix::None;
}

QString DeinterlaceFilter(const QString &interlace, bool ntsc, bool always)
{
    switch (PictureFixFor(interlace, ntsc, always)) {
    case PictureFix::InverseTelecine:
        return "fieldmatch,yadif=deint=interlaced,decimate";
    case PictureFix::Deinterlace:
        // One picture per frame, as the frame counter and the profile's rate expect.
        return "bwdif=mode=send_frame";
    case PictureFix::None:
        break;
    }
    return QString();
}

QString DiscKey(const QString &source, const TDVDInformation &info)
{
    QCryptographicHash files(QCryptographicHash::Sha1);
    files.addData(QFile::encodeName(source));
    for (const QByteArray &file : std::as_const(info.InformationFiles))
        files.addData(file);
    return QString::fromLatin1(files.result().toHex());
}

QString InterlaceCacheFolder()
{
    return common::CacheFolder("interlace");
}

namespace {

QJsonObject ReadCache(const QString &folder, const QString &discKey)
{
    if (folder.isEmpty())
        return QJsonObject();
    const std::optional<QByteArray> data =
        common::ReadOwnFile(QDir(folder).filePath(discKey + ".json"), kMostCacheBytes);
    if (!data)
        return QJsonObject();
    const QJsonObject entry = QJsonDocument::fromJson(*data).object();
    // Verdicts of an older reading of idet's counts are sampled again.
    return entry.value("rule").toInt() == kCacheRule ? entry : QJsonObject();
}

} // namespace

QString CachedInterlace(const QString &folder, const QString &discKey, int title)
{
    const QString kind = ReadCache(folder, discKey).value(QString::number(title)).toString();
    return kind == kProgressive || kind == kInterlaced || kind == kTelecined ? kind : QString();
}

void StoreInterlace(const QString &folder, const QString &discKey, int title,
                    const QString &interlace)
{
    if (folder.isEmpty() || interlace.isEmpty() || !QDir().mkpath(folder))
        return;
    QJsonObject entry = ReadCache(folder, discKey);
    entry.insert("rule", kCacheRule);
    entry.insert(QString::number(title), interlace);
    QSaveFile file(QDir(folder).filePath(discKey + ".json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

int SampleChapter(const TitleLayout &layout)
{
    const int chapters = int(layout.programMap.size());
    return chapters >= 3 ? chapters / 2 + 1 : 0;
}

QString DetectInterlace(const QString &reader, const QString &transcoder, const QString &source,
                        int title, int chapter, bool ntsc, const std::function<bool()> &keepGoing)
{
    QProcess read, sample;
    read.setStandardInputFile(QProcess::nullDevice());
    read.setStandardErrorFile(QProcess::nullDevice());
    read.setStandardOutputProcess(&sample);
    sample.setProcessChannelMode(QProcess::MergedChannels);
    QStringList readArguments{"--read-title", ReaderSource(source), "--title",
                              QString::number(title)};
    if (chapter > 0)
        readArguments << "--chapter" << QString::number(chapter);
    sample.start(transcoder, {"-nostdin", "-hide_banner", "-nostats", "-f", "mpeg", "-i", "-",
                              "-map", "0:v:0", "-t", QString::number(kSampleSeconds), "-vf", "idet",
                              "-an", "-sn", "-f", "null", "-"});
    read.start(reader, readArguments);
    QElapsedTimer clock;
    clock.start();
    bool going = true;
    while (going && sample.state() != QProcess::NotRunning && clock.elapsed() < kMostSampleMs) {
        sample.waitForFinished(100);
        going = !keepGoing || keepGoing();
    }
    const bool whole = sample.state() == QProcess::NotRunning &&
                       sample.exitStatus() == QProcess::NormalExit && sample.exitCode() == 0;
    EndChild(sample);
    // The reader ends on the closed pipe; one that does not is ended. A
    // reader that failed read a damaged disc: its sample says nothing.
    const bool readerEnded = read.waitForFinished(5000);
    const bool readerGood =
        readerEnded && read.exitStatus() == QProcess::NormalExit && read.exitCode() == 0;
    EndChild(read);
    if (!going || !whole || !readerGood)
        return QString();
    return InterlaceFromIdet(QString::fromLocal8Bit(sample.readAll()), ntsc);
}

bool IsNtscTitle(const TTaskNodeData &title)
{
    return title.DisplayText.contains("NTSC", Qt::CaseInsensitive);
}

QString TitleInterlace(const QString &programFolder, const TDVDInformation &info, int title,
                       bool ntsc, const std::function<bool()> &keepGoing)
{
    const QString folder = InterlaceCacheFolder();
    const QString key = DiscKey(info.Folder, info);
    if (const QString cached = CachedInterlace(folder, key, title); !cached.isEmpty())
        return cached;
    const TitleLayout layout = info.Layouts.value(title);
    if (!layout.error.isEmpty() || layout.cells.isEmpty())
        return QString();
    // A title that plays another's cells shows the same pictures: a disc
    // with dozens of decoy copies is sampled once.
    if (const int original = MarksFromLayouts(info.Layouts).value(title).duplicateOf;
        original > 0 && original != title) {
        const QString kind = TitleInterlace(programFolder, info, original, ntsc, keepGoing);
        StoreInterlace(folder, key, title, kind);
        return kind;
    }
    const QString programs = common::WithTrailingBackslash(programFolder);
    const QString kind =
        DetectInterlace(programs + "dvdconv", programs + common::kTranscoderFileName, info.Folder,
                        title, SampleChapter(layout), ntsc, keepGoing);
    StoreInterlace(folder, key, title, kind);
    return kind;
}

int RunFirstPlay(const QStringList &arguments)
{
    QTextStream err(stderr);
    if (arguments.size() != 2 || arguments.first() != "--first-play") {
        err << "Usage: dvdconv --first-play SOURCE\n";
        return 2;
    }
    const QString source = DvdSourceFor(arguments.at(1));
    if (source.isEmpty()) {
        err << "dvdconv: " << arguments.at(1) << ": " << DvdSourceRefusal(arguments.at(1)) << '\n';
        return 1;
    }
    // The library reads what our own reader accepted, in a capped child.
    TaskTreeModel tree;
    TDVDInformation info;
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        err << "dvdconv: " << loaded.error << '\n';
        return 1;
    }
    if (const QString problem = DiscFilesProblem(info); !problem.isEmpty()) {
        err << "dvdconv: " << problem << '\n';
        return 1;
    }
    const LibrarySource library(info, common::DefaultWorkFolder(QDir::tempPath()));
    const QString path = library.Path();
    err.flush();
    return RunInReaderChild([&path](int out, QString *) {
        const QByteArray text = QByteArray::number(FirstPlayTitleHere(path)) + "\n";
        return ::write(out, text.constData(), size_t(text.size())) == text.size();
    });
}

int FirstPlayTitle(const QString &reader, const QString &source,
                   const std::function<bool()> &keepGoing)
{
    QProcess child;
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(reader, {"--first-play", ReaderSource(source)});
    QElapsedTimer clock;
    clock.start();
    bool going = true;
    while (going && child.state() != QProcess::NotRunning && clock.elapsed() < kMostSampleMs) {
        child.waitForFinished(100);
        going = !keepGoing || keepGoing();
    }
    const bool done = child.state() == QProcess::NotRunning &&
                      child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    EndChild(child);
    if (!going || !done)
        return 0;
    bool ok = false;
    const int title = child.readAllStandardOutput().trimmed().toInt(&ok);
    return ok && title > 0 ? title : 0;
}

} // namespace dvd
