/*
 * Checks the Diamond2 cipher against a small model of the same algorithm kept in this file. The
 * model rebuilds the key-derived substitution tables from a CRC-driven byte generator, then
 * encrypts by alternating substitution with a bit-spreading permutation. Parameterised cases key a
 * real cipher in SetUp, then compare its tables, single blocks, batched blocks and feedback
 * chaining with the model. Each comparison runs on every encryption path the CPU offers, forced
 * one at a time through PathGuard. Further tests pin a known answer, rekeying, the generator's
 * state after each draw, and the refusals setKey returns for bad round counts and block sizes.
 */
#include "crypto/diamond2.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "crypto/diamond2_fast.h"
#include "crypto/diamond2_keygen.h"

namespace tess {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A deliberately plain second implementation of the cipher, written straight
// from the algorithm description, to check the real one against.
namespace model {

// Builds the byte-at-a-time lookup table for a reflected CRC: each entry is its index shifted
// right eight times, with the polynomial XORed in whenever the bit shifted out is one.
// Generator::update and the 98-pass test both step their accumulator with this table.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            if (c & 1u) {
                c = (c >> 1) ^ 0xEDB88320u;
            } else {
                c >>= 1;
            }
        }
        table[i] = c;
    }
    return table;
}

// Walks the key bytes from index, folds each one into the CRC accumulator acc, and turns the
// accumulator into bounded draws. key must be readable at index 0 even when length is 0, which is
// why Key appends a NUL.
struct Generator {
    const std::uint8_t* key;
    std::uint32_t length;
    std::uint32_t index = 0;
    std::uint32_t acc = 0xFFFFFFFFu;
    std::array<std::uint32_t, 256> crc = crcTable();

    void update(std::uint32_t byte) { acc = crc[(acc ^ byte) & 0xFFu] ^ (acc >> 8); }

    // Returns a value in 0..v. mask is the smallest all-ones number not below v: v = 200 or 128
    // gives 255, and v = 1 gives 1. Each pass consumes one key byte, first sent through map when a
    // previous table is given, and keeps acc & mask once it is at most v. A draw of 0 returns at
    // once without touching the state, so buildTable's final value 0 costs no key byte.
    std::uint32_t draw(std::uint32_t v, const std::uint8_t* map) {
        if (v == 0) return 0;
        std::uint32_t mask = 0;
        while (mask < v) mask = mask * 2 + 1;
        for (int pass = 1;; ++pass) {
            std::uint32_t b = key[index];
            if (map) b = map[b];
            update(b);
            index++;
            // A zero-length key wraps after every byte.
            if (index >= length) {
                index = 0;
                // Each wrap mixes in the low two bytes of the key length, so keys whose bytes read
                // the same still diverge: an empty key mixes 0,0 and a single NUL mixes 1,0.
                update(length & 0xFFu);
                update((length >> 8) & 0xFFu);
            }
            std::uint32_t r = acc & mask;
            // From the 98th pass on, a rejected r lies in v+1..mask, and mask is at most 2v-1, so
            // r - v falls in 1..v-1 and the loop ends. For example, v = 128 and r = 200 gives 72.
            if (pass > 97 && r > v) r = r - v;
            if (r <= v) return r;
        }
    }
};

// Fills table with a permutation of 0..255. Values are placed from 255 down, each at the pos-th
// still-free slot counting from zero, where pos is drawn in 0..value. Since value + 1 slots are
// still free when value is placed, pos always lands on one; value 255 may go anywhere and value 0
// takes the single slot left.
void buildTable(Generator& g, const std::uint8_t* map, std::uint8_t* table) {
    bool used[256] = {};
    for (int value = 255; value >= 0; --value) {
        const std::uint32_t pos = g.draw(static_cast<std::uint32_t>(value), map);
        // slot starts at the first free slot, and each step advances to the next free one,
        // skipping used slots.
        int slot = 0;
        while (used[slot]) slot++;
        for (std::uint32_t step = 0; step < pos; ++step) {
            slot++;
            while (used[slot]) slot++;
        }
        table[slot] = static_cast<std::uint8_t>(value);
        used[slot] = true;
    }
}

