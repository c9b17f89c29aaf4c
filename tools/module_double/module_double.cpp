#include "module_double.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "module_flight.h"

// The one state of the double, shared with the code that runs the window and its loop.
ModuleDouble moduleDouble;

namespace {

// Stays valid across moduleReset, which rebuilds the object in the same storage.
ModuleDouble& md = moduleDouble;
const ModulePlatform* modulePlatform;

// Called before its table is installed, the double stops: the program's own fault.
const ModulePlatform* installedModulePlatform() {
    if (modulePlatform == nullptr) {
        std::fprintf(stderr, "no module platform installed\n");
        std::abort();
    }
    return modulePlatform;
}

// Bytes as hex without spaces: 01 AB gives "01AB", and no bytes give "-" so that the log field is
// never blank. `size` may be larger than the buffer behind `bytes`, as long as that holds the
// first MODULE_REPORT_BYTES.
std::string hexBytes(const uint8_t* bytes, uint32_t size) {
    if (size == 0) {
        return "-";
    }
    std::string s;
    char b[4];
    uint32_t shown = size < MODULE_REPORT_BYTES ? size : MODULE_REPORT_BYTES;
    for (uint32_t i = 0; i < shown; ++i) {
        snprintf(b, sizeof b, "%02X", bytes[i]);
        s += b;
    }
    if (size > shown) {
        s += "..";
    }
    return s;
}

// Names come from other processes: shown printable and without spaces.
std::string printable(const char* text) {
    std::string s;
    char b[8];
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // A space becomes \x20, which keeps the name a single word in the log line. Backslash and
        // quote are escaped too, so an escape can't be mistaken for text. The unsigned pointer
        // keeps bytes from 0x80 up from printing as sign-extended numbers.
        if (*p > 0x20 && *p < 0x7F && *p != '\\' && *p != '"') {
            s += char(*p);
        } else {
            snprintf(b, sizeof b, "\\x%02X", *p);
            s += b;
        }
    }
    return s;
}

// Quotes a text for the log, with a backslash before quotes and backslashes. Line ends are
// dropped, since one event has to stay on one line.
std::string quoted(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
        }
        if (c == '\r' || c == '\n') {
            continue;
        }
        s += c;
    }
    return s + "\"";
}

// `digits` is a minimum width: 0x2BC with 4 digits gives 0x02BC, while a larger value takes the
// digits it needs, at most eight.
std::string hex32(uint32_t v, int digits) {
    char b[16];
    snprintf(b, sizeof b, "0x%0*X", digits, v);
    return b;
}

uint64_t now() {
    return installedModulePlatform()->nowMicros();
}

// The flight's own clock: with flightStart 10 and speed 2.5, four real seconds after startFlight
// it reads 20. Looping shifts flightStart rather than the epoch, so the result can be moved
// without touching real time.
double flightSeconds() {
    double run = static_cast<double>(now() - md.flightEpochMicros) / 1e6;
    return md.flightStart + run * md.speed;
}

void applyAssignment(const ModuleAssignment& a) {
    moduleSpaceSet(&md.space, a.offset, a.value, a.size);
}

bool readWholeFile(const std::string& path, std::string* text) {
    text->clear();
    char buffer[4096];
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        uint64_t size = 0;
        if (!installedModulePlatform()->readFile(path.c_str(), offset, buffer, sizeof buffer, &got,
                                                 &size)) {
            return false;
        }
        text->append(buffer, got);
        offset += got;
        if (got == 0 || offset >= size) {
            return true;
        }
    }
}

// Replaces the script in md only after both reading and parsing succeeded, so a bad file leaves
// the script already loaded as it was.
bool loadScript(const std::string& path, std::string* error) {
    std::string text;
    if (!readWholeFile(path, &text)) {
        *error = "cannot read script " + path;
        return false;
    }
    std::vector<ModuleScriptLine> lines;
    double round = 0;
    if (!moduleParseScript(text, &lines, &round, error)) {
        *error = path + ": " + *error;
        return false;
    }
    md.script = lines;
    // A round is never shorter than the script itself: with the last line at 30 s, a loop time of
    // 40 gives 40 and one of 20 gives 30. The empty test comes first because back() needs a line.
    md.scriptRound = lines.empty() || round > lines.back().time ? round : lines.back().time;
    return true;
}

