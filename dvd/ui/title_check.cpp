#include "dvd/ui/title_check.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace dvd {

namespace {

constexpr qint64 kEnoughBytes = 256 * 1024; // past the title's first cells' navigation

} // namespace

QString CheckTitleOpens(const QString &reader, const QString &source, int title, int mostSeconds)
{
    if (!QFileInfo(reader).isExecutable())
        return "The DVD reader " + reader + " can not be found.";
    QProcess child;
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(reader, {"--read-title", source, "--title", QString::number(title)});
    if (!child.waitForStarted())
        return "The DVD reader could not be started: " + child.errorString();
    qint64 read = 0;
    QElapsedTimer clock;
    clock.start();
    while (read < kEnoughBytes && child.state() != QProcess::NotRunning &&
           clock.elapsed() < mostSeconds * 1000) {
        child.waitForReadyRead(200);
        read += child.readAllStandardOutput().size();
    }
    if (read >= kEnoughBytes) {
        child.kill();
        child.waitForFinished();
        return QString();
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        return "The DVD reader did not answer for this title.";
    }
    child.waitForFinished();
    read += child.readAllStandardOutput().size();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && read > 0)
        return QString(); // a title shorter than the cap
    QString why = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    why = why.section('\n', -1).remove(QRegularExpression("^dvdconv: "));
    if (why.isEmpty())
        why = "The DVD library failed on this title.";
    return why;
}

} // namespace dvd
