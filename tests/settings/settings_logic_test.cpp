// loadSettings and saveSettings over the in-memory file layer: the file's texts, the ways of
// opening it, how long it is held, and every way a save can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauge_state.h"
#include "memory_settings_file.h"
#include "settings.h"

namespace {

const char kFirstRunBytes[] = {
    0x5B, 0x73, 0x79, 0x73, 0x74, 0x65, 0x6D, 0x5D, 0x0D, 0x0A,                         // [system]
    0x6C, 0x69, 0x67, 0x68, 0x74, 0x20, 0x3D, 0x20, 0x31, 0x0D, 0x0A,                   // light = 1
    0x50, 0x6F, 0x73, 0x57, 0x69, 0x6E, 0x64, 0x6F, 0x77, 0x58, 0x20, 0x3D, 0x20, 0x30, 0x0D, 0x0A,
    0x50, 0x6F, 0x73, 0x57, 0x69, 0x6E, 0x64, 0x6F, 0x77, 0x59, 0x20, 0x3D, 0x20, 0x30, 0x0D, 0x0A,
    0x4F, 0x66, 0x66, 0x73, 0x65, 0x74, 0x20, 0x3D, 0x20, 0x24, 0x39, 0x30, 0x30, 0x30, 0x0D, 0x0A,
};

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
    void TearDown() override { useSettingsFileOps(nullptr); }

    void putFile(const std::string& bytes) { memoryFiles.files[SETTINGS_FILE_NAME] = bytes; }
    const std::string& fileBytes() { return memoryFiles.files[SETTINGS_FILE_NAME]; }
    bool fileExists() { return memoryFiles.files.count(SETTINGS_FILE_NAME) != 0; }
};

TEST_F(SettingsLogic, FirstRunTakesTheDefaultsAndWritesTheSixtyNineBytes) {
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.windowX, 0);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 0x9000);
    EXPECT_FALSE(fileExists()) << "loading never creates the file";

    saveSettings();
    ASSERT_EQ(sizeof kFirstRunBytes, 69u);
    EXPECT_EQ(fileBytes(), std::string(kFirstRunBytes, sizeof kFirstRunBytes));
    EXPECT_TRUE(strayMemoryFiles().empty());
    EXPECT_EQ(memoryFiles.openFiles, 0);
}

TEST_F(SettingsLogic, FirstRunSavesWhereTheWindowWasLastMoved) {
    loadSettings();
    settings.windowX = 1040;
    settings.windowY = -20;
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("1", "1040", "-20", "$9000"));
}

TEST_F(SettingsLogic, HandEditedLfFileReadsAndIsRewrittenWhole) {
    putFile("; my gauge\n[System]\nLIGHT=0\nPosWindowX = -8\nOffset = 9000\n[other]\n"
            "PosWindowY = 40\n");
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings();
    EXPECT_EQ(fileBytes(), "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\n"
                           "Offset = $2328\r\n");
}

struct FileCase {
    const char* name;
    std::string text;
    int8_t light;
    int32_t windowX;
    int32_t windowY;
    int64_t ringOffset;
    std::string saved;
};

const std::string kDefaultsSaved = savedText("1", "0", "0", "$9000");