// Restarts the clock and the script position but leaves flightStart alone: moduleStart needs the
// value from --start, while control commands set it to 0 beforehand. Clearing lastPhase makes the
// demo log its first phase again.
void startFlight(ModuleFlight flight) {
    md.flight = flight;
    md.flightEpochMicros = now();
    md.scriptNext = 0;
    md.lastPhase = nullptr;
}

// Brings the offset space up to the present flight time. The demo rewrites its offsets on each
// call, whereas a script line is applied once as its time passes, so a value set by hand lasts
// until a later line changes it.
void playFlight() {
    if (md.flight == ModuleFlight::demo) {
        ModuleFlightSample s = moduleDemoSample(flightSeconds());
        moduleSpaceSet(&md.space, MODULE_OFFSET_IAS, static_cast<uint32_t>(s.iasRaw), 4);
        // The ring offset comes from an option, so it is checked against the space before use.
        if (md.ringOffset < MODULE_SPACE_SIZE) {
            moduleSpaceSet(&md.space, md.ringOffset, static_cast<uint8_t>(s.ringByte), 1);
        }
        moduleSpaceSet(&md.space, MODULE_OFFSET_LIGHTS, s.lights, 1);
        if (s.phase != md.lastPhase) {
            md.lastPhase = s.phase;
            moduleLog(std::string("flight phase=") + s.phase);
        }
        return;
    }
    if (md.flight != ModuleFlight::script || md.script.empty()) {
        return;
    }
    double t = flightSeconds();
    double period = md.scriptRound;
    // A period of 0, as from a script whose lines all stand at time 0, never loops; this also
    // keeps the division below from dividing by zero.
    if (md.loopScript && period > 0 && t >= period) {
        // Finish this round, then begin the next one at the matching point.
        while (md.scriptNext < md.script.size()) {
            applyAssignment(md.script[md.scriptNext++].assignment);
        }
        // With a period of 40 and t = 95, two rounds are taken off: flightStart drops by 80 and t
        // becomes 15. Moving flightStart makes later calls of flightSeconds agree. Whole rounds
        // skipped between two ticks are not replayed.
        double rounds = std::floor(t / period);
        md.flightStart -= rounds * period;
        t -= rounds * period;
        md.scriptNext = 0;
    }
    // Stops at the first line still to come, so the lines have to be in order of time. Several
    // lines due at once are applied in file order, the last one winning on the same offset.
    while (md.scriptNext < md.script.size() && md.script[md.scriptNext].time <= t) {
        applyAssignment(md.script[md.scriptNext++].assignment);
    }
}

void pollControl() {
    if (md.controlPath.empty()) {
        return;
    }
    uint64_t t = now();
    if (t - md.lastControlPollMicros < MODULE_CONTROL_POLL_MS * 1000ull &&
        md.lastControlPollMicros) {
        return;
    }
    md.lastControlPollMicros = t;
    char buffer[4096];
    for (;;) {
        size_t got = 0;
        uint64_t size = 0;
        if (!installedModulePlatform()->readFile(md.controlPath.c_str(), md.controlPosition, buffer,
                                                 sizeof buffer, &got, &size)) {
            return; // not there (yet): nothing to do
        }
        if (size < md.controlPosition) {
            // Emptied or replaced: read it again from its start.
            md.controlPosition = 0;
            md.controlPending.clear();
            continue;
        }
        md.controlPosition += got;
        for (size_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                std::string line;
                line.swap(md.controlPending);
                moduleControl(line);
            } else if (md.controlPending.size() < MODULE_CONTROL_LINE_MAX) {
                md.controlPending += c;
            }
        }
        if (got < sizeof buffer) {
            return;
        }
    }
}

// The log's word for a field, matching the words of the corrupt command in the usage text.
const char* corruptFieldName(ModuleCorruptField field) {
    switch (field) {
    case ModuleCorruptField::kind:
        return "kind";
    case ModuleCorruptField::offset:
        return "offset";
    case ModuleCorruptField::size:
        return "size";
    case ModuleCorruptField::destination:
        return "dest";
    }
    return "?";
}

} // namespace

