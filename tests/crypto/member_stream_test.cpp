/*
 * Checks the member encrypt and decrypt procedures of the four ciphers against references built
 * separately, through EVP ciphers via evpCipher or, for Diamond2, the block function alone. A
 * parameterized suite covers sizes around the 8- and 16-byte blocks and the 64512-byte chunk;
 * fixed tests then state the short-member, DES tail and chunk-boundary cases directly. Further
 * tests cover a wrong password or IV, truncated input, zero length, an out-of-range cipher code,
 * progress counting, cancel between chunks and a short write forced through the file fault hook.
 * Two KeySets are derived once per suite and shared by every test.
 */
#include "crypto/member_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "evp_reference.h"
#include "member_files.h"
#include "platform/file_ops.h"
#include "support/scripted_ui.h"

namespace tess {
namespace {

using test::Bytes;
using test::evpCipher;
using test::Op;
using test::runCheck;
using test::runMemberOp;

// The procedures work in chunks of this size; 64512 = 8064 * 8 = 4032 * 16, so a full chunk holds
// whole blocks of either block size.
constexpr std::size_t kChunk = 64512;
constexpr const char* kPassword = "correct horse";
constexpr std::array<std::uint8_t, 8> kIv{0x3C, 0x91, 0x07, 0xE2, 0x5A, 0x00, 0xB4, 0x6F};

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

Bytes xorWith(const Bytes& a, const std::uint8_t* key, std::size_t n) {
    // Copies the first n bytes of a and XORs them with key; both must hold at least n bytes.
    Bytes out(a.begin(), a.begin() + static_cast<long>(n));
    for (std::size_t i = 0; i < n; ++i) out[i] ^= key[i];
    return out;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

Bytes append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ivBytes() { return Bytes(kIv.begin(), kIv.end()); }

// Takes the first n digest bytes: 16 make the CAST-128 key, 8 the DES key.
Bytes first(std::size_t n, const std::array<std::uint8_t, 20>& d) {
    return Bytes(d.begin(), d.begin() + static_cast<long>(n));
}

// --- References, each built from the definition of its stream ---------------

// Blowfish feedback stream: the first block is XORed with the IV itself; from
// then on it is standard CFB-64 whose IV is that first ciphertext block.
Bytes blowfishReference(const Bytes& key, const Bytes& plain) {
    // For members of at most 8 bytes only this IV XOR is applied.
    const std::size_t head = std::min<std::size_t>(8, plain.size());
    Bytes out = xorWith(plain, kIv.data(), head);
    if (plain.size() > 8)
        out = append(out, evpCipher("BF-CFB", key, slice(out, 0, 8), slice(plain, 8, plain.size()), true));
    return out;
}

// CAST-128 members are exactly standard CFB-64 over the member IV.
Bytes castReference(const Bytes& plain) {
    // Unlike Blowfish, CAST-128 is keyed with the first 16 bytes of the password digest.
    const Bytes key = first(16, passwordDigest(kPassword));
    return evpCipher("CAST5-CFB", key, ivBytes(), plain, true);
}

// DES: per chunk, CBC over the whole blocks with chaining carried between
// chunks; a chunk of at most 8 bytes is XORed with the IV, the tail of a longer
// one with the first plaintext byte of its last whole block.
Bytes desReference(const Bytes& plain) {
    const Bytes key = first(8, passwordDigest(kPassword));
    Bytes chain = ivBytes();
    Bytes out;
    for (std::size_t at = 0; at < plain.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, plain.size() - at);
        // m counts the whole-block bytes: for n = 13, m = 8 and a 5-byte tail is left.
        const std::size_t m = n / 8 * 8;
        const Bytes chunk = slice(plain, at, at + n);
        Bytes enc = evpCipher("DES-CBC", key, chain, slice(chunk, 0, m), true);
        // The chain moves only when the chunk had a whole block; a 5-byte final chunk leaves it
        // unchanged.
        if (m) chain = slice(enc, m - 8, m);
        // Here the CBC result is dropped and the chunk is XORed with the member IV, not the chain;
        // an 8-byte chunk is also handled this way.
        if (n <= 8) {
            enc = xorWith(chunk, kIv.data(), n);
        } else {
            // Each tail byte is XORed with the same single byte: for n = 13, bytes 8 to 12 use
            // chunk[0].
            for (std::size_t i = m; i < n; ++i) enc.push_back(static_cast<std::uint8_t>(chunk[i] ^ chunk[m - 8]));
        }
        out = append(out, enc);
    }
    return out;
}

// Diamond2 feedback stream, byte by byte as defined, on the block function.
Bytes diamond2Reference(const Diamond2& d2, const Bytes& plain) {
    // The 16-byte register starts as IV||IV.
    std::uint8_t reg[16], block[16];
    std::copy(kIv.begin(), kIv.end(), reg);
    std::copy(kIv.begin(), kIv.end(), reg + 8);
    Bytes out;
    std::size_t k = 0;
    for (std::uint8_t p : plain) {
        // Byte k of the block is XORed with register byte k; after 16 ciphertext bytes the
        // register becomes their encryption, and a partial last block is never encrypted.
        const auto c = static_cast<std::uint8_t>(p ^ reg[k]);
        out.push_back(c);
        block[k] = c;
        if (++k == 16) {
            d2.encryptBlock(block, reg);
            k = 0;
        }
    }
    return out;
}

class MemberStreams : public ::testing::Test {
protected:
    // Keys are derived once for the suite; other_ holds a second password for the wrong-password
    // tests.
    static void SetUpTestSuite() {
        keys_ = new KeySet;
        keys_->deriveAll(kPassword);
        other_ = new KeySet;
        other_->deriveAll("another password");
    }
    static void TearDownTestSuite() {
        delete keys_;
        delete other_;
    }

