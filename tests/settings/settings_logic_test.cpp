// loadSettings and saveSettings over the in-memory file layer: the ways of opening the file, how
// long it is held, what a load that got no text leaves, and every way a save can fail. The
// double itself passes the suite every file layer passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memory_settings_file.h"
#include "settings.h"
#include "settings_file_layer_test.h"

namespace {

// Takes the values as the text they must appear as, so a test also fixes their spelling:
// savedText("1", "1040", "-20", "$9000") expects a signed decimal position and a hexadecimal
// offset. There is no Size line, which a save writes only once a size is chosen.
std::string savedText(const char* light, const char* x, const char* y, const char* offset) {
    return std::string("[system]\r\nlight = ") + light + "\r\nPosWindowX = " + x +
           "\r\nPosWindowY = " + y + "\r\nOffset = " + offset + "\r\n";
}

// Fixture for the tests that set faults on the in-memory files and read their log directly. They
// share the globals `memoryFiles` and `settings`, so both are reset before a test starts.
class SettingsLogic : public ::testing::Test {
protected:
    void SetUp() override {
        resetMemoryFiles();
        settings = Settings{};
    }
    // A load keeps the file open, so a test that ends without a save would otherwise hand its open
    // file on to the next one.
    void TearDown() override {
        releaseSettingsFile();
    }

    void putFile(const std::string& bytes) {
        memoryFiles.files[SETTINGS_FILE_NAME] = bytes;
    }
    const std::string& fileBytes() {
        // Indexing a map adds an empty entry for a missing name, so asking for the bytes of an
        // absent file creates it. Ask fileExists() first where the file may be gone; count()
        // changes nothing.
        return memoryFiles.files[SETTINGS_FILE_NAME];
    }
    bool fileExists() {
        return memoryFiles.files.count(SETTINGS_FILE_NAME) != 0;
    }
};

// As a folder listing shows them: a file in a folder shows as its folder.
LayerEntries memoryEntries() {
    LayerEntries all;
    for (const auto& file : memoryFiles.files) {
        // "elsewhere/shared.ini" is listed as "elsewhere", which matches what the real-folder
        // helper shows for the same arrangement.
        size_t slash = file.first.find('/');
        if (slash == std::string::npos) {
            all[file.first] = file.second;
        } else {
            all[file.first.substr(0, slash)] = kFolderEntry;
        }
    }
    for (const std::string& folder : memoryFiles.folders) {
        all[folder] = kFolderEntry;
    }
    for (const std::string& pipe : memoryFiles.pipes) {
        all[pipe] = kPipeEntry;
    }
    // Comes last so that a name held by a link is shown as the link.
    for (const auto& link : memoryFiles.links) {
        all[link.first] = "-> " + link.second;
    }
    return all;
}

// Follows one link, not a chain of them. Like fileBytes(), it adds an empty file when the name it
// ends at is missing.
std::string memoryBytes(const char* name) {
    auto link = memoryFiles.links.find(name);
    return memoryFiles.files[link == memoryFiles.links.end() ? name : link->second];
}

// Nothing needs tearing down, because setUp resets the whole store. Pipes and links can be made
// here, so the tests that skip on a null maker run against the double.
const LayerFiles memoryLayerFiles = {
    .setUp = resetMemoryFiles,
    .tearDown = [] {},
    .put = [](const char* name, const std::string& bytes) { memoryFiles.files[name] = bytes; },
    .putFolder = [](const char* name) { memoryFiles.folders.insert(name); },
    .putFullFolder =
        [](const char* name) {
            memoryFiles.folders.insert(name);
            // Being in `folders` alone makes a folder that a save can clear away; `stuck` marks
            // the one that cannot be removed.
            memoryFiles.stuck.insert(name);
        },
    .putPipe = [](const char* name) { memoryFiles.pipes.insert(name); },
    .putLink = [](const char* name, const char* target) { memoryFiles.links[name] = target; },
    .read = memoryBytes,
    .makeReadOnly = [](const char* name) { memoryFiles.readOnly.insert(name); },
    .isReadOnly = [](const char* name) { return memoryFiles.readOnly.count(name) != 0; },
    .entries = memoryEntries,
};

const FileLayer kMemoryLayer = {"in memory", &settingsFileMemoryPlatform, &memoryLayerFiles};

// The test bodies are in settings_file_layer_test.cpp. GoogleTest joins them to this line by the
// suite's name at start-up, so that file must be linked into the same program.
INSTANTIATE_TEST_SUITE_P(Memory, SettingsFileLayer, ::testing::Values(kMemoryLayer));

TEST_F(SettingsLogic, FirstRunSavesWhereTheWindowWasLastMoved) {
    loadSettings();
    settings.windowX = 1040;
    settings.windowY = -20;
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("1", "1040", "-20", "$9000"));
}

