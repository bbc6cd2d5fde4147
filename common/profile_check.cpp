#include "common/profile_check.h"

#include <QRegularExpression>

namespace common {

namespace {

// What the transcoder's tokenizer skips around a token.
const QString kBlanks = QStringLiteral(" \n\t\r");

// One token as the transcoder's filter graph parser reads it: blanks before
// it skipped; '\' takes the next character as it is; '...' takes everything
// up to the next quote as it is; a terminator outside quotes ends it; blanks
// at its end that were neither escaped nor quoted are dropped.
QString Token(const QString &text, int &at, const QString &terminators)
{
    while (at < text.size() && kBlanks.contains(text.at(at)))
        ++at;
    QString out;
    qsizetype kept = 0; // out up to here was escaped or quoted
    while (at < text.size() && !terminators.contains(text.at(at))) {
        const QChar c = text.at(at++);
        if (c == '\\' && at < text.size()) {
            out += text.at(at++);
            kept = out.size();
        } else if (c == '\'') {
            while (at < text.size() && text.at(at) != '\'')
                out += text.at(at++);
            if (at < text.size()) {
                ++at;
                kept = out.size();
            }
        } else {
            out += c;
        }
    }
    while (out.size() > kept && kBlanks.contains(out.back()))
        out.chop(1);
    return out;
}

void SkipBlanks(const QString &text, int &at)
{
    while (at < text.size() && kBlanks.contains(text.at(at)))
        ++at;
}

// "[a][b]": link labels before or after a filter.
bool SkipLabels(const QString &text, int &at, QString *problem)
{
    while (at < text.size() && text.at(at) == '[') {
        ++at;
        if (Token(text, at, "]").isEmpty() || at >= text.size() || text.at(at) != ']') {
            if (problem)
                *problem = "a link label is not closed";
            return false;
        }
        ++at;
        SkipBlanks(text, at);
    }
    return true;
}

// Filter options whose value is read from a file (a name that starts with
// "/" in later versions of the transcoder): never from a profile.
bool LoadsOptionFromFile(const QString &arguments)
{
    for (const QString &piece : arguments.split(':')) {
        if (piece.trimmed().startsWith('/'))
            return true;
    }
    return false;
}

bool IsNumber(const QString &word)
{
    static const QRegularExpression number("^-?[0-9]+(\\.[0-9]+)?$");
    return number.match(word).hasMatch();
}

bool TakesFilterGraph(const QString &option)
{
    return option == "-vf" || option == "-af" || option == "-filter:v" || option == "-filter:a";
}

QString Refusal(const QString &row, const QString &what)
{
    return "The profile row \"" + row + "\" " + what;
}

} // namespace

const QStringList &AllowedValueOptions()
{
    static const QStringList options{
        // picture
        "-c:v", "-codec:v", "-vcodec", "-s", "-r", "-aspect", "-pix_fmt", "-vf", "-filter:v",
        "-vtag", "-tag:v",
        // picture rate and quality
        "-b", "-b:v", "-maxrate", "-minrate", "-bufsize", "-crf", "-qp", "-q", "-q:v", "-qscale",
        "-qscale:v", "-qmin", "-qmax", "-g", "-keyint_min", "-bf", "-refs", "-sc_threshold",
        "-flags",
        // encoder speed and shape
        "-preset", "-tune", "-profile:v", "-level", "-deadline", "-quality", "-cpu-used", "-speed",
        "-row-mt", "-tile-columns", "-tile-rows", "-lag-in-frames", "-auto-alt-ref", "-aq-mode",
        // sound
        "-c:a", "-codec:a", "-acodec", "-b:a", "-ab", "-q:a", "-qscale:a", "-ar", "-ac", "-af",
        "-filter:a", "-atag", "-tag:a", "-sample_fmt", "-profile:a", "-cutoff",
        "-compression_level", "-application", "-vbr",
        // the whole output
        "-threads", "-strict", "-movflags", "-f"};
    return options;
}

const QStringList &AllowedLoneOptions()
{
    static const QStringList options{"-vn", "-an", "-sn", "-bitexact"};
    return options;
}

const QStringList &AllowedMuxers()
{
    static const QStringList muxers{"dvd",  "vob", "mpeg", "mp4", "mov",  "3gp", "matroska",
                                    "webm", "avi", "asf",  "mp3", "ipod", "adts"};
    return muxers;
}

const QStringList &AllowedFilters()
{
    static const QStringList filters{
        // fields and frames
        "yadif", "bwdif", "w3fdif", "kerndeint", "estdif", "fieldmatch", "decimate", "pullup",
        "detelecine", "setfield", "fieldorder", "fps", "framerate", "idet",
        // shape
        "scale", "crop", "cropdetect", "pad", "setsar", "setdar", "transpose", "hflip", "vflip",
        "rotate",
        // noise and sharpness
        "hqdn3d", "nlmeans", "atadenoise", "removegrain", "vaguedenoiser", "unsharp", "smartblur",
        "gblur", "boxblur", "deband", "deblock", "gradfun",
        // colour
        "eq", "hue", "colorlevels", "colorspace", "zscale", "tonemap", "format", "null", "fade",
        // sound
        "volume", "aresample", "aformat", "anull", "pan", "channelmap", "atempo", "loudnorm",
        "dynaudnorm", "acompressor", "alimiter", "highpass", "lowpass", "bandpass", "equalizer",
        "bass", "treble", "compand", "extrastereo", "earwax", "volumedetect", "afade"};
    return filters;
}

bool FilterGraphNames(const QString &graph, QStringList *names, QString *problem,
                      QString *readFromFile)
{
    names->clear();
    if (readFromFile)
        readFromFile->clear();
    int at = 0;
    while (true) {
        SkipBlanks(graph, at);
        if (!SkipLabels(graph, at, problem))
            return false;
        const QString name = Token(graph, at, "=,;[\n");
        if (name.isEmpty()) {
            if (problem)
                *problem = "a filter without a name";
            return false;
        }
        // "name@instance" names one instance of the filter "name".
        names->append(name.section('@', 0, 0));
        if (at < graph.size() && graph.at(at) == '=') {
            ++at;
            if (LoadsOptionFromFile(Token(graph, at, "[],;\n")) && readFromFile &&
                readFromFile->isEmpty())
                *readFromFile = names->last();
        }
        if (!SkipLabels(graph, at, problem))
            return false;
        SkipBlanks(graph, at);
        if (at >= graph.size())
            return true;
        const QChar next = graph.at(at++);
        if (next != ',' && next != ';') {
            if (problem)
                *problem = QString("\"%1\" where a filter ends").arg(next);
            return false;
        }
    }
}

QString ProfileRowRefusal(const QString &row, const QString &cmd, const QString &value)
{
    if (cmd.isEmpty() || value.isEmpty())
        return QString(); // the row adds nothing
    // The words exactly as the option string gives them to the transcoder.
    const QString text = cmd + " " + (value == "\\" ? QString() : value);
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < words.size();) {
        const QString &option = words.at(i);
        if (!option.startsWith('-') || option.size() == 1)
            return Refusal(row, "adds a word that is not an option: " + option);
        if (AllowedLoneOptions().contains(option)) {
            ++i;
            continue;
        }
        if (!AllowedValueOptions().contains(option))
            return Refusal(row, "adds an option that is not allowed: " + option);
        if (i + 1 >= words.size())
            return Refusal(row, "gives no value to " + option);
        const QString &argument = words.at(i + 1);
        // A value never reads as an option, whatever the option is (a
        // negative number aside), so that no word is read two ways.
        if (argument.startsWith('-') && !IsNumber(argument)) {
            if (AllowedLoneOptions().contains(argument) || AllowedValueOptions().contains(argument))
                return Refusal(row, "gives no value to " + option);
            return Refusal(row, "adds an option that is not allowed: " + argument);
        }
        if (option == "-f" && !AllowedMuxers().contains(argument))
            return Refusal(row, "adds a format that is not allowed: -f " + argument);
        if (TakesFilterGraph(option)) {
            QStringList filters;
            QString problem, readFromFile;
            if (!FilterGraphNames(argument, &filters, &problem, &readFromFile))
                return Refusal(row, "adds a filter chain that cannot be read (" + problem +
                                        "): " + argument);
            for (const QString &filter : filters) {
                if (!AllowedFilters().contains(filter))
                    return Refusal(row, "adds a filter that is not allowed: " + filter);
            }
            if (!readFromFile.isEmpty())
                return Refusal(row, "adds a filter option read from a file: " + readFromFile);
        }
        i += 2;
    }
    return QString();
}

} // namespace common
