// Benchmark (not a test): adds N paths to the video task list as a folder
// add does, fills each row in as its probe result comes, and removes every
// other row, printing the time each step takes.
#include "video/task_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 20000;
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << QString("/media/phone/DCIM/%1/VID_%2.mp4").arg(i / 1000).arg(i, 6, 10, QChar('0'));
    video::TaskListModel model;
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths)
        model.AddFile(path, video::ProbeFunction(), ".mp4");
    const qint64 addMs = clock.restart();
    // The same paths again: each refused as already there.
    for (const QString &path : paths)
        model.AddFile(path, video::ProbeFunction(), ".mp4");
    const qint64 againMs = clock.restart();
    video::ProbeResult result;
    result.durationText = "00:00:01.00";
    result.frameSizeText = " 320x240";
    result.startText = "00:00:00.0";
    result.endText = result.durationText;
    for (const QString &path : paths)
        model.ApplyProbe(path, result);
    const qint64 fillMs = clock.restart();
    QList<int> everyOther;
    for (int row = 0; row < n; row += 2)
        everyOther << row;
    model.RemoveRows(everyOther);
    const qint64 removeMs = clock.restart();
    for (int i = 1; i < n; i += 2)
        model.ApplyProbe(paths.at(i), result);
    const qint64 refillMs = clock.restart();
    const int left = model.Count();
    QList<int> all;
    for (int row = 0; row < left; ++row)
        all << row;
    model.RemoveRows(all); // a whole selection, as Ctrl+A and Delete give
    const qint64 removeAllMs = clock.restart();
    QTextStream(stdout) << "rows: " << n << "\n"
                        << "adding: " << addMs << " ms\n"
                        << "adding the same paths again (all refused): " << againMs << " ms\n"
                        << "filling every row in by path: " << fillMs << " ms\n"
                        << "removing every other row: " << removeMs << " ms\n"
                        << "filling the rest in again: " << refillMs << " ms\n"
                        << "removing the other " << left << " rows at once: " << removeAllMs
                        << " ms\n";
    return left == n - int(everyOther.size()) && model.Count() == 0 ? 0 : 1;
}
