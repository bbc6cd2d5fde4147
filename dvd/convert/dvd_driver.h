#pragma once
// dvd/convert: converting a loaded disc. The rip, transcode and one-pass
// passes with their command lines, the driver that runs every checked item,
// and the headless --convert mode. Uses dvd/disc and common/; no widgets.
//
// Converts every checked title and chapter in tree order. Each item goes
// through named passes: the drive priming run (optical drives only), the rip
// pass into the work file, then the transcode pass into the output file; or,
// in one pass, the program's own title reader piped into the transcoder. The
// window, the command-line mode and the tests drive it and follow it through
// DvdDriverReport.

#include "common/checked_output.h"
#include "common/output_files.h"
#include "common/preferences.h"
#include "common/profiles.h"
#include "common/run.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "dvd/convert/one_pass.h"
#include "dvd/convert/rip_pass.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/task_tree.h"

#include <QHash>
#include <QObject>

namespace dvd {

// ItemStarted names an item as the hint shows it, e.g. "MOVIE-Title01.mp4".
class DvdDriverReport : public common::RunReport {
public:
    virtual void ShowHint(const QString & /*text*/) {}
    virtual void ShowFrames(const QString & /*text*/) {}
    // "Output File Exists" with the "Ask Me" policy: true overwrites.
    virtual bool AskOverwrite(const QString & /*fileName*/) { return false; }
    // A tool that cannot be started: once a run, its items fail and the run goes on.
    virtual void ShowError(const QString & /*text*/) {}
    // An item failed; name as ItemStarted gives it.
    virtual void ItemFailed(const QString & /*name*/, const QString & /*reason*/) {}
    // A track that cannot be kept as asked (burned, encoded, left out), told
    // before the item starts; it also stays in the item's reason.
    virtual void ItemNote(const QString & /*name*/, const QString & /*note*/) {}
};

struct DvdRunSettings {
    QString outputFolder;
    QString workFolder; // the work folder in use (see UsableWorkFolder)
    QString programFolder;
    QString profileFile; // ProfilePath of the profile box
    common::ProfileRows rows;
    QString outputExtension;
    common::Preferences::Overwrite policy = common::Preferences::Overwrite::Ask;
    bool onePass = false; // the title read straight into the transcoder
    common::Preferences::Deinterlace deinterlace = common::Preferences::Deinterlace::Auto;
    // The subtitle mode, several tracks, the disc's own sound (the two
    // passes carry what their rip can, see RipItemFor).
    common::TrackSettings tracks;
    // Target size in bytes (0 = off): each item's video bit rate follows
    // from its length and the sound's rate (videoKbps, set per item).
    double targetBytes = 0;
    int videoKbps = 0;

    // The run's settings from the preferences in effect (the settings
    // dialog's, or the stored ones with the command line's choices put in),
    // the profile and the folders: the one place they are filled.
    static DvdRunSettings From(const common::Preferences &preferences, const QString &outputFolder,
                               const QString &workFolder, const QString &programFolder,
                               const QString &profileFile, const common::ProfileRows &rows,
                               const QString &outputExtension);

    // The settings of one item of length seconds: videoKbps for the target
    // size; false when the target leaves no room for a picture.
    bool ForItem(double lengthSec, DvdRunSettings *item) const;
    // Why the profile's rows cannot go onto this run's command lines (the
    // transcoder's, and the rip's in two passes), naming the row; empty
    // when they can. A refused profile fails every item before any tool runs.
    QString ProfileRefusal() const;
};

struct DvdItemResult : common::ItemResult {
    QModelIndex node;
};

struct DvdRunResult {
    common::RunEnd end = common::RunEnd::Completed;
    QList<DvdItemResult> items; // one per checked node, in tree order
    int Failed() const;
};

class DvdDriver : public QObject {
    Q_OBJECT
public:
    static constexpr char kProgramTitle[] = "Velora DVD to Video Converter";
    // The title reader of the one pass: this program, in the program folder.
    static constexpr char kReaderFileName[] = "dvdconv";

    DvdDriver(TaskTreeModel &tree, const TDVDInformation &info, common::TToolRunner &rip,
              common::TToolRunner &transcode, DvdDriverReport &report, QObject *parent = nullptr);

    // Runs every checked item; returns when the last one is done or the run
    // was stopped. An item whose tool cannot be started fails.
    DvdRunResult Run(const DvdRunSettings &settings);
    // During a run: asks the running tool to end; no further tool starts.
    void Stop();
    // During a run: the running item goes to its end; no further item starts.
    void StopAfterRunning() { stopAfter_ = tracker_.State() == common::RunState::Converting; }
    common::RunState State() const { return tracker_.State(); }
    // The work folder the last run used (after the fallback).
    QString WorkFolder() const { return workFolder_; }

