// The real gauge started on settings files that a user, a disk or another program can leave:
// random bytes, a huge file, a file another process holds, a read-only file or folder, a folder,
// a link or a pipe in the file's place, leftovers of earlier saves that links and pipes hold.
// Each time it must start with what the file's readable text gives (the defaults where it gives
// none), link and run, end with exit code 0 on a close request, leave a file it could not
// rewrite, or could not read, byte for byte as it was, and say on the debug output why a save was
// not done. Then the gauge killed inside its save (QUILL_KILLS_AT_RENAME and QUILL_KILLS_AT_RANDOM
// times; 10 and 50 by default): the next run must open where a text the pilot saved says.
#include "wine_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

#include "settings_file.h"

namespace {

// The pilot's values; the module serves its ring byte at this offset, with the lights on, so a
// gauge whose light option is set shows the glow.
constexpr int64_t PILOT_OFFSET = 0x66C0;
const Settings PILOT = settingsWith(0, 300, 200, PILOT_OFFSET);

Settings pilotAt(int x, int y) {
    return settingsWith(0, x, y, PILOT_OFFSET);
}

// The same bytes on every run.
std::string seededBytes(size_t n, unsigned seed) {
    std::minstd_rand next(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(next() & 0xFF);
    }
    return bytes;
}

// The names in a folder, sorted, each followed by a space.
std::string entriesText(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::wstring& n : names) {
        out += std::string(n.begin(), n.end()) + " ";
    }
    return out;
}

// The lines of a debug output that report a save not done.
std::vector<std::string> notSavedLines(const std::string& output) {
    std::vector<std::string> lines;
    for (size_t at = output.find("was not saved"); at != std::string::npos;
         at = output.find("was not saved", at + 1)) {
        const size_t from = output.rfind('\n', at);
        lines.push_back(output.substr(from == std::string::npos ? 0 : from + 1,
                                      output.find('\n', at) - (from + 1)));
    }
    return lines;
}

class SettingsAbuse : public GaugeWineTest {
protected:
    void SetUp() override {
        GaugeWineTest::SetUp();
        // An earlier run's links, pipes and immutable folders are beyond the Win32 clean-up (Wine
        // follows a link it is asked to delete): Linux clears them.
        const std::string dir = shellWord(unixPath(runs));
        ASSERT_NE(unixPath(runs).find("/runs/"), std::string::npos) << runs;
        onLinux("chattr -R -i " + dir + " 2>/dev/null; rm -rf " + dir + " && mkdir -p " + dir);
        module = &startModule("--lights 1 --ias 60 --ring-offset 0x66C0");
    }

    void TearDown() override {
        // A folder made immutable must never outlive the test: nothing could clear it again.
        for (const std::string& dir : locked) {
            runLinux("chattr -i " + shellWord(unixPath(dir)) + " 2>/dev/null; true", runs);
        }
        GaugeWineTest::TearDown();
    }

    std::string fileOf(const std::string& name) {
        return gaugeFolder(name) + "\\" SETTINGS_FILE_NAME;
    }

    void onLinux(const std::string& command) {
        ASSERT_EQ(runLinux(command, runs), 0) << "the Linux command: " << command;
    }

    POINT corner(const Gauge& g) {
        WindowFacts w = {};
        EXPECT_TRUE(windowFacts(g, &w));
        return {w.frame.left, w.frame.top};
    }

    // The module's log grows by a line per exchange; a gauge's checks read only what came after
    // its start.
    unsigned long long logSize() {
        WIN32_FILE_ATTRIBUTE_DATA a = {};
        GetFileAttributesExA(module->logPath.c_str(), GetFileExInfoStandard, &a);
        return (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    }

    // Waits up to ms for a whole line of the log after byte `from` holding every one of `parts`.
    bool waitLog(unsigned long long from, const std::vector<std::string>& parts, DWORD ms) {
        const DWORD start = nowMs();
        for (;;) {
            HANDLE f = CreateFileA(module->logPath.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            std::string text;
            if (f != INVALID_HANDLE_VALUE) {
                LARGE_INTEGER at;
                at.QuadPart = static_cast<LONGLONG>(from);
                SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
                char chunk[65536];
                DWORD got = 0;
                while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) {
                    text.append(chunk, got);
                }
                CloseHandle(f);
            }
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                const std::string line = text.substr(at, end - at);
                bool all = true;
                for (const std::string& p : parts) {
                    all = all && line.find(p) != std::string::npos;
                }
                if (all) {
                    return true;
                }
            }
            if (nowMs() - start >= ms) {
                return false;
            }
            Sleep(20);
        }
    }

