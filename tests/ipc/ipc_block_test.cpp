// The request block and the exchange: record layouts, the capacity bound, the tries, the
// result codes and the scatter, against the in-process module.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ipc_fixture.h"

namespace {

// A destination with guard bytes on both sides, to catch a copy that runs long.
struct Guarded {
    // The reads in these tests ask for at most 4 bytes, so the rest of value acts as a closer
    // guard. Byte arrays alone leave no padding, which is why whole structs can be filled and
    // compared with memset and memcmp.
    uint8_t before[8];
    uint8_t value[8];
    uint8_t after[8];
};

// Fills value along with the guards, so a destination that was never written still shows the
// pattern.
void fillGuarded(Guarded* g, uint8_t pattern) {
    std::memset(g, pattern, sizeof *g);
}

// Says nothing about value; a test that expects no delivery has to check that itself.
bool guardsIntact(const Guarded& g, uint8_t pattern) {
    for (int i = 0; i < 8; ++i) {
        if (g.before[i] != pattern || g.after[i] != pattern) {
            return false;
        }
    }
    return true;
}

using BlockTest = IpcTest;

TEST_F(BlockTest, ClosedConnectionRefusesEverythingWithNotOpen) {
    // Set back to ok before each call, so that a notOpen left by the call before cannot pass for
    // this one's.
    IpcResult r = IpcResult::ok;
    uint32_t value = 0;
    EXPECT_FALSE(ipcRead(&connection, 0x02BC, 4, &value, &r));
    EXPECT_EQ(r, IpcResult::notOpen);
    r = IpcResult::ok;
    EXPECT_FALSE(ipcWrite(&connection, 0x02BC, 4, &value, &r));
    EXPECT_EQ(r, IpcResult::notOpen);
    r = IpcResult::ok;
    EXPECT_FALSE(ipcProcess(&connection, &r));
    EXPECT_EQ(r, IpcResult::notOpen);
    // The refusal comes before the platform is asked to send.
    EXPECT_TRUE(inprocModule.sends.empty());
}

// A read takes 16 bytes of header and then its data, with no padding: 0 + 16 + 4 = 20, 20 + 16 + 1
// = 37, 37 + 16 + 1 = 54. Records may therefore start at odd places, and their words are fetched
// with moduleWireGet32.
TEST_F(BlockTest, GaugePollLaysRecordsAt0And20And37WithEndMarkerAt54) {
    open();
    inprocSetU32(0x02BC, 150 * 128);
    // 0xF6 is 246 unsigned and -10 as int8_t, so the check on ring below also shows that the sign
    // survives a one-byte read.
    inprocModule.space.bytes[0x9000] = 0xF6;
    inprocModule.space.bytes[0x0280] = 0x01;
    int32_t ias = 0;
    int8_t ring = 0;
    uint8_t lights = 0;
    IpcResult r;
    ASSERT_TRUE(ipcRead(&connection, 0x02BC, 4, &ias, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x9000, 1, &ring, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x0280, 1, &lights, &r));
    EXPECT_EQ(connection.cursor - connection.view, 54);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(r, IpcResult::ok);

    ASSERT_EQ(inprocModule.sentBlocks.size(), 1u);
    // The block as it was sent, before the module put its answers in.
    const std::vector<uint8_t>& sent = inprocModule.sentBlocks[0];
    struct Expected {
        size_t at;
        uint32_t offset;
        uint32_t size;
    };
    const Expected records[] = {{0, 0x02BC, 4}, {20, 0x9000, 1}, {37, 0x0280, 1}};
    for (const Expected& e : records) {
        EXPECT_EQ(moduleWireGet32(sent.data() + e.at), IPC_RECORD_READ) << e.at;
        EXPECT_EQ(moduleWireGet32(sent.data() + e.at + 4), e.offset) << e.at;
        EXPECT_EQ(moduleWireGet32(sent.data() + e.at + 8), e.size) << e.at;
        for (uint32_t i = 0; i < e.size; ++i) {
            // The answer's place goes out zeroed, not with whatever the block held there before.
            EXPECT_EQ(sent[e.at + 16 + i], 0) << e.at;
        }
    }
    EXPECT_EQ(moduleWireGet32(sent.data() + 54), IPC_RECORD_END);
    // The marker is one 4-byte word, bytes 54 to 57, so 58 is the first byte that must keep its
    // old content.
    EXPECT_EQ(sent[58], 0xEE) << "nothing is written behind the end marker";

    EXPECT_EQ(ias, 150 * 128);
    EXPECT_EQ(ring, -10);
    EXPECT_EQ(lights, 1);
    // A finished exchange puts the cursor back at the start, ready for the next queue.
    EXPECT_EQ(connection.cursor, connection.view);
}

// The destination field as the module receives it. Where an address fits in its 4 bytes (the
// 32-bit build) the address itself; where it does not, the record's place in the queue plus
// one, writes counted. No destination is 0 in both.
TEST_F(BlockTest, DestinationFieldIsTheAddressWhereItFitsElseThePlaceInTheQueue) {
    open();
    static uint32_t global;
    uint32_t local;
    std::vector<uint8_t> heap(4);
    struct Case {
        const char* what;
        void* destination;
        size_t at;
        uint32_t place;
    };
    // Reads of 4 bytes take 20 and the 2-byte write takes 14, so the records lie at 0, 20, 40, 54
    // and 74. On a 64-bit build the fields are 1, 0, 4 and 5: the write uses up place 2 though it
    // has no such field, and counting from one keeps 0 free for no destination.
    const Case cases[] = {
        {"a global", &global, 0, 0},
        {"none", nullptr, 20, 1},
        {"a local", &local, 54, 3},
        {"the heap", heap.data(), 74, 4},
    };
    const uint8_t word[2] = {0xD2, 0x07};
    IpcResult r;
    ASSERT_TRUE(ipcRead(&connection, 0x3304, 4, cases[0].destination, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x3308, 4, cases[1].destination, &r));
    ASSERT_TRUE(ipcWrite(&connection, 0x330A, 2, word, &r)); // place 2, bytes 40-53
    ASSERT_TRUE(ipcRead(&connection, 0x02BC, 4, cases[2].destination, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x0280, 4, cases[3].destination, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    ASSERT_EQ(inprocModule.sentBlocks.size(), 1u);
    const std::vector<uint8_t>& sent = inprocModule.sentBlocks[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(moduleWireGet32(sent.data() + c.at), IPC_RECORD_READ);
        uint32_t expected = 0;
        if (c.destination != nullptr) {
            // The address is compared only where a pointer has 4 bytes; the cast would cut it
            // short elsewhere.
            expected = sizeof(void*) == 4
                           ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.destination))
                           : c.place + 1;
        }
        EXPECT_EQ(moduleWireGet32(sent.data() + c.at + 12), expected)
            << sizeof(void*) * 8 << "-bit build";
    }
}

TEST_F(BlockTest, ExchangeMessageCarriesWindowMessageAtomBlockAndTimeout) {
    open();
    uint8_t b;
    IpcResult r;
    ipcRead(&connection, 0x0280, 1, &b, &r);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    ASSERT_EQ(inprocModule.sends.size(), 1u);
    const DoubleSendCall& call = inprocModule.sends[0];
    EXPECT_EQ(call.window, inprocModule.mainWindow);
    EXPECT_EQ(call.message, 0xC0DEu);
    // The atom is how the message names the block to the module; lParam carries nothing.
    EXPECT_EQ(call.wParam, static_cast<uintptr_t>(connection.atom));
    EXPECT_EQ(call.lParam, 0);
    // 1 is SMTO_BLOCK.
    EXPECT_EQ(call.flags, 1u);
    EXPECT_EQ(call.timeoutMs, 2000u);
    // A pause belongs to a failed try, so an exchange answered at once has none.
    EXPECT_TRUE(inprocModule.sleeps.empty());
}

// One record tried against the bound, alone or behind a read that is already queued.
struct CapacityCase {
    const char* what;
    bool write;
    uint32_t before; // size of a read queued first, or none when ~0
    uint32_t size;
    bool accepted;
};

// A record is taken when cursor + 16 + size is at most 0x7F00 (32512), also for a write, whose
// header is 12. Alone that allows 32496 bytes; behind a 100-byte read, which takes 116, it allows
// 32380. The huge sizes test the sum itself: in 32 bits 0xFFFFFFF8 + 16 is 8, and 116 + 16 +
// 0xFFFFFF90 is 20, and both would seem to fit.
const CapacityCase CAPACITY_CASES[] = {
    {"read filling to the limit", false, ~0u, 0x7F00 - 16, true},
    {"read one byte over", false, ~0u, 0x7F00 - 15, false},
    {"write filling to the limit", true, ~0u, 0x7F00 - 16, true},
    {"write one byte over, though its header is 12", true, ~0u, 0x7F00 - 15, false},
    {"read after a record", false, 100, 0x7F00 - 16 - 116, true},
    {"read one over after a record", false, 100, 0x7F00 - 15 - 116, false},
    {"write after a record", true, 100, 0x7F00 - 16 - 116, true},
    {"write one over after a record", true, 100, 0x7F00 - 15 - 116, false},
    {"read size that would wrap 32 bits", false, ~0u, 0xFFFFFFF8u, false},
    {"write size that would wrap 32 bits", true, 100, 0xFFFFFF90u, false},
    {"largest size", false, ~0u, 0xFFFFFFFFu, false},
};

TEST_F(BlockTest, CapacityBoundIsTheSameForBothKinds) {
    open();
    // Only as long as the bound, so the huge sizes must be refused before a byte of the source is
    // copied.
    std::vector<uint8_t> source(0x7F00, 0x5A);
    std::vector<uint8_t> destination(0x7F00);
    for (const CapacityCase& c : CAPACITY_CASES) {
        SCOPED_TRACE(c.what);
        IpcResult r = IpcResult::ok;
        if (c.before != ~0u) {
            ASSERT_TRUE(ipcRead(&connection, 0x1000, c.before, destination.data(), &r));
        }
        uint8_t* cursorBefore = connection.cursor;
        // Taken after the earlier read is queued, so the comparison covers that record as well as
        // the free space.
        std::vector<uint8_t> blockBefore(block(), block() + IPC_BLOCK_SIZE);
        bool ok = c.write ? ipcWrite(&connection, 0x2000, c.size, source.data(), &r)
                          : ipcRead(&connection, 0x2000, c.size, destination.data(), &r);
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(r, c.accepted ? IpcResult::ok : IpcResult::blockFull);
        if (c.accepted) {
            uint32_t header = c.write ? 12 : 16;
            // The cursor moves by the true header size, so a write that fills the limit ends at 12
            // + 32496 = 32508, 4 bytes short of it.
            EXPECT_EQ(connection.cursor, cursorBefore + header + c.size);
        } else {
            EXPECT_EQ(connection.cursor, cursorBefore);
            EXPECT_EQ(std::memcmp(blockBefore.data(), block(), IPC_BLOCK_SIZE), 0)
                << "a refused record writes nothing";
        }
        // What was queued still goes out, the end marker right behind it.
        size_t end = static_cast<size_t>(connection.cursor - connection.view);
        // Taken before the exchange, which resets the cursor. The exchange also empties the queue
        // for the next case; it is skipped when a refused record stood alone, as an empty queue
        // would give nothingQueued.
        if (end != 0) {
            EXPECT_TRUE(ipcProcess(&connection, &r));
            EXPECT_EQ(r, IpcResult::ok);
            EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks.back().data() + end), IPC_RECORD_END);
        }
    }
}

