// The settings file "Tarnwick.ini": window position, light option and ring offset between runs.
#pragma once

#include <cstdint>

#define SETTINGS_FILE_NAME "Tarnwick.ini"
#define SETTINGS_GROUP "system"

// The persisted values; all 0 until loadSettings fills them.
struct Settings {
    int8_t light;    // non-zero: the glow may be drawn while the aircraft's lights are on
    int32_t windowX; // outer frame, screen pixels
    int32_t windowY;
    int64_t ringOffset; // only its low 32 bits address the simulator
    int32_t size;       // the client area's side chosen in the file, physical pixels; 0: none
};

// Fills all of `settings` from the file (defaults for what is missing) and keeps the file held.
void loadSettings(Settings* settings);
// Releases the held file and replaces it with the text of `settings`; writes nothing when the
// last load found the file but could not read it.
void saveSettings(const Settings& settings);
// Lets the held file go without writing it (the start-up failure path).
void releaseSettingsFile();