// Holds rounds * n forward tables of 256 bytes in round-major order, with round r, byte position k
// at (r * n + k) * 256, plus one inverse for each.
struct Cipher {
    std::uint32_t rounds;
    std::uint32_t n;
    Bytes forward;
    Bytes inverse;

    // One generator draws all tables in order, so each table depends on every table before it.
    // Table t maps the key bytes read for table t + 1, and table 0 reads them raw. The inverses
    // are filled afterwards so that inverse[t + forward[t + x]] == x within each table.
    Cipher(const std::uint8_t* key, std::uint32_t length, std::uint32_t r, std::uint32_t blockSize)
        : rounds(r), n(blockSize), forward(r * blockSize * 256), inverse(forward.size()) {
        Generator g{key, length};
        for (std::uint32_t round = 0; round < rounds; ++round) {
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t t = round * n + k;
                const std::uint8_t* map = t == 0 ? nullptr : &forward[(t - 1) * 256];
                buildTable(g, map, &forward[t * 256]);
            }
        }
        for (std::size_t t = 0; t < forward.size(); t += 256) {
            for (std::uint32_t x = 0; x < 256; ++x) inverse[t + forward[t + x]] = static_cast<std::uint8_t>(x);
        }
    }

    const std::uint8_t* table(std::uint32_t r, std::uint32_t k) const { return &forward[(r * n + k) * 256]; }

    // Sends byte k of in through table k of round r. The tables come from either forward or
    // inverse, so encrypt and decrypt share this step.
    Bytes substitute(const Bytes& in, std::uint32_t r, const Bytes& tables) const {
        Bytes out(n);
        for (std::uint32_t k = 0; k < n; ++k) out[k] = tables[(r * n + k) * 256 + in[k]];
        return out;
    }

    // Output bit b of byte i is bit b of input byte (i + b) mod n, so bit 0 stays put and bit 7
    // comes from seven bytes on. The inverse direction reads (i + n - b) mod n, which undoes it.
    // With n = 8, out[0] bit 3 comes from in[3] forward, and from in[5] inverse.
    Bytes permute(const Bytes& in, bool inverseDirection) const {
        Bytes out(n, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t b = 0; b < 8; ++b) {
                const std::uint32_t from = inverseDirection ? (i + n - b) % n : (i + b) % n;
                out[i] |= static_cast<std::uint8_t>(in[from] & (1u << b));
            }
        }
        return out;
    }

    // Round 0 is substitution alone; every later round permutes and then substitutes.
    Bytes encrypt(const Bytes& in) const {
        Bytes s = substitute(in, 0, forward);
        for (std::uint32_t r = 1; r < rounds; ++r) s = substitute(permute(s, false), r, forward);
        return s;
    }

    // Undoes encrypt in reverse order: inverse substitution for the last round, then, for rounds
    // rounds-2 down to 0, the inverse permutation followed by that round's inverse substitution.
    // The loop decrements before its body, so r never goes below zero.
    Bytes decrypt(const Bytes& in) const {
        Bytes s = substitute(in, rounds - 1, inverse);
        for (std::uint32_t r = rounds - 1; r-- > 0;) s = substitute(permute(s, true), r, inverse);
        return s;
    }
};

}  // namespace model

// Names parameterised cases after their `name` field.
struct CaseName {
    // Serves as gtest's name generator, so every case name must be a valid and unique test name.
    template <class Info>
    std::string operator()(const Info& testInfo) const {
        return testInfo.param.name;
    }
};

using diamond2::Fast16Path;

// Every encryption path this CPU can run, plainest first.
std::vector<Fast16Path> pathsOnThisCpu() {
    std::vector<Fast16Path> paths;
    for (Fast16Path p : {Fast16Path::Portable, Fast16Path::Rows, Fast16Path::SelectTree, Fast16Path::Vbmi}) {
        // A path counts as runnable when, after limiting to it, fast16Path reports that same path
        // rather than a plainer one.
        diamond2::limitFast16Path(p);
        if (diamond2::fast16Path() == p) paths.push_back(p);
    }
    // Puts the limit back to the widest path, so later code is not left capped at the last path
    // tried.
    diamond2::limitFast16Path(Fast16Path::Vbmi);
    return paths;
}

