#pragma once
// The archive file format: a 50-byte archive header, the member data area and
// the catalogue of 88-byte entry headers each followed by name and path bytes.
// Every field is little-endian and read and written one by one at its offset.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tess {

inline constexpr std::uint32_t kArchiveSignature = 0x43FF4249u;
inline constexpr std::uint16_t kFormatVersion = 13;
inline constexpr std::uint32_t kStructureMarker = 2557847u;  // 0x00270797
inline constexpr std::uint32_t kEntryMagic = 0x4C434249u;    // "IBCL"
inline constexpr std::uint16_t kEntryVersion = 13;
inline constexpr std::size_t kArchiveHeaderSize = 50;
inline constexpr std::size_t kEntryHeaderSize = 88;
inline constexpr std::size_t kMaxNameLength = 259;  // name and path each

// Entry flag bits.
inline constexpr std::uint16_t kFlagAlways0 = 0x0001;
inline constexpr std::uint16_t kFlagCompressed = 0x0002;
inline constexpr std::uint16_t kFlagAlways6 = 0x0040;
inline constexpr std::uint16_t kFlagScrambled = 0x0080;

constexpr unsigned cipherCodeOf(std::uint16_t flags) { return (flags >> 2) & 3u; }
constexpr unsigned hashCodeOf(std::uint16_t flags) { return (flags >> 4) & 3u; }
constexpr std::uint16_t makeEntryFlags(unsigned cipher, unsigned hash, bool scrambled) {
    return static_cast<std::uint16_t>(kFlagAlways0 | kFlagAlways6 | ((cipher & 3u) << 2) | ((hash & 3u) << 4) |
                                      (scrambled ? kFlagScrambled : 0u));
}

struct ArchiveHeader {
    std::uint32_t signature = kArchiveSignature;
    std::uint16_t flags = 0;
    std::uint32_t catalogueOffset = 0;
    std::uint32_t catalogueLength = 0;
    std::array<std::uint8_t, 2> reserved{};
    std::array<std::uint8_t, 20> lockVerifier{};
    std::array<std::uint8_t, 8> lockSalt{};
    std::uint16_t version = kFormatVersion;
    std::uint32_t marker = kStructureMarker;

    static ArchiveHeader parse(const std::uint8_t (&bytes)[kArchiveHeaderSize]) noexcept;
    void serialize(std::uint8_t (&bytes)[kArchiveHeaderSize]) const noexcept;
};

struct EntryHeader {
    std::uint32_t magic = kEntryMagic;
    std::uint16_t version = kEntryVersion;
    std::uint16_t flags = 0;
    std::uint32_t dataStart = 0;
    std::uint32_t dataEnd = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t storedSize = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t attributes = 0;
    std::uint32_t crc32 = 0;
    std::array<std::uint8_t, 4> reserved{};
    std::array<std::uint8_t, 32> verifier{};
    std::array<std::uint8_t, 8> iv{};
    std::uint16_t digestLength = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t pathLength = 0;
    std::uint16_t reserved2 = 0;

    static EntryHeader parse(const std::uint8_t (&bytes)[kEntryHeaderSize]) noexcept;
    void serialize(std::uint8_t (&bytes)[kEntryHeaderSize]) const noexcept;
};

}  // namespace tess
