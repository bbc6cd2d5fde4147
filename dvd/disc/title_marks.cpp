/*
 * Marks a disc's titles as duplicates or "play all" from their cell lists, judges a title's
 * picture as progressive, interlaced or telecined from ffmpeg idet counts, and asks a child
 * process which title the disc plays first. To sample, the reader is run with --read-title ...
 * --sample and writes into pipes that one transcoder per batch reads. SampleTitles queues batches
 * of at most eight sampled titles and runs one to four of them at once. The verdicts and the first
 * play are kept in one JSON file per disc, named by DiscKey. That file is read and rewritten whole
 * on each store, and its "rule" field must equal kCacheRule or the file counts as empty.
 */
#include "dvd/disc/title_marks.h"

#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "common/user_folders.h"
#include "dvd/disc/title_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <list>
#include <memory>
#include <tuple>
#include <unistd.h>

namespace dvd {

namespace {

using Cell = std::tuple<int, quint32, quint32>; // title set, first and last sector

// A title with a layout error gives no cells, so MarksFromLayouts neither marks it nor uses it as
// a piece. The title set is part of each cell, so equal sector ranges in different title sets
// never match.
QList<Cell> CellsOf(const TitleLayout &layout)
{
    QList<Cell> cells;
    if (!layout.error.isEmpty())
        return cells;
    for (const CellTiming &cell : layout.cells)
        cells << Cell{layout.titleSet, cell.firstSector, cell.lastSector};
    return cells;
}

// A sample that takes longer than this is given up (a damaged disc); it
// guards against a hang, a busy machine never comes near it.
constexpr int kMostSampleMs = 300000;
// A cache file larger than this (256 KiB) is not read and counts as no entry.
constexpr qint64 kMostCacheBytes = 256 * 1024;
// Changes when the reading of idet's counts, or what is sampled, changes.
constexpr int kCacheRule = 3;

// Drops one trailing slash but leaves a lone "/" as it is: "/media/dvd/" becomes "/media/dvd".
QString ReaderSource(const QString &source)
{
    QString device = source;
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    return device;
}

// Kills a child that still runs and waits up to two seconds for it to be reaped; a child that
// already ended is left alone.
void EndChild(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

// Makes two passes over the title numbers in ascending order: the first finds duplicates, the
// second play-alls. The second pass skips duplicates both as candidates and as pieces, so only the
// first of equal titles serves as a piece. Titles with no marks have no entry in the result;
// value() on them gives the zero marks.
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
        // Only smaller numbers are compared, so duplicateOf names the lowest-numbered title with
        // the same cells. A title without cells never becomes a duplicate.
        for (const int earlier : numbers) {
            if (earlier >= number || own.isEmpty())
                break;
            // Whole lists are compared, order included: [A,B] and [B,A] are not duplicates.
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
        // reached[i] means that the first i cells can be covered by whole pieces laid end to end;
        // position 0 is covered by nothing.
        reached[0] = true;
        // Works forward: from each covered position, every piece that matches the cells starting
        // there covers the position after it. Example: title 3 has cells [A,B,C], title 1 has
        // [A,B] and title 2 has [C]. Title 1 matches at 0 and sets reached[2], title 2 matches at
        // 2 and sets reached[3], so title 3 is a play-all.
        for (int at = 0; at < own.size(); ++at) {
            if (!reached.at(at))
                continue;
            for (const int other : numbers) {
                const QList<Cell> &piece = cells[other];
                // A piece must be shorter than the title, so a title whose list equals one other
                // title never counts. The match must also end inside the title.
                if (other == number || piece.isEmpty() || piece.size() >= own.size() ||
                    marks.value(other).duplicateOf > 0 || at + piece.size() > own.size())
                    continue;
                if (std::equal(piece.cbegin(), piece.cend(), own.cbegin() + at))
                    reached[at + piece.size()] = true;
            }
        }
        // Only a cover that ends exactly at the title's last cell counts; pieces that cover just a
        // start or a middle mark nothing.
        if (reached.last())
            marks[number].playAll = true;
    }
    return marks;
}

// Writes both fields on every top-level row, so a row whose title has no marks is reset to 0 and
// false.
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

// When idet's lines appear more than once in the report, only the last match of each kind counts.
QString InterlaceFromIdet(const QString &report, bool ntsc)
{
    static const QRegularExpression kRepeated(
        "Repeated Fields: Neither:\\s*(\\d+)\\s*Top:\\s*(\\d+)\\s*Bottom:\\s*(\\d+)");
    static const QRegularExpression kMulti("Multi frame detection: TFF:\\s*(\\d+)\\s*BFF:\\s*(\\d+)"
                                           "\\s*Progressive:\\s*(\\d+)");
    QRegularExpressionMatch repeated, multi;
    // The loop leaves the last match in repeated, or a match without hasMatch() when there is
    // none.
    for (auto it = kRepeated.globalMatch(report); it.hasNext();)
        repeated = it.next();
    for (auto it = kMulti.globalMatch(report); it.hasNext();)
        multi = it.next();
    // Without the multi-frame line there is nothing to judge; a report with only repeated-field
    // counts also gives empty.
    if (!multi.hasMatch())
        return QString();
    // Example: TFF 900, BFF 100, Progressive 300. Since 900 is at least four times 100, combed is
    // 900, which beats 300, so the title is interlaced. TFF 500 and BFF 300 give combed 0 and so
    // progressive. With both orders zero, combed is 0.
    const long long top = multi.captured(1).toLongLong();
    const long long bottom = multi.captured(2).toLongLong();
    const long long progressive = multi.captured(3).toLongLong();
    // Interlaced pictures comb with one field order. Grain and sharp moving
    // graphics on progressive pictures look combed to idet as well, but with
    // both orders at once: that is no interlacing.
    const long long combed =
        std::max(top, bottom) >= 4 * std::min(top, bottom) ? std::max(top, bottom) : 0;
    // fields totals all repeated-field counts, and repeats counts those with a top or bottom
    // repeat. Both are 0 without the repeated-fields line, which then rules out telecined.
    const long long fields = repeated.hasMatch() ? repeated.captured(1).toLongLong() +
                                                       repeated.captured(2).toLongLong() +
                                                       repeated.captured(3).toLongLong()
                                                 : 0;
    const long long repeats =
        repeated.hasMatch() ? repeated.captured(2).toLongLong() + repeated.captured(3).toLongLong()
                            : 0;
    // All counts at zero means idet saw no frame, as with an empty sample: no verdict.
    if (top + bottom + progressive + fields == 0)
        return QString();
    // 3:2 pulldown repeats a field in two frames of five; interlaced video
    // repeats none.
    if (ntsc && combed > progressive && fields > 0 && repeats * 5 >= fields)
        return kTelecined;
    return combed > progressive ? kInterlaced : kProgressive;
}

// A telecined title that is not NTSC gets a plain deinterlacer. always lifts progressive or empty
// kinds to Deinterlace but leaves InverseTelecine as it is.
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
    // fieldmatch rebuilds whole frames from matching fields, yadif deinterlaces only frames still
    // flagged interlaced, and decimate drops one frame in five, so 29.97 fps becomes 23.976.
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

// The key is the SHA-1 of the encoded source path followed by the bytes of each information file,
// as 40 hex digits. The path is part of it, so the same disc under another path gets another key.
// The parts are joined without separators.
QString DiscKey(const QString &source, const TDVDInformation &info)
{
    QCryptographicHash files(QCryptographicHash::Sha1);
    files.addData(QFile::encodeName(source));
    for (const QByteArray &file : std::as_const(info.InformationFiles))
        files.addData(file);
    return QString::fromLatin1(files.result().toHex());
}

// ReadCache and WriteCache do nothing when this is empty.
QString InterlaceCacheFolder()
{
    return common::CacheFolder("discs");
}

namespace {

// One disc's entry is the file <folder>/<key>.json.
QString CacheFile(const QString &folder, const QString &discKey)
{
    return QDir(folder).filePath(discKey + ".json");
}

// Gives an empty object when there is no folder or key, when the file cannot be read within
// kMostCacheBytes, when its text is not a JSON object, or when its rule differs. In each of these
// cases the whole entry is dropped, first play included.
QJsonObject ReadCache(const QString &folder, const QString &discKey)
{
    if (folder.isEmpty() || discKey.isEmpty())
        return QJsonObject();
    const std::optional<QByteArray> text =
        common::ReadOwnFile(CacheFile(folder, discKey), kMostCacheBytes);
    if (!text)
        return QJsonObject();
    const QJsonObject entry = QJsonDocument::fromJson(*text).object();
    // Verdicts of an older reading of idet's counts are sampled again.
    return entry.value("rule").toInt() == kCacheRule ? entry : QJsonObject();
}

// Stamps the current rule and replaces the file whole through QSaveFile, which writes a temporary
// file and renames it on commit, so a reader never sees half an entry. A failure to make the
// folder, open or commit is ignored, and the verdicts are sampled again later.
void WriteCache(const QString &folder, const QString &discKey, QJsonObject entry)
{
    if (folder.isEmpty() || discKey.isEmpty() || !QDir().mkpath(folder))
        return;
    entry.insert("rule", kCacheRule);
    QSaveFile file(CacheFile(folder, discKey));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

// Only the three known words are stored or given back, so any other value in the file reads as
// unknown.
bool IsKind(const QString &kind)
{
    return kind == kProgressive || kind == kInterlaced || kind == kTelecined;
}

} // namespace

// Kinds are kept under "interlace", keyed by the title number as a decimal string because JSON
// object keys are strings: {"rule":3,"interlace":{"2":"progressive"}}.
QString CachedInterlace(const QString &folder, const QString &discKey, int title)
{
    const QString kind = ReadCache(folder, discKey)
                             .value("interlace")
                             .toObject()
                             .value(QString::number(title))
                             .toString();
    return IsKind(kind) ? kind : QString();
}

// Empty or unknown kinds are not stored, so a title whose sample said nothing is sampled again
// next time. Reads, changes and writes back the whole entry, which keeps the other titles and the
// first play.
void StoreInterlace(const QString &folder, const QString &discKey, int title,
                    const QString &interlace)
{
    if (!IsKind(interlace))
        return;
    QJsonObject entry = ReadCache(folder, discKey);
    QJsonObject kinds = entry.value("interlace").toObject();
    kinds.insert(QString::number(title), interlace);
    entry.insert("interlace", kinds);
    WriteCache(folder, discKey, entry);
}

// A missing, non-numeric or negative value means unknown; 0 is a valid answer (the disc starts in
// a menu).
std::optional<int> CachedFirstPlay(const QString &folder, const QString &discKey)
{
    const QJsonValue title = ReadCache(folder, discKey).value("firstPlay");
    if (!title.isDouble() || title.toInt(-1) < 0)
        return std::nullopt;
    return title.toInt();
}

// Negative titles are not stored; any other title joins the disc's existing entry.
void StoreFirstPlay(const QString &folder, const QString &discKey, int title)
{
    if (title < 0)
        return;
    QJsonObject entry = ReadCache(folder, discKey);
    entry.insert("firstPlay", title);
    WriteCache(folder, discKey, entry);
}

namespace {

// Titles sampled together: one reader writes each title's pieces into a
// pipe of its own, one transcoder reads them all, each through an idet of
// its own (named after its title). One transcoder start serves the disc:
// that start costs more than the pieces' pictures.
struct SampleBatch {
    // Index k is the title whose pipe and transcoder input are the k-th made in Start.
    QList<QPair<int, bool>> titles; // number, NTSC
    // The title reader, which writes the pieces of all the batch's titles.
    std::unique_ptr<QProcess> read;
    // The transcoder, whose idet reports are read from its merged output in Finish.
    std::unique_ptr<QProcess> sample;
    // Started at the end of Start; callers give the batch up once it passes kMostSampleMs.
    QElapsedTimer clock;