// Forces one encryption path for the lifetime of the guard.
class PathGuard {
public:
    explicit PathGuard(Fast16Path p) { diamond2::limitFast16Path(p); }
    // Restores the same widest limit that pathsOnThisCpu leaves, also when a failed ASSERT returns
    // early from the test.
    ~PathGuard() { diamond2::limitFast16Path(Fast16Path::Vbmi); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;
};

const char* pathName(Fast16Path p) { return diamond2::fast16PathName(p); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The output depends only on the seed, so every case is reproducible; each byte is the low byte of
// one engine output.
Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// The key bytes plus a terminating NUL, as the program passes a password: the
// generator reads index 0 even for an empty key.
struct Key {
    Bytes bytes;
    std::uint32_t length;
};

// "VOLT" gives five bytes with length 4.
Key keyOf(Bytes b) {
    const auto length = static_cast<std::uint32_t>(b.size());
    b.push_back(0);
    return {std::move(b), length};
}

// Concatenates every forward table in round-major order, giving rounds * blockSize * 256 bytes for
// comparing whole key schedules.
Bytes allTables(const Diamond2& d) {
    Bytes out;
    for (std::uint32_t r = 0; r < d.rounds(); ++r) {
        for (std::uint32_t k = 0; k < d.blockSize(); ++k) {
            const std::uint8_t* t = d.forwardTable(r, k);
            out.insert(out.end(), t, t + 256);
        }
    }
    return out;
}

// The output is sized to the input, so in must hold exactly one block.
Bytes encryptOne(const Diamond2& d, const Bytes& in) {
    Bytes out(in.size());
    d.encryptBlock(in.data(), out.data());
    return out;
}

// ---------------------------------------------------------------------------

struct ModelCase {
    const char* name;
    Bytes key;
    std::uint32_t rounds;
    std::uint32_t blockSize;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// The round counts hit both ends that the bad-parameter cases just cross: 5 and 15 for 16-byte
// blocks, 3 and 31 for 8-byte blocks. The 300-byte key has a nonzero high length byte.
std::vector<ModelCase> modelCases() {
    return {
        {"Volt16", text("VOLT"), 10, 16},
        {"EmptyKey16", {}, 10, 16},
        {"OneByte16", text("A"), 10, 16},
        {"Long100Key16", randomBytes(100, 7), 10, 16},
        {"KeyLongerThan255", randomBytes(300, 8), 10, 16},  // length high byte is mixed in
        {"FewestRounds16", text("secret"), 5, 16},
        {"MostRounds16", text("secret"), 15, 16},
        {"Volt8", text("VOLT"), 10, 8},
        {"EmptyKey8", {}, 3, 8},
        {"Long100Key8", randomBytes(100, 9), 31, 8},
        {"TwiceWritten8", text("abcabc"), 4, 8},
    };
}

class Diamond2ModelTest : public ::testing::TestWithParam<ModelCase> {
protected:
    // Keys once per case; ASSERT_FALSE checks that setKey returned no refusal.
    void SetUp() override {
        key_ = keyOf(GetParam().key);
        ASSERT_FALSE(cipher_.setKey(key_.bytes.data(), key_.length, GetParam().rounds, 1, GetParam().blockSize));
    }

    Key key_;
    Diamond2 cipher_;
};

// Besides matching the model table for table, each table must sort to exactly 0..255, which makes
// it a permutation.
TEST_P(Diamond2ModelTest, TablesMatchModelAndArePermutations) {
    const ModelCase& c = GetParam();
    const model::Cipher ref(key_.bytes.data(), key_.length, c.rounds, c.blockSize);
    ASSERT_TRUE(cipher_.keyed());
    ASSERT_EQ(cipher_.rounds(), c.rounds);
    ASSERT_EQ(cipher_.blockSize(), c.blockSize);
    for (std::uint32_t r = 0; r < c.rounds; ++r) {
        for (std::uint32_t k = 0; k < c.blockSize; ++k) {
            const std::uint8_t* t = cipher_.forwardTable(r, k);
            ASSERT_EQ(0, std::memcmp(t, ref.table(r, k), 256)) << "round " << r << " position " << k;
            Bytes sorted(t, t + 256);
            std::sort(sorted.begin(), sorted.end());
            for (std::uint32_t x = 0; x < 256; ++x) ASSERT_EQ(sorted[x], x) << "round " << r << " position " << k;
        }
    }
}

TEST_P(Diamond2ModelTest, BlocksMatchModelAndDecryptInverts) {
    const ModelCase& c = GetParam();
    const model::Cipher ref(key_.bytes.data(), key_.length, c.rounds, c.blockSize);
    // Uses an all-zero block, an all-ones block and 64 seeded random blocks.
    std::vector<Bytes> blocks = {Bytes(c.blockSize, 0x00), Bytes(c.blockSize, 0xFF)};
    for (std::uint32_t i = 0; i < 64; ++i) blocks.push_back(randomBytes(c.blockSize, 100 + i));
    // The fast paths exist for 16-byte blocks only.
    const std::vector<Fast16Path> paths = c.blockSize == 16 ? pathsOnThisCpu() : std::vector{Fast16Path::Portable};
    for (const Fast16Path path : paths) {
        const PathGuard guard(path);
        for (const Bytes& plain : blocks) {
            const Bytes cipherText = encryptOne(cipher_, plain);
            ASSERT_EQ(cipherText, ref.encrypt(plain)) << pathName(path);
            Bytes back(c.blockSize);
            cipher_.decryptBlock(cipherText.data(), back.data());
            ASSERT_EQ(back, plain);
            // Decryption stands on its own too, not only as the undo of encryption.
            cipher_.decryptBlock(plain.data(), back.data());
            ASSERT_EQ(back, ref.decrypt(plain));
        }
    }
}

using Diamond2BatchTest = Diamond2ModelTest;

// Each count is checked on every runnable path against the model, block by block. The trailing
// 0xA5 block catches writes past count * 16 bytes, and a run in place must give the same bytes as
// separate buffers.
TEST_P(Diamond2BatchTest, BatchEncryptionMatchesModel) {
    const ModelCase& c = GetParam();
    const model::Cipher ref(key_.bytes.data(), key_.length, c.rounds, c.blockSize);
    // Counts around every interleave and batch width, and a long run.
    const std::vector<std::size_t> counts = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 128, 131, 300};
    for (const Fast16Path path : pathsOnThisCpu()) {
        const PathGuard guard(path);
        for (const std::size_t count : counts) {
            const Bytes in = randomBytes(count * 16, static_cast<std::uint32_t>(count));
            Bytes out(count * 16 + 16, 0xA5);  // a guard block after the output
            cipher_.encryptBlocks16(in.data(), out.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::ptrdiff_t>(i * 16);
                const Bytes expected = ref.encrypt(Bytes(in.begin() + at, in.begin() + at + 16));
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + at))
                    << pathName(path) << " count " << count << " block " << i;
            }
            EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xA5)) << pathName(path) << " count " << count;

