// The module double's portable logic: serving blocks on plain memory, its text forms, the demo
// flight, and the whole exchange / control / script path against a fake platform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module_double.h"
#include "module_flight.h"
#include "module_hostile_blocks.h"
#include "module_serve.h"
#include "module_text.h"
#include "module_wire.h"

namespace {

// Blocks laid out the way a client does, record after record.
struct Block {
    // The buffer gets its size once and at is the next free byte, moved on by each call. A read
    // record is a 16-byte header (kind, offset, size, destination) followed by its data; a write
    // record has a 12-byte header, without the destination. So a 4-byte read takes 20 bytes and a
    // 2-byte write takes 14, which is where the byte positions in the tests come from.
    std::vector<uint8_t> bytes;
    size_t at = 0;
    explicit Block(size_t size) : bytes(size, 0) {}
    Block& read(uint32_t offset, uint32_t size, uint32_t dest = 0) {
        at = moduleWirePutRead(bytes.data(), at, offset, size, dest);
        return *this;
    }
    Block& write(uint32_t offset, std::vector<uint8_t> data) {
        at = moduleWirePutWrite(bytes.data(), at, offset, data.data(),
                                static_cast<uint32_t>(data.size()));
        return *this;
    }
    // Puts a bare 32-bit word; word(0) is the end marker that closes a block. Nothing here grows
    // the buffer, so the size given to the constructor must leave room for these four bytes too.
    Block& word(uint32_t v) {
        moduleWirePut32(bytes.data() + at, v);
        at += 4;
        return *this;
    }
};

class Serve : public ::testing::Test {
protected:
    // Each test gets a new space, because serving a write record changes it. The two version words
    // are put in with moduleSpaceSet, which is not held back by the rule that stops write records
    // from changing them. 15360 is 120 kt at 128 units to the knot.
    void SetUp() override {
        space.reset(new ModuleSpace());
        moduleSpaceSet(space.get(), 0x3304, 0x19980005, 4);
        moduleSpaceSet(space.get(), 0x3308, 0xFADE000B, 4);
        moduleSpaceSet(space.get(), 0x02BC, 15360, 4);
    }
    // Serves a copy cut to exactly the block's length, so any overrun is outside the buffer.
    ModuleServeReport serve(Block& b) {
        ModuleServeReport r;
        // The answers are written into b.bytes itself, so a test reads them from the block it
        // built, at the positions the report gives.
        moduleServeBlock(b.bytes.data(), b.bytes.size(), space.get(), &r);
        return r;
    }
    std::unique_ptr<ModuleSpace> space;
};

// The records start at 0, 20 and 40: two 4-byte reads of 20 bytes each, then a 2-byte write of 14,
// which puts the end marker at 54. The read data is at 16 and 36, right behind each header. The
// write at 0x330A falls on the upper half of the word at 0x3308, so its bytes have to end up in
// libraryVersion and not in that word.
TEST_F(Serve, HandshakeBlockAnswersAndKeepsHeaders) {
    Block b(64);
    b.read(0x3304, 4, 0xA1).read(0x3308, 4, 0xA2).write(0x330A, {0xD2, 0x07}).word(0);
    // Taken before serving, so that the loop below can prove that headers, write data and end
    // marker stay as the client wrote them.
    std::vector<uint8_t> before = b.bytes;
    ModuleServeReport r = serve(b);
    EXPECT_EQ(r.stop, ModuleStop::endMarker);
    EXPECT_EQ(r.stopPosition, 54u);
    ASSERT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.records[0].position, 0u);
    EXPECT_EQ(r.records[1].position, 20u);
    EXPECT_EQ(r.records[2].position, 40u);
    EXPECT_EQ(r.records[1].destination, 0xA2u);
    EXPECT_EQ(moduleWireGet32(b.bytes.data() + 16), 0x19980005u);
    EXPECT_EQ(moduleWireGet32(b.bytes.data() + 36), 0xFADE000Bu);
    EXPECT_TRUE(r.libraryVersionWritten);
    EXPECT_EQ(space->libraryVersion[0], 0xD2);
    EXPECT_EQ(space->libraryVersion[1], 0x07);
    // Only the read data changed.
    for (size_t i = 0; i < b.bytes.size(); ++i) {
        if (!((i >= 16 && i < 20) || (i >= 36 && i < 40))) {
            EXPECT_EQ(b.bytes[i], before[i]) << i;
        }
    }
    // The simulator word keeps its signature.
    EXPECT_EQ(moduleSpaceGet32(space.get(), 0x3308), 0xFADE000Bu);
}

