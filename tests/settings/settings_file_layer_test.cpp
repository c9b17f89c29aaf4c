/*
 * Holds the test bodies that run once per file layer named by the test parameter, and the helpers
 * that arrange and inspect a real folder behind the layer's back. SetUp installs the layer, enters
 * an empty place and clears the global `settings`; a test then puts entries there, loads, changes
 * a value, saves and compares what entries() lists. The real-folder helpers share the process's
 * current folder and one pair of remembered paths, so setting up and tearing down must alternate.
 * Table tests call startAfresh() between rows to keep that order.
 */
#include "settings_file_layer_test.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "settings.h"

// Stands where a file's bytes would stand in a LayerEntries map, both to say what to make and to
// show what was found. A test file must therefore not have this text as its content.
const char kFolderEntry[] = "(folder)";
const char kPipeEntry[] = "(pipe)";
// Differs from a saved file in letter case, spacing and line ends, and puts PosWindowY under a
// section that does not count. Offset has no $ and so is decimal.
const char kHandEditedFile[] =
    "; my gauge\n[System]\nLIGHT=0\nPosWindowX = -8\nOffset = 9000\n[other]\nPosWindowY = 40\n";
// The comment and the foreign section are gone, and PosWindowY is 0 because its only value stood
// under [other]. Decimal 9000 comes back as hexadecimal $2328 (8192 + 768 + 32 + 8).
const char kHandEditedSaved[] =
    "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\nOffset = $2328\r\n";

