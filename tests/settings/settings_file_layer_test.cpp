// What every file layer must do, run against the platform's own (POSIX natively, Win32 under
// Wine), each test in a fresh folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gauge_state.h"
#include "settings.h"
#include "settings_file.h"

namespace {

namespace fs = std::filesystem;

class SettingsFileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("quill-layer-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directory(folder));
        fs::current_path(folder);
        useSettingsFileOps(nullptr);
        settings = Settings{};
    }

    void TearDown() override {
        releaseSettingsFile();
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    static void writeFile(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string readFile(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }

    fs::path previous;
    fs::path folder;
};

struct ReadCase {
    size_t size;
    bool read;
};

TEST_F(SettingsFileLayer, ReadingStopsShortOfAFileOverTheLimit) {
    const ReadCase cases[] = {{0, true}, {9, true}, {10, true}, {11, false}, {5000, false}};
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(SETTINGS_FILE_NAME, std::string(c.size, 'x'));
        void* file;
        ASSERT_EQ(platformSettingsFileOps.openExisting(SETTINGS_FILE_NAME,
                                                       SETTINGS_OPEN_READ_SHARE_READ, &file),
                  SETTINGS_OPENED);
        std::string bytes;
        EXPECT_EQ(platformSettingsFileOps.readWhole(file, 10, &bytes), c.read);
        EXPECT_LE(bytes.size(), 10u);
        platformSettingsFileOps.closeFile(file);
    }
}

TEST_F(SettingsFileLayer, AMissingFileIsToldFromOneThatCannotBeOpened) {
    void* file;
    for (const char* name : {SETTINGS_FILE_NAME, "no folder/" SETTINGS_FILE_NAME}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platformSettingsFileOps.openExisting(name, SETTINGS_OPEN_READ_SHARE_READ, &file),
                  SETTINGS_NOT_FOUND);
    }
    ASSERT_TRUE(fs::create_directory(SETTINGS_FILE_NAME));
    EXPECT_EQ(platformSettingsFileOps.openExisting(SETTINGS_FILE_NAME,
                                                   SETTINGS_OPEN_READ_WRITE_SHARE_READ, &file),
              SETTINGS_NOT_OPENED);
}

TEST_F(SettingsFileLayer, WhatAnEarlierSaveLeftIsTakenOverAndRemoved) {
    writeFile(SETTINGS_TEMPORARY_NAME,
              "left over from a crash, and longer than the text that replaces it\r\n");
    writeFile(SETTINGS_BACKUP_NAME, "[system]\r\n");
    writeFile(SETTINGS_FILE_NAME, "[system]\r\n");
    loadSettings();
    saveSettings();
    EXPECT_EQ(readFile(SETTINGS_FILE_NAME),
              "[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

} // namespace
