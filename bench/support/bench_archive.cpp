/*
 * Writes synthetic archives and keeps them in the data folder, named by member count and writer
 * version. writeBenchArchive encrypts one fixed 16-byte plaintext for every member through a pair
 * of temporary files and hands each ciphertext to an ArchiveComposer. Each header carries verifier
 * fill and an IV from a seeded generator, the password verifier and the CRC that the encryption
 * returns. The composed bytes are written in one go. cachedBenchArchive writes under a per-process
 * partial name and renames only after success, so the final name only ever appears on a complete
 * archive.
 */
#include "support/bench_archive.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "archive/format.h"
#include "crypto/digest.h"
#include "crypto/keys.h"
#include "crypto/member_stream.h"
#include "support/bench_support.h"

namespace tess::bench {

namespace fs = std::filesystem;

namespace {

// Changes whenever the archives written change, so that a kept one from an
// older writer is not used.
constexpr int kWriterVersion = 1;

// Lets unique_ptr close the stream when it leaves scope, including when writeBenchArchive throws;
// a null pointer is skipped.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Advances `state` by a fixed step and scrambles the result into 64 bits, so the same starting
// state always yields the same sequence.
std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::string benchMemberKey(std::size_t index) {
    char key[40];
    // The folder number is index / 1000, so a thousand keys share a folder; 1234 gives
    // \DIR001\FILE001234.TXT.
    std::snprintf(key, sizeof key, "\\DIR%03zu\\FILE%06zu.TXT", index / 1000, index);
    return key;
}

void writeBenchArchive(const std::string& path, std::size_t members, bool oneKey) {
    KeySet keys;
    keys.deriveAll(kBenchPassword);
    // The member streams work on files: one holds the plain bytes, the other
    // takes each member's ciphertext in turn.
    FilePtr plain(std::tmpfile());
    // Temporary files are removed when closed, so nothing is left behind in either the success or
    // the failure path.
    FilePtr cipher(std::tmpfile());
    if (!plain || !cipher) throw std::runtime_error("tmpfile failed");
    const std::uint8_t content[kBenchMemberBytes] = {'b', 'e', 'n', 'c', 'h', ' ', 'm', 'e',
                                                     'm', 'b', 'e', 'r', ' ', '1', '6', '\n'};
    std::fwrite(content, 1, sizeof content, plain.get());

    ArchiveComposer composer;
    // A fixed seed gives the same verifier fill and IVs on every run.
    std::uint64_t random = 0x5EED;
    std::uint8_t data[kBenchMemberBytes];
    for (std::size_t i = 0; i < members; ++i) {
        EntryHeader header;
        header.flags = makeEntryFlags(Cipher::Diamond2, Hash::Md5, false);
        header.fileSize = kBenchMemberBytes;
        header.date = 0x58A7;  // 7 May 2024
        header.time = 0x6C32;
        header.attributes = 0x20;
        // Writes 8 bytes per step, so it relies on the verifier's size being a multiple of 8.
        for (std::size_t b = 0; b < header.verifier.size(); b += 8) {
            const std::uint64_t fill = splitMix(random);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&fill), 8, header.verifier.begin() + b);
        }
        // Only the first 8 bytes of the IV come from the generator.
        const std::uint64_t iv = splitMix(random);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&iv), 8, header.iv.begin());
        const std::optional<Digest> verifier = memberVerifier(Hash::Md5, kBenchPassword, header.iv.data());
        // The real digest overwrites the front of the random fill, and digestLength records how
        // many of those bytes count.
        std::copy_n(verifier->bytes.begin(), verifier->size, header.verifier.begin());
        header.digestLength = static_cast<std::uint16_t>(verifier->size);

        // Both files go back to the start, so each member encrypts the same plaintext and
        // overwrites the previous member's ciphertext.
        std::rewind(plain.get());
        std::rewind(cipher.get());
        header.crc32 = encryptMemberAt(keys, Cipher::Diamond2, MemberPlace::of(plain.get()),
                                       MemberPlace::of(cipher.get()), kBenchMemberBytes, header.iv.data())
                           .crc;
        std::rewind(cipher.get());
        // Exactly kBenchMemberBytes of ciphertext must come back, or writing stops with an
        // exception.
        if (std::fread(data, 1, sizeof data, cipher.get()) != sizeof data) throw std::runtime_error("short ciphertext");
        if (oneKey) {
            composer.addMember(header, "FILE.TXT", "\\DIR\\", data);
        } else {
            const std::string key = benchMemberKey(i);
            const std::size_t slash = key.rfind('\\') + 1;
            composer.addMember(header, std::string_view(key).substr(slash), std::string_view(key).substr(0, slash),
                               data);
        }
    }
    const std::vector<std::uint8_t> bytes = composer.finish(ArchiveHeader{});
    FilePtr out(std::fopen(path.c_str(), "wb"));
    // The flush is checked so that a buffered write error surfaces here rather than being lost
    // when FilePtr closes the file.
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() || std::fflush(out.get()) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::string cachedBenchArchive(std::size_t members) {
    // For example members-10000-v1.kxa; raising kWriterVersion makes older kept files go unused.
    const fs::path path = fs::path(dataDirectory()) /
                          ("members-" + std::to_string(members) + "-v" + std::to_string(kWriterVersion) + ".kxa");
    // Only existence is checked; the contents of a kept file are not verified.
    if (fs::exists(path)) return path.string();
    std::fprintf(stderr, "writing %s (kept for later runs)\n", path.c_str());
    // The process id keeps two runs writing at once from sharing one partial file.
    const fs::path partial = path.string() + ".partial-" + std::to_string(::getpid());
    try {
        writeBenchArchive(partial.string(), members);
    } catch (...) {
        // Any failure removes the partial file and passes the exception on.
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }
    // Within one folder the rename replaces the name in a single step; fs::rename throws if it
    // fails.
    fs::rename(partial, path);
    return path.string();
}

}  // namespace tess::bench