TEST_F(BlockTest, FullBlockAcceptsNoFurtherRecordUntilTheExchange) {
    open();
    std::vector<uint8_t> big(0x7F00 - 16);
    IpcResult r;
    ASSERT_TRUE(ipcRead(&connection, 0x1000, 0x7F00 - 16, big.data(), &r));
    uint8_t small;
    // Even size 0 needs its 16 bytes, and the cursor already stands at the limit.
    EXPECT_FALSE(ipcRead(&connection, 0x0280, 0, &small, &r));
    EXPECT_EQ(r, IpcResult::blockFull);
    EXPECT_FALSE(ipcWrite(&connection, 0x0280, 0, &small, &r));
    EXPECT_EQ(r, IpcResult::blockFull);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    // The bound stops short of the block's end, so the marker still has room right at 0x7F00.
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 0x7F00), IPC_RECORD_END);
    EXPECT_TRUE(ipcRead(&connection, 0x0280, 1, &small, &r));
}

TEST_F(BlockTest, MostRecordsTheBoundAllowsAreAllWalked) {
    open();
    IpcResult r;
    // Size-0 writes take 12 bytes each but are tested with 16: 2709 of them fit.
    uint32_t accepted = 0;
    while (ipcWrite(&connection, 0x5000, 0, nullptr, &r)) {
        ++accepted;
    }
    EXPECT_EQ(r, IpcResult::blockFull);
    // Record n starts at 12n and fits while 12n + 16 <= 32512, so the last has n = 2708, where the
    // sum is exactly 32512; counted from 0 that makes 2709. IPC_MAX_RECORDS must move along if the
    // bound or a header size changes.
    EXPECT_EQ(accepted, 2709u);
    EXPECT_EQ(accepted, IPC_MAX_RECORDS);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 2709 * 12), IPC_RECORD_END);
    EXPECT_EQ(inprocModule.served.recordCount, 2709u) << "the module walked them all";

    // A read behind as many writes as fit still gets its answer.
    inprocModule.space.bytes[0x0300] = 0x77;
    // 0x030B is 0x0300 + 11, the last byte of the 12-byte read, so both ends of the answer are
    // checked.
    inprocModule.space.bytes[0x030B] = 0x78;
    uint8_t last[12] = {};
    // 2707 writes reach 32484, and the read's 16 + 12 bytes bring the cursor to 32512, the limit
    // itself.
    for (uint32_t i = 0; i < 2707; ++i) {
        ASSERT_TRUE(ipcWrite(&connection, 0x5000, 0, nullptr, &r)) << i;
    }
    ASSERT_TRUE(ipcRead(&connection, 0x0300, 12, last, &r));
    EXPECT_EQ(connection.cursor - connection.view, 0x7F00);
    EXPECT_FALSE(ipcWrite(&connection, 0x5000, 0, nullptr, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(last[0], 0x77);
    EXPECT_EQ(last[11], 0x78);
}

TEST_F(BlockTest, SizeZeroReadIsAHeaderAloneAndCopiesNothing) {
    open();
    inprocModule.space.bytes[0x0280] = 0x42;
    Guarded empty;
    fillGuarded(&empty, 0xAB);
    uint8_t lights = 0;
    IpcResult r;
    ASSERT_TRUE(ipcRead(&connection, 0x0280, 0, empty.value, &r));
    EXPECT_EQ(connection.cursor - connection.view, 16);
    ASSERT_TRUE(ipcRead(&connection, 0x0280, 1, &lights, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 16), IPC_RECORD_READ);
    // The empty read ends at 16, the one-byte read behind it at 16 + 16 + 1 = 33.
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 33), IPC_RECORD_END);
    EXPECT_TRUE(guardsIntact(empty, 0xAB));
    // The destination is not null, so it is the size alone that keeps the scatter from writing
    // here.
    EXPECT_EQ(empty.value[0], 0xAB);
    EXPECT_EQ(lights, 0x42);
}

