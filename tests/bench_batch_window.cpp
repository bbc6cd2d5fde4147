// Benchmark (not a test): opens the video program's window with the files
// given and prints, from the start of main, when the window first painted,
// when every row had its length (and its picture, when pictures are shown),
// the longest pause of the event loop in between, and the peak resident
// memory.
#include "video/ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

// Records the time of the first paint event any object receives. The filter is installed on the
// whole application, and the time is read from the clock main started before QApplication existed;
// firstPaintMs stays -1 until then.
class PaintWatch : public QObject {
public:
    QElapsedTimer *clock = nullptr;
    qint64 firstPaintMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && firstPaintMs < 0)
            firstPaintMs = clock->elapsed();
        // Passes every event on unchanged, so watching never stops a paint or any other event.
        return QObject::eventFilter(watched, event);
    }
};

// The kernel's high-water mark of this process's resident memory, in KiB.
qint64 PeakRssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For example, the status line "VmHWM:    51234 kB" gives 51234. With no matching line,
    // captured gives an empty string and toLongLong gives 0; an unreadable file gives -1.
    static const QRegularExpression line("VmHWM:\\s+([0-9]+) kB");
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

bool EveryRowHasLength(const video::TaskListModel &model)
{
    for (int row = 0; row < model.Count(); ++row) {
        // An empty display text in column 1 counts as a row still waiting for its length.
        if (model.data(model.index(row, 1), Qt::DisplayRole).toString().isEmpty())
            return false;
    }
    return true;
}

bool EveryRowHasPicture(video::TMainForm &window)
{
    // With pictures off there is nothing to wait for, so this counts as done at once.
    if (!window.thumbnails->Shown())
        return true;
    const video::TaskListModel &model = window.Model();
    for (int row = 0; row < model.Count(); ++row) {
        if (window.thumbnails->StateOf(video::PathOfRow(model, row)) ==
            video::TThumbnailColumn::State::None)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: bench_batch_window PROGRAM_FOLDER FILE...\n";
        return 2;
    }
    args.removeFirst();
    const QString folder = args.takeFirst();
    // Taken before the window exists, so the report can set the final peak against that of a bare
    // QApplication.
    const qint64 rssBefore = PeakRssKiB();
    PaintWatch watch;
    watch.clock = &clock;
    app.installEventFilter(&watch);
    video::TMainForm window(folder, args);
    window.show();

    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    QTimer meter;
    meter.setInterval(10);
    qint64 filledMs = -1;
    qint64 picturedMs = -1;
    QObject::connect(&meter, &QTimer::timeout, [&] {
        // The timer fires every 10 ms, so any time beyond 10 ms since the last tick is time the
        // event loop was busy. For example, a tick 85 ms after the previous one counts as a 75 ms
        // stall.
        longestStallMs = std::max(longestStallMs, sinceTick.restart() - 10);
        // Rows are checked only after the first paint, so the filled and pictured times never come
        // before it.
        if (watch.firstPaintMs < 0)
            return;
        if (filledMs < 0 && EveryRowHasLength(window.Model()))
            filledMs = clock.elapsed();
        // Pictures are checked only once every length is in. Quitting ends app.exec and the report
        // follows; until then the benchmark keeps running.
        if (filledMs >= 0 && EveryRowHasPicture(window)) {
            picturedMs = clock.elapsed();
            app.quit();
        }
    });
    sinceTick.start();
    meter.start();
    app.exec();
    QTextStream(stdout) << "rows: " << window.Model().Count() << "\n"
                        << "first paint: " << watch.firstPaintMs << " ms\n"
                        << "every row has its length: " << filledMs << " ms\n"
                        << "every row has its picture: "
                        << (window.thumbnails->Shown() ? QString::number(picturedMs) + " ms"
                                                       : QString("(pictures off)"))
                        << "\n"
                        << "longest event-loop stall after the window opened: " << longestStallMs
                        << " ms\n"
                        << "peak RSS: " << PeakRssKiB() << " KiB (at QApplication: " << rssBefore
                        << " KiB)\n";
    return 0;
}
