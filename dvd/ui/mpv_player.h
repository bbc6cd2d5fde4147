#pragma once
// The DVD player on libmpv: dvd:// with dvd-device set to the DVD folder or
// image (or the stand-in folder of a disc whose information files were
// replaced by their backups), drawn through libmpv's render API into the
// preview's video area (or nowhere, for tests). libmpv itself is opened when
// the first player starts. A title is played only after a child has read its
// start with the same DVD library without fault (title_check.h); the check
// runs beside the window, and the title loads when it has passed.

#include "dvd/ui/player.h"
#include "dvd/ui/title_check.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

struct mpv_handle;

namespace dvd {

class LibrarySource;
class TVideoView;

class MpvPlayer : public QObject, public DvdPlayer {
    Q_OBJECT
public:
    // video: the preview's video area (a TVideoView) the picture is drawn
    // into; nullptr draws nothing. videoOutput and audioOutput: mpv's vo and
    // ao ("null" for none) when there is no video area; empty for mpv's own
    // choice.
    MpvPlayer(QWidget *video, const QString &videoOutput = QString(),
              const QString &audioOutput = QString(), QObject *parent = nullptr);
    ~MpvPlayer() override;

    // The program that reads a title in a child (dvdconv; by default the one
    // beside this program), and how long its first packs may take (a drive
    // spinning up takes some seconds).
    void SetTitleReader(const QString &program, int mostSeconds = 20)
    {
        reader_ = program;
        readerSeconds_ = mostSeconds;
    }

    bool Render(const QString &source) override;
    void Run() override;
    void Pause() override;
    void Stop() override;
    void Clear() override;
    State CurrentState() const override;
    bool PlayTitle(int title) override;
    bool PlayChapterInTitle(int title, int chapter) override;
    bool PlayAtTime(int seconds) override;
    void SetSubpictureState(bool on) override;
    void SelectSubpictureStream(int stream) override;
    QString LastError() const override { return error_; }
    void SetStopHandler(std::function<void()> handler) override { stopped_ = std::move(handler); }

    // A title's check by the reading child is under way.
    bool Checking() const { return check_.Running(); }

    // Position in the current title, in seconds; -1 when nothing plays.
    double Position() const;
    // Handles libmpv's events until none are left (called when it wakes us).
    void HandleEvents();

private:
    bool Create();
    bool Command(const QStringList &arguments);
    bool Load(int title, const QString &options);
    // The check of the title waiting in pendingTitle_ ended.
    void Checked(const QString &problem);
    bool LoadChecked(int title, const QString &options);
    bool LoadFile();
    QByteArray SubtitleTrack() const;
    void ApplySubtitle();
    void Fail(const QString &error);

    QPointer<TVideoView> view_;
    QString videoOutput_;
    QString audioOutput_;
    QString reader_;
    int readerSeconds_ = 20;
    mpv_handle *mpv_ = nullptr;
    QString source_;
    std::unique_ptr<LibrarySource> library_;
    QString checkedDisc_; // the disc the titles below were checked on
    QSet<int> checkedTitles_;
    TTitleCheck check_;
    int pendingTitle_ = 0; // checked before it loads
    QString pendingOptions_;
    bool pausedWhileChecking_ = false;
    std::function<void()> stopped_;
    QString error_;
    bool loaded_ = false;
    bool loading_ = false;      // until mpv says the file is loaded
    QStringList loadArguments_; // of the title loading or playing
    QString loadOptions_;
    QByteArray loadedSubtitle_; // the sid the load was given
    int subtitle_ = -1;         // the stream shown, -1 for none
};

// libmpv drawing into the preview's video area; programFolder's dvdconv
// checks a title before it plays. VELORA_MPV_AO chooses another sound output.
std::unique_ptr<DvdPlayer> MakeMpvPlayer(QWidget *video, const QString &programFolder);

} // namespace dvd