namespace {

namespace fs = std::filesystem;

// Written on entering a folder and needed by leaveFolder(). There is room for one folder at a
// time: entering twice without leaving would forget where the process started.
fs::path previousFolder;
fs::path testFolder;

// Builds names like lead-1234-0, then lead-1234-1, until one is new. create_directory returns
// false for a folder that is already there and throws on other errors, so the loop cannot spin on
// a temporary folder that refuses writing.
void enterFreshFolderNamed(const fs::path& lead) {
    previousFolder = fs::current_path();
    unsigned seed = std::random_device{}();
    for (int attempt = 0;; ++attempt) {
        // += appends to the name as it is, where / would start a new path component. Working on
        // the path and not on a narrow string keeps the script characters of the lead intact.
        fs::path name = lead;
        name += "-";
        name += std::to_string(seed);
        name += "-";
        name += std::to_string(attempt);
        testFolder = fs::temp_directory_path() / name;
        if (fs::create_directory(testFolder)) {
            break;
        }
    }
    // The tests pass bare names such as SETTINGS_FILE_NAME, which the system resolves against the
    // current folder.
    fs::current_path(testFolder);
}

void enterFreshFolder() {
    enterFreshFolderNamed("quill-settings");
}

void enterFreshScriptFolder() {
    // In C++20 a u8 literal has its own character type, which path takes as UTF-8 whatever the
    // system's code page is.
    enterFreshFolderNamed(fs::path(u8"quill-settings 日本語 ✈ plane Привет Flüge"));
}

void leaveFolder() {
    // Gives write permission back first, because Windows refuses to delete a read-only file.
    for (const fs::directory_entry& entry : fs::directory_iterator(testFolder)) {
        // fs::permissions follows links: it would change the link's target, or throw where the
        // link leads to nothing or to itself.
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    // Steps out before removing, since Windows does not delete a folder that is a process's
    // current one.
    fs::current_path(previousFolder);
    fs::remove_all(testFolder);
}

void putFolderFile(const char* name, const std::string& bytes) {
    // Binary mode keeps "\n" from becoming "\r\n" on Windows. The stream is a temporary, so the
    // file is closed when the statement ends and the layer can open it at once.
    std::ofstream(name, std::ios::binary) << bytes;
}

void putFolderFolder(const char* name) {
    fs::create_directory(name);
}

void putFullFolderFolder(const char* name) {
    fs::create_directory(name);
    // The file inside makes a plain removal of the folder fail; only a recursive one, as in
    // leaveFolder(), gets rid of it.
    std::ofstream(fs::path(name) / "inside") << "x";
}

// Through the path itself: its narrow form would lose what the code page lacks.
std::string readFolderPath(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const fs::perms kAnyWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

void makeFolderFileReadOnly(const char* name) {
    fs::permissions(name, kAnyWrite, fs::perm_options::remove);
}

bool isFolderFileReadOnly(const char* name) {
    // Read-only means that no write bit at all is left. A missing name counts as not read-only,
    // because its status carries perms::unknown, in which the write bits are set.
    return (fs::status(name).permissions() & kAnyWrite) == fs::perms::none;
}

LayerEntries folderEntries() {
    LayerEntries found;
    // Lists the top level only: a file inside "elsewhere" shows up just as the folder entry
    // "elsewhere".
    for (const fs::directory_entry& entry : fs::directory_iterator(testFolder)) {
        std::string name = entry.path().filename().string();
        // Must be asked before the other kinds, which look through a link: a link to a file would
        // otherwise be listed with its target's bytes.
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[name] = kFolderEntry;
        } else if (!entry.is_regular_file()) {
            found[name] = kPipeEntry; // reading one would wait
        } else {
            found[name] = readFolderPath(entry.path());
        }
    }
    return found;
}

} // namespace

// The pipe and link makers are null on Windows, and tests must check for that before calling them.
// create_symlink takes the target first, so the lambda turns its two arguments round.
const LayerFiles realFolderFiles = {
    .setUp = enterFreshFolder,
    .tearDown = leaveFolder,
    .put = putFolderFile,
    .putFolder = putFolderFolder,
    .putFullFolder = putFullFolderFolder,
#ifdef _WIN32
    .putPipe = nullptr,
    .putLink = nullptr,
#else
    .putPipe = [](const char* name) { mkfifo(name, 0666); },
    .putLink = [](const char* name, const char* target) { fs::create_symlink(target, name); },
#endif
    .read = [](const char* name) { return readFolderPath(name); },
    .makeReadOnly = makeFolderFileReadOnly,
    .isReadOnly = isFolderFileReadOnly,
    .entries = folderEntries,
};

// Copies the table above and changes only the way in; the other helpers work on the current folder
// or on testFolder and need no variant. The copy relies on realFolderFiles being defined earlier
// in the same source file.
const LayerFiles realScriptFolderFiles = [] {
    LayerFiles files = realFolderFiles;
    files.setUp = enterFreshScriptFolder;
    return files;
}();

// The fields are cleared last, so a default such as light = 1 seen after a load was put there by
// that load and is not left from an earlier test.
void SettingsFileLayer::SetUp() {
    settingsFileUsePlatform(GetParam().platform);
    files().setUp();
    settings = Settings{};
}

void SettingsFileLayer::TearDown() {
    // Lets go of a file a load still holds before the folder is removed; on Windows an open file
    // can keep its folder from being deleted.
    releaseSettingsFile();
    files().tearDown();
}

// Gives a table row its own empty place within one test. The final TearDown of the test then pairs
// with the SetUp made here.
void SettingsFileLayer::startAfresh() {
    TearDown();
    SetUp();
}

namespace {

const char kFirstRunText[] =
    "[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n";

TEST_P(SettingsFileLayer, FirstRunCreatesTheSixtyNineByteFileAndNothingElse) {
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.windowX, 0);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 0x9000);
    EXPECT_TRUE(files().entries().empty()) << "loading never creates the file";
    saveSettings();
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kFirstRunText}}));
    // sizeof counts the closing null character, hence the - 1. The lines add up to 10 + 11 + 16 +
    // 16 + 16 = 69 bytes, line ends included.
    EXPECT_EQ(sizeof kFirstRunText - 1, 69u);
    EXPECT_FALSE(files().isReadOnly(SETTINGS_FILE_NAME));
}

TEST_P(SettingsFileLayer, HandEditedFileIsReadAndReplaced) {
    files().put(SETTINGS_FILE_NAME, kHandEditedFile);
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    // The 40 in the text stands under [other] and must not be taken.
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings();
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kHandEditedSaved}}));
}

TEST_P(SettingsFileLayer, ReadOnlyFileIsReadAndLeftUnchanged) {
    files().put(SETTINGS_FILE_NAME, kHandEditedFile);
    files().makeReadOnly(SETTINGS_FILE_NAME);
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    // A changed value makes the saved text differ from the loaded one, so a save that wrote after
    // all would show.
    settings.windowX = 400;
    saveSettings();
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kHandEditedFile}}));
    EXPECT_TRUE(files().isReadOnly(SETTINGS_FILE_NAME));
}

TEST_P(SettingsFileLayer, AFolderInTheFilesPlaceIsNeitherReadNorReplaced) {
    files().putFolder(SETTINGS_FILE_NAME);
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    saveSettings();
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kFolderEntry}}));
}

// Used only to say what to make. entries() does not look inside folders and reports a full one as
// kFolderEntry, which is why the `after` columns use that.
const char kFullFolderEntry[] = "(full folder)";

