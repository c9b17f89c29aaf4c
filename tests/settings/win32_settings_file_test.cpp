// The Win32 file layer under Wine: the suite every layer passes, and what only this layer does
// (the sharing modes it opens with, the states ReplaceFileA leaves).
// Started with "--probe FILE", the program is the second process that tries the held file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings.h"
#include "settings_file.h"
#include "settings_file_layer_test.h"

namespace {

// The parameter that both the shared suite and the Win32-only suite below run with.
const FileLayer kWin32Layer = {"Win32", &settingsFileWin32Platform, &realFolderFiles};

INSTANTIATE_TEST_SUITE_P(Win32, SettingsFileLayer, ::testing::Values(kWin32Layer));
// Every path the layer builds, under a folder named in scripts no one code page holds.
const FileLayer kWin32ScriptFolderLayer = {"Win32, script folder", &settingsFileWin32Platform,
                                           &realScriptFolderFiles};
// The same tests run a second time in the other folder. The prefix has to differ from the one
// above, because prefix and suite name together must be unique.
INSTANTIATE_TEST_SUITE_P(Win32ScriptFolder, SettingsFileLayer,
                         ::testing::Values(kWin32ScriptFolderLayer));

// Adds nothing to the shared fixture, but gives the tests below a suite name of their own. They
// therefore run with kWin32Layer alone, and still have files(), layer() and startAfresh().
class Win32SettingsFile : public SettingsFileLayer {};

INSTANTIATE_TEST_SUITE_P(Win32, Win32SettingsFile, ::testing::Values(kWin32Layer));

// Exit code bits of the probe process.
enum ProbeResult {
    PROBE_READ_OPENED = 1,  // opened for reading (sharing read and write) and read "[system]"
    PROBE_WRITE_OPENED = 2, // opened for writing (sharing read and write)
    // Lies apart from the two bits above, so a probe that could not run never equals a combination
    // of them.
    PROBE_FAILED = 64,
};

// Runs in the child process and reports through its exit code: 3 when both opens work, 1 when only
// reading does. OPEN_EXISTING neither creates nor truncates, and nothing is written, so probing
// leaves the file as it was.
int runProbe(const char* path) {
    int result = 0;
    // Windows checks sharing both ways: this open must also permit the access a holder already
    // has. Without FILE_SHARE_WRITE it would fail against any holder with write access, even one
    // that lets others read.
    HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
        char head[8];
        DWORD got = 0;
        // A file shorter than eight bytes reads successfully but with a smaller count, so the
        // count is checked before the bytes are compared.
        if (ReadFile(reader, head, sizeof head, &got, nullptr) && got == sizeof head &&
            std::memcmp(head, "[system]", 8) == 0) {
            result |= PROBE_READ_OPENED;
        }
        CloseHandle(reader);
    }
    HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        result |= PROBE_WRITE_OPENED;
        CloseHandle(writer);
    }
    return result;
}

// Runs the probe on the settings file of the current folder.
int probeFromAnotherProcess() {
    char exe[MAX_PATH];
    char path[MAX_PATH];
    // Both calls return 0 on failure. The first yields this program's own path, so the child is
    // the same executable and takes the probe branch in main.
    if (!GetModuleFileNameA(nullptr, exe, MAX_PATH) ||
        !GetFullPathNameA(SETTINGS_FILE_NAME, MAX_PATH, path, nullptr)) {
        return PROBE_FAILED;
    }
    // The quotes keep a path with spaces in one piece; otherwise main would not see exactly three
    // arguments and would run the tests instead.
    std::string command = std::string("\"") + exe + "\" --probe \"" + path + "\"";
    // CreateProcessA takes a non-const command line, so it gets a writable copy, to which the
    // terminator has to be added by hand.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Handle inheritance is off, so the child gets no handle from this process and meets the
    // sharing rules as a stranger would.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return PROBE_FAILED;
    }
    DWORD code = PROBE_FAILED;
    // The wait ends after 60 seconds, so a stuck child fails the test instead of hanging it. The
    // exit code is asked for only once the process has ended, as a running one would report
    // STILL_ACTIVE.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        code = PROBE_FAILED;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Opens an existing file as some other program might; share is what later opens are still allowed
