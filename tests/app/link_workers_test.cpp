// The connection and polling workers, stepped pass by pass, with the real IPC client against the
// in-process module, and doubles of the lock, the clock and the thread seam.
#include <gtest/gtest.h>

#include <cstdio>

#include "gauge_platform_double.h"
#include "ipc_client.h"
#include "link_workers.h"
#include "main_loop.h"
#include "module_double_inproc.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

class LinkWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        state.settings.ringOffset = 0x9000;
    }

    void TearDown() override {
        EXPECT_EQ(lock.ipcCallsWithoutLock, 0) << "the IPC client was called without the lock";
    }

    static Log linkLog() {
        return logOf({"lock", "sleep"});
    }

    // The link as the connection worker leaves it after a successful open, the calls of the
    // handshake forgotten.
    static void bringLinkUp() {
        connectionPass();
        ASSERT_TRUE(state.link.connected.load());
        forgetCalls();
    }

    static void forgetCalls() {
        callLog().clear();
        inprocModule.events.clear();
        inprocModule.exchangesServed = 0;
        inprocModule.sendCount = 0;
        inprocModule.tries.clear();
    }

    // The next exchange goes unanswered, every try of it.
    static void failNextExchange() {
        inprocModule.sendCount = 0;
        inprocModule.tries.assign(IPC_SEND_TRIES, DoubleTry{0, 0, 0});
    }

    static bool connectionClosed() {
        return state.ipc.view == nullptr && inprocHeldResources() == 0;
    }

    // The reads of the last block the module served, as "offset size".
    static Log readsServed() {
        Log out;
        const ModuleServeReport& report = inprocModule.served;
        for (uint64_t i = 0; i < report.recordCount && i < MODULE_REPORT_RECORDS; ++i) {
            const ModuleRecordSeen& r = report.records[i];
            if (r.kind == MODULE_RECORD_READ) {
                char text[32];
                std::snprintf(text, sizeof text, "0x%X %u", r.offset, r.size);
                out.push_back(text);
            }
        }
        return out;
    }

    // Needs at least one started thread, since back() on an empty list is undefined.
    static WorkerThread& lastThread() {
        return *platform.threads.back();
    }
};

const Log POLL_PASS = {"lock take", "lock release", "sleep 1"};
const Log THREE_READS = {"0x2BC 4", "0x9000 1", "0x280 1"};

TEST_F(LinkWorkersTest, ConnectionWorkerOpensWhileDownAndOnlyTakesTheLockWhileUp) {
    void* const moduleWindow = inprocModule.mainWindow;
    inprocModule.mainWindow = nullptr; // the module's window appears before the third pass
    const Log openPass = {"lock take", "lock release", "sleep 1000"};
    connectionPass();
    connectionPass();
    EXPECT_FALSE(state.link.connected.load());
    inprocModule.mainWindow = moduleWindow;
    connectionPass();
    EXPECT_TRUE(state.link.connected.load());
    EXPECT_NE(state.ipc.view, nullptr);
    Log expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), openPass.begin(), openPass.end());
    }
    EXPECT_EQ(linkLog(), expected);

    forgetCalls();
    connectionPass();
    EXPECT_EQ(linkLog(), openPass);
    EXPECT_TRUE(inprocModule.events.empty()) << "the client is left alone while the link is up";
    EXPECT_TRUE(state.link.connected.load());
}

TEST_F(LinkWorkersTest, PollingPassReadsThreeValuesInOrderInOneExchange) {
    bringLinkUp();
    setModule32(OFFSET_IAS, 142 * 128 + 5);
    setModule8(0x9000, static_cast<uint8_t>(-33));
    setModule8(OFFSET_LIGHTS, 0x81);
    ASSERT_TRUE(startPollingWorker(&state));
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
    EXPECT_EQ(inprocModule.exchangesServed, 1);
    EXPECT_EQ(readsServed(), THREE_READS);
    EXPECT_EQ(readings().iasRaw, 142 * 128 + 5);
    EXPECT_EQ(readings().ringByte, -33);
    EXPECT_EQ(readings().lightsByte, 0x81);
}

