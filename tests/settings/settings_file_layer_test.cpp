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

const char FOLDER_ENTRY[] = "(folder)";
const char PIPE_ENTRY[] = "(pipe)";
const char HAND_EDITED_FILE[] =
    "; my gauge\n[System]\nLIGHT=0\nPosWindowX = -8\nOffset = 9000\n[other]\nPosWindowY = 40\n";
const char HAND_EDITED_SAVED[] =
    "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\nOffset = $2328\r\n";

namespace {

Settings settings; // what the gauge loads and saves

namespace fs = std::filesystem;

fs::path previousFolder;
fs::path testFolder;

void enterFreshFolder() {
    previousFolder = fs::current_path();
    unsigned seed = std::random_device{}();
    for (int attempt = 0;; ++attempt) {
        testFolder = fs::temp_directory_path() /
                     ("quill-settings-" + std::to_string(seed) + "-" + std::to_string(attempt));
        if (fs::create_directory(testFolder)) {
            break;
        }
    }
    fs::current_path(testFolder);
}

void leaveFolder() {
    for (const fs::directory_entry& entry : fs::directory_iterator(testFolder)) {
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    fs::current_path(previousFolder);
    fs::remove_all(testFolder);
}

void putFolderFile(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

void putFolderFolder(const char* name) {
    fs::create_directory(name);
}

void putFullFolderFolder(const char* name) {
    fs::create_directory(name);
    std::ofstream(fs::path(name) / "inside") << "x";
}

std::string readFolderFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const fs::perms ANY_WRITE =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

void makeFolderFileReadOnly(const char* name) {
    fs::permissions(name, ANY_WRITE, fs::perm_options::remove);
}

bool isFolderFileReadOnly(const char* name) {
    return (fs::status(name).permissions() & ANY_WRITE) == fs::perms::none;
}

LayerEntries folderEntries() {
    LayerEntries found;
    for (const fs::directory_entry& entry : fs::directory_iterator(testFolder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[name] = FOLDER_ENTRY;
        } else if (!entry.is_regular_file()) {
            found[name] = PIPE_ENTRY; // reading one would wait
        } else {
            found[name] = readFolderFile(entry.path().string().c_str());
        }
    }
    return found;
}

} // namespace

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
    .read = readFolderFile,
    .makeReadOnly = makeFolderFileReadOnly,
    .isReadOnly = isFolderFileReadOnly,
    .entries = folderEntries,
};

void SettingsFileLayer::SetUp() {
    settingsFileUsePlatform(GetParam().platform);
    files().setUp();
    settings = Settings{};
}

void SettingsFileLayer::TearDown() {
    releaseSettingsFile();
    files().tearDown();
}

void SettingsFileLayer::startAfresh() {
    TearDown();
    SetUp();
}

namespace {

const char FIRST_RUN_TEXT[] =
    "[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n";

TEST_P(SettingsFileLayer, FirstRunCreatesTheSixtyNineByteFileAndNothingElse) {
    loadSettings(&settings);
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.windowX, 0);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 0x9000);
    EXPECT_TRUE(files().entries().empty()) << "loading never creates the file";
    saveSettings(settings);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, FIRST_RUN_TEXT}}));
    EXPECT_EQ(sizeof FIRST_RUN_TEXT - 1, 69u);
    EXPECT_FALSE(files().isReadOnly(SETTINGS_FILE_NAME));
}

TEST_P(SettingsFileLayer, HandEditedFileIsReadAndReplaced) {
    files().put(SETTINGS_FILE_NAME, HAND_EDITED_FILE);
    loadSettings(&settings);
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings(settings);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, HAND_EDITED_SAVED}}));
}

TEST_P(SettingsFileLayer, ReadOnlyFileIsReadAndLeftUnchanged) {
    files().put(SETTINGS_FILE_NAME, HAND_EDITED_FILE);
    files().makeReadOnly(SETTINGS_FILE_NAME);
    loadSettings(&settings);
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    settings.windowX = 400;
    saveSettings(settings);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, HAND_EDITED_FILE}}));
    EXPECT_TRUE(files().isReadOnly(SETTINGS_FILE_NAME));
}

TEST_P(SettingsFileLayer, AFolderInTheFilesPlaceIsNeitherReadNorReplaced) {
    files().putFolder(SETTINGS_FILE_NAME);
    loadSettings(&settings);
    EXPECT_EQ(settings.light, 1);
    saveSettings(settings);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, FOLDER_ENTRY}}));
}