// One 11-byte write runs across both protected words and is sorted byte by byte. 1 and 2 are
// stored at 0x3302 and 0x3303, 3 to 6 are dropped at 0x3304, 7 and 8 are dropped at 0x3308, 9 and
// 10 go to libraryVersion, and 11 is stored again at 0x330C. A refusal of the whole record would
// fail the first and last checks.
TEST_F(Serve, VersionWordsRefuseWriteRecords) {
    Block b(64);
    b.write(0x3302, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}).word(0);
    serve(b);
    EXPECT_EQ(space->bytes[0x3302], 1);
    EXPECT_EQ(space->bytes[0x3303], 2);
    EXPECT_EQ(moduleSpaceGet32(space.get(), 0x3304), 0x19980005u);
    EXPECT_EQ(moduleSpaceGet32(space.get(), 0x3308), 0xFADE000Bu);
    EXPECT_EQ(space->libraryVersion[0], 9);
    EXPECT_EQ(space->libraryVersion[1], 10);
    EXPECT_EQ(space->bytes[0x330C], 11);
}

// The space ends after 0xFFFF. A write across that end keeps the part that fits, and a read across
// it gets zeros for the rest. The offset 0xFFFFFFFC with size 8 adds up to 4 in 32 bits, so a
// bounds check on the wrapped sum would take it for a valid range.
TEST_F(Serve, OffsetsAtTheSpaceEnd) {
    Block w(64);
    w.write(0xFFFE, {0xAA, 0xBB, 0xCC, 0xDD}).word(0);
    serve(w);
    EXPECT_EQ(space->bytes[0xFFFE], 0xAA);
    EXPECT_EQ(space->bytes[0xFFFF], 0xBB);
    Block b(128);
    b.read(0xFFFE, 4).read(0xFFFFFFFCu, 8).read(0x10000, 2).word(0);
    // Fills the first record's data area with a value that is not the answer. The zeros in
    // 0x0000BBAA are then known to be written by serving and not just left over, and the report
    // can show both sent and answer bytes.
    memset(&b.bytes[16], 0x77, 4);
    ModuleServeReport r = serve(b);
    EXPECT_EQ(r.stop, ModuleStop::endMarker);
    EXPECT_EQ(moduleWireGet32(b.bytes.data() + 16), 0x0000BBAAu);
    EXPECT_EQ(moduleWireGet32(b.bytes.data() + 36), 0u);
    EXPECT_EQ(moduleWireGet32(b.bytes.data() + 40), 0u);
    EXPECT_EQ(b.bytes[60], 0);
    EXPECT_EQ(r.records[0].sent[0], 0x77); // as received
    EXPECT_EQ(r.records[0].answer[0], 0xAA);
}

// Each buffer has exactly the size the hostile block asks for, with no spare bytes behind it. The
// stop reason, its position and the number of records served before it all have to match the
// table.
TEST_F(Serve, HostileBlocksStopInsideTheView) {
    for (const HostileBlock& h : HOSTILE_BLOCKS) {
        SCOPED_TRACE(h.name);
        std::vector<uint8_t> bytes(h.size);
        h.build(bytes.data(), h.size);
        ModuleServeReport r;
        moduleServeBlock(bytes.data(), bytes.size(), space.get(), &r);
        EXPECT_STREQ(moduleStopName(r.stop), h.stop);
        EXPECT_EQ(r.stopPosition, h.position);
        EXPECT_EQ(r.recordCount, h.served);
    }
}

// The block holds a read at 0, a write at 20, a read at 33 and the end marker at 53. Records are
// numbered from 0, and the number after the last one, here 3, stands for the end marker, which has
// a kind but no other field. Number 4 names nothing and must leave the bytes alone.
TEST_F(Serve, CorruptionsAfterServing) {
    Block b(80);
    b.read(0x3304, 4, 0xD1).write(0x5000, {1}).read(0x02BC, 4, 0xD2).word(0);
    ModuleServeReport r = serve(b);
    struct Case {
        ModuleCorruption c;
        bool applied;
        size_t at;
    } cases[] = {
        {{ModuleCorruptField::kind, 1, 9}, true, 20},
        {{ModuleCorruptField::size, 0, 1000}, true, 8},
        {{ModuleCorruptField::destination, 2, 0xBAD}, true, 33 + 12},
        {{ModuleCorruptField::destination, 1, 0xBAD}, false, 0}, // a write has none
        {{ModuleCorruptField::kind, 3, 5}, true, 53},            // the end marker
        {{ModuleCorruptField::offset, 1, 0x5001}, true, 24},
        {{ModuleCorruptField::size, 3, 5}, false, 0},   // the end marker has no size
        {{ModuleCorruptField::offset, 3, 5}, false, 0}, // nor an offset
        {{ModuleCorruptField::kind, 4, 5}, false, 0},
    };
    // The cases run on the same bytes, one after the other, so the damage adds up. Record 0 has
    // the size 1000 by the time record 2 is looked for, and it is still found at 33, because
    // positions come from the report and not from walking the spoiled block.
    for (const Case& c : cases) {
        std::vector<uint8_t> before = b.bytes;
        EXPECT_EQ(moduleCorruptBlock(b.bytes.data(), b.bytes.size(), &r, &c.c), c.applied)
            << c.c.record;
        if (c.applied) {
            EXPECT_EQ(moduleWireGet32(b.bytes.data() + c.at), c.c.value);
        } else {
            EXPECT_EQ(b.bytes, before);
        }
    }
}

