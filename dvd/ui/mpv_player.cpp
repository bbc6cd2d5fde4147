#include "dvd/ui/mpv_player.h"

#include <QGuiApplication>

#include <QFile>
#include <QLibrary>
#include <QMetaObject>
#include <QWidget>

#include <clocale>
#include <mpv/client.h>
#include <vector>

namespace dvd {

namespace {

// libmpv pulls in some 240 shared libraries; linking it made every start of
// the program, also the headless ones, wait for the dynamic loader. It is
// opened on the first use of the preview instead, and stays loaded.
struct MpvApi {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_set_property_string) set_property_string = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    QString error; // why it could not be loaded
};

template <typename Function> bool Resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

MpvApi LoadMpv()
{
    MpvApi api;
    QLibrary library;
    const QString chosen = qEnvironmentVariable("VELORA_LIBMPV");
    bool loaded = false;
    if (!chosen.isEmpty()) {
        library.setFileName(chosen);
        loaded = library.load();
    } else {
        // The run-time package has only the versioned name.
        for (int version : {2, 1}) {
            library.setFileNameAndVersion("mpv", version);
            if ((loaded = library.load()))
                break;
        }
        if (!loaded) {
            library.setFileName("mpv");
            loaded = library.load();
        }
    }
    if (!loaded) {
        api.error =
            "The video player library (libmpv) could not be loaded: " + library.errorString();
        return api;
    }
    const bool complete = Resolve(library, "mpv_create", api.create) &&
                          Resolve(library, "mpv_initialize", api.initialize) &&
                          Resolve(library, "mpv_terminate_destroy", api.terminate_destroy) &&
                          Resolve(library, "mpv_set_option_string", api.set_option_string) &&
                          Resolve(library, "mpv_set_wakeup_callback", api.set_wakeup_callback) &&
                          Resolve(library, "mpv_wait_event", api.wait_event) &&
                          Resolve(library, "mpv_error_string", api.error_string) &&
                          Resolve(library, "mpv_command", api.command) &&
                          Resolve(library, "mpv_set_property_string", api.set_property_string) &&
                          Resolve(library, "mpv_get_property", api.get_property);
    if (!complete) {
        api.error = "The video player library (libmpv) is not usable: " + library.errorString();
        api.create = nullptr;
    }
    return api;
}

const MpvApi &Mpv()
{
    static const MpvApi api = LoadMpv();
    return api;
}

} // namespace

MpvPlayer::MpvPlayer(QWidget *video, const QString &videoOutput, const QString &audioOutput,
                     QObject *parent)
    : QObject(parent), video_(video), videoOutput_(videoOutput), audioOutput_(audioOutput)
{
}

MpvPlayer::~MpvPlayer()
{
    if (mpv_)
        Mpv().terminate_destroy(mpv_);
}

bool MpvPlayer::Create()
{
    if (mpv_)
        return true;
    if (!Mpv().create) {
        error_ = Mpv().error;
        return false;
    }
    // libmpv refuses to start unless numbers are written with "."
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = Mpv().create();
    if (!mpv_) {
        error_ = "The video player could not be created.";
        return false;
    }
    const auto option = [this](const char *name, const QString &value) {
        Mpv().set_option_string(mpv_, name, value.toUtf8().constData());
    };
    if (video_) {
        video_->setAttribute(Qt::WA_NativeWindow);
        option("wid", QString::number(video_->winId()));
    }
    if (!videoOutput_.isEmpty())
        option("vo", videoOutput_);
    if (!audioOutput_.isEmpty())
        option("ao", audioOutput_);
    option("terminal", "no");
    option("input-default-bindings", "no");
    option("input-vo-keyboard", "no");
    option("osc", "no");
    option("idle", "yes");
    option("keep-open", "no");
    option("sid", "no");
    if (Mpv().initialize(mpv_) < 0) {
        Mpv().terminate_destroy(mpv_);
        mpv_ = nullptr;
        error_ = "The video player could not be started.";
        return false;
    }
    Mpv().set_wakeup_callback(
        mpv_,
        [](void *context) {
            QMetaObject::invokeMethod(static_cast<MpvPlayer *>(context), "HandleEvents",
                                      Qt::QueuedConnection);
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
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                error_ =
                    QString("The DVD cannot be played: %1").arg(Mpv().error_string(end->error));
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
        error_ = source + " can not be found.";
        return false;
    }
    source_ = source;
    Mpv().set_property_string(mpv_, "dvd-device", QFile::encodeName(source).constData());
    return true;
}

void MpvPlayer::Load(int title, const QString &options)
{
    // mpv counts DVD titles from 0: dvd://0 is title 1.
    QStringList arguments{"loadfile", "dvd://" + QString::number(title - 1), "replace"};
    if (!options.isEmpty())
        arguments << options;
    loaded_ = Command(arguments);
    if (loaded_)
        Mpv().set_property_string(mpv_, "pause", "no");
}

void MpvPlayer::PlayTitle(int title)
{
    Load(title, QString());
}

void MpvPlayer::PlayChapterInTitle(int title, int chapter)
{
    // The --chapter option is gone; start=#N starts at chapter N.
    Load(title, "start=#" + QString::number(chapter));
}

void MpvPlayer::Run()
{
    if (mpv_)
        Mpv().set_property_string(mpv_, "pause", "no");
}

void MpvPlayer::Pause()
{
    if (mpv_)
        Mpv().set_property_string(mpv_, "pause", "yes");
}

void MpvPlayer::Stop()
{
    if (mpv_)
        Command({"stop"});
    loaded_ = false;
}

void MpvPlayer::Clear()
{
    Stop();
    source_.clear();
}

DvdPlayer::State MpvPlayer::CurrentState() const
{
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
    return Command({"seek", QString::number(seconds), "absolute"});
}

void MpvPlayer::SetSubpictureState(bool on)
{
    if (!mpv_)
        return;
    Mpv().set_property_string(mpv_, "sub-visibility", on ? "yes" : "no");
    if (!on)
        Mpv().set_property_string(mpv_, "sid", "no");
}

void MpvPlayer::SelectSubpictureStream(int stream)
{
    // mpv numbers subtitle tracks from 1.
    if (mpv_)
        Mpv().set_property_string(mpv_, "sid", QByteArray::number(stream + 1).constData());
}

double MpvPlayer::Position() const
{
    double position = -1;
    if (!mpv_ || Mpv().get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0)
        return -1;
    return position;
}

// libmpv drawing into the preview's video window; nowhere on the offscreen
// platform. VELORA_MPV_VO and VELORA_MPV_AO choose other outputs.
std::unique_ptr<DvdPlayer> MakeMpvPlayer(QWidget *video)
{
    const bool offscreen = QGuiApplication::platformName() == "offscreen";
    QString vo = qEnvironmentVariable("VELORA_MPV_VO", offscreen ? "null" : "gpu,x11,");
    return std::make_unique<MpvPlayer>(offscreen ? nullptr : video, vo,
                                       qEnvironmentVariable("VELORA_MPV_AO"));
}

} // namespace dvd