TEST_F(BlockTest, ReadWithoutDestinationIsServedNotCopiedAndTheWalkGoesOn) {
    open();
    inprocSetU32(0x02BC, 0x11223344);
    inprocModule.space.bytes[0x0280] = 0x42;
    uint8_t lights = 0;
    IpcResult r;
    ASSERT_TRUE(ipcRead(&connection, 0x02BC, 4, nullptr, &r));
    ASSERT_TRUE(ipcRead(&connection, 0x0280, 1, &lights, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 12), 0u)
        << "no destination travels as 0";
    // The data is looked up in the block, behind the 16-byte header, since no variable received
    // it.
    EXPECT_EQ(moduleWireGet32(block() + 16), 0x11223344u) << "the module served it";
    EXPECT_EQ(lights, 0x42);
}

TEST_F(BlockTest, WriteCopiesTheSourceAtOnce) {
    open();
    uint8_t source[3] = {1, 2, 3};
    IpcResult r;
    ASSERT_TRUE(ipcWrite(&connection, 0x4000, 3, source, &r));
    EXPECT_EQ(connection.cursor - connection.view, 15);
    // Changed after queueing: the module must still get the 1 that was there at the call.
    source[0] = 9;
    // A null source is accepted when there is nothing to copy.
    ASSERT_TRUE(ipcWrite(&connection, 0x4100, 0, nullptr, &r));
    ASSERT_TRUE(ipcProcess(&connection, &r));
    ASSERT_EQ(inprocModule.written.size(), 2u);
    EXPECT_EQ(inprocModule.written[0].first, 0x4000u);
    EXPECT_EQ(inprocModule.written[0].second, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(inprocModule.written[1].second.empty());
    // The writes end at 12 + 3 = 15 and 15 + 12 = 27.
    EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 27), IPC_RECORD_END);
}

