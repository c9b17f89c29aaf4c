// Opening and closing the connection: finding the module, naming and mapping the block, the
// handshake and its version checks, and the release of everything on failure and close.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ipc_fixture.h"

namespace {

using ConnectionTest = IpcTest;

// The name the next attempt of process 0x5C0 will use.
std::string nextBlockName(const IpcConnection& connection) {
    // Must be called before ipcOpen, because the attempt itself raises openCount once it forms its
    // name. With openCount 2 this gives FsasmLib:IPC:5C0:3. The 17 fixed characters plus at most
    // eight hex digits and the terminator fit well within 64.
    char name[64];
    std::snprintf(name, sizeof name, "FsasmLib:IPC:5C0:%X", connection.openCount + 1);
    return name;
}

// Filters the event log down to the three release calls and keeps their order, so comparing the
// result with a list checks order, number and absence of extra releases in one step.
std::vector<std::string> releaseEvents() {
    std::vector<std::string> out;
    for (const std::string& e : inprocModule.events) {
        if (e == "deleteAtom" || e == "unmapView" || e == "closeHandle") {
            out.push_back(e);
        }
    }
    return out;
}

TEST_F(ConnectionTest, OpensWithOneExchangeAndOnePause) {
    // Starts at a value this open is not expected to give, so the check for ok shows that ipcOpen
    // really stored a result.
    IpcResult r = IpcResult::blockFull;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::ok);
    const InprocModule& m = inprocModule;
    EXPECT_EQ(m.classesSearched, std::vector<std::string>{"UIPCMAIN"});
    EXPECT_EQ(m.namesFormatted, std::vector<std::string>{"FsasmLib:IPC:5C0:1"});
    ASSERT_EQ(m.atoms.size(), 1u);
    EXPECT_EQ(m.atoms.begin()->second, "FsasmLib:IPC:5C0:1");
    EXPECT_EQ(m.mappings.back()->name, "FsasmLib:IPC:5C0:1");
    EXPECT_EQ(m.mappingRequests, (std::vector<uint32_t>{4, 0, 0x8000}));
    EXPECT_EQ(m.viewRequests, (std::vector<uint32_t>{2, 0, 0, 0}));
    EXPECT_EQ(m.sends.size(), 1u);
    EXPECT_EQ(m.sleeps, std::vector<uint32_t>{100});
    // The pause is the last thing recorded: it follows the exchange even when the first answer is
    // already good enough to accept.
    EXPECT_EQ(m.events.back(), "sleep 100");

    const IpcConnection& c = connection;
    EXPECT_EQ(c.window, m.mainWindow);
    EXPECT_EQ(c.messageId, 0xC0DEu);
    EXPECT_EQ(c.atom, m.atoms.begin()->first);
    EXPECT_EQ(c.view, m.mappings.back()->bytes.data());
    // The handshake's records are used up by now, so the caller's first record starts at the
    // beginning of the block.
    EXPECT_EQ(c.cursor, c.view);
    EXPECT_EQ(c.moduleVersion, DOUBLE_MODULE_VERSION);
    EXPECT_EQ(c.simVersion, 9u);
    EXPECT_EQ(c.openCount, 1u);
}

// Pins the byte layout of the block. A 4-byte read takes 20 bytes (16 plus its data), so the
// records start at 0, 20 and 40. The write takes 12 bytes plus its 2 data bytes, which puts the
// end marker at 54.
TEST_F(ConnectionTest, FirstHandshakeBlockReadsBothWordsThenWrites2002) {
    IpcResult r;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    ASSERT_EQ(inprocModule.sentBlocks.size(), 1u);
    const std::vector<uint8_t>& b = inprocModule.sentBlocks[0];
    EXPECT_EQ(moduleWireGet32(b.data()), IPC_RECORD_READ);
    EXPECT_EQ(moduleWireGet32(b.data() + 4), 0x3304u);
    EXPECT_EQ(moduleWireGet32(b.data() + 8), 4u);
    EXPECT_EQ(moduleWireGet32(b.data() + 20), IPC_RECORD_READ);
    EXPECT_EQ(moduleWireGet32(b.data() + 24), 0x3308u);
    EXPECT_EQ(moduleWireGet32(b.data() + 28), 4u);
    EXPECT_EQ(moduleWireGet32(b.data() + 40), IPC_RECORD_WRITE);
    EXPECT_EQ(moduleWireGet32(b.data() + 44), 0x330Au);
    EXPECT_EQ(moduleWireGet32(b.data() + 48), 2u);
    // 2002 is 0x07D2, stored low byte first.
    EXPECT_EQ(b[52], 0xD2);
    EXPECT_EQ(b[53], 0x07);
    EXPECT_EQ(moduleWireGet32(b.data() + 54), IPC_RECORD_END);
    ASSERT_EQ(inprocModule.written.size(), 1u);
    EXPECT_EQ(inprocModule.written[0].first, 0x330Au);
}

