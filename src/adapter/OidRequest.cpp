#include "adapter/OidRequest.h"

#include <cstring>
#include <utility>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "app/OsFacts.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"

namespace dev = zentrel::dev;
namespace clk = zentrel::clock;

std::vector<OidRequest> G_arrOidRequest;

namespace {

constexpr unsigned int WM_TIMER = 0x0113;
constexpr clk::Millis kRetryPeriod = 500;

bool OpenAdapter(dev::Device& device) {
    dev::Error error = dev::kOk;
    return dev::Device::open(G_szDevicePath, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, device,
                             error);
}

bool IssueOid(dev::Device& device, std::uint32_t oid, void* buffer, std::uint32_t length,
              std::uint32_t* bytesReturned) {
    dev::Error error = dev::kOk;  // read after a failure and reported nowhere
    return device.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, sizeof oid, buffer, length, bytesReturned,
                            error);
}

void RetryTick(clk::TimerId id) {
    SetInformationTimerProc(nullptr, WM_TIMER, id, static_cast<unsigned long>(clk::current().now()));
}

}  // namespace

OidQueryObserver G_pfnOidQueryObserver = nullptr;

BOOLEAN OidQueryInformation(std::uint32_t oid, void* buffer, std::uint32_t length,
                            std::uint32_t* bytesReturned) {
    std::uint32_t unused = 0;
    if (!bytesReturned) bytesReturned = &unused;
    *bytesReturned = 0;  // also when the device cannot be opened: callers read the count
    if (!buffer && length) return 0;

    // Open the device.
    dev::Device device;
    if (!OpenAdapter(device)) return 0;
    // Issue the query.
    *bytesReturned = 0;
    const bool ok = IssueOid(device, oid, buffer, length, bytesReturned);
    // Close.
    device.close();
    if (ok && G_pfnOidQueryObserver) G_pfnOidQueryObserver(oid, buffer, length);
    return ok ? 1 : 0;
}

BOOLEAN OidSetInformation(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t* bytesReturned,
                          int tries) {
    std::uint32_t unused = 0;
    if (!bytesReturned) bytesReturned = &unused;
    if (!buffer && length) return 0;

    // Open the device; nothing is queued when it is not there.
    dev::Device device;
    if (!OpenAdapter(device)) return 0;

    // Mark the set; the first attempt uses one try.
    oid |= QU_OID_SET_BIT;
    *bytesReturned = 0;
    tries = tries - 1;

    // On the XP x64 class the driver gets a private copy, never the caller's buffer.
    bool ok;
    if (G_enumOsVersion == OS_WINXP64) {
        std::unique_ptr<std::uint8_t[]> temp(length ? new std::uint8_t[length] : nullptr);
        if (length) std::memcpy(temp.get(), buffer, length);
        ok = IssueOid(device, oid, temp.get(), length, bytesReturned);
    } else {
        ok = IssueOid(device, oid, buffer, length, bytesReturned);
    }

    // Close.
    device.close();
    if (ok) return 1;

    // Queue a retry while tries remain.
    if (tries <= 0) return 0;
    OidRequest request;
    if (length) {
        request.Payload = std::make_unique<std::uint8_t[]>(length);  // zero-initialised
        std::memcpy(request.Payload.get(), buffer, length);
    }
    request.Oid = oid;
    request.Length = length;
    request.BytesReturned = *bytesReturned;
    request.RetriesLeft = tries;
    request.TimerId = clk::setThreadTimer(kRetryPeriod, RetryTick);
    G_arrOidRequest.push_back(std::move(request));
    return 0;
}

void SetInformationTimerProc(void* hwnd, unsigned int message, unsigned int timerId, unsigned long time) {
    // Nothing queued: this timer has no work.
    if (G_arrOidRequest.empty()) {
        clk::killThreadTimer(timerId);
        return;
    }

    // Find this timer's entry.
    std::size_t index = 0;
    while (index < G_arrOidRequest.size() && G_arrOidRequest[index].TimerId != timerId) ++index;
    if (index == G_arrOidRequest.size()) {
        clk::killThreadTimer(timerId);
        return;
    }
    if (G_arrOidRequest[index].RetriesLeft <= 0) {
        G_arrOidRequest.erase(G_arrOidRequest.begin() + index);  // frees the payload copy
        clk::killThreadTimer(timerId);
        return;
    }

    // The adapter is gone: drop the whole queue.
    dev::Device device;
    if (!OpenAdapter(device)) {
        while (!G_arrOidRequest.empty()) {
            clk::killThreadTimer(G_arrOidRequest.front().TimerId);
            G_arrOidRequest.erase(G_arrOidRequest.begin());
        }
        return;
    }

    // Retry from the private copy.
    OidRequest& request = G_arrOidRequest[index];
    std::uint32_t bytesReturned = 0;
    const bool ok = IssueOid(device, request.Oid, request.Payload.get(), request.Length, &bytesReturned);

    if (ok) {
        // Done.
        G_arrOidRequest.erase(G_arrOidRequest.begin() + index);
        clk::killThreadTimer(timerId);
    } else if (--request.RetriesLeft <= 0) {
        // Exhausted.
        G_arrOidRequest.erase(G_arrOidRequest.begin() + index);
        clk::killThreadTimer(timerId);
    }
    // Otherwise the entry stays in place, updated, and the timer fires again.

    // Close.
    device.close();
}

void EmptyOidRequestQueue() {
    for (const OidRequest& request : G_arrOidRequest) clk::killThreadTimer(request.TimerId);
    G_arrOidRequest.clear();
}