TEST_F(BlockTest, EmptyQueueSendsNothingAndLeavesTheBlock) {
    open();
    std::vector<uint8_t> before(block(), block() + IPC_BLOCK_SIZE);
    IpcResult r = IpcResult::ok;
    EXPECT_FALSE(ipcProcess(&connection, &r));
    EXPECT_EQ(r, IpcResult::nothingQueued);
    EXPECT_TRUE(inprocModule.sends.empty());
    // Not even an end marker is written when nothing is queued.
    EXPECT_EQ(std::memcmp(before.data(), block(), IPC_BLOCK_SIZE), 0);
}

TEST_F(BlockTest, LaterOfTwoReadsIntoOneDestinationStays) {
    open();
    inprocModule.space.bytes[0x0280] = 1;
    inprocModule.space.bytes[0x0281] = 2;
    uint8_t value = 0;
    IpcResult r;
    ipcRead(&connection, 0x0280, 1, &value, &r);
    ipcRead(&connection, 0x0281, 1, &value, &r);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    // Answers are copied out in queue order, so the second overwrites the first.
    EXPECT_EQ(value, 2);
}

TEST_F(BlockTest, RepliesOtherThanOneAreRejectedAndSpendTheQueue) {
    for (uintptr_t reply : {uintptr_t{0}, uintptr_t{2}}) {
        SCOPED_TRACE(reply);
        open();
        // One scripted try: answered, with this reply, and no error code.
        inprocModule.tries = {{1, reply, 0}};
        inprocModule.space.bytes[0x0280] = 0x42;
        uint8_t lights = 0x99;
        IpcResult r = IpcResult::ok;
        ipcRead(&connection, 0x0280, 1, &lights, &r);
        EXPECT_FALSE(ipcProcess(&connection, &r));
        EXPECT_EQ(r, IpcResult::replyRejected);
        EXPECT_EQ(lights, 0x99);
        // An answered message is not sent again, whatever the answer; only unanswered tries are
        // repeated.
        EXPECT_EQ(inprocModule.sends.size(), 1u);
        EXPECT_TRUE(inprocModule.sleeps.empty());
        // A rejected exchange still empties the queue, so the caller has to queue its reads again
        // before another attempt.
        EXPECT_FALSE(ipcProcess(&connection, &r));
        EXPECT_EQ(r, IpcResult::nothingQueued);
        EXPECT_NE(connection.view, nullptr) << "the exchange never closes";
        ipcClose(&connection);
    }
}