// refuse[i] turns down way i of opening, `attempts` is the exact log expected, and `held` tells
// whether a file is open after the load.
struct OpenCase {
    bool refuse[3];
    std::vector<std::string> attempts;
    bool held;
};

TEST_F(SettingsLogic, LoadFallsBackThroughTheThreeWaysOfOpening) {
    // A load stops at the first way that works: with only way 0 refused the log ends at "open 1".
    // When all three are refused nothing is held and the position is the default 0, not the 77 in
    // the file.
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
        // Holds in every row, since the text does not mention light and the default is 1 whether
        // or not it was read.
        EXPECT_EQ(settings.light, 1);
    }
}

// `arrange` runs after the file is put in place and before the load. `heldAfterLoad` is false only
// where no way of opening worked; a file that opened but gave no text stays held.
struct LoadFailureCase {
    const char* name;
    void (*arrange)();
    std::string text;
    bool heldAfterLoad;
};

// The comment line and the bare "\n" line ends are things a save would not write, so any rewriting
// shows in a byte comparison.
const std::string kPilotsText = "; mine\n[system]\nlight = 0\nPosWindowX = 123\n";

// Text of exactly `size` bytes that reads as kPilotsText does.
std::string paddedTo(size_t size) {
    // The text ends with a line end, so the semicolon starts a comment line that swallows the
    // padding. The text and semicolon make 44 bytes, so paddedTo(100) adds 56. A size below 44
    // would wrap round to a huge count.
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
        // None of the first four values is a default, so the checks below show that a failed load
        // writes the defaults and does not leave the record as it was.
        settings = Settings{5, 6, 7, 8, 0};
        loadSettings();
        EXPECT_EQ(settings.light, 1);
        EXPECT_EQ(settings.windowX, 0);
        EXPECT_EQ(settings.windowY, 0);
        EXPECT_EQ(settings.ringOffset, 0x9000);
        EXPECT_EQ(memoryFiles.openFiles, c.heldAfterLoad ? 1 : 0);

        // The holder lets go, the lock is lifted, memory is back: the save could write now.
        std::fill(std::begin(memoryFiles.refuseMode), std::end(memoryFiles.refuseMode), false);
        // With the faults gone, only what the load remembered can hold the save back.
        memoryFiles.failRead = memoryFiles.readRunsOutOfMemory = false;
        // From here the log shows the save alone, which the count of "check" below relies on.
        memoryFiles.log.clear();
        settings.windowX = 400;
        saveSettings();
        EXPECT_EQ(fileBytes(), c.text);
        EXPECT_TRUE(strayMemoryFiles().empty());
        EXPECT_EQ(memoryFiles.openFiles, 0);
        EXPECT_EQ(std::count(memoryFiles.log.begin(), memoryFiles.log.end(), "check"), 0)
            << "the save does not even look at the file";
        EXPECT_EQ(memoryFiles.notSaved.size(), 1u) << "and says so";
    }
}

TEST_F(SettingsLogic, AFileOfTheLargestSizeIsReadAndSaved) {
    // The limit itself is allowed: this size is read, while one byte more is refused in the test
    // above. The saved text is short again because the padding was a comment.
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
    // The latest load decides. Had the first failure been remembered for the whole session, the
    // save below would leave the pilot's text standing.
    loadSettings();
    saveSettings();
    EXPECT_EQ(fileBytes(), savedText("0", "123", "0", "$9000"));
}

