/*
 * Runs the preview panel. Play takes the host's focused item and checks that the DVD folder or
 * image is still there. It builds the player through the factory on first use, renders the source
 * and starts the title or chapter. A one-second clock then advances the elapsed time, the
 * play-time label and the track bar, and it stops the preview when the item's length is reached or
 * the player has stopped by itself. trackBarMode 1 marks bar moves made by code so TrackBarChange
 * ignores them. Mode 3 holds the clock while a drag's seek waits for the bar to rest.
 */
#include "dvd/ui/preview.h"

#include "common/ini_store.h"
#include "common/time_text.h"
#include "dvd/disc/dvd_loader.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace dvd {

using common::RoundEven;

namespace {

const char kFirstUseNotice[] =
    "This product is not desinged for playing DVD movies, so it\n\r"
    "may not play some copyright (region) protected DVD properly.\n\r"
    "Note: Ripping copyright protected DVD is illegal in come countries.";

} // namespace

TPreviewPanel::TPreviewPanel(PreviewHost &host, PlayerFactory factory, QWidget *parent)
    : QWidget(parent), host_(host), factory_(std::move(factory))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The video area gets stretch 1, so it takes all growth while the bar and labels keep their
    // height.
    VideoWindow = new TVideoView;
    layout->addWidget(VideoWindow, 1);
    TrackBar = new QSlider(Qt::Horizontal);
    // The bar's value is a percentage of the item's length; TrackBarChange and the drag timer
    // divide by 100, so a new range needs those divisions changed too.
    TrackBar->setRange(0, 100);
    TrackBar->setTickPosition(QSlider::NoTicks);
    TrackBar->setAccessibleName("Preview position");
    layout->addWidget(TrackBar);
    auto *times = new QHBoxLayout;
    labStart = new QLabel("00:00:00");
    labMiddle = new QLabel("00:00:00");
    labEnd = new QLabel("00:00:00");
    times->addWidget(labStart);
    times->addStretch(1);
    times->addWidget(labMiddle);
    times->addStretch(1);
    times->addWidget(labEnd);
    layout->addLayout(times);
    auto *buttons = new QHBoxLayout;
    // Pictures only: the accessible name says what each one does.
    const auto button = [this](QStyle::StandardPixmap pixmap, const QString &hint,
                               const QString &name) {
        auto *b = new QToolButton;
        b->setIcon(style()->standardIcon(pixmap));
        b->setToolTip(hint);
        b->setAccessibleName(name);
        return b;
    };
    bbtnPlay = button(QStyle::SP_MediaPlay, "Play", "Play the preview");
    bbtnPause = button(QStyle::SP_MediaPause, "Pause / Resume", "Pause or resume the preview");
    bbtnStop = button(QStyle::SP_MediaStop, "Stop", "Stop the preview");
    labPreviewPlayTime = new QLabel("00:00:00");
    buttons->addWidget(bbtnPlay);
    buttons->addWidget(bbtnPause);
    buttons->addWidget(bbtnStop);
    buttons->addStretch(1);
    buttons->addWidget(labPreviewPlayTime);
    layout->addLayout(buttons);

    // Each tick counts exactly one second of PreviewElapsed, so the interval must stay 1000 ms.
    // The drag delay checks every 200 ms.
    tmrPreview.setInterval(1000);
    tmrPreviewDragDelay.setInterval(200);
    connect(&tmrPreview, &QTimer::timeout, this, &TPreviewPanel::tmrPreviewTimer);
    connect(&tmrPreviewDragDelay, &QTimer::timeout, this, &TPreviewPanel::tmrPreviewDragDelayTimer);
    connect(TrackBar, &QSlider::valueChanged, this, &TPreviewPanel::TrackBarChange);
    connect(bbtnPlay, &QToolButton::clicked, this, &TPreviewPanel::bbtnPlayClick);
    connect(bbtnPause, &QToolButton::clicked, this, &TPreviewPanel::bbtnPauseClick);
    connect(bbtnStop, &QToolButton::clicked, this, &TPreviewPanel::bbtnStopClick);
}