TEST_F(BlockTest, NineFailedTriesEndByTheLastErrorValue) {
    struct Case {
        uint32_t lastError;
        IpcResult expected;
    };
    // The last error alone decides between the two results: 0 gives sendUnanswered, any of the
    // other values here sendFailed.
    const Case cases[] = {{0, IpcResult::sendUnanswered},
                          {1460, IpcResult::sendFailed}, // ERROR_TIMEOUT
                          {5, IpcResult::sendFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastError);
        open();
        // Exactly nine failures are scripted. Once the list is used up the double answers
        // normally, so a tenth try would succeed and show here.
        inprocModule.tries.assign(9, DoubleTry{0, 0, c.lastError});
        uint8_t lights = 0x99;
        IpcResult r = IpcResult::ok;
        ipcRead(&connection, 0x0280, 1, &lights, &r);
        EXPECT_FALSE(ipcProcess(&connection, &r));
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(inprocModule.sends.size(), 9u);
        // The ninth failure is followed by a pause too, though no try comes after it.
        EXPECT_EQ(inprocModule.sleeps, std::vector<uint32_t>(9, 100));
        // Every try carries the same block; the last error is read after the ninth pause.
        for (const std::vector<uint8_t>& sent : inprocModule.sentBlocks) {
            EXPECT_EQ(sent, inprocModule.sentBlocks[0]);
        }
        const std::vector<std::string>& ev = inprocModule.events;
        // Stops the test before ev.size() - 2 can wrap below zero.
        ASSERT_GE(ev.size(), 2u);
        EXPECT_EQ(ev[ev.size() - 2], "sleep 100");
        EXPECT_EQ(ev.back(), "lastError");
        EXPECT_EQ(lights, 0x99);
        EXPECT_FALSE(ipcProcess(&connection, &r));
        EXPECT_EQ(r, IpcResult::nothingQueued);
        ipcClose(&connection);
    }
}

TEST_F(BlockTest, FourthTryGettingThroughCostsThreePauses) {
    open();
    // Three scripted failures; the fourth send finds the list empty and is answered.
    inprocModule.tries = {{0, 0, 1460}, {0, 0, 1460}, {0, 0, 0}};
    inprocModule.space.bytes[0x0280] = 0x42;
    uint8_t lights = 0;
    IpcResult r;
    ipcRead(&connection, 0x0280, 1, &lights, &r);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(r, IpcResult::ok);
    EXPECT_EQ(inprocModule.sends.size(), 4u);
    EXPECT_EQ(inprocModule.sleeps, std::vector<uint32_t>(3, 100));
    EXPECT_EQ(lights, 0x42);
    // The last error is asked for only when all tries have failed, so a late success must leave no
    // trace of it.
    for (const std::string& e : inprocModule.events) {
        EXPECT_NE(e, "lastError");
    }
}

// How one header word of a record can come back other than it was queued.
struct HeaderFault {
    const char* what;
    // 0 is the kind, 4 the offset, 8 the size and 12 the destination. A write has no fourth word:
    // its data starts at 12.
    uint32_t word; // byte of the word within the record
    uint32_t (*value)(uint32_t queued);
    // These two keep out pairs that would change nothing or miss the header, such as a write
    // turned into a write, or a destination in a write.
    bool onReads;
    bool onWrites;
};

