// Throughput of the member streams against OpenSSL's own CBC on the same
// data, and the cost of a Diamond2 key set-up. Prints the ratios after the
// table.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/diamond2_fast.h"
#include "crypto/keys.h"
#include "crypto/member_stream.h"

namespace {

constexpr std::size_t kSize = 64u << 20;  // 64 MiB
constexpr const char* kPassword = "benchmark password";
constexpr std::uint8_t kIv[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// Files live in memory (tmpfs) so that disk speed does not enter the figures.
std::FILE* memoryFile() {
    char path[] = "/dev/shm/tess_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::tmpfile();
    unlink(path);
    return fdopen(fd, "w+b");
}

struct Fixture {
    std::vector<std::uint8_t> plain;
    tess::KeySet keys;
    std::FILE* plainFile = nullptr;
    std::FILE* outFile = nullptr;
    std::map<tess::Cipher, std::FILE*> cipherFiles;

    Fixture() : plain(kSize) {
        std::mt19937 gen(1);
        for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
        keys.deriveAll(kPassword);
        plainFile = memoryFile();
        outFile = memoryFile();
        std::fwrite(plain.data(), 1, plain.size(), plainFile);
        std::fflush(plainFile);
        for (tess::Cipher c :
             {tess::Cipher::Diamond2, tess::Cipher::Blowfish, tess::Cipher::Cast128, tess::Cipher::Des}) {
            std::FILE* f = memoryFile();
            tess::encryptMemberAt(keys, c, {fileno(plainFile), 0}, {fileno(f), 0}, kSize, kIv);
            cipherFiles[c] = f;
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void encryptMemberBench(benchmark::State& state, tess::Cipher cipher) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // As a job runs it: counters per chunk, a front end's listener at
        // most every 40 ms.
        tess::JobControl control;
        control.setTotal(kSize);
        control.setListener([](const tess::JobControl& c) { benchmark::DoNotOptimize(c.done()); });
        benchmark::DoNotOptimize(tess::encryptMemberAt(f.keys, cipher, {fileno(f.plainFile), 0}, {fileno(f.outFile), 0},
                                                       kSize, kIv, &control)
                                     .crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void decryptMemberBench(benchmark::State& state, tess::Cipher cipher) {
    Fixture& f = fixture();
    std::FILE* in = f.cipherFiles.at(cipher);
    for (auto _ : state) {
        tess::JobControl control;
        control.setTotal(kSize);
        control.setListener([](const tess::JobControl& c) { benchmark::DoNotOptimize(c.done()); });
        const std::uint32_t crc =
            tess::decryptMemberAt(f.keys, cipher, {fileno(in), 0}, {fileno(f.outFile), 0}, kSize, kIv, &control).crc;
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void openSslCbcBench(benchmark::State& state, const char* name) {
    Fixture& f = fixture();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    std::vector<std::uint8_t> out(kSize + 16);
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key, kIv, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, f.plain.data(), static_cast<int>(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void diamond2KeySetup(benchmark::State& state) {
    tess::Diamond2 d2;
    const std::string pw = kPassword;
    for (auto _ : state) {
        if (d2.setKey(reinterpret_cast<const std::uint8_t*>(pw.c_str()), static_cast<std::uint32_t>(pw.size()), 10, 0,
                      16))
            std::abort();
        benchmark::ClobberMemory();
    }
}

// Keeps what the ratios need while the console reporter prints the table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> realMs;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) bytesPerSecond[name] = it->second.value;
            realMs[name] = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const CollectingReporter& r, const char* label, const std::string& a, const std::string& b) {
    const auto x = r.bytesPerSecond.find(a), y = r.bytesPerSecond.find(b);
    if (x == r.bytesPerSecond.end() || y == r.bytesPerSecond.end() || y->second <= 0) {
        std::printf("ratio %s = n/a\n", label);
        return;
    }
    std::printf("ratio %s = %.2f\n", label, x->second / y->second);
}

}  // namespace

int main(int argc, char** argv) {
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
        std::fprintf(stderr, "OpenSSL legacy provider unavailable\n");
        return 1;
    }
    const struct {
        const char* name;
        tess::Cipher code;
    } ciphers[] = {{"diamond2", tess::Cipher::Diamond2},
                   {"blowfish", tess::Cipher::Blowfish},
                   {"cast128", tess::Cipher::Cast128},
                   {"des", tess::Cipher::Des}};
    for (const auto& c : ciphers) {
        benchmark::RegisterBenchmark((std::string("encrypt/") + c.name).c_str(), encryptMemberBench, c.code)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("decrypt/") + c.name).c_str(), decryptMemberBench, c.code)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    for (const char* name : {"bf-cbc", "des-cbc", "cast5-cbc"})
        benchmark::RegisterBenchmark((std::string("openssl/") + name).c_str(), openSslCbcBench, name)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    benchmark::RegisterBenchmark("diamond2/key-setup", diamond2KeySetup)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    printRatio(reporter, "blowfish/openssl-bf-cbc", "encrypt/blowfish", "openssl/bf-cbc");
    printRatio(reporter, "des/openssl-des-cbc", "encrypt/des", "openssl/des-cbc");
    printRatio(reporter, "cast128/openssl-cast5-cbc", "encrypt/cast128", "openssl/cast5-cbc");
    printRatio(reporter, "diamond2/blowfish", "encrypt/diamond2", "encrypt/blowfish");
    // Diamond2 encryption speed depends on which code this CPU runs; the
    // VBMI path only adds batches (decryption), so chained blocks stop at the
    // select tree.
    const tess::diamond2::Fast16Path path =
        std::min(tess::diamond2::fast16Path(), tess::diamond2::Fast16Path::SelectTree);
    std::printf("diamond2 encryption path = %s\n", tess::diamond2::fast16PathName(path));
    printRatio(reporter, "diamond2-decrypt/blowfish-decrypt", "decrypt/diamond2", "decrypt/blowfish");
    const auto setup = reporter.realMs.find("diamond2/key-setup");
    if (setup != reporter.realMs.end())
        std::printf("diamond2 key setup ms = %.3f\n", setup->second);
    else
        std::printf("diamond2 key setup ms = n/a\n");
    return 0;
}
