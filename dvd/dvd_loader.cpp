/*
 * Turns a DVD source into title and chapter nodes of a TaskTreeModel, using this program's own IFO
 * reader instead of the DVD library. LoadDVD collects the information files from an image or a
 * VIDEO_TS folder and passes them to LoadDVDFiles. That function reads the video manager, then
 * every title set it declares, then adds one node per title with its chapters. AcceptFile sits
 * between the raw bytes and each reader: it falls back from .IFO to .BUP and gathers refusal
 * reasons for the message. The pump callback runs between title sets and between titles.
 */
#include "dvd/dvd_loader.h"

#include "common/time_text.h"
#include "dvd/dvd_information.h"
#include "dvd/ifo_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace dvd {

namespace {

// Pads to two digits: 7 gives "07", while 123 stays "123".
QString TwoDigits(int number)
{
    return QString("%1").arg(number, 2, 10, QChar('0'));
}

// "h:mm:ss.zzz" to whole-second text through the shared time texts.
QString WholeSecondsText(const QString &ifoTime)
{
    // Negative seconds are clamped to 0 before formatting.
    return common::SecondsToTimeText(std::max(0.0, common::TimeTextToSeconds(ifoTime)));
}

} // namespace

// Only a regular file whose suffix is "iso", in any letter case, counts as an image; a folder
// named "x.iso" does not.
bool IsDvdImage(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.suffix().compare("iso", Qt::CaseInsensitive) == 0;
}

// Example: "/media/disc/VIDEO_TS/VTS_01_0.IFO" gives "/media/disc/VIDEO_TS/", and "disc.ISO" gives
// its own absolute path.
QString DvdSourceFor(const QString &path)
{
    const QFileInfo info(path);
    if (IsDvdImage(path))
        return info.absoluteFilePath();
    if (info.isFile())
        return info.absolutePath() + "/";
    if (info.isDir()) {
        const QString folder = info.absoluteFilePath();
        return folder.endsWith('/') ? folder : folder + "/";
    }
    return QString();
}

