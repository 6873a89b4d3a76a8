// The feedback streams keep their register position between calls: data cut
// into pieces of any size must give the bytes of a single pass. The member
// procedures only ever cut at chunk boundaries, so this is checked here.
#include "crypto/feedback_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/openssl_legacy.h"

namespace tess {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One IV is shared by the single-pass stream and every piecewise one, so they all start from the
// same register.
constexpr std::uint8_t kIv[8] = {1, 0, 0xFF, 7, 0x80, 0x33, 0x10, 0xAA};

Bytes randomBytes(std::size_t n) {
    // Seeding with the length makes each size give its own fixed, repeatable bytes, so 333 and 555
    // bytes differ.
    std::mt19937 gen(static_cast<std::uint32_t>(n));
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

// Runs `stream` over `input` in pieces following `pieces` cyclically; in
// place when `inPlace`.
template <class Stream>
Bytes inPieces(Stream& stream, bool encrypt, const Bytes& input, const std::vector<std::size_t>& pieces, bool inPlace) {
    Bytes out(input.size());
    // In place, out starts as a copy of the input and src below points into out, so each call
    // reads and writes the same bytes.
    if (inPlace) out = input;
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        // Piece sizes repeat in order and the last is clipped to what remains: {3, 5} over 333
        // bytes gives 41 pairs up to 328, then 3, then min(5, 2) = 2.
        const std::size_t n = std::min(pieces[k % pieces.size()], input.size() - at);
        const std::uint8_t* src = inPlace ? out.data() + at : input.data() + at;
        if (encrypt)
            stream.encrypt(src, out.data() + at, n);
        else
            stream.decrypt(src, out.data() + at, n);
        at += n;
    }
    return out;
}

// Single bytes, sizes of 8 and 16, and odd sizes that fall across those boundaries, so the
// register position is carried through every kind of cut.
const std::vector<std::vector<std::size_t>> kSplits = {{1}, {3, 5}, {7, 9, 16}, {13, 2, 40}, {8}, {17, 31}};

struct BlowfishKey {
    BF_KEY key{};
    BlowfishKey() { legacy::blowfishSetKey(key, "piecewise", 9); }
    auto encryptor() const {
        // The lambda captures this, so the BlowfishKey must outlive every stream built from its
        // encryptor.
        return [this](std::uint32_t h[2]) { legacy::blowfishEncryptWords(h, key); };
    }
};

TEST(Feedback64, PiecesGiveTheBytesOfOnePass) {
    const BlowfishKey k;
    const Bytes plain = randomBytes(333);
    detail::Feedback64 whole(kIv, k.encryptor());
    // A single piece of the whole length gives the one-pass bytes all splits are compared with.
    const Bytes expected = inPieces(whole, true, plain, {plain.size()}, false);
    for (const auto& split : kSplits) {
        for (bool inPlace : {false, true}) {
            // Fresh streams for each split and mode, because a stream keeps its register position
            // from earlier calls.
            detail::Feedback64 enc(kIv, k.encryptor());
            EXPECT_EQ(inPieces(enc, true, plain, split, inPlace), expected) << split.size() << inPlace;
            detail::Feedback64 dec(kIv, k.encryptor());
            EXPECT_EQ(inPieces(dec, false, expected, split, inPlace), plain) << split.size() << inPlace;
        }
    }
}

TEST(Diamond2Feedback, PiecesGiveTheBytesOfOnePass) {
    Diamond2 d2;
    const std::uint8_t key[] = "piecewise";
    // The test goes on only when setKey returns false.
    ASSERT_FALSE(d2.setKey(key, 9, 10, 0, 16));
    const Bytes plain = randomBytes(555);
    detail::Diamond2Feedback whole(d2, kIv);
    const Bytes expected = inPieces(whole, true, plain, {plain.size()}, false);
    for (const auto& split : kSplits) {
        for (bool inPlace : {false, true}) {
            detail::Diamond2Feedback enc(d2, kIv);
            EXPECT_EQ(inPieces(enc, true, plain, split, inPlace), expected) << split.size() << inPlace;
            detail::Diamond2Feedback dec(d2, kIv);
            EXPECT_EQ(inPieces(dec, false, expected, split, inPlace), plain) << split.size() << inPlace;
        }
    }
}

TEST(Diamond2Feedback, DecryptsMoreBlocksThanOneBatch) {
    Diamond2 d2;
    const std::uint8_t key[] = "batch";
    ASSERT_FALSE(d2.setKey(key, 5, 10, 0, 16));
    // More than three 64512-byte chunks plus a 40-byte tail, all handed to decrypt in a single
    // call.
    const Bytes plain = randomBytes(3 * 64512 + 40);
    detail::Diamond2Feedback enc(d2, kIv);
    const Bytes cipher = inPieces(enc, true, plain, {plain.size()}, false);
    detail::Diamond2Feedback dec(d2, kIv);
    // EXPECT_TRUE on == keeps a failure from printing both vectors of about 190 KB.
    EXPECT_TRUE(inPieces(dec, false, cipher, {cipher.size()}, false) == plain);
}

}  // namespace
}  // namespace tess
