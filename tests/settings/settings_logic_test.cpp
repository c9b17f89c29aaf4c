// loadSettings and saveSettings over the in-memory file layer: the ways of opening the file, how
// long it is held, what a load that got no text leaves, and every way a save can fail. The
// double itself passes the suite every file layer passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gauge_state.h"
#include "memory_settings_file.h"
#include "settings.h"
#include "settings_file_layer_test.h"

namespace {

std::string savedText(const char* light, const char* x, const char* y, const char* offset) {
    return std::string("[system]\r\nlight = ") + light + "\r\nPosWindowX = " + x +
           "\r\nPosWindowY = " + y + "\r\nOffset = " + offset + "\r\n";
}

class SettingsLogic : public ::testing::Test {
protected:
    void SetUp() override {
        resetMemoryFiles();
        settings = Settings{};
    }
    void TearDown() override {
        releaseSettingsFile();
    }

    void putFile(const std::string& bytes) {
        memoryFiles.files[SETTINGS_FILE_NAME] = bytes;
    }
    const std::string& fileBytes() {
        return memoryFiles.files[SETTINGS_FILE_NAME];
    }
    bool fileExists() {
        return memoryFiles.files.count(SETTINGS_FILE_NAME) != 0;
    }
};

LayerEntries memoryEntries() {
    LayerEntries all = memoryFiles.files;
    for (const std::string& folder : memoryFiles.folders) {
        all[folder] = kFolderEntry;
    }
    return all;
}

const LayerFiles memoryLayerFiles = {
    .setUp = resetMemoryFiles,
    .tearDown = [] {},
    .put = [](const char* name, const std::string& bytes) { memoryFiles.files[name] = bytes; },
    .putFolder = [](const char* name) { memoryFiles.folders.insert(name); },
    .makeReadOnly = [](const char* name) { memoryFiles.readOnly.insert(name); },
    .isReadOnly = [](const char* name) { return memoryFiles.readOnly.count(name) != 0; },
    .entries = memoryEntries,
};

const FileLayer kMemoryLayer = {"in memory", &settingsFileMemoryPlatform, &memoryLayerFiles};

INSTANTIATE_TEST_SUITE_P(Memory, SettingsFileLayer, ::testing::Values(kMemoryLayer));

TEST_F(SettingsLogic, FirstRunSavesWhereTheWindowWasLastMoved) {
    loadSettings();
    settings.windowX = 1040;
    settings.windowY = -20;
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("1", "1040", "-20", "$9000"));
}

struct OpenCase {
    bool refuse[3];
    std::vector<std::string> attempts;
    bool held;
};

TEST_F(SettingsLogic, LoadFallsBackThroughTheThreeWaysOfOpening) {
    const OpenCase cases[] = {
        {{false, false, false}, {"open 0"}, true},
        {{true, false, false}, {"open 0", "open 1"}, true},
        {{true, true, false}, {"open 0", "open 1", "open 2"}, true},
        {{true, true, true}, {"open 0", "open 1", "open 2"}, false},
    };
    for (const OpenCase& c : cases) {
        resetMemoryFiles();
        putFile("[system]\r\nPosWindowX = 77\r\n");
        for (int i = 0; i < 3; ++i) {
            memoryFiles.refuseMode[i] = c.refuse[i];
        }
        loadSettings();
        EXPECT_EQ(memoryFiles.log, c.attempts);
        EXPECT_EQ(memoryFiles.openFiles, c.held ? 1 : 0);
        EXPECT_EQ(settings.windowX, c.held ? 77 : 0);
        EXPECT_EQ(settings.light, 1);
    }
}

struct LoadFailureCase {
    const char* name;
    void (*arrange)();
    std::string text;
    bool heldAfterLoad;
};

const std::string kPilotsText = "; mine\n[system]\nlight = 0\nPosWindowX = 123\n";

// Text of exactly `size` bytes that reads as kPilotsText does.
std::string paddedTo(size_t size) {
    std::string text = kPilotsText + ";";
    return text + std::string(size - text.size(), 'x');
}

