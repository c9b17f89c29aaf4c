// loadSettings and saveSettings through the real Win32 file layer, each test in a fresh folder.
// Started with "--probe FILE", the program is the second process that tries the held file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gauge_state.h"
#include "settings.h"
#include "settings_file.h"

namespace {

const char kFirstRunText[] =
    "[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n";
const char kHandEdited[] =
    "; my gauge\n[System]\nLIGHT=0\nPosWindowX = -8\nOffset = 9000\n[other]\nPosWindowY = 40\n";

// Exit code bits of the probe process.
enum ProbeResult {
    PROBE_READ_OPENED = 1,  // opened for reading (sharing read and write) and read "[system]"
    PROBE_WRITE_OPENED = 2, // opened for writing (sharing read and write)
    PROBE_FAILED = 64,
};

int runProbe(const char* path) {
    int result = 0;
    HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
        char head[8];
        DWORD got = 0;
        if (ReadFile(reader, head, sizeof head, &got, nullptr) && got == sizeof head &&
            std::memcmp(head, "[system]", 8) == 0)
            result |= PROBE_READ_OPENED;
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

int probeFromAnotherProcess(const std::string& path) {
    char exe[MAX_PATH];
    if (!GetModuleFileNameA(nullptr, exe, MAX_PATH)) return PROBE_FAILED;
    std::string command = std::string("\"") + exe + "\" --probe \"" + path + "\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return PROBE_FAILED;
    DWORD code = PROBE_FAILED;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code))
        code = PROBE_FAILED;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

class Win32SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetCurrentDirectoryA(MAX_PATH, previous));
        char base[MAX_PATH];
        ASSERT_TRUE(GetTempPathA(MAX_PATH, base));
        static int serial;
        folder = std::string(base) + "quill-settings-" + std::to_string(GetCurrentProcessId()) +
                 "-" + std::to_string(++serial);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        useSettingsFileOps(nullptr);
        settings = Settings{};
    }

    void TearDown() override {
        releaseSettingsFile();
        for (const std::string& name : names()) {
            std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        SetCurrentDirectoryA(previous);
        EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
    }

    std::vector<std::string> names() {
        std::vector<std::string> found;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return found;
        do {
            if (std::strcmp(data.cFileName, ".") && std::strcmp(data.cFileName, ".."))
                found.push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
        FindClose(find);
        return found;
    }

    std::string path() { return folder + "\\" SETTINGS_FILE_NAME; }

    static void writeFileNamed(const char* name, const std::string& bytes) {
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr));
        CloseHandle(file);
    }
    static void writeFile(const std::string& bytes) { writeFileNamed(SETTINGS_FILE_NAME, bytes); }

    // Reads through a handle that shares everything, so it works while others hold the file.
    static std::string readFileNamed(const char* name) {
        HANDLE file = CreateFileA(name, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "(cannot open)";
        std::string bytes;
        char chunk[512];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }
    static std::string readFile() { return readFileNamed(SETTINGS_FILE_NAME); }

    char previous[MAX_PATH];
    std::string folder;
};

