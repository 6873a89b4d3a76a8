// Throughput of the member streams against OpenSSL's own CBC on the same
// data, and the cost of a Diamond2 key set-up, pinned to one core. After the
// table, each ratio comes from passes over 16 MiB taking turns (A, B, A, B
// ..., BENCH_PAIRS pairs after a warm-up pair, default 7), in CPU time.
//
//   crypto_bench --stream encrypt|decrypt diamond2|blowfish|cast128|des FILE
// runs FILE once through a member stream into /dev/null and prints the CPU
// time it took (cpu_seconds=, bytes=), for bench/ops.sh to set end-to-end
// runs against.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/diamond2_fast.h"
#include "crypto/keys.h"
#include "crypto/member_stream.h"
#include "support/bench_support.h"

namespace {

// The size of the fixture's buffers; each registered benchmark iteration runs over all 64 MiB,
// while the turn-taking ratio passes use only the first kPairBytes.
constexpr std::size_t kSize = 64u << 20;  // 64 MiB
constexpr const char* kPassword = "benchmark password";
// One IV for every member stream and every OpenSSL CBC run, so the fixture's ciphertext decrypts
// with the same value the benchmarks pass.
constexpr std::uint8_t kIv[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// Files live in memory (tmpfs) so that disk speed does not enter the figures.
std::FILE* memoryFile() {
    // mkstemp replaces the six X's in place; unlinking at once leaves the file alive only while it
    // is open, so nothing stays in /dev/shm after exit. Where /dev/shm cannot be used, tmpfile
    // stands in and the file may sit on disk.
    char path[] = "/dev/shm/tess_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::tmpfile();
    unlink(path);
    return fdopen(fd, "w+b");
}

// Built once, on first use: random plaintext, keys from kPassword, and for each of the four
// ciphers a file of that plaintext already encrypted, so the decrypt benchmarks read ciphertext
// made with the same keys and IV.
struct Fixture {
    std::vector<std::uint8_t> plain;
    tess::KeySet keys;
    std::FILE* plainFile = nullptr;
    std::FILE* outFile = nullptr;
    std::map<tess::Cipher, std::FILE*> cipherFiles;

    Fixture() : plain(kSize) {
        // A fixed seed gives the same 64 MiB on every run; each byte keeps the low 8 bits of a
        // 32-bit draw.
        std::mt19937 gen(1);
        for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
        keys.deriveAll(kPassword);
        plainFile = memoryFile();
        outFile = memoryFile();
        // The flush is what puts the bytes behind the descriptor; encryptMemberAt reads through
        // fileno, not the stdio buffer.
        std::fwrite(plain.data(), 1, plain.size(), plainFile);
        std::fflush(plainFile);
        for (tess::Cipher c :
             {tess::Cipher::Diamond2, tess::Cipher::Blowfish, tess::Cipher::Cast128, tess::Cipher::Des}) {
            std::FILE* f = memoryFile();
            // Both places start at offset 0, so each cipher file holds exactly kSize bytes of
            // ciphertext from its start.
            tess::encryptMemberAt(keys, c, {fileno(plainFile), 0}, {fileno(f), 0}, kSize, kIv);
            cipherFiles[c] = f;
        }
    }
};

// A function-local static, so the 64 MiB set-up is paid by the first benchmark or pass that needs
// it; the --stream path never calls this.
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
        // Reading done() in the listener keeps the progress reporting from being optimised away,
        // so the figures include its cost.
        control.setListener([](const tess::JobControl& c) { benchmark::DoNotOptimize(c.done()); });
        benchmark::DoNotOptimize(tess::encryptMemberAt(f.keys, cipher, {fileno(f.plainFile), 0}, {fileno(f.outFile), 0},
                                                       kSize, kIv, &control)
                                     .crc);
    }
    // Bytes per iteration times iterations lets the library report throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void decryptMemberBench(benchmark::State& state, tess::Cipher cipher) {
    Fixture& f = fixture();
    // at() throws for a cipher the constructor did not encrypt; all four it is given here are.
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
    // A block of slack beyond the input, room EVP_EncryptUpdate may ask for.
    std::vector<std::uint8_t> out(kSize + 16);
    // Each cipher takes its default key length from this array, so DES reads only the first 8
    // bytes.
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        // Re-initialising each iteration restarts the CBC chain from kIv; with padding off and
        // kSize a multiple of the 8-byte block, Update encrypts every byte and no Final call is
        // needed.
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
        // A non-zero return from setKey aborts the run rather than timing a failed set-up.
        if (d2.setKey(reinterpret_cast<const std::uint8_t*>(pw.c_str()), static_cast<std::uint32_t>(pw.size()), 10, 0,
                      16))
            std::abort();
        benchmark::ClobberMemory();
    }
}

