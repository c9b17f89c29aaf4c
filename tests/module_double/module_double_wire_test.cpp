// The module double across two real processes under Wine: this test is its client, written
// here by hand from the wire layout (not the gauge's IPC code), and drives it through its
// control file.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string doubleExe;

// ---- the double as a child process ----------------------------------------------------------

struct DoubleRun {
    PROCESS_INFORMATION process;
    std::string dir, logPath, controlPath;
    int controlLines;
};

std::string scratchDir() {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char dir[MAX_PATH];
    snprintf(dir, sizeof dir, "%smodule_double_wire_%lu_%lu_%d", temp, GetCurrentProcessId(),
             GetTickCount(), ++counter);
    CreateDirectoryA(dir, nullptr);
    return dir;
}

std::string readAll(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}

bool waitForLog(const DoubleRun& run, const std::string& needle, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (readAll(run.logPath).find(needle) != std::string::npos) return true;
        Sleep(5);
    }
    return false;
}

// The log line that holds needle, or "" (the last such line).
std::string logLine(const DoubleRun& run, const std::string& needle) {
    std::string log = readAll(run.logPath);
    size_t at = log.rfind(needle);
    if (at == std::string::npos) return "";
    size_t b = log.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = log.find('\n', at);
    return log.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

bool startDouble(DoubleRun* run, const std::string& options, bool waitReady = true) {
    run->dir = scratchDir();
    run->logPath = run->dir + "\\double.log";
    run->controlPath = run->dir + "\\control.txt";
    run->controlLines = 0;
    std::string cmd = "\"" + doubleExe + "\" --log \"" + run->logPath + "\" --control \"" +
                      run->controlPath + "\" --lifetime 60000 " + options;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &run->process)) {
        ADD_FAILURE() << "cannot start " << cmd << " error " << GetLastError();
        return false;
    }
    if (waitReady && !waitForLog(*run, " ready class=")) {
        ADD_FAILURE() << "the double did not get ready; log:\n" << readAll(run->logPath);
        return false;
    }
    return true;
}

