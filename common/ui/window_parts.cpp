#include "common/ui/window_parts.h"

#include "common/ui/pictures.h"
#include "common/ui/size_form.h"
#include "common/ui/value_list_editor.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>

namespace common {

QAction *AddToolAction(QToolBar *toolbar, const QString &picture, const QString &hint)
{
    QAction *action = toolbar->addAction(Picture(picture), hint);
    action->setToolTip(hint);
    return action;
}

QProgressBar *MakeProgressBar()
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    return bar;
}

void ShowBars(QProgressBar *current, QLabel *currentLabel, QProgressBar *total, QLabel *totalLabel,
              int currentValue, int totalValue)
{
    current->setValue(currentValue);
    total->setValue(totalValue);
    currentLabel->setText(QString::number(currentValue) + "%");
    totalLabel->setText(QString::number(totalValue) + "%");
}

void WatchCustomSize(TValueListEditor *video, TSizeForm *form)
{
    QObject::connect(video, &TValueListEditor::StringsChange, form, [video, form](int row) {
        const int current = video->currentRow();
        if (current < 0 || row != current || video->LabelAt(current) != "Video Size")
            return;
        if (video->ValueAt(current) == "Custom Size")
            form->Open(video);
    });
}

void ScheduleScreenshot(QWidget *window)
{
    const QString file = qEnvironmentVariable("VELORA_SCREENSHOT");
    if (file.isEmpty())
        return;
    const int delay = qEnvironmentVariableIntValue("VELORA_SCREENSHOT_DELAY_MS");
    QTimer::singleShot(delay > 0 ? delay : 1500, window, [window, file] {
        window->grab().save(file);
        QCoreApplication::quit();
    });
}

} // namespace common