            Bytes inPlace = in;
            cipher_.encryptBlocks16(inPlace.data(), inPlace.data(), count);
            EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), out.begin()))
                << pathName(path) << " in place, count " << count;
        }
    }
}

// The chained encryption of the feedback stream: each block is XORed with the
// register, and the register becomes the model's encryption of the result.
TEST_P(Diamond2BatchTest, FeedbackEncryptionMatchesModel) {
    const ModelCase& c = GetParam();
    const model::Cipher ref(key_.bytes.data(), key_.length, c.rounds, c.blockSize);
    const Bytes start = randomBytes(16, 5);
    for (const Fast16Path path : pathsOnThisCpu()) {
        const PathGuard guard(path);
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17}, std::size_t{300}}) {
            const Bytes in = randomBytes(count * 16, static_cast<std::uint32_t>(count + 1000));
            Bytes expected(count * 16);
            // reg follows the chain: block i's output is in_i XOR reg, and reg then becomes the
            // model encryption of that output. A count of 0 leaves reg equal to start.
            Bytes reg = start;
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t k = 0; k < 16; ++k) expected[i * 16 + k] = in[i * 16 + k] ^ reg[k];
                reg = ref.encrypt(Bytes(expected.begin() + static_cast<std::ptrdiff_t>(i * 16),
                                        expected.begin() + static_cast<std::ptrdiff_t>(i * 16 + 16)));
            }

            Bytes out(count * 16 + 16, 0xA5);  // a guard block after the output
            Bytes got = start;
            // got holds the register on entry and must hold the final register on return.
            cipher_.encryptFeedback16(got.data(), in.data(), out.data(), count);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
                << pathName(path) << " count " << count;
            EXPECT_EQ(got, reg) << pathName(path) << " count " << count;
            EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xA5)) << pathName(path) << " count " << count;

            Bytes inPlace = in;
            got = start;
            cipher_.encryptFeedback16(got.data(), inPlace.data(), inPlace.data(), count);
            EXPECT_EQ(inPlace, expected) << pathName(path) << " in place, count " << count;
            EXPECT_EQ(got, reg) << pathName(path) << " in place, count " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, Diamond2ModelTest, ::testing::ValuesIn(modelCases()), CaseName{});