// File text -> fields read -> text the next save writes.
const FileCase kFileCases[] = {
    {"empty file", "", 1, 0, 0, 0x9000, kDefaultsSaved},
    {"upper-case group and key", "[SYSTEM]\r\nLIGHT=0\r\n", 0, 0, 0, 0x9000,
     savedText("0", "0", "0", "$9000")},
    {"decimal offset", "[system]\r\nOffset = 9000\r\n", 1, 0, 0, 9000,
     savedText("1", "0", "0", "$2328")},
    {"C-style hex offset", "[system]\r\nOffset = 0x9000\r\n", 1, 0, 0, 0,
     savedText("1", "0", "0", "$0")},
    {"empty offset", "[system]\r\nOffset =\r\n", 1, 0, 0, 0, savedText("1", "0", "0", "$0")},
    {"blank offset", "[system]\r\nOffset = \t \r\n", 1, 0, 0, 0, savedText("1", "0", "0", "$0")},
    {"offset beyond 16 bits", "[system]\r\nOffset = $12345\r\n", 1, 0, 0, 0x12345,
     savedText("1", "0", "0", "$2345")},
    {"negative offset", "[system]\r\nOffset = -1\r\n", 1, 0, 0, -1,
     savedText("1", "0", "0", "$FFFF")},
    {"offset with a comment after it", "[system]\r\nOffset = $9000   ; ring\r\n", 1, 0, 0, 0x9000,
     kDefaultsSaved},
    {"binary offset", "[system]\r\nOffset = %1011\r\n", 1, 0, 0, 11,
     savedText("1", "0", "0", "$B")},
    {"light 255", "[system]\r\nlight = 255\r\n", -1, 0, 0, 0x9000,
     savedText("-1", "0", "0", "$9000")},
    {"light 256", "[system]\r\nlight = 256\r\n", 0, 0, 0, 0x9000, savedText("0", "0", "0", "$9000")},
    {"light 300", "[system]\r\nlight = 300\r\n", 44, 0, 0, 0x9000,
     savedText("44", "0", "0", "$9000")},
    {"light on", "[system]\r\nlight = on\r\n", 0, 0, 0, 0x9000, savedText("0", "0", "0", "$9000")},
    {"light beyond 32 bits", "[system]\r\nlight = 99999999999\r\n", -1, 0, 0, 0x9000,
     savedText("-1", "0", "0", "$9000")},
    {"bare key", "[system]\r\nlight\r\n", 0, 0, 0, 0x9000, savedText("0", "0", "0", "$9000")},
    {"negative position", "[system]\r\nPosWindowX = -8\r\nPosWindowY = 12px\r\n", 1, -8, 12, 0x9000,
     savedText("1", "-8", "12", "$9000")},
    {"position beyond 32 bits", "[system]\r\nPosWindowX = 5000000000\r\nPosWindowY = -5000000000\r\n",
     1, INT32_MAX, INT32_MIN, 0x9000, savedText("1", "2147483647", "-2147483648", "$9000")},
    {"two light lines", "[system]\r\nlight = 0\r\nlight = 1\r\n", 0, 0, 0, 0x9000,
     savedText("0", "0", "0", "$9000")},
    {"key ahead of the first header", "light = 0\r\n[system]\r\n", 1, 0, 0, 0x9000, kDefaultsSaved},
    {"key under another group", "[other]\r\nlight = 0\r\n[system]\r\nPosWindowX = 3\r\n", 1, 3, 0,
     0x9000, savedText("1", "3", "0", "$9000")},
    {"blanks inside the brackets", "[ system ]\r\nlight = 0\r\nPosWindowX = 3\r\nOffset = $BC\r\n",
     1, 0, 0, 0x9000, kDefaultsSaved},
    {"no header", "light = 0\r\nPosWindowX = 3\r\n", 1, 0, 0, 0x9000, kDefaultsSaved},
    {"comments and blank lines",
     "; top\r\n\r\n[system]\r\n  ; light = 0\r\n\r\n\t light = 0 \r\n;x\r\nOffset = $BC\r\n", 0, 0,
     0, 0xBC, savedText("0", "0", "0", "$BC")},
    {"all four keys, other cases",
     "[system]\r\nposwindowy = 7\r\nOFFSET = $66c0\r\nposWINDOWx = 5\r\nLight = 2\r\n", 2, 5, 7,
     0x66C0, savedText("2", "5", "7", "$66C0")},
    {"byte order mark", "\xEF\xBB\xBF[system]\r\nlight = 0\r\nOffset = $BC\r\n", 0, 0, 0, 0xBC,
     savedText("0", "0", "0", "$BC")},
    {"byte order mark only", "\xEF\xBB\xBF", 1, 0, 0, 0x9000, kDefaultsSaved},
    {"partial byte order mark", "\xEF\xBB[system]\r\nlight = 0\r\n", 1, 0, 0, 0x9000,
     kDefaultsSaved},
    {"byte order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[system]\r\nlight = 0\r\n", 1, 0, 0, 0x9000,
     kDefaultsSaved},
};