    Gauge& startIn(const std::string& name, const std::string& dir) {
        logFrom = logSize();
        return startGaugeIn(name, dir);
    }

    // The gauge opened where `values` say, polls the ring byte at their offset and shows the
    // glow as their light option allows.
    void expectStartedWith(const Gauge& g, const Settings& values) {
        ASSERT_NE(g.window, nullptr);
        const POINT at = corner(g);
        EXPECT_EQ(at.x, values.windowX) << "gauge " << g.name << ": its frame's corner";
        EXPECT_EQ(at.y, values.windowY) << "gauge " << g.name << ": its frame's corner";
        char pid[48], ring[48];
        std::snprintf(pid, sizeof pid,
                      "block=FsasmLib:IPC:%lX:", static_cast<unsigned long>(g.process.dwProcessId));
        std::snprintf(ring, sizeof ring, "rec=20:read:0x%04llX:1:",
                      static_cast<unsigned long long>(values.ringOffset));
        EXPECT_TRUE(waitLog(logFrom, {pid, ring, "end=54 reply=1"}, 15000))
            << "gauge " << g.name << ": no poll with the ring byte at " << ring;
        EXPECT_TRUE(shows(g, 5000, {lampFact(false), glowFact(values.light != 0)}));
    }

    // Runs gauge `name` in its folder: started with `values`, `beforeClose` run, closed; nothing
    // left beside the settings file.
    void runGauge(const std::string& name, const Settings& values,
                  const std::function<void(Gauge&)>& beforeClose = nullptr) {
        Gauge& g = startIn(name, gaugeFolder(name));
        expectStartedWith(g, values);
        if (beforeClose) {
            beforeClose(g);
        }
        ASSERT_TRUE(closeGauge(g));
        for (const std::wstring& n : folderEntries(widePath(g.dir))) {
            EXPECT_EQ(n, L"" SETTINGS_FILE_NAME) << "gauge " << name << ": left behind";
        }
    }

    void expectFileHolds(const std::string& path, const std::string& bytes, const char* why) {
        std::string now;
        ASSERT_TRUE(readWholeFile(path, &now)) << why << ": no file " << path;
        EXPECT_EQ(now, bytes) << why << ": the file " << path;
    }

    // Starts gauge `name` with its debug output read, moves it if asked and closes it: what it
    // said on the debug output.
    std::string savedWithDebugOutput(const std::string& name, const std::string& dir,
                                     const Settings& startsWith, const POINT* moveTo) {
        Gauge& g = startGaugeIn(name, dir);
        EXPECT_NE(g.window, nullptr);
        if (g.window == nullptr) {
            return "";
        }
        const POINT at = corner(g);
        EXPECT_EQ(at.x, startsWith.windowX) << "gauge " << name << " opened there";
        EXPECT_EQ(at.y, startsWith.windowY) << "gauge " << name << " opened there";
        DebugOutput debug = {};
        EXPECT_TRUE(debugOutputStart(&debug, g.process.dwProcessId))
            << "gauge " << name << ": its debug output cannot be read";
        if (moveTo != nullptr) {
            EXPECT_TRUE(moveWindowTo(g.window, moveTo->x, moveTo->y));
        }
        EXPECT_TRUE(closeGauge(g));
        return debugOutputEnd(&debug);
    }

