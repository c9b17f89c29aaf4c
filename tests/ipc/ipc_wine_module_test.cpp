// The gauge's IPC client on real Win32 against the module double running as a process of its
// own: a real window message, a real named mapping and global atom, the double going away and
// coming back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_double_launcher.h"

namespace {

IpcConnection connection; // the client's one record, closed at start

const char* const MODULE_PROGRAM = QUILL_MODULE_DOUBLE_EXE;

// Rebuilds the name from the process id and openCount as they stand at the call: process 0x5C0
// with openCount 2 gives FsasmLib:IPC:5C0:2. Take it after ipcOpen, and keep it for checks that
// follow a later open.
std::string blockName() {
    char name[64];
    std::snprintf(name, sizeof name, "FsasmLib:IPC:%lX:%X", GetCurrentProcessId(),
                  connection.openCount);
    return name;
}

struct Poll {
    int32_t ias;
    int8_t ring;
    uint8_t lights;
};

// Queues three reads and runs them in one exchange. A failed exchange leaves out as it was, which
// the reconnect test checks with ias.
bool poll(Poll* out, IpcResult* r) {
    ipcRead(&connection, 0x02BC, 4, &out->ias, r);
    ipcRead(&connection, 0x9000, 1, &out->ring, r);
    ipcRead(&connection, 0x0280, 1, &out->lights, r);
    return ipcProcess(&connection, r);
}

// connection outlives each fixture, so TearDown has to leave it closed for the next test; module
// is new for each.
class WineModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipcUsePlatform(&ipcWin32Platform);
    }

    // Runs after a failed ASSERT too, and closes again where the test has already closed the
    // connection itself.
    void TearDown() override {
        ipcClose(&connection);
        moduleProcessStop(&module);
    }

    void start(const std::string& options) {
        ASSERT_TRUE(moduleProcessStart(&module, MODULE_PROGRAM, options + " --lifetime 120000"))
            << "module double did not come up";
    }

    // Zeroed because TearDown passes it to moduleProcessStop even if start never ran.
    ModuleProcess module = {};
};

TEST_F(WineModuleTest, HandshakeExchangesAndCloseThroughTheRealModule) {
    start("--ias 150 --ring -10 --lights 1 --sim-word 0xFADE000B");
    // Starts at a failure value, so that the ok checked below must have been written by ipcOpen.
    IpcResult r = IpcResult::blockFull;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r)) << static_cast<unsigned>(r);
    EXPECT_EQ(r, IpcResult::ok);
    EXPECT_EQ(connection.window, module.window);
    // The client keeps the low half of the sim word as the version: 0xFADE000B gives 0x000B.
    EXPECT_EQ(connection.simVersion, 0x000Bu);
    EXPECT_GE(connection.moduleVersion, IPC_MIN_MODULE_VERSION);
    std::string name = blockName();
    char atomName[64] = {};
    ASSERT_GT(GlobalGetAtomNameA(connection.atom, atomName, sizeof atomName), 0u);
    EXPECT_EQ(std::string(atomName), name);

    Poll p = {};
    ASSERT_TRUE(poll(&p, &r)) << static_cast<unsigned>(r);
    // The module holds this value in 128ths: 150 reads back as 19200.
    EXPECT_EQ(p.ias, 150 * 128);
    EXPECT_EQ(p.ring, -10);
    EXPECT_EQ(p.lights, 1);

    // A write and a read of the same bytes in one block: the module serves in block order.
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    uint8_t back[4] = {};
    ASSERT_TRUE(ipcWrite(&connection, 0x5000, 4, bytes, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x5000, 4, back, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);

    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(poll(&p, &r)) << i;
    }

    ipcClose(&connection);
    EXPECT_EQ(GlobalFindAtomA(name.c_str()), 0) << "atom left behind";
    // A name opens for as long as some process has a handle to the mapping, so null shows that the
    // last one is closed.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr)
        << "mapping left behind";

    // The module saw our block by its name and our library version in the first exchange.
    std::string text = moduleProcessLog(&module);
    EXPECT_NE(text.find("block=" + name), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("libver=2002"), std::string::npos) << text.substr(0, 2000);
}

TEST_F(WineModuleTest, ReconnectsAfterTheModuleLeavesAndComesBack) {
    start("--ias 100");
    IpcResult r;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r)) << static_cast<unsigned>(r);
    std::string firstName = blockName();
    Poll p = {};
    ASSERT_TRUE(poll(&p, &r));
    EXPECT_EQ(p.ias, 100 * 128);

    moduleProcessStop(&module);
    // Differs from the 12800 read before, so any write by the failed exchange would show.
    p.ias = -1;
    DWORD before = GetTickCount();
    EXPECT_FALSE(poll(&p, &r));
    // Unsigned subtraction stays right when the tick count wraps. Nine pauses make 900 ms, and the
    // check for 800 leaves room for the coarse steps of GetTickCount.
    DWORD took = GetTickCount() - before;
    EXPECT_TRUE(r == IpcResult::sendFailed || r == IpcResult::sendUnanswered)
        << static_cast<unsigned>(r);
    EXPECT_EQ(p.ias, -1);
    EXPECT_GE(took, 800u) << "nine pauses of 100 ms";
    std::printf("exchange with the module gone: result %u after %lu ms\n", static_cast<unsigned>(r),
                static_cast<unsigned long>(took));
    ipcClose(&connection);
    EXPECT_EQ(GlobalFindAtomA(firstName.c_str()), 0);

    // Read after the close: an open that finds no window must not use up a number.
    uint32_t count = connection.openCount;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::noPeerWindow);
    EXPECT_EQ(connection.openCount, count);

    start("--ias 120");
    ASSERT_TRUE(ipcOpen(&connection, 0, &r)) << static_cast<unsigned>(r);
    std::string secondName = blockName();
    EXPECT_NE(secondName, firstName);
    ASSERT_TRUE(poll(&p, &r));
    EXPECT_EQ(p.ias, 120 * 128);
    ipcClose(&connection);
    EXPECT_EQ(GlobalFindAtomA(secondName.c_str()), 0);
}

TEST_F(WineModuleTest, FallbackClassWithAnOldModuleIsRejectedAndLeavesNothing) {
    start("--class FS98MAIN --module-version 0x19980004");
    IpcResult r = IpcResult::ok;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::versionRejectedViaFallback);
    // The version arrives with an exchange, so the view and atom already existed when the open was
    // rejected and had to be given back.
    EXPECT_EQ(connection.view, nullptr);
    EXPECT_EQ(GlobalFindAtomA(blockName().c_str()), 0);
}

TEST_F(WineModuleTest, ReplyOtherThanOneIsRejected) {
    start("--reply 2");
    IpcResult r = IpcResult::ok;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::replyRejected);
    EXPECT_EQ(GlobalFindAtomA(blockName().c_str()), 0);
}

} // namespace
