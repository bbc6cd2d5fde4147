// The few libavformat and libavutil functions the verdict calls, loaded when
// an output is first read back. Linked, those libraries bring about 130
// others with them (every codec's library), and each start of either
// program, even `dvdconv --scan` or the title reader, paid for loading them.
// Without the libraries the calls fail as a missing file would.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

namespace {

// Two levels are needed so that an argument such as LIBAVFORMAT_VERSION_MAJOR is expanded to its
// number before it is made a string; with one level, the macro's own name would be quoted instead.
#define VELORA_STRINGIFY2(x) #x
#define VELORA_STRINGIFY(x) VELORA_STRINGIFY2(x)

// Holds one pointer per wrapped function. Each pointer is typed from the header's own declaration,
// so a call through it takes exactly the declared arguments. A null pointer means that the library
// or that symbol was not found.
struct AvLibrary {
    decltype(&::avformat_open_input) openInput = nullptr;
    decltype(&::avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&::avformat_close_input) closeInput = nullptr;
    decltype(&::av_log_default_callback) logDefault = nullptr;
    decltype(&::av_log_format_line2) formatLine = nullptr;
    decltype(&::av_log_set_callback) setCallback = nullptr;
    decltype(&::av_dict_set) dictSet = nullptr;
    decltype(&::av_dict_get) dictGet = nullptr;
    decltype(&::av_dict_free) dictFree = nullptr;
    decltype(&::av_strerror) strError = nullptr;

    AvLibrary()
    {
        // The versions the headers describe: the structures we read must match.
        void *format = ::dlopen("libavformat.so." VELORA_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
                                RTLD_NOW | RTLD_LOCAL);
        void *util = ::dlopen("libavutil.so." VELORA_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                              RTLD_NOW | RTLD_LOCAL);
        // If either library is missing, every pointer stays null and each wrapper below takes its
        // fallback. Neither handle is ever closed, so the resolved pointers stay valid for the
        // rest of the process.
        if (!format || !util)
            return;
        Resolve(format, "avformat_open_input", openInput);
        Resolve(format, "avformat_find_stream_info", findStreamInfo);
        Resolve(format, "avformat_close_input", closeInput);
        Resolve(util, "av_log_default_callback", logDefault);
        Resolve(util, "av_log_format_line2", formatLine);
        Resolve(util, "av_log_set_callback", setCallback);
        Resolve(util, "av_dict_set", dictSet);
        Resolve(util, "av_dict_get", dictGet);
        Resolve(util, "av_dict_free", dictFree);
        Resolve(util, "av_strerror", strError);
    }

    // An absent symbol makes dlsym return null. Each function is therefore checked on its own, and
    // one missing name does not disable the others.
    template <typename Function> static void Resolve(void *library, const char *name, Function &f)
    {
        f = reinterpret_cast<Function>(::dlsym(library, name));
    }
};

// As a function-local static, the libraries are opened on the first call of any wrapper, not at
// program start. The language runs that first construction exactly once, even when threads race to
// it.
const AvLibrary &Av()
{
    static const AvLibrary library;
    return library;
}

} // namespace

extern "C" {

// Each wrapper has the library function's C name, so callers built against the headers link to it.
// It forwards the call when the pointer was found; otherwise it answers as the function's contract
// allows. Here the context is set to null, as on a failed open, and ENOSYS comes back as a
// negative AVERROR code.
int avformat_open_input(AVFormatContext **context, const char *url, const AVInputFormat *format,
                        AVDictionary **options)
{
    if (!Av().openInput) {
        if (context)
            *context = nullptr;
        return AVERROR(ENOSYS);
    }
    return Av().openInput(context, url, format, options);
}

int avformat_find_stream_info(AVFormatContext *context, AVDictionary **options)
{
    return Av().findStreamInfo ? Av().findStreamInfo(context, options) : AVERROR(ENOSYS);
}

void avformat_close_input(AVFormatContext **context)
{
    if (Av().closeInput)
        Av().closeInput(context);
}

void av_log_default_callback(void *context, int level, const char *format, va_list arguments)
{
    if (Av().logDefault)
        Av().logDefault(context, level, format, arguments);
}

int av_log_format_line2(void *context, int level, const char *format, va_list arguments, char *line,
                        int lineSize, int *printPrefix)
{
    if (Av().formatLine)
        return Av().formatLine(context, level, format, arguments, line, lineSize, printPrefix);
    // With no library, the caller gets an empty line, so printing it prints nothing.
    if (line && lineSize > 0)
        line[0] = '\0';
    return 0;
}

void av_log_set_callback(void (*callback)(void *, int, const char *, va_list))
{
    if (Av().setCallback)
        Av().setCallback(callback);
}

int av_dict_set(AVDictionary **dictionary, const char *key, const char *value, int flags)
{
    return Av().dictSet ? Av().dictSet(dictionary, key, value, flags) : AVERROR(ENOSYS);
}

AVDictionaryEntry *av_dict_get(const AVDictionary *dictionary, const char *key,
                               const AVDictionaryEntry *previous, int flags)
{
    // A null result reads to the caller as "no such entry", the same as a missing key.
    return Av().dictGet ? Av().dictGet(dictionary, key, previous, flags) : nullptr;
}

void av_dict_free(AVDictionary **dictionary)
{
    if (Av().dictFree)
        Av().dictFree(dictionary);
}

int av_strerror(int error, char *buffer, size_t size)
{
    if (Av().strError)
        return Av().strError(error, buffer, size);
    // The fallback text still carries the code: AVERROR(ENOSYS), which is -38 on Linux, gives
    // "error -38".
    if (buffer && size > 0)
        std::snprintf(buffer, size, "error %d", error);
    return 0;
}

} // extern "C"