// Appends one command and waits until the double has run it.
bool control(DoubleRun* run, const std::string& command) {
    HANDLE f = CreateFileA(run->controlPath.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::string text = command + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
    std::string ack = "control line=" + std::to_string(++run->controlLines) + " ";
    return waitForLog(*run, ack);
}

DWORD waitExit(DoubleRun* run, DWORD timeoutMs) {
    if (WaitForSingleObject(run->process.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(run->process.hProcess, &code);
    return code;
}

void stopDouble(DoubleRun* run) {
    if (!run->process.hProcess) return;
    if (waitExit(run, 0) == STILL_ACTIVE) {
        control(run, "vanish");
        if (waitExit(run, 5000) == STILL_ACTIVE) TerminateProcess(run->process.hProcess, 9);
    }
    CloseHandle(run->process.hThread);
    CloseHandle(run->process.hProcess);
    run->process = PROCESS_INFORMATION();
    DeleteFileA(run->logPath.c_str());
    DeleteFileA(run->controlPath.c_str());
    RemoveDirectoryA(run->dir.c_str());
}

// ---- a hand-written client ------------------------------------------------------------------

struct HandClient {
    HWND window;
    UINT message;
    ATOM atom;
    HANDLE mapping;
    uint8_t* view;
    size_t size;
};

bool clientOpen(HandClient* c, const char* windowClass, DWORD mappingSize = 32768) {
    static int attempt = 0;
    *c = HandClient();
    c->window = FindWindowExA(nullptr, nullptr, windowClass, nullptr);
    c->message = RegisterWindowMessageA("FsasmLib:IPC");
    if (!c->window || !c->message) return false;
    char name[64];
    wsprintfA(name, "FsasmLib:IPC:%X:%X", GetCurrentProcessId(), ++attempt);
    c->atom = GlobalAddAtomA(name);
    c->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingSize, name);
    if (!c->atom || !c->mapping) return false;
    c->view = static_cast<uint8_t*>(MapViewOfFile(c->mapping, FILE_MAP_WRITE, 0, 0, 0));
    c->size = mappingSize;
    return c->view != nullptr;
}

void clientClose(HandClient* c) {
    if (c->atom) GlobalDeleteAtom(c->atom);
    if (c->view) UnmapViewOfFile(c->view);
    if (c->mapping) CloseHandle(c->mapping);
    *c = HandClient();
}

// True when the message got through; reply holds the double's answer.
bool clientSend(const HandClient& c, DWORD_PTR* reply, UINT timeoutMs = 2000) {
    *reply = 0xDEAD;
    return SendMessageTimeoutA(c.window, c.message, WPARAM(c.atom), 0, SMTO_BLOCK, timeoutMs, reply) != 0;
}

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

size_t putRead(uint8_t* view, size_t at, uint32_t offset, uint32_t size, uint32_t dest = 0) {
    put32(view + at, 1);
    put32(view + at + 4, offset);
    put32(view + at + 8, size);
    put32(view + at + 12, dest);
    memset(view + at + 16, 0, size);
    return at + 16 + size;
}

size_t putWrite(uint8_t* view, size_t at, uint32_t offset, const void* data, uint32_t size) {
    put32(view + at, 2);
    put32(view + at + 4, offset);
    put32(view + at + 8, size);
    memcpy(view + at + 12, data, size);
    return at + 12 + size;
}

// Reads one value through a fresh block: what a client sees at that offset.
bool readValue(const HandClient& c, uint32_t offset, uint32_t size, uint8_t* out) {
    memset(c.view, 0, 64);
    size_t end = putRead(c.view, 0, offset, size, 0x1111);
    put32(c.view + end, 0);
    DWORD_PTR reply;
    if (!clientSend(c, &reply) || reply != 1) return false;
    memcpy(out, c.view + 16, size);
    return true;
}

uint32_t readWord(const HandClient& c, uint32_t offset) {
    uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(readValue(c, offset, 4, b)) << "offset " << offset;
    return get32(b);
}

// ---- one double shared by the serving and control tests -------------------------------------

class ModuleDoubleWire : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        started = startDouble(&run, "--ias 120.5 --ring 17 --lights 1 --set \"0x1000 0x55\"");
    }
    static void TearDownTestSuite() { stopDouble(&run); }
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_TRUE(clientOpen(&client, "UIPCMAIN"));
    }
    void TearDown() override { clientClose(&client); }

    static DoubleRun run;
    static bool started;
    HandClient client;
};
DoubleRun ModuleDoubleWire::run;
bool ModuleDoubleWire::started;

