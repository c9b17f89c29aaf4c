// The text of "Tarnwick.ini" on a plain byte buffer: reading it into `Settings` and building the
// bytes a save writes. No file access here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings.h"

// The longest text buildSettingsText can produce, with room to spare.
constexpr size_t SETTINGS_TEXT_MAX = 128;

// The number rule of "Offset" (decimal, "$" hexadecimal or "%" binary, wrapping at 64 bits) on
// a C string; 0 for null.
int64_t parseSettingsNumber(const char* text);
// "$" and the low 16 bits in upper-case hexadecimal; `out` takes at least 6 bytes.
void formatOffsetText(int64_t value, char* out);
// The integer rule of "light", "PosWindowX" and "PosWindowY", held to the signed 32-bit range.
int32_t parseSettingsInteger(const char* value, size_t size);
// The bounds of the "Size" key: the client area's side in physical pixels, 50 % to 400 % of the
// gauge at 100 %.
constexpr int32_t SETTINGS_SIZE_MIN = 133;
constexpr int32_t SETTINGS_SIZE_MAX = 1064;
// Sets every field of `out` from a whole file's bytes, defaults for what is missing. A file saved
// as UTF-16 is narrowed to single bytes in place first, so `bytes` may be changed.
void readSettingsText(char* bytes, size_t size, Settings* out);
// The five CR LF lines for `in`, and a sixth, "Size", when it has a chosen size; returns their
// length. `out` takes SETTINGS_TEXT_MAX bytes.
size_t buildSettingsText(const Settings& in, char* out);