    // Output folder + [volume name + "-"] + base name + extension.
    static QString OutputPathFor(const TaskTreeModel &tree, const QModelIndex &node,
                                 const QString &outputFolder, const QString &extension);
    // The name + "-" + k + extension.
    static QString NumberedPath(const QString &path, int k);
    // The first NumberedPath that does not exist.
    static QString RenamedPath(const QString &path);
    // One picture of the disc's video, in seconds.
    static double FrameLength(const TDVDInformation &info);
    // The command lines a run would start, in order, as text.
    QStringList DryRun(const DvdRunSettings &settings);
    // An item's name as the hint shows it: a long volume name is shortened.
    static QString ItemName(const QString &volumeName, const QString &fileName);
    // The hint text during an item's conversion: "Converting: " + ItemName.
    static QString ConvertingHint(const QString &volumeName, const QString &fileName);
    // The work folder a run uses: the one in use, with a trailing separator;
    // when it is empty or not a folder, the user's own work folder (see
    // DefaultWorkFolder), never a program folder that may be read-only.
    static QString UsableWorkFolder(const QString &workFolder, const QString &programFolder);
    // Why a run could not write into that work folder, as a sentence; empty
    // when it can.
    static QString WorkFolderRefusal(const QString &workFolder, const QString &programFolder);

private:
    QString RipFile() const { return RipFilePath(workFolder_); }
    // The output path under the overwrite policy; empty when the item is skipped.
    QString ChooseOutput(const QModelIndex &node, const DvdRunSettings &settings);
    // A tool that could not be started, told once a run.
    void ShowStartError(const QString &text);
    // The passes of one item, in the order they run.
    void PrimeDrive(int titleNumber, const QString &device);
    common::PassEnd RipPass(int index, const RipItem &item, const TMencOutputSettings &settings,
                            const QString &fileName);
    // replace: the output may take the place of a file that was there
    // before the run; otherwise it never replaces one.
    // copySound: the work file's sound is copied, not encoded.
    common::PassEnd TranscodePass(const QString &options, const QString &output,
                                  const QString &language, const QString &chaptersFile,
                                  bool copySound, bool replace);
    // Rip, then transcode the work file.
    common::PassEnd TwoPasses(int index, const RipItem &item, const TMencOutputSettings &settings,
                              const QString &options, const QString &output,
                              const QString &fileName, const QString &chapterText, bool replace);
    common::PassEnd OnePass(int index, const OnePassItem &item, const DvdRunSettings &settings,
                            const QString &options, const QString &output, const QString &fileName,
                            bool replace);
    // The verdict on the checked output after the transcoder ended so (end);
    // a good one takes its final name. plan, when given, adds its track
    // counts to what the output must hold.
    common::PassEnd JudgeAndPromote(common::CheckedOutput &checked, const common::ToolEnd &end,
                                    const QString &options, bool replace,
                                    const common::TrackPlan *plan = nullptr);
    // Gives a judged output its final name; the pass's end.
    common::PassEnd Promote(common::CheckedOutput &checked, bool replace);
    // The one-pass item of a node with its deinterlacer; detect: a title
    // whose picture is not known yet is sampled now (otherwise the cache
    // alone tells).
    OnePassItem OnePassItemOf(const QModelIndex &node, const TitleLayout &layout,
                              const DvdRunSettings &settings, bool detect);
    // The rip item of a node with the track choices it can carry and, as
    // for the one pass, what makes its picture progressive.
    RipItem RipItemOf(const QModelIndex &node, const TitleLayout &layout,
                      const DvdRunSettings &settings, bool detect);
    // The picture of the node's title as the deinterlace setting needs it:
    // empty with Off or when unknown; detect as above.
    QString InterlaceOf(const QModelIndex &node, const DvdRunSettings &settings, bool detect);
    // The layout of a title, as the load read it.
    TitleLayout LayoutOf(int titleNumber) const;
    // Writes a chapter file into the work folder; empty when none is needed.
    QString WriteChapterFile(const QString &text);
    QString ChapterFile() const { return RipFile() + ".chapters.txt"; }
    // The chapter file for a two-pass item: the rip starts at the trim.
    QString TwoPassChapterText(const QModelIndex &node, const TitleLayout &layout,
                               const QString &extension) const;
    // A pass's position in seconds into the item, shown on the bars and
    // the frame counter.
    void ShowPassPosition(double seconds);
    DvdRunResult Finish(DvdRunResult &result, common::RunEnd end);

    TaskTreeModel &tree_;
    const TDVDInformation &info_;
    common::TToolRunner &rip_;
    common::TToolRunner &transcode_;
    DvdDriverReport &report_;
    common::RunTracker tracker_;
    QString workFolder_;
    QString programFolder_;
    // What the tools open as the disc during a run (see LibrarySource).
    QString librarySource_;
    // Why the last pass failed, and the name its output took.
    QString passReason_;
    QString trackNote_; // the tracks of the item that cannot be kept as asked
    QString promotedPath_;
    common::RunOutputs produced_;
    bool startErrorShown_ = false;
    bool stopAfter_ = false;
    // Progress of the run: every item counts its length once per pass.
    int passCount_ = 2; // rip, transcode
    double totalWork_ = 0;
    double doneWork_ = 0;
    // The item in conversion: its length, its title's frame rate, its
    // frames, and the pass running.
    double itemLength_ = 0;
    double itemRate_ = 0;
    long long itemFrames_ = 0;
    int pass_ = 0;
};

} // namespace dvd
