#pragma once
// The two primitives every exchange with the adapter's driver goes through. Each call opens
// G_szDevicePath, issues IOCTL_NDIS_QUERY_GLOBAL_STATS with the 4-byte OID as input and the
// payload as output (both directions), and closes the device. A failed set is retried from a
// private copy by a 500 ms thread timer, a bounded number of times. UI thread only.
#include <cstdint>
#include <memory>
#include <vector>

typedef unsigned char BOOLEAN;  // the one-byte BOOL of the driver interface

// One queued set awaiting retry.
struct OidRequest {
    std::uint32_t Oid = 0;                    // with the set bit already in place
    std::unique_ptr<std::uint8_t[]> Payload;  // zero-initialised private copy; null when Length is 0
    std::uint32_t Length = 0;
    std::uint32_t BytesReturned = 0;  // what the failed first attempt reported; kept, not used
    int RetriesLeft = 0;              // at least 1 while queued
    unsigned int TimerId = 0;         // the thread timer driving this entry
};

// Queued sets in queue order.
extern std::vector<OidRequest> G_arrOidRequest;

// Reads `oid` into (buffer, length). *bytesReturned is 0 unless the driver set it. TRUE when the
// driver accepted the query; on failure the buffer is as the driver left it.
BOOLEAN OidQueryInformation(std::uint32_t oid, void* buffer, std::uint32_t length,
                            std::uint32_t* bytesReturned);

// Told of every answered query after it was answered: the agent's link history keeps what the
// pages and the monitor read anyway, without asking the driver again. Null when nobody listens.
using OidQueryObserver = void (*)(std::uint32_t oid, const void* buffer, std::uint32_t length);
extern OidQueryObserver G_pfnOidQueryObserver;

// Writes `oid` (the set bit is added) with (buffer, length). TRUE only when the first attempt
// succeeded. FALSE when the device could not be opened (nothing queued) or the first attempt
// failed: with tries > 1 a copy is then queued and retried every 500 ms, at most tries - 1 more
// times. On the XP x64 class the caller's buffer is never written.
BOOLEAN OidSetInformation(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t* bytesReturned,
                          int tries);

// The thread-timer callback of a queued set; not called directly.
void SetInformationTimerProc(void* hwnd, unsigned int message, unsigned int timerId, unsigned long time);

// Shutdown: empties G_arrOidRequest, freeing every payload copy and killing every timer.
void EmptyOidRequestQueue();