    // Any cipher other than the three named falls to the Diamond2 reference, which uses the
    // suite's own Diamond2 tables.
    static Bytes reference(Cipher cipher, const Bytes& plain) {
        switch (cipher) {
            case Cipher::Blowfish:
                return blowfishReference(test::toBytes(kPassword), plain);
            case Cipher::Cast128:
                return castReference(plain);
            case Cipher::Des:
                return desReference(plain);
            default:
                return diamond2Reference(keys_->diamond2(), plain);
        }
    }

    static KeySet* keys_;
    static KeySet* other_;
};
KeySet* MemberStreams::keys_ = nullptr;
KeySet* MemberStreams::other_ = nullptr;

const char* cipherName(Cipher c) {
    // Indexed by the enum value, so it is valid only for codes 0 to 3 in this order.
    static const char* names[] = {"Diamond2", "Blowfish", "Cast128", "Des"};
    return names[static_cast<int>(c)];
}

// --- Every cipher over the sizes around blocks and chunks --------------------

class StreamSizes : public MemberStreams, public ::testing::WithParamInterface<std::tuple<Cipher, std::size_t>> {};

TEST_P(StreamSizes, EncryptMatchesReferenceAndRoundTrips) {
    const auto [cipher, size] = GetParam();
    // Mixing cipher and size into the seed gives each row its own plaintext.
    const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(size * 4 + static_cast<std::size_t>(cipher)));

    const auto enc = runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data());
    EXPECT_EQ(enc.crc, crc32(plain.data(), plain.size()));
    // Stops here on a length mismatch, so the byte comparison below never runs on vectors of
    // different sizes.
    ASSERT_EQ(enc.bytes.size(), plain.size());
    EXPECT_TRUE(enc.bytes == reference(cipher, plain)) << "ciphertext differs from the reference";

    const auto dec = runMemberOp(Op::Decrypt, *keys_, cipher, enc.bytes, kIv.data());
    EXPECT_TRUE(dec.bytes == plain) << "round trip lost bytes";
    EXPECT_EQ(dec.crc, enc.crc);
    // A check-only decrypt must report the same CRC as a full decrypt.
    EXPECT_EQ(runCheck(*keys_, cipher, enc.bytes, kIv.data()), enc.crc);
}

// Sizes 0 to 9 lie around the 8-byte block, 13 to 17 around the 16-byte one, and the rest on both
// sides of one and two chunk boundaries.
INSTANTIATE_TEST_SUITE_P(AllCiphers, StreamSizes,
                         ::testing::Combine(::testing::Values(Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128,
                                                              Cipher::Des),
                                            ::testing::Values(0, 1, 7, 8, 9, 13, 16, 17, 64511, kChunk, kChunk + 1,
                                                              kChunk + 5, 2 * kChunk + 20)),
                         [](const auto& row) {
                             // Rows are named cipher_size, for example Des_13.
                             return std::string(cipherName(std::get<0>(row.param))) + "_" +
                                    std::to_string(std::get<1>(row.param));
                         });

