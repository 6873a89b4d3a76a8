// Diamond2 speed: key set-up, chained single blocks (the shape of the
// feedback stream's encryption) and independent batches (its decryption).
// A chained Blowfish block loop runs alongside as the yardstick. Pinned to one
// core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/diamond2.h"
#include "crypto/diamond2_fast.h"
#include "support/bench_support.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

namespace {

constexpr std::size_t kChunk = 64512;  // one stream chunk
const std::uint8_t kKey[] = "VOLT";
constexpr std::uint32_t kKeyLength = 4;

void keyVolt(tess::Diamond2& d) {
    if (d.setKey(kKey, kKeyLength, 10, 0, 16)) std::abort();
}

void BM_Diamond2KeySetup(benchmark::State& state) {
    tess::Diamond2 d;
    for (auto _ : state) {
        keyVolt(d);
        benchmark::DoNotOptimize(d.forwardTable(0, 0));
    }
}
BENCHMARK(BM_Diamond2KeySetup)->Unit(benchmark::kMillisecond);

// The encryption loop of the feedback stream: each register is the encryption
// of the previous ciphertext block, so the blocks form one dependency chain.
void BM_Diamond2EncryptBlockChained(benchmark::State& state) {
    tess::Diamond2 d;
    keyVolt(d);
    std::vector<std::uint8_t> plain(kChunk, 0x5A);
    std::vector<std::uint8_t> cipher(kChunk);
    std::uint8_t reg[16] = {};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kChunk; i += 16) {
            std::uint64_t p[2];
            std::uint64_t r[2];
            std::memcpy(p, &plain[i], 16);
            std::memcpy(r, reg, 16);
            p[0] ^= r[0];
            p[1] ^= r[1];
            std::memcpy(&cipher[i], p, 16);
            d.encryptBlock(&cipher[i], reg);
        }
        benchmark::DoNotOptimize(cipher.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_Diamond2EncryptBlockChained);

// Argument: the fastest path allowed (0 portable, 1 row tables, 2 AVX-512
// select tree, 3 AVX-512 VBMI).
void BM_Diamond2EncryptBlocks16(benchmark::State& state) {
    tess::diamond2::limitFast16Path(static_cast<tess::diamond2::Fast16Path>(state.range(0)));
    tess::Diamond2 d;
    keyVolt(d);
    std::vector<std::uint8_t> in(kChunk, 0x5A);
    std::vector<std::uint8_t> out(kChunk);
    for (auto _ : state) {
        d.encryptBlocks16(in.data(), out.data(), kChunk / 16);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    tess::diamond2::limitFast16Path(tess::diamond2::Fast16Path::Vbmi);
}
BENCHMARK(BM_Diamond2EncryptBlocks16)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_BlowfishBlockChained(benchmark::State& state) {
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(kKeyLength), kKey);
    unsigned char a[8] = {};
    unsigned char b[8];
    for (auto _ : state) {
        for (std::size_t i = 0; i < kChunk / 8; ++i) {
            BF_ecb_encrypt(a, b, &key, BF_ENCRYPT);
            std::memcpy(a, b, 8);
        }
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_BlowfishBlockChained);

}  // namespace

int main(int argc, char** argv) {
    tess::bench::pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