// Mangling goes through every header field of every record in turn, each set to a value that
// is not the one the client wrote.
TEST_F(Serve, ManglingAltersEachFieldOfEachRecordInTurn) {
    Block b(80);
    b.read(0x3304, 4, 0xD1).write(0x5000, {1}).read(0x02BC, 4, 0xD2).word(0);
    ModuleServeReport r = serve(b);
    // A copy of the block as served. Each round below starts from it again, so that a difference
    // can only come from that round's own mangling.
    const Block honest = b;
    std::vector<std::pair<uint32_t, int>> hit;
    // Three records with four steps each make a cycle of 12. A write record has no destination, so
    // its fourth step goes back to the kind: step 7 gives {1, kind} where a read gives {n, dest}.
    // Step 12 starts again at record 0.
    for (uint64_t n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        ModuleCorruption c = moduleMangling(&r, n);
        std::vector<uint8_t> bytes = honest.bytes;
        // True for every step means that no step picks a field the record lacks, which
        // moduleCorruptBlock would refuse.
        ASSERT_TRUE(moduleCorruptBlock(bytes.data(), bytes.size(), &r, &c));
        EXPECT_NE(bytes, honest.bytes);
        hit.push_back({c.record, static_cast<int>(c.field)});
    }
    const int kind = static_cast<int>(ModuleCorruptField::kind),
              offset = static_cast<int>(ModuleCorruptField::offset),
              size = static_cast<int>(ModuleCorruptField::size),
              dest = static_cast<int>(ModuleCorruptField::destination);
    EXPECT_EQ(hit, (std::vector<std::pair<uint32_t, int>>{{0, kind},
                                                          {0, offset},
                                                          {0, size},
                                                          {0, dest},
                                                          {1, kind},
                                                          {1, offset},
                                                          {1, size},
                                                          {1, kind},
                                                          {2, kind},
                                                          {2, offset},
                                                          {2, size},
                                                          {2, dest}}));
    EXPECT_EQ(moduleMangling(&r, 12).record, 0u) << "and round again";
}

// ---- text forms -----------------------------------------------------------------------------