TEST_F(LinkWorkersTest, RingByteIsReadAtTheLowThirtyTwoBitsOfTheRingOffset) {
    struct Case {
        int64_t ringOffset;
        const char* read;
    };
    const Case cases[] = {
        {0x9000, "0x9000 1"}, {0x66C0, "0x66C0 1"},        {0x12345, "0x12345 1"},
        {-1, "0xFFFFFFFF 1"}, {0x100009000LL, "0x9000 1"}, {0, "0x0 1"},
    };
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    for (const Case& c : cases) {
        state.settings.ringOffset = c.ringOffset;
        pollingPass();
        EXPECT_EQ(readsServed(), (Log{"0x2BC 4", c.read, "0x280 1"})) << c.ringOffset;
    }
}

// An exchange that fails, also one the module served into the block, leaves every reading at the
// value of the exchange before; the link goes down with the connection closed.
TEST_F(LinkWorkersTest, ReadingsKeepTheirLastValuesWhenAnExchangeFails) {
    enum class Fault {
        none,
        unanswered,   // every try times out
        blockAltered, // served, but the module changed a record's header
    };
    struct Case {
        const char* name;
        Fault fault;
        GaugeReadings after;
    };
    const Case cases[] = {
        {"delivered", Fault::none, {1000, 22, 0x40}},
        {"unanswered", Fault::unanswered, {999, 4, 7}},
        {"block altered", Fault::blockAltered, {999, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bringLinkUp();
        setReadings(999, 4);
        setLightsByte(7);
        setModule32(OFFSET_IAS, 1000);
        setModule8(0x9000, 22);
        setModule8(OFFSET_LIGHTS, 0x40);
        platform.nowMs = 3000;
        state.link.lastDeliveredMs.store(2000);
        switch (c.fault) {
        case Fault::none:
            break;
        case Fault::unanswered:
            failNextExchange();
            break;
        case Fault::blockAltered:
            inprocModule.afterServe = [](uint8_t* block) { block[4] ^= 1; }; // the first offset
            break;
        }
        ASSERT_TRUE(startPollingWorker(&state));
        EXPECT_TRUE(pollingPass());
        EXPECT_EQ(readings().iasRaw, c.after.iasRaw);
        EXPECT_EQ(readings().ringByte, c.after.ringByte);
        EXPECT_EQ(readings().lightsByte, c.after.lightsByte);
        const bool failed = c.fault != Fault::none;
        EXPECT_EQ(state.link.connected.load(), !failed);
        EXPECT_EQ(connectionClosed(), failed);
        EXPECT_EQ(state.link.lastDeliveredMs.load(), failed ? 2000u : 3000u);
        TearDown();
    }
}

// The main loop judges the readings' age by this stamp: only a delivered exchange moves it.
TEST_F(LinkWorkersTest, DeliveredExchangeRecordsTheClockAndAFailedOneDoesNot) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    platform.nowMs = 7000;
    inprocModule.afterServe = [](uint8_t*) { platform.nowMs += 5; }; // the exchange takes 5 ms
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(state.link.lastDeliveredMs.load(), 7005u);
    EXPECT_EQ(platform.nowMs, 7006u); // and the pass's pause
    failNextExchange();
    EXPECT_TRUE(pollingPass());
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_EQ(state.link.lastDeliveredMs.load(), 7005u);
}

// The lock stays held from the reads to the link marked down: the IPC client is never called
// without it (checked after every test).
TEST_F(LinkWorkersTest, FailedExchangeClosesAndMarksDownInTheSameLockedSection) {
    bringLinkUp();
    setReadings(640, 0);
    setModule32(OFFSET_IAS, 1280);
    failNextExchange();
    ASSERT_TRUE(startPollingWorker(&state));
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
    EXPECT_TRUE(connectionClosed());
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_EQ(readings().iasRaw, 640);

    // The worker goes on without touching the client until it is asked to stop.
    forgetCalls();
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), (Log{"sleep 1"}));
    EXPECT_TRUE(inprocModule.events.empty());
}

TEST_F(LinkWorkersTest, StopRequestedWhileWaitingForTheLockCompletesThePassThenEnds) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    lock.onTake = [] {
        stopPollingWorker(&state.workers);
        lock.onTake = nullptr;
    };
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
    EXPECT_EQ(inprocModule.exchangesServed, 1);
    forgetCalls();
    EXPECT_FALSE(pollingPass());
    EXPECT_EQ(linkLog(), Log{});
    EXPECT_TRUE(inprocModule.events.empty());
}