std::vector<ModelCase> batchCases() {
    std::vector<ModelCase> cases = modelCases();
    // encryptBlocks16 and encryptFeedback16 take 16-byte blocks only, so the 8-byte cases are
    // dropped.
    std::erase_if(cases, [](const ModelCase& c) { return c.blockSize != 16; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Keys, Diamond2BatchTest, ::testing::ValuesIn(batchCases()), CaseName{});

// ---------------------------------------------------------------------------

TEST(Diamond2Test, KnownAnswerForDefaultPassword) {
    // Ciphertext of the zero block under "VOLT", 10 rounds, 16-byte blocks.
    const Bytes golden = {0x8a, 0xee, 0x43, 0x84, 0xd1, 0x9b, 0x2b, 0xbd,
                          0x8c, 0xb6, 0xb7, 0xbd, 0xe7, 0x26, 0x40, 0xdf};
    const Key key = keyOf(text("VOLT"));
    const model::Cipher ref(key.bytes.data(), key.length, 10, 16);
    // The model and the real cipher are each pinned to the same fixed bytes, not only to each
    // other.
    EXPECT_EQ(ref.encrypt(Bytes(16, 0)), golden);

    Diamond2 d;
    ASSERT_FALSE(d.setKey(key.bytes.data(), key.length, 10, 0, 16));
    EXPECT_EQ(encryptOne(d, Bytes(16, 0)), golden);
    Bytes batch(16);
    const Bytes zero(16, 0);
    // The batch entry point with a count of one must give the same block.
    d.encryptBlocks16(zero.data(), batch.data(), 1);
    EXPECT_EQ(batch, golden);
}

struct KeyPair {
    const char* name;
    Bytes a;
    Bytes b;
};

TEST(Diamond2Test, SameKeyGivesSameTablesAndCloseKeysDiffer) {
    const Key volt = keyOf(text("VOLT"));
    Diamond2 first;
    Diamond2 second;
    ASSERT_FALSE(first.setKey(volt.bytes.data(), volt.length, 10, 0, 16));
    ASSERT_FALSE(second.setKey(volt.bytes.data(), volt.length, 10, 0, 16));
    // Keying is deterministic: two objects given the same key build identical schedules.
    EXPECT_EQ(allTables(first), allTables(second));

    const std::vector<KeyPair> pairs = {
        {"last byte differs", text("password1"), text("password2")},
        {"written twice", text("VOLT"), text("VOLTVOLT")},
        {"empty and NUL byte", {}, Bytes{0}},  // differ only in the length mixed in at each wrap
    };
    for (const KeyPair& p : pairs) {
        const Key a = keyOf(p.a);
        const Key b = keyOf(p.b);
        ASSERT_FALSE(first.setKey(a.bytes.data(), a.length, 10, 0, 16));
        ASSERT_FALSE(second.setKey(b.bytes.data(), b.length, 10, 0, 16));
        // The very first table must already differ, not only later ones.
        EXPECT_NE(0, std::memcmp(first.forwardTable(0, 0), second.forwardTable(0, 0), 256)) << p.name;
        EXPECT_NE(allTables(first), allTables(second)) << p.name;
    }
}

// Both keys have length 0, so only the byte at index 0 tells them apart. Differing tables show
// that the generator reads key[0] before its wrap check.
TEST(Diamond2Test, EmptyKeyStillReadsItsFirstByte) {
    const std::uint8_t nul[] = {0};
    const std::uint8_t letter[] = {'X'};
    Diamond2 a;
    Diamond2 b;
    ASSERT_FALSE(a.setKey(nul, 0, 10, 0, 16));
    ASSERT_FALSE(b.setKey(letter, 0, 10, 0, 16));
    EXPECT_NE(allTables(a), allTables(b));
}

TEST(Diamond2Test, ReleaseAndRekey) {
    const Key a = keyOf(text("alpha"));
    const Key b = keyOf(text("beta"));
    Diamond2 d;
    EXPECT_FALSE(d.keyed());
    ASSERT_FALSE(d.setKey(a.bytes.data(), a.length, 10, 0, 16));
    EXPECT_TRUE(d.keyed());
    const Bytes tablesA = allTables(d);
    const Bytes blockA = encryptOne(d, Bytes(16, 1));

    d.release();
    EXPECT_FALSE(d.keyed());
    d.release();  // releasing twice is harmless
    EXPECT_FALSE(d.keyed());

    // A new key replaces the old one completely, including its shape and the
    // fast tables behind encryptBlock.
    ASSERT_FALSE(d.setKey(b.bytes.data(), b.length, 12, 1, 8));
    EXPECT_EQ(d.blockSize(), 8u);
    EXPECT_EQ(d.rounds(), 12u);
    const model::Cipher refB(b.bytes.data(), b.length, 12, 8);
    EXPECT_EQ(encryptOne(d, Bytes(8, 1)), refB.encrypt(Bytes(8, 1)));

    // Rekeying with the first key after a different shape must reproduce the original tables and
    // ciphertext exactly.
    ASSERT_FALSE(d.setKey(a.bytes.data(), a.length, 10, 0, 16));
    EXPECT_EQ(allTables(d), tablesA);
    EXPECT_EQ(encryptOne(d, Bytes(16, 1)), blockA);
}

// ---------------------------------------------------------------------------

TEST(Diamond2GeneratorTest, DrawOfZeroLeavesStateAlone) {
    const Key key = keyOf(text("xyz"));
    diamond2::KeyGenerator g(key.bytes.data(), key.length);
    std::array<std::uint8_t, 256> map{};
    // map reverses byte values, so a mapped draw folds different bytes into the accumulator than
    // an unmapped one.
    for (std::uint32_t i = 0; i < 256; ++i) map[i] = static_cast<std::uint8_t>(255 - i);
    // Nonzero draws first move the state away from its start, so the unchanged check below is not
    // trivially met.
    for (std::uint32_t v : {200u, 7u, 1u}) EXPECT_LE(g.draw(v, nullptr), v);
    const std::uint32_t index = g.keyIndex();
    const std::uint32_t acc = g.accumulator();
    EXPECT_EQ(g.draw(0, nullptr), 0u);
    EXPECT_EQ(g.draw(0, map.data()), 0u);
    EXPECT_EQ(g.keyIndex(), index);
    EXPECT_EQ(g.accumulator(), acc);
    // A non-zero draw does consume key bytes.
    g.draw(255, map.data());
    EXPECT_NE(g.accumulator(), acc);
}

TEST(Diamond2GeneratorTest, MatchesModelAcrossWrapsAndMaps) {
    // Lengths 0 and 1 wrap after every byte. Lengths 256 and 300 put a nonzero high byte into the
    // length mixed in at each wrap.
    for (std::uint32_t length : {0u, 1u, 2u, 5u, 256u, 300u}) {
        const Key key = keyOf(randomBytes(length, length + 1));
        diamond2::KeyGenerator g(key.bytes.data(), key.length);
        model::Generator ref{key.bytes.data(), key.length};
        const Bytes map = randomBytes(256, 3);
        for (std::uint32_t i = 0; i < 2000; ++i) {
            // v = i * 37 mod 300 spans 0..299, so some draws need mask 511 and some are zero (i =
            // 0, 300, ...).
            const std::uint32_t v = (i * 37u) % 300u;
            // Every third draw reads its key bytes unmapped.
            const std::uint8_t* m = (i % 3 == 0) ? nullptr : map.data();
            ASSERT_EQ(g.draw(v, m), ref.draw(v, m)) << "length " << length << " draw " << i;
            ASSERT_EQ(g.keyIndex(), ref.index);
            ASSERT_EQ(g.accumulator(), ref.acc);
        }
    }
}

TEST(Diamond2GeneratorTest, FoldsTooLargeDrawsFromThe98thPass) {
    // Pick key bytes so that every pass draws more than the maximum: the 98th
    // pass must then fold its draw back into range instead of going on.
    constexpr std::uint32_t kMax = 128;  // mask 0xFF
    const auto crc = model::crcTable();
    Bytes key;
    std::uint32_t acc = 0xFFFFFFFFu;
    // Greedy choice: each pass takes the first byte whose CRC step leaves a low byte above 128,
    // tracking acc exactly as update does. The assertion fails if no byte in 0..255 does this.
    for (int pass = 0; pass < 98; ++pass) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t next = crc[(acc ^ b) & 0xFFu] ^ (acc >> 8);
            if ((next & 0xFFu) > kMax) {
                key.push_back(static_cast<std::uint8_t>(b));
                acc = next;
                break;
            }
        }
        ASSERT_EQ(key.size(), static_cast<std::size_t>(pass + 1));
    }
    key.resize(200, 0x55);  // no wrap within the 98 passes
    const Key k = keyOf(key);
    diamond2::KeyGenerator g(k.bytes.data(), k.length);
    // Passes 1 to 97 reject their draw. The 98th folds its low byte r to r - 128 and returns,
    // having consumed exactly 98 key bytes.
    EXPECT_EQ(g.draw(kMax, nullptr), (acc & 0xFFu) - kMax);
    EXPECT_EQ(g.keyIndex(), 98u);
    model::Generator ref{k.bytes.data(), k.length};
    EXPECT_EQ(ref.draw(kMax, nullptr), (acc & 0xFFu) - kMax);
}

