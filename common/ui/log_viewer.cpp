/*
 * Shows one log file read-only in an unwrapped, fixed-width text box, with buttons to open the
 * log's folder and to close. ShowLog first checks that the path names an existing file and
 * otherwise reports through the seam; the viewer is made on the heap and deletes itself when
 * closed, so callers keep no pointer to it.
 */
#include "common/ui/log_viewer.h"

#include "common/item_log.h"
#include "common/ui/seam.h"
#include "common/user_folders.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

namespace common {

TLogViewer::TLogViewer(const QString &path, QWidget *parent) : QDialog(parent), path_(path)
{
    setWindowTitle("Log - " + QFileInfo(path).fileName());
    // Pairs with the heap allocation in ShowLog; without it each closed viewer would stay alive
    // until its owner went away.
    setAttribute(Qt::WA_DeleteOnClose);
    memLog = new QPlainTextEdit;
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Only a regular file, not through a link, without blocking on a FIFO;
    // a log holds at most its cap and a few lines past it.
    QFile file;
    // The descriptor is handed to QFile with AutoCloseHandle, so it is closed with the QFile; a
    // negative descriptor or a failed open leaves the text box empty, with no message.
    if (const int fd = OpenOwnFile(path, std::numeric_limits<qint64>::max());
        fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
        memLog->setPlainText(QString::fromUtf8(file.read(ItemLog::kMaxBytes + 65536)));
    bbtnOpenFolder = new QPushButton("Open Folder");
    bbtnClose = new QPushButton("Close");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbtnOpenFolder);
    buttons->addWidget(bbtnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(memLog, 1);
    layout->addLayout(buttons);
    connect(bbtnOpenFolder, &QPushButton::clicked, this,
            [this] { OpenOrSay(this, QUrl::fromLocalFile(QFileInfo(path_).absolutePath())); });
    connect(bbtnClose, &QPushButton::clicked, this, &QDialog::close);
    resize(760, 480);
}

void ShowLog(QWidget *owner, const QString &path)
{
    // An empty path and a path that is no longer a file get different messages.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Seam::Current().ShowMessage(owner, "Show Log",
                                    path.isEmpty() ? QString("This item has no log yet.")
                                                   : "The log " + path + " is gone.");
        return;
    }
    auto *viewer = new TLogViewer(path, owner);
    viewer->show();
}

} // namespace common
