/*
 * Turns checked nodes of a loaded disc, together with the run's settings, into job documents, and
 * puts a job back onto a freshly loaded tree. RunJob fills the part every job of a run shares
 * once. NodeJob copies that part for each node and adds the source, the output name, the trim and
 * the node's choices, merged into the item object. Reading a job back goes the other way:
 * NodeOfChoices finds the node, ApplyNodeChoices and ApplyTrim set its tracks, angle and trim, and
 * ApplyJobSettings lays the job's settings over the local preferences.
 */
#include "dvd/convert/dvd_job.h"

#include "common/program_folder.h"
#include "common/time_text.h"
#include "common/transcoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace dvd {

namespace {

// The names are in the enum's order. RunJob looks a name up by the enum's integer value and
// ApplyJobSettings casts the found position back, so both sides depend on this order.
const QStringList &DeinterlaceNames()
{
    static const QStringList names{"auto", "off", "always"};
    return names;
}

// Copies the positions in the order given; NodeChoices uses it for the ticked audio and subtitle
// lists.
QJsonArray Positions(const QList<int> &positions)
{
    QJsonArray array;
    for (const int position : positions)
        array.append(position);
    return array;
}

// The positions of a list, each within first to below count; false when one is not.
bool PositionsOf(const QJsonValue &value, int first, int count, QList<int> *positions)
{
    // A missing key is accepted and leaves the list empty; a present key that is not an array
    // fails.
    positions->clear();
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue &entry : value.toArray()) {
        const int position = entry.toInt(-1);
        // Any entry that is not a number, or lies outside first to count-1, fails the whole list;
        // with first 1 and count 3, only 1 and 2 pass.
        if (!entry.isDouble() || position < first || position >= count)
            return false;
        // Duplicates are dropped and the result is sorted, so [2, 1, 2] becomes [1, 2].
        if (!positions->contains(position))
            *positions << position;
    }
    std::sort(positions->begin(), positions->end());
    return true;
}

} // namespace

// targetBytes becomes megabytes by dividing by 1e6, so 700000000 bytes give 700. twoPass is the
// negation of onePass. The item carries onePass and the deinterlace mode by name, for NodeJob to
// extend.
common::JobDocument RunJob(const QString &profileName, const DvdRunSettings &settings,
                           const QString &workFolder)
{
    common::JobDocument job;
    job.program = "dvdconv";
    job.programVersion = QCoreApplication::applicationVersion();
    job.transcoderVersion =
        common::TranscoderVersion(settings.programFolder + common::kTranscoderFileName);
    common::EmbedProfile(profileName, settings.profileFile, settings.rows, &job.profile);
    job.overwrite = settings.policy;
    job.tracks = settings.tracks;
    job.targetSizeMB = settings.targetBytes / 1e6;
    job.twoPass = !settings.onePass;
    job.workFolder = workFolder;
    job.item = QJsonObject{
        {"onePass", settings.onePass},
        {"deinterlace", DeinterlaceNames().value(static_cast<int>(settings.deinterlace))}};
    return job;
}

QJsonObject NodeChoices(const TaskTreeModel &tree, const QModelIndex &node)
{
    const TTaskNodeData &data = tree.Node(node);
    // The title number is read from the node's title, so a chapter and its title give the same
    // "title". A title node gets chapter 0, which NodeOfChoices reads back as the whole title.
    return QJsonObject{{"title", tree.Node(tree.TitleOf(node)).Number},
                       {"chapter", data.IsTitle ? 0 : data.Number},
                       {"audio", data.AudioIndex},
                       {"subtitle", data.SubtitleIndex},
                       {"angle", data.AngleIndex},
                       {"audioChecks", Positions(data.AudioChecks)},
                       {"subtitleChecks", Positions(data.SubtitleChecks)}};
}

// job is taken by value, so each node gets its own copy of the run's part.
common::JobDocument NodeJob(common::JobDocument job, const TaskTreeModel &tree,
                            const QModelIndex &node, const QString &givenSource,
                            const QString &givenOutputFolder, const QString &extension)
{
    job.input = givenSource;
    const QString output = DvdDriver::OutputPathFor(tree, node, givenOutputFolder, extension);
    // Only the file name is taken from OutputPathFor; it is joined onto the output folder exactly
    // as the caller gave it.
    job.output = QDir(givenOutputFolder).filePath(QFileInfo(output).fileName());
    // An untrimmed node keeps no trim: its shown ends are rounded.
    const TTaskNodeData &data = tree.Node(node);
    if (data.TrimStartSec != data.FullStartSec || data.TrimEndSec != data.FullEndSec) {
        job.trimStart = data.TrimStartText;
        job.trimEnd = data.TrimEndText;
    }
    // The node's choices are added to the run's item keys, replacing any key of the same name;
    // "volume" is added last.
    QJsonObject item = job.item;
    const QJsonObject choices = NodeChoices(tree, node);
    for (auto it = choices.begin(); it != choices.end(); ++it)
        item.insert(it.key(), it.value());
    item.insert("volume", tree.VolumeName());
    job.item = item;
    return job;
}