// Some values are chosen to look plausible. 0xFFFFFFF0 + 16 is 0 in 32 bits, so an end worked out
// that way would seem to lie inside the block. On a 64-bit build a destination moved by one can
// turn place 1 into 2, which is another queued read. Comparing with what was queued catches these
// where a range check might not.
const HeaderFault HEADER_FAULTS[] = {
    {"unknown kind", 0, [](uint32_t) { return 7u; }, true, true},
    {"kind 0, an early end", 0, [](uint32_t) { return 0u; }, true, true},
    {"read turned into a write", 0, [](uint32_t) { return IPC_RECORD_WRITE; }, true, false},
    {"write turned into a read", 0, [](uint32_t) { return IPC_RECORD_READ; }, false, true},
    {"another offset", 4, [](uint32_t v) { return v + 1; }, true, true},
    {"one byte more", 8, [](uint32_t v) { return v + 1; }, true, true},
    {"one byte less", 8, [](uint32_t v) { return v - 1; }, true, true},
    {"size past the block", 8, [](uint32_t) { return 0xFFFFFFF0u; }, true, true},
    {"destination cleared", 12, [](uint32_t) { return 0u; }, true, false},
    {"destination moved by one", 12, [](uint32_t v) { return v + 1; }, true, false},
    {"destination far out", 12, [](uint32_t) { return 0x7FFFFFFFu; }, true, false},
};

// Queues of reads (r) and writes (w) of 2 bytes each; the last write of "rrw" comes after
// every read, as in the handshake's first block.
const char* const QUEUES[] = {"rrr", "rrw", "rwr", "w"};

// One altered header anywhere in the queue fails the whole exchange and no read gets its
// answer, not even those in front of it: no reading ever comes from an altered block.
TEST_F(BlockTest, AnyQueuedHeaderComingBackAlteredFailsAndDeliversNothing) {
    for (const char* queue : QUEUES) {
        size_t positions[3] = {};
        // Each start is the one before plus that record's header and 2 data bytes: "rwr" gives 0,
        // 18 and 32. The loop looks back one record, so it starts at 1 and needs a queue of at
        // least one and at most three.
        for (size_t i = 1; queue[i] != 0; ++i) {
            positions[i] = positions[i - 1] + (queue[i - 1] == 'r' ? 16 : 12) + 2;
        }
        // Ten faults apply to a read and seven to a write; with seven reads and three writes over
        // the four queues that makes 91 exchanges, each on a connection opened afresh.
        for (size_t record = 0; queue[record] != 0; ++record) {
            for (const HeaderFault& f : HEADER_FAULTS) {
                if (!(queue[record] == 'r' ? f.onReads : f.onWrites)) {
                    continue;
                }
                SCOPED_TRACE(std::string(queue) + ", record " + std::to_string(record) + ": " +
                             f.what);
                open();
                for (uint32_t i = 0; i < 3; ++i) {
                    // None of these bytes is 0xAB, so any answer that got through would show
                    // against the pattern.
                    inprocModule.space.bytes[0x0100 + i] = 0x40 + i;
                }
                size_t at = positions[record] + f.word;
                // Set after open(), so the handshake's own exchange is not touched. It changes the
                // word the client queued, in place, once the module has served the block.
                inprocModule.afterServe = [&](uint8_t* b) {
                    moduleWirePut32(b + at, f.value(moduleWireGet32(b + at)));
                };
                Guarded reads[3];
                const uint8_t source[2] = {1, 2};
                IpcResult r = IpcResult::ok;
                for (uint32_t i = 0; queue[i] != 0; ++i) {
                    // Filled for writes too, so that the check after the exchange need not tell
                    // the kinds apart.
                    fillGuarded(&reads[i], 0xAB);
                    ASSERT_TRUE(queue[i] == 'r'
                                    ? ipcRead(&connection, 0x0100 + i, 2, reads[i].value, &r)
                                    : ipcWrite(&connection, 0x0200 + i, 2, source, &r));
                }
                EXPECT_FALSE(ipcProcess(&connection, &r));
                EXPECT_EQ(r, IpcResult::answersNotDelivered);
                for (uint32_t i = 0; queue[i] != 0; ++i) {
                    Guarded untouched;
                    fillGuarded(&untouched, 0xAB);
                    // Compares guards and value together: a partial delivery fails as surely as a
                    // full one.
                    EXPECT_EQ(std::memcmp(&reads[i], &untouched, sizeof untouched), 0) << i;
                }
                // Picks out the unknown kind, the one fault on word 0 that gives 7. The client
                // writes the end marker over such a word, so the block does not keep it.
                if (f.word == 0 && f.value(0) == 7) {
                    EXPECT_EQ(moduleWireGet32(block() + at), IPC_RECORD_END)
                        << "stands for the end";
                }
                EXPECT_FALSE(ipcProcess(&connection, &r));
                EXPECT_EQ(r, IpcResult::nothingQueued) << "the records are spent";
                EXPECT_NE(connection.view, nullptr) << "the exchange never closes";
                ipcClose(&connection);
            }
        }
    }
}

