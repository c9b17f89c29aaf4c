// The connection and polling workers, stepped pass by pass against doubles of the IPC client,
// the lock, the clock and the thread seam.
#include <gtest/gtest.h>

#include "app_doubles.h"
#include "link_workers.h"
#include "main_loop.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

// Runs the workers' passes directly on the test thread against the doubles, so the call log has
// one fixed order and can be compared entry by entry. Each test starts from reset doubles, and
// TearDown adds a check on locking to whatever the test itself asserts.
class LinkWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        // This offset is where the "ipcRead 0x9000 1" entry in kPollPass comes from; change both
        // together. The three addresses are given zeros because an address missing from the
        // double's memory leaves its reading as it was.
        settings.ringOffset = 0x9000;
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
        // One scripted result for one pass. The log is cleared afterwards so that a test's
        // expected log begins with its own first call.
        ipc.openResults = {true};
        connectionWorkerPass();
        callLog().clear();
    }

    // Needs at least one started thread, since back() on an empty list is undefined.
    static WorkerThread& lastThread() {
        return *platform.threads.back();
    }
};

// The lock is released before the pause, so the connection worker can get in between two
// exchanges.
const Log kPollPass = {"lock take",  "ipcRead 0x2BC 4", "ipcRead 0x9000 1", "ipcRead 0x280 1",
                       "ipcProcess", "lock release",    "sleep 1"};

TEST_F(LinkWorkersTest, ConnectionWorkerOpensWhileDownAndOnlyTakesTheLockWhileUp) {
    // Each pass uses up one result: two fail, the third succeeds. The log entries are the same
    // either way, so only the connected flag tells them apart.
    ipc.openResults = {false, false, true};
    const Log openPass = {"lock take", "ipcOpen 0", "lock release", "sleep 1000"};
    connectionWorkerPass();
    connectionWorkerPass();
    EXPECT_FALSE(linkState.connected.load());
    connectionWorkerPass();
    EXPECT_TRUE(linkState.connected.load());
    Log expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), openPass.begin(), openPass.end());
    }
    EXPECT_EQ(linkLog(), expected);

    callLog().clear();
    connectionWorkerPass();
    EXPECT_EQ(linkLog(), (Log{"lock take", "lock release", "sleep 1000"}));
    EXPECT_TRUE(linkState.connected.load());
}

TEST_F(LinkWorkersTest, PollingPassReadsThreeValuesInOrderInOneExchange) {
    bringLinkUp();
    // 142 * 128 + 5 is 18181, and the reading must keep the low 5: the raw value is stored without
    // rounding to whole knots.
    setMemory32(OFFSET_IAS, 142 * 128 + 5);
    // -33 travels as the byte 0xDF and must come back signed, while 0x81 in the lights byte must
    // stay 129 and not turn into -127.
    setMemory8(0x9000, static_cast<uint8_t>(-33));
    setMemory8(OFFSET_LIGHTS, 0x81);
    ASSERT_TRUE(startPollingWorker());
    EXPECT_TRUE(pollingWorkerPass());
    EXPECT_EQ(linkLog(), kPollPass);
    EXPECT_EQ(gaugeReadings.iasRaw.load(), 142 * 128 + 5);
    EXPECT_EQ(gaugeReadings.ringByte.load(), -33);
    EXPECT_EQ(gaugeReadings.lightsByte.load(), 0x81);
}

TEST_F(LinkWorkersTest, RingByteIsReadAtTheLowThirtyTwoBitsOfTheRingOffset) {
    struct Case {
        int64_t ringOffset;
        const char* read;
    };
    // 0x100009000 loses bit 32 and reads at 0x9000; -1 keeps its low 32 bits and becomes
    // 0xFFFFFFFF.
    const Case cases[] = {
        {0x9000, "ipcRead 0x9000 1"},        {0x66C0, "ipcRead 0x66C0 1"},
        {0x12345, "ipcRead 0x12345 1"},      {-1, "ipcRead 0xFFFFFFFF 1"},
        {0x100009000LL, "ipcRead 0x9000 1"}, {0, "ipcRead 0x0 1"},
    };
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker());
    for (const Case& c : cases) {
        settings.ringOffset = c.ringOffset;
        callLog().clear();
        pollingWorkerPass();
        EXPECT_EQ(logOf({"ipcRead"}), (Log{"ipcRead 0x2BC 4", c.read, "ipcRead 0x280 1"}))
            << c.ringOffset;
    }
}