// `before` is built first and `readOnly` applied to it; `after` is the complete listing expected
// once a load and a save have run, so an extra entry fails too.
struct LeftoverCase {
    const char* name;
    LayerEntries before; // kFolderEntry, kFullFolderEntry for folders
    std::vector<std::string> readOnly;
    LayerEntries after;
};

// What a save could not clean up is removed by the next one, or where it cannot be, bypassed;
// the new file takes over none of its attributes.
TEST_P(SettingsFileLayer, WhatAnEarlierSaveLeftIsRemovedOrBypassed) {
    const std::string ini = SETTINGS_FILE_NAME, tmp = SETTINGS_TEMPORARY_NAME,
                      bak = SETTINGS_BACKUP_NAME, tmp2 = SETTINGS_TEMPORARY_NAME_2,
                      bak2 = SETTINGS_BACKUP_NAME_2;
    const std::string old = "[system]\nPosWindowX = 12\n";
    const std::string saved =
        "[system]\r\nlight = 1\r\nPosWindowX = 99\r\nPosWindowY = 0\r\nOffset = $9000\r\n";
    // The new text is 70 bytes long. A 500-byte leftover that was overwritten without being cut
    // would leave a tail of semicolons behind it. The partial file says light = 0 while the result
    // has light = 1, so it was not read while the real file stood there.
    const LeftoverCase cases[] = {
        {"a partial temporary file",
         {{ini, old}, {tmp, "[system]\r\nlight = 0\r\nPosWi"}},
         {},
         {{ini, saved}}},
        {"a backup beside the file", {{ini, old}, {bak, old}}, {}, {{ini, saved}}},
        {"both, no file in place", {{tmp, saved}, {bak, old}}, {}, {{ini, saved}}},
        {"a long temporary file, no file in place",
         {{tmp, std::string(500, ';')}},
         {},
         {{ini, saved}}},
        {"all three, the temporary file longer than the new text",
         {{ini, old}, {tmp, std::string(500, ';')}, {bak, old}},
         {},
         {{ini, saved}}},
        {"read-only leftovers", {{ini, old}, {tmp, "x"}, {bak, old}}, {tmp, bak}, {{ini, saved}}},
        {"empty folders under both names",
         {{ini, old}, {tmp, kFolderEntry}, {bak, kFolderEntry}},
         {},
         {{ini, saved}}},
        {"a full folder under the temporary name, a read-only one under the second",
         {{ini, old}, {tmp, kFullFolderEntry}, {tmp2, "x"}},
         {tmp2},
         {{ini, saved}, {tmp, kFolderEntry}}},
        {"full folders under the first names",
         {{ini, old}, {tmp, kFullFolderEntry}, {bak, kFullFolderEntry}},
         {},
         {{ini, saved}, {tmp, kFolderEntry}, {bak, kFolderEntry}}},
        {"a pipe under the temporary name", {{ini, old}, {tmp, kPipeEntry}}, {}, {{ini, saved}}},
        {"full folders under both temporary names: the file is left alone",
         {{ini, old}, {tmp, kFullFolderEntry}, {tmp2, kFullFolderEntry}},
         {},
         {{ini, old}, {tmp, kFolderEntry}, {tmp2, kFolderEntry}}},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // count() comes before at(), which throws for rows that have no temporary file.
        if (files().putPipe == nullptr && c.before.count(tmp) && c.before.at(tmp) == kPipeEntry) {
            continue; // made by the Wine tests there
        }
        startAfresh();
        for (const auto& entry : c.before) {
            if (entry.second == kFolderEntry) {
                files().putFolder(entry.first.c_str());
            } else if (entry.second == kPipeEntry) {
                files().putPipe(entry.first.c_str());
            } else if (entry.second == kFullFolderEntry) {
                files().putFullFolder(entry.first.c_str());
            } else {
                files().put(entry.first.c_str(), entry.second);
            }
        }
        // Done after all contents are in place, since a read-only file could no longer be filled.
        for (const std::string& name : c.readOnly) {
            files().makeReadOnly(name.c_str());
        }
        loadSettings();
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(files().entries(), c.after);
        EXPECT_FALSE(files().isReadOnly(SETTINGS_FILE_NAME));
    }
}

TEST_P(SettingsFileLayer, APipeIsNeitherWaitedOnReadNorWritten) {
    if (files().putPipe == nullptr) {
        GTEST_SKIP() << "no pipes made here";
    }
    // Opening a pipe to read normally waits for a writer, so a layer that opened it in the plain
    // way would hang here and not fail.
    files().putPipe(SETTINGS_FILE_NAME);
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.ringOffset, 0x9000);
    settings.windowX = 99;
    saveSettings();
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kPipeEntry}}));
}