TEST_F(SettingsLogic, TheFileIsHeldUntilTheNextLoadTheSaveOrTheRelease) {
    putFile("[system]\r\n");
    loadSettings();
    EXPECT_EQ(memoryFiles.openFiles, 1);
    loadSettings();
    // One open file and not two: the second load closes the earlier copy.
    EXPECT_EQ(memoryFiles.openFiles, 1) << "a second load lets the first copy go";
    releaseSettingsFile();
    EXPECT_EQ(memoryFiles.openFiles, 0);
    // A release with nothing held must do no harm, since a fixture's TearDown may follow a save or
    // another release.
    releaseSettingsFile();
    EXPECT_EQ(memoryFiles.openFiles, 0);
    EXPECT_EQ(fileBytes(), "[system]\r\n") << "releasing writes nothing";

    loadSettings();
    memoryFiles.log.clear();
    saveSettings();
    // ASSERT ends the test here if the log is too short, before the two entries are indexed.
    ASSERT_GE(memoryFiles.log.size(), 2u);
    // The save closes its own hold before it checks the file. In the other order its own open copy
    // could stand in the way of replacing it.
    EXPECT_EQ(memoryFiles.log[0], "close " SETTINGS_FILE_NAME);
    EXPECT_EQ(memoryFiles.log[1], "check");
    EXPECT_EQ(memoryFiles.openFiles, 0);
}

TEST_F(SettingsLogic, SaveReplacesAnExistingFileAndMovesANewOneIntoPlace) {
    const std::string create = "create " SETTINGS_TEMPORARY_NAME;
    const std::string close = "close " SETTINGS_TEMPORARY_NAME;
    const std::string removeBackup = "remove " SETTINGS_BACKUP_NAME;

    loadSettings();
    // The load found no file and so held none, which is why the expected log has no "close" of the
    // settings file at its start.
    memoryFiles.log.clear();
    saveSettings();
    EXPECT_EQ(memoryFiles.log,
              (std::vector<std::string>{"check", create, close, "move " SETTINGS_TEMPORARY_NAME,
                                        removeBackup}));
    memoryFiles.log.clear();
    // Saves again without a load between. The file now exists, so "replace" takes the place of
    // "move"; the backup's name is cleared last in both cases.
    saveSettings();
    EXPECT_EQ(memoryFiles.log,
              (std::vector<std::string>{"check", create, close, "replace", removeBackup}));
    EXPECT_EQ(fileBytes(), savedText("1", "0", "0", "$9000"));
    EXPECT_TRUE(strayMemoryFiles().empty());
    EXPECT_TRUE(memoryFiles.notSaved.empty()) << memoryFiles.notSaved.front();
}

struct RefusalCase {
    const char* name;
    void (*arrange)();
    // The whole message is compared, so a change of wording in the save must be made here too.
    const char* reason;
};

TEST_F(SettingsLogic, ASaveThatIsRefusedWritesNothing) {
    const RefusalCase cases[] = {
        {"read-only", [] { memoryFiles.readOnly.insert(SETTINGS_FILE_NAME); },
         SETTINGS_FILE_NAME ": it is read-only"},
        {"held without write sharing", [] { memoryFiles.targetHeld = true; },
         SETTINGS_FILE_NAME ": another program holds it open without sharing"},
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
        // A refused save ends at its check. Any creation, move or removal would have been logged
        // after it.
        EXPECT_EQ(memoryFiles.log.back(), "check") << "not even a temporary file is made";
        EXPECT_TRUE(strayMemoryFiles().empty());
        EXPECT_EQ(memoryFiles.openFiles, 0);
        EXPECT_EQ(memoryFiles.notSaved, std::vector<std::string>{c.reason});
    }
}

struct FailureCase {
    const char* name;
    // Points to a bool field of MemoryFileSystem, so that a row can name the fault it switches on.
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
            // Reads as memoryFiles.*(c.fault) and sets the field the row names. It is set after
            // the load so that only the save meets the fault.
            memoryFiles.*c.fault = true;
            settings.windowX = 99;
            saveSettings();
            // Asked before fileBytes(), which would create the missing file. Without an old file,
            // a failed save must not leave a new one either.
            EXPECT_EQ(fileExists(), withOldFile);
            if (withOldFile) {
                EXPECT_EQ(fileBytes(), old);
            }
            EXPECT_TRUE(strayMemoryFiles().empty());
            EXPECT_EQ(memoryFiles.openFiles, 0);
            EXPECT_EQ(memoryFiles.notSaved.size(), 1u);
        }
    }
}

const char kOld[] = "[system]\nPosWindowX = 12\n";
// kOld gives only a position, so light and the offset are the defaults and 99 is the move made
// after the load.
const std::string kNew = savedText("1", "99", "0", "$9000");
using Files = std::map<std::string, std::string>;