TEST_F(ModuleDoubleWire, HandshakeBlockIsServedAndLeftInPlace) {
    uint8_t* v = client.view;
    const uint8_t library[2] = {0xD2, 0x07};
    size_t at = putRead(v, 0, 0x3304, 4, 0xAAAA0001);
    at = putRead(v, at, 0x3308, 4, 0xAAAA0002);
    at = putWrite(v, at, 0x330A, library, 2);
    ASSERT_EQ(at, 54u);
    put32(v + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(get32(v + 16), 0x19980005u);
    EXPECT_EQ(get32(v + 36), 0xFADE000Bu);
    // Headers and the end marker as the client left them.
    EXPECT_EQ(get32(v + 0), 1u);
    EXPECT_EQ(get32(v + 4), 0x3304u);
    EXPECT_EQ(get32(v + 8), 4u);
    EXPECT_EQ(get32(v + 12), 0xAAAA0001u);
    EXPECT_EQ(get32(v + 20), 1u);
    EXPECT_EQ(get32(v + 32), 0xAAAA0002u);
    EXPECT_EQ(get32(v + 40), 2u);
    EXPECT_EQ(get32(v + 48), 2u);
    EXPECT_EQ(v[52], 0xD2);
    EXPECT_EQ(v[53], 0x07);
    EXPECT_EQ(get32(v + 54), 0u);

    std::string line = logLine(run, "rec=0:read:0x3304:4:0xAAAA0001:00000000>05009819");
    EXPECT_NE(line.find(" rec=20:read:0x3308:4:0xAAAA0002:00000000>0B00DEFA"), std::string::npos) << line;
    EXPECT_NE(line.find(" rec=40:write:0x330A:2:D207 end=54 libver=2002 reply=1"), std::string::npos) << line;

    // The written library version does not spoil the simulator word's signature.
    EXPECT_EQ(readWord(client, 0x3308), 0xFADE000Bu);
}

TEST_F(ModuleDoubleWire, GaugePollGetsItsValuesAtTheExpectedPositions) {
    uint8_t* v = client.view;
    size_t at = putRead(v, 0, 0x02BC, 4, 1);
    at = putRead(v, at, 0x9000, 1, 2);
    at = putRead(v, at, 0x0280, 1, 3);
    put32(v + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(int32_t(get32(v + 16)), int32_t(120.5 * 128));
    EXPECT_EQ(v[36], 17);
    EXPECT_EQ(v[53], 1);
    std::string line = logLine(run, "rec=37:read:0x0280:1:0x00000003:00>01");
    EXPECT_NE(line.find("rec=0:read:0x02BC:4:0x00000001:00000000>403C0000 rec=20:read:0x9000:1:0x00000002:00>11 "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" end=54 reply=1"), std::string::npos) << line;
}

TEST_F(ModuleDoubleWire, WritesStoreAndTheSpaceEndsAt64KiB) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t* v = client.view;
    size_t at = putWrite(v, 0, 0x4000, bytes, 4);
    at = putWrite(v, at, 0xFFFE, bytes, 4); // only 1, 2 land; the rest is past the space
    at = putRead(v, at, 0x1000, 1);
    put32(v + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(v[at - 1], 0x55); // from --set
    EXPECT_EQ(readWord(client, 0x4000), 0x04030201u);
    EXPECT_EQ(readWord(client, 0xFFFE), 0x00000201u);
    EXPECT_EQ(readWord(client, 0x10000), 0u);
    EXPECT_EQ(readWord(client, 0xFFFFFFFE), 0u);
}

struct HostileCase {
    const char* name;
    void (*build)(uint8_t* view, size_t size);
    const char* logged; // what the log line must show
};

const HostileCase kHostile[] = {
    {"size runs past the mapping",
     [](uint8_t* v, size_t) { put32(putRead(v, 0, 0x3304, 4) + v, 1); put32(v + 24, 0x3304); put32(v + 28, 32750); },
     "rec=0:read:0x3304:4:0x00000000:00000000>05009819 stop=data-past-end@20"},
    {"huge size",
     [](uint8_t* v, size_t) { putRead(v, 0, 0x02BC, 0); put32(v + 8, 0xFFFFFFFFu); },
     "stop=data-past-end@0"},
    {"huge write size",
     [](uint8_t* v, size_t) { put32(v, 2); put32(v + 4, 0x4000); put32(v + 8, 0xFFFFFFF4u); },
     "stop=data-past-end@0"},
    {"no end marker: size-0 reads fill the whole mapping",
     [](uint8_t* v, size_t size) { for (size_t at = 0; at < size;) at = putRead(v, at, 0x3304, 0); },
     "more=1984 stop=no-end-marker@32768"},
    {"no end marker: a header cut by the mapping's end",
     [](uint8_t* v, size_t size) {
         size_t at = 0;
         while (at + 16 + 20 <= size) at = putRead(v, at, 0x02BC, 20);
         put32(v + at, 1);
         put32(v + size - 4, 1);
         for (size_t p = at + 4; p + 4 <= size; p += 4) put32(v + p, 1);
     },
     "stop=header-past-end@"},
    {"unknown kind first", [](uint8_t* v, size_t) { put32(v, 7); }, "stop=unknown-kind@0:kind=0x7"},
    {"offset and size near 2^32",
     [](uint8_t* v, size_t) { put32(putRead(v, 0, 0xFFFFFFF0u, 32) + v, 0); },
     "rec=0:read:0xFFFFFFF0:32:0x00000000:0000000000000000..>0000000000000000.. end=48"},
};

TEST_F(ModuleDoubleWire, HostileBlocksAreServedSafelyAndTheNextGoodOneAnswered) {
    for (const HostileCase& h : kHostile) {
        SCOPED_TRACE(h.name);
        memset(client.view, 0, client.size);
        h.build(client.view, client.size);
        DWORD_PTR reply;
        ASSERT_TRUE(clientSend(client, &reply));
        EXPECT_EQ(reply, 1u);
        EXPECT_NE(logLine(run, h.logged), "") << "last exchange: " << logLine(run, " exchange=");
        EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
    }
    EXPECT_EQ(waitExit(&run, 0), DWORD(STILL_ACTIVE));
}

TEST_F(ModuleDoubleWire, SmallAndMissingMappingsAreHandled) {
    HandClient small;
    ASSERT_TRUE(clientOpen(&small, "UIPCMAIN", 100));
    // The view is a whole page: a record inside it is served, one past it is not.
    size_t at = putRead(small.view, 0, 0x3304, 4);
    put32(small.view + at, 1);
    put32(small.view + at + 8, 5000);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(small, &reply));
    EXPECT_EQ(get32(small.view + 16), 0x19980005u);
    EXPECT_NE(logLine(run, " view=4096 rec=0:read:0x3304:4:0x00000000:00000000>05009819 stop=data-past-end@20"), "");
    clientClose(&small);

    // An atom that names nothing, and a name without a mapping: reply 0, nothing served.
    HWND window = FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr);
    UINT message = RegisterWindowMessageA("FsasmLib:IPC");
    ASSERT_TRUE(SendMessageTimeoutA(window, message, 0xBEEF, 0, SMTO_BLOCK, 2000, &reply));
    EXPECT_EQ(reply, 0u);
    ATOM lonely = GlobalAddAtomA("FsasmLib:IPC:no-such-mapping");
    ASSERT_TRUE(SendMessageTimeoutA(window, message, lonely, 0, SMTO_BLOCK, 2000, &reply));
    EXPECT_EQ(reply, 0u);
    GlobalDeleteAtom(lonely);
    EXPECT_NE(logLine(run, "block=FsasmLib:IPC:no-such-mapping error=no-mapping reply=0"), "");
    EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
}

