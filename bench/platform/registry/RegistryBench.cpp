// Reading one 127-byte text value from an open key, and writing a 40-value profile in one
// transaction, on a hive in a temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"

namespace {

using namespace zentrel;

// Times a single value read and a batched write against a hive that lasts for one call of a
// benchmark function. BenchHive opens the hive in a new temporary directory and holds its root.
// Each benchmark creates its working key under that root before the timed loop starts.
struct BenchHive {
    BenchHive() {
        char tmpl[] = "/tmp/zentrel-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        reg::Status st;
        hive = reg::openHive(dir / "registry.db", st);
        root = reg::rootOf(hive);
    }
    ~BenchHive() {
        // The root key and the hive are let go before their directory is removed.
        root.close();
        hive.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::shared_ptr<reg::Hive> hive;
    reg::Key root;
};

void BM_ReadText127(benchmark::State& state) {
    BenchHive h;
    // Declared after h, so it is destroyed before the hive it belongs to.
    reg::Key k;
    reg::createKey(h.root, "System\\CurrentControlSet\\Control\\Class\\{4d36e972}\\0001", reg::kAllAccess, k);
    for (int i = 0; i < 40; ++i)
        reg::writeText(k, "Value" + std::to_string(i), std::string(127, 'a' + i % 26));
    std::string out;
    for (auto _ : state) {
        bool ok = reg::readText(k, "Value20", out);
        benchmark::DoNotOptimize(ok);
    }
    if (out.size() != 127) state.SkipWithError("wrong value");
}
BENCHMARK(BM_ReadText127);

void BM_WriteProfile40(benchmark::State& state) {
    BenchHive h;
    reg::Key station;
    reg::createKey(h.root, "System\\CurrentControlSet\\Control\\Class\\{4d36e972}\\0001\\Profile\\Station",
                   reg::kAllAccess, station);
    int n = 0;
    for (auto _ : state) {
        reg::Transaction tx(h.root);
        reg::Key k;
        // Names cycle from PROF0 to PROF99, so the 101st iteration writes PROF0 again and the
        // number of profiles stays bounded however long the loop runs.
        reg::createKey(station, "PROF" + std::to_string(n++ % 100), reg::kAllAccess, k);
        for (int i = 0; i < 40; ++i) reg::writeText(k, "Value" + std::to_string(i), "2347");
        if (tx.commit() != reg::kSuccess) state.SkipWithError("commit failed");
    }
}
BENCHMARK(BM_WriteProfile40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
