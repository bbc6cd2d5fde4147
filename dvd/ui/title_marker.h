#pragma once
// After a disc is loaded, the window learns the rest of each title off its
// own thread: the title the disc plays first, then each title's picture
// (progressive, interlaced, telecined), sampled by the reader and
// transcoder children or taken from the cache. The tree's tooltips fill in
// as answers come; a new load or the window's end stops the work.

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

signals:
    // The last answer for this disc arrived.
    void Finished();

private:
    QString programFolder_;
    TaskTreeModel &tree_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    int generation_ = 0; // answers of an earlier disc are dropped
};

} // namespace dvd
