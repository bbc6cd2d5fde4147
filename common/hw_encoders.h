#pragma once
// Hardware video encoders: which of the transcoder's VAAPI, NVENC and QSV
// encoders work on this machine, and the command-line form they need. A
// candidate counts only after a short test encode, because ffmpeg lists
// encoders whose driver or device is absent. Results are cached per
// transcoder binary and render driver in $XDG_CACHE_HOME/velora.

#include <QList>
#include <QString>
#include <QStringList>

namespace common {

struct HwEncoder {
    QString name; // the transcoder's encoder name, e.g. "h264_vaapi"
    bool works = false;
    QString reason; // why it is missing, or how it was found working
};

// Where detection looks; tests point it at a fake transcoder and folders.
struct HwProbeSetup {
    QString transcoder; // the ffmpeg binary
    QString renderNode = "/dev/dri/renderD128";
    QString nvidiaNode = "/dev/nvidiactl";
    QString driverLink = "/sys/class/drm/renderD128/device/driver";
    QString cacheFile; // empty: $XDG_CACHE_HOME/velora/encoders.json
    int timeoutMs = 8000;
};

// The candidates in the order they are listed.
QStringList HwEncoderCandidates();

// Runs the checks now (listed, device present, test encode), without the cache.
QList<HwEncoder> DetectHwEncoders(const HwProbeSetup &setup);

// What identifies a result: the binary's path, size and time, and the render
// node's driver.
QString HwCacheKey(const HwProbeSetup &setup);

// The cached result when it is there, readable and for this key; else false.
bool CachedHwEncoders(const HwProbeSetup &setup, QList<HwEncoder> *encoders);

// The cached result, or a fresh detection that is then cached. Slow when
// detecting: never call it on the window thread.
QList<HwEncoder> HwEncoders(const HwProbeSetup &setup);

// "name\tworks|missing\treason" lines, one per encoder.
QString HwEncoderListing(const QList<HwEncoder> &encoders);

// --list-encoders: prints the listing for the program folder's transcoder
// (from the cache when it is current); exit status 0.
int ListHwEncoders(const QString &programFolder);

// The encoders of a working list that can stand in for a software codec
// ("libx264", "h264", "libx265", "libvpx-vp9", ...): h264_*, hevc_*, vp9_*.
QStringList HwChoicesFor(const QString &codecValue, const QList<HwEncoder> &encoders);

// True when some candidate could stand in for that codec.
bool HwCanStandIn(const QString &codecValue);

// True for a hardware candidate's name.
bool IsHwEncoderName(const QString &name);

// The switches that must come before the input for the options' encoder:
// "-vaapi_device NODE" for a VAAPI encoder, else none.
QStringList HwInputArgs(const QString &options, const QString &renderNode = "/dev/dri/renderD128");

// The options rewritten for the encoder they name: for a VAAPI encoder the
// profile's "-vf" filters, its "-s" size (as a scale) and the upload
// ("format=nv12,hwupload") become one filter chain, and "-pix_fmt" goes (the
// upload fixes the format). Other options come back unchanged.
QString HwOptions(const QString &options);

// What a run claims while an item encodes with the options' hardware
// encoder ("hw:vaapi", "hw:nvenc", "hw:qsv"): one item per device at a time.
// Empty for a software encoder.
QString HwDeviceClaim(const QString &options);

} // namespace common
