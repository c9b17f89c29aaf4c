// The module double across two real processes under Wine, driven through its control file and
// its flights. The client is the hand-written one of hand_written_client.h, not the gauge's IPC
// code.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "hand_written_client.h"
#include "module_hostile_blocks.h"
#include "module_double_launcher.h"
#include "module_wire.h"

namespace {

// The path of the double's program, set by main from the command line before the tests run.
std::string doubleExe;

// The lifetime of 60000 ms ends the double by itself, even when a failed assertion leaves a test
// before it reaches moduleProcessStop. The log is added to the failure because the double runs in
// a process of its own.
bool startDouble(ModuleProcess* run, const std::string& options) {
    if (!moduleProcessStart(run, doubleExe, "--lifetime 60000 " + options)) {
        ADD_FAILURE() << "the double did not get ready; log:\n" << moduleProcessLog(run);
        return false;
    }
    return true;
}

// Reads one value through a fresh block: what a client sees at that offset.
bool readValue(const ModuleClient& c, uint32_t offset, uint32_t size, uint8_t* out) {
    // Cleared first, so that an answer left from an earlier exchange cannot pass for a new one.
    // Header, data and end marker have to fit in these 64 bytes, which leaves 44 for size.
    memset(c.view, 0, 64);
    moduleWirePutEnd(c.view, moduleWirePutRead(c.view, 0, offset, size, 0x1111));
    DWORD_PTR reply;
    // Only a reply of 1 counts, so this cannot be used while a test has the double answer
    // something else. On failure out is left as it was.
    if (!moduleClientSend(c, &reply) || reply != 1) {
        return false;
    }
    memcpy(out, c.view + 16, size);
    return true;
}

uint32_t readWord(const ModuleClient& c, uint32_t offset) {
    // The filler shows up as 0xEEEEEEEE when the read fails, which no test can mistake for the 0
    // expected from offsets outside the space.
    uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(readValue(c, offset, 4, b)) << "offset " << offset;
    return moduleWireGet32(b);
}

// ---- one double shared by the serving and control tests -------------------------------------

class ModuleDoubleWire : public ::testing::Test {
protected:
    // One double serves the whole suite, and what a test changes in it stays.
    // ControlSetsValuesAndTheReply leaves 0x02BC at 88 kt while
    // GaugePollGetsItsValuesAtTheExpectedPositions expects the 120.5 kt from here, so the tests
    // depend on running in the order they are written.
    static void SetUpTestSuite() {
        started = startDouble(&run, "--ias 120.5 --ring 17 --lights 1 --set \"0x1000 0x55\"");
    }
    static void TearDownTestSuite() {
        moduleProcessStop(&run);
    }
    void SetUp() override {
        // The start happens outside any single test, so its result is kept in started and each
        // test fails here if there is no double to talk to.
        ASSERT_TRUE(started);
        ASSERT_TRUE(moduleClientOpen(&client, "UIPCMAIN"));
    }
    void TearDown() override {
        moduleClientClose(&client);
    }

