// Importing Alice's PKCS#12 bundle into MY as exported (2048 iterations), against refusing the
// same bundle when it asks for 20 million iterations for its MAC or its key: the refusal must
// cost no more than reading the bundle, where running the derivations took half a minute.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestPkcs12.h"
#include "platform/certstore/CertStore.h"

namespace {

using namespace zentrel;

std::string alice() {
    std::ifstream in(ZENTREL_BENCH_CERTS "/alice.p12", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct BenchMachine {
    BenchMachine() {
        char tmpl[] = "/tmp/zentrel-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZENTREL_MACHINE", dir.c_str(), 1);
    }
    ~BenchMachine() {
        unsetenv("ZENTREL_MACHINE");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

void importBundle(benchmark::State& state, const std::string& bundle, certs::ImportStatus expected) {
    BenchMachine m;
    certs::ImportOptions o;
    o.password = "test";
    const certs::ByteView bytes(reinterpret_cast<const std::uint8_t*>(bundle.data()), bundle.size());
    for (auto _ : state) {
        const auto r = certs::importCertificates("MY", bytes, o);
        if (r.status != expected) state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_ImportExportedBundle(benchmark::State& state) {
    importBundle(state, alice(), certs::ImportStatus::kOk);
}
void BM_RefuseCostlyMac(benchmark::State& state) {
    importBundle(state, test::costlyPkcs12(alice(), 20000000, true), certs::ImportStatus::kTooCostly);
}
void BM_RefuseCostlyKey(benchmark::State& state) {
    importBundle(state, test::costlyPkcs12(alice(), 20000000, false), certs::ImportStatus::kTooCostly);
}

BENCHMARK(BM_ImportExportedBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseCostlyMac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseCostlyKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
