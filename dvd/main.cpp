/*
 * Entry point of dvdconv: it maps the command line to one of the headless modes, or, when no
 * option applies, loads the window from a module beside the executable. Options are matched in a
 * fixed order. Help and version come first. Reading a title and the first play follow; both must
 * be the first argument and run without a QCoreApplication. Next come convert, job and listing
 * modes, found anywhere in the arguments, then scan. Any "--" argument still left is refused with
 * exit status 2. Each mode returns its own exit status, which main passes on unchanged.
 */
#include "common/hw_encoders.h"
#include "common/program_folder.h"
#include "dvd/convert/headless.h"
#include "dvd/disc/scan.h"
#include "dvd/disc/title_marks.h"
#include "dvd/disc/title_reader.h"
#include "dvd/disc/title_samples.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <dlfcn.h>

namespace {

// Usage text printed for --help or -h. It also states the exit statuses and stdout formats the
// headless modes keep.
const char kUsage[] =
    "Usage: dvdconv [SOURCE...]\n"
    "       dvdconv --scan [--sample] SOURCE\n"
    "       dvdconv --convert SOURCE [--title N]... [--chapter T:C]... [--all-chapters]\n"
    "               [--profile NAME] [--output DIR] [--volume NAME] [--audio K]\n"
    "               [--subtitle K] [--angle K] [--start TIME --end TIME]\n"
    "               [--ask-no | --overwrite | --rename] [--one-pass | --two-pass]\n"
    "               [--work-dir DIR] [--deinterlace auto|off|always]\n"
    "               [--subtitle-mode burn|track|forced] [--keep-sound] [--dry-run]\n"
    "               [--turn-off] [--target-size MB] [--progress json|text]\n"
    "               [--export-jobs DIR]\n"
    "       dvdconv --run-job FILE [--dry-run] [--accept-version-change] [--progress json|text]\n"
    "       dvdconv --read-title SOURCE --title N [--angle K] [--chapter C]\n"
    "               [--last-chapter L]\n"
    "       dvdconv --read-title SOURCE --title N [--fd F] [--title N --fd F]... --sample\n"
    "       dvdconv --first-play SOURCE\n"
    "       dvdconv --list-profiles\n"
    "       dvdconv --list-encoders\n"
    "\n"
    "Velora DVD to Video Converter. SOURCE is a DVD folder, its VIDEO_TS folder,\n"
    "a file in it, or a DVD image (.iso); a .tmp file given first lists sources.\n"
    "\n"
    "  --scan SOURCE    load the DVD and print its titles and chapters as JSON; a\n"
    "                   title's picture (\"interlace\") and the title the disc plays\n"
    "                   first (\"firstPlay\") come from the cache of earlier looks\n"
    "                   at the disc, or say \"unknown\"\n"
    "  --sample         with --scan: find what the cache does not know (short\n"
    "                   pieces of each title through the transcoder's idet, the\n"
    "                   disc's first play) and keep it; with --read-title: write\n"
    "                   those pieces instead of the whole title (with --fd F: to\n"
    "                   the open descriptor F; several titles each to their own)\n"
    "  --convert        convert the chosen titles and chapters (T:C is title T's\n"
    "                   chapter C; the longest title when none is chosen) without a\n"
    "                   window; K counts the window's choices from 0 (--subtitle 0 is\n"
    "                   \"None\"); --ask-no answers No when an output file exists.\n"
    "                   One line per item on stdout: status, tab, output path.\n"
    "                   Exit status 0 when every item completed, 1 otherwise, 2 for\n"
    "                   a usage error.\n"
    "  --one-pass       read each item straight into the transcoder (this program's\n"
    "                   --read-title piped into it); --two-pass rips, then\n"
    "                   converts; the default is the settings' choice\n"
    "  --subtitle-mode  burn the subtitle into the picture, keep it as a track (one\n"
    "                   pass only: MKV, MP4; other formats and two passes burn it),\n"
    "                   or burn its forced sub-pictures only; with track, --audio\n"
    "                   and --subtitle may be given more than once (two passes take\n"
    "                   the first of each and say what is left out)\n"
    "  --keep-sound     copy AC3 and DTS sound where the format holds it (one pass:\n"
    "                   LPCM becomes FLAC in MKV; two passes encode it)\n"
    "  --work-dir DIR   folder for the ripped work files (default: the settings'\n"
    "                   Work Dir)\n"
    "  --deinterlace    auto makes titles found interlaced or telecined\n"
    "                   progressive (unless the profile deinterlaces), off leaves\n"
    "                   them, always deinterlaces every title; the default is the\n"
    "                   settings' choice\n"
    "  --dry-run        print the command lines of the run, convert nothing (in one\n"
    "                   pass: the reader's line, then the transcoder's)\n"
    "  --turn-off       turn the computer off after the run, once a 60-second\n"
    "                   notice on stderr has run out (Ctrl+C cancels it)\n"
    "  --target-size MB size of each output in MB (1,000,000 bytes): the video bit\n"
    "                   rate follows from the item's length and the sound's rate\n"
    "                   (default: the settings' Target size; 0 for none)\n"
    "  --progress json  stdout carries one JSON object per line: start, progress\n"
    "                   (at least once a second), item_done per item, end\n"
    "  --export-jobs DIR  write one job file per item into DIR (the disc, title,\n"
    "                   chapter, tracks, the profile's rows as used, the output, the\n"
    "                   settings); convert nothing\n"
    "  --run-job FILE   run exactly the job in FILE; relative paths in it are taken\n"
    "                   from the current folder\n"
    "  --accept-version-change  run a job made with another transcoder version\n"
    "  --read-title     write title N (from chapter C to chapter L, or chapter C\n"
    "                   alone, angle K) as an MPEG program stream to stdout\n"
    "  --first-play     print the number of the title the disc plays first (0 when\n"
    "                   it starts in a menu)\n"
    "  --list-profiles  print the profile names in order (your copy of a shipped\n"
    "                   one: NAME<tab>yours)\n"
    "  --list-encoders  print each hardware video encoder, tab-separated: name,\n"
    "                   works or missing, and the reason (found by test encodes,\n"
    "                   kept in the cache until the transcoder or driver changes)\n"
    "  -h, --help       this text\n"
    "  -v, --version    the program's version\n";

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    // Arguments are decoded with the local 8-bit encoding; argv[0] is left out.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Recognised only as the first argument. Elsewhere, with no mode given, it falls to the
    // unknown-option check below.
    if (!args.isEmpty() && (args.first() == "--help" || args.first() == "-h")) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    if (!args.isEmpty() && (args.first() == "--version" || args.first() == "-v")) {
        QTextStream(stdout) << "dvdconv 2.0\n";
        return 0;
    }
    // --sample anywhere after --read-title picks the sampling reader. Neither mode here builds an
    // application object.
    if (!args.isEmpty() && args.first() == "--read-title")
        return args.contains("--sample") ? dvd::RunReadSamples(args) : dvd::RunReadTitle(args);
    if (!args.isEmpty() && args.first() == "--first-play")
        return dvd::RunFirstPlay(args);
    // These modes are found anywhere in the arguments. When several are given, the order tested
    // below decides: encoders, then profiles, then job, then convert.
    if (args.contains("--convert") || args.contains("--run-job") ||
        args.contains("--list-profiles") || args.contains("--list-encoders")) {
        // The application object is built before the chosen mode runs and lives until main
        // returns.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("dvdconv");
        QCoreApplication::setApplicationVersion("2.0");
        if (args.contains("--list-encoders"))
            return common::ListHwEncoders(common::ProgramFolder());
        if (args.contains("--list-profiles"))
            return dvd::ListProfiles(common::ProgramFolder());
        if (args.contains("--run-job"))
            return dvd::RunJob(common::ProgramFolder(), args);
        return dvd::RunConvert(common::ProgramFolder(), args);
    }
    if (!args.isEmpty() && args.first() == "--scan") {
        QCoreApplication app(argc, argv);
        QStringList rest = args.mid(1);
        // removeAll strips every --sample wherever it stands, so "--scan --sample X" and "--scan X
        // --sample" behave the same.
        const bool sample = rest.removeAll("--sample") > 0;
        // Anything left beside the one source, whether another source or another option, is a
        // usage error with status 2.
        if (rest.size() != 1) {
            QTextStream(stderr) << "dvdconv: --scan needs exactly one source\n";
            return 2;
        }
        return dvd::RunScan(common::ProgramFolder(), rest.first(), sample);
    }
    // Reached only when no mode matched. A bare list of sources goes on to the window, while any
    // "--" argument stops here.
    for (const QString &arg : args) {
        if (arg.startsWith("--")) {
            QTextStream(stderr) << "dvdconv: unknown option " << arg << "; see --help\n";
            return 2;
        }
    }

    // The window lives in a module beside the program (see window_main.cpp).
    const QString module =
        QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/dvdconv-window.so";
    // The module path comes from /proc/self/exe, so it is found beside the real executable even
    // when the program is started through a symlink. RTLD_NOW resolves all symbols at load time,
    // so an unresolved symbol fails here rather than later; RTLD_LOCAL keeps the module's symbols
    // from other libraries.
    void *library = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    using Window = int (*)(int, char **, const QStringList *);
    const auto window =
        library ? reinterpret_cast<Window>(::dlsym(library, "VeloraDvdWindow")) : nullptr;
    // dlerror gives the reason whether the module failed to load or lacks the entry symbol.
    if (!window) {
        QTextStream(stderr) << "dvdconv: the window cannot be opened: " << ::dlerror() << '\n';
        return 1;
    }
    // The window function gets the raw argc and argv for its own application object, plus the
    // decoded arguments as sources to open.
    return window(argc, argv, &args);
}