    // A save that is not done says why, once, naming the file.
    void expectReported(const std::string& output, const std::string& why) {
        const std::vector<std::string> lines = notSavedLines(output);
        ASSERT_EQ(lines.size(), 1u) << "the debug output: " << output;
        EXPECT_NE(lines[0].find("TAS Quillmore: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(SETTINGS_FILE_NAME " was not saved: " + why), std::string::npos)
            << lines[0];
        std::printf("   said: %s\n", lines[0].c_str());
    }

    // Holds the file as another program would, sharing what `share` allows.
    HANDLE hold(const std::string& path, DWORD access, DWORD share) {
        HANDLE file = CreateFileW(widePath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot hold " << path << ": " << GetLastError();
        return file;
    }

    // Has gauge g killed (SIGKILL, by tests/wine/kill_at_rename) at an instant of the save its
    // close starts: `at` is that program's "moved-from NAME" or "after-create NAME US".
    ::testing::AssertionResult closeKilledAt(Gauge& g, const std::string& at) {
        const std::string out = runs + "\\" + g.name + "-kill.out";
        DeleteFileA(out.c_str());
        const std::string killer = shellWord(environmentText("QUILL_KILL_AT_RENAME")) + " " +
                                   shellWord(unixPath(g.dir)) + " cwd " + at;
        if (runLinux(killer + " > " + shellWord(unixPath(out)) + " 2>&1 &", runs) != 0) {
            return ::testing::AssertionFailure() << "cannot start " << killer;
        }
        std::string said;
        const DWORD start = nowMs();
        while (!readWholeFile(out, &said) || said.find("ready") == std::string::npos) {
            if (nowMs() - start > 20000 || said.find("kill_at_rename:") != std::string::npos) {
                return ::testing::AssertionFailure() << killer << " did not watch: " << said;
            }
            Sleep(5);
        }
        if (!postClose(g.window, false, 0)) {
            return ::testing::AssertionFailure() << "gauge " << g.name << ": no window to close";
        }
        while (said.find("killed") == std::string::npos && said.find("gone") == std::string::npos) {
            if (nowMs() - start > 40000) {
                return ::testing::AssertionFailure() << killer << " neither killed nor gave up";
            }
            Sleep(5);
            readWholeFile(out, &said);
        }
        if (waitExit(g, 20000) == STILL_ACTIVE) {
            return ::testing::AssertionFailure() << "gauge " << g.name << " did not end";
        }
        if (said.find("killed") == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "gauge " << g.name << " ended before the kill (exit code " << g.exitCode
                   << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // Round `round` of kills in folder `name`: the pilot's text, moved and closed, the gauge
    // killed at `at`; the next run opens where a text the pilot saved says (before the move or
    // after it), reads the ring at the pilot's offset with the glow off, and its own save keeps
    // all of it. How the folder was left is tallied in *states.
    void killRound(const std::string& name, int round, const std::string& at, POINT* expected,
                   std::map<std::string, int>* states) {
        SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + at);
        Gauge& g = startIn(name + "-" + std::to_string(round), gaugeFolder(name));
        ASSERT_NE(g.window, nullptr);
        const POINT opened = corner(g);
        EXPECT_EQ(opened.x, expected->x);
        EXPECT_EQ(opened.y, expected->y);
        const POINT moved = {100 + round * 7, 60 + round * 3};
        ASSERT_TRUE(moveWindowTo(g.window, moved.x, moved.y));
        ASSERT_TRUE(closeKilledAt(g, at));
        const std::string state = entriesText(folderEntries(widePath(g.dir)));
        ++(*states)[state];
        Gauge& next = startIn(name + "-" + std::to_string(round) + "-next", g.dir);
        ASSERT_NE(next.window, nullptr);
        const POINT now = corner(next);
        EXPECT_TRUE((now.x == expected->x && now.y == expected->y) ||
                    (now.x == moved.x && now.y == moved.y))
            << "after the kill (" << state << ") opened at " << now.x << "," << now.y << ", not at "
            << expected->x << "," << expected->y << " or " << moved.x << "," << moved.y;
        expectStartedWith(next, pilotAt(now.x, now.y));
        ASSERT_TRUE(closeGauge(next));
        expectFileHolds(next.settingsPath(), savedText(pilotAt(now.x, now.y)),
                        "the save after the kill");
        EXPECT_EQ(entriesText(folderEntries(widePath(g.dir))), SETTINGS_FILE_NAME " ")
            << "left behind";
        *expected = now;
    }

    static void printStates(const std::map<std::string, int>& states) {
        for (const auto& s : states) {
            std::printf("   %d x left: %s\n", s.second, s.first.c_str());
        }
    }

    int timesFrom(const char* variable, int otherwise) {
        const std::string text = environmentText(variable);
        return text.empty() ? otherwise : std::atoi(text.c_str());
    }

    ModuleProcess* module = nullptr;
    unsigned long long logFrom = 0;
    std::vector<std::string> locked;
};

// Files the gauge can read in part or not at all: it starts with what the readable text gives,
// by the product's own text rules, and rewrites the file as a save of those values.
TEST_F(SettingsAbuse, StartsWithWhatTheTextGivesAndRewritesIt) {
    const std::string pilotText = savedText(PILOT);
    std::string padding;
    while (pilotText.size() + padding.size() < SETTINGS_FILE_MAX) {
        padding +=
            "; a comment line of padding, the kind of text an editor leaves by the megabyte\n";
    }
    padding.resize(SETTINGS_FILE_MAX - pilotText.size());
    const struct {
        const char* name;
        std::string bytes;
        Settings values;
    } cases[] = {
        {"random", seededBytes(4096, 1998), defaultSettings()},
        {"random-then-good", seededBytes(4096, 2002) + std::string("\0\0\r\n", 4) + pilotText,
         PILOT},
        // Up to the largest file the gauge reads.
        {"huge-after", pilotText + padding, PILOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(fileOf(c.name), c.bytes));
        runGauge(c.name, c.values);
        expectFileHolds(fileOf(c.name), savedText(c.values), c.name);
    }
}

// Far more than memory holds, and sparse, so it costs no disk: not read (the defaults), never
// replaced.
TEST_F(SettingsAbuse, AFileFarTooLargeIsNeitherReadNorReplaced) {
    const std::string path = fileOf("huge-sparse");
    ASSERT_TRUE(writeWholeFile(path, savedText(PILOT)));
    auto facts = [&](BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE f =
            CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(GetFileInformationByHandle(f, info));
        CloseHandle(f);
    };
    {
        HANDLE f = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = 8LL << 30;
        EXPECT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f));
        CloseHandle(f);
    }
    BY_HANDLE_FILE_INFORMATION before = {}, after = {};
    facts(&before);
    ASSERT_EQ(before.nFileSizeHigh, 2u) << "the file made is not of 8 GiB";
    runGauge("huge-sparse", defaultSettings());
    facts(&after);
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow) << "the 8 GiB file was replaced";
    EXPECT_EQ(after.nFileSizeHigh, before.nFileSizeHigh);
    EXPECT_EQ(after.nFileSizeLow, before.nFileSizeLow);
    EXPECT_EQ(CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime), 0)
        << "the 8 GiB file was written";
    HANDLE f = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::string head(savedText(PILOT).size(), '\0');
    DWORD got = 0;
    ReadFile(f, &head[0], static_cast<DWORD>(head.size()), &got, nullptr);
    CloseHandle(f);
    EXPECT_EQ(head, savedText(PILOT)) << "the 8 GiB file's text";
    DeleteFileW(widePath(path).c_str());
}

