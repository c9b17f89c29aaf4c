// loadSettings and saveSettings over the in-memory file layer: the file's texts, the ways of
// opening it, how long it is held, and every way a save can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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

// Two bytes a character, as an editor that saves "Unicode" writes, behind its byte order mark.
std::string utf16(const std::u16string& text, bool bigEndian, bool withMark = true) {
    std::string bytes = withMark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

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
    {"UTF-16LE", utf16(u"[system]\r\nPosWindowX = 321\r\nPosWindowY = 45\r\n", false), 1, 321, 45,
     0x9000, savedText("1", "321", "45", "$9000")},
    {"UTF-16BE, LF line ends",
     utf16(u"; mine\n[System]\nlight = 0\nPosWindowY = -7\nOffset = $66c0\n", true), 0, 0, -7,
     0x66C0, savedText("0", "0", "-7", "$66C0")},
    {"UTF-16LE with an odd last byte", utf16(u"[system]\r\nPosWindowX = 12", false) + "3", 1, 12,
     0, 0x9000, savedText("1", "12", "0", "$9000")},
    {"UTF-16LE mark only", "\xFF\xFE", 1, 0, 0, 0x9000, kDefaultsSaved},
    {"UTF-16LE without its mark", utf16(u"[system]\r\nlight = 0\r\n", false, false), 1, 0, 0,
     0x9000, kDefaultsSaved},
    // U+0131, U+015B and U+0D0A end in the bytes of "1", "[" and LF: none of them may count so.
    {"UTF-16LE, characters beyond ASCII",
     utf16(u"[system]\r\nPosWindowX = 4\u0131\r\nl\u00efght = 0\r\n\u015bother]\r\n"
           u"PosWindowY = 6\u0d0aOffset = $BC\r\n",
           false),
     1, 4, 6, 0x9000, savedText("1", "4", "6", "$9000")},
    {"UTF-16BE, a character beyond ASCII in the header",
     utf16(u"[syst\u00e9m]\r\nlight = 0\r\n", true), 1, 0, 0, 0x9000, kDefaultsSaved},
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
         [] { std::fill(std::begin(memoryFiles.refuseMode), std::end(memoryFiles.refuseMode),
                        true); },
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
    EXPECT_EQ(memoryFiles.log, (std::vector<std::string>{"check", create, close,
                                                         "move " SETTINGS_TEMPORARY_NAME,
                                                         removeBackup}));
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log, (std::vector<std::string>{"check", create, close, removeBackup,
                                                         "replace", removeBackup}));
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
            if (withOldFile) putFile(old);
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
        {"old file in the backup, the new one moved in", true, REPLACE_FAILS_OLD_IN_BACKUP, {},
         {{ini, kNew}}},
        {"old file in the backup, the new one stuck: the old one put back", true,
         REPLACE_FAILS_OLD_IN_BACKUP, {tmp}, {{ini, kOld}}},
        {"old file in the backup, no rename works: both stay", true, REPLACE_FAILS_OLD_IN_BACKUP,
         {tmp, bak}, {{tmp, kNew}, {bak, kOld}}},
        {"old file lost, the new one moved in", true, REPLACE_FAILS_OLD_LOST, {}, {{ini, kNew}}},
        {"old file lost, the new one stuck: it stays", true, REPLACE_FAILS_OLD_LOST, {tmp},
         {{tmp, kNew}}},
        {"no old file, moved in", false, REPLACE_WORKS, {}, {{ini, kNew}}},
        {"no old file, the new one stuck: it stays", false, REPLACE_WORKS, {tmp}, {{tmp, kNew}}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        if (c.withOldFile) putFile(kOld);
        loadSettings();
        memoryFiles.replaceFault = c.fault;
        memoryFiles.unmovable = c.unmovable;
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(memoryFiles.files, c.after);
        EXPECT_EQ(memoryFiles.openFiles, 0);
    }
}

struct LeftoverCase {
    const char* name;
    Files before;
};

// What a save could not clean up is emptied, reused or removed by the next one.
TEST_F(SettingsLogic, TheNextSaveCleansUpWhatAnEarlierOneLeft) {
    const std::string tmp = SETTINGS_TEMPORARY_NAME, bak = SETTINGS_BACKUP_NAME;
    const std::string ini = SETTINGS_FILE_NAME;
    const std::string partial = "[system]\r\nlight = 0\r\nPosWi";
    const LeftoverCase cases[] = {
        {"a partial temporary file", {{ini, kOld}, {tmp, partial}}},
        {"a backup beside the file", {{ini, kOld}, {bak, kOld}}},
        {"both, no file in place", {{tmp, kNew}, {bak, kOld}}},
        {"a long temporary file, no file in place", {{tmp, std::string(500, ';')}}},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        memoryFiles.files = c.before;
        loadSettings();
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(memoryFiles.files, (Files{{ini, kNew}}));
    }
}

} // namespace