const char FULL_FOLDER_ENTRY[] = "(full folder)";

struct LeftoverCase {
    const char* name;
    LayerEntries before; // FOLDER_ENTRY, FULL_FOLDER_ENTRY for folders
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
         {{ini, old}, {tmp, FOLDER_ENTRY}, {bak, FOLDER_ENTRY}},
         {},
         {{ini, saved}}},
        {"a full folder under the temporary name, a read-only one under the second",
         {{ini, old}, {tmp, FULL_FOLDER_ENTRY}, {tmp2, "x"}},
         {tmp2},
         {{ini, saved}, {tmp, FOLDER_ENTRY}}},
        {"full folders under the first names",
         {{ini, old}, {tmp, FULL_FOLDER_ENTRY}, {bak, FULL_FOLDER_ENTRY}},
         {},
         {{ini, saved}, {tmp, FOLDER_ENTRY}, {bak, FOLDER_ENTRY}}},
        {"full folders under both temporary names: the file is left alone",
         {{ini, old}, {tmp, FULL_FOLDER_ENTRY}, {tmp2, FULL_FOLDER_ENTRY}},
         {},
         {{ini, old}, {tmp, FOLDER_ENTRY}, {tmp2, FOLDER_ENTRY}}},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        for (const auto& entry : c.before) {
            if (entry.second == FOLDER_ENTRY) {
                files().putFolder(entry.first.c_str());
            } else if (entry.second == FULL_FOLDER_ENTRY) {
                files().putFullFolder(entry.first.c_str());
            } else {
                files().put(entry.first.c_str(), entry.second);
            }
        }
        for (const std::string& name : c.readOnly) {
            files().makeReadOnly(name.c_str());
        }
        loadSettings(&settings);
        settings.windowX = 99;
        saveSettings(settings);
        EXPECT_EQ(files().entries(), c.after);
        EXPECT_FALSE(files().isReadOnly(SETTINGS_FILE_NAME));
    }
}

TEST_P(SettingsFileLayer, APipeIsNeitherWaitedOnReadNorWritten) {
    if (files().putPipe == nullptr) {
        GTEST_SKIP() << "no pipes made here";
    }
    files().putPipe(SETTINGS_FILE_NAME);
    loadSettings(&settings);
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.ringOffset, 0x9000);
    settings.windowX = 99;
    saveSettings(settings);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, PIPE_ENTRY}}));
}

// A pilot's one file for several folders: the link stays and points where it did, its target
// has the new text, nothing is left beside either.
TEST_P(SettingsFileLayer, ALinkIsWrittenThroughNeverMoved) {
    if (files().putLink == nullptr) {
        GTEST_SKIP() << "no links made here";
    }
    const char target[] = "elsewhere/shared.ini";
    files().putFolder("elsewhere");
    files().put(target, HAND_EDITED_FILE);
    files().putLink(SETTINGS_FILE_NAME, target);
    loadSettings(&settings);
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings(settings);
    const LayerEntries linked = {{SETTINGS_FILE_NAME, std::string("-> ") + target},
                                 {"elsewhere", FOLDER_ENTRY}};
    EXPECT_EQ(files().entries(), linked);
    EXPECT_EQ(files().read(target), HAND_EDITED_SAVED);
    settings.windowX = 5;
    loadSettings(&settings);
    EXPECT_EQ(settings.windowX, -8) << "read back through the link";
}

struct ReadCase {
    size_t size;
    bool read;
};

TEST_P(SettingsFileLayer, ReadingStopsShortOfAFileOverTheLimit) {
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
        EXPECT_TRUE(layer().closeFile(file));
    }
}

TEST_P(SettingsFileLayer, AMissingFileIsToldFromOneThatCannotBeOpened) {
    void* file;
    for (const char* name : {SETTINGS_FILE_NAME, "no folder/" SETTINGS_FILE_NAME}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(layer().openExisting(name, SETTINGS_OPEN_READ_SHARE_READ, &file),
                  SETTINGS_NOT_FOUND);
    }
    files().putFolder(SETTINGS_FILE_NAME);
    EXPECT_EQ(layer().openExisting(SETTINGS_FILE_NAME, SETTINGS_OPEN_READ_WRITE_SHARE_READ, &file),
              SETTINGS_NOT_OPENED);
}

} // namespace