    static ModuleProcess run;
    static bool started;
    ModuleClient client;
};
// Being static, it begins with its handles and counters at zero, as the local ones get from = {}.
ModuleProcess ModuleDoubleWire::run;
bool ModuleDoubleWire::started;

// The same block as in the portable test, now through a real mapping and window message: reads at
// 0 and 20, the write at 40, the end marker at 54. The log shows bytes in memory order, so
// 0x19980005 reads 05009819, and the bytes D2 07 make 0x07D2, which is the 2002 in libver.
TEST_F(ModuleDoubleWire, HandshakeBlockIsServedAndLeftInPlace) {
    uint8_t* v = client.view;
    const uint8_t library[2] = {0xD2, 0x07};
    size_t at = moduleWirePutRead(v, 0, 0x3304, 4, 0xAAAA0001);
    at = moduleWirePutRead(v, at, 0x3308, 4, 0xAAAA0002);
    at = moduleWirePutWrite(v, at, 0x330A, library, 2);
    ASSERT_EQ(at, 54u);
    moduleWirePutEnd(v, at);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(moduleWireGet32(v + 16), 0x19980005u);
    EXPECT_EQ(moduleWireGet32(v + 36), 0xFADE000Bu);
    // Headers and the end marker as the client left them.
    EXPECT_EQ(moduleWireGet32(v + 0), 1u);
    EXPECT_EQ(moduleWireGet32(v + 4), 0x3304u);
    EXPECT_EQ(moduleWireGet32(v + 8), 4u);
    EXPECT_EQ(moduleWireGet32(v + 12), 0xAAAA0001u);
    EXPECT_EQ(moduleWireGet32(v + 20), 1u);
    EXPECT_EQ(moduleWireGet32(v + 32), 0xAAAA0002u);
    EXPECT_EQ(moduleWireGet32(v + 40), 2u);
    EXPECT_EQ(moduleWireGet32(v + 48), 2u);
    EXPECT_EQ(v[52], 0xD2);
    EXPECT_EQ(v[53], 0x07);
    EXPECT_EQ(moduleWireGet32(v + 54), 0u);

    std::string line =
        moduleProcessLogLine(&run, "rec=0:read:0x3304:4:0xAAAA0001:00000000>05009819");
    EXPECT_NE(line.find(" rec=20:read:0x3308:4:0xAAAA0002:00000000>0B00DEFA"), std::string::npos)
        << line;
    EXPECT_NE(line.find(" rec=40:write:0x330A:2:D207 end=54 libver=2002 reply=1"),
              std::string::npos)
        << line;

    // The written library version does not spoil the simulator word's signature.
    EXPECT_EQ(readWord(client, 0x3308), 0xFADE000Bu);
}

// Airspeed lands at 16, the ring byte at 36 and the lights at 53. 120.5 kt is 15424 or 0x3C40,
// logged as 403C0000, and the ring value 17 is logged as 11 in hexadecimal.
TEST_F(ModuleDoubleWire, GaugePollGetsItsValuesAtTheExpectedPositions) {
    uint8_t* v = client.view;
    size_t at = moduleWirePutRead(v, 0, 0x02BC, 4, 1);
    at = moduleWirePutRead(v, at, 0x9000, 1, 2);
    at = moduleWirePutRead(v, at, 0x0280, 1, 3);
    moduleWirePutEnd(v, at);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(static_cast<int32_t>(moduleWireGet32(v + 16)), static_cast<int32_t>(120.5 * 128));
    EXPECT_EQ(v[36], 17);
    EXPECT_EQ(v[53], 1);
    std::string line = moduleProcessLogLine(&run, "rec=37:read:0x0280:1:0x00000003:00>01");
    EXPECT_NE(line.find("rec=0:read:0x02BC:4:0x00000001:00000000>403C0000 "
                        "rec=20:read:0x9000:1:0x00000002:00>11 "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" end=54 reply=1"), std::string::npos) << line;
}

TEST_F(ModuleDoubleWire, WritesStoreAndTheSpaceEndsAt64KiB) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t* v = client.view;
    size_t at = moduleWirePutWrite(v, 0, 0x4000, bytes, 4);
    at = moduleWirePutWrite(v, at, 0xFFFE, bytes, 4); // only 1, 2 land; the rest is past the space
    at = moduleWirePutRead(v, at, 0x1000, 1);
    moduleWirePutEnd(v, at);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(client, &reply));
    // The read of one byte is the last record, so its data is the byte just before the end marker.
    EXPECT_EQ(v[at - 1], 0x55); // from --set
    EXPECT_EQ(readWord(client, 0x4000), 0x04030201u);
    // The two bytes that fit come back in the low half, and the two past the end read as 0.
    EXPECT_EQ(readWord(client, 0xFFFE), 0x00000201u);
    EXPECT_EQ(readWord(client, 0x10000), 0u);
    EXPECT_EQ(readWord(client, 0xFFFFFFFE), 0u);
}

