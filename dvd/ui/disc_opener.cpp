#include "dvd/ui/disc_opener.h"

#include "common/ui/seam.h"
#include "dvd/ui/hint_panel.h"
#include "dvd/ui/task_tree_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace dvd {

TDiscOpener::TDiscOpener(QWidget *window, TaskTreeModel &tree, TDVDInformation &info,
                         THintPanel *hint, TTaskTreeView *view)
    : QObject(window), window_(window), tree_(tree), info_(info), hint_(hint), view_(view)
{
}

void TDiscOpener::SetTypedVolume(const QString &volume)
{
    info_.VolumeName = volume;
    volumeTyped_ = !volume.isEmpty();
    tree_.SetVolumeName(volume);
    tree_.RefreshAll();
}

void TDiscOpener::Open(const QString &path, const QString &label)
{
    // One load at a time: the load lets window events through (its wait and
    // its per-title steps), and a second disc opened then would leave the
    // titles of both in the tree.
    if (loading_)
        return;
    // A folder without the DVD's information files leaves the loaded disc
    // as it is, checks, trims and choices included.
    if (const QString refusal = NotDvdFolderReason(path); !refusal.isEmpty()) {
        common::Seam::Current().ShowMessage(window_, "Error", refusal, common::Seam::Icon::Warning);
        return;
    }
    loading_ = true;
    EnableOpenCommands(false);
    Load(path, label);
    loading_ = false;
    EnableOpenCommands(true);
}

void TDiscOpener::EnableOpenCommands(bool enabled)
{
    // The window's gate first, so that the open commands stay off during a
    // load whatever it says; afterwards the gate has the last word.
    if (loadingChanged_ && !enabled)
        loadingChanged_();
    for (QAction *action : commands_)
        action->setEnabled(enabled);
    if (loadingChanged_ && enabled)
        loadingChanged_();
}

void TDiscOpener::Load(const QString &path, const QString &label)
{
    if (beforeLoad_)
        beforeLoad_();
    tree_.Clear();
    hint_->ShowHintPanel("Opening the DVD.   Please wait....");
    QEventLoop wait;
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    // The output names' prefix: what the user typed stays; a label of the
    // previous disc gives way to this source's (a drive's or an image's) or
    // to none, so that its outputs never carry another disc's name.
    const QString typed = info_.VolumeName;
    info_.VolumeName = label;
    const DvdLoadResult result =
        LoadDVD(path, tree_, info_, [] { QCoreApplication::processEvents(); });
    if (volumeTyped_)
        info_.VolumeName = typed;
    tree_.SetVolumeName(info_.VolumeName);
    hint_->HideHintPanel();
    if (!result.ok) {
        common::Seam::Current().ShowMessage(window_, "Error", result.error);
        return;
    }
    CheckLongestTitle(tree_);
    if (!tree_.IsEmpty()) {
        view_->scrollTo(tree_.index(0, 0), QAbstractItemView::PositionAtCenter);
        // Focus the checked title, so that its choices show at once.
        const QList<QModelIndex> checked = tree_.CheckedNodes();
        view_->setCurrentIndex(checked.isEmpty() ? tree_.index(0, 0) : checked.first());
    }
    if (afterLoad_)
        afterLoad_();
}

} // namespace dvd
