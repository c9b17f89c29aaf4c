/*
 * Packs one exchange's three readings into a single 64-bit word and unpacks them again, so one
 * atomic store or load carries them together. Both directions share the shifts below; the airspeed
 * fills the low 32 bits.
 */
#include "gauge_state.h"

#include <cstring>

namespace {

constexpr int RING_SHIFT = 32;
constexpr int LIGHTS_SHIFT = 40;

} // namespace

void publishReadings(PublishedReadings* published, GaugeReadings readings) {
    // Each signed value passes through its own unsigned width first: ring byte -5 becomes 0xFB in
    // bits 32 to 39, where sign extension would also set the lights bits.
    const uint64_t packed = static_cast<uint64_t>(static_cast<uint32_t>(readings.iasRaw)) |
                            static_cast<uint64_t>(static_cast<uint8_t>(readings.ringByte))
                                << RING_SHIFT |
                            static_cast<uint64_t>(readings.lightsByte) << LIGHTS_SHIFT;
    published->packed.store(packed);
}

GaugeReadings latestReadings(const PublishedReadings& published) {
    const uint64_t packed = published.packed.load();
    return {static_cast<int32_t>(static_cast<uint32_t>(packed)),
            static_cast<int8_t>(static_cast<uint8_t>(packed >> RING_SHIFT)),
            static_cast<uint8_t>(packed >> LIGHTS_SHIFT)};
}

// Fields are reset one by one, so no worker may be running meanwhile.
void resetGaugeState(GaugeState* state) {
    state->settings = Settings();
    state->link.connected.store(false);
    state->link.lastDeliveredMs.store(0);
    state->link.lock = GaugeLock();
    state->readings.packed.store(0);
    state->workers.connectionThread = GaugeThread();
    state->workers.pollingThread = GaugeThread();
    state->workers.pollingStarted = false;
    state->workers.stopRequested.store(false);
    state->loop = MainLoopState();
    std::memset(&state->ipc, 0, sizeof state->ipc);
}
