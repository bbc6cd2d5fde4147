#include "dvd/ui/mpv_player.h"

#include "common/user_folders.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/task_tree.h"
#include "dvd/disc/title_marks.h"
#include "dvd/ui/mpv_api.h"
#include "dvd/ui/title_check.h"
#include "dvd/ui/video_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <clocale>
#include <utility>
#include <vector>

namespace dvd {

MpvPlayer::MpvPlayer(QWidget *video, const QString &videoOutput, const QString &audioOutput,
                     QObject *parent)
    : QObject(parent), view_(qobject_cast<TVideoView *>(video)), videoOutput_(videoOutput),
      audioOutput_(audioOutput), reader_(QCoreApplication::applicationDirPath() + "/dvdconv")
{
    connect(&check_, &TTitleCheck::Done, this, &MpvPlayer::Checked);
}

MpvPlayer::~MpvPlayer()
{
    if (!mpv_)
        return;
    // The render context goes before the player it belongs to.
    if (view_)
        view_->Detach();
    Mpv().set_wakeup_callback(mpv_, nullptr, nullptr);
    Mpv().terminate_destroy(mpv_);
}

void MpvPlayer::Fail(const QString &error)
{
    error_ = error;
    if (view_)
        view_->ShowProblem(error);
}

bool MpvPlayer::Create()
{
    if (mpv_)
        return true;
    if (!Mpv().create) {
        Fail(Mpv().error);
        return false;
    }
    // libmpv refuses to start unless numbers are written with "."
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = Mpv().create();
    if (!mpv_) {
        Fail("The video player could not be created.");
        return false;
    }
    const auto option = [this](const char *name, const QString &value) {
        Mpv().set_option_string(mpv_, name, value.toUtf8().constData());
    };
    // The picture goes through the render API only: no window of ours is
    // handed over, which embedding could do on X11 alone.
    const QString vo = view_ ? QString("libmpv") : videoOutput_;
    if (!vo.isEmpty())
        option("vo", vo);
    if (!audioOutput_.isEmpty())
        option("ao", audioOutput_);
    option("terminal", "no");
    option("input-default-bindings", "no");
    option("input-vo-keyboard", "no");
    option("osc", "no");
    option("idle", "yes");
    option("keep-open", "no");
    option("sid", "no");
    option("sub-visibility", "yes");
    option("gpu-hwdec-interop", "no"); // the preview decodes in software; no driver probing
    QString error;
    if (Mpv().initialize(mpv_) < 0)
        error = "The video player could not be started.";
    else if (view_ && !view_->Attach(mpv_, &error) && error.isEmpty())
        error = "The video player cannot draw the picture.";
    if (!error.isEmpty()) {
        Mpv().terminate_destroy(mpv_);
        mpv_ = nullptr;
        Fail(error);
        return false;
    }
    Mpv().set_wakeup_callback(
        mpv_,
        [](void *context) {
            // On one of libmpv's threads: only a queued call to ours.
            auto *player = static_cast<MpvPlayer *>(context);
            QMetaObject::invokeMethod(
                player, [player] { player->HandleEvents(); }, Qt::QueuedConnection);
        },
        this);
    return true;
}

void MpvPlayer::HandleEvents()
{
    while (mpv_) {
        mpv_event *event = Mpv().wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id == MPV_EVENT_FILE_LOADED) {
            loading_ = false;
        } else if (event->event_id == MPV_EVENT_END_FILE) {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            // The window sees the end through CurrentState, and why through LastError.
            if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                Fail(QString("The DVD cannot be played: %1").arg(Mpv().error_string(end->error)));
            else if (end && end->reason == MPV_END_FILE_REASON_EOF)
                error_.clear(); // a clean end: an earlier failed seek is no reason
        }
    }
}

bool MpvPlayer::Command(const QStringList &arguments)
{
    if (!mpv_)
        return false;
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(argument.toUtf8());
    std::vector<const char *> pointers;
    for (const QByteArray &argument : bytes)
        pointers.push_back(argument.constData());
    pointers.push_back(nullptr);
    const int result = Mpv().command(mpv_, pointers.data());
    if (result < 0)
        error_ = Mpv().error_string(result);
    return result >= 0;
}

bool MpvPlayer::Render(const QString &source)
{
    if (!Create())
        return false;
    if (!QFile::exists(source)) {
        Fail(source + " can not be found.");
        return false;
    }
    // The player opens what our own reader accepted: a disc whose information
    // files were replaced by their backups is played from a stand-in folder,
    // as the conversions read it.
    TaskTreeModel tree;
    TDVDInformation info;
    const DvdLoadResult loaded = LoadDVD(DvdSourceFor(source), tree, info);
    if (!loaded.ok) {
        Fail(loaded.error);
        return false;
    }
    const QString cache = common::CacheFolder();
    const QString parent = cache.isEmpty() ? QDir::tempPath() : cache;
    QDir().mkpath(parent);
    library_ = std::make_unique<LibrarySource>(info, parent);
    // Checks hold for this disc: the same folder with other information
    // files (another disc in the drive) is checked anew.
    if (const QString disc = DiscKey(source, info); disc != checkedDisc_) {
        checkedTitles_.clear();
        checkedDisc_ = disc;
    }
    source_ = source;
    error_.clear();
    if (view_)
        view_->ShowProblem(QString());
    Mpv().set_property_string(mpv_, "dvd-device", QFile::encodeName(library_->Path()).constData());
    return true;
}