TEST_F(SettingsLogic, FileTextsReadAndSaveAsExpected) {
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        putFile(c.text);
        settings = Settings{};
        loadSettings();
        EXPECT_EQ(settings.light, c.light);
        EXPECT_EQ(settings.windowX, c.windowX);
        EXPECT_EQ(settings.windowY, c.windowY);
        EXPECT_EQ(settings.ringOffset, c.ringOffset);
        saveSettings();
        EXPECT_EQ(fileBytes(), c.saved);
        EXPECT_TRUE(strayMemoryFiles().empty());
    }
}

TEST_F(SettingsLogic, EveryLineEndReadsAlike) {
    const char* lines[] = {"; note", "[system]", "light = 0", "PosWindowX = -8",
                           "PosWindowY = 40", "Offset = $BC"};
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n\n"};
    for (const char* end : ends) {
        std::string text;
        for (const char* line : lines) text += std::string(line) + end;
        text.resize(text.size() - std::string(end).size()); // the last line unended too
        resetMemoryFiles();
        putFile(text);
        loadSettings();
        EXPECT_EQ(settings.light, 0);
        EXPECT_EQ(settings.windowX, -8);
        EXPECT_EQ(settings.windowY, 40);
        EXPECT_EQ(settings.ringOffset, 0xBC);
        saveSettings();
        EXPECT_EQ(fileBytes(), savedText("0", "-8", "40", "$BC"));
    }
}

TEST_F(SettingsLogic, ALaterLoadSetsEveryFieldAgain) {
    putFile("[system]\r\nlight = 0\r\nPosWindowX = 5\r\nPosWindowY = 6\r\nOffset = $BC\r\n");
    loadSettings();
    putFile("[system]\r\nPosWindowY = 9\r\n");
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(settings.windowX, 0);
    EXPECT_EQ(settings.windowY, 9);
    EXPECT_EQ(settings.ringOffset, 0x9000);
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
        for (int i = 0; i < 3; ++i) memoryFiles.refuseMode[i] = c.refuse[i];
        loadSettings();
        EXPECT_EQ(memoryFiles.log, c.attempts);
        EXPECT_EQ(memoryFiles.openFiles, c.held ? 1 : 0);
        EXPECT_EQ(settings.windowX, c.held ? 77 : 0);
        EXPECT_EQ(settings.light, 1);
    }
}

TEST_F(SettingsLogic, AFileThatCannotBeReadGivesTheDefaultsButStaysHeld) {
    putFile("[system]\r\nlight = 0\r\n");
    memoryFiles.failRead = true;
    settings.light = 5;
    loadSettings();
    EXPECT_EQ(settings.light, 1);
    EXPECT_EQ(memoryFiles.openFiles, 1);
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
    char temporary[40];
    settingsTemporaryName(4242, temporary);
    const std::string create = std::string("create ") + temporary;
    const std::string close = std::string("close ") + temporary;

    loadSettings();
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log, (std::vector<std::string>{"check", create, close, "move"}));
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log, (std::vector<std::string>{"check", create, close, "replace"}));
    EXPECT_EQ(fileBytes(), std::string(kFirstRunBytes, sizeof kFirstRunBytes));
    EXPECT_TRUE(strayMemoryFiles().empty());
}

TEST_F(SettingsLogic, ASaveThatIsRefusedWritesNothing) {
    const std::string old = "; mine\n[system]\nlight = 0\n";
    for (int refusal = 0; refusal < 2; ++refusal) {
        resetMemoryFiles();
        putFile(old);
        if (refusal == 0) memoryFiles.readOnly.insert(SETTINGS_FILE_NAME);
        else memoryFiles.targetHeld = true;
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

TEST_F(SettingsLogic, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    const FailureCase cases[] = {
        {"cannot create (no right to write in the directory)", &MemoryFileSystem::failCreate},
        {"disk full", &MemoryFileSystem::failWrite},
        {"flush fails", &MemoryFileSystem::failFlush},
        {"close fails", &MemoryFileSystem::failClose},
        {"replace fails", &MemoryFileSystem::failReplace},
    };
    const std::string old = "[system]\nPosWindowX = 12\n";
    for (const FailureCase& c : cases) {
        for (bool withOldFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withOldFile ? ", old file" : ", no file"));
            resetMemoryFiles();
            if (withOldFile) putFile(old);
            loadSettings();
            memoryFiles.*c.fault = true;
            memoryFiles.failMove = c.fault == &MemoryFileSystem::failReplace;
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

} // namespace
