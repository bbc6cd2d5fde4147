// A window of either program, as its main() makes it, driven through one run
// with a seam that answers the restore question as told and says on stdout
// what the window asks, lists and converts. A test kills it mid-run and
// starts it again.
//
//   window_run_helper video|dvd PROGRAM_FOLDER OUTPUT PROFILE yes|no [PATH...]
//
// video: PATHs are the command line's files; dvd: they are opened as the
// command line's (all titles checked unless the window restored a disc). Lines:
//   ask|CAPTION|TEXT   message|CAPTION|TEXT   row|INPUT|STATUS
//   node|TITLE|CHAPTER|CHECKED   started|INDEX   ended|INDEX|STATUS|OUTPUT   done
#include "common/run.h"
#include "common/ui/seam.h"
#include "common/ui/window_shell.h"
#include "dvd/ui/main_window.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include "common/ui/task_list_keeper.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>

#include <cstdio>

namespace {

void Say(const QString &line)
{
    std::fputs(qPrintable(line + "\n"), stdout);
    std::fflush(stdout);
}

class AnsweringSeam : public common::Seam {
public:
    explicit AnsweringSeam(bool restore) : restore_(restore) { Install(this); }
    ~AnsweringSeam() override { Install(nullptr); }

    void ShowMessage(QWidget *, const QString &caption, const QString &text, Icon) override
    {
        Say("message|" + caption + "|" + QString(text).replace('\n', ' '));
    }
    // Restore as told; anything else (an existing output) is never replaced.
    bool AskYesNo(QWidget *, const QString &caption, const QString &text) override
    {
        Say("ask|" + caption + "|" + text);
        return caption == "Restore" && restore_;
    }
    bool OpenUrl(const QUrl &) override { return true; }
    bool ConfirmPowerOff(QWidget *, const QString &) override { return false; }

private:
    bool restore_;
};

// The window, saying when each item starts and ends.
template <class Form> class Reporting : public Form {
public:
    using Form::Form;
    void ItemStarted(int index, const QString &name) override
    {
        Form::ItemStarted(index, name);
        Say("started|" + QString::number(index));
    }
    void ItemEnded(int index, const common::ItemResult &result) override
    {
        Form::ItemEnded(index, result);
        Say(QString("ended|%1|%2|%3")
                .arg(index)
                .arg(common::StatusText(result.status), result.output));
    }
};
using VideoWindow = Reporting<video::TMainForm>;
using DvdWindow = Reporting<dvd::TMainForm>;

// As a person would: the window on screen, the restore question answered.
void WaitForTheList(QWidget *window)
{
    auto *keeper = window->findChild<common::TTaskListKeeper *>();
    QDeadlineTimer deadline(30000);
    while (keeper && !keeper->Decided() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void Choose(common::TWindowShell *shell, const QString &output, const QString &profile)
{
    shell->edtOutputDir->setText(output);
    shell->cmbProfile->setCurrentText(profile);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("window_run_helper");
    QStringList args = app.arguments().mid(1);
    if (args.size() < 5)
        return 2;
    const QString program = args.takeFirst();
    const QString folder = args.takeFirst();
    const QString output = args.takeFirst();
    const QString profile = args.takeFirst();
    AnsweringSeam seam(args.takeFirst() == "yes");

    if (program == "video") {
        VideoWindow window(folder, args);
        window.show();
        WaitForTheList(&window);
        for (int row = 0; row < window.Model().Count(); ++row) {
            const video::ltvItemData item = window.Model().ReadItem(row);
            Say("row|" + item.InputFile + "|" + item.Status);
        }
        Choose(window.shell, output, profile);
        testing::StartAndWait(window);
    } else {
        DvdWindow window(folder);
        window.show();
        WaitForTheList(&window);
        // As main() does; the restored disc, named again, stays as restored.
        const bool restored = !window.Tree().IsEmpty();
        window.OpenCommandLine(args);
        if (!restored)
            window.Tree().CheckAll(dvd::TaskTreeModel::CheckKind::Titles);
        for (const QModelIndex &node : window.Tree().AllNodes()) {
            const dvd::TTaskNodeData &data = window.Tree().Node(node);
            if (data.IsTitle)
                Say(QString("node|%1|0|%2").arg(data.Number).arg(data.Checked ? 1 : 0));
        }
        Choose(window.shell, output, profile);
        window.tbtnStartClick();
    }
    Say("done");
    return 0;
}