void moduleLog(const std::string& text) {
    if (!installedModulePlatform()->writeLog) {
        return;
    }
    char stamp[40];
    double t = static_cast<double>(now() - md.startMicros) / 1e6;
    snprintf(stamp, sizeof stamp, "t=%.6f ", t);
    std::string line = stamp + text + "\n";
    installedModulePlatform()->writeLog(line.data(), line.size());
}

// Keeps the pointer and makes no copy, so the platform must outlive all later calls here.
// moduleReset does not clear it.
void moduleUsePlatform(const ModulePlatform* platform) {
    modulePlatform = platform;
}

// Puts the state back to its defaults. It has to come before moduleParseOptions, since it wipes
// whatever the options stored.
void moduleReset() {
    md.~ModuleDouble();
    // Destroyed and rebuilt in place, so the reference md and the users of moduleDouble keep the
    // same object. Fields not set below take what the constructor gives them.
    new (&md) ModuleDouble();
    md.windowClass = MODULE_CLASS_MAIN;
    md.ringOffset = MODULE_DEFAULT_RING_OFFSET;
    md.speed = 1.0;
    md.reply = MODULE_DEFAULT_REPLY;
    moduleSpaceSet(&md.space, MODULE_OFFSET_MODULE_VERSION, MODULE_DEFAULT_VERSION, 4);
    moduleSpaceSet(&md.space, MODULE_OFFSET_SIM_WORD, MODULE_DEFAULT_SIM_WORD, 4);
}

// Nothing ties this text to the parsers: an option changed in moduleParseOptions, or a field
// changed in the log lines of moduleExchange, has to be changed here by hand.
const char* moduleUsage() {
    return "module_double: a stand-in for the simulator's interface module (window class "
           "\"UIPCMAIN\",\n"
           "registered message \"FsasmLib:IPC\"), for tests and for watching the gauge fly.\n"
           "\n"
           "Usage: module_double.exe [options]\n"
           "\n"
           "  --class NAME          window class (default UIPCMAIN; FS98MAIN for the fallback "
           "class)\n"
           "  --module-version N    module version word at 0x3304 (default 0x19980005)\n"
           "  --sim-word N          simulator word at 0x3308: 0xFADE in the upper half, the "
           "simulator\n"
           "                        version in the lower (default 0xFADE000B)\n"
           "  --ring-offset N       offset of the TAS ring byte (default 0x9000)\n"
           "  --ias KNOTS           airspeed at 0x02BC at start (stored as knots x 128; default "
           "0)\n"
           "  --ring N              ring byte at start (signed degrees, -128..255; default 0)\n"
           "  --lights N            lights byte at 0x0280 at start (default 0)\n"
           "  --set \"OFFSET VALUE [SIZE]\"\n"
           "                        any value at start (same form as the control command; "
           "repeatable)\n"
           "  --reply N             reply value of a served exchange (default 1)\n"
           "  --demo                play the built-in demo flight in a loop (airspeed, ring, "
           "lights)\n"
           "  --script PATH         play a script file: lines \"TIME OFFSET VALUE [SIZE]\", TIME "
           "in\n"
           "                        seconds from the start, each value set when its time comes "
           "and\n"
           "                        kept until changed; a line \"TIME loop\" gives a round's "
           "length\n"
           "  --loop                start the script again after its \"TIME loop\" line's time, "
           "or\n"
           "                        else its last line's time\n"
           "  --speed F             flight clock rate (default 1: real time)\n"
           "  --start S             begin the flight S seconds in\n"
           "  --control PATH        control file, polled every 10 ms; lines appended to it are "
           "run\n"
           "  --log PATH            log file (\"-\": standard output), one line per event, flushed "
           "per line\n"
           "  --lifetime MS         end by itself after MS milliseconds (default: never)\n"
           "  --help                this text\n"
           "\n"
           "Numbers are decimal or 0x-hex. VALUE is a number (may be negative) or knots as NNkt\n"
           "(e.g. 120kt, 4 bytes of knots x 128). Without SIZE a value takes 4 bytes at 0x02BC,\n"
           "0x3304 and 0x3308, else 1 byte; a value too wide for its size is refused.\n"
           "\n"
           "Control commands (one per line; blank lines and '#' lines are skipped):\n"
           "  set OFFSET VALUE [SIZE]   put a value into the offset space (a playing flight "
           "rewrites\n"
           "                            its own offsets on its next tick: \"flight stop\" first)\n"
           "  reply N                   reply value of the following served exchanges\n"
           "  hang MS                   stop answering: pump no messages for MS ms\n"
           "  slow MS                   wait MS ms before serving each exchange (0: off)\n"
           "  vanish                    destroy the window and exit now\n"
           "  vanish N                  serve N more exchanges, then destroy the window and exit\n"
           "  corrupt kind R [V]        after serving the next block, set record R's kind to V\n"
           "                            (default 7); R = the record count names the end marker\n"
           "  corrupt offset R V        ... set record R's offset field to V\n"
           "  corrupt size R V          ... set record R's size to V\n"
           "  corrupt dest R V          ... set read record R's destination field to V\n"
           "                            (records count from 0 in block order, the first 64 can be\n"
           "                            hit; several corruptions may be queued for the same "
           "block)\n"
           "  mangle on|off             from now on alter one header field of every block served,\n"
           "                            each field of each record in turn (logged as mangle=)\n"
           "  flight stop|demo          stop the flight (values stay) or start the demo from its "
           "start\n"
           "  flight script PATH        load and start a script\n"
           "  note TEXT                 write TEXT into the log (a marker for tests)\n"
           "\n"
           "Log lines start with t=SECONDS since start. \"ready class=...\" once the window is "
           "up;\n"
           "\"exchange=N ...\" for every message: block=NAME view=BYTES, then each record as\n"
           "rec=POS:read:OFFSET:SIZE:DEST:SENT>ANSWER or rec=POS:write:OFFSET:SIZE:DATA (POS the\n"
           "record's first byte in the block, data as hex of the first 8 bytes, \"..\" when "
           "longer),\n"
           "then end=POS of the end marker or stop=WHY@POS, libver= when the block wrote the "
           "client's\n"
           "library version, reply=R. \"control line=N cmd=\"...\" ok|error=...\" for each "
           "command.\n"
           "\n"
           "Write records leave the version words at 0x3304..0x3309 alone; the two bytes written "
           "at\n"
           "0x330A are kept as the client's library version and logged, while reads at 0x3308 "
           "keep\n"
           "giving the simulator word with its 0xFADE signature.\n";
}

