// The member streams at explicit offsets (pread/pwrite), in turn and, from
// 1 MiB on, with the reading and writing on threads of their own: the bytes
// must be those of the stream procedures, and cancel, short reads and short
// writes must end a run as they do there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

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

class MemberStreamsAt : public ::testing::TestWithParam<std::tuple<Cipher, std::size_t>> {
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
    const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(size + static_cast<std::size_t>(cipher)));
    const auto expected = runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data());

    const Scratch source(plain, 5);
    const Scratch archive(Bytes(11, 0x5A));
    const MemberRun status = encryptMemberAt(*keys_, cipher, {source.fd(), 5}, {archive.fd(), 11, true},
                                             static_cast<std::uint32_t>(size), kIv.data());
    const std::uint32_t crc = status.crc;
    EXPECT_TRUE(status.complete());
    EXPECT_EQ(status.bytes, size);
    EXPECT_EQ(crc, crc32(plain.data(), plain.size()));
    EXPECT_TRUE(archive.read(11, size + 1) == expected.bytes) << "ciphertext differs";
    EXPECT_TRUE(archive.read(0, 11) == Bytes(11, 0x5A)) << "bytes before the member changed";

    const Scratch out;
    EXPECT_EQ(
        decryptMemberAt(*keys_, cipher, {archive.fd(), 11}, {out.fd(), 0}, static_cast<std::uint32_t>(size), kIv.data())
            .crc,
        crc);
    EXPECT_TRUE(out.read(0, size + 1) == plain) << "round trip lost bytes";
    EXPECT_EQ(decryptMemberAt(*keys_, cipher, {archive.fd(), 11}, {}, static_cast<std::uint32_t>(size), kIv.data()).crc,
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
    const MemberRun status = encryptMemberAt(*keys_, cipher, {source.fd(), 0}, {archive.fd(), 0},
                                             static_cast<std::uint32_t>(size), kIv.data());
    EXPECT_EQ(status.bytes, plain.size());
    EXPECT_EQ(status.crc, crc32(plain.data(), plain.size()));
    EXPECT_TRUE(archive.read(0, size) == expected.bytes);
}

// A pipe on either side (standard input into the archive, a member out to
// standard output): read or written from where it stands, with the bytes of
// the files at offsets; an input that ends early is processed as far as it
// goes.
TEST_P(MemberStreamsAt, PipesGiveTheBytesOfFiles) {
    const auto [cipher, size] = GetParam();
    const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(size * 3 + static_cast<std::size_t>(cipher)));
    const auto expected = runMemberOp(Op::Encrypt, *keys_, cipher, plain, kIv.data());
    const auto length = static_cast<std::uint32_t>(size + 100);  // more than the pipe will give

    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    std::thread feeder([&] {
        for (std::size_t at = 0; at < plain.size();) {
            const ssize_t n = ::write(in[1], plain.data() + at, std::min<std::size_t>(plain.size() - at, 4000));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
    });
    const Scratch archive(Bytes(7, 0x5A));
    std::FILE* input = ::fdopen(in[0], "rb");
    const MemberRun encrypted =
        encryptMemberAt(*keys_, cipher, MemberPlace::of(input), {archive.fd(), 7}, length, kIv.data());
    feeder.join();
    std::fclose(input);
    EXPECT_TRUE(encrypted.complete());
    EXPECT_EQ(encrypted.readError, 0);
    EXPECT_EQ(encrypted.bytes, size);
    EXPECT_EQ(encrypted.crc, crc32(plain.data(), plain.size()));
    EXPECT_TRUE(archive.read(7, size + 1) == expected.bytes) << "ciphertext differs";

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    Bytes drained;
    std::thread drainer([&] {
        std::uint8_t buffer[5000];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) drained.insert(drained.end(), buffer, buffer + n);
    });
    std::FILE* output = ::fdopen(out[1], "wb");
    const MemberRun decrypted = decryptMemberAt(*keys_, cipher, {archive.fd(), 7}, MemberPlace::of(output),
                                                static_cast<std::uint32_t>(size), kIv.data());
    std::fclose(output);
    drainer.join();
    ::close(out[0]);
    EXPECT_TRUE(decrypted.complete());
    EXPECT_EQ(decrypted.crc, encrypted.crc);
    EXPECT_TRUE(drained == plain) << "round trip through a pipe lost bytes";
}

INSTANTIATE_TEST_SUITE_P(
    AllCiphers, MemberStreamsAt,
    ::testing::Combine(::testing::Values(Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des),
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
        const MemberRun status = encryptMemberAt(keys, Cipher::Diamond2, {source.fd(), 0}, {archive.fd(), 0},
                                                 static_cast<std::uint32_t>(plain.size()), kIv.data(), &control);
        EXPECT_TRUE(status.cancelled);
        EXPECT_FALSE(status.complete());
        EXPECT_LT(status.bytes, plain.size());
    }
    {
        int writes = 0;  // only the writer thread writes
        setFileFaultHookForTesting(
            [&](FileStep step) { return step == FileStep::MemberWrite && ++writes == 3 ? ENOSPC : 0; });
        const Scratch out;
        const MemberRun status = decryptMemberAt(keys, Cipher::Blowfish, {source.fd(), 0}, {out.fd(), 0},
                                                 static_cast<std::uint32_t>(plain.size()), kIv.data());
        setFileFaultHookForTesting({});
        EXPECT_EQ(status.writeError, ENOSPC);
        EXPECT_FALSE(status.complete());
        EXPECT_LT(out.read(0, plain.size()).size(), plain.size());
    }
}

}  // namespace
}  // namespace tess