// Zero in both words means the module has not filled them yet, so ipcOpen asks again, up to five
// exchanges, and then gives up with the same result as for a bad version.
TEST_F(ConnectionTest, ModuleThatNeverFillsTheWordsGetsFiveExchanges) {
    struct Case {
        bool fallback;
        IpcResult expected;
    };
    for (const Case& c : {Case{false, IpcResult::versionRejected},
                          Case{true, IpcResult::versionRejectedViaFallback}}) {
        SCOPED_TRACE(c.fallback);
        inprocReset();
        if (c.fallback) {
            // The fallback window is null by default, so after the swap the first class is not
            // found and the second one is. The same rejection is then reported with its own result
            // code.
            std::swap(inprocModule.mainWindow, inprocModule.fallbackWindow);
        }
        inprocSetU32(0x3304, 0);
        inprocSetU32(0x3308, 0);
        IpcResult r = IpcResult::ok;
        EXPECT_FALSE(ipcOpen(&connection, 0, &r));
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(inprocModule.sends.size(), 5u);
        // One pause per exchange, the last included, although no further exchange follows it.
        EXPECT_EQ(inprocModule.sleeps, std::vector<uint32_t>(5, 100));
        // Only the first exchange carries the write.
        ASSERT_EQ(inprocModule.sentBlocks.size(), 5u);
        EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[0].data() + 54), IPC_RECORD_END);
        // Later blocks hold just the two 20-byte reads, so the end marker sits at 40, where the
        // first block has its write record.
        for (size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(moduleWireGet32(inprocModule.sentBlocks[i].data() + 40), IPC_RECORD_END) << i;
        }
        EXPECT_EQ(inprocModule.written.size(), 1u);
        EXPECT_EQ(connection.view, nullptr);
        EXPECT_EQ(inprocHeldResources(), 0);
    }
}

TEST_F(ConnectionTest, ModuleFillingTheWordsInTheThirdExchangeIsAccepted) {
    inprocSetU32(0x3304, 0);
    inprocSetU32(0x3308, 0);
    // The hook runs once the reads of an exchange have been answered. Words set after the second
    // exchange are therefore first seen by the third, which gives three sends and three pauses.
    inprocModule.afterServe = [](uint8_t*) {
        if (inprocModule.exchangesServed == 2) {
            inprocSetU32(0x3304, DOUBLE_MODULE_VERSION);
            inprocSetU32(0x3308, DOUBLE_SIM_WORD);
        }
    };
    IpcResult r;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(inprocModule.sends.size(), 3u);
    EXPECT_EQ(inprocModule.sleeps.size(), 3u);
    EXPECT_EQ(connection.simVersion, 9u);
}

struct VersionCase {
    const char* what;
    bool fallback;
    // Compared as unsigned, with 0x19980005 as the lowest accepted value. A signed comparison
    // would turn 0x80000000 into a negative number and reject it.
    uint32_t moduleVersion;
    // The high half must be 0xFADE and the low half is the simulator version: 0xFADE0009 gives 9,
    // and 0xFADE0000 gives a valid version 0.
    uint32_t simWord;
    // 0 accepts whatever simulator is there. Other values are compared in full with the 16-bit
    // version: cutting 0x10009 down to 16 bits would wrongly match 9.
    uint32_t requestedSim;
    IpcResult expected;
    uint32_t simVersion; // when accepted
};