// ---------------------------------------------------------------------------

struct BadParameters {
    const char* name;
    std::uint32_t rounds;
    std::uint32_t blockSize;
    int exitCode;
    const char* line;
};

void PrintTo(const BadParameters& p, std::ostream* os) { *os << p.name; }

class Diamond2BadParametersTest : public ::testing::TestWithParam<BadParameters> {};

// Refused parameters build nothing; the refusal carries the line and the
// status a program reports them with.
TEST_P(Diamond2BadParametersTest, RefusesWithLineAndStatus) {
    const BadParameters& p = GetParam();
    const Key key = keyOf(text("VOLT"));
    Diamond2 d;
    const std::optional<Diamond2Refusal> refused = d.setKey(key.bytes.data(), key.length, p.rounds, 0, p.blockSize);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->line, p.line);
    EXPECT_EQ(refused->exitStatus, p.exitCode);
    // A refused setKey leaves the object unkeyed.
    EXPECT_FALSE(d.keyed());
}

constexpr const char* kRounds = "Numrounds out of range in set_diamond2_key()";
constexpr const char* kBlock = "Unsupported block size in set_diamond2_key()";

// Round-count refusals carry status 10 and block-size refusals carry 11. Both 16 * 16 and 32 * 8
// make 256 tables and are refused. HugeRounds gives 0x20000000 * 8 = 2^32, which is 0 after
// wrapping in 32 bits.
INSTANTIATE_TEST_SUITE_P(Checks, Diamond2BadParametersTest,
                         ::testing::Values(BadParameters{"TooFewRounds16", 4, 16, 10, kRounds},
                                           BadParameters{"TooManyTables16", 16, 16, 10, kRounds},
                                           BadParameters{"TooFewRounds8", 2, 8, 10, kRounds},
                                           BadParameters{"TooManyTables8", 32, 8, 10, kRounds},
                                           BadParameters{"BlockSize12", 10, 12, 11, kBlock},
                                           // The block size is judged before the table count.
                                           BadParameters{"BlockSizeBeforeTableCount", 100, 12, 11, kBlock},
                                           // A product that wraps 32 bits is still too large.
                                           BadParameters{"HugeRounds", 0x20000000u, 8, 10, kRounds}),
                         CaseName{});

}  // namespace
}  // namespace tess