TEST_F(LinkWorkersTest, AnswerTheModuleLeftUnwrittenKeepsItsReading) {
    bringLinkUp();
    gaugeReadings.iasRaw.store(999);
    gaugeReadings.ringByte.store(4);
    gaugeReadings.lightsByte.store(7);
    ipc.memory.erase(OFFSET_LIGHTS);
    setMemory32(OFFSET_IAS, 1000);
    ASSERT_TRUE(startPollingWorker());
    pollingWorkerPass();
    EXPECT_EQ(gaugeReadings.iasRaw.load(), 1000);
    // The ring byte goes from 4 to 0 because SetUp gave its address a zero: a zero that was
    // delivered counts as an answer, unlike the erased lights byte.
    EXPECT_EQ(gaugeReadings.ringByte.load(), 0);
    EXPECT_EQ(gaugeReadings.lightsByte.load(), 7);
}

// The main loop judges the readings' age by this stamp: only a delivered exchange moves it.
TEST_F(LinkWorkersTest, DeliveredExchangeRecordsTheClockAndAFailedOneDoesNot) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker());
    platform.nowMs = 7000;
    ipc.onProcess = [] { platform.nowMs += 5; }; // the exchange takes 5 ms
    EXPECT_TRUE(pollingWorkerPass());
    // The stamp is taken after the exchange and before the pause: neither 7000, when the pass
    // began, nor 7006, when it ended.
    EXPECT_EQ(linkState.lastDeliveredMs.load(), 7005u);
    EXPECT_EQ(platform.nowMs, 7006u); // and the pass's pause
    ipc.processResults = {false};
    // True means that the worker goes on, not that the exchange succeeded.
    EXPECT_TRUE(pollingWorkerPass());
    EXPECT_FALSE(linkState.connected.load());
    EXPECT_EQ(linkState.lastDeliveredMs.load(), 7005u);
}

TEST_F(LinkWorkersTest, FailedExchangeClosesAndMarksDownInTheSameLockedSection) {
    bringLinkUp();
    gaugeReadings.iasRaw.store(640);
    setMemory32(OFFSET_IAS, 1280);
    ipc.processResults = {false};
    ASSERT_TRUE(startPollingWorker());
    EXPECT_TRUE(pollingWorkerPass());
    // The close must come before the release. Otherwise the connection worker could open the link
    // anew in between and have it closed again at once.
    EXPECT_EQ(linkLog(), (Log{"lock take", "ipcRead 0x2BC 4", "ipcRead 0x9000 1", "ipcRead 0x280 1",
                              "ipcProcess", "ipcClose", "lock release", "sleep 1"}));
    EXPECT_FALSE(linkState.connected.load());
    // The 1280 that was waiting in the module's memory never reaches the reading, as this exchange
    // failed.
    EXPECT_EQ(gaugeReadings.iasRaw.load(), 640);

    // The worker goes on without touching the client until it is asked to stop.
    callLog().clear();
    EXPECT_TRUE(pollingWorkerPass());
    // The pause stays even with the link down, so the worker does not spin.
    EXPECT_EQ(linkLog(), (Log{"sleep 1"}));
}

TEST_F(LinkWorkersTest, StopRequestedWhileWaitingForTheLockCompletesThePassThenEnds) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker());
    lock.onTake = [] {
        stopPollingWorker();
        lock.onTake = nullptr;
    };
    // The request arrives after this pass has checked for one, so the exchange is completed. The
    // next pass sees it first and returns without taking the lock or pausing.
    EXPECT_TRUE(pollingWorkerPass());
    EXPECT_EQ(linkLog(), kPollPass);
    callLog().clear();
    EXPECT_FALSE(pollingWorkerPass());
    EXPECT_EQ(linkLog(), Log{});
}

TEST_F(LinkWorkersTest, PollingWorkerMainEndsOnTheStopRequest) {
    bringLinkUp();
    ASSERT_TRUE(startPollingWorker());
    int pauses = 0;
    // The third pause follows the third exchange, so the stop is seen at the start of the fourth
    // pass and three exchanges are logged. Without the request pollingWorkerMain would not return.
    platform.onSleep = [&pauses](uint32_t) {
        if (++pauses == 3) {
            stopPollingWorker();
        }
    };
    pollingWorkerMain();
    EXPECT_EQ(logOf({"ipcProcess"}).size(), 3u);
    EXPECT_FALSE(lock.held);
}