// However the load failed to get text from a file that is there, the defaults apply for the
// session and the save leaves the file byte for byte as it was (the window moves are lost).
TEST_F(SettingsLogic, AFileThatCouldNotBeReadIsLeftAsItWas) {
    const LoadFailureCase cases[] = {
        {"every way of opening refused (held without sharing)",
         [] {
             std::fill(std::begin(memoryFiles.refuseMode), std::end(memoryFiles.refuseMode), true);
         },
         kPilotsText, false},
        {"opened, the read failed (a byte-range lock)", [] { memoryFiles.failRead = true; },
         kPilotsText, true},
        {"larger than a settings file can be", [] {}, paddedTo(SETTINGS_FILE_MAX + 1), true},
        {"memory ran out while reading", [] { memoryFiles.readRunsOutOfMemory = true; },
         kPilotsText, true},
    };
    for (const LoadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        putFile(c.text);
        c.arrange();
        settings = Settings{5, 6, 7, 8};
        loadSettings();
        EXPECT_EQ(settings.light, 1);
        EXPECT_EQ(settings.windowX, 0);
        EXPECT_EQ(settings.windowY, 0);
        EXPECT_EQ(settings.ringOffset, 0x9000);
        EXPECT_EQ(memoryFiles.openFiles, c.heldAfterLoad ? 1 : 0);

        // The holder lets go, the lock is lifted, memory is back: the save could write now.
        std::fill(std::begin(memoryFiles.refuseMode), std::end(memoryFiles.refuseMode), false);
        memoryFiles.failRead = memoryFiles.readRunsOutOfMemory = false;
        memoryFiles.log.clear();
        settings.windowX = 400;
        saveSettings();
        EXPECT_EQ(fileBytes(), c.text);
        EXPECT_TRUE(strayMemoryFiles().empty());
        EXPECT_EQ(memoryFiles.openFiles, 0);
        EXPECT_EQ(std::count(memoryFiles.log.begin(), memoryFiles.log.end(), "check"), 0)
            << "the save does not even look at the file";
    }
}

TEST_F(SettingsLogic, AFileOfTheLargestSizeIsReadAndSaved) {
    putFile(paddedTo(SETTINGS_FILE_MAX));
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, 123);
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("0", "123", "0", "$9000"));
}

TEST_F(SettingsLogic, ALoadThatReadsTheFileAgainLetsTheSaveWrite) {
    putFile(kPilotsText);
    memoryFiles.failRead = true;
    loadSettings();
    memoryFiles.failRead = false;
    loadSettings();
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("0", "123", "0", "$9000"));
}

TEST_F(SettingsLogic, TheFileIsHeldUntilTheNextLoadTheSaveOrTheRelease) {
    putFile("[system]\r\n");
    loadSettings();
    EXPECT_EQ(memoryFiles.openFiles, 1);
    loadSettings();
    EXPECT_EQ(memoryFiles.openFiles, 1) << "a second load lets the first copy go";
    releaseSettingsFile();
    EXPECT_EQ(memoryFiles.openFiles, 0);
    releaseSettingsFile();
    EXPECT_EQ(memoryFiles.openFiles, 0);
    EXPECT_EQ(fileBytes(), "[system]\r\n") << "releasing writes nothing";

    loadSettings();
    memoryFiles.log.clear();
    saveSettings();
    ASSERT_GE(memoryFiles.log.size(), 2u);
    EXPECT_EQ(memoryFiles.log[0], "close " SETTINGS_FILE_NAME);
    EXPECT_EQ(memoryFiles.log[1], "check");
    EXPECT_EQ(memoryFiles.openFiles, 0);
}

TEST_F(SettingsLogic, SaveReplacesAnExistingFileAndMovesANewOneIntoPlace) {
    const std::string create = "create " SETTINGS_TEMPORARY_NAME;
    const std::string close = "close " SETTINGS_TEMPORARY_NAME;
    const std::string removeBackup = "remove " SETTINGS_BACKUP_NAME;

    loadSettings();
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log,
              (std::vector<std::string>{"check", create, close, "move " SETTINGS_TEMPORARY_NAME,
                                        removeBackup}));
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log,
              (std::vector<std::string>{"check", create, close, "replace", removeBackup}));
    EXPECT_EQ(fileBytes(), savedText("1", "0", "0", "$9000"));
    EXPECT_TRUE(strayMemoryFiles().empty());
}

struct RefusalCase {
    const char* name;
    void (*arrange)();
};