// What a hostile module, or any process that opened the block by its name, may leave in it.
// Behind the last queued record nothing is ours: whatever lies there, answers whose records
// came back as queued are delivered.
struct HostileCase {
    const char* what;
    // Works on the gauge's three reads, with headers at 0, 20 and 37 and the end marker at 54. The
    // size words are therefore at 8, 28 and 45, the destinations at 12, 32 and 49.
    void (*tamper)(uint8_t* block);
    // True exactly for the cases that leave bytes 0 to 53 alone.
    bool delivered;
};

// Staying inside the block is not enough. The second read's data starts at 36, so a size of
// IPC_BLOCK_SIZE - 36 ends exactly at the block's end, and it is still refused because 1 byte was
// asked for. With three reads queued the places run from 1 to 3, which makes 4 the first that
// names none.
const HostileCase HOSTILE_CASES[] = {
    {"first read grows", [](uint8_t* b) { moduleWirePut32(b + 8, 8); }, false},
    {"first read shrinks to 0", [](uint8_t* b) { moduleWirePut32(b + 8, 0); }, false},
    {"second read grows past the block end",
     [](uint8_t* b) { moduleWirePut32(b + 28, 0xFFFFFFF0u); }, false},
    {"second read grows to the block end",
     [](uint8_t* b) { moduleWirePut32(b + 28, IPC_BLOCK_SIZE - 36); }, false},
    {"destination turned into another read's",
     [](uint8_t* b) { moduleWirePut32(b + 32, moduleWireGet32(b + 12)); }, false},
    {"destination out of range", [](uint8_t* b) { moduleWirePut32(b + 32, 0x7FFFFFFFu); }, false},
    {"destination just past the queue", [](uint8_t* b) { moduleWirePut32(b + 49, 4); }, false},
    {"destination cleared", [](uint8_t* b) { moduleWirePut32(b + 12, 0); }, false},
    {"read turned into a write", [](uint8_t* b) { moduleWirePut32(b + 20, IPC_RECORD_WRITE); },
     false},
    {"end marker turned into an unknown kind", [](uint8_t* b) { moduleWirePut32(b + 54, 7); },
     true},
    {"end marker replaced by a write",
     [](uint8_t* b) {
         // Kind at 54 and size at 62, a well-formed record that nobody queued.
         moduleWirePut32(b + 54, IPC_RECORD_WRITE);
         moduleWirePut32(b + 62, 4);
     },
     true},
    {"end marker replaced by a read with our first destination",
     [](uint8_t* b) {
         // Copies a genuine header, destination included, and then asks for 0x7000 bytes. The
         // record would end at 54 + 16 + 28672 = 28742, inside the block, so only the count of
         // queued records keeps it from overrunning the 8 bytes of ias.value.
         std::memcpy(b + 54, b, 16);
         moduleWirePut32(b + 62, 0x7000);
     },
     true},
    {"end marker replaced by a read running past the block",
     [](uint8_t* b) {
         moduleWirePut32(b + 54, IPC_RECORD_READ);
         moduleWirePut32(b + 62, 0xFFFFFFFFu);
         moduleWirePut32(b + 66, 1);
     },
     true},
    {"no end marker anywhere",
     [](uint8_t* b) {
         // Size-0 writes back to back to the end of the block: a walk that looked for an end
         // marker, instead of stopping after the last queued record, would find none.
         for (size_t at = 54; at + 12 <= IPC_BLOCK_SIZE; at += 12) {
             moduleWirePut32(b + at, IPC_RECORD_WRITE);
             moduleWirePut32(b + at + 4, 0);
             moduleWirePut32(b + at + 8, 0);
         }
     },
     true},
};

