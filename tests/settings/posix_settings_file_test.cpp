// loadSettings and saveSettings on the real file system through the POSIX layer, each test in a
// fresh directory of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gauge_state.h"
#include "settings.h"
#include "settings_file.h"

namespace {

const char kFirstRunText[] =
    "[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n";

class PosixSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        char pattern[] = "/tmp/quill-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(chdir(directory.c_str()), 0);
        useSettingsFileOps(nullptr);
        settings = Settings{};
    }

    void TearDown() override {
        releaseSettingsFile();
        for (const std::string& name : names()) {
            std::string path = directory + "/" + name;
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
        EXPECT_EQ(chdir(previous), 0);
        rmdir(directory.c_str());
    }

    std::vector<std::string> names() {
        std::vector<std::string> found;
        DIR* dir = opendir(directory.c_str());
        if (!dir) return found;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        closedir(dir);
        return found;
    }

    static void writeFile(const std::string& bytes) {
        std::ofstream(SETTINGS_FILE_NAME, std::ios::binary) << bytes;
    }
    static std::string readFile() {
        std::ifstream in(SETTINGS_FILE_NAME, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static mode_t fileMode() {
        struct stat status;
        return stat(SETTINGS_FILE_NAME, &status) == 0 ? status.st_mode & 07777 : 0;
    }

    char previous[PATH_MAX];
    std::string directory;
};

TEST_F(PosixSettingsFile, FirstRunCreatesTheSixtyNineByteFileAndNothingElse) {
    loadSettings();
    EXPECT_TRUE(names().empty()) << "loading never creates the file";
    EXPECT_EQ(settings.ringOffset, 0x9000);
    saveSettings();
    EXPECT_EQ(readFile(), kFirstRunText);
    EXPECT_EQ(readFile().size(), 69u);
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(PosixSettingsFile, HandEditedFileIsReadAndReplacedKeepingItsPermissions) {
    writeFile("; my gauge\n[System]\nLIGHT=0\nPosWindowX = -8\nOffset = 9000\n[other]\n"
              "PosWindowY = 40\n");
    ASSERT_EQ(chmod(SETTINGS_FILE_NAME, 0600), 0);
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings();
    EXPECT_EQ(readFile(), "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\n"
                          "Offset = $2328\r\n");
    EXPECT_EQ(fileMode(), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(PosixSettingsFile, ReadOnlyFileIsReadAndLeftUnchanged) {
    const std::string old = "[system]\r\nlight = 0\r\nPosWindowX = 5\r\n";
    writeFile(old);
    ASSERT_EQ(chmod(SETTINGS_FILE_NAME, 0444), 0);
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, 5);
    settings.windowX = 400;
    saveSettings();
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(fileMode(), 0444u);
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(PosixSettingsFile, ADirectoryInTheFilesPlaceIsNeitherReadNorReplaced) {
    ASSERT_EQ(mkdir(SETTINGS_FILE_NAME, 0755), 0);
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    saveSettings();
    struct stat status;
    ASSERT_EQ(stat(SETTINGS_FILE_NAME, &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

} // namespace
