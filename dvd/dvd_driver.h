#pragma once
// Converts every checked title and chapter in tree order: the rip pass into
// "temp.avi", then the transcode pass into the output file. The window, the
// command-line mode and the tests drive it and follow it through
// DvdDriverReport.

#include "common/preferences.h"
#include "common/profiles.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "dvd/dvd_loader.h"
#include "dvd/rip_pass.h"
#include "dvd/task_tree.h"

#include <QObject>
#include <QTimer>

namespace dvd {

class DvdDriverReport {
public:
    virtual ~DvdDriverReport() = default;
    virtual void ShowHint(const QString & /*text*/) {}
    virtual void ShowProgress(int /*current*/, int /*total*/) {}
    virtual void ShowFrames(const QString & /*text*/) {}
    virtual void ShowTimes(const QString & /*elapsed*/, const QString & /*remaining*/) {}
    // "Output File Exists" with the "Ask Me" policy: true overwrites.
    virtual bool AskOverwrite(const QString & /*fileName*/) { return false; }
    // A tool that cannot be started.
    virtual void ShowError(const QString & /*text*/) {}
    virtual void CommandStarted(const common::ToolCommand & /*command*/, const QString & /*tool*/)
    {
    }
};

struct DvdRunSettings {
    QString outputFolder;
    QString workFolder; // the work folder in use; the program folder when unusable
    QString programFolder;
    QString profileFile; // ProfilePath of the profile box
    common::ProfileRows rows;
    QString outputExtension;
    common::Preferences::Overwrite policy = common::Preferences::Overwrite::Ask;
};

enum class DvdRunEnd { Completed, Stopped, StartFailed };

struct DvdItemResult {
    QModelIndex node;
    QString output;
    QString status = "OK"; // "Complete", "Failed", "Skipped", "Stop", or "OK" when not reached
};

struct DvdRunResult {
    DvdRunEnd end = DvdRunEnd::Completed;
    QList<DvdItemResult> items;
    int Failed() const;
};

class DvdDriver : public QObject {
    Q_OBJECT
public:
    enum State { kIdle = 0, kConverting = 1, kStopRequested = 2 };
    static constexpr char kProgramTitle[] = "Velora DVD to Video Converter";

    DvdDriver(TaskTreeModel &tree, const TDVDInformation &info, common::TToolRunner &rip,
              common::TToolRunner &transcode, DvdDriverReport &report, QObject *parent = nullptr);

    DvdRunResult Run(const DvdRunSettings &settings);
    void Stop();
    int RunState() const { return runState_; }
    // The work folder the last run used (after the fallback).
    QString WorkFolder() const { return workFolder_; }

    // Output folder + [volume name + "-"] + base name + extension.
    static QString OutputPathFor(const TaskTreeModel &tree, const QModelIndex &node,
                                 const QString &outputFolder, const QString &extension);
    // The first name + "-" + k + extension that does not exist.
    static QString RenamedPath(const QString &path);
    // The command lines a run would start, in order, as text.
    QStringList DryRun(const DvdRunSettings &settings);
    // The hint text during an item's conversion.
    static QString ConvertingHint(const QString &volumeName, const QString &fileName);

    void ClockTick();

private:
    QString UsableWorkFolder(const DvdRunSettings &settings) const;
    void SetBar(int &bar, double value);
    void Report();

    TaskTreeModel &tree_;
    const TDVDInformation &info_;
    common::TToolRunner &rip_;
    common::TToolRunner &transcode_;
    DvdDriverReport &report_;
    QTimer clock_;
    QString workFolder_;
    int runState_ = kIdle;
    int elapsedSec_ = 0;
    int remainingSec_ = 0;
    int currentBar_ = 0;
    int totalBar_ = 0;
};

} // namespace dvd