// The rows also fix the order of the checks. In the last one both the module version and the
// simulator are wrong, and the version result is the one reported.
const VersionCase VERSION_CASES[] = {
    {"lowest module version", false, 0x19980005, 0xFADE0009, 0, IpcResult::ok, 9},
    {"one below the lowest", false, 0x19980004, 0xFADE0009, 0, IpcResult::versionRejected, 0},
    {"one below, via fallback", true, 0x19980004, 0xFADE0009, 0,
     IpcResult::versionRejectedViaFallback, 0},
    {"top bit set counts as high", false, 0x80000000, 0xFADE0009, 0, IpcResult::ok, 9},
    {"simulator version 0", false, 0x19980005, 0xFADE0000, 0, IpcResult::ok, 0},
    {"wrong signature", false, 0x39990000, 0xFADF0009, 0, IpcResult::versionRejected, 0},
    {"signature in the low half", false, 0x39990000, 0x0000FADE, 0, IpcResult::versionRejected, 0},
    {"wrong signature via fallback", true, 0x39990000, 0x07D20009, 0,
     IpcResult::versionRejectedViaFallback, 0},
    {"requested simulator matches", false, 0x39990000, 0xFADE0009, 9, IpcResult::ok, 9},
    {"requested simulator differs", false, 0x39990000, 0xFADE0009, 8, IpcResult::wrongSimulator, 0},
    {"requested above 0xFFFF never matches", false, 0x39990000, 0xFADE0009, 0x10009,
     IpcResult::wrongSimulator, 0},
    {"requested with the signature never matches", false, 0x39990000, 0xFADE0009, 0xFADE0009,
     IpcResult::wrongSimulator, 0},
    {"bad version wins over a wrong simulator", true, 0x1, 0xFADE0009, 8,
     IpcResult::versionRejectedViaFallback, 0},
};

TEST_F(ConnectionTest, VersionChecks) {
    for (const VersionCase& c : VERSION_CASES) {
        SCOPED_TRACE(c.what);
        inprocReset();
        if (c.fallback) {
            std::swap(inprocModule.mainWindow, inprocModule.fallbackWindow);
        }
        inprocSetU32(0x3304, c.moduleVersion);
        inprocSetU32(0x3308, c.simWord);
        IpcResult r = IpcResult::blockFull;
        bool ok = ipcOpen(&connection, c.requestedSim, &r);
        EXPECT_EQ(ok, c.expected == IpcResult::ok);
        EXPECT_EQ(r, c.expected);
        // No row has a zero word, so one exchange settles the matter whether the versions are
        // accepted or not. Only unfilled words are worth asking for again.
        EXPECT_EQ(inprocModule.sends.size(), 1u);
        if (ok) {
            EXPECT_EQ(connection.simVersion, c.simVersion);
            EXPECT_EQ(connection.moduleVersion, c.moduleVersion);
            // All rows share one connection. Left open, it would make the next row fail with
            // alreadyOpen; a rejected row needs no close because ipcOpen has released everything
            // itself.
            ipcClose(&connection);
        } else {
            EXPECT_EQ(connection.view, nullptr);
        }
        EXPECT_EQ(inprocHeldResources(), 0);
    }
}

TEST_F(ConnectionTest, FallbackClassIsSearchedSecondAndUsed) {
    std::swap(inprocModule.mainWindow, inprocModule.fallbackWindow);
    IpcResult r;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(inprocModule.classesSearched, (std::vector<std::string>{"UIPCMAIN", "FS98MAIN"}));
    EXPECT_EQ(connection.window, inprocModule.fallbackWindow);
    EXPECT_EQ(inprocModule.sends[0].window, inprocModule.fallbackWindow);
}

TEST_F(ConnectionTest, AlreadyOpenChangesNothing) {
    open();
    uint16_t atom = connection.atom;
    uint8_t* view = connection.view;
    IpcResult r = IpcResult::ok;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::alreadyOpen);
    EXPECT_EQ(connection.openCount, 1u);
    EXPECT_EQ(connection.atom, atom);
    EXPECT_EQ(connection.view, view);
    // A successful open records events, so this check relies on open() leaving the log empty.
    // Anything the refused call did would show up here.
    EXPECT_TRUE(inprocModule.events.empty());
    // A full read through the old view shows that the refused call left the connection usable, not
    // just its fields unchanged.
    inprocModule.space.bytes[0x0280] = 3;
    uint8_t lights = 0;
    ipcRead(&connection, 0x0280, 1, &lights, &r);
    EXPECT_TRUE(ipcProcess(&connection, &r));
    EXPECT_EQ(lights, 3);
}

