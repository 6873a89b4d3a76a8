/*
 * Checks the byte layout of the 50-byte archive header and of each catalogue entry header. It also
 * checks how cipher and digest codes pack into entry flags, the order in which a header is
 * rejected, and how ArchiveComposer lays out header, member data and catalogue. Each layout test
 * gives every field a distinct value, serializes it, checks chosen bytes at fixed offsets in
 * little-endian order, then parses back and compares. The composer tests show member data running
 * back to back from offset 50. The catalogue follows, each record an entry header followed by its
 * name and path bytes.
 */
#include "archive/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace tess {
namespace {

// Bytes 0..3 hold the signature, 4..5 flags, 6..9 catalogue offset, 10..13 catalogue length,
// 14..15 reserved, 16..35 the 20-byte lock verifier, 36..43 the 8-byte salt, 44..45 version and
// 46..49 the marker. Integers go low byte first, so flags 0x0201 become 01 02.
TEST(ArchiveHeaderTest, FieldsLandAtTheirOffsetsLittleEndian) {
    ArchiveHeader h;
    h.flags = 0x0201;
    h.catalogueOffset = 0x04030201;
    h.catalogueLength = 0x0A090807;
    h.reserved = {0xE1, 0xE2};
    // A distinct value per byte lets b[16] and b[35] pin both ends of the verifier, 0x80 and 0x93,
    // so a shifted or short copy shows.
    for (std::size_t i = 0; i < 20; ++i) h.lockVerifier[i] = static_cast<std::uint8_t>(0x80 + i);
    for (std::size_t i = 0; i < 8; ++i) h.lockSalt[i] = static_cast<std::uint8_t>(0xC0 + i);
    std::uint8_t b[kArchiveHeaderSize];
    h.serialize(b);

    // Bytes 0..16: signature, flags, both catalogue fields, the reserved pair and the first
    // verifier byte.
    const std::vector<std::uint8_t> expectedStart = {0x49, 0x42, 0xFF, 0x43, 0x01, 0x02, 0x01, 0x02, 0x03,
                                                     0x04, 0x07, 0x08, 0x09, 0x0A, 0xE1, 0xE2, 0x80};
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + expectedStart.size()), expectedStart);
    EXPECT_EQ(b[35], 0x80 + 19);
    EXPECT_EQ(b[36], 0xC0);
    EXPECT_EQ(b[43], 0xC7);
    // Version and marker are never set here, so these bytes show what a default header serializes:
    // 13 as 0D 00, and 0x00270797, which is 2557847, as 97 07 27 00.
    EXPECT_EQ(std::vector<std::uint8_t>(b + 44, b + 50), (std::vector<std::uint8_t>{13, 0, 0x97, 0x07, 0x27, 0x00}));

    const ArchiveHeader back = ArchiveHeader::parse(b);
    EXPECT_EQ(back.catalogueOffset, h.catalogueOffset);
    EXPECT_EQ(back.catalogueLength, h.catalogueLength);
    EXPECT_EQ(back.flags, h.flags);
    EXPECT_EQ(back.reserved, h.reserved);
    EXPECT_EQ(back.lockVerifier, h.lockVerifier);
    EXPECT_EQ(back.lockSalt, h.lockSalt);
    EXPECT_EQ(back.version, 13);
    EXPECT_EQ(back.marker, 2557847u);
}

// Every field a value of its own, so that a field written to another's place shows.
EntryHeader distinctEntry() {
    EntryHeader e;
    e.flags = 0x00E5;
    e.dataStart = 0x11223344;
    e.dataEnd = 0x55667788;
    e.fileSize = 0x01020304;
    e.storedSize = 0x05060708;
    e.date = 0x58A7;
    e.time = 0x6C32;
    e.attributes = 0x20;
    e.crc32 = 0xCAFEBABE;
    for (std::size_t i = 0; i < 32; ++i) e.verifier[i] = static_cast<std::uint8_t>(i + 1);
    for (std::size_t i = 0; i < 8; ++i) e.iv[i] = static_cast<std::uint8_t>(0xA0 + i);
    e.digestLength = 20;
    e.nameLength = 10;
    // 0x0103 gives pathLength two different bytes, so a swapped byte order would read 01 03
    // instead of 03 01.
    e.pathLength = 0x0103;
    return e;
}