// Goes through the arguments from left to right and stores into md at once, so a later option
// overrides an earlier one and a false return leaves the earlier ones applied. It runs after
// moduleReset; the script file and the ring byte wait for moduleStart.
bool moduleParseOptions(int argc, char** argv, bool* help, std::string* error) {
    *help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        // Both "--reply 5" and "--reply=5" are accepted. The split is at the first '=', so the
        // value may hold more of them.
        size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Fetches the option's value, from behind '=' or from the next argument. In the second
        // case it advances the loop's own i, so the value is not then read as an option; call it
        // once per option.
        auto take = [&]() {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // A number from 0 to `limit`, the limit included. `out` may have been written even when
        // this returns false.
        auto number = [&](uint64_t limit, uint64_t* out) {
            if (!take()) {
                return false;
            }
            if (!moduleParseNumber(value, out) || *out > limit) {
                *error = name + ": bad number '" + value + "'";
                return false;
            }
            return true;
        };
        uint64_t n;
        if (name == "--help" || name == "-h" || name == "/?") {
            *help = true;
            // Ends the parsing with success, so the caller has to look at `help` before starting
            // anything.
            return true;
        } else if (name == "--class") {
            if (!take()) {
                return false;
            }
            if (value.empty() || value.size() > 200) {
                *error = "--class: bad class name";
                return false;
            }
            md.windowClass = value;
        } else if (name == "--module-version") {
            if (!number(0xFFFFFFFFu, &n)) {
                return false;
            }
            moduleSpaceSet(&md.space, MODULE_OFFSET_MODULE_VERSION, n, 4);
        } else if (name == "--sim-word" || name == "--sim-version") {
            if (!number(0xFFFFFFFFu, &n)) {
                return false;
            }
            moduleSpaceSet(&md.space, MODULE_OFFSET_SIM_WORD, n, 4);
        } else if (name == "--ring-offset") {
            // The ring takes one byte, so the last byte of the space is still allowed.
            if (!number(MODULE_SPACE_SIZE - 1, &n)) {
                return false;
            }
            md.ringOffset = static_cast<uint32_t>(n);
        } else if (name == "--ias" || name == "--ring" || name == "--lights") {
            if (!take()) {
                return false;
            }
            ModuleAssignment a;
            // The ring byte goes in at start, once --ring-offset has been seen wherever it stands.
            std::vector<std::string> words;
            words.push_back(name == "--ias" ? "0x02BC" : name == "--lights" ? "0x0280" : "0");
            // The shared assignment parser does the conversion: "--ias 120" becomes 0x02BC with
            // "120kt", stored as 120 x 128 = 15360. For the ring, offset "0" is a mere
            // placeholder, as its value alone is kept.
            words.push_back(name == "--ias" ? value + "kt" : value);
            if (!moduleParseAssignment(words, 0, &a, error)) {
                *error = name + ": " + *error;
                return false;
            }
            if (name == "--ring") {
                // The low byte holds the signed degrees, so -5 is kept as 0xFB. A separate flag
                // tells a ring of 0 asked for from none given.
                md.ringValue = static_cast<uint8_t>(a.value);
                md.hasRingValue = true;
            } else {
                applyAssignment(a);
            }
        } else if (name == "--set") {
            if (!take()) {
                return false;
            }
            ModuleAssignment a;
            if (!moduleParseAssignment(moduleSplitWords(value), 0, &a, error)) {
                *error = "--set: " + *error;
                return false;
            }
            applyAssignment(a);
        } else if (name == "--reply") {
            if (!number(0xFFFFFFFFu, &n)) {
                return false;
            }
            md.reply = static_cast<uint32_t>(n);
        } else if (name == "--demo") {
            md.flight = ModuleFlight::demo;
        } else if (name == "--script") {
            if (!take()) {
                return false;
            }
            md.scriptPath = value;
            // The last of --demo and --script decides which flight plays.
            md.flight = ModuleFlight::script;
        } else if (name == "--loop") {
            md.loopScript = true;
        } else if (name == "--speed" || name == "--start") {
            if (!take()) {
                return false;
            }
            char* end = nullptr;
            double v = strtod(value.c_str(), &end);
            // The whole text must be a finite number, so "2x" is refused. The empty test is needed
            // because strtod gives 0 for empty text without any leftover. A start of 0 is fine,
            // but a speed of 0 would stop the flight clock.
            if (value.empty() || *end || !std::isfinite(v) || v < 0 ||
                (name == "--speed" && v == 0)) {
                *error = name + ": bad number '" + value + "'";
                return false;
            }
            (name == "--speed" ? md.speed : md.flightStart) = v;
        } else if (name == "--control") {
            if (!take()) {
                return false;
            }
            md.controlPath = value;
        } else if (name == "--log") {
            if (!take()) {
                return false;
            }
            md.logPath = value;
        } else if (name == "--lifetime") {
            // moduleTick multiplies the milliseconds by 1000, and this limit keeps the product
            // within 64 bits.
            if (!number(UINT64_MAX / 1000, &n)) {
                return false;
            }
            md.lifetimeMs = n;
        } else {
            *error = "unknown option '" + name + "' (see --help)";
            return false;
        }
    }
    return true;
}

