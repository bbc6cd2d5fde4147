/*
 * Loads libmpv at run time and fills an MpvApi table of function pointers from it, once per
 * process. The file comes from VELORA_LIBMPV when that is set, otherwise from the versioned names
 * and then the plain name. Any failure goes into the table's error text, and create is left null,
 * so callers need to test only that one pointer.
 */
#include "dvd/ui/mpv_api.h"

#include <QLibrary>

namespace dvd {

namespace {

// Casts the looked-up symbol to the field's pointer type and returns false when the symbol is
// absent, which leaves the field null.
template <typename Function> bool Resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// libmpv pulls in some 240 shared libraries; linking it made every start of
// the program, also the headless ones, wait for the dynamic loader. It is
// opened on the first use of the preview instead, and stays loaded.
MpvApi LoadMpv()
{
    MpvApi api;
    QLibrary library;
    const QString chosen = qEnvironmentVariable("VELORA_LIBMPV");
    bool loaded = false;
    // A named copy is tried alone, with no fallback to the usual names.
    if (!chosen.isEmpty()) {
        library.setFileName(chosen);
        loaded = library.load();
    } else {
        // The run-time package has only the versioned name.
        for (int version : {2, 1}) {
            // Looks for major version 2 first, then 1.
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
    // The && chain stops at the first missing symbol, so the fields after it stay null.
    const bool complete = Resolve(library, "mpv_create", api.create) &&
                          Resolve(library, "mpv_initialize", api.initialize) &&
                          Resolve(library, "mpv_terminate_destroy", api.terminate_destroy) &&
                          Resolve(library, "mpv_set_option_string", api.set_option_string) &&
                          Resolve(library, "mpv_set_wakeup_callback", api.set_wakeup_callback) &&
                          Resolve(library, "mpv_wait_event", api.wait_event) &&
                          Resolve(library, "mpv_error_string", api.error_string) &&
                          Resolve(library, "mpv_command", api.command) &&
                          Resolve(library, "mpv_set_property_string", api.set_property_string) &&
                          Resolve(library, "mpv_get_property", api.get_property) &&
                          Resolve(library, "mpv_render_context_create", api.render_create) &&
                          Resolve(library, "mpv_render_context_set_update_callback",
                                  api.render_set_update_callback) &&
                          Resolve(library, "mpv_render_context_update", api.render_update) &&
                          Resolve(library, "mpv_render_context_render", api.render) &&
                          Resolve(library, "mpv_render_context_free", api.render_free);
    if (!complete) {
        api.error = "The video player library (libmpv) is not usable: " + library.errorString();
        // Callers test only create, so nulling it makes the whole table unusable even though
        // earlier pointers were resolved.
        api.create = nullptr;
    }
    return api;
}

} // namespace

const MpvApi &Mpv()
{
    // The static is initialised only once, so a failed load is never retried. The QLibrary object
    // dies, but the library stays loaded because unload is never called.
    static const MpvApi api = LoadMpv();
    return api;
}

} // namespace dvd