// Only the blocks that fill a whole mapping: no mapping has the odd sizes of the others.
TEST_F(ModuleDoubleWire, HostileBlocksAreServedSafelyAndTheNextGoodOneAnswered) {
    ASSERT_EQ(client.size, HOSTILE_MAPPING_SIZE);
    for (const HostileBlock& h : HOSTILE_BLOCKS) {
        if (h.size != HOSTILE_MAPPING_SIZE) {
            continue;
        }
        SCOPED_TRACE(h.name);
        // Removes what the previous block left, so that each hostile block stands alone in the
        // mapping.
        memset(client.view, 0, client.size);
        h.build(client.view, client.size);
        DWORD_PTR reply;
        ASSERT_TRUE(moduleClientSend(client, &reply));
        EXPECT_EQ(reply, 1u);
        // The log is searched before readWord adds an exchange of its own, so a failure message
        // still shows the hostile one.
        EXPECT_NE(moduleProcessLogLine(&run, h.logged), "")
            << "last exchange: " << moduleProcessLogLine(&run, " exchange=");
        EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
    }
    // A wait of 0 ms only asks whether the process has ended; STILL_ACTIVE means that it survived
    // all the blocks.
    EXPECT_EQ(moduleProcessWaitExit(&run, 0), static_cast<DWORD>(STILL_ACTIVE));
}

// The mapping is asked for with 100 bytes but is seen as a page of 4096. A good read fills 0 to
// 20. The record at 20 claims 5000 bytes, so it would end at 5036 and serving stops there, with
// the first record already answered.
TEST_F(ModuleDoubleWire, SmallAndMissingMappingsAreHandled) {
    ModuleClient small;
    ASSERT_TRUE(moduleClientOpen(&small, "UIPCMAIN", 100));
    // The view is a whole page: a record inside it is served, one past it is not.
    size_t at = moduleWirePutRead(small.view, 0, 0x3304, 4);
    // Written field by field, since moduleWirePutRead would also lay out the 5000 data bytes. The
    // offset and destination keep the zeros of a new mapping.
    moduleWirePut32(small.view + at, 1);
    moduleWirePut32(small.view + at + 8, 5000);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(small, &reply));
    EXPECT_EQ(moduleWireGet32(small.view + 16), 0x19980005u);
    EXPECT_NE(
        moduleProcessLogLine(
            &run,
            " view=4096 rec=0:read:0x3304:4:0x00000000:00000000>05009819 stop=data-past-end@20"),
        "");
    moduleClientClose(&small);

    // An atom that names nothing, and a name without a mapping: reply 0, nothing served.
    HWND window = FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr);
    UINT message = RegisterWindowMessageA("FsasmLib:IPC");
    ASSERT_TRUE(SendMessageTimeoutA(window, message, 0xBEEF, 0, SMTO_BLOCK, 2000, &reply));
    EXPECT_EQ(reply, 0u);
    // This atom does have a name, so the double gets one step further than with 0xBEEF and fails
    // only when it opens the mapping.
    ATOM lonely = GlobalAddAtomA("FsasmLib:IPC:no-such-mapping");
    ASSERT_TRUE(SendMessageTimeoutA(window, message, lonely, 0, SMTO_BLOCK, 2000, &reply));
    EXPECT_EQ(reply, 0u);
    GlobalDeleteAtom(lonely);
    EXPECT_NE(
        moduleProcessLogLine(&run, "block=FsasmLib:IPC:no-such-mapping error=no-mapping reply=0"),
        "");
    EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
}

