/*
 * Turns a loaded DVD into the JSON printed by the scan command. RunScan resolves the source and
 * loads the tree and disc information. It fills each title's interlace kind and the first-play
 * title from the per-disc cache or, when sampling, from child processes, and runs
 * CheckLongestTitle. It then hands the tree to ScanJson, which walks the nodes in tree order and
 * gathers each title's chapters until the next title row starts.
 */
#include "dvd/disc/scan.h"

#include "common/program_folder.h"
#include "dvd/disc/title_marks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace dvd {

QJsonObject ScanJson(const TaskTreeModel &tree, const TDVDInformation &info, bool firstPlayKnown)
{
    QJsonArray titles;
    QJsonObject title;
    QJsonArray chapters;
    // Closes the title being built by attaching the chapters gathered since its row. It runs
    // before each title row and once after the loop; title is empty only before the first title
    // row, so that first call adds nothing.
    const auto flush = [&] {
        if (title.isEmpty())
            return;
        title["chapters"] = chapters;
        titles.append(title);
        title = QJsonObject();
        chapters = QJsonArray();
    };
    for (const QModelIndex &index : tree.AllNodes()) {
        const TTaskNodeData &node = tree.Node(index);
        if (node.IsTitle) {
            flush();
            title["number"] = node.Number;
            title["caption"] = node.DisplayText;
            title["aspect"] = node.Aspect;
            title["start"] = node.FullStartText;
            title["end"] = node.FullEndText;
            title["output"] = node.OutputBaseName;
            title["angles"] = node.AngleCount;
            title["checked"] = node.Checked;
            QJsonArray audio;
            // Pairs each track with the language at the same position; value() gives an empty
            // string where AudioLanguages is shorter than AudioTracks.
            for (int k = 0; k < node.AudioTracks.size(); ++k)
                audio.append(QJsonObject{{"track", node.AudioTracks.at(k)},
                                         {"language", node.AudioLanguages.value(k)}});
            title["audio"] = audio;
            title["subtitles"] = QJsonArray::fromStringList(node.SubtitleNames);
            title["interlace"] = node.Interlace.isEmpty() ? QString(kUnknown) : node.Interlace;
            // A DuplicateOf of 0 means the title repeats no other, and it is written as JSON null.
            title["duplicateOf"] = node.DuplicateOf > 0 ? node.DuplicateOf : QJsonValue();
            title["playAll"] = node.PlayAll;
            title["firstPlay"] = firstPlayKnown ? QJsonValue(node.FirstPlay) : QJsonValue(kUnknown);
        } else {
            chapters.append(QJsonObject{{"number", node.Number},
                                        {"caption", node.DisplayText},
                                        {"start", node.FullStartText},
                                        {"end", node.FullEndText},
                                        {"output", node.OutputBaseName},
                                        {"checked", node.Checked}});
        }
    }
    // The last title has no following title row to flush it.
    flush();
    return QJsonObject{{"source", info.Folder},
                       {"standard", info.Standard},
                       {"frameRate", info.FrameRate},
                       {"volume", info.VolumeName},
                       {"titles", titles}};
}

int RunScan(const QString &programFolder, const QString &source, bool sample)
{
    // An empty result means the source cannot be used; DvdSourceRefusal gives the one-line reason.
    const QString resolved = DvdSourceFor(source);
    if (resolved.isEmpty()) {
        QTextStream(stderr) << "dvdconv: " << source << ": " << DvdSourceRefusal(source) << '\n';
        return 1;
    }
    TaskTreeModel tree;
    TDVDInformation info;
    const DvdLoadResult result = LoadDVD(resolved, tree, info);
    if (!result.ok) {
        QTextStream(stderr) << "dvdconv: " << result.error << '\n';
        return 1;
    }
    // What the cache knows; with sample, the rest through the reader
    // children (the DVD library never runs in this process).
    const QString folder = InterlaceCacheFolder();
    // Both the first-play title and each title's interlace kind are looked up and stored under
    // this per-disc key.
    const QString key = DiscKey(info.Folder, info);
    std::optional<int> firstPlay = CachedFirstPlay(folder, key);
    // The first play's child runs beside the samples, started once their
    // transcoder is on its way.
    QProcess firstPlayChild;
    // The child is started only when sampling and the cache had no first-play title;
    // startFirstPlay does nothing otherwise.
    const bool askFirstPlay = sample && !firstPlay;
    const auto startFirstPlay = [&] {
        if (askFirstPlay)
            StartFirstPlay(firstPlayChild, common::WithTrailingBackslash(programFolder) + "dvdconv",
                           info.Folder);
    };
    QList<QPair<int, bool>> titles;
    for (int row = 0; row < tree.rowCount(); ++row) {
        const TTaskNodeData &title = tree.Node(tree.index(row, 0));
        // Only top-level rows, the titles, are visited. Sampling queues each title with whether it
        // is NTSC; otherwise the cached kind is set directly.
        if (sample)
            titles << qMakePair(title.Number, IsNtscTitle(title));
        else
            tree.SetInterlace(title.Number, CachedInterlace(folder, key, title.Number));
    }
    if (sample)
        SampleTitles(
            programFolder, info, titles,
            [&tree](int title, const QString &kind) { tree.SetInterlace(title, kind); }, {},
            startFirstPlay);
    // The child is waited for only after sampling returns, and a title it finds is stored so later
    // scans need not ask again.
    if (askFirstPlay) {
        firstPlay = FinishFirstPlay(firstPlayChild);
        if (firstPlay)
            StoreFirstPlay(folder, key, *firstPlay);
    }
    // Without a known title no node's FirstPlay is touched, and ScanJson then writes "unknown" for
    // every title.
    if (firstPlay)
        tree.SetFirstPlay(*firstPlay);
    CheckLongestTitle(tree);
    QTextStream(stdout) << QJsonDocument(ScanJson(tree, info, firstPlay.has_value()))
                               .toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace dvd
