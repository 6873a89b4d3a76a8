#pragma once
// Builds archive files for tests, fuzz seeds and anyone who needs an archive
// with real members before adding exists: members are encrypted with the real
// member streams, carry real verifiers and CRCs, and names can be scrambled
// with a lock key.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/catalogue_reader.h"
#include "archive/format.h"
#include "crypto/digest.h"
#include "crypto/keys.h"

namespace tess::test {

struct MemberRecipe {
    std::string name;         // plain, as listed (for example "REPORT.TXT")
    std::string path = "\\";  // plain, begins and ends with a backslash
    std::string content;
    Cipher cipher = Cipher::Blowfish;
    // None: flags with the digest code no program writes, and no verifier.
    std::optional<Hash> hash = Hash::Md5;
    bool scrambled = false;       // name and path scrambled with the lock key
    std::uint16_t date = 0x58A7;  // 7 May 2024
    std::uint16_t time = 0x6C32;  // 13:33:36
    // This member's own password and lock key, else the archive's.
    std::optional<std::string> password = std::nullopt;
    std::optional<std::string> lockKey = std::nullopt;
    bool damaged = false;  // one data byte changed after its CRC was taken

    [[nodiscard]] std::string key() const { return path + name; }
};

struct ArchiveRecipe {
    std::string password = "secret";
    std::string lockKey = "lock";
    // Archive flags 1 with a lock salt and its verifier, as a save with name
    // scrambling on writes them.
    bool locked = false;
    std::array<std::uint8_t, 8> lockSalt{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::uint32_t seed = 7;             // random source for IVs and verifier filler
    std::vector<MemberRecipe> members;  // in catalogue (and data) order
};

// The whole archive, members' data and catalogue in the order given.
std::vector<std::uint8_t> buildArchive(const ArchiveRecipe& recipe);

// A 50-byte archive with no members.
std::vector<std::uint8_t> emptyArchive();

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// Header and catalogue entries of an archive file, names as stored.
struct ParsedArchive {
    ArchiveHeader header;
    std::vector<StoredEntry> entries;
};
ParsedArchive parseArchive(const std::filesystem::path& file);

// Plain text of a stored name or path (unscrambled with `lockKey` when the
// entry's flag says so).
std::string plainText(const StoredEntry& entry, const std::string& stored, const std::string& lockKey);

// A fresh directory under the system temporary directory, removed with its
// contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tess::test