// The mapping spans 65536 bytes but only the first 4096 can be touched; access to the rest would
// fault. The record ends at 16 + 8000 = 8016, which fits the whole mapping but not the committed
// page. A double that went by the size of the mapping would run into the reserved part.
TEST_F(ModuleDoubleWire, ReservedPagesBehindTheBlockAreNeverTouched) {
    // Only the first page of this mapping is committed; a record claims bytes in the rest.
    char name[64];
    // The process number and the ending make a name that no other mapping is expected to have, and
    // it also picks out this exchange in the log.
    wsprintfA(name, "FsasmLib:IPC:%X:reserved", GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE,
                                        0, 0x10000, name);
    ASSERT_NE(mapping, nullptr);
    uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(VirtualAlloc(view, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Size 0 makes this call write just the header; the claimed size is then put over it, so the
    // test itself stays inside the committed page.
    moduleWirePutRead(view, 0, 0x3304, 0);
    moduleWirePut32(view + 8, 8000);
    ATOM atom = GlobalAddAtomA(name);
    DWORD_PTR reply;
    ASSERT_TRUE(
        SendMessageTimeoutA(client.window, client.message, atom, 0, SMTO_BLOCK, 2000, &reply));
    // Served up to the committed page's end, or refused as a whole: either way, still there.
    std::string line = moduleProcessLogLine(&run, name);
    EXPECT_TRUE(line.find("stop=data-past-end@0") != std::string::npos ||
                line.find("error=no-mapping") != std::string::npos)
        << line;
    // The logged view must not count the reserved pages.
    EXPECT_EQ(line.find("view=65536"), std::string::npos) << line;
    GlobalDeleteAtom(atom);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    EXPECT_EQ(readWord(client, 0x3304), 0x19980005u);
}

// A control command may change the version word at 0x3304, which a client's write record cannot.
// It is set back at once, because later tests check it after their own exchanges.
TEST_F(ModuleDoubleWire, ControlSetsValuesAndTheReply) {
    ASSERT_TRUE(moduleProcessControl(&run, "set 0x02BC 88kt"));
    ASSERT_TRUE(moduleProcessControl(&run, "set 0x3304 0x19980004"));
    EXPECT_EQ(readWord(client, 0x02BC), 88u * 128);
    EXPECT_EQ(readWord(client, 0x3304), 0x19980004u);
    ASSERT_TRUE(moduleProcessControl(&run, "set 0x3304 0x19980005"));

    ASSERT_TRUE(moduleProcessControl(&run, "reply 0"));
    // Built and sent directly, because readValue takes any reply but 1 as a failure. The same
    // block is sent again for each new reply value, and the reply ends at 1 so that the tests
    // after this one can use readValue.
    moduleWirePutEnd(client.view, moduleWirePutRead(client.view, 0, 0x3308, 4));
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 0u);
    ASSERT_TRUE(moduleProcessControl(&run, "reply 2"));
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 2u);
    ASSERT_TRUE(moduleProcessControl(&run, "reply 1"));
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 1u);

    // moduleProcessControl waits for the command to be handled, not for it to succeed, so it
    // returns true here and the refusal is found in the log.
    ASSERT_TRUE(moduleProcessControl(&run, "bogus 1"));
    EXPECT_NE(moduleProcessLogLine(&run, "cmd=\"bogus 1\" error="), "");
}

// Several corruptions can be waiting at once; they are applied to one block in the order given and
// are then used up. The records are reads at 0 and 20 and a write at 40, so number 3 is the end
// marker, at 53. A write has no destination, so the last command is logged as missed.
TEST_F(ModuleDoubleWire, CorruptionsHitOnlyTheNextBlock) {
    ASSERT_TRUE(moduleProcessControl(&run, "corrupt kind 1 7"));
    ASSERT_TRUE(moduleProcessControl(&run, "corrupt size 0 99"));
    ASSERT_TRUE(moduleProcessControl(&run, "corrupt dest 0 0x12345678"));
    ASSERT_TRUE(moduleProcessControl(&run, "corrupt kind 3"));   // the end marker
    ASSERT_TRUE(moduleProcessControl(&run, "corrupt dest 2 1")); // a write: has none
    uint8_t* v = client.view;
    const uint8_t b = 9;
    size_t at = moduleWirePutRead(v, 0, 0x3304, 4, 0xAB);
    at = moduleWirePutRead(v, at, 0x3308, 4, 0xCD);
    at = moduleWirePutWrite(v, at, 0x5000, &b, 1);
    moduleWirePutEnd(v, at);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(moduleWireGet32(v + 8), 99u);
    EXPECT_EQ(moduleWireGet32(v + 12), 0x12345678u);
    EXPECT_EQ(moduleWireGet32(v + 16), 0x19980005u); // served before it was spoiled
    EXPECT_EQ(moduleWireGet32(v + 20), 7u);
    EXPECT_EQ(moduleWireGet32(v + 36), 0xFADE000Bu);
    // The command gave no value for this kind, so the 7 is the default.
    EXPECT_EQ(moduleWireGet32(v + at), 7u);
    EXPECT_NE(moduleProcessLogLine(
                  &run, "corrupt=kind:1:0x7 corrupt=size:0:0x63 corrupt=dest:0:0x12345678 "
                        "corrupt=kind:3:0x7 corrupt=dest:2:0x1:missed reply=1"),
              "");

    // A second block without new commands: its size, destination and end marker stay as written.
    at = moduleWirePutRead(v, 0, 0x3304, 4, 0xAB);
    moduleWirePutEnd(v, at);
    ASSERT_TRUE(moduleClientSend(client, &reply));
    EXPECT_EQ(moduleWireGet32(v + 8), 4u);
    EXPECT_EQ(moduleWireGet32(v + 12), 0xABu);
    EXPECT_EQ(moduleWireGet32(v + at), 0u);
}

