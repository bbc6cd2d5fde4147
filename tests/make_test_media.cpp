// Makes the media that several test programs share, once per run of the
// suite (the test_media fixture): FOLDER/dvd, the disc of MakeTestDvd. The
// disc is made beside its place and renamed into it when complete, so a
// test never sees half a disc.
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "Usage: make_test_media FOLDER\n";
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir(folder + "/dvd").removeRecursively();
    if (!QDir().mkpath(folder))
        return 1;
    QTemporaryDir part(folder + "/part-XXXXXX");
    if (!part.isValid() || !testing::MakeTestDvdHere(part.filePath("dvd")) ||
        !QDir().rename(part.filePath("dvd"), folder + "/dvd")) {
        QTextStream(stderr) << "make_test_media: the shared DVD could not be made\n";
        return 1;
    }
    QTextStream(stdout) << "made " << folder << "/dvd\n";
    return 0;
}