// --- The edge cases stated directly, without the reference functions ---------

struct ShortMember {
    Cipher cipher;
    std::size_t size;
};

class ShortMembers : public MemberStreams, public ::testing::WithParamInterface<ShortMember> {};

// Members no longer than one block are only XORed with the IV (IV||IV for
// Diamond2); existing archives depend on it.
TEST_P(ShortMembers, AreStoredAsPlaintextXorIv) {
    const auto [cipher, size] = GetParam();
    const Bytes plain = randomBytes(size, 5);
    // IV||IV; cases of at most 8 bytes use only its first half.
    std::uint8_t pad[16];
    std::copy(kIv.begin(), kIv.end(), pad);
    std::copy(kIv.begin(), kIv.end(), pad + 8);
    // Cast128 has no case here, since it pads even the first bytes with the encrypted IV, as the
    // next test shows.
    EXPECT_EQ(runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data()).bytes, xorWith(plain, pad, size));
}

// Diamond2 is tried up to 16 bytes, the 8-byte-block ciphers up to 8.
INSTANTIATE_TEST_SUITE_P(Cases, ShortMembers,
                         ::testing::Values(ShortMember{Cipher::Blowfish, 1}, ShortMember{Cipher::Blowfish, 8},
                                           ShortMember{Cipher::Des, 1}, ShortMember{Cipher::Des, 5},
                                           ShortMember{Cipher::Des, 8}, ShortMember{Cipher::Diamond2, 3},
                                           ShortMember{Cipher::Diamond2, 9}, ShortMember{Cipher::Diamond2, 16}),
                         [](const auto& row) {
                             return std::string(cipherName(row.param.cipher)) + "_" + std::to_string(row.param.size);
                         });

TEST_F(MemberStreams, CastCombinesEvenTheFirstBytesWithTheEncryptedIv) {
    const Bytes plain = randomBytes(8, 6);
    const Bytes key = first(16, passwordDigest(kPassword));
    // The ECB encryption of the IV is the first CFB keystream block.
    const Bytes pad = evpCipher("CAST5-ECB", key, {}, ivBytes(), true);
    EXPECT_EQ(runMemberOp(Op::Encrypt, *keys_, Cipher::Cast128, plain, kIv.data()).bytes,
              xorWith(plain, pad.data(), 8));
}

TEST_F(MemberStreams, DesThirteenBytesIsOneCbcBlockAndTailXoredWithFirstByte) {
    const Bytes plain = randomBytes(13, 7);
    const Bytes key = first(8, passwordDigest(kPassword));
    const Bytes enc = runMemberOp(Op::Encrypt, *keys_, Cipher::Des, plain, kIv.data()).bytes;
    ASSERT_EQ(enc.size(), 13u);
    EXPECT_EQ(slice(enc, 0, 8), evpCipher("DES-CBC", key, ivBytes(), slice(plain, 0, 8), true));
    // With 13 bytes, m = 8, so bytes 8 to 12 are XORed with plain[0], the first byte of the only
    // whole block.
    for (std::size_t i = 8; i < 13; ++i) EXPECT_EQ(enc[i], plain[i] ^ plain[0]) << i;
}

TEST_F(MemberStreams, DesChunkPlusFiveHasCbcChunkThenTailXoredWithIv) {
    const Bytes plain = randomBytes(kChunk + 5, 8);
    const Bytes key = first(8, passwordDigest(kPassword));
    const Bytes enc = runMemberOp(Op::Encrypt, *keys_, Cipher::Des, plain, kIv.data()).bytes;
    ASSERT_EQ(enc.size(), plain.size());
    EXPECT_TRUE(slice(enc, 0, kChunk) == evpCipher("DES-CBC", key, ivBytes(), slice(plain, 0, kChunk), true));
    // The final 5-byte chunk is at most 8 bytes, so it uses the member IV and not the CBC chain.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(enc[kChunk + i], plain[kChunk + i] ^ kIv[i]) << i;
}

TEST_F(MemberStreams, DesWholeBlocksChainAcrossChunksLikeOneCbcPass) {
    const Bytes plain = randomBytes(2 * kChunk + 64, 9);
    const Bytes key = first(8, passwordDigest(kPassword));
    const Bytes enc = runMemberOp(Op::Encrypt, *keys_, Cipher::Des, plain, kIv.data()).bytes;
    // 2 * 64512 + 64 is a multiple of 8, so there is no tail and the chained chunks must equal one
    // CBC pass.
    EXPECT_TRUE(enc == evpCipher("DES-CBC", key, ivBytes(), plain, true));
}