// A pilot's one file for several folders: the link stays and points where it did, its target
// has the new text, nothing is left beside either.
TEST_P(SettingsFileLayer, ALinkIsWrittenThroughNeverMoved) {
    if (files().putLink == nullptr) {
        GTEST_SKIP() << "no links made here";
    }
    const char target[] = "elsewhere/shared.ini";
    files().putFolder("elsewhere");
    files().put(target, kHandEditedFile);
    files().putLink(SETTINGS_FILE_NAME, target);
    loadSettings();
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings();
    // The listing shows the top level, so a temporary or backup file left beside the link would
    // appear as a third entry.
    const LayerEntries linked = {{SETTINGS_FILE_NAME, std::string("-> ") + target},
                                 {"elsewhere", kFolderEntry}};
    EXPECT_EQ(files().entries(), linked);
    EXPECT_EQ(files().read(target), kHandEditedSaved);
    // A value that is in neither text, so the -8 below can only come from reading the file again.
    settings.windowX = 5;
    loadSettings();
    EXPECT_EQ(settings.windowX, -8) << "read back through the link";
}

struct LeftoverLinkCase {
    const char* name;
    // Null means the leftover's own name, which makes a link that leads to itself.
    const char* target; // relative to the gauge's folder
};

// A leftover name that a link holds: removing it must never reach what it leads to, and where
// the link itself cannot be removed, the save goes round it.
TEST_P(SettingsFileLayer, ALeftoverLinkIsNeverFollowed) {
    if (files().putLink == nullptr) {
        GTEST_SKIP() << "no links made here";
    }
    const char kept[] = "[system]\r\nPosWindowX = 77\r\n";
    const std::string saved =
        "[system]\r\nlight = 0\r\nPosWindowX = 99\r\nPosWindowY = 0\r\nOffset = $2328\r\n";
    const LeftoverLinkCase links[] = {
        {"to a file elsewhere", "elsewhere/precious.ini"},
        {"to the file itself", SETTINGS_FILE_NAME},
        {"to nothing", "elsewhere/none"},
        {"to itself", nullptr},
    };
    for (const char* leftover : {SETTINGS_TEMPORARY_NAME, SETTINGS_BACKUP_NAME,
                                 SETTINGS_TEMPORARY_NAME_2, SETTINGS_BACKUP_NAME_2}) {
        for (const LeftoverLinkCase& c : links) {
            SCOPED_TRACE(std::string(leftover) + " a link " + c.name);
            startAfresh();
            files().putFolder("elsewhere");
            files().put("elsewhere/precious.ini", kept);
            files().put(SETTINGS_FILE_NAME, kHandEditedFile);
            files().putLink(leftover, c.target != nullptr ? c.target : leftover);
            // The second run meets whatever the first one left, perhaps the link itself. It must
            // read the 99 saved by the first run, where the first read -8 from the hand-edited
            // text.
            for (int run = 0; run < 2; ++run) {
                loadSettings();
                EXPECT_EQ(settings.windowX, run == 0 ? -8 : 99);
                settings.windowX = 99;
                saveSettings();
                EXPECT_EQ(files().read(SETTINGS_FILE_NAME), saved);
                EXPECT_EQ(files().read("elsewhere/precious.ini"), kept);
                LayerEntries left = files().entries();
                left.erase(SETTINGS_FILE_NAME);
                left.erase("elsewhere");
                left.erase(leftover); // removed, or passed by
                // The message is evaluated only on failure, when the map has a first element to
                // name.
                EXPECT_TRUE(left.empty()) << "left behind: " << left.begin()->first;
            }
        }
    }
}

struct TemporaryCopyCase {
    const char* name;
    LayerEntries before;
    int32_t windowX;
    int32_t size;
};

