#include "platform/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <functional>
#include <map>

#include "platform/temp_folder.h"

namespace tess {
namespace {

using test::TempFolder;

// Keys results by name so cases can be looked up; duplicate names would collapse into one key,
// which the caller's size check would catch.
std::map<std::string, DirEntry> byName(const std::vector<DirEntry>& entries) {
    std::map<std::string, DirEntry> out;
    for (const DirEntry& e : entries) out[e.name] = e;
    return out;
}

// make builds the entry in the folder under the given name; attributes is the word expected back.
struct AttributeCase {
    const char* name;
    std::function<void(const TempFolder&, const std::string&)> make;
    std::uint32_t attributes;
};

// Expected words: a plain file is 0x20, and read-only mode adds 0x01. A leading dot adds 0x02 to
// files and directories alike, and a directory has 0x10 instead of 0x20. All three links,
// including the one to a directory, and the fifo get 0x04 alone, so links are not followed.
TEST(DirectorySearch, MapsEntryKindsToAttributeWords) {
    TempFolder folder;
    const AttributeCase cases[] = {
        {"plain.txt", [](const TempFolder& f, const std::string& n) { f.write(n, "abc"); }, 0x20},
        {"locked.txt",
         [](const TempFolder& f, const std::string& n) {
             f.write(n, "abc");
             chmod((f.path() / n).c_str(), 0444);
         },
         0x21},
        {".hidden", [](const TempFolder& f, const std::string& n) { f.write(n, "abc"); }, 0x22},
        {"sub", [](const TempFolder& f, const std::string& n) { mkdir((f.path() / n).c_str(), 0755); }, 0x10},
        {".git", [](const TempFolder& f, const std::string& n) { mkdir((f.path() / n).c_str(), 0755); }, 0x12},
        {"link-to-file",
         [](const TempFolder& f, const std::string& n) { symlink("plain.txt", (f.path() / n).c_str()); }, 0x04},
        {"link-to-dir", [](const TempFolder& f, const std::string& n) { symlink("sub", (f.path() / n).c_str()); },
         0x04},
        {"dangling", [](const TempFolder& f, const std::string& n) { symlink("nowhere", (f.path() / n).c_str()); },
         0x04},
        {"pipe", [](const TempFolder& f, const std::string& n) { mkfifo((f.path() / n).c_str(), 0644); }, 0x04},
    };
    for (const AttributeCase& c : cases) c.make(folder, c.name);

    const auto found = byName(searchDirectory(folder.dir() + "*.*"));
    // A count equal to the cases shows nothing extra is listed; . and .. are checked by name
    // below.
    EXPECT_EQ(found.size(), std::size(cases));
    for (const AttributeCase& c : cases) {
        ASSERT_TRUE(found.count(c.name)) << c.name;
        EXPECT_EQ(found.at(c.name).attributes, c.attributes) << c.name;
    }
    EXPECT_EQ(found.count("."), 0u);
    EXPECT_EQ(found.count(".."), 0u);
    EXPECT_EQ(found.at("plain.txt").size, 3u);
}

TEST(DirectorySearch, ReportsEntriesSortedByName) {
    TempFolder folder;
    for (const char* n : {"c", "a.txt", "B", "b"}) folder.write(n, "");
    std::vector<std::string> names;
    for (const DirEntry& e : searchDirectory(folder.dir() + "*.*")) names.push_back(e.name);
    // Order is by byte value, so upper-case B sorts before every lower-case name.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a.txt", "b", "c"}));
}

TEST(DirectorySearch, NameWithoutWildcardsFindsThatEntryAlone) {
    TempFolder folder;
    folder.write("one.txt", "12345");
    folder.write("two.txt", "");
    const auto found = searchDirectory(folder.dir() + "one.txt");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "one.txt");
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_EQ(found[0].attributes, 0x20u);
    // A missing name and a missing folder both give an empty list, with nothing thrown.
    EXPECT_TRUE(searchDirectory(folder.dir() + "missing.txt").empty());
    EXPECT_TRUE(searchDirectory(folder.dir() + "nowhere/*.*").empty());
}

TEST(DirectorySearch, SaysWhyAFolderCouldNotBeSearched) {
    TempFolder folder;
    folder.write("one.txt", "x");
    struct ErrorCase {
        std::string pattern;
        int error;
    };
    const ErrorCase cases[] = {
        {folder.dir() + "*.*", 0},
        {folder.dir() + "missing.txt", 0},  // nothing of that name: no failure
        {folder.dir() + "nowhere/*.*", ENOENT},
        {folder.dir() + "one.txt/*.*", ENOTDIR},
        {folder.dir() + std::string(PATH_MAX, 'd') + "/*.*", ENAMETOOLONG},
        {folder.dir() + std::string(PATH_MAX, 'd'), ENAMETOOLONG},
    };
    for (const ErrorCase& c : cases) {
        // Preset to -1, so each case also shows that the search writes the value, including 0 when
        // nothing matched.
        int error = -1;
        searchDirectory(c.pattern, &error);
        EXPECT_EQ(error, c.error) << c.pattern.substr(0, 80);
    }
}

// tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean 2024 and May; tm_isdst -1 lets
// mktime choose daylight saving, giving local time.
TEST(DirectorySearch, DosDateAndTimeReadBackAsTheLocalInstant) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 7;
    tm.tm_hour = 13;
    tm.tm_min = 33;
    tm.tm_sec = 10;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    // Worked: date = (2024-1980)<<9 | 5<<5 | 7 = 0x5800+0xA0+7 = 0x58A7; time = 13<<11 | 33<<5 |
    // 10/2 = 0x6800+0x420+5 = 0x6C25.
    EXPECT_EQ(fromDosDateTime(0x58A7, 0x6C25), when);
    // The round trip is exact because the seconds are even, and the time word stores seconds in
    // twos.
    const DosDateTime back = toDosDateTime(fromDosDateTime(0x58A7, 0x6C25));
    EXPECT_EQ(back.date, 0x58A7);
    EXPECT_EQ(back.time, 0x6C25);
    // Out-of-range fields (month 0, day 0) are held to the nearest valid day.
    EXPECT_EQ(toDosDateTime(fromDosDateTime(0x0000, 0x0000)).date, 0x21);
}