TEST(EntryHeaderTest, FieldsLandAtTheirOffsetsLittleEndian) {
    const EntryHeader e = distinctEntry();
    std::uint8_t b[kEntryHeaderSize];
    e.serialize(b);

    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8), (std::vector<std::uint8_t>{'I', 'B', 'C', 'L', 13, 0, 0xE5, 0x00}));
    // First and last byte of each wide field: dataStart 0x11223344 is stored 44 33 22 11, crc32
    // 0xCAFEBABE as BE .. CA.
    EXPECT_EQ(b[8], 0x44);
    EXPECT_EQ(b[11], 0x11);
    EXPECT_EQ(b[12], 0x88);
    EXPECT_EQ(b[16], 0x04);
    EXPECT_EQ(b[20], 0x08);
    EXPECT_EQ(b[24], 0xA7);
    EXPECT_EQ(b[25], 0x58);
    EXPECT_EQ(b[26], 0x32);
    EXPECT_EQ(b[28], 0x20);
    EXPECT_EQ(b[32], 0xBE);
    EXPECT_EQ(b[35], 0xCA);
    EXPECT_EQ(std::vector<std::uint8_t>(b + 36, b + 40), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(b[40], 1);
    EXPECT_EQ(b[71], 32);
    EXPECT_EQ(b[72], 0xA0);
    EXPECT_EQ(b[79], 0xA7);
    EXPECT_EQ(std::vector<std::uint8_t>(b + 80, b + 88), (std::vector<std::uint8_t>{20, 0, 10, 0, 0x03, 0x01, 0, 0}));

    // Fields not compared one by one are covered by serializing the parsed header again and
    // requiring identical bytes.
    const EntryHeader back = EntryHeader::parse(b);
    std::uint8_t again[kEntryHeaderSize];
    back.serialize(again);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + kEntryHeaderSize),
              std::vector<std::uint8_t>(again, again + kEntryHeaderSize));
}

// A save keeps a moved entry's stored bytes and rewrites only its data range:
// that must equal the entry written anew with the new range.
TEST(EntryHeaderTest, SettingTheDataRangeInPlaceEqualsWritingTheEntryAgain) {
    EntryHeader e = distinctEntry();
    // A nonzero reserved2 makes any patch that writes outside the data range, or any serialize
    // that drops the field, show as a byte difference.
    e.reserved2 = 0x9999;
    struct Range {
        std::uint32_t start;
        std::uint32_t end;
    };
    // Zero, values near the 32-bit top and 0x01000000 with only its top byte set test every byte
    // of both fields landing at 8..15.
    for (const Range range :
         {Range{50, 66}, Range{0, 0}, Range{0xFFFFFFF0u, 0xFFFFFFFFu}, Range{0x01000000, 0x01000001}}) {
        std::uint8_t patched[kEntryHeaderSize];
        e.serialize(patched);
        // setDataRange works on serialized bytes alone and must touch only the two range fields.
        EntryHeader::setDataRange(patched, range.start, range.end);
        EntryHeader moved = e;
        moved.dataStart = range.start;
        moved.dataEnd = range.end;
        std::uint8_t written[kEntryHeaderSize];
        moved.serialize(written);
        EXPECT_EQ(std::vector<std::uint8_t>(patched, patched + kEntryHeaderSize),
                  std::vector<std::uint8_t>(written, written + kEntryHeaderSize))
            << range.start;
    }
}

// Both examples set 0x0041; bits 2-3 hold the cipher code, bits 4-5 the digest code, and the bool
// sets 0x80. Blowfish 0x04, Ripemd160 0x20 and 0x80 on 0x41 give 0xE5.
TEST(EntryFlagsTest, WrittenFlagsMatchTheFormatExamples) {
    EXPECT_EQ(makeEntryFlags(Cipher::Diamond2, Hash::Md5, false), 0x0041);
    EXPECT_EQ(makeEntryFlags(Cipher::Blowfish, Hash::Ripemd160, true), 0x00E5);
    EXPECT_EQ(cipherOf(0x00E5), Cipher::Blowfish);
    EXPECT_EQ(hashOf(0x00E5), Hash::Ripemd160);
}

// The flags' codes are the format's; the enumerations meet them only here.
TEST(EntryFlagsTest, CodesConvertBothWays) {
    struct Case {
        std::uint16_t codeBits;  // bits 2-5 as stored
        Cipher cipher;
        std::optional<Hash> hash;
    };
    // Codes as listed: cipher Diamond2 0, Blowfish 1, Cast128 2, Des 3 in bits 2-3; digest Md5 0,
    // Sha1 1, Ripemd160 2 in bits 4-5.
    const Case cases[] = {
        {0x00, Cipher::Diamond2, Hash::Md5},  {0x04, Cipher::Blowfish, Hash::Md5},
        {0x08, Cipher::Cast128, Hash::Md5},   {0x0C, Cipher::Des, Hash::Md5},
        {0x10, Cipher::Diamond2, Hash::Sha1}, {0x24, Cipher::Blowfish, Hash::Ripemd160},
        {0x3C, Cipher::Des, std::nullopt},  // digest code 3: never written, names no digest
    };
    for (const Case& c : cases) {
        // The 0x0041 base makes flags equal to what makeEntryFlags writes with the bool false, so
        // the reverse check can compare whole values.
        const auto flags = static_cast<std::uint16_t>(0x0041 | c.codeBits);
        EXPECT_EQ(cipherOf(flags), c.cipher) << c.codeBits;
        EXPECT_EQ(hashOf(flags), c.hash) << c.codeBits;
        // Digest code 3 has no Hash to pass back in, so only the reading direction is checked for
        // it.
        if (c.hash) {
            EXPECT_EQ(makeEntryFlags(c.cipher, *c.hash, false), flags) << c.codeBits;
        }
    }
}

