/*
 * Entry point that picks between a run without a window and the window. The arguments after the
 * program name are turned into strings once and searched for any mode flag. If one is found, a
 * non-GUI QCoreApplication is built and the flags are checked in a fixed order: help, version,
 * profiles, encoders, probe, job, and finally convert. With no mode flag, any argument starting
 * with "--" is a usage error (exit 2). Otherwise the window opens and receives every argument as a
 * path.
 */
#include "common/hw_encoders.h"
#include "common/program_folder.h"
#include "common/ui/window_parts.h"
#include "video/headless.h"
#include "video/ui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// Printed whole for --help or -h. It is the only description of the options; the options
// themselves are parsed by the headless functions, which receive the raw argument list.
const char kUsage[] =
    "Usage: vidconv [PATH...]\n"
    "       vidconv --probe PATH...\n"
    "       vidconv --convert [--profile NAME] [--output DIR] [--start TIME] [--end TIME]\n"
    "               [--name NAME] [--rename | --overwrite] [--dry-run] [--turn-off]\n"
    "               [--sound-tracks all|first|LANG,...] [--subtitles keep|none]\n"
    "               [--metadata yes|no] [--copy-sound yes|no]\n"
    "               [--target-size MB [--two-pass-encoding | --one-pass-encoding]]\n"
    "               [--progress json|text] [--export-jobs DIR]\n"
    "               [--jobs N] [--retries K] PATH...\n"
    "       vidconv --run-job FILE [--dry-run] [--accept-version-change] [--progress json|text]\n"
    "       vidconv --list-profiles\n"
    "       vidconv --list-encoders\n"
    "\n"
    "Velora Video Converter. Without a mode, opens the window with the files and\n"
    "folders given (or the paths listed in a .tmp file given first).\n"
    "\n"
    "  --probe          print each file's path, length and frame size, tab-separated\n"
    "  --convert        convert the files without a window; one line per file on\n"
    "                   stdout: status, tab, output path; progress on stderr\n"
    "  --profile NAME   output profile (default: the last one chosen in the window)\n"
    "  --output DIR     output folder (default: the stored output path)\n"
    "  --start, --end   part of every file to convert (hh:mm:ss[.t])\n"
    "  --name NAME      new output file name for every file\n"
    "  --rename         never replace an existing output file\n"
    "  --overwrite      replace existing output files\n"
    "  --sound-tracks   the sound tracks: all, the first, or those of the languages\n"
    "                   given (eng,fra)\n"
    "  --subtitles      keep subtitles as tracks where the format holds them, or none\n"
    "  --metadata       copy chapters and tags (creation time) from the source\n"
    "  --copy-sound     copy sound unchanged when it has the profile's codec\n"
    "                   (defaults of these four: the settings' Tracks page)\n"
    "  --dry-run        print the transcoder command lines, convert nothing\n"
    "  --turn-off       turn the computer off after the run, once a 60-second\n"
    "                   notice on stderr has run out (Ctrl+C cancels it)\n"
    "  --target-size MB size of each output in MB (1,000,000 bytes): the video bit\n"
    "                   rate follows from the file's length and the sound's rate\n"
    "                   (default: the settings' Target size; 0 for none)\n"
    "  --two-pass-encoding  with a target size, the encoder's two passes (the\n"
    "                   default, unless the settings chose one pass)\n"
    "  --one-pass-encoding  with a target size, one faster pass; its size lands\n"
    "                   further off\n"
    "  --progress json  stdout carries one JSON object per line: start, progress\n"
    "                   (at least once a second), item_done per file, end\n"
    "  --export-jobs DIR  write one job file per file into DIR (the profile's rows\n"
    "                   as used, the output, the settings); convert nothing\n"
    "  --run-job FILE   run exactly the job in FILE; relative paths in it are taken\n"
    "                   from the current folder\n"
    "  --accept-version-change  run a job made with another transcoder version\n"
    "  --jobs N         convert N files at once, 1 up to the processor cores\n"
    "                   (default: the settings' Items at once); SIGUSR1 lets the\n"
    "                   running files end and starts no more\n"
    "  --retries K      try a failed file again up to K times with its own\n"
    "                   settings (default: the settings' Retries)\n"
    "  --list-profiles  print the profile names in order (your copy of a shipped\n"
    "                   one: NAME<tab>yours)\n"
    "  --list-encoders  print each hardware video encoder, tab-separated: name,\n"
    "                   works or missing, and the reason (found by test encodes,\n"
    "                   kept in the cache until the transcoder or driver changes)\n"
    "  -h, --help       this text\n"
    "  -v, --version    the program's version\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 otherwise, 2 for a usage error.\n";

// True when any of the names equals a whole argument, compared exactly. For example, {"a.mp4",
// "--convert"} against {"--probe", "--convert"} matches on the second name, while "--probe=x"
// matches nothing.
bool Has(const QStringList &args, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (args.contains(name))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // A mode flag counts wherever it stands, so "a.mp4 --convert" still converts. Options such as
    // --profile do not make a run headless by themselves: "vidconv --profile Web a.mp4" falls
    // through to the window branch and is rejected there.
    const bool headless = Has(args, {"--probe", "--convert", "--run-job", "--list-profiles",
                                     "--list-encoders", "--help", "-h", "--version", "-v"});
    if (headless) {
        // Without a window only the core application object is made, so a headless run never opens
        // a display connection.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("vidconv");
        QCoreApplication::setApplicationVersion("2.0");
        const QString folder = common::ProgramFolder();
        // Help and version are checked before any mode, so "--convert --help" prints the usage
        // text and converts nothing.
        if (Has(args, {"--help", "-h"})) {
            QTextStream(stdout) << kUsage;
            return 0;
        }
        if (Has(args, {"--version", "-v"})) {
            QTextStream(stdout) << "vidconv 2.0\n";
            return 0;
        }
        // The order of these checks settles mixed flags. For example, "--list-profiles --probe x"
        // only lists the profiles.
        if (args.contains("--list-profiles"))
            return video::ListProfiles(folder);
        if (args.contains("--list-encoders"))
            return common::ListHwEncoders(folder);
        if (args.contains("--probe")) {
            // Every argument except the "--probe" entries is taken as a path, including any other
            // option given alongside. removeAll drops every copy of the flag.
            QStringList paths = args;
            paths.removeAll("--probe");
            if (paths.isEmpty()) {
                QTextStream(stderr) << "vidconv: --probe needs at least one file\n";
                return 2;
            }
            return video::RunProbe(folder, paths);
        }
        // RunJob and RunConvert receive the full list, mode flag included, and read their own
        // options from it.
        if (args.contains("--run-job"))
            return video::RunJob(folder, args);
        // Only reached when --convert is present, because every other flag that made the run
        // headless has already returned.
        return video::RunConvert(folder, args);
    }
    // Only arguments starting with two dashes are refused. A single-dash argument such as "-x"
    // passes through to the window as a path.
    for (const QString &arg : args) {
        if (arg.startsWith("--")) {
            QTextStream(stderr) << "vidconv: unknown option " << arg << "; see --help\n";
            return 2;
        }
    }

    // The GUI application is built only on this branch, after the headless paths have returned.
    QApplication app(argc, argv);
    QApplication::setApplicationName("vidconv");
    QApplication::setApplicationVersion("2.0");
    QApplication::setStyle("Fusion");
    video::TMainForm window(common::ProgramFolder(), args);
    window.show();
    common::ScheduleScreenshot(&window);
    // The exit status is whatever the event loop returns when the window closes.
    return app.exec();
}