TEST_F(LinkWorkersTest, LinkLostAndRestoredBeforeTheLoopSeesItKeepsTheSameWorker) {
    bringLinkUp();
    runMainLoopPass();
    ASSERT_EQ(platform.threads.size(), 1u);

    ipc.processResults = {false};
    pollingWorkerPass();
    EXPECT_FALSE(linkState.connected.load());
    ipc.openResults = {true};
    connectionWorkerPass();
    EXPECT_TRUE(linkState.connected.load());

    // The loop sees the link up at both of its passes, so it neither stops the worker nor starts
    // another.
    runMainLoopPass();
    EXPECT_EQ(platform.threads.size(), 1u);
    callLog().clear();
    EXPECT_TRUE(pollingWorkerPass());
    EXPECT_EQ(linkLog(), kPollPass);
}

TEST_F(LinkWorkersTest, NoSecondPollingWorkerUntilTheFirstHasEnded) {
    bringLinkUp();
    runMainLoopPass();
    ASSERT_EQ(platform.threads.size(), 1u);

    linkState.connected.store(false);
    runMainLoopPass(); // asks the worker to stop
    linkState.connected.store(true);
    runMainLoopPass();
    EXPECT_EQ(platform.threads.size(), 1u);

    // Its procedure has returned, but the thread is not gone yet.
    EXPECT_FALSE(pollingWorkerPass());
    runMainLoopPass();
    runMainLoopPass();
    EXPECT_EQ(platform.threads.size(), 1u);

    lastThread().ended = true;
    // Two passes, so the test does not depend on whether the loop notices the ended thread and
    // starts the next one in the same pass.
    runMainLoopPass();
    runMainLoopPass();
    ASSERT_EQ(platform.threads.size(), 2u);
    EXPECT_FALSE(lastThread().ended);
    EXPECT_TRUE(pollingWorkerPass()) << "the new worker starts without a stop request";
}

TEST_F(LinkWorkersTest, ExitClosesTheLinkAndKeepsTheLock) {
    bringLinkUp();
    runMainLoopPass();
    requestLinkShutdown();
    EXPECT_FALSE(pollingWorkerPass());
    callLog().clear();
    EXPECT_TRUE(closeLinkAtExit());
    // There is no release after the close: holding the lock keeps the connection worker from
    // opening the link again during exit.
    EXPECT_EQ(linkLog(), (Log{"lock take", "ipcClose"}));
    EXPECT_TRUE(lock.held);
    EXPECT_FALSE(linkState.connected.load());
    EXPECT_FALSE(ipc.open);

    // A worker that runs on until the process ends now waits for the lock.
    callLog().clear();
    connectionWorkerPass();
    // The double counts an attempt on a held lock instead of blocking, which lets the test carry
    // on.
    EXPECT_EQ(lock.takeWhileHeld, 1);
}

TEST_F(LinkWorkersTest, ExitGivesUpClosingWhenAWorkerHoldsTheLockTooLong) {
    bringLinkUp();
    lock.held = true; // an exchange with a module that does not answer
    EXPECT_FALSE(closeLinkAtExit());
    uint32_t waited = 0;
    for (const std::string& entry : logOf({"sleep"})) {
        // "sleep " is six characters, so the rest of the entry is the milliseconds.
        waited += static_cast<uint32_t>(std::stoul(entry.substr(6)));
    }
    EXPECT_GE(waited, EXIT_CLOSE_WAIT_MS);
    // The wait may overrun by at most one retry pause.
    EXPECT_LE(waited, EXIT_CLOSE_WAIT_MS + EXIT_CLOSE_RETRY_MS);
    EXPECT_TRUE(logOf({"ipc"}).empty());
    lock.held = false; // the double's stand-in for the stuck worker
}

TEST_F(LinkWorkersTest, ExitClosesOnceTheWorkerLetsTheLockGo) {
    bringLinkUp();
    lock.held = true;
    int pauses = 0;
    // The lock comes free during the fourth pause, so the attempt after it succeeds. Four retry
    // pauses must fit within EXIT_CLOSE_WAIT_MS for this to hold.
    platform.onSleep = [&pauses](uint32_t) {
        if (++pauses == 4) {
            lock.held = false;
        }
    };
    EXPECT_TRUE(closeLinkAtExit());
    EXPECT_EQ(logOf({"sleep"}).size(), 4u);
    EXPECT_EQ(logOf({"ipc"}), Log{"ipcClose"});
}

} // namespace
