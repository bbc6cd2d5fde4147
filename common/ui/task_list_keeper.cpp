/*
 * Keeps a window's task list in a TaskListFile and offers once to bring back a list that a dead
 * owner left. The constructor claims the file and sends every model, profile and output-folder
 * change to Changed. FirstShown either writes at once or waits for the window's first expose and
 * then reaches Decide through AskOnceExposed; a Start may call Decide sooner. Until decided_ is
 * set, the keeper writes nothing, so the left list stays on disk untouched. List joins the
 * window's own list with the chosen profile and output folder.
 */
#include "common/ui/task_list_keeper.h"

#include "common/ui/profile_box.h"
#include "common/ui/seam.h"
#include "common/ui/window_shell.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace common {

// 3 items with 2 complete gives "Restore the last task list (3 items, 2 already converted)?"; 1
// item gives "(1 item, 0 already converted)".
QString RestoreQuestion(const TaskListCounts &counts)
{
    return QString("Restore the last task list (%1 %2, %3 already converted)?")
        .arg(counts.items)
        .arg(counts.items == 1 ? "item" : "items")
        .arg(counts.complete);
}

TTaskListKeeper::TTaskListKeeper(QWidget *window, TWindowShell *shell, const QString &program,
                                 const QAbstractItemModel *model,
                                 std::function<QJsonObject()> source,
                                 std::function<void(const QJsonObject &)> restore)
    : QObject(window), window_(window), shell_(shell), file_(program), source_(std::move(source)),
      restore_(std::move(restore))
{
    // An empty claimed object means there is nothing to ask, so the keeper is decided from the
    // start.
    left_ = file_.Claim();
    decided_ = left_.isEmpty();
    // The file asks for the current list through List whenever it writes.
    file_.SetSource([this] { return List(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, &TTaskListKeeper::Changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TTaskListKeeper::Changed);
    connect(model, &QAbstractItemModel::dataChanged, this, &TTaskListKeeper::Changed);
    connect(model, &QAbstractItemModel::modelReset, this, &TTaskListKeeper::Changed);
    // Rows scattered over a long list go in one layout change.
    connect(model, &QAbstractItemModel::layoutChanged, this, &TTaskListKeeper::Changed);
    connect(shell_, &TWindowShell::FirstShown, this, &TTaskListKeeper::FirstShown);
    connect(shell_->cmbProfile, &QComboBox::currentIndexChanged, this, &TTaskListKeeper::Changed);
    connect(shell_->edtOutputDir, &QLineEdit::textChanged, this, &TTaskListKeeper::Changed);
}

TTaskListKeeper::~TTaskListKeeper()
{
    // Undecided means the keeper never wrote, so the file still holds the dead owner's list.
    if (!decided_)
        file_.Release();
}

void TTaskListKeeper::Changed()
{
    // Changes made before the answer are not written; the SaveNow in Decide writes them all at
    // once.
    if (decided_)
        file_.Changed();
}

void TTaskListKeeper::SaveNow()
{
    if (decided_)
        file_.SaveNow();
}

QJsonObject TTaskListKeeper::List() const
{
    // With no source the list holds only the profile and the output folder.
    QJsonObject list = source_ ? source_() : QJsonObject();
    list.insert("profile", ChosenProfileName(shell_->cmbProfile));
    list.insert("outputFolder", shell_->edtOutputDir->text());
    return list;
}

void TTaskListKeeper::FirstShown()
{
    // Nothing to ask: the window's list is written at once.
    if (decided_) {
        file_.SaveNow();
        emit ListDecided();
        return;
    }
    // A question over a window not yet painted shows over nothing: it waits
    // for the expose, whose handling paints the window, and comes after it.
    QWindow *handle = window_->windowHandle();
    // Already exposed: the question is queued to run after the current event. No native window
    // yet: nothing is scheduled, and only a call to Decide asks.
    if (handle && handle->isExposed())
        QTimer::singleShot(0, this, &TTaskListKeeper::AskOnceExposed);
    else if (handle)
        handle->installEventFilter(this);
}

bool TTaskListKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == window_->windowHandle()) {
        // The filter is removed on the first expose, so one ask is queued for each expose it waits
        // on.
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &TTaskListKeeper::AskOnceExposed);
    }
    // The expose is passed on, not swallowed, so the window still paints.
    return QObject::eventFilter(watched, event);
}

void TTaskListKeeper::AskOnceExposed()
{
    QWindow *handle = window_->windowHandle();
    // A Start may have called Decide while this call was queued.
    if (decided_ || !handle)
        return;
    if (!handle->isExposed()) {
        // Hidden again meanwhile: the next expose.
        handle->installEventFilter(this);
        return;
    }
    Decide();
}

void TTaskListKeeper::Decide()
{
    // asking_: a Start from within the question (events run while it waits).
    if (decided_ || asking_)
        return;
    asking_ = true;
    // Covers a Decide from a Start while the keeper is still waiting for the expose.
    if (QWindow *handle = window_->windowHandle())
        handle->removeEventFilter(this);
    // Emptying left_ means the list is offered at most once.
    const QJsonObject left = std::exchange(left_, QJsonObject());
    // With no left list, no restore callback or a No, the restore is skipped, and the window's own
    // list replaces the left one.
    if (!left.isEmpty() && restore_ &&
        Seam::Current().AskYesNo(window_, "Restore", RestoreQuestion(CountTasks(left)))) {
        restore_(left);
        // A profile name that is no longer in the box gives -1, and the current profile stays.
        const int profile = FindProfile(shell_->cmbProfile, left.value("profile").toString());
        if (profile >= 0)
            shell_->cmbProfile->setCurrentIndex(profile);
        // A list without the key keeps the current folder.
        if (left.contains("outputFolder"))
            shell_->edtOutputDir->setText(left.value("outputFolder").toString());
    }
    // No: the dead owner's list gives way to this window's.
    asking_ = false;
    // Set before saving: the profile and folder changes made by the restore were not written when
    // they happened, and this SaveNow writes them together.
    decided_ = true;
    file_.SaveNow();
    emit ListDecided();
}

} // namespace common
