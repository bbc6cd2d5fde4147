#include "dvd/disc/dvd_loader.h"

#include "common/program_folder.h"
#include "common/run_files.h"
#include "common/time_text.h"
#include "dvd/disc/dvd_information.h"
#include "dvd/disc/ifo_reader.h"
#include "dvd/disc/title_marks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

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

// The entry of folder called name in any letter case; empty when none.
QString EntryNamed(const QString &folder, const QString &name, QDir::Filters filter)
{
    for (const QString &entry :
         QDir(folder).entryList(filter | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

bool HoldsInformation(const QString &folder)
{
    return !EntryNamed(folder, "VIDEO_TS.IFO", QDir::Files).isEmpty() ||
           !EntryNamed(folder, "VIDEO_TS.BUP", QDir::Files).isEmpty();
}

// The VIDEO_TS folder of a source, its name and its files' names in any
// letter case, with a trailing "/"; source/VIDEO_TS/ when there is none.
QString FindVideoTsFolder(const QString &source)
{
    const QString path = source.endsWith('/') ? source : source + "/";
    if (HoldsInformation(path))
        return path;
    const QString sub = EntryNamed(path, "VIDEO_TS", QDir::Dirs);
    return path + (sub.isEmpty() ? QString("VIDEO_TS") : sub) + "/";
}

} // namespace

bool IsDvdImage(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.suffix().compare("iso", Qt::CaseInsensitive) == 0;
}

QString NotDvdFolderReason(const QString &source)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return QString(); // an image, or nothing: the loader tells
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    if (HoldsInformation(FindVideoTsFolder(folder)))
        return QString();
    return QString("\"%1\" is not a DVD: neither it nor a VIDEO_TS folder in it holds "
                   "VIDEO_TS.IFO or VIDEO_TS.BUP.")
        .arg(folder);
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

namespace {

struct TitleSet {
    TIFO ifo;
    QByteArray data;
    QList<quint16> titleChains; // per title of the set: its 1-based program chain
};

// The .IFO when our reader accepts it, else its .BUP; nothing the reader
// refused is used. A file cut short of the size its header gives is taken
// only when neither is whole: the DVD library would fail on it where our
// reader does not. The message names both files and why each was refused.
// *taken is the file used.
template <typename Read>
bool AcceptFile(const DvdFiles &files, const QString &where, const QString &base, Read read,
                QString *refusal, QString *taken)
{
    QStringList reasons;
    QString partial; // the first file that is readable but cut short
    for (const char *extension : {".IFO", ".BUP"}) {
        const QString name = base + QLatin1String(extension);
        QString reason;
        if (files.errors.contains(name)) {
            reason = files.errors.value(name);
        } else if (!files.data.contains(name)) {
            reason = "missing";
        } else {
            try {
                read(files.data.value(name));
                if (IsWholeInformationFile(files.data.value(name))) {
                    *taken = name;
                    return true;
                }
                if (partial.isEmpty())
                    partial = name;
                continue;
            } catch (const IfoError &error) {
                reason = QString::fromStdString(error.what());
            }
        }
        reasons << where + name + ": " + reason;
    }
    if (!partial.isEmpty()) {
        read(files.data.value(partial)); // the last read must be the one kept
        *taken = partial;
        return true;
    }
    *refusal = reasons.join("; ");
    return false;
}

} // namespace

QString DvdSourceRefusal(const QString &path)
{
    // An undecodable byte became U+FFFD: the name we hold is not the file's.
    if (path.contains(QChar::ReplacementCharacter))
        return "name is not valid UTF-8";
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
    if (!files.data.contains("VIDEO_TS.IFO") && !files.data.contains("VIDEO_TS.BUP") &&
        files.errors.isEmpty())
        return DvdLoadResult{false, cannotRead};
    TVMG vmg;
    QString refusal;
    QString taken;
    info.Layouts.clear();
    info.InformationFiles.clear();
    info.Replaced.clear();
    const auto keep = [&info, &files](const QString &base, const QString &name) {
        info.InformationFiles.insert(base, files.data.value(name));
        if (!name.endsWith(".IFO") || !IsWholeInformationFile(files.data.value(name)))
            info.Replaced << base;
    };
    if (!AcceptFile(
            files, where, "VIDEO_TS", [&vmg](const QByteArray &data) { vmg = ReadVMG(data); },
            &refusal, &taken))
        return DvdLoadResult{false, cannotRead + " " + refusal};
    keep("VIDEO_TS", taken);
    // A file in an information file's place that could not be read (a FIFO,
    // no permission) must not reach the library either.
    for (auto it = files.errors.cbegin(); it != files.errors.cend(); ++it) {
        const QString base = it.key().chopped(4);
        if (!info.Replaced.contains(base))
            info.Replaced << base;
    }

    // Title sets by number, as the titles name them.
    QMap<int, TitleSet> titleSets;
    for (int number = 1; number <= vmg.TitleSetCount; ++number) {
        handleEvents();
        TitleSet set;
        const auto read = [&set](const QByteArray &data) {
            set.titleChains = ReadTitleChains(data);
            set.ifo = ReadIFO(data);
            set.data = data;
        };
        const QString base = "VTS_" + TwoDigits(number) + "_0";
        if (!AcceptFile(files, where, base, read, &refusal, &taken))
            return DvdLoadResult{false, refusal};
        keep(base, taken);
        titleSets.insert(number, set);
    }

    for (int i = 0; i < vmg.Titles.size(); ++i) {
        handleEvents();
        const TVMGTitle &entry = vmg.Titles.at(i);
        const QString nn = TwoDigits(i + 1);
        const auto found = titleSets.constFind(entry.TitleSet);
        const TitleSet *titleSet = found != titleSets.cend() ? &found.value() : nullptr;
        const TIFO *set = titleSet ? &titleSet->ifo : nullptr;
        info.Layouts.insert(i + 1, titleSet ? ReadTitleLayout(titleSet->data, entry, i + 1)
                                            : TitleLayout::Unread("The title set of title " +
                                                                  QString::number(i + 1) +
                                                                  " cannot be read."));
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
                              tracks, languages, subtitles, entry.Angles);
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
    MarkTitles(tree, info);
    return DvdLoadResult{};
}

QString DiscFilesProblem(const TDVDInformation &info)
{
    if (!info.Folder.endsWith('/'))
        return QString();
    // A stand-in folder holds the information files as regular files; the
    // video files are read from the disc in any case.
    const bool standIn = !info.Replaced.isEmpty();
    static const QRegularExpression kVideoFile("\\.VOB$",
                                               QRegularExpression::CaseInsensitiveOption);
    const QDir folder(info.Folder);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isFile() || (entry.isDir() && !kVideoFile.match(entry.fileName()).hasMatch()))
            continue;
        if (!standIn || kVideoFile.match(entry.fileName()).hasMatch())
            return QString("The DVD cannot be converted: %1 is not a regular file.")
                .arg(entry.filePath());
    }
    return QString();
}