// Begins the run once the options are in. A script that can't be loaded ends it with false and the
// reason in `error`.
bool moduleStart(std::string* error) {
    // Set first, since log stamps and the lifetime count from here.
    md.startMicros = now();
    if (md.flight == ModuleFlight::script && !loadScript(md.scriptPath, error)) {
        return false;
    }
    // Before the flight's first values, so that a demo or a script that sets the ring has the last
    // word.
    if (md.hasRingValue) {
        moduleSpaceSet(&md.space, md.ringOffset, md.ringValue, 1);
    }
    // The flight clock starts after the script is loaded, so loading takes no time off the flight.
    // Playing at once puts the values due by the start time in place before the first exchange can
    // read them.
    startFlight(md.flight);
    playFlight();
    return true;
}

// Logs the settings in force. The version words are read back from the space, so they show what
// --set or a script line due at the start has made of them.
void moduleLogReady(uint32_t messageId, uint32_t processId) {
    const char* flight = md.flight == ModuleFlight::demo     ? "demo"
                         : md.flight == ModuleFlight::script ? "script"
                                                             : "none";
    char text[400];
    snprintf(text, sizeof text,
             "ready class=%s message=0x%04X pid=%u module=0x%08X sim=0x%08X ring=0x%04X reply=%u "
             "flight=%s",
             printable(md.windowClass.c_str()).c_str(), messageId, processId,
             moduleSpaceGet32(&md.space, MODULE_OFFSET_MODULE_VERSION),
             moduleSpaceGet32(&md.space, MODULE_OFFSET_SIM_WORD), md.ringOffset, md.reply, flight);
    moduleLog(text);
}