bool MpvPlayer::Load(int title, const QString &options)
{
    if (!mpv_ || source_.isEmpty())
        return false;
    if (checkedTitles_.contains(title))
        return LoadChecked(title, options);
    // The window goes on while the child reads; the title loads once it passed.
    pendingTitle_ = title;
    pendingOptions_ = options;
    pausedWhileChecking_ = false;
    check_.Start(reader_, source_, title, readerSeconds_);
    return true;
}

void MpvPlayer::Checked(const QString &problem)
{
    const int title = std::exchange(pendingTitle_, 0);
    if (title == 0)
        return;
    bool playing = false;
    if (!problem.isEmpty()) {
        Fail(QString("The preview cannot play title %1: %2").arg(title).arg(problem));
    } else {
        checkedTitles_.insert(title);
        playing = LoadChecked(title, pendingOptions_);
        if (playing && pausedWhileChecking_)
            Pause();
    }
    if (!playing && stopped_)
        stopped_();
}

bool MpvPlayer::LoadChecked(int title, const QString &options)
{
    if (view_)
        view_->AcceptFrames();
    // mpv counts DVD titles from 0: dvd://0 is title 1.
    loadArguments_ = QStringList{"loadfile", "dvd://" + QString::number(title - 1), "replace"};
    loadOptions_ = options;
    loaded_ = LoadFile();
    if (!loaded_) {
        Fail(error_);
        return false;
    }
    Mpv().set_property_string(mpv_, "pause", "no");
    return true;
}

bool MpvPlayer::PlayTitle(int title)
{
    return Load(title, QString());
}

bool MpvPlayer::PlayChapterInTitle(int title, int chapter)
{
    // The --chapter option is gone; start=#N starts at chapter N.
    return Load(title, "start=#" + QString::number(chapter));
}

void MpvPlayer::Run()
{
    pausedWhileChecking_ = false;
    if (mpv_)
        Mpv().set_property_string(mpv_, "pause", "no");
}

void MpvPlayer::Pause()
{
    if (pendingTitle_ > 0)
        pausedWhileChecking_ = true;
    if (mpv_)
        Mpv().set_property_string(mpv_, "pause", "yes");
}

void MpvPlayer::Stop()
{
    check_.Cancel();
    pendingTitle_ = 0;
    if (mpv_)
        Command({"stop"});
    loaded_ = false;
    loading_ = false;
    if (view_)
        view_->Clear();
}

void MpvPlayer::Clear()
{
    Stop();
    source_.clear();
    library_.reset();
}

DvdPlayer::State MpvPlayer::CurrentState() const
{
    if (pendingTitle_ > 0)
        return pausedWhileChecking_ ? State::Paused : State::Playing;
    if (!mpv_ || !loaded_)
        return State::Stopped;
    int idle = 0;
    Mpv().get_property(mpv_, "idle-active", MPV_FORMAT_FLAG, &idle);
    if (idle)
        return State::Stopped;
    int paused = 0;
    Mpv().get_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused);
    return paused ? State::Paused : State::Playing;
}

bool MpvPlayer::PlayAtTime(int seconds)
{
    if (pendingTitle_ > 0)
        return false; // nothing loaded yet to seek in
    return Command({"seek", QString::number(seconds), "absolute"});
}

QByteArray MpvPlayer::SubtitleTrack() const
{
    // mpv numbers subtitle tracks from 1.
    return subtitle_ < 0 ? QByteArray("no") : QByteArray::number(subtitle_ + 1);
}

bool MpvPlayer::LoadFile()
{
    // The subtitle goes with the file: chosen later, its first packets may
    // already lie behind what the demuxer has read.
    loadedSubtitle_ = SubtitleTrack();
    const QString options = loadOptions_.isEmpty() ? QString() : loadOptions_ + ",";
    loading_ = Command(loadArguments_ + QStringList{options + "sid=" + loadedSubtitle_});
    return loading_;
}

void MpvPlayer::ApplySubtitle()
{
    // A title still being checked takes the choice when it loads.
    if (!mpv_ || pendingTitle_ > 0)
        return;
    // Chosen while the title loads (the window chooses right after Play):
    // the load starts again with it, before anything was shown.
    if (loading_ && SubtitleTrack() != loadedSubtitle_) {
        LoadFile();
        return;
    }
    Mpv().set_property_string(mpv_, "sid", SubtitleTrack().constData());
}

void MpvPlayer::SetSubpictureState(bool on)
{
    if (!on)
        subtitle_ = -1;
    else if (subtitle_ < 0)
        subtitle_ = 0;
    ApplySubtitle();
}

void MpvPlayer::SelectSubpictureStream(int stream)
{
    subtitle_ = stream;
    ApplySubtitle();
}

double MpvPlayer::Position() const
{
    // While a title loads, mpv may still give the time of the one before.
    double position = -1;
    if (!mpv_ || loading_ || Mpv().get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0)
        return -1;
    return position;
}

// libmpv drawing into the preview's video area on every platform; the
// program folder's dvdconv checks a title first. VELORA_MPV_AO chooses
// another sound output.
std::unique_ptr<DvdPlayer> MakeMpvPlayer(QWidget *video, const QString &programFolder)
{
    auto player =
        std::make_unique<MpvPlayer>(video, QString(), qEnvironmentVariable("VELORA_MPV_AO"));
    player->SetTitleReader(programFolder + "dvdconv");
    return player;
}

} // namespace dvd
