#pragma once
// Opening a disc in the DVD window: one load at a time, a folder that is not
// a DVD refused before the loaded disc is touched, the busy panel while the
// load runs, the output names' prefix (typed, or the source's label) and the
// focus on the checked title afterwards.

#include "dvd/disc/dvd_loader.h"

#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QWidget;

namespace dvd {

class THintPanel;
class TTaskTreeView;

class TDiscOpener : public QObject {
    Q_OBJECT
public:
    TDiscOpener(QWidget *window, TaskTreeModel &tree, TDVDInformation &info, THintPanel *hint,
                TTaskTreeView *view);

    // The commands that open a disc: off while a load runs.
    void SetOpenCommands(const QList<QAction *> &commands) { commands_ = commands; }
    // Called before a load clears the tree (the preview stops), and when
    // the loading state changes.
    void SetBeforeLoad(std::function<void()> before) { beforeLoad_ = std::move(before); }
    void SetLoadingChanged(std::function<void()> changed) { loadingChanged_ = std::move(changed); }
    // Called after a disc loaded into the tree.
    void SetAfterLoad(std::function<void()> after) { afterLoad_ = std::move(after); }

    // Opens a DVD folder, image or drive's mount point; label: the drive's
    // volume label, when a drive was chosen.
    void Open(const QString &path, const QString &label = QString());
    bool Loading() const { return loading_; }
    // The prefix typed in the volume dialog; empty gives it back to labels.
    void SetTypedVolume(const QString &volume);
    bool VolumeTyped() const { return volumeTyped_; }

private:
    void Load(const QString &path, const QString &label);
    void EnableOpenCommands(bool enabled);

    QWidget *window_;
    TaskTreeModel &tree_;
    TDVDInformation &info_;
    THintPanel *hint_;
    TTaskTreeView *view_;
    QList<QAction *> commands_;
    std::function<void()> beforeLoad_;
    std::function<void()> loadingChanged_;
    std::function<void()> afterLoad_;
    bool loading_ = false;
    bool volumeTyped_ = false; // the prefix was typed, not taken from a label
};

} // namespace dvd