// Another program holds the file. Sharing nothing, it keeps the gauge from reading it and lets
// go before the close, so the save could replace it: it must not, as the gauge never read the
// pilot's text. Sharing reading, up to the end: the gauge reads it, leaves it, and says why.
TEST_F(SettingsAbuse, AFileAnotherProgramHoldsIsLeftAsItWas) {
    const std::string pilotText = "; mine\n[system]\nPosWindowX = 123\n";
    const struct {
        const char* name;
        DWORD access;
        DWORD share;
    } cases[] = {
        {"held-none", GENERIC_READ | GENERIC_WRITE, 0},
        {"held-read", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ},
        {"held-readwrite", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"held-read-del", GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ},
        {"held-readwrite-del", GENERIC_READ | GENERIC_WRITE | DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool shared = c.share != 0;
        const std::string text = shared ? savedText(PILOT) : pilotText;
        ASSERT_TRUE(writeWholeFile(fileOf(c.name), text));
        HANDLE holder = hold(fileOf(c.name), c.access, c.share);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        // Not even reading is allowed: nothing to read, so the defaults.
        runGauge(c.name, shared ? PILOT : defaultSettings(), [&](Gauge&) {
            if (!shared) {
                CloseHandle(holder);
            }
        });
        if (shared) {
            CloseHandle(holder);
        }
        expectFileHolds(fileOf(c.name), text, c.name);
    }
}

// Saves that cannot be done: the file left as it was, one line on the debug output saying why,
// the exit code 0.
TEST_F(SettingsAbuse, ASaveThatCannotBeDoneSaysWhy) {
    const std::string text = savedText(PILOT);
    const struct {
        const char* name;
        std::function<void(const std::string& dir)> prepare;
        const char* why;
    } cases[] = {
        {"report-read-only",
         [&](const std::string& dir) {
             ASSERT_TRUE(SetFileAttributesA((dir + "\\" SETTINGS_FILE_NAME).c_str(),
                                            FILE_ATTRIBUTE_READONLY));
         },
         "it is read-only"},
        {"report-leftovers",
         [&](const std::string& dir) {
             for (const char* name : {SETTINGS_TEMPORARY_NAME, SETTINGS_TEMPORARY_NAME_2}) {
                 const std::string folder = dir + "\\" + name;
                 ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
                 ASSERT_TRUE(writeWholeFile(folder + "\\inside", "x"));
             }
         },
         "no new file could be made in its folder"},
        {"report-held", nullptr, "another program holds it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = gaugeFolder(c.name);
        ASSERT_TRUE(writeWholeFile(fileOf(c.name), text));
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.prepare) {
            c.prepare(dir);
        } else {
            holder = hold(fileOf(c.name), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
        }
        const Settings opened = PILOT;
        const std::string said = savedWithDebugOutput(c.name, dir, opened, nullptr);
        if (holder != INVALID_HANDLE_VALUE) {
            CloseHandle(holder);
        }
        SetFileAttributesA(fileOf(c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
        expectFileHolds(fileOf(c.name), text, c.name);
        expectReported(said, c.why);
    }
}

// A read-only file (read, left as it was) and a folder the gauge cannot write in: a good file
// there is read and left, and with no file none is made. Root writes in a folder without write
// permission, so the folder is made immutable; where that cannot be done, it is skipped.
TEST_F(SettingsAbuse, WhatCannotBeWrittenIsReadAndLeftAsItWas) {
    const std::string text = savedText(PILOT);
    ASSERT_TRUE(writeWholeFile(fileOf("read-only-file"), text));
    ASSERT_TRUE(SetFileAttributesA(fileOf("read-only-file").c_str(), FILE_ATTRIBUTE_READONLY));
    runGauge("read-only-file", PILOT);
    SetFileAttributesA(fileOf("read-only-file").c_str(), FILE_ATTRIBUTE_NORMAL);
    expectFileHolds(fileOf("read-only-file"), text, "a read-only file");

    ASSERT_TRUE(writeWholeFile(fileOf("read-only-dir"), text));
    gaugeFolder("read-only-empty-dir");
    for (const char* name : {"read-only-dir", "read-only-empty-dir"}) {
        const std::string dir = gaugeFolder(name);
        locked.push_back(dir);
        if (runLinux("chattr +i " + shellWord(unixPath(dir)), runs) != 0 ||
            writeWholeFile(dir + "\\probe", "x")) {
            DeleteFileA((dir + "\\probe").c_str());
            GTEST_SKIP() << "no way to make a folder read-only here (chattr +i refused)";
        }
    }
    runGauge("read-only-dir", PILOT);
    runGauge("read-only-empty-dir", defaultSettings());
    for (const std::string& dir : locked) {
        onLinux("chattr -i " + shellWord(unixPath(dir)));
    }
    locked.clear();
    expectFileHolds(fileOf("read-only-dir"), text, "a read-only folder");
    EXPECT_FALSE(fileExists(fileOf("read-only-empty-dir")))
        << "a settings file appeared in a read-only folder";
}

// What is not a file where the file should be: a folder, left alone; a named pipe, which must
// not hold up the start (the window comes on the defaults) and stays; a link to a file in
// another folder, read through and rewritten through, still the link afterwards.
TEST_F(SettingsAbuse, WhatIsNotAPlainFileIsLeftInItsPlace) {
    {
        SCOPED_TRACE("a folder named " SETTINGS_FILE_NAME);
        ASSERT_TRUE(CreateDirectoryA(fileOf("folder").c_str(), nullptr));
        ASSERT_TRUE(writeWholeFile(fileOf("folder") + "\\inside", "x"));
        runGauge("folder", defaultSettings());
        std::string inside;
        EXPECT_TRUE(readWholeFile(fileOf("folder") + "\\inside", &inside) && inside == "x")
            << "the folder named " SETTINGS_FILE_NAME " was touched";
    }
    {
        SCOPED_TRACE("a named pipe");
        onLinux("mkfifo " + shellWord(unixPath(fileOf("pipe"))));
        const DWORD start = nowMs();
        Gauge& g = startIn("pipe", gaugeFolder("pipe"));
        ASSERT_NE(g.window, nullptr);
        std::printf("   a named pipe: the window up in %lu ms\n",
                    static_cast<unsigned long>(nowMs() - start));
        EXPECT_EQ(corner(g).x, 0);
        EXPECT_EQ(corner(g).y, 0);
        ASSERT_TRUE(closeGauge(g));
        EXPECT_EQ(entriesText(folderEntries(widePath(g.dir))), SETTINGS_FILE_NAME " ");
        onLinux("test -p " + shellWord(unixPath(fileOf("pipe"))));
    }
    {
        SCOPED_TRACE("a link to a file in another folder");
        const std::string shared = runs + "\\shared-folder";
        CreateDirectoryA(shared.c_str(), nullptr);
        ASSERT_TRUE(writeWholeFile(shared + "\\one.ini", savedText(PILOT)));
        const std::string link = unixPath(fileOf("link"));
        onLinux("ln -s " + shellWord(unixPath(shared + "\\one.ini")) + " " + shellWord(link));
        runGauge("link", PILOT, [](Gauge& g) { EXPECT_TRUE(moveWindowTo(g.window, 410, 220)); });
        onLinux("readlink " + shellWord(link) + " | grep -qxF " +
                shellWord(unixPath(shared + "\\one.ini")));
        expectFileHolds(shared + "\\one.ini", savedText(pilotAt(410, 220)), "the link's target");
        EXPECT_EQ(entriesText(folderEntries(widePath(shared))), "one.ini ")
            << "left beside the target";
    }
}

// Leftovers of earlier saves the save cannot reuse: a read-only temporary file and an empty
// folder are removed, a full folder named as the backup is passed by; saved twice, the new file
// writable.
TEST_F(SettingsAbuse, LeftoversTheSaveCannotReuse) {
    const std::string dir = gaugeFolder("leftovers");
    ASSERT_TRUE(writeWholeFile(fileOf("leftovers"), savedText(PILOT)));
    ASSERT_TRUE(writeWholeFile(dir + "\\" SETTINGS_TEMPORARY_NAME, "x"));
    ASSERT_TRUE(
        SetFileAttributesA((dir + "\\" SETTINGS_TEMPORARY_NAME).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\" SETTINGS_BACKUP_NAME).c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(dir + "\\" SETTINGS_BACKUP_NAME "\\inside", "x"));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\" SETTINGS_TEMPORARY_NAME_2).c_str(), nullptr));
    POINT expected = {PILOT.windowX, PILOT.windowY};
    for (const POINT moved : {POINT{330, 210}, POINT{340, 215}}) {
        SCOPED_TRACE("saved at " + std::to_string(moved.x) + "," + std::to_string(moved.y));
        Gauge& g = startIn("leftovers-" + std::to_string(moved.x), dir);
        ASSERT_NE(g.window, nullptr);
        EXPECT_EQ(corner(g).x, expected.x);
        EXPECT_EQ(corner(g).y, expected.y);
        ASSERT_TRUE(moveWindowTo(g.window, moved.x, moved.y));
        ASSERT_TRUE(closeGauge(g));
        expectFileHolds(fileOf("leftovers"), savedText(pilotAt(moved.x, moved.y)), "beside them");
        EXPECT_EQ(GetFileAttributesA(fileOf("leftovers").c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
            << "the new file took over a leftover's attributes";
        EXPECT_EQ(entriesText(folderEntries(widePath(dir))),
                  SETTINGS_FILE_NAME " " SETTINGS_BACKUP_NAME " ");
        expected = moved;
    }
}

// Each leftover name a link to a pilot's file elsewhere, to a pipe elsewhere, to nothing, or to
// itself, or a pipe: the clean-up must remove the name in the gauge's folder or pass it by, never
// what it leads to, and the save must still be done, twice (so nothing piles up), without a word
// on the debug output.
TEST_F(SettingsAbuse, LeftoverNamesHeldByLinksAndPipes) {
    const std::string elsewhere = runs + "\\elsewhere";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    enum Kind {
        FILE_ELSEWHERE,
        PIPE_ELSEWHERE,
        DANGLING,
        LOOP,
        PIPE
    };
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"file", FILE_ELSEWHERE},
                 {"pipe", PIPE_ELSEWHERE},
                 {"dangling", DANGLING},
                 {"loop", LOOP},
                 {"fifo", PIPE}};
    for (const char* leftover : {"tmp", "bak", "tmp2", "bak2"}) {
        for (const auto& k : kinds) {
            const std::string name = std::string("link-") + leftover + "-" + k.name;
            SCOPED_TRACE(name);
            const std::string dir = gaugeFolder(name);
            ASSERT_TRUE(writeWholeFile(fileOf(name), savedText(PILOT)));
            const std::string entry = std::string(SETTINGS_FILE_NAME ".") + leftover;
            const std::string at = shellWord(unixPath(dir + "\\" + entry));
            const std::string precious = elsewhere + "\\" + name + ".ini";
            const std::string target = shellWord(unixPath(precious));
            switch (k.kind) {
            case FILE_ELSEWHERE:
                ASSERT_TRUE(writeWholeFile(precious, "precious\r\n"));
                onLinux("ln -s " + target + " " + at);
                break;
            case PIPE_ELSEWHERE:
                onLinux("mkfifo " + target + " && ln -s " + target + " " + at);
                break;
            case DANGLING:
                onLinux("ln -s " + target + " " + at);
                break;
            case LOOP:
                onLinux("ln -s " + shellWord(entry) + " " + at);
                break;
            case PIPE:
                onLinux("mkfifo " + at);
                break;
            }
            Settings expected = PILOT;
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE("save " + std::to_string(round));
                const POINT moveTo = {320 + round, 230};
                const std::string said = savedWithDebugOutput(name + "-" + std::to_string(round),
                                                              dir, expected, &moveTo);
                expected = pilotAt(moveTo.x, moveTo.y);
                expectFileHolds(fileOf(name), savedText(expected), "the save");
                EXPECT_TRUE(notSavedLines(said).empty()) << "a save reported as not done: " << said;
                switch (k.kind) {
                case FILE_ELSEWHERE:
                    expectFileHolds(precious, "precious\r\n", "the link's target");
                    onLinux("test -f " + target + " && ! test -L " + target);
                    break;
                case PIPE_ELSEWHERE:
                    onLinux("test -p " + target);
                    break;
                default:
                    onLinux("! test -e " + target + " && ! test -L " + target);
                    break;
                }
                for (const std::wstring& n : folderEntries(widePath(dir))) {
                    EXPECT_TRUE(n == L"" SETTINGS_FILE_NAME || n == widePath(entry))
                        << "left behind: " << std::string(n.begin(), n.end());
                }
            }
        }
    }
}

// The gauge killed at the instant its save moves the old file away, and at random instants
// within 3 ms of the temporary file's creation.
TEST_F(SettingsAbuse, KilledInsideTheSave) {
    const struct {
        const char* name;
        int rounds;
        bool random;
    } cases[] = {
        {"kill-moved", timesFrom("QUILL_KILLS_AT_RENAME", 10), false},
        {"kill-random", timesFrom("QUILL_KILLS_AT_RANDOM", 50), true},
    };
    std::minstd_rand next(19);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(fileOf(c.name), savedText(PILOT)));
        POINT expected = {PILOT.windowX, PILOT.windowY};
        std::map<std::string, int> states;
        int round = 1;
        // The first failed round tells all; the rounds after it would only repeat it.
        for (; round <= c.rounds && !HasFailure(); ++round) {
            const std::string at = c.random ? "after-create " SETTINGS_TEMPORARY_NAME " " +
                                                  std::to_string(next() % 3000)
                                            : "moved-from " SETTINGS_FILE_NAME;
            killRound(c.name, round, at, &expected, &states);
        }
        std::printf("   %s, %d rounds:\n", c.name, round - 1);
        printStates(states);
    }
}

} // namespace
