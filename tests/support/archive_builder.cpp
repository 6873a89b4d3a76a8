/*
 * Builds archive bytes from an ArchiveRecipe: each member, in order, gets its key set, an
 * EntryHeader with random verifier filler and an IV, its content encrypted through temporary files
 * and an optionally scrambled name and path, and all of it goes to an ArchiveComposer, whose
 * finish call then writes the archive header. The other functions are test helpers that write,
 * read and parse such files, unscramble stored names, and own a temporary directory.
 */
#include "support/archive_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "crypto/member_stream.h"
#include "crypto/random.h"

namespace tess::test {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Encrypts through file descriptors: the content is written to one temporary file, encrypted from
// offset 0 into another, and read back. The ciphertext is expected to be exactly as long as the
// content, and a shorter read throws. The stream's CRC comes back through `crc`.
std::vector<std::uint8_t> encrypt(const KeySet& keys, const MemberRecipe& member, const std::uint8_t iv[8],
                                  std::uint32_t& crc) {
    FilePtr source(std::tmpfile());
    FilePtr destination(std::tmpfile());
    if (!source || !destination) throw std::runtime_error("tmpfile failed");
    std::fwrite(member.content.data(), 1, member.content.size(), source.get());
    // Without the flush, the content could still sit in the stdio buffer while the encryption
    // reads through the descriptor.
    std::fflush(source.get());
    crc = encryptMemberAt(keys, member.cipher, {fileno(source.get()), 0}, {fileno(destination.get()), 0},
                          static_cast<std::uint32_t>(member.content.size()), iv)
              .crc;
    std::vector<std::uint8_t> data(member.content.size());
    if (std::fread(data.data(), 1, data.size(), destination.get()) != data.size())
        throw std::runtime_error("short ciphertext");
    return data;
}

std::string scrambled(const KeySet& keys, std::string text, const std::uint8_t iv[8]) {
    keys.scrambleName(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), iv);
    return text;
}

}  // namespace

std::vector<std::uint8_t> buildArchive(const ArchiveRecipe& recipe) {
    KeySet keys;
    keys.deriveAll(recipe.password);
    keys.setLockKey(recipe.lockKey);
    RandomSource random(recipe.seed);
    ArchiveComposer composer;
    // A member gets its own key set only when it overrides the password or the lock key; whichever
    // of the two it doesn't override falls back to the archive's.
    for (const MemberRecipe& member : recipe.members) {
        const std::string& password = member.password ? *member.password : recipe.password;
        KeySet own;
        if (member.password || member.lockKey) {
            own.deriveAll(password);
            own.setLockKey(member.lockKey ? *member.lockKey : recipe.lockKey);
        }
        const KeySet& memberKeys = member.password || member.lockKey ? own : keys;
        EntryHeader header;
        // With no hash, extra bits are OR-ed onto the Md5 flags and no digest is written, so the
        // verifier stays random filler.
        header.flags =
            member.hash
                ? makeEntryFlags(member.cipher, *member.hash, member.scrambled)
                : static_cast<std::uint16_t>(makeEntryFlags(member.cipher, Hash::Md5, member.scrambled) | 0x0030);
        header.fileSize = static_cast<std::uint32_t>(member.content.size());
        header.date = member.date;
        header.time = member.time;
        header.attributes = 0x20;
        // A digest shorter than the verifier field overwrites only its front, so filler stays
        // behind it.
        random.fill(header.verifier.data(), header.verifier.size());
        header.iv = random.newIv();
        if (member.hash) {
            // The digest takes the IV, so it can only be computed after the IV is drawn.
            const Digest verifier = memberVerifier(*member.hash, password, header.iv.data());
            std::copy_n(verifier.bytes.begin(), verifier.size, header.verifier.begin());
            header.digestLength = static_cast<std::uint16_t>(verifier.size);
        }
        std::uint32_t crc = 0;
        std::vector<std::uint8_t> data = encrypt(memberKeys, member, header.iv.data(), crc);
        // The byte is changed after the CRC was taken, so the stored CRC no longer matches; with
        // 10 bytes, index 5 is flipped. Empty data is left alone.
        if (member.damaged && !data.empty()) data[data.size() / 2] ^= 0x5A;
        header.crc32 = crc;
        const std::string name = member.scrambled ? scrambled(memberKeys, member.name, header.iv.data()) : member.name;
        const std::string path = member.scrambled ? scrambled(memberKeys, member.path, header.iv.data()) : member.path;
        composer.addMember(header, name, path, data);
    }
    ArchiveHeader header;
    // Only a locked recipe sets the flags, salt and verifier; the verifier copies as many digest
    // bytes as the header field holds.
    if (recipe.locked) {
        header.flags = 1;
        header.lockSalt = recipe.lockSalt;
        const Digest verifier = lockVerifier(recipe.lockSalt.data());
        std::copy_n(verifier.bytes.begin(), header.lockVerifier.size(), header.lockVerifier.begin());
    }
    return composer.finish(header);
}

std::vector<std::uint8_t> emptyArchive() { return ArchiveComposer().finish(ArchiveHeader{}); }

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This check also catches a file that could not be opened, since the stream has already failed
    // then.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ParsedArchive parseArchive(const fs::path& file) {
    FilePtr in(std::fopen(file.c_str(), "rb"));
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::uint8_t bytes[kArchiveHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, in.get()) != sizeof bytes) throw std::runtime_error("no header");
    ParsedArchive parsed;
    parsed.header = ArchiveHeader::parse(bytes);
    CatalogueReader reader(in.get(), parsed.header.catalogueOffset,
                           std::uint64_t{parsed.header.catalogueOffset} + parsed.header.catalogueLength);
    StoredEntry entry;
    CatalogueReader::Step step;
    while ((step = reader.next(entry)) == CatalogueReader::Step::Entry) parsed.entries.push_back(entry);
    if (step != CatalogueReader::Step::End) throw std::runtime_error("damaged catalogue in " + file.string());
    return parsed;
}

std::string plainText(const StoredEntry& entry, const std::string& stored, const std::string& lockKey) {
    // Unscrambling needs only the lock key and the entry's IV, which is the IV the name was
    // scrambled with; no password is derived.
    if (!(entry.header.flags & kFlagScrambled)) return stored;
    KeySet keys;
    keys.setLockKey(lockKey);
    std::string text = stored;
    keys.unscrambleName(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), entry.header.iv.data());
    return text;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tess-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer in place, so `pattern` then names the directory it
    // created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

}  // namespace tess::test
