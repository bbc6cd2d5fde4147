#pragma once
// libmpv's functions as the preview uses them, resolved from the library
// when the preview is first used (VELORA_LIBMPV names another copy of it).

#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace dvd {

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
    decltype(&::mpv_render_context_create) render_create = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_set_update_callback = nullptr;
    decltype(&::mpv_render_context_update) render_update = nullptr;
    decltype(&::mpv_render_context_render) render = nullptr;
    decltype(&::mpv_render_context_free) render_free = nullptr;
    QString error; // why it could not be loaded
};

// Loads the library on the first call; create is null when it cannot be used.
const MpvApi &Mpv();

} // namespace dvd