TPreviewPanel::~TPreviewPanel() = default;

void TPreviewPanel::bbtnPlayClick()
{
    PreviewItem item;
    // With no focused node nothing happens, and no busy text is shown.
    if (!host_.FocusedItem(&item))
        return;
    common::PlainIniFile preferences(host_.PreferencesFile());
    // FirstUse defaults to true, so the notice shows once per preferences file and is then turned
    // off there.
    if (preferences.ReadBool("Main", "FirstUse", true)) {
        host_.Message("Velora DVD to Video Converter", kFirstUseNotice);
        preferences.WriteBool("Main", "FirstUse", false);
    }
    host_.ShowBusy("Loading.   Please wait....");
    // A reused player drops its last source before the new one is rendered.
    if (player_) {
        player_->Clear();
        if (player_->CurrentState() == DvdPlayer::State::Playing)
            player_->Stop();
    }

    // The disc as the loader found it: its information folder (whatever the
    // letter case of its names, its VIDEO_TS.IFO possibly replaced by the
    // backup) or its image, still there.
    const QString folder = host_.DvdFolder();
    // An image is accepted as it is. A folder must be a non-empty path to an existing directory
    // that NotDvdFolderReason finds no fault with.
    const bool there = IsDvdImage(folder) || (!folder.isEmpty() && QFileInfo(folder).isDir() &&
                                              NotDvdFolderReason(folder).isEmpty());
    if (!there) {
        host_.HideBusy();
        host_.Message("VIDEO_TS.IFO not found",
                      folder + "VIDEO_TS.IFO can not be found. Please insert and open the DVD.");
        return;
    }
    if (!player_) {
        // The player is made once, on the first Play that gets this far, and is kept for later
        // plays. The stop handler does what the failed-Play branch below does.
        player_ = factory_(VideoWindow);
        // A title whose check fails after Play stops as a failed Play does.
        if (player_)
            player_->SetStopHandler([this] {
                tmrPreview.stop();
                VideoWindow->ShowProblem(player_->LastError());
                player_->Clear();
            });
    }
    if (!player_ ||
        !player_->Render(IsDvdImage(folder) ? folder : folder.left(folder.size() - 1))) {
        host_.HideBusy();
        // A factory that returned nothing gives "No player." as the reason.
        const QString why = player_ ? player_->LastError() : QString("No player.");
        VideoWindow->ShowProblem(why); // stays where the picture would be
        host_.Message("Preview", "The preview cannot play this DVD. " + why);
        return;
    }
    player_->Run();
    PreviewElapsed = 0;
    // Mode 1 around the reset keeps TrackBarChange from taking it as a drag and queueing a seek.
    trackBarMode = 1;
    TrackBar->setValue(0);
    trackBarMode = 0;

    const double start = common::TimeTextToSeconds(item.fullStartText);
    const double end = common::TimeTextToSeconds(item.fullEndText);
    labStart->setText(item.fullStartText);
    labEnd->setText(item.fullEndText);
    // For example, a start of 00:10:00 (600) and an end of 00:30:00 (1800) give 1200, shown as
    // 00:20:00.
    labMiddle->setText(common::SecondsToTimeText(RoundEven((start + end) / 2)));
    PreviewOffset = RoundEven(item.fullStartSec);
    // The same example gives a length of 1200 seconds, and the offset is the item's start in
    // seconds within its title.
    PreviewLength = RoundEven(end - start);

    // A player that checks the title first answers true at once; a failed check arrives later
    // through the stop handler.
    const bool playing = item.isTitle
                             ? player_->PlayTitle(item.titleNumber)
                             : player_->PlayChapterInTitle(item.titleNumber, item.chapterNumber);
    host_.HideBusy();
    if (!playing) {
        // The reason is in the video area; the rest of the window goes on.
        VideoWindow->ShowProblem(player_->LastError());
        player_->Clear();
        return;
    }
    trackBarMode = 0;
    tmrPreview.start();

    const int subtitle = host_.SubtitlePosition();
    // Subtitle position 0 is "None". Later positions map to streams counted from 0, so position 2
    // selects stream 1.
    if (subtitle <= 0) {
        player_->SetSubpictureState(false);
    } else {
        player_->SetSubpictureState(true);
        player_->SelectSubpictureStream(subtitle - 1);
    }
}

