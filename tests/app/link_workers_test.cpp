// The connection and polling workers, stepped pass by pass against doubles of the IPC client,
// the lock, the clock and the thread seam.
#include <gtest/gtest.h>

#include "app_doubles.h"
#include "link_workers.h"
#include "main_loop.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

class LinkWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        state.settings.ringOffset = 0x9000;
        setMemory32(OFFSET_IAS, 0);
        setMemory8(0x9000, 0);
        setMemory8(OFFSET_LIGHTS, 0);
    }

    void TearDown() override {
        EXPECT_EQ(ipc.callsWithoutLock, 0);
    }

    static Log linkLog() {
        return logOf({"lock", "ipc", "sleep"});
    }

    // The link as the connection worker leaves it after a successful open.
    static void bringLinkUp() {
        ipc.openResults = {true};
        connectionPass();
        callLog().clear();
    }

    static WorkerThread& lastThread() {
        return *platform.threads.back();
    }
};

const Log POLL_PASS = {"lock take",  "ipcRead 0x2BC 4", "ipcRead 0x9000 1", "ipcRead 0x280 1",
                       "ipcProcess", "lock release",    "sleep 1"};

TEST_F(LinkWorkersTest, ConnectionWorkerOpensWhileDownAndOnlyTakesTheLockWhileUp) {
    ipc.openResults = {false, false, true};
    const Log openPass = {"lock take", "ipcOpen 0", "lock release", "sleep 1000"};
    connectionPass();
    connectionPass();
    EXPECT_FALSE(state.link.connected.load());
    connectionPass();
    EXPECT_TRUE(state.link.connected.load());
    Log expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), openPass.begin(), openPass.end());
    }
    EXPECT_EQ(linkLog(), expected);

    callLog().clear();
    connectionPass();
    EXPECT_EQ(linkLog(), (Log{"lock take", "lock release", "sleep 1000"}));
    EXPECT_TRUE(state.link.connected.load());
}

TEST_F(LinkWorkersTest, PollingPassReadsThreeValuesInOrderInOneExchange) {
    bringLinkUp();
    setMemory32(OFFSET_IAS, 142 * 128 + 5);
    setMemory8(0x9000, static_cast<uint8_t>(-33));
    setMemory8(OFFSET_LIGHTS, 0x81);
    ASSERT_TRUE(startPollingWorker(&state));
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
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
        {0x9000, "ipcRead 0x9000 1"},        {0x66C0, "ipcRead 0x66C0 1"},
        {0x12345, "ipcRead 0x12345 1"},      {-1, "ipcRead 0xFFFFFFFF 1"},
        {0x100009000LL, "ipcRead 0x9000 1"}, {0, "ipcRead 0x0 1"},
    };
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    for (const Case& c : cases) {
        state.settings.ringOffset = c.ringOffset;
        callLog().clear();
        pollingPass();
        EXPECT_EQ(logOf({"ipcRead"}), (Log{"ipcRead 0x2BC 4", c.read, "ipcRead 0x280 1"}))
            << c.ringOffset;
    }
}

// Whatever an exchange does not bring, each reading keeps from the exchange before: a read the
// module leaves unanswered, or a whole exchange that fails.
TEST_F(LinkWorkersTest, ReadingsAnExchangeDoesNotBringKeepTheirLastValues) {
    struct Case {
        const char* name;
        uint32_t unanswered; // the offset the module leaves unwritten; 0: none
        bool exchangeFails;
        GaugeReadings after;
    };
    const Case cases[] = {
        {"airspeed unanswered", OFFSET_IAS, false, {999, 22, 0x40}},
        {"ring byte unanswered", 0x9000, false, {1000, 4, 0x40}},
        {"lights byte unanswered", OFFSET_LIGHTS, false, {1000, 22, 7}},
        {"exchange fails", 0, true, {999, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bringLinkUp();
        setReadings(999, 4);
        setLightsByte(7);
        setMemory32(OFFSET_IAS, 1000);
        setMemory8(0x9000, 22);
        setMemory8(OFFSET_LIGHTS, 0x40);
        if (c.unanswered != 0) {
            ipc.memory.erase(c.unanswered);
        }
        ipc.processResults = {!c.exchangeFails};
        ASSERT_TRUE(startPollingWorker(&state));
        EXPECT_TRUE(pollingPass());
        EXPECT_EQ(readings().iasRaw, c.after.iasRaw);
        EXPECT_EQ(readings().ringByte, c.after.ringByte);
        EXPECT_EQ(readings().lightsByte, c.after.lightsByte);
    }
}

// The main loop judges the readings' age by this stamp: only a delivered exchange moves it.
TEST_F(LinkWorkersTest, DeliveredExchangeRecordsTheClockAndAFailedOneDoesNot) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker(&state));
    platform.nowMs = 7000;
    ipc.onProcess = [] { platform.nowMs += 5; }; // the exchange takes 5 ms
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(state.link.lastDeliveredMs.load(), 7005u);
    EXPECT_EQ(platform.nowMs, 7006u); // and the pass's pause
    ipc.processResults = {false};
    EXPECT_TRUE(pollingPass());
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_EQ(state.link.lastDeliveredMs.load(), 7005u);
}

TEST_F(LinkWorkersTest, FailedExchangeClosesAndMarksDownInTheSameLockedSection) {
    bringLinkUp();
    setReadings(640, 0);
    setMemory32(OFFSET_IAS, 1280);
    ipc.processResults = {false};
    ASSERT_TRUE(startPollingWorker(&state));
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), (Log{"lock take", "ipcRead 0x2BC 4", "ipcRead 0x9000 1", "ipcRead 0x280 1",
                              "ipcProcess", "ipcClose", "lock release", "sleep 1"}));
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_EQ(readings().iasRaw, 640);

    // The worker goes on without touching the client until it is asked to stop.
    callLog().clear();
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), (Log{"sleep 1"}));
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
    callLog().clear();
    EXPECT_FALSE(pollingPass());
    EXPECT_EQ(linkLog(), Log{});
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
    EXPECT_EQ(logOf({"ipcProcess"}).size(), 3u);
    EXPECT_FALSE(lock.held);
}

TEST_F(LinkWorkersTest, LinkLostAndRestoredBeforeTheLoopSeesItKeepsTheSameWorker) {
    bringLinkUp();
    runMainLoopPass(&state);
    ASSERT_EQ(platform.threads.size(), 1u);

    ipc.processResults = {false};
    pollingPass();
    EXPECT_FALSE(state.link.connected.load());
    ipc.openResults = {true};
    connectionPass();
    EXPECT_TRUE(state.link.connected.load());

    runMainLoopPass(&state);
    EXPECT_EQ(platform.threads.size(), 1u);
    callLog().clear();
    EXPECT_TRUE(pollingPass());
    EXPECT_EQ(linkLog(), POLL_PASS);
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
    EXPECT_EQ(linkLog(), (Log{"lock take", "ipcClose"}));
    EXPECT_TRUE(lock.held);
    EXPECT_FALSE(state.link.connected.load());
    EXPECT_FALSE(ipc.open);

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
    EXPECT_TRUE(logOf({"ipc"}).empty());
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
    EXPECT_EQ(logOf({"ipc"}), Log{"ipcClose"});
}

} // namespace