TEST_F(Win32SettingsFile, FirstRunCreatesTheSixtyNineByteFileAndNothingElse) {
    loadSettings();
    EXPECT_TRUE(names().empty()) << "loading never creates the file";
    saveSettings();
    EXPECT_EQ(readFile(), kFirstRunText);
    EXPECT_EQ(readFile().size(), 69u);
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
    EXPECT_EQ(GetFileAttributesA(SETTINGS_FILE_NAME) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Win32SettingsFile, HandEditedFileIsReadAndReplaced) {
    writeFile(kHandEdited);
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.ringOffset, 9000);
    saveSettings();
    EXPECT_EQ(readFile(), "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\n"
                          "Offset = $2328\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(Win32SettingsFile, ReadOnlyFileIsReadAndLeftUnchanged) {
    writeFile(kHandEdited);
    ASSERT_TRUE(SetFileAttributesA(SETTINGS_FILE_NAME, FILE_ATTRIBUTE_READONLY));
    loadSettings();
    EXPECT_EQ(settings.light, 0);
    EXPECT_EQ(settings.windowX, -8);
    settings.windowX = 400;
    saveSettings();
    EXPECT_EQ(readFile(), kHandEdited);
    EXPECT_NE(GetFileAttributesA(SETTINGS_FILE_NAME) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(Win32SettingsFile, WhileHeldAnotherProcessCanReadTheFileButNotWriteIt) {
    writeFile(kFirstRunText);
    ASSERT_EQ(probeFromAnotherProcess(path()), PROBE_READ_OPENED | PROBE_WRITE_OPENED)
        << "the probe itself works on a file nobody holds";
    loadSettings();
    EXPECT_EQ(probeFromAnotherProcess(path()), PROBE_READ_OPENED);
    loadSettings();
    EXPECT_EQ(probeFromAnotherProcess(path()), PROBE_READ_OPENED) << "a second load holds it too";
    releaseSettingsFile();
    EXPECT_EQ(probeFromAnotherProcess(path()), PROBE_READ_OPENED | PROBE_WRITE_OPENED);
    loadSettings();
    saveSettings();
    EXPECT_EQ(probeFromAnotherProcess(path()), PROBE_READ_OPENED | PROBE_WRITE_OPENED)
        << "the save lets the file go";
}

struct Holder {
    const char* name;
    DWORD access;
    DWORD share;
};

TEST_F(Win32SettingsFile, LoadReadsAFileOthersHoldThroughTheFallbacks) {
    const Holder holders[] = {
        {"reader sharing read", GENERIC_READ, FILE_SHARE_READ},
        {"writer sharing read and write", GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    writeFile(kHandEdited);
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        HANDLE other = CreateFileA(SETTINGS_FILE_NAME, h.access, h.share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        settings = Settings{};
        loadSettings();
        EXPECT_EQ(settings.windowX, -8);
        EXPECT_EQ(settings.ringOffset, 9000);
        releaseSettingsFile();
        CloseHandle(other);
    }
}

TEST_F(Win32SettingsFile, ASaveThatCannotReplaceTheFileLeavesItIntact) {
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
        writeFile(kHandEdited);
        HANDLE other = CreateFileA(SETTINGS_FILE_NAME, h.access, h.share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        loadSettings();
        settings.windowX = 400;
        saveSettings();
        CloseHandle(other);
        EXPECT_EQ(readFile(), kHandEdited);
        EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
    }
}

TEST_F(Win32SettingsFile, AFileOthersHoldWithFullSharingIsReplaced) {
    writeFile(kHandEdited);
    loadSettings();
    HANDLE other = CreateFileA(SETTINGS_FILE_NAME, GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    saveSettings();
    CloseHandle(other);
    EXPECT_EQ(readFile(), "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = 0\r\n"
                          "Offset = $2328\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{SETTINGS_FILE_NAME});
}

TEST_F(Win32SettingsFile, AFileHeldWithoutSharingCountsAsThereButNotOpened) {
    writeFile(kFirstRunText);
    HANDLE other = CreateFileA(SETTINGS_FILE_NAME, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (SettingsOpenMode mode : {SETTINGS_OPEN_READ_WRITE_SHARE_READ, SETTINGS_OPEN_READ_SHARE_READ,
                                  SETTINGS_OPEN_READ_SHARE_READ_WRITE}) {
        SCOPED_TRACE(mode);
        void* file;
        EXPECT_EQ(platformSettingsFileOps.openExisting(SETTINGS_FILE_NAME, mode, &file),
                  SETTINGS_NOT_OPENED);
    }
    CloseHandle(other);
}

struct ReplaceCase {
    const char* name;
    bool withTarget;
    DWORD holdReplacementSharing; // 0: not held
    SettingsReplaceResult result;
    const char* target;           // what stands under each name afterwards; nullptr: nothing
    const char* replacement;
    const char* backup;
};

// The replace reports the state the file system shows afterwards.
TEST_F(Win32SettingsFile, TheReplaceSaysWhereItLeftTheFiles) {
    const ReplaceCase cases[] = {
        {"replaced", true, 0, SETTINGS_REPLACE_DONE, "new", nullptr, "old"},
        {"the new file held without delete sharing", true, FILE_SHARE_READ,
         SETTINGS_REPLACE_NOT_STARTED, "old", "new", nullptr},
        {"no file to replace", false, 0, SETTINGS_REPLACE_TARGET_GONE, nullptr, "new", nullptr},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileNamed(SETTINGS_TEMPORARY_NAME, "new");
        if (c.withTarget) {
            writeFile("old");
        }
        HANDLE other = INVALID_HANDLE_VALUE;
        if (c.holdReplacementSharing) {
            other = CreateFileA(SETTINGS_TEMPORARY_NAME, GENERIC_READ, c.holdReplacementSharing,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(platformSettingsFileOps.replaceFile(SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME,
                                                      SETTINGS_BACKUP_NAME),
                  c.result);
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
        const char* names[] = {SETTINGS_FILE_NAME, SETTINGS_TEMPORARY_NAME, SETTINGS_BACKUP_NAME};
        const char* expected[] = {c.target, c.replacement, c.backup};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(readFileNamed(names[i]), expected[i] ? expected[i] : "(cannot open)")
                << names[i];
            DeleteFileA(names[i]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return runProbe(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