// `fault` decides where the replace leaves the two texts, `unmovable` names the files whose later
// rename fails, and `after` is every file expected at the end.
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
    // Take the old file in the backup with the temporary name stuck: the new text cannot move in,
    // so the backup is renamed back and the file holds 12 again. If the backup is stuck as well,
    // both copies stay under their own names. If the old text is lost, the temporary file is the
    // only copy and must not be removed, however the save ends.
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
        // Compares the complete map, so a leftover file fails as surely as a missing one.
        EXPECT_EQ(memoryFiles.files, c.after);
        EXPECT_EQ(memoryFiles.openFiles, 0);
        // Only the new text under the file's own name counts as saved. A new text left under the
        // temporary name must be reported, although nothing was lost.
        EXPECT_EQ(memoryFiles.notSaved.empty(), (c.after == Files{{ini, kNew}}))
            << "a save that left the old text, or none, in place says so";
    }
}

struct HiddenCase {
    const char* name;
    std::set<std::string> hidden;
    bool saved;
};

// Under Wine a link to nothing is seen by no query, only by the creation it refuses: the save
// takes the second temporary name, and says so when neither can be made.
TEST_F(SettingsLogic, ATemporaryNameThatOnlyLooksFreeIsPassedBy) {
    // Hiding the second name changes nothing, because the first can be made. With both hidden no
    // temporary file can be made, so the old text stays and one message is given.
    const HiddenCase cases[] = {
        {"the first name", {SETTINGS_TEMPORARY_NAME}, true},
        {"the second name", {SETTINGS_TEMPORARY_NAME_2}, true},
        {"both", {SETTINGS_TEMPORARY_NAME, SETTINGS_TEMPORARY_NAME_2}, false},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMemoryFiles();
        putFile(kOld);
        memoryFiles.hidden = c.hidden;
        loadSettings();
        settings.windowX = 99;
        saveSettings();
        EXPECT_EQ(memoryFiles.files, (Files{{SETTINGS_FILE_NAME, c.saved ? kNew : kOld}}));
        EXPECT_EQ(memoryFiles.notSaved.size(), c.saved ? 0u : 1u);
        EXPECT_EQ(memoryFiles.openFiles, 0);
    }
}

// ---- a process killed inside the save -----------------------------------------------------------

const char kShared[] = "elsewhere/shared.ini";
// No value here is a default, so a start that found no text and fell back to the defaults would be
// noticed at once.
const std::string kPilotsFile =
    "; mine\n[system]\nlight = 0\nPosWindowX = 300\nPosWindowY = 200\nOffset = $66C0\n";

struct KillCase {
    const char* name;
    void (*arrange)();
    const char* pilotsFile; // where the pilot's text is read and written: the file or its target
};

const KillCase kKillCases[] = {
    {"a plain file", [] { memoryFiles.files[SETTINGS_FILE_NAME] = kPilotsFile; },
     SETTINGS_FILE_NAME},
    {"a link to a file in another folder",
     [] {
         // The text is stored under the target's name, and the settings name is only a link. That
         // is why the row names the target as the place to look for the pilot's text.
         memoryFiles.files[kShared] = kPilotsFile;
         memoryFiles.links[SETTINGS_FILE_NAME] = kShared;
     },
     kShared},
    {"leftovers under the first names",
     [] {
         memoryFiles.files[SETTINGS_FILE_NAME] = kPilotsFile;
         // This cut, read-only text has to be cleared away first, and the full folder under the
         // backup's name cannot be, so the save has to manage round it.
         memoryFiles.files[SETTINGS_TEMPORARY_NAME] = "[system]\r\nli";
         memoryFiles.readOnly.insert(SETTINGS_TEMPORARY_NAME);
         memoryFiles.folders.insert(SETTINGS_BACKUP_NAME);
         memoryFiles.stuck.insert(SETTINGS_BACKUP_NAME);
     },
     SETTINGS_FILE_NAME},
};

// Ordered by x and then y, only so that positions can be kept in a std::set.
struct Position {
    int32_t x, y;
    bool operator<(const Position& other) const {
        return x != other.x ? x < other.x : y < other.y;
    }
};

// The pilot's light option and ring offset, and one of the positions saved so far.
void expectPilotsValues(const std::set<Position>& positions) {
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.ringOffset, 0x66C0);
    EXPECT_EQ(positions.count({settings.windowX, settings.windowY}), 1u)
        << "at " << settings.windowX << "," << settings.windowY;
}

