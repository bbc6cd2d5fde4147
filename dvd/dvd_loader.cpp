#include "dvd/dvd_loader.h"

#include "common/time_text.h"
#include "dvd/dvd_information.h"
#include "dvd/ifo_reader.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace dvd {

namespace {

QString TwoDigits(int number)
{
    return QString("%1").arg(number, 2, 10, QChar('0'));
}

// "h:mm:ss.zzz" to whole-second text through the shared time texts.
QString WholeSecondsText(const QString &ifoTime)
{
    return common::SecondsToTimeText(std::max(0.0, common::TimeTextToSeconds(ifoTime)));
}

} // namespace

bool IsDvdImage(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.suffix().compare("iso", Qt::CaseInsensitive) == 0;
}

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

DvdLoadResult LoadDVD(const QString &source, TaskTreeModel &tree, TDVDInformation &info,
                      const std::function<void()> &pump)
{
    const auto handleEvents = [&pump] {
        if (pump)
            pump();
    };
    DvdLoadResult result;
    QList<TIFO> titleSets;
    QString libraryPath;
    DvdInformation library;

    if (IsDvdImage(source)) {
        info.Folder = source;
        libraryPath = source;
        if (!library.Open(libraryPath))
            return DvdLoadResult{false,
                                 QString("The DVD image \"%1\" cannot be read.").arg(source)};
        for (int set = 1; set <= library.TitleSetCount(); ++set) {
            handleEvents();
            const QString name = QString("VTS_%1_0.IFO").arg(TwoDigits(set));
            const QByteArray data = library.ReadTitleSetFile(set);
            try {
                if (data.isEmpty())
                    throw IfoError("Stream read error");
                titleSets.append(ReadIFO(data));
            } catch (const IfoError &error) {
                return DvdLoadResult{false, name + ": " + QString::fromStdString(error.what())};
            }
        }
    } else {
        const QString path = source.endsWith('/') ? source : source + "/";
        info.Folder = QFileInfo::exists(path + "VIDEO_TS.IFO") ? path : path + "VIDEO_TS/";
        libraryPath = info.Folder.left(info.Folder.size() - 1);
        const QDir folder(info.Folder);
        for (const QString &name :
             folder.entryList({"VTS_*_0.IFO"}, QDir::Files | QDir::Hidden | QDir::System,
                              QDir::Name | QDir::IgnoreCase)) {
            handleEvents();
            try {
                titleSets.append(ReadIFO(folder.filePath(name)));
            } catch (const IfoError &error) {
                return DvdLoadResult{false, folder.filePath(name) + ": " +
                                                QString::fromStdString(error.what())};
            }
        }
        if (!library.Open(libraryPath))
            return DvdLoadResult{false,
                                 QString("The DVD in \"%1\" cannot be read.").arg(libraryPath)};
    }

    for (int i = 0; i < library.TitleCount(); ++i) {
        handleEvents();
        const DvdTitleEntry entry = library.Title(i);
        const QString nn = TwoDigits(i + 1);
        const TIFO *set = entry.titleSet >= 0 && entry.titleSet < titleSets.size()
                              ? &titleSets.at(entry.titleSet)
                              : nullptr;
        const TProgramChain *chain =
            set && entry.programChain >= 0 && entry.programChain < set->Pgci.ProgramChains.size()
                ? &set->Pgci.ProgramChains.at(entry.programChain)
                : nullptr;

        TVideoStream video{"???", "???", "???", "???"};
        if (set)
            video = set->Vobs.VideoAttributes;
        const QString caption = "Title" + nn + " [" + video.Coding + " " + video.Resolution + " " +
                                video.Standard + " " + video.Aspect + "]";
        // A title the IFO files do not describe keeps the library's time.
        const QString endText = WholeSecondsText(chain ? chain->PlaybackTime : entry.playbackTime);

        if (caption.contains("pal", Qt::CaseInsensitive)) {
            info.Standard = "PAL";
            info.FrameRate = 25;
        } else {
            info.Standard = "NTSC";
            info.FrameRate = 29.97;
        }

        QStringList tracks, languages;
        QStringList subtitles{"None"};
        if (chain) {
            for (int k = 0; k < set->Vobs.AudioCount; ++k) {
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
                              tracks, languages, subtitles, entry.angles);
        if (!chain)
            continue;
        for (int j = 0; j < chain->ProgramCount; ++j) {
            const QString mm = TwoDigits(j + 1);
            const QString startText = WholeSecondsText(chain->ChapterStarts.at(j));
            const double end = common::TimeTextToSeconds(startText) +
                               common::TimeTextToSeconds(chain->ChapterDurations.at(j));
            tree.AddChapterNode(title, j + 1, "Chapter" + mm, startText,
                                common::SecondsToTimeText(end), "Title" + nn + "-Chapter" + mm);
        }
    }
    return result;
}

void CheckLongestTitle(TaskTreeModel &tree)
{
    const QList<QModelIndex> nodes = tree.AllNodes();
    if (nodes.isEmpty())
        return;
    QModelIndex kept = nodes.first();
    for (const QModelIndex &node : nodes) {
        if (tree.Node(node).FullLengthSec > tree.Node(kept).FullLengthSec)
            kept = node;
    }
    tree.SetChecked(kept, true);
}

} // namespace dvd