TEST_F(ModuleDoubleWire, SlowAndHangDelayTheAnswer) {
    moduleWirePutEnd(client.view, moduleWirePutRead(client.view, 0, 0x3304, 4));
    DWORD_PTR reply;

    ASSERT_TRUE(moduleProcessControl(&run, "slow 300"));
    DWORD t0 = GetTickCount();
    ASSERT_TRUE(moduleClientSend(client, &reply));
    // The limit is below the 300 ms asked for, because GetTickCount moves in steps of several
    // milliseconds. The unsigned difference stays right when the counter wraps.
    EXPECT_GE(GetTickCount() - t0, 250u);
    EXPECT_EQ(reply, 1u);
    ASSERT_TRUE(moduleProcessControl(&run, "slow 0"));

    ASSERT_TRUE(moduleProcessControl(&run, "hang 1500"));
    // The 200 ms run out well inside the hang of 1500 ms. The next send waits up to 5000 ms, long
    // enough for the hang to end and the answer to come.
    EXPECT_FALSE(moduleClientSend(client, &reply, 200)); // nobody answers
    ASSERT_TRUE(moduleClientSend(client, &reply, 5000)); // and then it comes back
    EXPECT_EQ(reply, 1u);
}

// ---- doubles of their own -------------------------------------------------------------------

TEST(ModuleDoubleLife, VanishAfterCountedExchanges) {
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    ModuleClient c;
    ASSERT_TRUE(moduleClientOpen(&c, "UIPCMAIN"));
    ASSERT_TRUE(moduleProcessControl(&run, "vanish 2"));
    moduleWirePutEnd(c.view, moduleWirePutRead(c.view, 0, 0x3304, 4));
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(c, &reply));
    EXPECT_EQ(reply, 1u);
    ASSERT_TRUE(moduleClientSend(c, &reply));
    EXPECT_EQ(reply, 1u);
    // The count of 2 is reached by the second answer, which is still given before the process ends
    // with exit code 0.
    EXPECT_EQ(moduleProcessWaitExit(&run, 5000), 0u);
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    // The client still holds the handle of the window that is gone. The reply is looked at only if
    // the send went through, as a failed one can leave the 1 from before in it.
    EXPECT_FALSE(moduleClientSend(c, &reply, 200) && reply == 1);
    // The log can still be read after the process has ended; only moduleProcessStop removes the
    // folder it is in, so that comes last.
    EXPECT_NE(moduleProcessLogLine(&run, "vanish after exchange=2"), "");
    moduleClientClose(&c);
    moduleProcessStop(&run);
}

TEST(ModuleDoubleLife, VanishNow) {
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    ASSERT_TRUE(moduleProcessControl(&run, "vanish"));
    EXPECT_EQ(moduleProcessWaitExit(&run, 5000), 0u);
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    EXPECT_NE(moduleProcessLogLine(&run, "gone"), "");
    moduleProcessStop(&run);
}

// Sends an empty block again and again until told to stop or the double is gone.
struct BusyClient {
    ModuleClient client;
    // Shared by both clients and owned by the test, which has to outlive the threads.
    const std::atomic<bool>* stop;
    std::atomic<int> answered;
    HANDLE thread;
};

// A failed send also ends the loop, so the thread finishes by itself once the double has gone. The
// count lets the test see that this client has been served at least once.
DWORD WINAPI keepSending(void* arg) {
    BusyClient* b = static_cast<BusyClient*>(arg);
    DWORD_PTR reply;
    while (!b->stop->load() && moduleClientSend(b->client, &reply)) {
        ++b->answered;
    }
    return 0;
}