uint32_t moduleExchange(uint32_t atom) {
    uint64_t number = ++md.exchanges;
    std::string line = "exchange=" + std::to_string(number) + " atom=" + hex32(atom, 4);
    if (md.vanishing) {
        moduleLog(line + " refused=vanishing reply=0");
        return 0;
    }
    if (md.slowMs) {
        installedModulePlatform()->sleepMs(md.slowMs);
        line += " slow=" + std::to_string(md.slowMs);
    }
    char name[256] = {0};
    if (!installedModulePlatform()->atomName(atom, name, sizeof name - 1)) {
        moduleLog(line + " error=atom-names-nothing reply=0");
        return 0;
    }
    name[sizeof name - 1] = 0;
    line += " block=" + printable(name);
    uint8_t* view = nullptr;
    size_t size = 0;
    void* handle = nullptr;
    if (!installedModulePlatform()->mapBlock(name, &view, &size, &handle)) {
        moduleLog(line + " error=no-mapping reply=0");
        return 0;
    }
    line += " view=" + std::to_string(size);

    static ModuleServeReport report; // large; one exchange at a time
    moduleServeBlock(view, size, &md.space, &report);
    md.servedBlocks++;

    uint32_t shown = report.recordCount < MODULE_REPORT_RECORDS
                         ? static_cast<uint32_t>(report.recordCount)
                         : MODULE_REPORT_RECORDS;
    char field[160];
    for (uint32_t i = 0; i < shown; ++i) {
        const ModuleRecordSeen& r = report.records[i];
        if (r.kind == MODULE_RECORD_READ) {
            snprintf(field, sizeof field, " rec=%llu:read:0x%04X:%u:0x%08X:%s>%s",
                     (unsigned long long)r.position, r.offset, r.size, r.destination,
                     hexBytes(r.sent, r.size).c_str(), hexBytes(r.answer, r.size).c_str());
        } else {
            snprintf(field, sizeof field, " rec=%llu:write:0x%04X:%u:%s",
                     (unsigned long long)r.position, r.offset, r.size,
                     hexBytes(r.sent, r.size).c_str());
        }
        line += field;
    }
    if (report.recordCount > shown) {
        line += " more=" + std::to_string(report.recordCount - shown);
    }
    if (report.stop == ModuleStop::endMarker) {
        line += " end=" + std::to_string(report.stopPosition);
    } else {
        snprintf(field, sizeof field, " stop=%s@%llu", moduleStopName(report.stop),
                 (unsigned long long)report.stopPosition);
        line += field;
        if (report.stop == ModuleStop::unknownKind) {
            line += ":kind=" + hex32(report.stopKind, 1);
        }
    }
    if (report.libraryVersionWritten) {
        uint32_t v =
            md.space.libraryVersion[0] | (static_cast<uint32_t>(md.space.libraryVersion[1]) << 8);
        snprintf(field, sizeof field, " libver=%u", v);
        line += field;
    }
    for (uint32_t i = 0; i < md.corruptionCount; ++i) {
        const ModuleCorruption& c = md.corruptions[i];
        bool done = moduleCorruptBlock(view, size, &report, &c);
        snprintf(field, sizeof field, " corrupt=%s:%u:0x%X%s", corruptFieldName(c.field), c.record,
                 c.value, done ? "" : ":missed");
        line += field;
    }
    md.corruptionCount = 0;
    if (md.mangling && report.recordCount > 0) {
        ModuleCorruption c = moduleMangling(&report, md.mangledBlocks++);
        moduleCorruptBlock(view, size, &report, &c);
        snprintf(field, sizeof field, " mangle=%s:%u:0x%X", corruptFieldName(c.field), c.record,
                 c.value);
        line += field;
    }
    installedModulePlatform()->unmapBlock(view, handle);

    uint32_t reply = md.reply;
    line += " reply=" + std::to_string(reply);
    moduleLog(line);
    if (md.vanishArmed && md.vanishRemaining > 0 && --md.vanishRemaining == 0) {
        md.vanishArmed = false;
        md.vanishing = true;
        moduleLog("vanish after exchange=" + std::to_string(number));
    }
    return reply;
}