namespace {

struct TitleSet {
    TIFO ifo;
    // Indexed by the set's title number minus 1.
    QList<quint16> titleChains; // per title of the set: its 1-based program chain
};

// The .IFO when our reader accepts it, else its .BUP; nothing the reader
// refused is used. The message names both files and why each was refused.
template <typename Read>
bool AcceptFile(const DvdFiles &files, const QString &where, const QString &base, Read read,
                QString *refusal)
{
    // One reason per extension; they are joined with "; " when neither file is accepted.
    QStringList reasons;
    for (const char *extension : {".IFO", ".BUP"}) {
        const QString name = base + QLatin1String(extension);
        QString reason;
        // An error the file reader recorded for this name wins over looking at its data.
        if (files.errors.contains(name)) {
            reason = files.errors.value(name);
        } else if (!files.data.contains(name)) {
            reason = "missing";
        } else {
            try {
                // read throws IfoError when the bytes do not parse. Its first success ends the
                // loop, so the .BUP is read only when the .IFO was refused.
                read(files.data.value(name));
                return true;
            } catch (const IfoError &error) {
                reason = QString::fromStdString(error.what());
            }
        }
        reasons << where + name + ": " + reason;
    }
    *refusal = reasons.join("; ");
    return false;
}

// The VIDEO_TS folder of a source, its name and its files' names in any
// letter case; empty when there is none.
QString FindVideoTsFolder(const QString &source)
{
    const QString path = source.endsWith('/') ? source : source + "/";
    const auto has = [](const QString &folder, const QString &name, QDir::Filters filter) {
        for (const QString &entry :
             QDir(folder).entryList(filter | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        return QString();
    };
    // A source that holds VIDEO_TS.IFO or VIDEO_TS.BUP directly is itself the VIDEO_TS folder.
    if (!has(path, "VIDEO_TS.IFO", QDir::Files | QDir::System).isEmpty() ||
        !has(path, "VIDEO_TS.BUP", QDir::Files | QDir::System).isEmpty())
        return path;
    const QString sub = has(path, "VIDEO_TS", QDir::Dirs);
    // When no VIDEO_TS subfolder is found, the path still gets "VIDEO_TS/" appended, so the result
    // is never empty.
    return path + (sub.isEmpty() ? QString("VIDEO_TS") : sub) + "/";
}

} // namespace

QString DvdSourceRefusal(const QString &path)
{
    // An undecodable byte became U+FFFD: the name we hold is not the file's.
    if (path.contains(QChar::ReplacementCharacter))
        return "name is not valid UTF-8";
    // Called after DvdSourceFor gave nothing, so a path that exists here is neither a regular file
    // nor a folder.
    return QFileInfo::exists(path) ? "not a regular file or folder" : "no such file or folder";
}

DvdLoadResult LoadDVD(const QString &source, TaskTreeModel &tree, TDVDInformation &info,
                      const std::function<void()> &pump)
{
    DvdFiles files;
    QString where; // put before a file name in messages
    QString cannotRead;
    if (IsDvdImage(source)) {
        info.Folder = source;
        QString error;
        if (!ReadImageFiles(source, &files, &error, pump))
            return DvdLoadResult{false, error};
        const QString label = ImageVolumeLabel(source);
        if (!label.isEmpty())
            info.VolumeName = label;
        cannotRead = QString("The DVD image \"%1\" cannot be read.").arg(source);
    } else {
        info.Folder = FindVideoTsFolder(source);
        where = info.Folder;
        files = ReadFolderFiles(info.Folder);
        // chopped(1) drops the trailing "/" for the message.
        cannotRead = QString("The DVD in \"%1\" cannot be read.").arg(info.Folder.chopped(1));
    }
    return LoadDVDFiles(files, where, cannotRead, tree, info, pump);
}

DvdLoadResult LoadDVDFiles(const DvdFiles &files, const QString &where, const QString &cannotRead,
                           TaskTreeModel &tree, TDVDInformation &info,
                           const std::function<void()> &pump)
{
    const auto handleEvents = [&pump] {
        if (pump)
            pump();
    };
    // With neither manager file present and no recorded read errors, there is nothing to name, so
    // the short message is given. When errors exist, AcceptFile reports them instead.
    if (!files.data.contains("VIDEO_TS.IFO") && !files.data.contains("VIDEO_TS.BUP") &&
        files.errors.isEmpty())
        return DvdLoadResult{false, cannotRead};
    TVMG vmg;
    QString refusal;
    if (!AcceptFile(
            files, where, "VIDEO_TS", [&vmg](const QByteArray &data) { vmg = ReadVMG(data); },
            &refusal))
        return DvdLoadResult{false, cannotRead + " " + refusal};

    // Title sets by number, as the titles name them.
    QMap<int, TitleSet> titleSets;
    // Every declared title set must be accepted. One refused set aborts the whole load, and its
    // refusal alone becomes the message.
    for (int number = 1; number <= vmg.TitleSetCount; ++number) {
        handleEvents();
        TitleSet set;
        const auto read = [&set](const QByteArray &data) {
            set.titleChains = ReadTitleChains(data);
            set.ifo = ReadIFO(data);
        };
        if (!AcceptFile(files, where, "VTS_" + TwoDigits(number) + "_0", read, &refusal))
            return DvdLoadResult{false, refusal};
        titleSets.insert(number, set);
    }

    for (int i = 0; i < vmg.Titles.size(); ++i) {
        handleEvents();
        const TVMGTitle &entry = vmg.Titles.at(i);
        const QString nn = TwoDigits(i + 1);
        const auto found = titleSets.constFind(entry.TitleSet);
        const TitleSet *titleSet = found != titleSets.cend() ? &found.value() : nullptr;
        const TIFO *set = titleSet ? &titleSet->ifo : nullptr;
        // titleChains holds 1-based chain numbers, so subtracting 1 gives the index into
        // Pgci.ProgramChains. A missing set gives -1.
        const int programChain = titleSet && entry.TitleSetTitle <= titleSet->titleChains.size()
                                     ? titleSet->titleChains.at(entry.TitleSetTitle - 1) - 1
                                     : -1;
        const TProgramChain *chain =
            set && programChain >= 0 && programChain < set->Pgci.ProgramChains.size()
                ? &set->Pgci.ProgramChains.at(programChain)
                : nullptr;

        TVideoStream video{"???", "???", "???", "???"};
        if (set)
            video = set->Vobs.VideoAttributes;
        const QString caption = "Title" + nn + " [" + video.Coding + " " + video.Resolution + " " +
                                video.Standard + " " + video.Aspect + "]";
        const QString endText = WholeSecondsText(chain ? chain->PlaybackTime : QString());

        // Standard and FrameRate are set from each title's caption in turn, so the last title
        // decides them for the DVD.
        if (caption.contains("pal", Qt::CaseInsensitive)) {
            info.Standard = "PAL";
            info.FrameRate = 25;
        } else {
            info.Standard = "NTSC";
            info.FrameRate = 29.97;
        }

        QStringList tracks, languages;
        // Entry 0 is "None", so index 0 of the subtitle list means no subtitle, and the available
        // streams follow in stream order.
        QStringList subtitles{"None"};
        if (chain) {
            for (int k = 0; k < set->Vobs.AudioCount; ++k) {
                // AudioAvailable holds one '1' or '0' per stream. Any stream not marked '1' is
                // left out of both tracks and languages, which keeps the two lists aligned.
                if (chain->AudioAvailable.mid(k, 1) != "1")
                    continue;
                const TAudioStream &stream = set->Vobs.AudioStreams.at(k);
                tracks << stream.LanguageName + " " + stream.Coding + " " +
                              QString::number(stream.Channels) + "ch";
                languages << QString::fromLatin1(stream.LanguageCode);
            }
            for (int k = 0; k < set->Vobs.SubpictureCount; ++k) {
                if (chain->SubpictureAvailable.mid(k, 1) == "1")
                    subtitles << set->Vobs.SubpictureLanguages.at(k);
            }
        }
        const QModelIndex title =
            tree.AddTitleNode(i + 1, caption, video.Aspect, "00:00:00", endText, "Title" + nn,
                              tracks, languages, subtitles, entry.Angles);
        // A title without a readable chain still gets a node, but no chapters.
        if (!chain)
            continue;
        for (int j = 0; j < chain->ProgramCount; ++j) {
            const QString mm = TwoDigits(j + 1);
            // The start is cut to whole seconds first, so the end is that rounded start plus the
            // chapter's duration.
            const QString startText = WholeSecondsText(chain->ChapterStarts.at(j));
            const double end = common::TimeTextToSeconds(startText) +
                               common::TimeTextToSeconds(chain->ChapterDurations.at(j));
            tree.AddChapterNode(title, j + 1, "Chapter" + mm, startText,
                                common::SecondsToTimeText(end), "Title" + nn + "-Chapter" + mm);
        }
    }
    return DvdLoadResult{};
}

void CheckLongestTitle(TaskTreeModel &tree)
{
    const QList<QModelIndex> nodes = tree.AllNodes();
    if (nodes.isEmpty())
        return;
    QModelIndex kept = nodes.first();
    for (const QModelIndex &node : nodes) {
        // Every node from AllNodes is compared. The strict > keeps the first of equal lengths.
        if (tree.Node(node).FullLengthSec > tree.Node(kept).FullLengthSec)
            kept = node;
    }
    tree.SetChecked(kept, true);
}

} // namespace dvd
