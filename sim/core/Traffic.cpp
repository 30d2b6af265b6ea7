/*
 * Computes an adapter's frame and byte counters from elapsed time instead of counting frames. The
 * state is a base of totals, the moment that base was taken and the growth per second since then;
 * a reading adds rate times seconds to the base. After reset nothing grows until change brings
 * flowing conditions. Each change folds the time so far into the base and derives new rates from
 * the traffic profile and the conditions.
 */
#include "sim/core/Traffic.h"

#include <algorithm>
#include <cmath>

namespace zentrel::sim {

void TrafficModel::reset(const Traffic& profile, clock::Millis now) {
    profile_ = profile;
    base_ = Rates{};
    base_.txBytes = profile.initialTxBytes;
    base_.rxBytes = profile.initialRxBytes;
    since_ = now;
    rates_ = Rates{};
    conditions_ = TrafficConditions{};
}

TrafficModel::Rates TrafficModel::ratesFor(const TrafficConditions& c) const {
    Rates r;
    // Zero rates make the totals stand still; they do not clear what was reached before.
    if (!c.flowing) return r;
    // Retries grow as the signal weakens below about -62 dBm; a few frames fail after all retries.
    const double retry = std::clamp((-62.0 - c.signal) / 28.0 * 0.5, 0.02, 0.6);
    // At -76 dBm retry is 14 / 28 * 0.5 = 0.25, and fail is 0.25 * 0.25 * 0.3 = 0.01875.
    const double fail = retry * retry * 0.3;
    const double tx = profile_.txFramesPerSecond;
    // The lower bound also keeps zero out of the division. Frames of 400 bytes at a threshold of
    // 256 go out as ceil(400 / 256) = 2 fragments.
    const double fragments = c.fragThreshold >= 256 && c.fragThreshold < profile_.txFrameBytes
                                 ? std::ceil(static_cast<double>(profile_.txFrameBytes) / c.fragThreshold)
                                 : 1.0;
    r.txFragments = tx * fragments * (1 - fail);
    r.retry = tx * fragments * retry;
    r.multipleRetry = r.retry * retry;
    r.failed = tx * fragments * fail;
    r.ackFailure = r.retry + r.failed;
    r.txMulticast = tx * 0.05;
    // The default threshold of 2347 is above the largest frame a world accepts, 2346, so RTS
    // counts stay at zero until it is lowered.
    if (c.rtsThreshold < profile_.txFrameBytes) {
        r.rtsSuccess = tx * (1 - retry);
        r.rtsFailure = tx * retry;
    }
    r.txBytes = tx * (1 - fail) * profile_.txFrameBytes;

    // Frame check errors grow as the signal sinks towards the noise.
    const double snr = c.signal - c.noise;
    // A signal of -85 dBm over noise of -95 dBm gives an SNR of 10 and 15 / 25 * 0.3 = 0.18 bad
    // frames.
    const double fcs = std::clamp((25.0 - snr) / 25.0 * 0.3, 0.002, 0.5);
    const double rx = profile_.rxFramesPerSecond;
    const double good = rx * (1 - fcs);
    r.rxFragments = rx;
    r.fcsErrors = rx * fcs;
    r.duplicates = good * retry * 0.1;
    r.rxMulticast = good * 0.2;
    // Frames that fail to decrypt go to one error counter; rcvOk and rxBytes then stand still
    // although rxFragments keeps growing.
    switch (c.decrypt) {
        case Decrypt::kOk:
            r.rcvOk = good;
            r.rcvNoBuffer = good * 0.001;
            r.rxBytes = good * profile_.rxFrameBytes;
            break;
        case Decrypt::kWepFails:
            r.wepUndecryptable = good;
            break;
        case Decrypt::kTkipFails:
            r.tkipIcvErrors = good;
            break;
        case Decrypt::kCcmpFails:
            r.ccmpDecryptErrors = good;
            break;
    }
    return r;
}

TrafficModel::Rates TrafficModel::totals(clock::Millis now) const {
    // A time before since_ counts as no time at all, so a reading cannot fall below the base.
    const double s = static_cast<double>(std::max<clock::Millis>(0, now - since_)) / 1000.0;
    Rates t;
    t.txFragments = base_.txFragments + rates_.txFragments * s;
    t.txMulticast = base_.txMulticast + rates_.txMulticast * s;
    t.failed = base_.failed + rates_.failed * s;
    t.retry = base_.retry + rates_.retry * s;
    t.multipleRetry = base_.multipleRetry + rates_.multipleRetry * s;
    t.rtsSuccess = base_.rtsSuccess + rates_.rtsSuccess * s;
    t.rtsFailure = base_.rtsFailure + rates_.rtsFailure * s;
    t.ackFailure = base_.ackFailure + rates_.ackFailure * s;
    t.duplicates = base_.duplicates + rates_.duplicates * s;
    t.rxFragments = base_.rxFragments + rates_.rxFragments * s;
    t.rxMulticast = base_.rxMulticast + rates_.rxMulticast * s;
    t.fcsErrors = base_.fcsErrors + rates_.fcsErrors * s;
    t.tkipIcvErrors = base_.tkipIcvErrors + rates_.tkipIcvErrors * s;
    t.ccmpDecryptErrors = base_.ccmpDecryptErrors + rates_.ccmpDecryptErrors * s;
    t.wepUndecryptable = base_.wepUndecryptable + rates_.wepUndecryptable * s;
    t.rcvOk = base_.rcvOk + rates_.rcvOk * s;
    t.rcvNoBuffer = base_.rcvNoBuffer + rates_.rcvNoBuffer * s;
    t.txBytes = base_.txBytes + rates_.txBytes * s;
    t.rxBytes = base_.rxBytes + rates_.rxBytes * s;
    return t;
}

Counters TrafficModel::at(clock::Millis now) const {
    // Fractions are cut off in the returned copy alone; base_ keeps them for the next stretch.
    const Rates t = totals(now);
    Counters c;
    c.txFragments = static_cast<std::uint64_t>(t.txFragments);
    c.txMulticast = static_cast<std::uint64_t>(t.txMulticast);
    c.failed = static_cast<std::uint64_t>(t.failed);
    c.retry = static_cast<std::uint64_t>(t.retry);
    c.multipleRetry = static_cast<std::uint64_t>(t.multipleRetry);
    c.rtsSuccess = static_cast<std::uint64_t>(t.rtsSuccess);
    c.rtsFailure = static_cast<std::uint64_t>(t.rtsFailure);
    c.ackFailure = static_cast<std::uint64_t>(t.ackFailure);
    c.duplicates = static_cast<std::uint64_t>(t.duplicates);
    c.rxFragments = static_cast<std::uint64_t>(t.rxFragments);
    c.rxMulticast = static_cast<std::uint64_t>(t.rxMulticast);
    c.fcsErrors = static_cast<std::uint64_t>(t.fcsErrors);
    c.tkipIcvErrors = static_cast<std::uint64_t>(t.tkipIcvErrors);
    c.ccmpDecryptErrors = static_cast<std::uint64_t>(t.ccmpDecryptErrors);
    c.wepUndecryptable = static_cast<std::uint64_t>(t.wepUndecryptable);
    c.rcvOk = static_cast<std::uint64_t>(t.rcvOk);
    c.rcvNoBuffer = static_cast<std::uint64_t>(t.rcvNoBuffer);
    c.txBytes = static_cast<std::uint64_t>(t.txBytes);
    c.rxBytes = static_cast<std::uint64_t>(t.rxBytes);
    return c;
}

void TrafficModel::change(const TrafficConditions& c, clock::Millis now) {
    // totals reads since_ and rates_, so it has to run before either is replaced, or the old
    // stretch would be lost or counted at the new rates.
    base_ = totals(now);
    since_ = now;
    conditions_ = c;
    rates_ = ratesFor(c);
}

void TrafficModel::resetCounters(clock::Millis now) {
    // The byte totals are brought up to now before since_ moves, or the running stretch's bytes
    // would be lost. rates_ stays, so counting resumes from zero at the same pace.
    const Rates t = totals(now);
    base_ = Rates{};
    base_.txBytes = t.txBytes;
    base_.rxBytes = t.rxBytes;
    since_ = now;
}

}  // namespace zentrel::sim