    // Builds one reader command with a --title and --fd pair per title, and one transcoder command
    // with one mpeg input per pipe. Example for titles 3 and 5 on pipes (7,8) and (9,10): the
    // reader gets --title 3 --fd 8 --title 5 --fd 10. The transcoder reads pipe:7 and pipe:9
    // through the graph "[0:v:0]idet@t3[o0];[1:v:0]idet@t5[o1]" and sends each output to the null
    // muxer.
    void Start(const QString &reader, const QString &transcoder, const QString &source)
    {
        read = std::make_unique<QProcess>();
        sample = std::make_unique<QProcess>();
        QStringList readArguments{"--read-title", ReaderSource(source), "--sample"};
        QStringList sampleArguments{"-nostdin", "-hide_banner", "-nostats"};
        QString graph;
        QStringList outputs;
        QList<int> readEnds, writeEnds;
        for (int k = 0; k < titles.size(); ++k) {
            int ends[2];
            // O_CLOEXEC closes these ends on exec unless passed on; DiesWithProgram is given the
            // ends each child is to hold. A pipe that cannot be made stops the loop, leaving fewer
            // ends than titles.
            if (::pipe2(ends, O_CLOEXEC) != 0)
                break;
            readEnds << ends[0];
            writeEnds << ends[1];
            const QString number = QString::number(titles.at(k).first);
            readArguments << "--title" << number << "--fd" << QString::number(ends[1]);
            sampleArguments << "-f"
                            << "mpeg"
                            << "-i"
                            << "pipe:" + QString::number(ends[0]);
            // The filter instance is named idet@t<title>, so the title number appears in the
            // prefix of each report line that Finish parses.
            graph += QString("%1[%2:v:0]idet@t%3[o%2]").arg(k ? ";" : "").arg(k).arg(number);
            outputs << "-map" << QString("[o%1]").arg(k) << "-f"
                    << "null"
                    << "-";
        }
        sampleArguments << "-filter_complex" << graph << outputs;
        // The reader's own output goes nowhere: its pieces travel only through the --fd pipes.
        read->setStandardInputFile(QProcess::nullDevice());
        read->setStandardOutputFile(QProcess::nullDevice());
        read->setStandardErrorFile(QProcess::nullDevice());
        sample->setStandardInputFile(QProcess::nullDevice());
        // idet logs its counts on the transcoder's stderr, so the channels are merged and read
        // with readAll in Finish.
        sample->setProcessChannelMode(QProcess::MergedChannels);
        common::DiesWithProgram(read.get(), writeEnds);
        common::DiesWithProgram(sample.get(), readEnds);
        // Neither child starts unless every title got its pipe.
        if (readEnds.size() == titles.size()) {
            sample->start(transcoder, sampleArguments);
            read->start(reader, readArguments);
        }
        // The children hold the pipes now: each ends when its writer does.
        for (const int fd : readEnds + writeEnds)
            ::close(fd);
        clock.start();
    }
    // Only the transcoder counts here: the reader ends with its pieces, and Finish waits for it.
    bool Done() const { return sample->state() == QProcess::NotRunning; }
    // Waits a little for the transcoder to end.
    void Wait(int ms) { sample->waitForFinished(ms); }
    // The kinds once done (or given up): empty for a title whose sample said
    // nothing. False when the batch failed as a whole (a damaged title fails
    // every other title beside it in one transcoder).
    bool Finish(QHash<int, QString> *kinds)
    {
        // whole needs the transcoder to have ended by itself with code 0. After a timeout it is
        // still running, and the batch counts as failed.
        const bool whole = sample->state() == QProcess::NotRunning &&
                           sample->exitStatus() == QProcess::NormalExit && sample->exitCode() == 0;
        EndChild(*sample);
        // The reader ends with its pieces (or on the closed pipes); one that
        // does not is ended. A reader that failed read a damaged disc: its
        // sample says nothing.
        const bool readerEnded =
            whole && (read->state() == QProcess::NotRunning || read->waitForFinished(30000));
        const bool readerGood =
            readerEnded && read->exitStatus() == QProcess::NormalExit && read->exitCode() == 0;
        EndChild(*read);
        // On either failure every title of the batch gets an empty kind, because one transcoder's
        // exit cannot tell which input broke it.
        if (!whole || !readerGood) {
            for (const auto &title : std::as_const(titles))
                kinds->insert(title.first, QString());
            return false;
        }
        // "[idet@t3 @ 0x...] Multi frame detection: ..."
        QHash<int, QString> reports;
        const QList<QByteArray> lines = sample->readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.startsWith("[idet@t"))
                continue;
            // Example: in "[idet@t12 @ 0x...", the prefix "[idet@t" is seven bytes and the first
            // space is at 9, so mid(7, 9 - 7) gives "12".
            const int title = line.mid(7, line.indexOf(' ') - 7).toInt();
            reports[title] += QString::fromLocal8Bit(line) + '\n';
        }
        // A title with no report lines is judged on an empty report and so gets an empty kind.
        for (const auto &[title, ntsc] : std::as_const(titles))
            kinds->insert(title, InterlaceFromIdet(reports.value(title), ntsc));
        return true;
    }
    // Kills both children without reading anything, so the titles get no kind.
    void Cancel()
    {
        EndChild(*sample);
        EndChild(*read);
    }
};

// Between one and four batches run together, however many processors there are.
int SamplesAtOnce()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// The most titles one transcoder samples: each takes a decoder and an idet.
constexpr int kMostTitlesPerBatch = 8;

} // namespace

// Waits in 100 ms steps and asks keepGoing after each. On cancel the children are killed and
// nothing is returned. On timeout the loop simply ends, and Finish kills the transcoder, which
// leaves the kind empty.
QString DetectInterlace(const QString &reader, const QString &transcoder, const QString &source,
                        int title, bool ntsc, const std::function<bool()> &keepGoing)
{
    SampleBatch batch;
    batch.titles = {qMakePair(title, ntsc)};
    batch.Start(reader, transcoder, source);
    bool going = true;
    while (going && !batch.Done() && batch.clock.elapsed() < kMostSampleMs) {
        batch.Wait(100);
        going = !keepGoing || keepGoing();
    }
    if (!going) {
        batch.Cancel();
        return QString();
    }
    QHash<int, QString> kinds;
    batch.Finish(&kinds);
    return kinds.value(title);
}

// Case-insensitive search for "NTSC" anywhere in the row's caption; a caption without it counts as
// not NTSC.
bool IsNtscTitle(const TTaskNodeData &title)
{
    return title.DisplayText.contains("NTSC", Qt::CaseInsensitive);
}

// Before any sampling, a title is settled in one of three ways: by its own cached kind; by its
// original's cached kind, which is also copied under the title; or with an empty kind when the
// original has no usable cells. The remaining titles are grouped by original in waiting, so one
// sample answers a title and all its duplicates. Batches then run until both the queue and the
// running list are empty.
void SampleTitles(const QString &programFolder, const TDVDInformation &info,
                  const QList<QPair<int, bool>> &titles,
                  const std::function<void(int title, const QString &kind)> &told,
                  const std::function<bool()> &keepGoing, const std::function<void()> &started)
{
    const QString folder = InterlaceCacheFolder();
    const QString key = DiscKey(info.Folder, info);
    const QHash<int, LayoutMarks> marks = MarksFromLayouts(info.Layouts);
    // Maps a duplicate to the title it copies, and any other title to itself.
    const auto originalOf = [&marks](int title) {
        const int original = marks.value(title).duplicateOf;
        return original > 0 ? original : title;
    };
    // Titles waiting for a sample, by the title sampled for them.
    QMap<int, QList<int>> waiting;
    QHash<int, bool> ntscOf;
    for (const auto &[title, ntsc] : titles) {
        if (const QString cached = CachedInterlace(folder, key, title); !cached.isEmpty()) {
            told(title, cached);
            continue;
        }
        const int original = originalOf(title);
        if (original != title) {
            if (const QString cached = CachedInterlace(folder, key, original); !cached.isEmpty()) {
                StoreInterlace(folder, key, title, cached);
                told(title, cached);
                continue;
            }
        }
        const TitleLayout layout = info.Layouts.value(original);
        if (!layout.error.isEmpty() || layout.cells.isEmpty()) {
            told(title, QString());
            continue;
        }
        waiting[original] << title;
        // A sampled original takes the NTSC flag of the first title, in the given order, that
        // asked for it.
        if (!ntscOf.contains(original))
            ntscOf.insert(original, ntsc);
    }
    const QString programs = common::WithTrailingBackslash(programFolder);
    const QString reader = programs + "dvdconv";
    const QString transcoder = programs + common::kTranscoderFileName;
    // As few batches as hold the titles, as even as they come: a batch's
    // decoders share the processors already, and every batch costs a
    // transcoder's start.
    const QList<int> sampled = waiting.keys();
    const int atOnce = SamplesAtOnce();
    // Takes the ceiling of the sampled titles over eight, then spreads the titles evenly by k *
    // batches / count. Example: 17 titles give 3 batches; k 0–5 go to batch 0, 6–11 to batch 1 and
    // 12–16 to batch 2, so 6, 6 and 5. With no titles, batches is 0 and the loop does nothing.
    const int batches = int((sampled.size() + kMostTitlesPerBatch - 1) / kMostTitlesPerBatch);
    QList<QList<QPair<int, bool>>> queue(batches);
    for (int k = 0; k < sampled.size(); ++k)
        queue[k * batches / sampled.size()]
            << qMakePair(sampled.at(k), ntscOf.value(sampled.at(k)));
    // std::list keeps the reference from emplace_back valid while other batches are erased.
    std::list<SampleBatch> running;
    // A retried title's new batch joins the end of the queue, where the outer loop starts it, and
    // its waiting titles are told only then. A single-title batch is answered even when it failed,
    // with an empty kind, so retries stop there.
    const auto answer = [&](SampleBatch &batch) {
        QHash<int, QString> kinds;
        // A batch that failed as a whole is sampled again title by title:
        // a damaged title says nothing, the others their own.
        if (!batch.Finish(&kinds) && batch.titles.size() > 1) {
            for (const auto &title : std::as_const(batch.titles))
                queue << QList<QPair<int, bool>>{title};
            return;
        }
        for (const auto &[sampledTitle, ntsc] : std::as_const(batch.titles)) {
            const QString kind = kinds.value(sampledTitle);
            for (const int title : waiting.value(sampledTitle)) {
                StoreInterlace(folder, key, title, kind);
                told(title, kind);
            }
        }
    };
    bool toldStarted = false;
    // started fires at most once: after the first round of starts, or through the guard on any
    // return. So it comes even when there is nothing to sample.
    const auto tellStarted = [&] {
        if (!toldStarted && started)
            started();
        toldStarted = true;
    };
    const auto endWork = qScopeGuard(tellStarted);
    while (!queue.isEmpty() || !running.empty()) {
        while (!queue.isEmpty() && int(running.size()) < atOnce) {
            SampleBatch &batch = running.emplace_back();
            batch.titles = queue.takeFirst();
            batch.Start(reader, transcoder, info.Folder);
        }
        tellStarted();
        // A short wait on each: the first to end is seen soon.
        const int slice = running.size() > 1 ? 20 : 100;
        for (auto it = running.begin(); it != running.end();) {
            // A batch past kMostSampleMs is answered without a further wait; Finish then kills its
            // transcoder.
            if (!it->Done() && it->clock.elapsed() < kMostSampleMs)
                it->Wait(slice);
            if (it->Done() || it->clock.elapsed() >= kMostSampleMs) {
                answer(*it);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        // On cancel the running children are killed and queued batches never start; their titles
        // are not told.
        if (keepGoing && !keepGoing()) {
            for (SampleBatch &batch : running)
                batch.Cancel();
            return;
        }
    }
}

// kind stays empty when keepGoing cancels the work, since told is then never called for the title.
QString TitleInterlace(const QString &programFolder, const TDVDInformation &info, int title,
                       bool ntsc, const std::function<bool()> &keepGoing)
{
    QString kind;
    SampleTitles(
        programFolder, info, {qMakePair(title, ntsc)},
        [&kind](int, const QString &found) { kind = found; }, keepGoing);
    return kind;
}

// Exits with 2 for a wrong command line and 1 for a disc that cannot be loaded or checked;
// otherwise the code comes from RunInReaderChild. The child writes the number and a newline to the
// real stdout.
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
    // library lives until the function returns, so the path it gives stays valid while the child
    // runs.
    const LibrarySource library(info, common::DefaultWorkFolder(QDir::tempPath()));
    const QString path = library.Path();
    err.flush();
    return RunInReaderChild([&path](int out, QString *) {
        const QByteArray text = QByteArray::number(FirstPlayTitleHere(path)) + "\n";
        // Counts as success only when the whole text went out in one write.
        return ::write(out, text.constData(), size_t(text.size())) == text.size();
    });
}

// stdout stays a channel of the QProcess, where FinishFirstPlay reads the number; stderr is
// discarded.
void StartFirstPlay(QProcess &child, const QString &reader, const QString &source)
{
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(reader, {"--first-play", ReaderSource(source)});
}

// Polls in 100 ms steps for at most kMostSampleMs. An abnormal end, a cancel, a timeout, or output
// that is unreadable or negative gives nothing; "0\n" gives 0, a menu first.
std::optional<int> FinishFirstPlay(QProcess &child, const std::function<bool()> &keepGoing)
{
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
        return std::nullopt;
    bool ok = false;
    const int title = child.readAllStandardOutput().trimmed().toInt(&ok);
    if (!ok || title < 0)
        return std::nullopt;
    return title;
}

std::optional<int> FirstPlayTitle(const QString &reader, const QString &source,
                                  const std::function<bool()> &keepGoing)
{
    QProcess child;
    StartFirstPlay(child, reader, source);
    return FinishFirstPlay(child, keepGoing);
}

// Only an answer is cached, 0 included; a cancelled or failed ask is tried again next time.
std::optional<int> DiscFirstPlay(const QString &programFolder, const TDVDInformation &info,
                                 const std::function<bool()> &keepGoing)
{
    const QString folder = InterlaceCacheFolder();
    const QString key = DiscKey(info.Folder, info);
    if (const std::optional<int> cached = CachedFirstPlay(folder, key))
        return cached;
    const std::optional<int> title = FirstPlayTitle(
        common::WithTrailingBackslash(programFolder) + "dvdconv", info.Folder, keepGoing);
    if (title)
        StoreFirstPlay(folder, key, *title);
    return title;
}

} // namespace dvd
