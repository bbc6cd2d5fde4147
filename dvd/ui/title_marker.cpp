/*
 * Runs a worker thread that asks for the disc's first-play title and samples each title whose
 * picture kind the tree lacks, handing every answer back to this object's thread as a queued call.
 * Start, Stop and Hold all end the previous worker through EndWorker, which sets cancel_ and joins
 * it. Each queued answer carries the generation_ it was made under: Stop's increment drops the
 * answers still in the queue, while Hold keeps generation_ so they still apply.
 */
#include "dvd/ui/title_marker.h"

#include "dvd/disc/title_marks.h"

#include <QPointer>

namespace dvd {

TTitleMarker::TTitleMarker(const QString &programFolder, TaskTreeModel &tree, QObject *parent)
    : QObject(parent), programFolder_(programFolder), tree_(tree)
{
}

TTitleMarker::~TTitleMarker()
{
    Stop();
}

void TTitleMarker::EndWorker(bool keep)
{
    // Set before the join so that the worker's going() test turns false and it returns; the join
    // then blocks this thread until it has.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    // Bumping generation_ makes every answer the worker has queued so far fail its generation
    // check and be dropped.
    if (!keep)
        ++generation_;
}

void TTitleMarker::Stop()
{
    EndWorker(false);
    held_ = false;
}

void TTitleMarker::Hold()
{
    // With nothing running there is nothing to hold, so held_ stays false and a later Resume does
    // nothing.
    if (!running_)
        return;
    // The worker's answers so far belong to this disc and still count.
    EndWorker(true);
    held_ = true;
}

void TTitleMarker::Resume()
{
    if (!held_)
        return;
    held_ = false;
    Launch();
}

void TTitleMarker::Start(const TDVDInformation &info)
{
    Stop();
    info_ = info;
    firstPlayKnown_ = false;
    Launch();
}

void TTitleMarker::Launch()
{
    cancel_ = false;
    running_ = true;
    QList<QPair<int, bool>> titles; // number, NTSC
    for (int row = 0; row < tree_.rowCount(); ++row) {
        const TTaskNodeData &title = tree_.Node(tree_.index(row, 0));
        // Only titles without a picture kind are sampled, so after a Hold the titles answered
        // before it are skipped.
        if (title.Interlace.isEmpty())
            titles << qMakePair(title.Number, IsNtscTitle(title));
    }
    const int generation = generation_;
    const QString programFolder = programFolder_;
    const bool askFirstPlay = !firstPlayKnown_;
    // The worker gets its own copies of info_, the title list and the folder; from its own thread
    // it reads only cancel_, and tree_ and generation_ are touched only inside the queued calls.
    worker_ = std::thread([this, info = info_, titles, generation, programFolder, askFirstPlay] {
        const auto going = [this] { return !cancel_; };
        const auto tell = [this, generation](const std::function<void()> &apply) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, apply] {
                    if (generation == generation_)
                        apply();
                },
                Qt::QueuedConnection);
        };
        if (askFirstPlay) {
            const std::optional<int> first = DiscFirstPlay(programFolder, info, going);
            // Cut short, it is asked again after the hold.
            if (!cancel_)
                tell([this, first] {
                    firstPlayKnown_ = true;
                    // A first play of 0, or none found, leaves the tree as it was.
                    if (first.value_or(0) > 0)
                        tree_.SetFirstPlay(*first);
                });
        }
        SampleTitles(
            programFolder, info, titles,
            [this, &tell](int title, const QString &kind) {
                if (!kind.isEmpty())
                    tell([this, title, kind] { tree_.SetInterlace(title, kind); });
            },
            going);
        // Held or stopped: no end to tell.
        if (cancel_)
            return;
        tell([this] {
            running_ = false;
            emit Finished();
        });
    });
}

} // namespace dvd