void TPreviewPanel::tmrPreviewTimer()
{
    // While a seek is pending, the clock neither counts nor moves the bar.
    if (trackBarMode == 3)
        return;
    // The player ended on its own: the title's end, or an error it gave.
    if (player_ && player_->CurrentState() == DvdPlayer::State::Stopped) {
        tmrPreview.stop();
        VideoWindow->ShowProblem(player_->LastError());
        return;
    }
    // Mode 1 makes the setValue below reach TrackBarChange without being taken as a drag.
    trackBarMode = 1;
    ++PreviewElapsed;
    labPreviewPlayTime->setText(
        common::SecondsToTimeText(common::TimeTextToSeconds(labStart->text()) + PreviewElapsed));
    if (PreviewLength != 0)
        TrackBar->setValue(RoundEven(double(PreviewElapsed) / PreviewLength * TrackBar->maximum()));
    // A length of 0 ends the preview at the first tick, because elapsed is then 1.
    if (PreviewElapsed >= PreviewLength)
        bbtnStopClick();
    trackBarMode = 0;
}

void TPreviewPanel::TrackBarChange(int position)
{
    if (trackBarMode == 1)
        return;
    // Shows the time the bar points to: position 25 of 1200 seconds is 300 seconds past the
    // offset.
    labPreviewPlayTime->setText(common::SecondsToTimeText(
        RoundEven(double(position) * PreviewLength / 100) + PreviewOffset));
    seekDelayStage = 0;
    if (!tmrPreviewDragDelay.isActive())
        tmrPreviewDragDelay.start();
    // Mode 3 holds the clock until the drag timer has sought.
    trackBarMode = 3;
}

void TPreviewPanel::tmrPreviewDragDelayTimer()
{
    if (trackBarMode == 1)
        return;
    // The first tick after a move only marks the bar as quiet, and a further move resets the
    // stage. The seek therefore waits for one full quiet interval, 200 to 400 ms after the last
    // move.
    if (seekDelayStage == 0) {
        seekDelayStage = 1;
        return;
    }
    seekDelayStage = 0;
    tmrPreviewDragDelay.stop();
    trackBarMode = 3;
    // Elapsed is taken from the bar so the clock goes on from the point sought.
    PreviewElapsed = RoundEven(double(TrackBar->value()) * PreviewLength / 100);
    if (player_)
        player_->PlayAtTime(PreviewElapsed + PreviewOffset); // a failed seek is ignored
    trackBarMode = 0;
}

void TPreviewPanel::bbtnPauseClick()
{
    if (!player_)
        return;
    // Pausing stops the clock so elapsed time does not run on. A stopped player is left alone.
    if (player_->CurrentState() == DvdPlayer::State::Playing) {
        tmrPreview.stop();
        player_->Pause();
    } else if (player_->CurrentState() == DvdPlayer::State::Paused) {
        tmrPreview.start();
        player_->Run();
    }
}

void TPreviewPanel::bbtnStopClick()
{
    if (!player_ || player_->CurrentState() == DvdPlayer::State::Stopped)
        return;
    player_->Stop();
    tmrPreview.stop();
    // The mode is saved and restored because tmrPreviewTimer calls this with mode 1 and sets its
    // own mode afterwards.
    const int mode = trackBarMode;
    trackBarMode = 1;
    TrackBar->setValue(0);
    trackBarMode = mode;
    // The time follows the bar back to the item's start.
    labPreviewPlayTime->setText(common::SecondsToTimeText(PreviewOffset));
    // The source is forgotten, so the next Play renders it again.
    player_->Clear();
}

} // namespace dvd
