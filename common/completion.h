#pragma once

namespace common {

// Asks systemd-logind to power the computer off (not interactively). Any
// failure, including no system bus or no logind, is silent.
void PowerOff();

}  // namespace common