// A save of the window moved to (x, y) that dies after `operations` changes; true when it died.
bool saveKilledAfter(int operations, bool torn, int32_t x, int32_t y) {
    settings.windowX = x;
    settings.windowY = y;
    memoryFiles.operationsLeft = operations;
    memoryFiles.tornWrite = torn;
    saveSettings();
    return memoryFiles.died;
}

// The runs after the kills: a last start reads one of the texts, its save keeps it, and the run
// after that opens where that save left the window, with nothing left but what cannot be removed.
void expectAWholeRunAfter(const KillCase& c, const std::set<Position>& positions) {
    // Starts a new process over the files as the kill left them; only what was stored can be read.
    restartMemoryProcess();
    loadSettings();
    expectPilotsValues(positions);
    // Moves x alone. y stays as the recovered text had it, 200, 444 or 333, so the expected text
    // below takes it from the record.
    settings.windowX = 777;
    saveSettings();
    restartMemoryProcess();
    loadSettings();
    expectPilotsValues({{777, settings.windowY}});
    EXPECT_EQ(memoryFiles.files[c.pilotsFile],
              savedText("0", "777", std::to_string(settings.windowY).c_str(), "$66C0"));
    // Made a std::string so that the names are compared and not the two pointers.
    if (c.pilotsFile != std::string(SETTINGS_FILE_NAME)) {
        EXPECT_EQ(memoryFiles.links[SETTINGS_FILE_NAME], c.pilotsFile) << "the link stays";
    }
    // For a link the target is a further file that belongs there. For a plain file any name listed
    // here fails, since it cannot equal the settings file's own.
    for (const std::string& name : strayMemoryFiles()) {
        EXPECT_EQ(name, c.pilotsFile) << "left behind";
    }
}

// As databases test their journals: the save is stopped after each of its file operations in
// turn (every create, write, flush, rename and removal; a write also half-done), then the next
// start and save run, themselves stopped after each operation in turn once more.
TEST_F(SettingsLogic, NoKillInsideTheSaveLosesThePilotsText) {
    for (const KillCase& c : kKillCases) {
        for (bool torn : {false, true}) {
            // Counts the saves that died, which shows at the end that the loop did not stop early.
            int kills = 0;
            // Has no upper bound: it ends with the first save that survives, so a step added to
            // the save is tried without a change here.
            for (int first = 0;; ++first) {
                SCOPED_TRACE(std::string(c.name) + (torn ? ", torn writes" : "") +
                             ", killed after " + std::to_string(first));
                resetMemoryFiles();
                c.arrange();
                loadSettings();
                expectPilotsValues({{300, 200}});
                bool died = saveKilledAfter(first, torn, 555, 444);
                if (!died) {
                    EXPECT_EQ(memoryFiles.files[c.pilotsFile],
                              savedText("0", "555", "444", "$66C0"));
                    break;
                }
                ++kills;
                // A copy of the whole store as the first kill left it. Each second kill starts
                // from it, so the attempts do not build on one another.
                const MemoryFileSystem afterFirst = memoryFiles;
                for (int second = 0;; ++second) {
                    SCOPED_TRACE("then the next save killed after " + std::to_string(second));
                    memoryFiles = afterFirst;
                    restartMemoryProcess();
                    loadSettings();
                    // Either text may be read after the first kill, the old one or the new one,
                    // depending on how far the save had come.
                    expectPilotsValues({{300, 200}, {555, 444}});
                    bool diedAgain = saveKilledAfter(second, torn, 666, 333);
                    // Runs before the loop is left, so the second save that finished is checked as
                    // well. The third position joins the allowed ones because that save may have
                    // got through.
                    expectAWholeRunAfter(c, {{300, 200}, {555, 444}, {666, 333}});
                    if (!diedAgain) {
                        break;
                    }
                }
            }
            // Six changes for a plain file (create, write, flush, two renames, a removal), seven
            // where a leftover is removed first or a link's target is rewritten.
            EXPECT_GE(kills, 6) << c.name << ": every step of the save was tried";
        }
    }
}

// The double records an attempt to open a pipe, where a real one could leave the test waiting. The
// empty file map shows that the save made no temporary file either.
TEST_F(SettingsLogic, APipeIsNeverOpened) {
    memoryFiles.pipes.insert(SETTINGS_FILE_NAME);
    loadSettings();
    saveSettings();
    EXPECT_FALSE(memoryFiles.openedPipe);
    EXPECT_TRUE(memoryFiles.files.empty());
}

} // namespace