// to do. The caller checks for INVALID_HANDLE_VALUE and closes the handle.
HANDLE holdFile(const char* name, DWORD access, DWORD share) {
    return CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_P(Win32SettingsFile, WhileHeldAnotherProcessCanReadTheFileButNotWriteIt) {
    files().put(SETTINGS_FILE_NAME, kHandEditedSaved);
    // Without this check, a probe that could never write would make the results below look right.
    // It asserts because the rest means nothing if it fails.
    ASSERT_EQ(probeFromAnotherProcess(), PROBE_READ_OPENED | PROBE_WRITE_OPENED)
        << "the probe itself works on a file nobody holds";
    loadSettings();
    EXPECT_EQ(probeFromAnotherProcess(), PROBE_READ_OPENED);
    loadSettings();
    EXPECT_EQ(probeFromAnotherProcess(), PROBE_READ_OPENED) << "a second load holds it too";
    releaseSettingsFile();
    EXPECT_EQ(probeFromAnotherProcess(), PROBE_READ_OPENED | PROBE_WRITE_OPENED);
    loadSettings();
    saveSettings();
    EXPECT_EQ(probeFromAnotherProcess(), PROBE_READ_OPENED | PROBE_WRITE_OPENED)
        << "the save lets the file go";
}

struct Holder {
    const char* name;
    DWORD access;
    DWORD share;
};

// A holder that shares only reading refuses any open that asks to write, and one with write or
// DELETE access refuses any open that does not share that access. The load therefore has to get by
// with less access or wider sharing, depending on the row.
TEST_P(Win32SettingsFile, LoadReadsAFileOthersHoldThroughTheFallbacks) {
    const Holder holders[] = {
        {"reader sharing read", GENERIC_READ, FILE_SHARE_READ},
        {"writer sharing read and write", GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"reader with delete access sharing read", GENERIC_READ | DELETE, FILE_SHARE_READ},
        {"writer with delete access sharing read", GENERIC_READ | GENERIC_WRITE | DELETE,
         FILE_SHARE_READ},
        {"writer with delete access sharing all", GENERIC_READ | GENERIC_WRITE | DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    files().put(SETTINGS_FILE_NAME, kHandEditedFile);
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        HANDLE other = holdFile(SETTINGS_FILE_NAME, h.access, h.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        // Clears what the previous row loaded, so the values checked must come from this load.
        settings = Settings{};
        loadSettings();
        EXPECT_EQ(settings.windowX, -8);
        EXPECT_EQ(settings.ringOffset, 9000);
        // The next row opens the file with its own access and sharing, which a handle still held
        // by the load could refuse.
        releaseSettingsFile();
        CloseHandle(other);
    }
}

// No holder here grants FILE_SHARE_DELETE, so the file cannot be renamed or removed while the
// handle is open. The save must then leave the old bytes and no temporary or backup file beside
// them.
TEST_P(Win32SettingsFile, ASaveThatCannotReplaceTheFileLeavesItIntact) {
    const Holder holders[] = {
        {"held without any sharing", GENERIC_READ, 0},
        {"held sharing only read", GENERIC_READ, FILE_SHARE_READ},
        {"held for writing sharing read and write", GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"held sharing read and write but not removal", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        files().put(SETTINGS_FILE_NAME, kHandEditedFile);
        HANDLE other = holdFile(SETTINGS_FILE_NAME, h.access, h.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        loadSettings();
        settings.windowX = 400;
        saveSettings();
        // Comes before the listing because entries() reports contents too, and a handle without
        // sharing would block reading them.
        CloseHandle(other);
        EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kHandEditedFile}}));
    }
}

// FILE_SHARE_DELETE is what lets the file be moved aside under an open handle. Afterwards the
// folder holds only the new text, with no backup left.
TEST_P(Win32SettingsFile, AFileOthersHoldWithFullSharingIsReplaced) {
    files().put(SETTINGS_FILE_NAME, kHandEditedFile);
    loadSettings();
    HANDLE other = holdFile(SETTINGS_FILE_NAME, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    saveSettings();
    CloseHandle(other);
    EXPECT_EQ(files().entries(), (LayerEntries{{SETTINGS_FILE_NAME, kHandEditedSaved}}));
}

TEST_P(Win32SettingsFile, AFileHeldWithoutSharingCountsAsThereButNotOpened) {
    files().put(SETTINGS_FILE_NAME, kHandEditedSaved);
    HANDLE other = holdFile(SETTINGS_FILE_NAME, GENERIC_READ, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // With a share mode of 0 every further open is refused, so neither less access nor wider
    // sharing helps in any of the modes.
    for (SettingsOpenMode mode : {SETTINGS_OPEN_READ_WRITE_SHARE_READ,
                                  SETTINGS_OPEN_READ_SHARE_READ, SETTINGS_OPEN_READ_SHARE_ALL}) {
        SCOPED_TRACE(mode);
        void* file;
        EXPECT_EQ(layer().openExisting(SETTINGS_FILE_NAME, mode, &file), SETTINGS_NOT_OPENED);
    }
    CloseHandle(other);
}

struct ReplaceCase {
    const char* name;
    bool withTarget;
    // As 0 means no handle at all, a row cannot ask for a holder that shares nothing.
    DWORD holdReplacementSharing; // 0: not held
    SettingsReplaceResult result;
    LayerEntries after;
};

// The replace reports the state the file system shows afterwards.
TEST_P(Win32SettingsFile, TheReplaceSaysWhereItLeftTheFiles) {
    const std::string ini = SETTINGS_FILE_NAME, tmp = SETTINGS_TEMPORARY_NAME,
                      bak = SETTINGS_BACKUP_NAME;
    // On success the new bytes take the target's name and the old ones move to the backup. In the
    // other two rows the temporary file keeps its name and its bytes, and no backup appears.
    const ReplaceCase cases[] = {
        {"replaced", true, 0, SETTINGS_REPLACE_DONE, {{ini, "new"}, {bak, "old"}}},
        {"the new file held without delete sharing",
         true,
         FILE_SHARE_READ,
         SETTINGS_REPLACE_NOT_STARTED,
         {{ini, "old"}, {tmp, "new"}}},
        {"no file to replace", false, 0, SETTINGS_REPLACE_TARGET_GONE, {{tmp, "new"}}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the row before left behind; the backup of the first row would otherwise
        // show up in the second row's listing.
        startAfresh();
        files().put(SETTINGS_TEMPORARY_NAME, "new");
        if (c.withTarget) {
            files().put(SETTINGS_FILE_NAME, "old");
        }
        HANDLE other = INVALID_HANDLE_VALUE;
        if (c.holdReplacementSharing) {
            other = holdFile(SETTINGS_TEMPORARY_NAME, GENERIC_READ, c.holdReplacementSharing);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(
            layer().replaceFile(SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME, SETTINGS_BACKUP_NAME),
            c.result);
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
        EXPECT_EQ(files().entries(), c.after);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Checked ahead of the GoogleTest setup, so the child runs no tests and its exit code is
    // exactly the probe's result.
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) {
        return runProbe(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
