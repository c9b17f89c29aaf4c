// Exchanges per second through ipcProcess (the gauge's three reads) against the module double,
// beside bare SendMessageTimeoutA round trips to the same window and block in the same run:
// once with an empty block (the end marker alone) and once re-sending the very block the
// client built, so that the client's own share of an exchange shows apart from the module's
// serving.
//
//   ipc_bench_wine.exe MODULE_DOUBLE.exe [ROUNDS] [EXCHANGES_PER_ROUND]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_double_launcher.h"

namespace {

IpcConnection connection; // the client's one record, closed at start

double nowMicros() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

int32_t ias;
int8_t ring;
uint8_t lights;
long failures;

void clientExchange() {
    IpcResult r;
    ipcRead(&connection, 0x02BC, 4, &ias, &r);
    ipcRead(&connection, 0x9000, 1, &ring, &r);
    ipcRead(&connection, 0x0280, 1, &lights, &r);
    if (!ipcProcess(&connection, &r)) {
        ++failures;
    }
}

// The block as it stands: empty, or the spent records of the client's last exchange.
void bareExchange() {
    const IpcConnection& c = connection;
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutA(static_cast<HWND>(c.window), c.messageId, c.atom, 0, SMTO_BLOCK,
                             IPC_SEND_TIMEOUT_MS, &reply) ||
        reply != 1) {
        ++failures;
    }
}

void emptyTheBlock() {
    for (int i = 0; i < 4; ++i) {
        connection.view[i] = 0;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ipc_bench_wine.exe MODULE_DOUBLE.exe [ROUNDS] [EXCHANGES]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    int perRound = argc > 3 ? std::atoi(argv[3]) : 2000;
    if (rounds < 1 || perRound < 1) {
        return 2;
    }

    ModuleProcess module;
    // No log or control file: the double writes nothing per exchange while it is timed.
    if (!moduleProcessStart(&module, argv[1], "--ias 150 --lifetime 600000", ModuleFiles::none)) {
        std::fprintf(stderr, "module double did not come up\n");
        return 1;
    }
    ipcUsePlatform(&ipcWin32Platform);
    IpcResult r;
    if (!ipcOpen(&connection, 0, &r)) {
        std::fprintf(stderr, "ipcOpen failed: %u\n", static_cast<unsigned>(r));
        moduleProcessStop(&module);
        return 1;
    }

    for (int i = 0; i < perRound; ++i) {
        clientExchange(); // warm-up
    }

    // The three kinds take turns exchange by exchange, so that whatever else the machine does
    // falls on all of them alike; each call is timed on its own.
    std::vector<double> client, bareEmpty, bareSame, ratioEmpty, ratioSame;
    std::vector<double> roundClient, roundEmpty, roundSame;
    for (int round = 0; round < rounds; ++round) {
        double sumClient = 0, sumEmpty = 0, sumSame = 0;
        for (int i = 0; i < perRound; ++i) {
            double t0 = nowMicros();
            clientExchange();
            double t1 = nowMicros();
            bareExchange(); // the client's block, served again
            double t2 = nowMicros();
            emptyTheBlock();
            double t3 = nowMicros();
            bareExchange();
            double t4 = nowMicros();
            client.push_back(t1 - t0);
            bareSame.push_back(t2 - t1);
            bareEmpty.push_back(t4 - t3);
            sumClient += t1 - t0;
            sumSame += t2 - t1;
            sumEmpty += t4 - t3;
        }
        roundClient.push_back(sumClient / perRound);
        roundEmpty.push_back(sumEmpty / perRound);
        roundSame.push_back(sumSame / perRound);
        ratioEmpty.push_back(sumClient / sumEmpty);
        ratioSame.push_back(sumClient / sumSame);
    }
    ipcClose(&connection);
    moduleProcessStop(&module);

    std::printf(
        "ipc client under Wine against module_double: %d rounds of %d exchanges of each kind\n",
        rounds, perRound);
    std::printf("  %-44s %12s %12s %12s\n", "", "median us", "round us", "exch/s");
    struct Row {
        const char* what;
        const std::vector<double>* calls;
        const std::vector<double>* rounds;
    };
    const Row rows[] = {{"ipcProcess, three reads", &client, &roundClient},
                        {"bare SendMessageTimeoutA, empty block", &bareEmpty, &roundEmpty},
                        {"bare SendMessageTimeoutA, same three reads", &bareSame, &roundSame}};
    for (const Row& row : rows) {
        std::printf("  %-44s %12.1f %12.1f %12.0f\n", row.what, median(*row.calls),
                    median(*row.rounds), 1e6 / median(*row.rounds));
    }
    std::printf("  ipcProcess / bare empty block: %.4f of medians; per round median %.4f "
                "(min %.4f, max %.4f)\n",
                median(client) / median(bareEmpty), median(ratioEmpty),
                *std::min_element(ratioEmpty.begin(), ratioEmpty.end()),
                *std::max_element(ratioEmpty.begin(), ratioEmpty.end()));
    std::printf("  ipcProcess / bare same block:  %.4f of medians; per round median %.4f "
                "(min %.4f, max %.4f)\n",
                median(client) / median(bareSame), median(ratioSame),
                *std::min_element(ratioSame.begin(), ratioSame.end()),
                *std::max_element(ratioSame.begin(), ratioSame.end()));
    std::printf("  failed exchanges: %ld\n", failures);
    return failures == 0 ? 0 : 1;
}