// Checks run signature, then version, then marker. The case with both signature and version wrong
// proves the order, and versions 12 and 14 both fail while 13 passes.
TEST(HeaderCheckTest, FirstFailingCheckDecidesInOrder) {
    struct Case {
        const char* name;
        std::uint32_t signature;
        std::uint16_t version;
        std::uint32_t marker;
        HeaderCheck expected;
    };
    const Case cases[] = {
        {"valid", kArchiveSignature, 13, kStructureMarker, HeaderCheck::Ok},
        {"bad signature, rest right", 0x43FF4248, 13, kStructureMarker, HeaderCheck::BadSignature},
        {"bad signature and version", 0, 12, 0, HeaderCheck::BadSignature},
        {"version 12", kArchiveSignature, 12, kStructureMarker, HeaderCheck::BadVersion},
        {"version 14 and bad marker", kArchiveSignature, 14, 0, HeaderCheck::BadVersion},
        {"bad marker", kArchiveSignature, 13, kStructureMarker + 1, HeaderCheck::BadStructure},
    };
    for (const Case& c : cases) {
        // A default header with only the three checked fields set, so no other field can decide
        // the result.
        ArchiveHeader h;
        h.signature = c.signature;
        h.version = c.version;
        h.marker = c.marker;
        EXPECT_EQ(checkHeader(h), c.expected) << c.name;
    }
    EXPECT_EQ(headerCheckMessage(HeaderCheck::BadSignature), "Incorrect signature");
    EXPECT_EQ(headerCheckMessage(HeaderCheck::BadVersion), "Incapable of working with Archive Version");
    EXPECT_EQ(headerCheckMessage(HeaderCheck::BadStructure), "Does not recognize Archive Structure!!");
}

// The header takes bytes 0..49 and member data 50..54, three bytes then two, so the catalogue
// starts at 55. Its length is two entry headers plus name and path bytes: 1+1 for A and 2+3 for
// BB.
TEST(ArchiveComposerTest, LaysOutHeaderDataAndCatalogueInOrder) {
    ArchiveComposer composer;
    const std::vector<std::uint8_t> first = {1, 2, 3};
    const std::vector<std::uint8_t> second = {4, 5};
    composer.addMember(EntryHeader{}, "A", "\\", first);
    composer.addMember(EntryHeader{}, "BB", "\\X\\", second);
    // finish fills the catalogue offset and length into the default header it is given, and
    // checkHeader then passes.
    const std::vector<std::uint8_t> bytes = composer.finish(ArchiveHeader{});

    std::uint8_t head[kArchiveHeaderSize];
    std::copy_n(bytes.begin(), kArchiveHeaderSize, head);
    const ArchiveHeader h = ArchiveHeader::parse(head);
    EXPECT_EQ(checkHeader(h), HeaderCheck::Ok);
    EXPECT_EQ(h.catalogueOffset, 55u);
    EXPECT_EQ(h.catalogueLength, 2 * kEntryHeaderSize + 2 + 5);
    EXPECT_EQ(bytes.size(), h.catalogueOffset + h.catalogueLength);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 50, bytes.begin() + 55),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    std::uint8_t entryBytes[kEntryHeaderSize];
    // The second record starts after the first entry header and its two name and path bytes.
    std::copy_n(bytes.begin() + 55 + kEntryHeaderSize + 2, kEntryHeaderSize, entryBytes);
    const EntryHeader e2 = EntryHeader::parse(entryBytes);
    // 53 is 50 plus the first member's three bytes, and dataEnd 55 is where the catalogue begins.
    EXPECT_EQ(e2.dataStart, 53u);
    EXPECT_EQ(e2.dataEnd, 55u);
    EXPECT_EQ(e2.storedSize, 2u);
    EXPECT_EQ(e2.nameLength, 2u);
    EXPECT_EQ(e2.pathLength, 3u);
    EXPECT_EQ(checkEntryData(e2, h), ArchiveDefect::None);
}

// With no members, finish writes only the 50-byte header. A zero-length catalogue at offset 50
// ends exactly at the file's end, which checkCatalogueRange accepts.
TEST(ArchiveComposerTest, EmptyArchiveIsFiftyBytesWithCatalogueAtFifty) {
    const std::vector<std::uint8_t> bytes = ArchiveComposer().finish(ArchiveHeader{});
    ASSERT_EQ(bytes.size(), kArchiveHeaderSize);
    std::uint8_t head[kArchiveHeaderSize];
    std::copy_n(bytes.begin(), kArchiveHeaderSize, head);
    EXPECT_EQ(ArchiveHeader::parse(head).catalogueOffset, 50u);
    EXPECT_EQ(ArchiveHeader::parse(head).catalogueLength, 0u);
    EXPECT_EQ(checkCatalogueRange(ArchiveHeader::parse(head), bytes.size()), ArchiveDefect::None);
}

}  // namespace
}  // namespace tess
