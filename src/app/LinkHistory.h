#pragma once
// The link history (log/history.jsonl, beside the connection journal): on each monitor tick while
// associated, the link's levels, rates and counters; after each scan, every access point heard.
// It keeps only what the agent reads anyway: the monitor's own queries, and whatever the open
// pages asked the driver since the last tick. It never asks the driver itself.
#include <cstdint>

#include "adapter/OidCatalog.h"

// Starts listening to the driver's answers; off when ZENTREL_HISTORY is "0".
void HistoryStart();
// Stops listening (the agent's teardown).
void HistoryStop();
// One monitor tick while associated: the monitor's own readings, and the pages' since the last.
void HistoryLinkTick(const NDIS_802_11_SSID& ssid, const std::uint8_t bssid[6], std::int32_t lRssiDbm);
// A scan's results were read into the list buffer.
void HistoryScanRead(const void* pList, std::uint32_t ulSize);