QModelIndex NodeOfChoices(const TaskTreeModel &tree, const QJsonObject &choices, QString *why)
{
    // A missing or non-number key reads as -1 and is refused. Numbers count from 1, so title 2,
    // chapter 3 is child row 2 of title row 1.
    const int title = choices.value("title").toInt(-1);
    const int chapter = choices.value("chapter").toInt(-1);
    if (title < 1 || title > tree.rowCount()) {
        *why =
            QString("the disc has no title %1").arg(choices.value("title").toVariant().toString());
        return QModelIndex();
    }
    const QModelIndex titleNode = tree.index(title - 1, 0);
    if (chapter == 0)
        return titleNode;
    if (chapter < 0 || chapter > tree.rowCount(titleNode)) {
        *why = QString("title %1 has no chapter %2")
                   .arg(title)
                   .arg(choices.value("chapter").toVariant().toString());
        return QModelIndex();
    }
    return tree.index(chapter - 1, 0, titleNode);
}

bool ApplyNodeChoices(TaskTreeModel &tree, const QModelIndex &node, const QJsonObject &choices,
                      QString *why)
{
    const TTaskNodeData &title = tree.Node(tree.TitleOf(node));
    // An absent key leaves the node's current choice as it is. A present key must be a number from
    // 0 to count-1.
    const auto choose = [&](TaskTreeModel::Choice choice, const char *name, int count) {
        const QJsonValue value = choices.value(name);
        if (value.isUndefined())
            return true;
        const int position = value.toInt(-1);
        if (!value.isDouble() || position < 0 || position >= count) {
            *why = QString("the title has no %1 %2").arg(name, value.toVariant().toString());
            return false;
        }
        tree.SetChoice(node, choice, position);
        return true;
    };
    if (!choose(TaskTreeModel::Choice::Audio, "audio", int(title.AudioTracks.size())) ||
        !choose(TaskTreeModel::Choice::Angle, "angle", title.AngleCount))
        return false;
    // Position 0 of the subtitles is "None".
    if (!choose(TaskTreeModel::Choice::Subtitle, "subtitle", int(title.SubtitleNames.size())))
        return false;
    QList<int> audios, subtitles;
    // Audio ticks count from 0 and subtitle ticks from 1, so the "None" entry can never be ticked.
    // An absent list is set as an empty one.
    if (!PositionsOf(choices.value("audioChecks"), 0, int(title.AudioTracks.size()), &audios) ||
        !PositionsOf(choices.value("subtitleChecks"), 1, int(title.SubtitleNames.size()),
                     &subtitles)) {
        *why = "the title has not every track its ticked lists name";
        return false;
    }
    tree.SetChecks(node, TaskTreeModel::Choice::Audio, audios);
    tree.SetChecks(node, TaskTreeModel::Choice::Subtitle, subtitles);
    return true;
}

bool ApplyTrim(TaskTreeModel &tree, const QModelIndex &node, const QString &startText,
               const QString &endText, double frameLength, QString *why)
{
    // Only text that IsTimeText accepts is parsed; the texts, not the parsed seconds, are what
    // SetTrim stores.
    if (!common::IsTimeText(startText) || !common::IsTimeText(endText)) {
        *why = "the trim is not a pair of times";
        return false;
    }
    const double start = common::TimeTextToSeconds(startText);
    const double end = common::TimeTextToSeconds(endText);
    const TTaskNodeData &data = tree.Node(node);
    // Times as the tree shows them are rounded: a trim at the node's own
    // ends is within it.
    const double slack = 0.0005;
    if (start < data.FullStartSec - slack || end > data.FullEndSec + slack || end <= start) {
        *why = QString("the trim must lie within %1 (%2 to %3)")
                   .arg(data.OutputBaseName, data.FullStartText, data.FullEndText);
        return false;
    }
    // Even inside the range, the trim must last at least one frame: at 25 frames per second a
    // frame is 0.04 s, so 10.00 to 10.03 is refused.
    if (end - start < frameLength) {
        *why = "The end time must be after the start time.";
        return false;
    }
    tree.SetTrim(node, startText, endText);
    return true;
}

void ApplyJobSettings(const common::JobDocument &job, common::Preferences *preferences)
{
    preferences->SetPolicy(job.overwrite);
    // The item's onePass wins; when it is absent, the negation of the job's twoPass is used.
    preferences->onePass = job.item.value("onePass").toBool(!job.twoPass);
    const int deinterlace =
        int(DeinterlaceNames().indexOf(job.item.value("deinterlace").toString()));
    if (deinterlace >= 0)
        preferences->deinterlace = static_cast<common::Preferences::Deinterlace>(deinterlace);
    preferences->tracks = job.tracks;
    preferences->targetSizeMB = job.targetSizeMB;
}

} // namespace dvd
