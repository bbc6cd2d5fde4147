#pragma once
// The preview: plays the focused title or chapter in a small video window,
// with a track bar driven by a one-second clock, start/middle/end labels,
// the play time, and Play, Pause/Resume and Stop.

#include "dvd/ui/player.h"
#include "dvd/ui/video_view.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace dvd {

struct PreviewItem {
    bool isTitle = true;
    int titleNumber = 1;
    int chapterNumber = 0;
    QString fullStartText;
    QString fullEndText;
    double fullStartSec = 0;
};

// What the preview needs from its window.
class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    // The focused node; false when there is none.
    virtual bool FocusedItem(PreviewItem *item) const = 0;
    // Position of the subtitle choice; 0 is "None".
    virtual int SubtitlePosition() const = 0;
    virtual QString DvdFolder() const = 0;
    virtual QString PreferencesFile() const = 0;
    virtual void ShowBusy(const QString &text) = 0;
    virtual void HideBusy() = 0;
    virtual void Message(const QString &caption, const QString &text) = 0;
};

class TPreviewPanel : public QWidget {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<DvdPlayer>(QWidget *video)>;

    TPreviewPanel(PreviewHost &host, PlayerFactory factory, QWidget *parent = nullptr);
    ~TPreviewPanel() override;

    DvdPlayer *Player() const { return player_.get(); }

    TVideoView *VideoWindow;
    QSlider *TrackBar;
    QLabel *labStart, *labMiddle, *labEnd, *labPreviewPlayTime;
    QToolButton *bbtnPlay, *bbtnPause, *bbtnStop;
    QTimer tmrPreview;
    QTimer tmrPreviewDragDelay;

    int PreviewElapsed = 0;
    int PreviewLength = 0;
    int PreviewOffset = 0;
    int trackBarMode = 0;   // 0 idle, 1 the clock moves the bar, 3 a seek is pending
    int seekDelayStage = 0; // 0 the bar moved since the last tick, 1 one quiet tick

public slots:
    void bbtnPlayClick();
    void bbtnPauseClick();
    void bbtnStopClick();
    void tmrPreviewTimer();
    void tmrPreviewDragDelayTimer();
    void TrackBarChange(int position);

private:
    PreviewHost &host_;
    PlayerFactory factory_;
    std::unique_ptr<DvdPlayer> player_;
};

} // namespace dvd