LibrarySource::LibrarySource(const TDVDInformation &info, const QString &parentFolder)
    : path_(info.Folder)
{
    if (info.Replaced.isEmpty() || !info.Folder.endsWith('/'))
        return;
    // The shape the clean-up after a crash knows: disc-PID-XXXXXX.
    QTemporaryDir made(common::WithTrailingBackslash(parentFolder) + "disc-" +
                       QString::number(QCoreApplication::applicationPid()) + "-XXXXXX");
    if (!made.isValid())
        return; // the disc as it is: the tools may fail on it, with their reason
    // A killed run leaves it to the next run to remove.
    common::RunFiles::OfThisProcess().Record(made.path(), common::RunFiles::Kind::Folder);
    const QString videoTs = made.path() + "/VIDEO_TS";
    bool ok = QDir().mkpath(videoTs);
    for (auto it = info.InformationFiles.cbegin(); ok && it != info.InformationFiles.cend(); ++it) {
        for (const char *extension : {".IFO", ".BUP"}) {
            QFile file(videoTs + "/" + it.key() + extension);
            ok = file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size();
        }
    }
    static const QRegularExpression kVideoFile("\\.VOB$",
                                               QRegularExpression::CaseInsensitiveOption);
    const QDir disc(info.Folder);
    for (const QFileInfo &entry : disc.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (ok && kVideoFile.match(entry.fileName()).hasMatch())
            ok = QFile::link(entry.absoluteFilePath(), videoTs + "/" + entry.fileName().toUpper());
    }
    if (!ok) {
        common::RunFiles::OfThisProcess().Forget(made.path());
        return;
    }
    made.setAutoRemove(false);
    folder_ = made.path();
    path_ = videoTs + "/";
}

LibrarySource::~LibrarySource()
{
    if (!folder_.isEmpty())
        common::RemoveRecorded(folder_);
}

void CheckLongestTitle(TaskTreeModel &tree)
{
    const QList<QModelIndex> nodes = tree.AllNodes();
    if (nodes.isEmpty())
        return;
    // A duplicate or a play-all is never the main title: the longest of
    // the others is, unless every title repeats others.
    QModelIndex kept;
    for (const bool skipRepeats : {true, false}) {
        for (const QModelIndex &node : nodes) {
            const TTaskNodeData &data = tree.Node(node);
            if (skipRepeats && RepeatsOthers(data))
                continue;
            if (!kept.isValid() || data.FullLengthSec > tree.Node(kept).FullLengthSec)
                kept = node;
        }
        if (kept.isValid())
            break;
    }
    tree.SetChecked(kept, true);
}

} // namespace dvd