TEST_F(ConnectionTest, FailuresBeforeTheNameAcquireNothing) {
    struct Case {
        const char* what;
        void (*setUp)();
        IpcResult expected;
        // Number of window classes searched. It is 1 for the message failure because the first
        // class was found, which also shows that the window is looked up before the message is
        // registered.
        size_t classes;
    };
    const Case cases[] = {
        {"no window of either class", [] { inprocModule.mainWindow = nullptr; },
         IpcResult::noPeerWindow, 2},
        {"message not registered", [] { inprocModule.messageId = 0; },
         IpcResult::messageNotRegistered, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inprocReset();
        c.setUp();
        IpcResult r = IpcResult::ok;
        EXPECT_FALSE(ipcOpen(&connection, 0, &r));
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(inprocModule.classesSearched.size(), c.classes);
        // An attempt that fails this early does not use up a number, so the count is still 0 in
        // the second row too.
        EXPECT_EQ(connection.openCount, 0u);
        EXPECT_TRUE(inprocModule.namesFormatted.empty());
        EXPECT_TRUE(inprocModule.atoms.empty());
        EXPECT_TRUE(inprocModule.mappings.empty());
    }
}

struct LaterFailureCase {
    const char* what;
    // Receives the connection because the row that takes the name must know the next number. The
    // two rows before it each use one up, so there the name ends in :3.
    void (*setUp)(const IpcConnection& connection);
    IpcResult expected;
    // Lists just what had been acquired when the step failed. The atom goes first, and the view is
    // unmapped before the mapping's handle is closed.
    std::vector<std::string> released; // in order
};

TEST_F(ConnectionTest, FailuresAfterTheNameReleaseAtomViewMappingInOrder) {
    const LaterFailureCase cases[] = {
        {"atom not created",
         [](const IpcConnection&) { inprocModule.failAtom = true; },
         IpcResult::atomNotCreated,
         {}},
        {"mapping not created",
         [](const IpcConnection&) { inprocModule.failMapping = true; },
         IpcResult::mappingNotCreated,
         {"deleteAtom"}},
        {"name already taken",
         [](const IpcConnection& connection) { inprocTakeName(nextBlockName(connection)); },
         IpcResult::mappingNotCreated,
         {"deleteAtom", "closeHandle"}},
        {"view not mapped",
         [](const IpcConnection&) { inprocModule.failView = true; },
         IpcResult::viewNotMapped,
         {"deleteAtom", "closeHandle"}},
        {"handshake unanswered",
         [](const IpcConnection&) {
             // Nine entries cover all the sends a single exchange makes before it gives up.
             inprocModule.tries.assign(9, DoubleTry{0, 0, 0});
         },
         IpcResult::sendUnanswered,
         {"deleteAtom", "unmapView", "closeHandle"}},
        {"handshake send failed",
         [](const IpcConnection&) {
             // Differs from the unanswered row in the last field alone; a non-zero value there
             // turns the result into sendFailed.
             inprocModule.tries.assign(9, DoubleTry{0, 0, 1460});
         },
         IpcResult::sendFailed,
         {"deleteAtom", "unmapView", "closeHandle"}},
        {"handshake reply 0",
         [](const IpcConnection&) {
             inprocModule.tries = {{1, 0, 0}};
         },
         IpcResult::replyRejected,
         {"deleteAtom", "unmapView", "closeHandle"}},
        // The write comes after both reads: their answers are in, but the block was altered.
        {"handshake's write came back altered",
         [](const IpcConnection&) {
             // Offset 48 is the size field of the write record that starts at 40. Changing it from
             // 2 to 3 after the exchange makes the block no longer match what was sent, and the
             // open fails although both version words arrived.
             inprocModule.afterServe = [](uint8_t* b) { moduleWirePut32(b + 48, 3); };
         },
         IpcResult::answersNotDelivered,
         {"deleteAtom", "unmapView", "closeHandle"}},
        {"wrong simulator",
         [](const IpcConnection&) {},
         IpcResult::wrongSimulator,
         {"deleteAtom", "unmapView", "closeHandle"}},
    };
    for (const LaterFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        inprocReset();
        // Has to follow inprocReset, which would otherwise wipe out the prepared failure.
        c.setUp(connection);
        IpcResult r = IpcResult::ok;
        // The simulator present is version 9, so asking for 1 fails in the last row. The other
        // rows pass 0 to keep this check out of their result.
        EXPECT_FALSE(ipcOpen(&connection, c.expected == IpcResult::wrongSimulator ? 1 : 0, &r));
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(releaseEvents(), c.released);
        // A failed open puts the fields back to their unopened values, which lets the next row
        // call ipcOpen on the same connection. The attempt count is not among them.
        EXPECT_EQ(connection.view, nullptr);
        EXPECT_EQ(connection.atom, 0);
        EXPECT_EQ(connection.mapping, nullptr);
        EXPECT_EQ(connection.window, nullptr);
        EXPECT_EQ(connection.messageId, 0u);
        EXPECT_EQ(inprocHeldResources(), 0);
    }
}

TEST_F(ConnectionTest, HandshakeThatFailsToGetThroughPausesOnlyBetweenTries) {
    inprocModule.tries.assign(9, DoubleTry{0, 0, 0});
    IpcResult r;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::sendUnanswered);
    EXPECT_EQ(inprocModule.sends.size(), 9u);
    // Nine pauses match the nine failed tries. The handshake's own pause would make it ten.
    EXPECT_EQ(inprocModule.sleeps.size(), 9u) << "no handshake pause after a failed exchange";
}