TEST_F(MemberStreams, BlowfishRegisterCarriesIntoNextChunk) {
    // Byte 64,512 opens a new chunk; its pad is the encryption of the last
    // ciphertext block of the previous chunk.
    const Bytes plain = randomBytes(kChunk + 1, 10);
    const Bytes enc = runMemberOp(Op::Encrypt, *keys_, Cipher::Blowfish, plain, kIv.data()).bytes;
    // Bytes 64504 to 64511 are the last ciphertext block of the first chunk.
    const Bytes pad = evpCipher("BF-ECB", test::toBytes(kPassword), {}, slice(enc, kChunk - 8, kChunk), true);
    EXPECT_EQ(enc[kChunk], plain[kChunk] ^ pad[0]);
}

TEST_F(MemberStreams, Diamond2RegisterCarriesIntoNextChunk) {
    const Bytes plain = randomBytes(kChunk + 1, 11);
    const Bytes enc = runMemberOp(Op::Encrypt, *keys_, Cipher::Diamond2, plain, kIv.data()).bytes;
    std::uint8_t pad[16];
    // 64512 is a multiple of 16, so the register was refreshed from exactly these last 16
    // ciphertext bytes at the boundary.
    keys_->diamond2().encryptBlock(enc.data() + kChunk - 16, pad);
    EXPECT_EQ(enc[kChunk], plain[kChunk] ^ pad[0]);
}

class WrongPassword : public MemberStreams, public ::testing::WithParamInterface<Cipher> {};

TEST_P(WrongPassword, GivesDifferentCrc) {
    const Bytes plain = randomBytes(1000, 12);
    const auto enc = runMemberOp(Op::Encrypt, *keys_, GetParam(), plain, kIv.data());
    const auto dec = runMemberOp(Op::Decrypt, *other_, GetParam(), enc.bytes, kIv.data());
    // The CRC, the bytes and the check-only CRC must all differ under the other password.
    EXPECT_NE(dec.crc, enc.crc);
    EXPECT_NE(dec.bytes, plain);
    EXPECT_NE(runCheck(*other_, GetParam(), enc.bytes, kIv.data()), enc.crc);
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, WrongPassword,
                         ::testing::Values(Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des),
                         [](const auto& row) { return std::string(cipherName(row.param)); });

TEST_F(MemberStreams, DifferentIvGivesDifferentCiphertext) {
    const Bytes plain = randomBytes(100, 13);
    std::array<std::uint8_t, 8> iv2 = kIv;
    // Flips the lowest bit of the last IV byte only.
    iv2[7] ^= 1;
    for (Cipher c : {Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des})
        EXPECT_NE(runMemberOp(Op::Encrypt, *keys_, c, plain, kIv.data()).bytes,
                  runMemberOp(Op::Encrypt, *keys_, c, plain, iv2.data()).bytes)
            << cipherName(c);
}

// A member longer than what is left of the file: only the bytes actually read
// are transformed, written and counted in the CRC.
TEST_F(MemberStreams, ShortReadProcessesOnlyTheBytesRead) {
    const Bytes plain = randomBytes(kChunk + 100, 14);
    for (Cipher c : {Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des}) {
        // Announces 3 * kChunk while the file holds kChunk + 100 bytes.
        const auto enc = runMemberOp(Op::Encrypt, *keys_, c, plain, kIv.data(), nullptr, 3 * kChunk);
        EXPECT_EQ(enc.bytes.size(), plain.size()) << cipherName(c);
        EXPECT_EQ(enc.crc, crc32(plain.data(), plain.size())) << cipherName(c);
        // Decrypting with the true length must restore the plaintext, so the encrypted bytes were
        // right as well as counted.
        EXPECT_EQ(runMemberOp(Op::Decrypt, *keys_, c, enc.bytes, kIv.data()).bytes, plain) << cipherName(c);
    }
}

TEST_F(MemberStreams, ZeroLengthReadsNothing) {
    for (Cipher c : {Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des}) {
        test::TempFile in, out;
        // write rewinds, so a nonzero ftell afterwards would mean a procedure moved a position.
        in.write({1, 2, 3});
        EXPECT_EQ(encryptMemberAt(*keys_, c, {fileno(in.get()), 0}, {fileno(out.get()), 0}, 0, kIv.data()).crc, 0u);
        EXPECT_EQ(std::ftell(in.get()), 0L) << cipherName(c);
        EXPECT_EQ(std::ftell(out.get()), 0L) << cipherName(c);
    }
}

