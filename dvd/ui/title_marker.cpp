#include "dvd/ui/title_marker.h"

#include "common/program_folder.h"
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

void TTitleMarker::Stop()
{
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    ++generation_;
}

void TTitleMarker::Start(const TDVDInformation &info)
{
    Stop();
    cancel_ = false;
    running_ = true;
    QList<QPair<int, bool>> titles; // number, NTSC
    for (int row = 0; row < tree_.rowCount(); ++row) {
        const TTaskNodeData &title = tree_.Node(tree_.index(row, 0));
        titles << qMakePair(title.Number, IsNtscTitle(title));
    }
    const int generation = generation_;
    const QString programFolder = programFolder_;
    worker_ = std::thread([this, info, titles, generation, programFolder] {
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
        const QString reader = common::WithTrailingBackslash(programFolder) + "dvdconv";
        const int first = FirstPlayTitle(reader, info.Folder, going);
        if (first > 0)
            tell([this, first] { tree_.SetFirstPlay(first); });
        for (const auto &title : titles) {
            if (cancel_)
                break;
            const QString kind =
                TitleInterlace(programFolder, info, title.first, title.second, going);
            if (!kind.isEmpty())
                tell([this, title, kind] { tree_.SetInterlace(title.first, kind); });
        }
        tell([this] {
            running_ = false;
            emit Finished();
        });
    });
}

} // namespace dvd
