/*
 * Tests that CatalogueScanner, which reads a descriptor through a caller's buffer, yields the same
 * steps as CatalogueReader, which reads a FILE stream. Each case writes entry bytes to a temporary
 * file and walks it with the reader to get the expected list of Step records. It then walks the
 * same descriptor with the scanner, using buffers of 0, 1000 and 1 MiB bytes, and compares the
 * lists. Further tests check that a failed read gives ReadError with its errno, that the scanner
 * leaves the descriptor's offset alone, and how member keys are built.
 */
#include "archive/catalogue_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "support/result_text.h"

namespace tess {
namespace {

// One step of a walk, with what it read; the defaulted == lets a difference in any field between
// the reader and the scanner fail the comparison.
struct Step {
    CatalogueReader::Step step;
    std::uint64_t position = 0;  // of the next entry, after the step
    std::uint32_t fileSize = 0;
    std::string name;
    std::string path;
    ArchiveDefect defect = ArchiveDefect::None;
    std::string error;  // after a ReadError: its code and errno

    bool operator==(const Step&) const = default;
};

// Lets gtest print a mismatching Step, with its enums shown as ints.
std::ostream& operator<<(std::ostream& out, const Step& s) {
    return out << "{step " << static_cast<int>(s.step) << ", at " << s.position << ", size " << s.fileSize << ", '"
               << s.name << "', '" << s.path << "', defect " << static_cast<int>(s.defect) << ", error " << s.error
               << "}";
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The flush pushes the written bytes to the descriptor, so the scanner, reading through fileno
// rather than the stream, sees them too.
FilePtr fileWith(const std::vector<std::uint8_t>& bytes) {
    FilePtr file(std::tmpfile(), &std::fclose);
    EXPECT_TRUE(file);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    EXPECT_EQ(std::fflush(file.get()), 0);
    return file;
}

// Only a ReadError carries error text; every other step records an empty string, which matches the
// cases' "".
std::string readError(CatalogueReader::Step step, const Error& error) {
    return step == CatalogueReader::Step::ReadError ? test::errorText(error) : std::string();
}

// Every step up to and including the first that is not an entry.
std::vector<Step> readerSteps(std::FILE* file, std::uint64_t begin, std::uint64_t end) {
    CatalogueReader reader(file, begin, end);
    std::vector<Step> steps;
    StoredEntry entry;
    for (;;) {
        const CatalogueReader::Step step = reader.next(entry);
        if (step != CatalogueReader::Step::Entry) {
            // The final record takes its position, defect and error from the reader; size, name
            // and path stay empty.
            steps.push_back({step, reader.position(), 0, {}, {}, reader.defect(), readError(step, reader.error())});
            return steps;
        }
        steps.push_back({step, reader.position(), entry.header.fileSize, entry.name, entry.path, {}, {}});
    }
}

// Same walk as readerSteps, but over a raw descriptor with a buffer of the given size.
std::vector<Step> scannerSteps(int fd, std::uint64_t begin, std::uint64_t end, std::size_t bufferSize) {
    std::vector<std::uint8_t> buffer(bufferSize);
    CatalogueScanner scanner(fd, begin, end, buffer);
    std::vector<Step> steps;
    EntryHeader header;
    std::string_view name;
    std::string_view path;
    for (;;) {
        const CatalogueReader::Step step = scanner.next(header, name, path);
        if (step != CatalogueReader::Step::Entry) {
            steps.push_back({step, scanner.position(), 0, {}, {}, scanner.defect(), readError(step, scanner.error())});
            return steps;
        }
        // The name and path views are copied at once, so the record does not depend on them after
        // the next call.
        steps.push_back({step, scanner.position(), header.fileSize, std::string(name), std::string(path), {}, {}});
    }
}

// Sets only the two lengths and the file size; every other header field keeps its default.
EntryHeader headerOf(std::size_t name, std::size_t path, std::uint32_t fileSize) {
    EntryHeader header;
    header.nameLength = static_cast<std::uint16_t>(name);
    header.pathLength = static_cast<std::uint16_t>(path);
    header.fileSize = fileSize;
    return header;
}

// Entries of every name length from 0 to the largest, so that entries end at
// every place of a small buffer.
std::vector<std::uint8_t> manyEntries() {
    std::vector<std::uint8_t> bytes;
    // With i stepping by 7, i = 21 gives a name of 21 'V' characters, a path of 8 backslashes (21
    // % 13) and a fileSize of 21, so each entry can be told apart.
    for (std::size_t i = 0; i <= kMaxNameLength; i += 7) {
        const std::string name(i, static_cast<char>('A' + i % 26));
        const std::string path(i % 13, '\\');
        appendEntryBytes(bytes, headerOf(name.size(), path.size(), static_cast<std::uint32_t>(i)), name, path);
    }
    // The last entry has both its name and its path at the largest allowed length.
    const std::string longest(kMaxNameLength, 'z');
    appendEntryBytes(bytes, headerOf(longest.size(), longest.size(), 1), longest, longest);
    return bytes;
}

TEST(CatalogueScannerTest, StepsAsTheStreamReaderDoesOverWholeAndDamagedCatalogues) {
    const std::vector<std::uint8_t> entries = manyEntries();
    std::vector<std::uint8_t> tooLong;
    appendEntryBytes(tooLong, headerOf(3, 0, 1), "one", "");
    // A valid entry comes first, so the damage is only found after one Entry step.
    appendEntryBytes(tooLong, headerOf(kMaxNameLength + 1, 0, 2), std::string(kMaxNameLength + 1, 'x'), "");
    std::vector<std::uint8_t> pathTooLong;
    appendEntryBytes(pathTooLong, headerOf(1, kMaxNameLength + 1, 2), "x", std::string(kMaxNameLength + 1, 'p'));
    // 50 bytes before the catalogue, as in an archive.
    std::vector<std::uint8_t> offset(50 + entries.size(), 0xEE);
    std::copy(entries.begin(), entries.end(), offset.begin() + 50);

    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        std::uint64_t begin;
        std::uint64_t end;
        CatalogueReader::Step last;
        ArchiveDefect defect;
        const char* error;
    };
    using S = CatalogueReader::Step;
    // "ends inside a header" stops the range kMaxNameLength * 2 + 10 bytes early: before the
    // longest entry's name and path and 10 more bytes. "file shorter than the walk" asks for 700
    // bytes past the file's end, which gives a ReadError rather than Damaged.
    const Case cases[] = {
        {"whole", entries, 0, entries.size(), S::End, ArchiveDefect::None, ""},
        {"from an offset", offset, 50, offset.size(), S::End, ArchiveDefect::None, ""},
        {"empty", entries, 0, 0, S::End, ArchiveDefect::None, ""},
        {"ends inside a header", entries, 0, entries.size() - kMaxNameLength * 2 - 10, S::Damaged,
         ArchiveDefect::EntryOverrun, ""},
        {"ends inside a name", entries, 0, entries.size() - 1, S::Damaged, ArchiveDefect::EntryOverrun, ""},
        {"name too long", tooLong, 0, tooLong.size(), S::Damaged, ArchiveDefect::NameTooLong, ""},
        {"path too long", pathTooLong, 0, pathTooLong.size(), S::Damaged, ArchiveDefect::NameTooLong, ""},
        {"file shorter than the walk", entries, 0, entries.size() + 700, S::ReadError, ArchiveDefect::None,
         "UnexpectedEnd"},
    };
    for (const Case& c : cases) {
        const FilePtr file = fileWith(c.bytes);
        const std::vector<Step> expected = readerSteps(file.get(), c.begin, c.end);
        // These checks confirm that the reader's own result is what the case expects before it
        // serves as the reference.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected.back().step, c.last) << c.what;
        EXPECT_EQ(expected.back().defect, c.defect) << c.what;
        EXPECT_EQ(expected.back().error, c.error) << c.what;
        // None (the scanner's own, one entry at most), one that splits
        // entries, and a large one.
        for (const std::size_t bufferSize : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20}) {
            EXPECT_EQ(scannerSteps(::fileno(file.get()), c.begin, c.end, bufferSize), expected)
                << c.what << ", buffer " << bufferSize;
        }
    }
}

// Descriptor -1 makes the first read fail with EBADF, so the walk ends at once with a single
// ReadError.
TEST(CatalogueScannerTest, AFailedReadIsAReadErrorWithItsErrno) {
    const std::vector<std::uint8_t> entries = manyEntries();
    const std::vector<Step> steps = scannerSteps(-1, 0, entries.size(), 0);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step, CatalogueReader::Step::ReadError);
    EXPECT_EQ(steps[0].error, "Io EBADF");
}

