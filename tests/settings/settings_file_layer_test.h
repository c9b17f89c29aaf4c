// What every settings file layer must do: one suite, which each layer's test program runs
// against its layer (the in-memory double, POSIX natively, Win32 under Wine).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "settings_file.h"

// Every entry where a layer works, by name, with its bytes; a folder holds kFolderEntry, a
// pipe kPipeEntry, a link "-> " and where it points.
using LayerEntries = std::map<std::string, std::string>;
extern const char kFolderEntry[];
extern const char kPipeEntry[];

// Arranges and looks at what lies behind a layer, without going through the layer.
struct LayerFiles {
    // An empty place to work in, current from now on.
    void (*setUp)();
    // Removes the place with all it holds, read-only files too.
    void (*tearDown)();
    // Writes `bytes` as the whole file `name`.
    void (*put)(const char* name, const std::string& bytes);
    void (*putFolder)(const char* name);
    // A folder with a file in it, which cannot be removed as it is.
    void (*putFullFolder)(const char* name);
    // Null where the layer's tests cannot make these (Win32 under Wine: the Wine tests do).
    void (*putPipe)(const char* name);
    void (*putLink)(const char* name, const char* target);
    // The bytes of the file `name`, through a link.
    std::string (*read)(const char* name);
    void (*makeReadOnly)(const char* name);
    bool (*isReadOnly)(const char* name);
    LayerEntries (*entries)();
};

// A file as a pilot might edit it, and what a save makes of it.
extern const char kHandEditedFile[];
extern const char kHandEditedSaved[];

// The real file system, in a fresh folder under the system's temporary one.
extern const LayerFiles realFolderFiles;
// The same, in a folder whose name holds Japanese, Cyrillic, a symbol and a Latin letter that
// no single ANSI code page has together.
extern const LayerFiles realScriptFolderFiles;

struct FileLayer {
    const char* name;
    const SettingsFilePlatform* platform;
    const LayerFiles* files;
};

inline void PrintTo(const FileLayer& layer, std::ostream* out) {
    *out << layer.name;
}

// Each test with the layer installed over an empty place and the settings record zeroed.
// A layer's own tests derive from it.
class SettingsFileLayer : public ::testing::TestWithParam<FileLayer> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lets go of the file and starts again in an empty place.
    void startAfresh();

    const SettingsFilePlatform& layer() const {
        return *GetParam().platform;
    }
    const LayerFiles& files() const {
        return *GetParam().files;
    }
};