TEST_F(LinkWorkersTest, PollingWorkerMainEndsOnTheStopRequest) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    int pauses = 0;
    platform.onSleep = [&pauses](uint32_t) {
        if (++pauses == 3) {
            stopPollingWorker(&state.workers);
        }
    };
    lastThread().run(lastThread().argument); // the thread as the system would run it
    EXPECT_EQ(inprocModule.exchangesServed, 3);
    EXPECT_FALSE(lock.held);
}

TEST_F(LinkWorkersTest, LinkLostAndRestoredBeforeTheLoopSeesItKeepsTheSameWorker) {
    bringLinkUp();
    runMainLoopPass(&state);
    ASSERT_EQ(platform.threads.size(), 1u);

    failNextExchange();
    pollingPass();
    EXPECT_FALSE(state.link.connected.load());
    connectionPass();
    EXPECT_TRUE(state.link.connected.load());

    runMainLoopPass(&state);
    EXPECT_EQ(platform.threads.size(), 1u);
    forgetCalls();
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
    EXPECT_EQ(inprocModule.exchangesServed, 1);
}

TEST_F(LinkWorkersTest, NoSecondPollingWorkerUntilTheFirstHasEnded) {
    bringLinkUp();
    runMainLoopPass(&state);
    ASSERT_EQ(platform.threads.size(), 1u);

    state.link.connected.store(false);
    runMainLoopPass(&state); // asks the worker to stop
    state.link.connected.store(true);
    runMainLoopPass(&state);
    EXPECT_EQ(platform.threads.size(), 1u);

    // Its procedure has returned, but the thread is not gone yet.
    EXPECT_FALSE(pollingPass());
    runMainLoopPass(&state);
    runMainLoopPass(&state);
    EXPECT_EQ(platform.threads.size(), 1u);

    lastThread().ended = true;
    runMainLoopPass(&state);
    runMainLoopPass(&state);
    ASSERT_EQ(platform.threads.size(), 2u);
    EXPECT_FALSE(lastThread().ended);
    EXPECT_TRUE(pollingPass()) << "the new worker starts without a stop request";
}

TEST_F(LinkWorkersTest, ExitClosesTheLinkAndKeepsTheLock) {
    bringLinkUp();
    runMainLoopPass(&state);
    requestLinkShutdown(&state.workers);
    EXPECT_FALSE(pollingPass());
    callLog().clear();
    EXPECT_TRUE(closeLinkAtExit(&state.link, &state.ipc));
    EXPECT_EQ(linkLog(), (Log{"lock take"}));
    EXPECT_TRUE(lock.held);
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_TRUE(connectionClosed()) << "the atom, the view and the mapping given back";

    // A worker that runs on until the process ends now waits for the lock.
    callLog().clear();
    connectionPass();
    EXPECT_EQ(lock.takeWhileHeld, 1);
}

TEST_F(LinkWorkersTest, ExitGivesUpClosingWhenAWorkerHoldsTheLockTooLong) {
    bringLinkUp();
    lock.held = true; // an exchange with a module that does not answer
    EXPECT_FALSE(closeLinkAtExit(&state.link, &state.ipc));
    uint32_t waited = 0;
    for (const std::string& entry : logOf({"sleep"})) {
        waited += static_cast<uint32_t>(std::stoul(entry.substr(6)));
    }
    EXPECT_GE(waited, EXIT_CLOSE_WAIT_MS);
    EXPECT_LE(waited, EXIT_CLOSE_WAIT_MS + EXIT_CLOSE_RETRY_MS);
    EXPECT_TRUE(inprocModule.events.empty());
    EXPECT_NE(state.ipc.view, nullptr) << "the connection is left to the stuck worker";
    lock.held = false; // the double's stand-in for the stuck worker
}

TEST_F(LinkWorkersTest, ExitClosesOnceTheWorkerLetsTheLockGo) {
    bringLinkUp();
    lock.held = true;
    int pauses = 0;
    platform.onSleep = [&pauses](uint32_t) {
        if (++pauses == 4) {
            lock.held = false;
        }
    };
    EXPECT_TRUE(closeLinkAtExit(&state.link, &state.ipc));
    EXPECT_EQ(logOf({"sleep"}).size(), 4u);
    EXPECT_TRUE(connectionClosed());
}

} // namespace
