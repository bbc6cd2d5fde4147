// Review and help aid (not a test): shows both programs' windows in their
// main states on an X display and saves a PNG of each.
// Usage: shot_windows PROGRAM_FOLDER WORK_FOLDER OUTPUT_FOLDER
// WORK_FOLDER must hold "clip.mp4" (a video clip) and "dvd" (a DVD folder).
#include "common/preferences.h"
#include "common/ui/setting_form.h"
#include "dvd/ui/main_window.h"
#include "dvd/ui/preview.h"
#include "dvd/ui/trim_form.h"
#include "recording_seam.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <clocale>

namespace {

QString output;

// The screen, so that windows drawn by other programs (the preview) show too.
void Shoot(QWidget *window, const QString &name)
{
    QTest::qWait(400);
    const QRect frame = window->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(output + "/" + name + ".png");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString program = args.at(1);
    const QString work = args.at(2);
    output = args.at(3);
    testing::RecordingSeam seam; // no message box waits for a person
    seam.filesToOpen = {work + "/clip.mp4"};
    // The pictures show the output folder a user starts with; the conversions
    // write into the scratch folder (the run takes its folder at Start).
    const QString userOutput = common::DefaultOutputFolder(program);

    {
        video::TMainForm window(program, {});
        window.move(0, 0);
        window.show();
        Shoot(&window, "vidconv-empty");
        window.tbtnAddFileClick();
        window.Probes().WaitAll(); // the length and size shown
        Shoot(&window, "vidconv-loaded");
        window.shell->cmbProfile->setCurrentText("MKV - H.265 AAC"); // slow enough to be seen
        window.shell->edtOutputDir->setText(work + "/");
        QTimer::singleShot(1500, &window, [&window, &userOutput] {
            window.shell->edtOutputDir->setText(userOutput);
            Shoot(&window, "vidconv-converting");
            window.tbtnStopClick();
        });
        testing::StartAndWait(window);
        window.shell->SettingForm->ShowGeneral();
        window.shell->SettingForm->move(window.geometry().center() -
                                        window.shell->SettingForm->rect().center());
        Shoot(window.shell->SettingForm, "vidconv-settings");
        window.shell->SettingForm->ShowProfiles(window.shell->cmbProfile->currentIndex());
        Shoot(window.shell->SettingForm, "vidconv-settings-profiles");
        window.shell->SettingForm->reject();
    }
    {
        dvd::TMainForm window(program);
        window.move(0, 0);
        window.show();
        Shoot(&window, "dvdconv-empty");
        window.OpenDVDFolder(work + "/dvd/");
        Shoot(&window, "dvdconv-loaded");
        window.panPreview->bbtnPlayClick();
        QTest::qWait(2500);
        Shoot(&window, "dvdconv-preview");
        window.panPreview->bbtnStopClick();
        window.ltvTask->setCurrentIndex(window.Tree().index(0, 0));
        window.tbtnTrimClick();
        window.EditTimeForm->move(window.geometry().center() -
                                  window.EditTimeForm->rect().center());
        Shoot(window.EditTimeForm, "dvdconv-trim");
        window.EditTimeForm->reject();
        window.shell->cmbProfile->setCurrentText("MKV - H.265 AAC");
        window.shell->edtOutputDir->setText(work + "/");
        QTimer::singleShot(2500, &window, [&window, &userOutput] {
            window.shell->edtOutputDir->setText(userOutput);
            Shoot(&window, "dvdconv-converting");
            window.tbtnStopClick();
        });
        window.tbtnStartClick();
        window.shell->SettingForm->ShowGeneral();
        window.shell->SettingForm->move(window.geometry().center() -
                                        window.shell->SettingForm->rect().center());
        Shoot(window.shell->SettingForm, "dvdconv-settings");
        window.shell->SettingForm->reject();
    }
    return 0;
}
