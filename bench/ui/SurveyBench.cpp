// The site survey list rebuilt from a 300-entry scan result of about 60 KiB (target: under
// 20 ms with the window shown), and the row builder alone over the same list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/ActionQueue.h"
#include "platform/clock/Clock.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/testing/ToolkitTesting.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "ui/QuPropSheet.h"
#include "ui/SurveyRows.h"

namespace {

using namespace zentrel;
using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& v, std::initializer_list<std::uint8_t> b) {
    v.insert(v.end(), b);
}

// 300 access points, every tenth without security, the others with an RSN element and every
// other one a WPA element as well: 200 or 224 bytes each.
Bytes ScanResult() {
    Bytes list(4, 0);
    const std::uint32_t count = 300;
    std::memcpy(list.data(), &count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Twelve bytes of fixed fields come before the first element; they stay zero but count
        // towards IELength.
        Bytes ies(12, 0);
        const std::string ssid = "Bench-Network-" + std::to_string(i);
        ies.push_back(0);
        ies.push_back(static_cast<std::uint8_t>(ssid.size()));
        ies.insert(ies.end(), ssid.begin(), ssid.end());
        Append(ies, {1, 8, 0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24, 3, 1, static_cast<std::uint8_t>(1 + i % 13)});
        // Of the 300 entries, the 30 multiples of ten skip this block. All 150 odd ones get both
        // elements, since no odd number is a multiple of ten, and the other 120 get the first
        // only.
        if (i % 10) {
            // The second byte of an element counts the bytes after it, 20 here and 22 in the one
            // below, so it must follow any change to the contents.
            Append(ies, {48, 20, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2, 0, 0});
            if (i % 2)
                Append(ies, {221, 22, 0x00, 0x50, 0xF2, 1, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0,
                             0x00, 0x50, 0xF2, 2});
        }
        NDIS_WLAN_BSSID_EX head{};
        head.IELength = static_cast<std::uint32_t>(ies.size());
        // Rounded up to a multiple of four so that the next entry starts aligned: a sum of 701
        // gives 704. IELength leaves the padding out.
        head.Length = (kBssidExIesOffset + head.IELength + 3) & ~3u;
        // The index is spread over two bytes to keep the addresses distinct beyond 255: entry 299
        // gets 01 and 2B.
        const std::uint8_t mac[6] = {0x02, 0x5A, 0x10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1};
        std::memcpy(head.MacAddress, mac, 6);
        head.Ssid.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(head.Ssid.Ssid, ssid.data(), ssid.size());
        head.Privacy = i % 10 ? 1 : 0;
        head.Rssi = -40 - static_cast<int>(i % 50);
        // In kHz, and in step with the channel byte above: i % 13 = 0 gives channel 1 at 2412000,
        // and 12 gives channel 13 at 2472000.
        head.Configuration.DSConfig = 2412000 + 5000 * (i % 13);
        head.InfrastructureMode = 1;
        Bytes entry(head.Length, 0);
        // Header first, elements second: should the structure extend past kBssidExIesOffset, the
        // elements overwrite its tail and not the reverse.
        std::memcpy(entry.data(), &head, sizeof head);
        std::memcpy(entry.data() + kBssidExIesOffset, ies.data(), ies.size());
        list.insert(list.end(), entry.begin(), entry.end());
    }
    return list;
}

// Replaces the resource lookup, so the row builder is timed without resources installed or a
// window created.
std::string Text(unsigned id) {
    return id == IDS_ENCRYPT_WEP ? "WEP" : "None";
}

void BM_SurveyRowsOf300Entries(benchmark::State& state) {
    const Bytes list = ScanResult();
    std::vector<SurveyRow> rows;
    for (auto _ : state) {
        BuildSurveyRows(list.data(), list.size(), rows, Text);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["bytes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_SurveyRowsOf300Entries)->Unit(benchmark::kMicrosecond);

void BM_FillSurveyListOf300EntriesShown(benchmark::State& state) {
    ui::testing::ensureApplication();
    if (!res::installBuiltinResources(nullptr)) return state.SkipWithError("resources did not install");
    ui::testing::HostScope host;
    char tmpl[] = "/tmp/zentrel-bench-survey-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    sys::setMachineDir(dir);
    clock::VirtualClock clock;
    clock::setCurrent(&clock);
    const Bytes list = ScanResult();
    auto buffer = std::make_unique<std::uint8_t[]>(kBssidListBufferSize);
    // The buffer has the full fixed size and starts zeroed; the copy is capped so that a longer
    // list could not run past its end.
    std::memcpy(buffer.get(), list.data(), std::min<std::size_t>(list.size(), kBssidListBufferSize));
    G_pBssidListBuf = buffer.get();
    {
        CQuPropSheet sheet(IDS_APP_TITLE);
        if (!sheet.Create()) return state.SkipWithError("window not created");
        sheet.ShowWindow(SW_SHOW);
        CSiteSurvPage& page = sheet.m_SiteSurvPage;
        ui::testing::processEvents();
        for (auto _ : state) {
            page.FillSurveyList();
            ui::testing::processEvents();  // the rows drawn
        }
        // One check after the loop is enough to show that refilling replaces the rows: if they
        // piled up, two passes would leave 600.
        if (page.m_ctlList.GetItemCount() != 300) state.SkipWithError("not every row listed");
        state.counters["bytes"] = static_cast<double>(list.size());
    }
    // The global does not own the buffer, which is freed when this function returns, so it must
    // not keep pointing there.
    G_pBssidListBuf = nullptr;
    clock::setCurrent(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FillSurveyListOf300EntriesShown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
