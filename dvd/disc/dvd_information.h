#pragma once
// The information files of a DVD: VIDEO_TS.IFO, VTS_nn_0.IFO and their .BUP
// backups, read from a DVD folder or out of an image. Only the image needs
// the DVD library (to find the files in its file system); it runs in a child
// process, so that a damaged image can end that child but not the program.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace dvd {

// Upper-case file name ("VTS_01_0.BUP") to its bytes; a file that exists but
// cannot be read is in errors with the reason instead.
struct DvdFiles {
    QMap<QString, QByteArray> data;
    QMap<QString, QString> errors;
};

// Title-set files are small; more than this is not an information file.
constexpr qint64 kLargestInformationFile = 16 * 1024 * 1024;

// The information files in a VIDEO_TS folder; names are matched without
// regard to case.
DvdFiles ReadFolderFiles(const QString &folder);

// The information files in an image, read in this process with the library.
// False when the library cannot open the image.
bool ReadImageFilesHere(const QByteArray &imagePath, DvdFiles *files);

// The same in a child process with a time and memory limit; pump is called
// while waiting. False with the reason when the image cannot be read.
bool ReadImageFiles(const QString &image, DvdFiles *files, QString *error,
                    const std::function<void()> &pump = {});

// The volume label of an ISO 9660 image (its primary volume descriptor),
// trailing blanks removed; empty when there is none.
QString ImageVolumeLabel(const QString &image);

} // namespace dvd
