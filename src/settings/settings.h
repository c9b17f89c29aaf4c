// The settings file "Tarnwick.ini": window position, light option and ring offset between runs.
#pragma once

#include <cstdint>

#define SETTINGS_FILE_NAME "Tarnwick.ini"
#define SETTINGS_GROUP "system"

// Fills all of `settings` from the file (defaults for what is missing) and keeps the file held.
void loadSettings();
// Releases the held file and replaces it with the text of the current `settings`; writes nothing
// when the last load found the file but could not read it.
void saveSettings();
// Lets the held file go without writing it (the start-up failure path).
void releaseSettingsFile();