TEST_F(ModuleDoubleWire, ReservedPagesBehindTheBlockAreNeverTouched) {
    // Only the first page of this mapping is committed; a record claims bytes in the rest.
    char name[64];
    wsprintfA(name, "FsasmLib:IPC:%X:reserved", GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                        0x10000, name);
    ASSERT_NE(mapping, nullptr);
    uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(VirtualAlloc(view, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    putRead(view, 0, 0x3304, 0);
    put32(view + 8, 8000);
    ATOM atom = GlobalAddAtomA(name);
    DWORD_PTR reply;
    ASSERT_TRUE(SendMessageTimeoutA(client.window, client.message, atom, 0, SMTO_BLOCK, 2000, &reply));
    // Served up to the committed page's end, or refused as a whole: either way, still there.
    std::string line = logLine(run, name);
    EXPECT_TRUE(line.find("stop=data-past-end@0") != std::string::npos ||
                line.find("error=no-mapping") != std::string::npos)
        << line;
    EXPECT_EQ(line.find("view=65536"), std::string::npos) << line;
    GlobalDeleteAtom(atom);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
}

TEST_F(ModuleDoubleWire, ControlSetsValuesAndTheReply) {
    ASSERT_TRUE(control(&run, "set 0x02BC 88kt"));
    ASSERT_TRUE(control(&run, "set 0x3304 0x19980004"));
    EXPECT_EQ(readWord(client, 0x02BC), 88u * 128);
    EXPECT_EQ(readWord(client, 0x3304), 0x19980004u);
    ASSERT_TRUE(control(&run, "set 0x3304 0x19980005"));

    ASSERT_TRUE(control(&run, "reply 0"));
    size_t at = putRead(client.view, 0, 0x3308, 4);
    put32(client.view + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 0u);
    ASSERT_TRUE(control(&run, "reply 2"));
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 2u);
    ASSERT_TRUE(control(&run, "reply 1"));
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 1u);

    ASSERT_TRUE(control(&run, "bogus 1"));
    EXPECT_NE(logLine(run, "cmd=\"bogus 1\" error="), "");
}

