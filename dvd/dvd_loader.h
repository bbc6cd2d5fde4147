#pragma once
// Loading a DVD (a folder holding VIDEO_TS, the VIDEO_TS folder itself, or
// an image file) into the title/chapter tree.

#include "dvd/dvd_information.h"
#include "dvd/task_tree.h"

#include <functional>

namespace dvd {

// The open DVD.
struct TDVDInformation {
    QString Standard;     // "PAL" or "NTSC"
    double FrameRate = 0; // 25 or 29.97
    QString VolumeName;   // prefix of output names, as typed or read from the disc
    QString Folder;       // the IFO folder with a trailing "/", or the image file
};

struct DvdLoadResult {
    bool ok = true;
    QString error; // for the user: what failed, naming the file or folder
};

bool IsDvdImage(const QString &path);

// What a path given on the command line or dropped stands for: an image as
// itself, another file for its folder, a folder for itself (with a trailing
// "/"). Empty when it names nothing.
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

// Checks the title with the greatest untrimmed length (the first of equals).
void CheckLongestTitle(TaskTreeModel &tree);

} // namespace dvd