TEST(ModuleText, Assignments) {
    // Where a row gives no size, the offset decides it: 4 bytes for 0x02BC and 0x3304, 1 byte for
    // 0x9000 and 0x0280. The kt ending multiplies by 128, so 0.5kt is 64. A byte takes 255 as well
    // as -10 but neither 256 nor -129, and negative values are kept sign-extended to 64 bits. Two
    // bytes at 0xFFFF are refused because the second lies outside the space.
    struct Case {
        const char* text;
        bool ok;
        uint32_t offset, size;
        uint64_t value;
    } cases[] = {
        {"0x02BC 120kt", true, 0x02BC, 4, 15360},
        {"0x02BC 0.5kt", true, 0x02BC, 4, 64},
        {"0x02BC -10kt", true, 0x02BC, 4, static_cast<uint64_t>(static_cast<int64_t>(-1280))},
        {"0x02BC 15360", true, 0x02BC, 4, 15360},
        {"0x9000 -10", true, 0x9000, 1, 0xFFFFFFFFFFFFFFF6ull},
        {"0x9000 255", true, 0x9000, 1, 255},
        {"0x9000 256", false, 0, 0, 0},
        {"0x9000 -129", false, 0, 0, 0},
        {"0x9000 256 2", true, 0x9000, 2, 256},
        {"0x3304 0x19980004", true, 0x3304, 4, 0x19980004},
        {"0x3308 0x1FADE000B", false, 0, 0, 0},
        {"640 1", true, 0x0280, 1, 1},
        {"0x1000 0xFFFFFFFFFFFFFFFF", false, 0, 0, 0},
        {"0x1000 0xFFFFFFFFFFFFFFFF 8", true, 0x1000, 8, ~0ull},
        {"0xFFFF 1 2", false, 0, 0, 0},
        {"0x10000 1", false, 0, 0, 0},
        {"0x1000 1 3", false, 0, 0, 0},
        {"0x1000 12x", false, 0, 0, 0},
        {"0x1000 kt", false, 0, 0, 0},
        {"0x1000", false, 0, 0, 0},
        {"0x1000 1 1 1", false, 0, 0, 0},
        {"-1 1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ModuleAssignment a = {};
        std::string error;
        bool ok = moduleParseAssignment(moduleSplitWords(c.text), 0, &a, &error);
        EXPECT_EQ(ok, c.ok) << c.text << " " << error;
        if (ok && c.ok) {
            EXPECT_EQ(a.offset, c.offset) << c.text;
            EXPECT_EQ(a.size, c.size) << c.text;
            EXPECT_EQ(a.value, c.value) << c.text;
        }
        // A refusal must say why. The offset, size and value are compared for accepted rows only.
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(ModuleText, Commands) {
    // The kind in a refused row is only a filler, since it is compared for accepted commands
    // alone.
    struct Case {
        const char* text;
        bool ok;
        ModuleCommandKind kind;
    } cases[] = {
        {"set 0x0280 1", true, ModuleCommandKind::set},
        {"reply 0", true, ModuleCommandKind::reply},
        {"hang 500", true, ModuleCommandKind::hang},
        {"slow 5", true, ModuleCommandKind::slow},
        {"vanish", true, ModuleCommandKind::vanish},
        {"vanish 3", true, ModuleCommandKind::vanish},
        {"corrupt kind 1", true, ModuleCommandKind::corrupt},
        {"corrupt size 0 99", true, ModuleCommandKind::corrupt},
        {"corrupt dest 0 0x10", true, ModuleCommandKind::corrupt},
        {"corrupt offset 1 0x0281", true, ModuleCommandKind::corrupt},
        {"mangle on", true, ModuleCommandKind::mangle},
        {"mangle off", true, ModuleCommandKind::mangle},
        {"flight stop", true, ModuleCommandKind::flightStop},
        {"flight demo", true, ModuleCommandKind::flightDemo},
        {"flight script C:\\my scripts\\a.txt", true, ModuleCommandKind::flightScript},
        {"note hello there", true, ModuleCommandKind::note},
        {"reply", false, ModuleCommandKind::reply},
        {"reply -1", false, ModuleCommandKind::reply},
        {"hang 1 2", false, ModuleCommandKind::hang},
        {"vanish soon", false, ModuleCommandKind::vanish},
        {"corrupt size 0", false, ModuleCommandKind::corrupt},
        {"corrupt what 0 1", false, ModuleCommandKind::corrupt},
        {"mangle", false, ModuleCommandKind::mangle},
        {"mangle 1", false, ModuleCommandKind::mangle},
        {"flight fast", false, ModuleCommandKind::flightStop},
        {"dance", false, ModuleCommandKind::set},
    };
    for (const Case& c : cases) {
        ModuleCommand cmd;
        std::string error;
        bool ok = moduleParseCommand(c.text, &cmd, &error);
        EXPECT_EQ(ok, c.ok) << c.text << " " << error;
        if (ok) {
            EXPECT_EQ(static_cast<int>(cmd.kind), static_cast<int>(c.kind)) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    ModuleCommand cmd;
    std::string error;
    // The rest of the line is one path: spaces inside it are kept and those at its end are cut.
    ASSERT_TRUE(moduleParseCommand("flight script C:\\my scripts\\a.txt  ", &cmd, &error));
    EXPECT_EQ(cmd.text, "C:\\my scripts\\a.txt");
    // The value may be left out for a kind, which then gets 7, a number that is none of the kinds
    // 0, 1 and 2 used in blocks. For a size it is required, as the table above shows.
    ASSERT_TRUE(moduleParseCommand("corrupt kind 2", &cmd, &error));
    EXPECT_EQ(cmd.corruption.record, 2u);
    EXPECT_EQ(cmd.corruption.value, 7u);
    // Blank lines and comments also return false, but with an empty error. That is how a caller
    // tells a line with nothing to run from a line that is wrong.
    EXPECT_FALSE(moduleParseCommand("   ", &cmd, &error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(moduleParseCommand("# reply 0", &cmd, &error));
    EXPECT_TRUE(error.empty());
}

// Lines may come in any order and are sorted by time. The sort has to be stable: the two lines at
// time 0 stay in file order, so a later line for the same offset and time has the last word. The
// loop line gives the length of a round, here 4.0, and is not counted among the four assignments.
TEST(ModuleText, ScriptsAreOrderedByTimeAndCheckedLineByLine) {
    std::vector<ModuleScriptLine> lines;
    std::string error;
    double round;
    ASSERT_TRUE(moduleParseScript(
        "# t off value\n2 0x02BC 65kt\n\n0 0x02BC 0kt\r\n0 0x0280 1\n1.5 0x9000 -3\n4 loop\n",
        &lines, &round, &error))
        << error;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].time, 0.0);
    EXPECT_EQ(lines[0].assignment.offset, 0x02BCu);
    EXPECT_EQ(lines[1].assignment.offset, 0x0280u); // equal times keep file order
    EXPECT_EQ(lines[2].time, 1.5);
    EXPECT_EQ(lines[3].assignment.value, 65u * 128);
    EXPECT_EQ(round, 4.0);
    EXPECT_FALSE(moduleParseScript("0 0x02BC 1\nsoon 0x02BC 1\n", &lines, &round, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(moduleParseScript("-1 0x02BC 1\n", &lines, &round, &error));
    EXPECT_FALSE(moduleParseScript("1 0x02BC\n", &lines, &round, &error));
}

// ---- the demo flight ------------------------------------------------------------------------

double knotsAt(double t) {
    return moduleDemoSample(t).iasRaw / 128.0;
}

// First each phase is found by name and its starting airspeed is checked against a range; then the
// whole circuit is walked in steps of 10 ms to check its limits and that nothing jumps.
TEST(ModuleDemo, FliesTheWholeCircuit) {
    double period = moduleDemoPeriod();
    ASSERT_GT(period, 300.0);
    // Phase by phase: where it starts, and the airspeed there.
    struct Phase {
        const char* name;
        double low, high;
    } phases[] = {
        {"taxi", 0, 15},        {"take-off-roll", 0, 1},  {"rotation", 62, 68},
        {"climb", 60, 95},      {"cruise", 145, 155},     {"dive", 145, 225},
        {"recovery", 195, 223}, {"descent", 120, 170},    {"approach", 95, 105},
        {"flare", 70, 80},      {"landing-roll", 55, 65},
    };
    for (const Phase& p : phases) {
        // Stays at -1 when no sample carries the phase's name, which the assertion after the
        // search turns into a failure. Every search starts at 0 again, so the order of the table
        // does not matter and the first stretch with that name is the one measured.
        double start = -1;
        for (double t = 0; t < period; t += 0.01) {
            if (std::string(moduleDemoSample(t).phase) == p.name) {
                start = t;
                break;
            }
        }
        ASSERT_GE(start, 0) << p.name;
        EXPECT_GE(knotsAt(start + 0.01), p.low) << p.name;
        EXPECT_LE(knotsAt(start + 0.01), p.high) << p.name;
    }
    double top = 0, climbLow = 1e9, climbHigh = 0;
    // Three flags that follow each other: lights seen on, then off after that, then on again.
    // Darkness before the first lighting does not count as the middle step, because lightsOn is
    // still false then.
    bool lightsOn = false, lightsOffAfterOn = false, lightsOnAgain = false;
    int changes = 0;
    ModuleFlightSample last = moduleDemoSample(0);
    for (double t = 0; t < period; t += 0.01) {
        ModuleFlightSample s = moduleDemoSample(t);
        top = std::max(top, s.iasRaw / 128.0);
        // The time window leaves out the start of the climb, where the airspeed may still be as
        // low as 60 kt by the phase table. Inside it the climb has to hold between 85 and 95 kt.
        if (std::string(s.phase) == "climb" && t > 90 && t < 170) {
            climbLow = std::min(climbLow, s.iasRaw / 128.0);
            climbHigh = std::max(climbHigh, s.iasRaw / 128.0);
        }
        if (s.lights && !lightsOn && !lightsOffAfterOn) {
            lightsOn = true;
        }
        if (!s.lights && lightsOn) {
            lightsOffAfterOn = true;
        }
        if (s.lights && lightsOffAfterOn) {
            lightsOnAgain = true;
        }
        // The ring moves a degree at a time, and so does the needle, never a jump.
        EXPECT_LE(std::abs(s.ringByte - last.ringByte), 1) << t;
        // 128 units is one knot, the largest step allowed between two samples 10 ms apart.
        EXPECT_LE(std::abs(s.iasRaw - last.iasRaw), 128) << t;
        if (s.ringByte != last.ringByte) {
            ++changes;
        }
        last = s;
    }
    EXPECT_GE(top, 200.0); // well into the yellow arc
    EXPECT_LT(top, 223.0); // but not past it
    EXPECT_GT(climbLow, 85.0);
    EXPECT_LT(climbHigh, 95.0);
    EXPECT_TRUE(lightsOn && lightsOffAfterOn && lightsOnAgain);
    EXPECT_GT(changes, 50);
    EXPECT_EQ(moduleDemoSample(0).ringByte, 0);
    EXPECT_EQ(moduleDemoSample(0).iasRaw, 0);
    // Just before the period ends the airspeed is 0, the same as at time 0, and the sample at
    // period + 220 equals the one at 220, so time wraps at the period.
    EXPECT_EQ(moduleDemoSample(period - 0.001).iasRaw, 0); // loops without a jump
    EXPECT_EQ(moduleDemoSample(220).ringByte, 33);         // cruise
    EXPECT_EQ(moduleDemoSample(period + 220).iasRaw, moduleDemoSample(220).iasRaw);
}

// ---- the whole double against a fake platform -----------------------------------------------

struct Fake {
    // The clock in microseconds. It moves only when a test adds to it or when the double sleeps,
    // so timing checks can be exact.
    uint64_t now = 1000000;
    std::map<uint32_t, std::string> atoms;
    std::map<std::string, std::vector<uint8_t>> mappings;
    std::map<std::string, std::string> files;
    std::vector<std::string> log;
    // Blocks mapped and not yet unmapped; it must be 0 again after an exchange.
    int mapped = 0;
    uint32_t slept = 0;
};
// The platform callbacks below capture nothing, so they reach the current test's state through
// this pointer. It has to be set before any code of the double runs.
Fake* fake;

const ModulePlatform moduleTestPlatform = {
    .atomName =
        [](uint32_t atom, char* name, size_t capacity) {
            auto it = fake->atoms.find(atom);
            if (it == fake->atoms.end()) {
                return false;
            }
            snprintf(name, capacity, "%s", it->second.c_str());
            return true;
        },
    .mapBlock =
        [](const char* name, uint8_t** view, size_t* size, void** handle) {
            // Hands out the vector's own memory, so the double's answers show up directly in the
            // mapping. The vector must not be resized while it is mapped, or the view would point
            // to freed memory.
            auto it = fake->mappings.find(name);
            if (it == fake->mappings.end()) {
                return false;
            }
            *view = it->second.data();
            *size = it->second.size();
            *handle = &it->second;
            fake->mapped++;
            return true;
        },
    .unmapBlock = [](uint8_t*, void*) { fake->mapped--; },
    .nowMicros = []() { return fake->now; },
    .sleepMs =
        [](uint32_t ms) {
            // Sleeping moves the fake clock by the same time: 40 ms adds 40000 microseconds, and
            // no real time passes.
            fake->slept += ms;
            fake->now += ms * 1000ull;
        },
    .writeLog = [](const char* text,
                   size_t length) { fake->log.push_back(std::string(text, length)); },
    .readFile =
        [](const char* path, uint64_t offset, char* buffer, size_t capacity, size_t* got,
           uint64_t* size) {
            auto it = fake->files.find(path);
            if (it == fake->files.end()) {
                return false;
            }
            *size = it->second.size();
            *got = 0;
            // The full size is reported even when nothing is left to read at the offset. A reader
            // can therefore see that a file has become shorter than what it has already read.
            if (offset < *size) {
                *got = std::min<size_t>(capacity, *size - offset);
                memcpy(buffer, it->second.data() + offset, *got);
            }
            return true;
        },
};

class Double : public ::testing::Test {
protected:
    // The state of the double is global and outlives a test, so it is reset each time, after the
    // fake and the platform are in place. One atom and one zeroed mapping of 32768 bytes under the
    // same name make a client's block ready to be exchanged.
    void SetUp() override {
        fake = &f;
        moduleUsePlatform(&moduleTestPlatform);
        moduleReset();
        f.atoms[0xC001] = "FsasmLib:IPC:5C0:1";
        f.mappings["FsasmLib:IPC:5C0:1"] = std::vector<uint8_t>(32768, 0);
    }
    // Parses the options and starts the double, as its program would. False from either stage
    // leaves the message in lastError. The program name goes in before the pointers are taken,
    // because the insertion can move the strings they point to.
    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), "module_double.exe");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(&a[0]);
        }
        bool help;
        std::string error;
        if (!moduleParseOptions(static_cast<int>(argv.size()), argv.data(), &help, &error)) {
            lastError = error;
            return false;
        }
        if (!moduleStart(&error)) {
            lastError = error;
            return false;
        }
        return true;
    }
    std::vector<uint8_t>& block() {
        return f.mappings["FsasmLib:IPC:5C0:1"];
    }
    // Writes the three reads of the gauge into the mapping: airspeed data at 16, ring byte at 36,
    // lights at 53, end marker at 54. The mapping's bytes are swapped into a Block to use its
    // record calls and then swapped back. It also puts right any header that an earlier exchange
    // has spoiled.
    void poll() {
        Block b(0);
        b.bytes.swap(block());
        b.read(0x02BC, 4).read(moduleDouble.ringOffset, 1).read(0x0280, 1).word(0);
        b.bytes.swap(block());
    }
    int32_t ias() {
        return static_cast<int32_t>(moduleWireGet32(block().data() + 16));
    }
    void advance(double seconds) {
        // Ticks every 10 ms, as the loop does.
        for (double t = 0; t < seconds; t += 0.01) {
            f.now += 10000;
            moduleTick();
        }
    }
    std::string lastLog() {
        return f.log.empty() ? "" : f.log.back();
    }
    bool logHas(const std::string& needle) {
        for (const std::string& l : f.log) {
            if (l.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    Fake f;
    std::string lastError;
};

// The full log line is part of what is promised, since the tests across processes search for
// pieces of it. Bytes are printed in memory order, sent before answered: 99.5 kt is 12736 or
// 0x31C0, which reads C0310000.
TEST_F(Double, ServesAndLogsOneLinePerExchange) {
    ASSERT_TRUE(start({"--ias", "99.5", "--ring", "12", "--lights", "1"}));
    moduleLogReady(0xC0DE, 42);
    EXPECT_NE(lastLog().find(
                  "ready class=UIPCMAIN message=0xC0DE pid=42 module=0x19980005 sim=0xFADE000B"),
              std::string::npos)
        << lastLog();
    poll();
    EXPECT_EQ(moduleExchange(0xC001), 1u);
    EXPECT_EQ(ias(), static_cast<int32_t>(99.5 * 128));
    EXPECT_EQ(block()[36], 12);
    EXPECT_EQ(block()[53], 1);
    EXPECT_EQ(f.mapped, 0);
    std::string line = lastLog();
    EXPECT_EQ(line.find("t="), 0u);
    EXPECT_NE(
        line.find(" exchange=1 atom=0xC001 block=FsasmLib:IPC:5C0:1 view=32768 "
                  "rec=0:read:0x02BC:4:0x00000000:00000000>C0310000 "
                  "rec=20:read:0x9000:1:0x00000000:00>0C rec=37:read:0x0280:1:0x00000000:00>01 "
                  "end=54 reply=1\n"),
        std::string::npos)
        << line;
    // An exchange that fails still takes a number and a log line, and answers 0.
    EXPECT_EQ(moduleExchange(0xC0FF), 0u);
    EXPECT_NE(lastLog().find("exchange=2 atom=0xC0FF error=atom-names-nothing reply=0"),
              std::string::npos);
    // The space and the control character in the name are written as \x20 and \x01, so that a name
    // can break neither the line nor its fields, which are set apart by spaces.
    f.atoms[0xC002] = "odd name\x01";
    EXPECT_EQ(moduleExchange(0xC002), 0u);
    EXPECT_NE(lastLog().find("block=odd\\x20name\\x01 error=no-mapping reply=0"), std::string::npos)
        << lastLog();
}

// Commands act on the same running double one after another, so each part sets its own effect back
// before the next one starts, and the order of the parts matters.
TEST_F(Double, ControlCommandsTakeEffect) {
    ASSERT_TRUE(start({}));
    poll();
    moduleControl("reply 0");
    EXPECT_EQ(moduleExchange(0xC001), 0u);
    moduleControl("reply 1");
    moduleControl("set 0x02BC 140kt");
    EXPECT_EQ(moduleExchange(0xC001), 1u);
    EXPECT_EQ(ias(), 140 * 128);

    moduleControl("slow 40");
    uint64_t before = f.now;
    moduleExchange(0xC001);
    EXPECT_EQ(f.now - before, 40000u);
    EXPECT_NE(lastLog().find(" slow=40 "), std::string::npos);
    moduleControl("slow 0");

    moduleControl("hang 100");
    EXPECT_TRUE(moduleHanging());
    // The 100 ms are over exactly at 100000 microseconds: at that moment the double no longer
    // counts as hanging.
    f.now += 100000;
    EXPECT_FALSE(moduleHanging());

    // Record 1 starts at 20, so its kind is the word there. The corruption is used up by one
    // exchange: after poll has restored the header, the next exchange leaves the kind at 1.
    moduleControl("corrupt kind 1 9");
    moduleExchange(0xC001);
    EXPECT_EQ(moduleWireGet32(block().data() + 20), 9u);
    poll();
    moduleExchange(0xC001);
    EXPECT_EQ(moduleWireGet32(block().data() + 20), 1u);

    moduleControl("mangle on");
    // Mangling takes one step with each exchange: first the kind of record 0 becomes 7, then its
    // offset goes from 0x2BC to 0x2BD. Both lie in the first 16 bytes, so comparing these is
    // enough.
    for (int i = 0; i < 2; ++i) {
        poll();
        std::vector<uint8_t> honest = block();
        moduleExchange(0xC001);
        EXPECT_NE(lastLog().find(i == 0 ? " mangle=kind:0:0x7 reply=1" : " mangle=offset:0:0x2BD"),
                  std::string::npos)
            << lastLog();
        EXPECT_NE(std::memcmp(block().data(), honest.data(), 16), 0) << "a header altered";
    }
    moduleControl("mangle off");
    poll();
    moduleExchange(0xC001);
    EXPECT_EQ(lastLog().find("mangle="), std::string::npos);
    EXPECT_EQ(moduleWireGet32(block().data()), 1u);
    EXPECT_EQ(moduleWireGet32(block().data() + 4), 0x02BCu);

    // The count includes the exchange that reaches it: the first and second are still served,
    // vanishing is set after the second, and a third is refused with 0.
    moduleControl("vanish 2");
    moduleExchange(0xC001);
    EXPECT_FALSE(moduleDouble.vanishing);
    moduleExchange(0xC001);
    EXPECT_TRUE(moduleDouble.vanishing);
    EXPECT_EQ(moduleExchange(0xC001), 0u);
    EXPECT_NE(lastLog().find("refused=vanishing reply=0"), std::string::npos);

    moduleControl("nonsense");
    // Commands are numbered as they come in, and this is the eleventh moduleControl call of the
    // test. An unknown command is logged with its error and changes nothing else here.
    EXPECT_NE(
        lastLog().find("control line=11 cmd=\"nonsense\" error=\"unknown command 'nonsense'\""),
        std::string::npos)
        << lastLog();
}

// The double remembers how far it has read. Only lines with their line feed are run, so a
// half-written command waits until the rest is appended.
TEST_F(Double, ControlFileRunsAppendedLinesOnce) {
    ASSERT_TRUE(start({"--control", "ctl"}));
    advance(0.05); // no file yet: nothing happens
    f.files["ctl"] = "reply 3\nset 0x0280 ";
    advance(0.05);
    EXPECT_EQ(moduleDouble.reply, 3u);
    EXPECT_EQ(moduleDouble.space.bytes[0x0280], 0); // half a line waits for its end
    f.files["ctl"] += "1\n\n# comment\nreply 4\n";
    advance(0.05);
    EXPECT_EQ(moduleDouble.space.bytes[0x0280], 1);
    EXPECT_EQ(moduleDouble.reply, 4u);
    moduleControl("reply 1");
    advance(0.05);
    EXPECT_EQ(moduleDouble.reply, 1u); // nothing is run twice
    // The new file has 8 bytes where 40 had been read, and a size below the read position is the
    // sign that it was replaced.
    f.files["ctl"] = "reply 6\n";      // replaced by a shorter file: read from its start
    advance(0.05);
    EXPECT_EQ(moduleDouble.reply, 6u);
    f.files["ctl"] += std::string(5000, 'x') + "\nreply 7\n"; // an overlong line is cut, not fatal
    advance(0.05);
    EXPECT_EQ(moduleDouble.reply, 7u);
}

// One round lasts 3 s, from the loop line, which may stand before a line with a later place in the
// file. After 0.45, 0.55 and about 2.05 s the first round shows 10, 20 and 30 kt. At about 3.05 s
// the second round has begun and sets 10 kt again.
TEST_F(Double, ScriptPlaysInTimeAndLoops) {
    f.files["s.txt"] = "0 0x02BC 10kt\n0.5 0x02BC 20kt\n1.0 0x0280 1\n3 loop\n2.0 0x02BC 30kt\n";
    ASSERT_TRUE(start({"--script", "s.txt", "--loop"}));
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 10u * 128);
    advance(0.45);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 10u * 128);
    advance(0.1);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 20u * 128);
    advance(1.5);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 30u * 128);
    EXPECT_EQ(moduleDouble.space.bytes[0x0280], 1);
    advance(1.0); // the next round
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 10u * 128);
    advance(0.5);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 20u * 128);

    // Stopping a flight leaves the values as they are; it does not put them back.
    moduleControl("flight stop");
    advance(2);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 20u * 128);
}

