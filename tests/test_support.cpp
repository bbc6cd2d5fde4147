#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace testing {

QString ProgramFolder()
{
    return QStringLiteral(VELORA_BIN_DIR);
}

QString SourceFolder()
{
    return QStringLiteral(VELORA_SOURCE_DIR);
}

int RunProgram(const QString &program, const QStringList &arguments, QByteArray *output,
               int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool MakeClip(const QString &path, double seconds, const QStringList &encodeArgs, bool withVideo,
              bool withAudio, const QString &size)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    const QString duration = QString::number(seconds);
    if (withVideo)
        args << "-f" << "lavfi" << "-i"
             << QString("testsrc=size=%1:rate=25:duration=%2").arg(size, duration);
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << QString("sine=frequency=440:duration=%1").arg(duration);
    args << encodeArgs << path;
    QByteArray output;
    const int code = RunProgram("ffmpeg", args, &output);
    if (code != 0) {
        qWarning("ffmpeg could not make %s: %s", qPrintable(path), output.constData());
        return false;
    }
    return true;
}

QJsonObject Probe(const QString &path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    process.waitForFinished(60000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

double ProbeDuration(const QString &path)
{
    const QJsonObject format = Probe(path).value("format").toObject();
    bool ok = false;
    const double seconds = format.value("duration").toString().toDouble(&ok);
    return ok ? seconds : -1;
}

QString WriteScript(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

}  // namespace testing
