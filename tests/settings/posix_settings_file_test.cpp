// The POSIX file layer on the real file system: the suite every layer passes, and what only
// this layer does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings.h"
#include "settings_file.h"
#include "settings_file_layer_test.h"

namespace {

const FileLayer kPosixLayer = {"POSIX", &settingsFilePosixPlatform, &realFolderFiles};

INSTANTIATE_TEST_SUITE_P(Posix, SettingsFileLayer, ::testing::Values(kPosixLayer));
// Every path the layer builds, under a folder named in scripts no one code page holds.
const FileLayer kPosixScriptFolderLayer = {"POSIX, script folder", &settingsFilePosixPlatform,
                                           &realScriptFolderFiles};
INSTANTIATE_TEST_SUITE_P(PosixScriptFolder, SettingsFileLayer,
                         ::testing::Values(kPosixScriptFolderLayer));

// A subclass gives the tests below a suite name of their own, so they run for this layer alone
// while keeping the shared set-up and tear-down.
class PosixSettingsFile : public SettingsFileLayer {};

INSTANTIATE_TEST_SUITE_P(Posix, PosixSettingsFile, ::testing::Values(kPosixLayer));

mode_t fileMode(const char* name) {
    struct stat status;
    // Masks off the file type bits and keeps the permissions; 0 also stands for a failed stat,
    // which the test's 0600 cannot match.
    return stat(name, &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_P(PosixSettingsFile, TheReplacedFileKeepsItsPermissions) {
    files().put(SETTINGS_FILE_NAME, "[system]\nPosWindowX = -8\n");
    // 0600 gives group and others nothing, so a replacement with wider permissions shows up below.
    ASSERT_EQ(chmod(SETTINGS_FILE_NAME, 0600), 0);
    loadSettings();
    saveSettings();
    EXPECT_EQ(files().entries(),
              (LayerEntries{{SETTINGS_FILE_NAME, "[system]\r\nlight = 1\r\nPosWindowX = -8\r\n"
                                                 "PosWindowY = 0\r\nOffset = $9000\r\n"}}));
    EXPECT_EQ(fileMode(SETTINGS_FILE_NAME), 0600u);
}

} // namespace