TEST_F(Double, ScriptWithoutLoopHoldsItsLastValues) {
    f.files["s.txt"] = "0.2 0x02BC 50kt\n";
    ASSERT_TRUE(start({"--script", "s.txt", "--speed", "2"}));
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 0u);
    advance(0.12); // 0.24 s of flight time
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 50u * 128);
    advance(5);
    EXPECT_EQ(moduleSpaceGet32(&moduleDouble.space, 0x02BC), 50u * 128);
}

// Starting at 220 s puts the demo in its cruise, where ModuleDemo also finds the ring at 33. The
// ring byte goes to the offset given in the options, and each phase is logged when it is entered.
TEST_F(Double, DemoFeedsTheGaugeOffsets) {
    ASSERT_TRUE(start({"--demo", "--start", "220", "--ring-offset", "0x66C0"}));
    EXPECT_EQ(moduleDouble.space.bytes[0x66C0], 33);
    EXPECT_NEAR(moduleSpaceGet32(&moduleDouble.space, 0x02BC) / 128.0, 150, 3);
    EXPECT_TRUE(logHas("flight phase=cruise"));
    advance(50);
    EXPECT_TRUE(logHas("flight phase=dive"));
}

TEST_F(Double, BadCommandLinesAndScriptsAreRefused) {
    // Each row fails in one way: an unknown option, a missing value, text for a number, or a
    // number out of range. 0x10000 is one past the last offset, 300 does not fit the ring byte,
    // and 0x100000000 needs more than 32 bits.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--log"},
        {"--reply", "x"},
        {"--ring-offset", "0x10000"},
        {"--ias", "fast"},
        {"--ring", "300"},
        {"--set", "0x1000"},
        {"--speed", "0"},
        {"--module-version", "0x100000000"},
        {"--script", "missing.txt"},
    };
    for (const auto& args : bad) {
        moduleReset();
        EXPECT_FALSE(start(args)) << args[0];
        EXPECT_FALSE(lastError.empty()) << args[0];
    }
    moduleReset();
    f.files["bad.txt"] = "0 0x02BC 1\n1 0x02BC\n";
    EXPECT_FALSE(start({"--script", "bad.txt"}));
    EXPECT_NE(lastError.find("line 2"), std::string::npos) << lastError;

    moduleReset();
    // A value may follow its option after an equals sign or as the next argument. The lifetime is
    // in milliseconds, so 60 ms of ticks go past it and quit is set.
    EXPECT_TRUE(start({"--lifetime=50", "--log=x", "--class", "FS98MAIN"}));
    EXPECT_EQ(moduleDouble.windowClass, "FS98MAIN");
    advance(0.06);
    EXPECT_TRUE(moduleDouble.quit);
}

} // namespace