// With "Tarnwick.ini" gone, an interrupted save's temporary file is read only when it is the
// whole text its writer wrote; a text cut before its last line ("Size") is not, and the backup
// it was replacing is read instead.
TEST_P(SettingsFileLayer, ATemporaryCopyIsReadOnlyWhenWhole) {
    const std::string tmp = SETTINGS_TEMPORARY_NAME, bak = SETTINGS_BACKUP_NAME;
    // These bytes are a whole text if no size was chosen and a cut one if a size was, so the
    // temporary file alone cannot settle which it is.
    const std::string five =
        "[system]\r\nlight = 1\r\nPosWindowX = 50\r\nPosWindowY = 0\r\nOffset = $9000\r\n";
    const std::string six = five + "Size = 150\r\n";
    const std::string oldSized = "[system]\r\nPosWindowX = 12\r\nSize = 150\r\n";
    const std::string old = "[system]\r\nPosWindowX = 12\r\n";
    // The second and third rows hold the same temporary file. Beside a backup with Size = 150 it
    // counts as cut, giving 12 and 150; beside one without a size it is whole, giving 50 and 0.
    // "Size = 1" would pass for a number if it were believed, so a last line without its line end
    // is refused, even when it already reads 150.
    const TemporaryCopyCase cases[] = {
        {"whole, with the size", {{tmp, six}, {bak, oldSized}}, 50, 150},
        {"cut before the size", {{tmp, five}, {bak, oldSized}}, 12, 150},
        {"whole, no size chosen", {{tmp, five}, {bak, old}}, 50, 0},
        {"cut inside the size line", {{tmp, five + "Size = 1"}, {bak, oldSized}}, 12, 150},
        {"the size line without its end", {{tmp, five + "Size = 150"}, {bak, oldSized}}, 12, 150},
    };
    for (const TemporaryCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        for (const auto& entry : c.before) {
            files().put(entry.first.c_str(), entry.second);
        }
        loadSettings();
        EXPECT_EQ(settings.windowX, c.windowX);
        EXPECT_EQ(settings.size, c.size);
        saveSettings();
        LayerEntries left = files().entries();
        ASSERT_EQ(left.size(), 1u) << "the save leaves the file alone";
        // Clears the record so that the second load has to bring the values from the file just
        // saved.
        settings = Settings{};
        loadSettings();
        EXPECT_EQ(settings.windowX, c.windowX) << "saved";
        EXPECT_EQ(settings.size, c.size) << "saved";
    }
}

// The same through a link: its target is the copy the temporary file stands in for.
TEST_P(SettingsFileLayer, ATemporaryCopyBesideALinkIsReadOnlyWhenWhole) {
    if (files().putLink == nullptr) {
        GTEST_SKIP() << "no links made here";
    }
    const std::string five =
        "[system]\r\nlight = 1\r\nPosWindowX = 50\r\nPosWindowY = 0\r\nOffset = $9000\r\n";
    const std::string target = "[system]\r\nPosWindowX = 12\r\nSize = 150\r\n";
    // The target has a size, so five lines are a cut text and the target's 12 is read; with the
    // sixth line the temporary file's 50 wins. The size is 150 either way.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut before the size" : "whole");
        startAfresh();
        files().putFolder("elsewhere");
        files().put("elsewhere/shared.ini", target);
        files().putLink(SETTINGS_FILE_NAME, "elsewhere/shared.ini");
        files().put(SETTINGS_TEMPORARY_NAME, cut ? five : five + "Size = 150\r\n");
        loadSettings();
        EXPECT_EQ(settings.windowX, cut ? 12 : 50);
        EXPECT_EQ(settings.size, 150);
    }
}

struct ReadCase {
    size_t size;
    bool read;
};

TEST_P(SettingsFileLayer, ReadingStopsShortOfAFileOverTheLimit) {
    // Read with a limit of 10: a file of exactly 10 bytes passes, 11 is refused, and an empty file
    // is a successful read of nothing.
    const ReadCase cases[] = {{0, true}, {9, true}, {10, true}, {11, false}, {5000, false}};
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.size);
        files().put(SETTINGS_FILE_NAME, std::string(c.size, 'x'));
        void* file;
        ASSERT_EQ(layer().openExisting(SETTINGS_FILE_NAME, SETTINGS_OPEN_READ_SHARE_READ, &file),
                  SETTINGS_OPENED);
        std::string bytes;
        EXPECT_EQ(layer().readWhole(file, 10, &bytes), c.read);
        EXPECT_LE(bytes.size(), 10u);
        // Closed before the next row writes the same name again.
        EXPECT_TRUE(layer().closeFile(file));
    }
}

TEST_P(SettingsFileLayer, AMissingFileIsToldFromOneThatCannotBeOpened) {
    void* file;
    // A missing folder on the way gives the same answer as a missing file.
    for (const char* name : {SETTINGS_FILE_NAME, "no folder/" SETTINGS_FILE_NAME}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(layer().openExisting(name, SETTINGS_OPEN_READ_SHARE_READ, &file),
                  SETTINGS_NOT_FOUND);
    }
    // Something is there now, so the answer must differ: after "not found" a save may create the
    // file, while whatever else holds the name is to be left alone.
    files().putFolder(SETTINGS_FILE_NAME);
    EXPECT_EQ(layer().openExisting(SETTINGS_FILE_NAME, SETTINGS_OPEN_READ_WRITE_SHARE_READ, &file),
              SETTINGS_NOT_OPENED);
}

} // namespace