// Under `slow` with two clients an exchange is always waiting: the control file must still be
// read between them, and a vanish must still end the double.
TEST(ModuleDoubleLife, ControlReachesADoubleKeptBusyByTwoClients) {
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run, ""));
    ASSERT_TRUE(moduleProcessControl(&run, "slow 20"));
    BusyClient busy[2] = {};
    std::atomic<bool> stop(false);
    for (BusyClient& b : busy) {
        ASSERT_TRUE(moduleClientOpen(&b.client, "UIPCMAIN"));
        moduleWirePutEnd(b.client.view, 0);
        b.stop = &stop;
    }
    // Threads start only after both clients are open, so a failed assertion above cannot leave a
    // thread running on variables of a test that has returned.
    for (BusyClient& b : busy) {
        b.thread = CreateThread(nullptr, 0, keepSending, &b, 0, nullptr);
    }
    // Both clients busy before the control file is written, or the double is not kept busy.
    const DWORD start = GetTickCount();
    while ((busy[0].answered.load() == 0 || busy[1].answered.load() == 0) &&
           GetTickCount() - start < 10000) {
        Sleep(5);
    }
    // From here on the checks are EXPECT and not ASSERT: leaving early would destroy busy and stop
    // while the threads still use them.
    EXPECT_TRUE(busy[0].answered.load() > 0 && busy[1].answered.load() > 0)
        << "the two clients were not both answered within 10 s";
    EXPECT_TRUE(moduleProcessControl(&run, "slow 0"));
    EXPECT_TRUE(moduleProcessControl(&run, "vanish"));
    EXPECT_EQ(moduleProcessWaitExit(&run, 5000), 0u);
    // Needed when the double did not end as expected, since the sends would then go on succeeding.
    stop = true;
    for (BusyClient& b : busy) {
        // The thread has to be finished before its client is closed, because it works with that
        // client's window and block.
        WaitForSingleObject(b.thread, 5000);
        CloseHandle(b.thread);
        moduleClientClose(&b.client);
    }
    moduleProcessStop(&run);
}

// Every option here differs from its default, so a value that was ignored would show. The reads
// start at 0, 20 and 40, which puts the ring byte at 56, and -3 is stored there as 0xFD.
TEST(ModuleDoubleLife, FallbackClassVersionOptionsAndNoSecondDouble) {
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run,
                            "--class FS98MAIN --module-version 0x19980004 --sim-word 0x1234000C "
                            "--ring-offset 0x66C0 --ring -3 --reply 5"));
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr), nullptr);
    ModuleClient c;
    ASSERT_TRUE(moduleClientOpen(&c, "FS98MAIN"));
    size_t at = moduleWirePutRead(c.view, 0, 0x3304, 4);
    at = moduleWirePutRead(c.view, at, 0x3308, 4);
    at = moduleWirePutRead(c.view, at, 0x66C0, 1);
    moduleWirePutEnd(c.view, at);
    DWORD_PTR reply;
    ASSERT_TRUE(moduleClientSend(c, &reply));
    EXPECT_EQ(reply, 5u);
    EXPECT_EQ(moduleWireGet32(c.view + 16), 0x19980004u);
    EXPECT_EQ(moduleWireGet32(c.view + 36), 0x1234000Cu);
    EXPECT_EQ(c.view[56], 0xFD);
    moduleClientClose(&c);

    ModuleProcess second = {};
    // Started without startDouble, which would report the expected failure as an error. A double
    // whose window class is already taken ends with exit code 3.
    EXPECT_FALSE(moduleProcessStart(&second, doubleExe, "--class FS98MAIN"));
    EXPECT_EQ(moduleProcessWaitExit(&second, 10000), 3u);
    moduleProcessStop(&second);
    moduleProcessStop(&run);
}

// ---- flights ----------------------------------------------------------------------------------

struct Poll {
    int32_t ias;
    uint8_t ring, lights;
    DWORD_PTR reply;
};

// The gauge's three reads in one block: airspeed, ring byte at 0x9000, lights.
bool poll(const ModuleClient& c, Poll* out) {
    uint8_t* v = c.view;
    size_t at = moduleWirePutRead(v, 0, 0x02BC, 4);
    at = moduleWirePutRead(v, at, 0x9000, 1);
    at = moduleWirePutRead(v, at, 0x0280, 1);
    moduleWirePutEnd(v, at);
    if (!moduleClientSend(c, &out->reply)) {
        return false;
    }
    out->ias = static_cast<int32_t>(moduleWireGet32(v + 16));
    out->ring = v[36];
    out->lights = v[53];
    return true;
}

double logSecondsOf(const std::string& line) {
    // An empty line or one without a time gives -1, which fails a check for a minimum time.
    double t = -1;
    std::sscanf(line.c_str(), "t=%lf", &t);
    return t;
}

