#pragma once
// After a disc is loaded, the window learns the rest of each title off its
// own thread: the title the disc plays first, then each title's picture
// (progressive, interlaced, telecined), sampled by the reader and
// transcoder children or taken from the cache. The tree's tooltips fill in
// as answers come; a new load or the window's end stops the work. A run
// holds it: its children end (a sample competes with the run for the
// processor), and the titles still unknown are sampled after the run.

#include "dvd/disc/dvd_loader.h"

#include <QObject>

#include <atomic>
#include <thread>

namespace dvd {

class TTitleMarker : public QObject {
    Q_OBJECT
public:
    TTitleMarker(const QString &programFolder, TaskTreeModel &tree, QObject *parent = nullptr);
    ~TTitleMarker() override;

    // Starts on the loaded disc; what ran for an earlier one stops.
    void Start(const TDVDInformation &info);
    // Ends the work and its children; answers still on their way are dropped.
    void Stop();
    bool Running() const { return running_; }
    // Ends the children of the work on this disc, which Resume carries on
    // with the titles (and first play) still unknown.
    void Hold();
    void Resume();
    bool Held() const { return held_; }

signals:
    // The last answer for this disc arrived.
    void Finished();

private:
    // Joins the worker; answers it queued still arrive when keep is true.
    void EndWorker(bool keep);
    // Works on the titles of info_ whose picture the tree does not know yet.
    void Launch();

    QString programFolder_;
    TaskTreeModel &tree_;
    TDVDInformation info_;
    bool firstPlayKnown_ = false;
    bool held_ = false;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    int generation_ = 0; // answers of an earlier disc are dropped
};

} // namespace dvd