TEST_F(MemberStreams, CipherCodeOutOfRangeIsRejected) {
    test::TempFile in;
    // Code 4 is one past the last cipher.
    EXPECT_THROW(decryptMemberAt(*keys_, static_cast<Cipher>(4), {fileno(in.get()), 0}, {}, 1, kIv.data()),
                 std::invalid_argument);
}

// --- Progress, cancel and checked writes ------------------------------

class StreamControl : public MemberStreams, public ::testing::WithParamInterface<Cipher> {};

// The done counter moves by the bytes of each chunk, across the members of
// one operation, and nothing else is called per chunk but the listener.
TEST_P(StreamControl, CountsTheBytesOfEachChunk) {
    const Cipher cipher = GetParam();
    JobControl control;
    std::vector<std::uint64_t> seen;
    const Bytes a = randomBytes(100000, 15), b = randomBytes(70000, 16);
    // The total covers both members: 100000 + 70000.
    control.setTotal(a.size() + b.size());
    control.setListener([&](const JobControl& c) { seen.push_back(c.done()); }, std::chrono::milliseconds(0));
    runMemberOp(Op::Encrypt, *keys_, cipher, a, kIv.data(), &control);
    runMemberOp(Op::Encrypt, *keys_, cipher, b, kIv.data(), &control);
    // With a 0 ms interval the listener sees every update: 64512, then 100000 at the end of a,
    // then 100000 + 64512 = 164512, then 170000.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{64512, 100000, 164512, 170000}));
    // done equals total here, so the percentage is exactly 100.
    EXPECT_EQ(control.snapshot().percent(), 100);
}

// A cancel request stops the run before the next chunk: what was written is
// exactly the chunks before it, and the status says so.
TEST_P(StreamControl, CancelStopsBetweenChunks) {
    const Cipher cipher = GetParam();
    JobControl control;
    // Cancels on the first listener call, which comes after the first chunk; the listener gets a
    // const reference, hence the const_cast.
    control.setListener([](const JobControl& c) { const_cast<JobControl&>(c).requestCancel(); },
                        std::chrono::milliseconds(0));
    MemberRun status;
    const auto enc =
        runMemberOp(Op::Encrypt, *keys_, cipher, randomBytes(3 * kChunk, 17), kIv.data(), &control, -1, &status);
    EXPECT_TRUE(status.cancelled);
    EXPECT_FALSE(status.complete());
    // Exactly one chunk was processed and written before the cancel took effect.
    EXPECT_EQ(status.bytes, kChunk);
    EXPECT_EQ(enc.bytes.size(), kChunk);
}

// A write that falls short ends the run with its errno; it is never reported
// as complete.
TEST_P(StreamControl, ShortWriteIsReported) {
    const Cipher cipher = GetParam();
    int writes = 0;
    // The second member write fails with ENOSPC; every other step returns 0.
    setFileFaultHookForTesting(
        [&](FileStep step) { return step == FileStep::MemberWrite && ++writes == 2 ? ENOSPC : 0; });
    MemberRun status;
    const auto dec =
        runMemberOp(Op::Decrypt, *keys_, cipher, randomBytes(3 * kChunk, 18), kIv.data(), nullptr, -1, &status);
    // Cleared at once so the hook cannot reach later tests.
    setFileFaultHookForTesting({});
    EXPECT_EQ(status.writeError, ENOSPC);
    EXPECT_FALSE(status.complete());
    // The failed second write leaves less than two chunks in the output.
    EXPECT_LT(dec.bytes.size(), 2 * kChunk);
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, StreamControl,
                         ::testing::Values(Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des),
                         [](const auto& row) { return std::string(cipherName(row.param)); });

TEST(JobControlCounters, ZeroTotalIsTreatedAsOne) {
    JobControl control;
    // A zero total is stored as 1, so the percentage never divides by zero.
    control.setTotal(0);
    control.addDone(3);
    EXPECT_EQ(control.total(), 1u);
    // 3 done over a total of 1 gives 300 percent, since the percentage is not capped.
    EXPECT_EQ(control.snapshot().percent(), 300);
}

}  // namespace
}  // namespace tess
