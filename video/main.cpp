#include "common/program_folder.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "video/media_probe.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

int RunProbe(const QStringList &paths)
{
    QTextStream out(stdout);
    common::TToolRunner runner(common::ProgramFile(common::kTranscoderFileName));
    bool allRead = true;
    for (const QString &path : paths) {
        const video::ProbeResult result = video::MediaProbe(runner, path);
        if (common::TimeTextToSeconds(result.durationText) < 0)
            allRead = false;
        const QString size = result.frameSizeText.startsWith(' ') ? result.frameSizeText.mid(1)
                                                                 : result.frameSizeText;
        out << path << '\t' << result.durationText << '\t' << size << '\n';
        out.flush();
    }
    if (runner.StartError().size()) {
        QTextStream(stderr) << "vidconv: cannot start " << runner.ToolPath() << ": "
                            << runner.StartError() << '\n';
    }
    return allRead ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vidconv");
    QCoreApplication::setApplicationVersion("2.0");

    QCommandLineParser parser;
    parser.setApplicationDescription("Velora Video Converter");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption probe("probe",
                                   "Print each file's path, length and frame size, tab-separated.");
    parser.addOption(probe);
    parser.addPositionalArgument("paths", "Video files.", "[PATH...]");
    parser.process(app);

    if (parser.isSet(probe)) {
        if (parser.positionalArguments().isEmpty()) {
            QTextStream(stderr) << "vidconv: --probe needs at least one file\n";
            return 2;
        }
        return RunProbe(parser.positionalArguments());
    }
    QTextStream(stderr) << "vidconv: nothing to do; see --help\n";
    return 2;
}