// Keeps the key set-up time while the console reporter prints the table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Plain tabular output when stdout is a file or pipe; the default console options on a
    // terminal.
    CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> cpuMs;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only plain iteration runs count: failed runs and aggregate rows such as means or
            // medians are skipped, keyed by the function name, such as "diamond2/key-setup".
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            // The adjusted CPU time is in the run's time unit; dividing by the unit's multiplier
            // gives seconds and times 1e3 gives milliseconds. For example 2.5 in kMillisecond
            // (multiplier 1e3) stays 2.5 ms.
            cpuMs[name] = run.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        // The table is still printed by the base reporter.
        ConsoleReporter::ReportRuns(runs);
    }
};

// One pass over the first kPairBytes of the fixture, in CPU seconds.
constexpr std::uint32_t kPairBytes = 16u << 20;

double memberPass(tess::Cipher cipher, bool encrypt) {
    Fixture& f = fixture();
    // Rewinding both files makes every pass start at the same place, so A and B passes see
    // identical work.
    std::FILE* in = encrypt ? f.plainFile : f.cipherFiles.at(cipher);
    std::rewind(in);
    std::rewind(f.outFile);
    // Thread CPU time, not wall time, so other load on the machine weighs less on the ratios.
    const double start = tess::bench::threadCpuSeconds();
    if (encrypt)
        benchmark::DoNotOptimize(tess::encryptMemberAt(f.keys, cipher, tess::MemberPlace::of(in),
                                                       tess::MemberPlace::of(f.outFile), kPairBytes, kIv)
                                     .crc);
    else
        benchmark::DoNotOptimize(tess::decryptMemberAt(f.keys, cipher, tess::MemberPlace::of(in),
                                                       tess::MemberPlace::of(f.outFile), kPairBytes, kIv)
                                     .crc);
    return tess::bench::threadCpuSeconds() - start;
}

double openSslPass(const char* name) {
    Fixture& f = fixture();
    // Static so the 16 MiB output buffer is allocated once, outside every timed pass.
    static std::vector<std::uint8_t> out(kPairBytes + 16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) return 0;
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The timer starts after the fetch and context creation, so only initialisation and encryption
    // are counted.
    const double start = tess::bench::threadCpuSeconds();
    int n = 0;
    EVP_EncryptInit_ex2(ctx, cipher, key, kIv, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, f.plain.data(), static_cast<int>(kPairBytes));
    benchmark::DoNotOptimize(out.data());
    const double seconds = tess::bench::threadCpuSeconds() - start;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return seconds;
}

// "ratio LABEL" of two throughputs: the pair ratios of B's time to A's.
void printSpeedRatio(const char* label, int pairs, const std::function<double()>& a, const std::function<double()>& b) {
    // One warm-up pair, then `pairs` pairs with A and B alternating; times[0] holds A's seconds
    // and times[1] B's. Each ratio is B's time over A's: with member Blowfish taking 0.05 s and
    // OpenSSL 0.04 s, the pair gives 0.8, the member stream running at 80% of OpenSSL's
    // throughput.
    const auto times = tess::bench::interleave(1, pairs, {a, b});
    std::printf("%s\n", tess::bench::ratioLine(label, tess::bench::pairRatios(times[1], times[0])).c_str());
    std::fflush(stdout);
}

// The cipher names accepted by --stream.
const std::map<std::string, tess::Cipher> kCipherNames{{"diamond2", tess::Cipher::Diamond2},
                                                       {"blowfish", tess::Cipher::Blowfish},
                                                       {"cast128", tess::Cipher::Cast128},
                                                       {"des", tess::Cipher::Des}};

