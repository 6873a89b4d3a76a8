// The member streams at explicit offsets (pread/pwrite), in turn and, from
// 1 MiB on, with the reading and writing on threads of their own: the bytes
// must be those of the stream procedures, and cancel, short reads and short
// writes must end a run as they do there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include "crypto/crc32.h"
#include "crypto/member_stream.h"
#include "evp_reference.h"
#include "member_files.h"
#include "platform/file_ops.h"

namespace tess {
namespace {

using test::Bytes;
using test::Op;
using test::runMemberOp;

constexpr std::size_t kChunk = 64512;
constexpr std::size_t kBig = (1u << 20) + 777;  // read ahead and written behind
constexpr std::array<std::uint8_t, 8> kIv{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

// A scratch file holding `prefix` junk bytes and then `data`.
struct Scratch {
    explicit Scratch(const Bytes& data = {}, std::size_t prefix = 0) : file(std::tmpfile()) {
        const Bytes junk(prefix, 0xA5);
        if (!junk.empty()) std::fwrite(junk.data(), 1, junk.size(), file);
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file);
        std::fflush(file);
    }
    ~Scratch() { std::fclose(file); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    [[nodiscard]] int fd() const { return fileno(file); }
    [[nodiscard]] Bytes read(std::size_t offset, std::size_t count) const {
        Bytes out(count);
        const ssize_t n = ::pread(fd(), out.data(), count, static_cast<off_t>(offset));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
    std::FILE* file;
};

class MemberStreamsAt : public ::testing::TestWithParam<std::tuple<unsigned, std::size_t>> {
protected:
    static void SetUpTestSuite() {
        keys_ = new KeySet;
        keys_->deriveAll("correct horse");
    }
    static void TearDownTestSuite() { delete keys_; }
    void TearDown() override { setFileFaultHookForTesting({}); }
    static KeySet* keys_;
};
KeySet* MemberStreamsAt::keys_ = nullptr;

TEST_P(MemberStreamsAt, SameBytesAsTheStreamsAtAnyOffset) {
    const auto [cipher, size] = GetParam();
    const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(size + cipher));
    const auto expected = runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data());

    const Scratch source(plain, 5);
    const Scratch archive(Bytes(11, 0x5A));
    StreamStatus status;
    const std::uint32_t crc = encryptMemberAt(*keys_, cipher, {source.fd(), 5}, {archive.fd(), 11, true},
                                              static_cast<std::uint32_t>(size), kIv.data(), nullptr, &status);
    EXPECT_TRUE(status.complete());
    EXPECT_EQ(status.bytes, size);
    EXPECT_EQ(crc, crc32(plain.data(), plain.size()));
    EXPECT_TRUE(archive.read(11, size + 1) == expected.bytes) << "ciphertext differs";
    EXPECT_TRUE(archive.read(0, 11) == Bytes(11, 0x5A)) << "bytes before the member changed";

    const Scratch out;
    EXPECT_EQ(decryptMemberAt(*keys_, cipher, {archive.fd(), 11}, {out.fd(), 0}, static_cast<std::uint32_t>(size),
                              kIv.data(), nullptr, &status),
              crc);
    EXPECT_TRUE(out.read(0, size + 1) == plain) << "round trip lost bytes";
    EXPECT_EQ(decryptMemberAt(*keys_, cipher, {archive.fd(), 11}, {}, static_cast<std::uint32_t>(size), kIv.data()),
              crc);
}

// A source shorter than announced: only the bytes read are processed, exactly
// as by the stream procedures.
TEST_P(MemberStreamsAt, ShortSourceProcessesOnlyTheBytesRead) {
    const auto [cipher, size] = GetParam();
    const Bytes plain = randomBytes(size / 2, 3);
    const auto expected = runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data());
    const Scratch source(plain);
    const Scratch archive;
    StreamStatus status;
    const std::uint32_t crc = encryptMemberAt(*keys_, cipher, {source.fd(), 0}, {archive.fd(), 0},
                                              static_cast<std::uint32_t>(size), kIv.data(), nullptr, &status);
    EXPECT_EQ(status.bytes, plain.size());
    EXPECT_EQ(crc, crc32(plain.data(), plain.size()));
    EXPECT_TRUE(archive.read(0, size) == expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    AllCiphers, MemberStreamsAt,
    ::testing::Combine(::testing::Values(kCipherDiamond2, kCipherBlowfish, kCipherCast128, kCipherDes),
                       ::testing::Values(std::size_t{0}, std::size_t{13}, kChunk + 1, 3 * kChunk, kBig)));

// The big-member path: a cancel stops it between chunks, a failed write ends
// it with its errno; neither is reported complete.
TEST(MemberStreamsAtOverlapped, CancelAndShortWrite) {
    KeySet keys;
    keys.deriveAll("correct horse");
    const Bytes plain = randomBytes(3 * kBig, 9);
    const Scratch source(plain);
    {
        JobControl control;
        control.setListener(
            [](const JobControl& c) {
                if (c.done() >= 2 * kChunk) const_cast<JobControl&>(c).requestCancel();
            },
            std::chrono::milliseconds(0));
        const Scratch archive;
        StreamStatus status;
        encryptMemberAt(keys, kCipherDiamond2, {source.fd(), 0}, {archive.fd(), 0},
                        static_cast<std::uint32_t>(plain.size()), kIv.data(), &control, &status);
        EXPECT_TRUE(status.cancelled);
        EXPECT_FALSE(status.complete());
        EXPECT_LT(status.bytes, plain.size());
    }
    {
        int writes = 0;  // only the writer thread writes
        setFileFaultHookForTesting(
            [&](FileStep step) { return step == FileStep::MemberWrite && ++writes == 3 ? ENOSPC : 0; });
        const Scratch out;
        StreamStatus status;
        decryptMemberAt(keys, kCipherBlowfish, {source.fd(), 0}, {out.fd(), 0},
                        static_cast<std::uint32_t>(plain.size()), kIv.data(), nullptr, &status);
        setFileFaultHookForTesting({});
        EXPECT_EQ(status.writeError, ENOSPC);
        EXPECT_FALSE(status.complete());
        EXPECT_LT(out.read(0, plain.size()).size(), plain.size());
    }
}

}  // namespace
}  // namespace tess
