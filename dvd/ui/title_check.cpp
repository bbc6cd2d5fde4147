#include "dvd/ui/title_check.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <utility>

namespace dvd {

namespace {

constexpr qint64 kEnoughBytes = 256 * 1024; // past the title's first cells' navigation

} // namespace

TTitleCheck::TTitleCheck(QObject *parent) : QObject(parent)
{
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this,
            [this] { Finish("The DVD reader did not answer for this title."); });
}

TTitleCheck::~TTitleCheck()
{
    if (!child_)
        return;
    // Killed, its end is a matter of moments; nothing is left to end later.
    child_->disconnect(this);
    child_->kill();
    child_->waitForFinished(5000);
    delete child_;
}

void TTitleCheck::Start(const QString &reader, const QString &source, int title, int mostSeconds)
{
    Cancel();
    if (!QFileInfo(reader).isExecutable()) {
        // Said as a child's answer would be: after this call, not in it.
        QTimer::singleShot(0, this, [this, reader] {
            emit Done("The DVD reader " + reader + " can not be found.");
        });
        return;
    }
    read_ = 0;
    child_ = new QProcess;
    child_->setStandardInputFile(QProcess::nullDevice());
    connect(child_, &QProcess::readyReadStandardOutput, this, &TTitleCheck::ReadSome);
    connect(child_, &QProcess::finished, this, &TTitleCheck::Ended);
    connect(child_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Finish("The DVD reader could not be started: " + child_->errorString());
    });
    limit_.start(mostSeconds * 1000);
    child_->start(reader, {"--read-title", source, "--title", QString::number(title)});
}

void TTitleCheck::Cancel()
{
    limit_.stop();
    Release();
}

void TTitleCheck::ReadSome()
{
    read_ += child_->readAllStandardOutput().size();
    if (read_ >= kEnoughBytes)
        Finish(QString());
}

void TTitleCheck::Ended()
{
    read_ += child_->readAllStandardOutput().size();
    if (child_->exitStatus() == QProcess::NormalExit && child_->exitCode() == 0 && read_ > 0) {
        Finish(QString()); // a title shorter than the cap
        return;
    }
    QString why = QString::fromLocal8Bit(child_->readAllStandardError()).trimmed();
    why = why.section('\n', -1).remove(QRegularExpression("^dvdconv: "));
    if (why.isEmpty())
        why = "The DVD library failed on this title.";
    Finish(why);
}

void TTitleCheck::Finish(const QString &problem)
{
    if (!child_)
        return;
    limit_.stop();
    Release();
    emit Done(problem);
}

void TTitleCheck::Release()
{
    if (!child_)
        return;
    QProcess *child = std::exchange(child_, nullptr);
    child->disconnect(this);
    if (child->state() == QProcess::NotRunning) {
        child->deleteLater();
        return;
    }
    // Its own children die with it (they are bound to its life).
    connect(child, &QProcess::finished, child, &QObject::deleteLater);
    child->kill();
}

} // namespace dvd
