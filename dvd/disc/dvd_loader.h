#pragma once
// dvd/disc: reading a disc. The information files with our own reader (and
// the DVD library only in child processes), the title/chapter tree model,
// the --scan and --read-title modes, optical drives. Qt Core and Gui only,
// no widgets; it knows nothing of conversions or windows.
//
// Loading a DVD (a folder holding VIDEO_TS, the VIDEO_TS folder itself, or
// an image file) into the title/chapter tree.

#include "dvd/disc/dvd_information.h"
#include "dvd/disc/ifo_reader.h"
#include "dvd/disc/task_tree.h"

#include <QHash>
#include <QMap>

#include <functional>

namespace dvd {

// The open DVD.
struct TDVDInformation {
    QString Standard;     // "PAL" or "NTSC"
    double FrameRate = 0; // 25 or 29.97
    QString VolumeName;   // prefix of output names, as typed or read from the disc
    QString Folder;       // the IFO folder with a trailing "/", or the image file
    // Per title number: cells, chapters, tracks and palette, from our own
    // reader of the information files.
    QHash<int, TitleLayout> Layouts;
    // The information files the load took, by their base name ("VIDEO_TS",
    // "VTS_01_0"): the .IFO, or its backup in its place.
    QMap<QString, QByteArray> InformationFiles;
    // Base names whose .IFO was damaged or missing, so that the backup (or a
    // damaged file, when no better one was there) stood in for it.
    QStringList Replaced;
};

struct DvdLoadResult {
    bool ok = true;
    QString error; // for the user: what failed, naming the file or folder
};

bool IsDvdImage(const QString &path);

// What a path given on the command line or dropped stands for: an image as
// itself, another file for its folder, a folder for itself (with a trailing
// "/"). Empty when it names nothing.
// Why a folder cannot be opened as a DVD: it holds no VIDEO_TS.IFO or
// VIDEO_TS.BUP (in any letter case), nor does its VIDEO_TS folder. Empty for
// a DVD folder, and for anything else (an image): the loader judges those.
QString NotDvdFolderReason(const QString &source);
QString DvdSourceFor(const QString &path);
// Why DvdSourceFor gave nothing: "no such file or folder", or "not a regular
// file or folder" (a FIFO or a device, which is never opened).
QString DvdSourceRefusal(const QString &path);

// Clears nothing: the caller clears the tree first. Adds a title node per
// title and its chapters; sets Folder, Standard and FrameRate, and for an
// image with a volume label VolumeName. pump lets window events be handled
// between steps. Each information file is checked by our own reader; a
// damaged one is replaced by its backup (.BUP), and when both are bad the
// load is refused with a message naming them.
DvdLoadResult LoadDVD(const QString &source, TaskTreeModel &tree, TDVDInformation &info,
                      const std::function<void()> &pump = {});

// The load from the information files alone (what LoadDVD does once it has
// them): where goes before file names in messages, cannotRead is the message
// when the DVD has no video manager file at all.
DvdLoadResult LoadDVDFiles(const DvdFiles &files, const QString &where, const QString &cannotRead,
                           TaskTreeModel &tree, TDVDInformation &info,
                           const std::function<void()> &pump = {});

// Why the tools must not open a DVD folder: an entry of its IFO folder that
// is neither a regular file nor a folder (a FIFO in a video file's place
// would block any reader for ever). Empty when there is none, and for images.
QString DiscFilesProblem(const TDVDInformation &info);

// The DVD as the DVD library, and every tool that uses it, should open it.
// When the load took backups (or files cut short) in place of information
// files, a folder of our own stands in for the disc: the files the load
// took, under both their names, beside links to the disc's video files. The
// library then reads what our reader accepted, as the tree shows it. An
// image cannot be laid out so and is opened as it is.
class LibrarySource {
public:
    // parentFolder: where the stand-in folder may be made.
    LibrarySource(const TDVDInformation &info, const QString &parentFolder);
    ~LibrarySource();
    LibrarySource(const LibrarySource &) = delete;
    LibrarySource &operator=(const LibrarySource &) = delete;

    // What to hand the library: the stand-in's VIDEO_TS folder, or the disc.
    QString Path() const { return path_; }
    // The stand-in folder, empty when the disc itself is used.
    QString Folder() const { return folder_; }

private:
    QString path_;
    QString folder_;
};

// Checks the title with the greatest untrimmed length (the first of equals),
// duplicates and play-alls left aside while other titles are there.
void CheckLongestTitle(TaskTreeModel &tree);

} // namespace dvd
