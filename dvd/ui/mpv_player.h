#pragma once
// The DVD player on libmpv: dvd:// with dvd-device set to the DVD folder or
// image, drawn into a widget (or nowhere, for tests and offscreen use).
// libmpv itself is opened when the first player starts (VELORA_LIBMPV names
// another copy of it).

#include "dvd/ui/player.h"

#include <QObject>

#include <memory>

struct mpv_handle;

namespace dvd {

class MpvPlayer : public QObject, public DvdPlayer {
    Q_OBJECT
public:
    // video: the widget the picture is drawn into; nullptr draws nothing.
    // videoOutput and audioOutput: mpv's vo and ao ("null" for none);
    // empty for mpv's own choice.
    MpvPlayer(QWidget *video, const QString &videoOutput = QString(),
              const QString &audioOutput = QString(), QObject *parent = nullptr);
    ~MpvPlayer() override;

    bool Render(const QString &source) override;
    void Run() override;
    void Pause() override;
    void Stop() override;
    void Clear() override;
    State CurrentState() const override;
    void PlayTitle(int title) override;
    void PlayChapterInTitle(int title, int chapter) override;
    bool PlayAtTime(int seconds) override;
    void SetSubpictureState(bool on) override;
    void SelectSubpictureStream(int stream) override;
    QString LastError() const override { return error_; }

    // Position in the current title, in seconds; -1 when nothing plays.
    double Position() const;
    // Handles libmpv's events until none are left (called when it wakes us).
    void HandleEvents();

private:
    bool Create();
    bool Command(const QStringList &arguments);
    void Load(int title, const QString &options);

    QWidget *video_;
    QString videoOutput_;
    QString audioOutput_;
    mpv_handle *mpv_ = nullptr;
    QString source_;
    QString error_;
    bool loaded_ = false;
};

// libmpv drawing into the preview's video window; nowhere on the offscreen
// platform. VELORA_MPV_VO and VELORA_MPV_AO choose other outputs.
std::unique_ptr<DvdPlayer> MakeMpvPlayer(QWidget *video);

} // namespace dvd