TEST(DirectorySearch, WildcardSelectsMatchingNames) {
    TempFolder folder;
    for (const char* n : {"a.txt", "b.TXT", "c.doc", "README"}) folder.write(n, "");
    std::vector<std::string> names;
    for (const DirEntry& e : searchDirectory(folder.dir() + "*.txt")) names.push_back(e.name);
    // b.TXT matches *.txt, so the extension is compared without case; c.doc and README are left
    // out.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT"}));
}

TEST(DirectorySearch, ModificationTimeBecomesDosDateAndTime) {
    TempFolder folder;
    folder.write("dated", "");
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 7;
    tm.tm_hour = 13;
    tm.tm_min = 33;
    tm.tm_sec = 10;
    tm.tm_isdst = -1;
    const std::time_t when = mktime(&tm);
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Sets both access and modification time to that local instant; the search must then give the
    // same words as the conversion above.
    ASSERT_EQ(utimensat(AT_FDCWD, (folder.path() / "dated").c_str(), times, 0), 0);
    const auto found = searchDirectory(folder.dir() + "dated");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dosDate, 0x58A7);  // 2024-05-07
    EXPECT_EQ(found[0].dosTime, 0x6C25);  // 13:33:10
}

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// The rows show the rules. *.* also takes names with no dot or a leading dot, and report.* takes
// report. ? is exactly one character. * may span dots, but a literal after it must end the name,
// so *.txt misses a.txt.bak and r*t misses reports. An empty pattern matches nothing.
TEST(Wildcard, FollowsTheWindowsSearchRules) {
    const WildcardCase cases[] = {
        {"*.*", "README", true},      {"*.*", "a.b.c", true},   {"*.*", ".hidden", true},
        {"*", "anything", true},      {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},         {"a?c", "ac", false},     {"a*.*", "abc", true},
        {"report.*", "report", true}, {"r*t", "report", true},  {"r*t", "reports", false},
        {"*.tx?", "x.txt", true},     {"", "x", false},         {"*a*b*", "xxaxxbxx", true},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosDateTime, ClampsToTheFormatsRange) {
    std::tm tm{};
    tm.tm_year = 1975 - 1900;
    // tm_mon stays 0, so this is 1 January 1975 at midnight.
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    const DosDateTime early = toDosDateTime(mktime(&tm));
    // Worked: 0x21 = 0<<9 | 1<<5 | 1, year 0 being 1980.
    EXPECT_EQ(early.date, 0x21);  // 1980-01-01
    EXPECT_EQ(early.time, 0);
    tm.tm_year = 2200 - 1900;
    const DosDateTime late = toDosDateTime(mktime(&tm));
    // The late end is year field 127, which is 2107, on 31 December at 23:59, with 29 two-second
    // units giving 58 seconds.
    EXPECT_EQ(late.date, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(late.time, (23 << 11) | (59 << 5) | 29);
}

}  // namespace
}  // namespace tess