TEST(CatalogueScannerTest, LeavesTheDescriptorsPositionAlone) {
    const std::vector<std::uint8_t> entries = manyEntries();
    const FilePtr file = fileWith(entries);
    // The offset is set to 17 before the walk; after a full walk it must still be 17.
    ASSERT_EQ(::lseek(::fileno(file.get()), 17, SEEK_SET), 17);
    const std::vector<Step> steps = scannerSteps(::fileno(file.get()), 0, entries.size(), 0);
    EXPECT_EQ(steps.back().step, CatalogueReader::Step::End);
    EXPECT_EQ(::lseek(::fileno(file.get()), 0, SEEK_CUR), 17);
}

TEST(MemberKeyTest, AssignedKeyIsPathThenNameEachCutAtItsFirstZeroByte) {
    struct Case {
        std::string_view name;
        std::string_view path;
        std::string_view key;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"FILE.TXT", "\\DIR\\", "\\DIR\\FILE.TXT"},
        {"FILE.TXT\0junk"sv, "\\DIR\\\0more"sv, "\\DIR\\FILE.TXT"},
        {"", "", ""},
        {"\0"sv, "\\A\\", "\\A\\"},
    };
    // The key starts out longer than any result, so each assignment must replace its whole
    // content.
    std::string key = "left over from before, longer than any key here";
    for (const Case& c : cases) {
        assignMemberKey(key, c.name, c.path);
        EXPECT_EQ(key, c.key);
        // Both the in-place form and the returning form must give the same key, path first and
        // then name, each cut at its first zero byte.
        EXPECT_EQ(memberKeyFrom(c.name, c.path), c.key);
    }
}

}  // namespace
}  // namespace tess