// The first poll has to come within the first 0.8 s of the flight, while 50 kt still holds. 50 kt
// is 6400 or 0x1900, logged as 00190000, and 70 kt is 8960 or 0x2300, logged as 00230000. The ring
// value -10 is the byte F6.
TEST(ModuleDoubleFlight, ScriptSetsEachValueWhenItsTimeComes) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string script =
        std::string(temp) + "module_flight_" + std::to_string(GetCurrentProcessId()) + ".txt";
    const char text[] = "# time  offset  value  [size]\r\n"
                        "0     0x02BC  50kt\r\n"
                        "0     0x9000  -10\r\n"
                        "0.8   0x02BC  70kt\r\n"
                        "0.8   0x0280  1\r\n";
    HANDLE file = CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // One byte less than the array, so the closing zero of the string does not get into the
    // script.
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    // The file was opened without sharing, so it must be closed before the double can read it.
    CloseHandle(file);
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run, "--script \"" + script + "\""));
    ModuleClient c;
    ASSERT_TRUE(moduleClientOpen(&c, "UIPCMAIN"));
    Poll p = {};
    ASSERT_TRUE(poll(c, &p));
    EXPECT_EQ(p.reply, 1u);
    EXPECT_EQ(p.ias, 50 * 128);
    EXPECT_EQ(p.ring, 0xF6);
    EXPECT_EQ(p.lights, 0);
    // The space after the number keeps exchange 10 and later ones from matching.
    const std::string first = moduleProcessLogLine(&run, " exchange=1 ");
    for (const char* field : {"rec=0:read:0x02BC:4:0x00000000:00000000>00190000",
                              "rec=20:read:0x9000:1:0x00000000:00>F6",
                              "rec=37:read:0x0280:1:0x00000000:00>00", "end=54 reply=1"}) {
        EXPECT_NE(first.find(field), std::string::npos) << field << " in " << first;
    }
    // The 0.8 s line's values come together, not before their time.
    const DWORD start = GetTickCount();
    // Polls until the airspeed changes or 5 s have gone by. The poll that sees 70 kt also brings
    // the lights, which proves that lines with the same time are applied together.
    while (p.ias == 50 * 128 && GetTickCount() - start < 5000) {
        Sleep(20);
        ASSERT_TRUE(poll(c, &p));
    }
    EXPECT_EQ(p.ias, 70 * 128);
    EXPECT_EQ(p.lights, 1);
    EXPECT_EQ(p.ring, 0xF6);
    const std::string changed = moduleProcessLogLine(&run, ">00230000");
    EXPECT_GE(logSecondsOf(changed), 0.8) << changed;
    moduleClientClose(&c);
    moduleProcessStop(&run);
    DeleteFileA(script.c_str());
}

// Sped up forty times, from the line-up: the take-off roll, the rotation, the climb-out with its
// lights, the ring turning with the altitude.
TEST(ModuleDoubleFlight, DemoTakesOffWithTheLightsAndTheRingFollowingTheClimb) {
    ModuleProcess run = {};
    ASSERT_TRUE(startDouble(&run, "--demo --start 44 --speed 40"));
    ModuleClient c;
    ASSERT_TRUE(moduleClientOpen(&c, "UIPCMAIN"));
    int topKnots = 0;
    bool ringMoved = false;
    bool lightsOn = false;
    for (int n = 0; n < 40; ++n) {
        Poll p = {};
        ASSERT_TRUE(poll(c, &p));
        ASSERT_EQ(p.reply, 1u);
        topKnots = std::max(topKnots, p.ias / 128);
        ringMoved = ringMoved || p.ring != 0;
        lightsOn = lightsOn || p.lights == 1;
        Sleep(50);
    }
    EXPECT_GE(topKnots, 80);
    EXPECT_TRUE(ringMoved);
    EXPECT_TRUE(lightsOn);
    EXPECT_NE(moduleProcessLogLine(&run, "flight phase=rotation"), "");
    moduleClientClose(&c);
    moduleProcessStop(&run);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Checked after InitGoogleTest, which takes its own options out of argv, so that the first
    // argument left is the program's path.
    if (argc < 2) {
        fprintf(stderr, "usage: module_double_wire_test MODULE_DOUBLE.exe\n");
        return 2;
    }
    doubleExe = argv[1];
    return RUN_ALL_TESTS();
}
