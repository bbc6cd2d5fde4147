#include "dvd/ui/track_choices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>

namespace dvd {

TTrackChoices::TTrackChoices(TaskTreeModel &tree, QTreeView *view, QWidget *parent)
    : QWidget(parent), cmbAudio(new QComboBox), cmbSub(new QComboBox), cmbAngle(new QComboBox),
      tree_(tree), view_(view)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cmbAudio, 3);
    row->addWidget(new QLabel("Sub Title:"));
    row->addWidget(cmbSub, 2);
    row->addWidget(new QLabel("Angle:"));
    row->addWidget(cmbAngle, 1);

    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TTrackChoices::ShowChoicesOf);
    const auto choose = [this](TaskTreeModel::Choice choice) {
        return [this, choice](int position) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid())
                tree_.SetChoice(current.sibling(current.row(), 0), choice, position);
        };
    };
    connect(cmbAudio, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Audio));
    connect(cmbSub, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Subtitle));
    connect(cmbAngle, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Angle));
}

void TTrackChoices::ShowChoicesOf(const QModelIndex &current)
{
    if (!current.isValid())
        return;
    const QModelIndex node = current.sibling(current.row(), 0);
    const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
    const TTaskNodeData &own = tree_.Node(node);
    cmbAudio->clear();
    cmbAudio->addItems(title.AudioTracks);
    cmbSub->clear();
    cmbSub->addItems(title.SubtitleNames);
    cmbAngle->clear();
    for (int angle = 1; angle <= title.AngleCount; ++angle)
        cmbAngle->addItem(QString::number(angle));
    cmbAudio->setCurrentIndex(own.AudioIndex);
    cmbSub->setCurrentIndex(own.SubtitleIndex);
    cmbAngle->setCurrentIndex(own.AngleIndex);
}

} // namespace dvd