TEST_F(ModuleDoubleWire, CorruptionsHitOnlyTheNextBlock) {
    ASSERT_TRUE(control(&run, "corrupt kind 1 7"));
    ASSERT_TRUE(control(&run, "corrupt size 0 99"));
    ASSERT_TRUE(control(&run, "corrupt dest 0 0x12345678"));
    ASSERT_TRUE(control(&run, "corrupt kind 3"));  // the end marker
    ASSERT_TRUE(control(&run, "corrupt dest 2 1")); // a write: has none
    uint8_t* v = client.view;
    const uint8_t b = 9;
    size_t at = putRead(v, 0, 0x3304, 4, 0xAB);
    at = putRead(v, at, 0x3308, 4, 0xCD);
    at = putWrite(v, at, 0x5000, &b, 1);
    put32(v + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(get32(v + 8), 99u);
    EXPECT_EQ(get32(v + 12), 0x12345678u);
    EXPECT_EQ(get32(v + 16), 0x19980005u); // served before it was spoiled
    EXPECT_EQ(get32(v + 20), 7u);
    EXPECT_EQ(get32(v + 36), 0xFADE000Bu);
    EXPECT_EQ(get32(v + at), 7u);
    EXPECT_NE(logLine(run, "corrupt=kind:1:0x7 corrupt=size:0:0x63 corrupt=dest:0:0x12345678 "
                           "corrupt=kind:3:0x7 corrupt=dest:2:0x1:missed reply=1"),
              "");

    at = putRead(v, 0, 0x3304, 4, 0xAB);
    put32(v + at, 0);
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_EQ(get32(v + 8), 4u);
    EXPECT_EQ(get32(v + 12), 0xABu);
    EXPECT_EQ(get32(v + at), 0u);
}

TEST_F(ModuleDoubleWire, SlowAndHangDelayTheAnswer) {
    size_t at = putRead(client.view, 0, 0x3304, 4);
    put32(client.view + at, 0);
    DWORD_PTR reply;

    ASSERT_TRUE(control(&run, "slow 300"));
    DWORD t0 = GetTickCount();
    ASSERT_TRUE(clientSend(client, &reply));
    EXPECT_GE(GetTickCount() - t0, 250u);
    EXPECT_EQ(reply, 1u);
    ASSERT_TRUE(control(&run, "slow 0"));

    ASSERT_TRUE(control(&run, "hang 1500"));
    EXPECT_FALSE(clientSend(client, &reply, 200)); // nobody answers
    ASSERT_TRUE(clientSend(client, &reply, 5000)); // and then it comes back
    EXPECT_EQ(reply, 1u);
}

// ---- doubles of their own -------------------------------------------------------------------

TEST(ModuleDoubleLife, VanishAfterCountedExchanges) {
    DoubleRun run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    HandClient c;
    ASSERT_TRUE(clientOpen(&c, "UIPCMAIN"));
    ASSERT_TRUE(control(&run, "vanish 2"));
    size_t at = putRead(c.view, 0, 0x3304, 4);
    put32(c.view + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(c, &reply));
    EXPECT_EQ(reply, 1u);
    ASSERT_TRUE(clientSend(c, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(waitExit(&run, 5000), 0u);
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    EXPECT_FALSE(clientSend(c, &reply, 200) && reply == 1);
    EXPECT_NE(logLine(run, "vanish after exchange=2"), "");
    clientClose(&c);
    stopDouble(&run);
}

TEST(ModuleDoubleLife, VanishNow) {
    DoubleRun run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    ASSERT_TRUE(control(&run, "vanish"));
    EXPECT_EQ(waitExit(&run, 5000), 0u);
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    EXPECT_NE(logLine(run, "gone"), "");
    stopDouble(&run);
}

// Sends an empty block again and again until told to stop or the double is gone.
struct BusyClient {
    HandClient client;
    const std::atomic<bool>* stop;
    HANDLE thread;
};

DWORD WINAPI keepSending(void* arg) {
    const BusyClient* b = static_cast<const BusyClient*>(arg);
    DWORD_PTR reply;
    while (!b->stop->load() && clientSend(b->client, &reply)) {
    }
    return 0;
}

// Under `slow` with two clients an exchange is always waiting: the control file must still be
// read between them, and a vanish must still end the double.
TEST(ModuleDoubleLife, ControlReachesADoubleKeptBusyByTwoClients) {
    DoubleRun run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    ASSERT_TRUE(control(&run, "slow 20"));
    BusyClient busy[2] = {};
    std::atomic<bool> stop(false);
    for (BusyClient& b : busy) {
        ASSERT_TRUE(clientOpen(&b.client, "UIPCMAIN"));
        put32(b.client.view, 0);
        b.stop = &stop;
    }
    for (BusyClient& b : busy) b.thread = CreateThread(nullptr, 0, keepSending, &b, 0, nullptr);
    Sleep(100);
    EXPECT_TRUE(control(&run, "slow 0"));
    EXPECT_TRUE(control(&run, "vanish"));
    EXPECT_EQ(waitExit(&run, 5000), 0u);
    stop = true;
    for (BusyClient& b : busy) {
        WaitForSingleObject(b.thread, 5000);
        CloseHandle(b.thread);
        clientClose(&b.client);
    }
    stopDouble(&run);
}

TEST(ModuleDoubleLife, FallbackClassVersionOptionsAndNoSecondDouble) {
    DoubleRun run = {};
    ASSERT_TRUE(startDouble(&run, "--class FS98MAIN --module-version 0x19980004 --sim-word 0x1234000C "
                                  "--ring-offset 0x66C0 --ring -3 --reply 5"));
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    HandClient c;
    ASSERT_TRUE(clientOpen(&c, "FS98MAIN"));
    size_t at = putRead(c.view, 0, 0x3304, 4);
    at = putRead(c.view, at, 0x3308, 4);
    at = putRead(c.view, at, 0x66C0, 1);
    put32(c.view + at, 0);
    DWORD_PTR reply;
    ASSERT_TRUE(clientSend(c, &reply));
    EXPECT_EQ(reply, 5u);
    EXPECT_EQ(get32(c.view + 16), 0x19980004u);
    EXPECT_EQ(get32(c.view + 36), 0x1234000Cu);
    EXPECT_EQ(c.view[56], 0xFD);
    clientClose(&c);

    DoubleRun second = {};
    ASSERT_TRUE(startDouble(&second, "--class FS98MAIN", false));
    EXPECT_EQ(waitExit(&second, 10000), 3u);
    stopDouble(&second);
    stopDouble(&run);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: module_double_wire_test MODULE_DOUBLE.exe\n");
        return 2;
    }
    doubleExe = argv[1];
    return RUN_ALL_TESTS();
}