TEST_F(SettingsLogic, ASaveThatIsRefusedWritesNothing) {
    const RefusalCase cases[] = {
        {"read-only", [] { memoryFiles.readOnly.insert(SETTINGS_FILE_NAME); }},
        {"held without write sharing", [] { memoryFiles.targetHeld = true; }},
    };
    const std::string old = "; mine\n[system]\nlight = 0\n";
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        putFile(old);
        c.arrange();
        loadSettings();
        EXPECT_EQ(settings.light, 0) << "a file that cannot be written is still read";
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(fileBytes(), old);
        EXPECT_EQ(memoryFiles.log.back(), "check") << "not even a temporary file is made";
        EXPECT_TRUE(strayMemoryFiles().empty());
        EXPECT_EQ(memoryFiles.openFiles, 0);
    }
}

struct FailureCase {
    const char* name;
    bool MemoryFileSystem::*fault;
};

TEST_F(SettingsLogic, ATemporaryFileThatCouldNotBeWrittenLeavesTheOldFileAndNothingElse) {
    const FailureCase cases[] = {
        {"cannot create (no right to write in the directory)", &MemoryFileSystem::failCreate},
        {"disk full", &MemoryFileSystem::failWrite},
        {"flush fails", &MemoryFileSystem::failFlush},
        {"close fails", &MemoryFileSystem::failClose},
    };
    const std::string old = "[system]\nPosWindowX = 12\n";
    for (const FailureCase& c : cases) {
        for (bool withOldFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withOldFile ? ", old file" : ", no file"));
            resetMemoryFiles();
            if (withOldFile) {
                putFile(old);
            }
            loadSettings();
            memoryFiles.*c.fault = true;
            settings.windowX = 99;
            saveSettings();
            EXPECT_EQ(fileExists(), withOldFile);
            if (withOldFile) {
                EXPECT_EQ(fileBytes(), old);
            }
            EXPECT_TRUE(strayMemoryFiles().empty());
            EXPECT_EQ(memoryFiles.openFiles, 0);
        }
    }
}

const char kOld[] = "[system]\nPosWindowX = 12\n";
const std::string kNew = savedText("1", "99", "0", "$9000");
using Files = std::map<std::string, std::string>;

struct ReplaceCase {
    const char* name;
    bool withOldFile;
    MemoryReplaceFault fault;
    std::set<std::string> unmovable;
    Files after;
};

// Whatever state the replace ends in and whichever rename then fails, a whole copy stands in
// the file's place when any rename works, and nothing that may be the only copy is removed.
TEST_F(SettingsLogic, AFailedReplaceNeverLosesTheOnlyCopy) {
    const std::string tmp = SETTINGS_TEMPORARY_NAME, bak = SETTINGS_BACKUP_NAME;
    const std::string ini = SETTINGS_FILE_NAME;
    const ReplaceCase cases[] = {
        {"replaced", true, REPLACE_WORKS, {}, {{ini, kNew}}},
        {"nothing moved", true, REPLACE_FAILS_UNTOUCHED, {}, {{ini, kOld}}},
        {"old file in the backup, the new one moved in",
         true,
         REPLACE_FAILS_OLD_IN_BACKUP,
         {},
         {{ini, kNew}}},
        {"old file in the backup, the new one stuck: the old one put back",
         true,
         REPLACE_FAILS_OLD_IN_BACKUP,
         {tmp},
         {{ini, kOld}}},
        {"old file in the backup, no rename works: both stay",
         true,
         REPLACE_FAILS_OLD_IN_BACKUP,
         {tmp, bak},
         {{tmp, kNew}, {bak, kOld}}},
        {"old file lost, the new one moved in", true, REPLACE_FAILS_OLD_LOST, {}, {{ini, kNew}}},
        {"old file lost, the new one stuck: it stays",
         true,
         REPLACE_FAILS_OLD_LOST,
         {tmp},
         {{tmp, kNew}}},
        {"no old file, moved in", false, REPLACE_WORKS, {}, {{ini, kNew}}},
        {"no old file, the new one stuck: it stays", false, REPLACE_WORKS, {tmp}, {{tmp, kNew}}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        if (c.withOldFile) {
            putFile(kOld);
        }
        loadSettings();
        memoryFiles.replaceFault = c.fault;
        memoryFiles.unmovable = c.unmovable;
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(memoryFiles.files, c.after);
        EXPECT_EQ(memoryFiles.openFiles, 0);
    }
}

} // namespace