// Runs one control line and logs it with its outcome. A command can fail in the parser or while
// being carried out; both end in the same error form.
void moduleControl(const std::string& raw) {
    std::string text = raw;
    // Files with CR LF line ends leave a CR here, since pollControl splits at the newline alone.
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    ModuleCommand c;
    std::string error;
    bool ok = moduleParseCommand(text, &c, &error);
    // The parser returning false without an error text means that there was nothing to run. Such
    // lines are neither logged nor counted, so "line=" numbers the commands and not the lines of
    // the file.
    if (!ok && error.empty()) {
        return; // blank or comment
    }
    std::string line = "control line=" + std::to_string(++md.controlLine) + " cmd=" + quoted(text);
    if (ok) {
        switch (c.kind) {
        case ModuleCommandKind::set:
            applyAssignment(c.assignment);
            break;
        case ModuleCommandKind::reply:
            md.reply = c.number;
            break;
        case ModuleCommandKind::hang:
            // Widened before multiplying: 5,000,000 ms are 5,000,000,000 microseconds, too many
            // for 32 bits. A new hang replaces the old end time, so "hang 0" ends one.
            md.hangUntilMicros = now() + static_cast<uint64_t>(c.number) * 1000;
            break;
        case ModuleCommandKind::slow:
            md.slowMs = c.number;
            break;
        case ModuleCommandKind::vanish:
            // Without a count, or with 0, exchanges are refused from now on; otherwise
            // moduleExchange counts down and sets the flag itself.
            if (!c.hasNumber || c.number == 0) {
                md.vanishing = true;
            } else {
                md.vanishArmed = true;
                md.vanishRemaining = c.number;
            }
            break;
        case ModuleCommandKind::corrupt:
            // The queue has a fixed size, and a corruption that finds it full is refused with an
            // error rather than pushing out an earlier one.
            if (md.corruptionCount < MODULE_MAX_CORRUPTIONS) {
                md.corruptions[md.corruptionCount++] = c.corruption;
            } else {
                ok = false;
                error = "too many corruptions queued";
            }
            break;
        case ModuleCommandKind::mangle:
            md.mangling = c.number != 0;
            break;
        case ModuleCommandKind::flightStop:
            // The offset space is left alone, so the last values stay readable and can now be set
            // by hand.
            md.flight = ModuleFlight::none;
            break;
        case ModuleCommandKind::flightDemo:
            // Needed because --start or a looping script may have moved flightStart; without it
            // the demo would begin somewhere in its middle.
            md.flightStart = 0;
            startFlight(ModuleFlight::demo);
            break;
        case ModuleCommandKind::flightScript:
            // Loaded before anything else changes, so a bad path or script leaves the present
            // flight playing. The speed and loop options stay in force for the new script.
            if (loadScript(c.text, &error)) {
                md.flightStart = 0;
                startFlight(ModuleFlight::script);
            } else {
                ok = false;
            }
            break;
        case ModuleCommandKind::note:
            line += " note=" + quoted(c.text);
            break;
        }
    }
    moduleLog(ok ? line + " ok" : line + " error=" + quoted(error));
    // A vanish with a count is reported by moduleExchange when the count runs out.
    if (ok && c.kind == ModuleCommandKind::vanish && md.vanishing) {
        moduleLog("vanish now");
    }
}

// One step of the main loop. Commands come before the flight, so a flight started by a command
// sets its first values in the same tick, and a playing demo overwrites what "set" put into its
// offsets.
void moduleTick() {
    pollControl();
    playFlight();
    // A lifetime of 0 means no end. The quit flag is never taken back here, and testing it first
    // logs the end once even if further ticks follow.
    if (md.lifetimeMs && now() - md.startMicros >= md.lifetimeMs * 1000) {
        if (!md.quit) {
            moduleLog("lifetime over");
        }
        md.quit = true;
    }
}

// True until the hang's end time has passed. The time is not cleared afterwards, as a past one
// counts as no hang; 0 means that none was asked for.
bool moduleHanging() {
    return md.hangUntilMicros && now() < md.hangUntilMicros;
}