// One run of a file through a member stream into /dev/null.
int streamOnce(const std::string& direction, const std::string& cipherName, const char* path) {
    const auto cipher = kCipherNames.find(cipherName);
    std::FILE* in = std::fopen(path, "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    // Any unknown cipher name, unknown direction or unopenable file gives exit status 2.
    if (cipher == kCipherNames.end() || (direction != "encrypt" && direction != "decrypt") || !in || !out) {
        std::fprintf(stderr, "crypto_bench --stream: bad arguments\n");
        return 2;
    }
    std::fseek(in, 0, SEEK_END);
    // The whole file is one member: its length comes from the end position.
    const auto length = static_cast<std::uint32_t>(std::ftell(in));
    std::rewind(in);
    tess::KeySet keys;
    keys.deriveAll(kPassword);
    const double start = tess::bench::threadCpuSeconds();
    const tess::MemberPlace source = tess::MemberPlace::of(in);
    const tess::MemberPlace destination = tess::MemberPlace::of(out);
    const tess::MemberRun status = direction == "encrypt"
                                       ? tess::encryptMemberAt(keys, cipher->second, source, destination, length, kIv)
                                       : tess::decryptMemberAt(keys, cipher->second, source, destination, length, kIv);
    tess::bench::printFigure("cpu_seconds", tess::bench::threadCpuSeconds() - start);
    tess::bench::printFigure("bytes", static_cast<double>(status.bytes));
    // Success needs every byte of the file processed and a complete run; anything else returns 1
    // after the figures are printed.
    return status.bytes == length && status.complete() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The single-run mode returns before the core is pinned and before the OpenSSL providers load.
    if (argc == 5 && std::string(argv[1]) == "--stream") return streamOnce(argv[2], argv[3], argv[4]);
    const int core = tess::bench::pinToOneCore();
    // Blowfish, CAST5 and DES live in OpenSSL's legacy provider; loading any provider explicitly
    // stops the default one loading on its own, so both are loaded.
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
    // Key set-up keeps the library's default minimum time.
    benchmark::RegisterBenchmark("diamond2/key-setup", diamond2KeySetup)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    // Arguments left over after the library takes its own flags end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Diamond2 encryption speed depends on which code this CPU runs; the
    // VBMI path only adds batches (decryption), so chained blocks stop at the
    // select tree.
    const tess::diamond2::Fast16Path path =
        std::min(tess::diamond2::fast16Path(), tess::diamond2::Fast16Path::SelectTree);
    std::printf("diamond2 encryption path = %s\n", tess::diamond2::fast16PathName(path));
    // Missing when a --benchmark_filter excluded the key set-up, hence the n/a line.
    const auto setup = reporter.cpuMs.find("diamond2/key-setup");
    if (setup != reporter.cpuMs.end())
        std::printf("diamond2 key setup ms = %.3f (CPU time)\n", setup->second);
    else
        std::printf("diamond2 key setup ms = n/a\n");

    const char* pairsText = std::getenv("BENCH_PAIRS");
    // Unset or empty means 7 pairs; text that atoi reads as 0 or less still gives at least 1.
    const int pairs = pairsText && *pairsText ? std::max(1, std::atoi(pairsText)) : 7;
    // kPairBytes >> 20 prints 16, the MiB of each pass.
    std::printf("ratios: passes over %u MiB in CPU time on processor %d, 1 warm-up pair, then %d pairs\n",
                kPairBytes >> 20, core, pairs);
    using tess::Cipher;
    printSpeedRatio(
        "blowfish/openssl-bf-cbc", pairs, [] { return memberPass(Cipher::Blowfish, true); },
        [] { return openSslPass("bf-cbc"); });
    printSpeedRatio(
        "des/openssl-des-cbc", pairs, [] { return memberPass(Cipher::Des, true); },
        [] { return openSslPass("des-cbc"); });
    printSpeedRatio(
        "cast128/openssl-cast5-cbc", pairs, [] { return memberPass(Cipher::Cast128, true); },
        [] { return openSslPass("cast5-cbc"); });
    // Diamond2 against Blowfish, both member streams, so the ratio compares the ciphers alone.
    printSpeedRatio(
        "diamond2/blowfish", pairs, [] { return memberPass(Cipher::Diamond2, true); },
        [] { return memberPass(Cipher::Blowfish, true); });
    printSpeedRatio(
        "diamond2-decrypt/blowfish-decrypt", pairs, [] { return memberPass(Cipher::Diamond2, false); },
        [] { return memberPass(Cipher::Blowfish, false); });
    std::printf("(%s)\n", tess::bench::loadText().c_str());
    return 0;
}
