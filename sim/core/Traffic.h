#pragma once
// The frames an associated adapter moves, as counters that are a function of time: within one
// stretch of steady conditions every counter grows linearly, so nothing has to tick. A change of
// conditions (signal, keys, thresholds) closes the stretch and starts the next.
#include <cstdint>

#include "platform/clock/Clock.h"
#include "sim/core/World.h"

namespace zentrel::sim {

struct Counters {
    std::uint64_t txFragments = 0, txMulticast = 0, failed = 0, retry = 0, multipleRetry = 0, rtsSuccess = 0,
                  rtsFailure = 0, ackFailure = 0, duplicates = 0, rxFragments = 0, rxMulticast = 0,
                  fcsErrors = 0, tkipIcvErrors = 0, ccmpDecryptErrors = 0, wepUndecryptable = 0;
    std::uint64_t rcvOk = 0, rcvNoBuffer = 0;
    std::uint64_t txBytes = 0, rxBytes = 0;  // reported modulo 2^32
};

enum class Decrypt { kOk, kWepFails, kTkipFails, kCcmpFails };

struct TrafficConditions {
    bool flowing = false;  // associated with the port open and somebody to talk to
    Decrypt decrypt = Decrypt::kOk;
    int signal = -60, noise = -95;  // dBm
    std::uint32_t rtsThreshold = 2347, fragThreshold = 2346;
};

class TrafficModel {
public:
    void reset(const Traffic& profile, clock::Millis now);
    // Closes the current stretch at `now` and continues under new conditions.
    void change(const TrafficConditions& c, clock::Millis now);
    Counters at(clock::Millis now) const;
    // The frame counters to zero (the byte counters run free).
    void resetCounters(clock::Millis now);
    const TrafficConditions& conditions() const { return conditions_; }

private:
    struct Rates {  // per second
        double txFragments = 0, txMulticast = 0, failed = 0, retry = 0, multipleRetry = 0, rtsSuccess = 0,
               rtsFailure = 0, ackFailure = 0, duplicates = 0, rxFragments = 0, rxMulticast = 0,
               fcsErrors = 0, tkipIcvErrors = 0, ccmpDecryptErrors = 0, wepUndecryptable = 0, rcvOk = 0,
               rcvNoBuffer = 0, txBytes = 0, rxBytes = 0;
    };
    Rates ratesFor(const TrafficConditions& c) const;
    Rates totals(clock::Millis now) const;

    Traffic profile_;
    Rates base_;  // totals at since_, fractions kept so that short stretches add up
    clock::Millis since_ = 0;
    Rates rates_;
    TrafficConditions conditions_;
};

}  // namespace zentrel::sim