TEST_F(BlockTest, HostileBlockNeverLeadsTheWalkOutsideTheQueuedReads) {
    for (const HostileCase& c : HOSTILE_CASES) {
        SCOPED_TRACE(c.what);
        open();
        inprocSetU32(0x02BC, 0x01020304);
        inprocModule.space.bytes[0x9000] = 5;
        inprocModule.space.bytes[0x0280] = 6;
        // Set after open(), so the handshake runs on an honest block.
        inprocModule.afterServe = c.tamper;
        Guarded ias, ring, lights;
        fillGuarded(&ias, 0xAB);
        fillGuarded(&ring, 0xAB);
        fillGuarded(&lights, 0xAB);
        IpcResult r;
        ASSERT_TRUE(ipcRead(&connection, 0x02BC, 4, ias.value, &r));
        ASSERT_TRUE(ipcRead(&connection, 0x9000, 1, ring.value, &r));
        ASSERT_TRUE(ipcRead(&connection, 0x0280, 1, lights.value, &r));
        EXPECT_EQ(ipcProcess(&connection, &r), c.delivered);
        // There is no middle way: an alteration in any one record withholds all three answers.
        EXPECT_EQ(r, c.delivered ? IpcResult::ok : IpcResult::answersNotDelivered);
        EXPECT_TRUE(guardsIntact(ias, 0xAB));
        EXPECT_TRUE(guardsIntact(ring, 0xAB));
        EXPECT_TRUE(guardsIntact(lights, 0xAB));
        EXPECT_EQ(moduleWireGet32(ias.value), c.delivered ? 0x01020304u : 0xABABABABu);
        // The byte right behind the 4 asked for, which the outer guards would not cover.
        EXPECT_EQ(ias.value[4], 0xAB);
        EXPECT_EQ(ring.value[0], c.delivered ? 5 : 0xAB);
        EXPECT_EQ(ring.value[1], 0xAB);
        EXPECT_EQ(lights.value[0], c.delivered ? 6 : 0xAB);
        EXPECT_EQ(lights.value[1], 0xAB);
        if (c.delivered) {
            // Only the first of the delivered cases puts a 7 here, and the client must have
            // replaced it; the others pass this check without effect.
            EXPECT_NE(moduleWireGet32(block() + 54), 7u) << "an unknown kind stands for the end";
        }
        ipcClose(&connection);
    }
}

// A previous exchange's records are spent: a module that puts an old record back in front of
// the next exchange gets nothing into the old destination.
TEST_F(BlockTest, SpentRecordsCannotReachTheirOldDestinations) {
    open();
    inprocModule.space.bytes[0x0280] = 1;
    uint8_t first = 0;
    IpcResult r;
    ipcRead(&connection, 0x0280, 1, &first, &r);
    ASSERT_TRUE(ipcProcess(&connection, &r));
    ASSERT_EQ(first, 1);
    // 16 bytes of header and 1 of data. The data is changed to 0x55, which the module's memory
    // does not hold at that offset, so its origin shows wherever it lands.
    std::vector<uint8_t> oldRecord(block(), block() + 17);
    oldRecord[16] = 0x55;

    uint8_t second = 0;
    inprocModule.afterServe = [&](uint8_t* b) { std::memcpy(b, oldRecord.data(), 17); };
    // Same offset and size as the first read, so the two headers can differ only in the
    // destination field.
    ipcRead(&connection, 0x0280, 1, &second, &r);
    const bool delivered = ipcProcess(&connection, &r);
    EXPECT_EQ(first, 1);
    // A place in the queue is this exchange's read again, so the same shape lands where that
    // read asked; an address is the old destination's, which no queued read names, so the
    // record does not check out and the exchange delivers nothing.
    if (sizeof(void*) == 4) {
        // The old record names the address of first, while the queue holds that of second.
        EXPECT_FALSE(delivered);
        EXPECT_EQ(r, IpcResult::answersNotDelivered);
        EXPECT_EQ(second, 0);
    } else {
        // Both reads were first in their queue and carry place 1, so the old header equals the new
        // one and its data counts as the answer to second.
        EXPECT_TRUE(delivered);
        EXPECT_EQ(second, 0x55);
    }
}

// The queue of an earlier, longer exchange is not consulted for records beyond this one's.
TEST_F(BlockTest, RecordsBeyondTheQueueFindNoEarlierDestination) {
    open();
    inprocModule.space.bytes[0x0280] = 1;
    uint8_t values[4] = {};
    IpcResult r;
    for (uint8_t& v : values) {
        ipcRead(&connection, 0x0280, 1, &v, &r);
    }
    ASSERT_TRUE(ipcProcess(&connection, &r));
    // Each one-byte read takes 17 bytes, so the fourth record runs from 3 * 17 = 51 up to 68.
    std::vector<uint8_t> fourth(block() + 51, block() + 68);
    fourth[16] = 0x55;

    // Cleared so that the 1 from the first exchange cannot hide what the second one does or does
    // not write.
    std::memset(values, 0, sizeof values);
    // Lands on the end marker of the shorter queue, which also stands at 51. The header is a true
    // one from the exchange before, so it tests whether a stale queue entry is still honoured.
    inprocModule.afterServe = [&](uint8_t* b) { std::memcpy(b + 51, fourth.data(), 17); };
    for (int i = 0; i < 3; ++i) {
        ipcRead(&connection, 0x0280, 1, &values[i], &r);
    }
    ASSERT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(values[2], 1);
    // 1 or 0x55 here would mean that the fourth record was followed; the three queued reads are
    // delivered all the same.
    EXPECT_EQ(values[3], 0);
}

} // namespace