TEST_F(ConnectionTest, EveryAttemptAfterTheNameUsesTheNextNumber) {
    IpcResult r;
    // The name is formatted before the atom is created, so this failure has already spent number
    // 1.
    inprocModule.failAtom = true;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::atomNotCreated);
    inprocModule.failAtom = false;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(inprocModule.namesFormatted,
              (std::vector<std::string>{"FsasmLib:IPC:5C0:1", "FsasmLib:IPC:5C0:2"}));
    EXPECT_EQ(inprocModule.atoms.begin()->second, "FsasmLib:IPC:5C0:2");

    // Closing and reopening goes on counting; the tenth attempt is :A.
    for (int i = 3; i <= 10; ++i) {
        // Without the close, ipcOpen would return alreadyOpen and use no number. Here i equals the
        // number of the attempt, and 10 is printed as A in hex.
        ipcClose(&connection);
        ASSERT_TRUE(ipcOpen(&connection, 0, &r)) << i;
    }
    EXPECT_EQ(inprocModule.namesFormatted.back(), "FsasmLib:IPC:5C0:A");
    EXPECT_EQ(connection.openCount, 10u);
}

TEST_F(ConnectionTest, TakenNameIsLeftToItsOwnerAndTheNextAttemptMovesOn) {
    inprocTakeName("FsasmLib:IPC:5C0:1");
    IpcResult r;
    EXPECT_FALSE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(r, IpcResult::mappingNotCreated);
    // Creating a mapping under an existing name can still return a handle, one to the other
    // owner's block. That handle is closed without mapping a view, so nothing is written into
    // foreign memory.
    EXPECT_TRUE(inprocModule.views.empty()) << "the other process's mapping is never mapped";
    EXPECT_TRUE(inprocModule.sends.empty());
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(inprocModule.namesFormatted.back(), "FsasmLib:IPC:5C0:2");
}

TEST_F(ConnectionTest, ProcessIdIsFormattedInUpperCaseHex) {
    // Uses all eight digits with the top bit set, so lower-case letters, a sign or a cut to 16
    // bits would each change the name.
    inprocModule.processId = 0xABCDEF12;
    IpcResult r;
    ASSERT_TRUE(ipcOpen(&connection, 0, &r));
    EXPECT_EQ(inprocModule.namesFormatted.back(), "FsasmLib:IPC:ABCDEF12:1");
}

TEST_F(ConnectionTest, CloseReleasesInOrderAndTwiceDoesNothingMore) {
    open();
    ipcClose(&connection);
    EXPECT_EQ(releaseEvents(),
              (std::vector<std::string>{"deleteAtom", "unmapView", "closeHandle"}));
    EXPECT_EQ(inprocHeldResources(), 0);
    // The count survives the close, so a reopened connection gets a fresh name instead of reusing
    // the first one.
    EXPECT_EQ(connection.openCount, 1u);
    // Emptied so that the check below sees the second close alone.
    inprocModule.events.clear();
    ipcClose(&connection);
    EXPECT_TRUE(inprocModule.events.empty());
    IpcResult r = IpcResult::ok;
    uint8_t b;
    // A closed connection has no view to put a record in, so the read is refused before anything
    // is queued.
    EXPECT_FALSE(ipcRead(&connection, 0x0280, 1, &b, &r));
    EXPECT_EQ(r, IpcResult::notOpen);
}

TEST_F(ConnectionTest, CloseOnANeverOpenedConnectionCallsNothing) {
    // No open has filled the fields, so close must tell from their initial values that there is
    // nothing to release and make no call with a null handle or zero atom.
    ipcClose(&connection);
    EXPECT_TRUE(inprocModule.events.empty());
}

} // namespace
