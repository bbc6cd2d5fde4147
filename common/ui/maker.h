/*
 * Holds the maker's texts, the web site, the two support mail addresses and the list of other
 * programs as compile-time constants for the about box.
 */
#pragma once
// The maker's texts and addresses, kept in one place.

namespace common::maker {

inline constexpr char kName[] = "Velora Software";
inline constexpr char kRights[] = "Copyright (C) 2006-2026 Velora Software.";
inline constexpr char kRightsLine2[] = "All rights reserved.";
inline constexpr char kWebsite[] = "https://velora.example.org/";
inline constexpr char kTechSupport[] = "support@velora.example.org";
inline constexpr char kSalesSupport[] = "sales@velora.example.org";

// One other program's shown name and web page, both pointing at string literals.
struct OtherProgram {
    const char *name;
    const char *page;
};
// The about box reads exactly three entries by index, so this size and that loop have to change
// together.
inline constexpr OtherProgram kOtherPrograms[3] = {
    {"Velora Audio Converter", "https://velora.example.org/audio-converter/"},
    {"Velora Video Joiner", "https://velora.example.org/video-joiner/"},
    {"Velora Screen Recorder", "https://velora.example.org/screen-recorder/"},
};

} // namespace common::maker
