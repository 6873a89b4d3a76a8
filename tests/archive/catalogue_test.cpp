#include "archive/catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "archive/key_index.h"

namespace tess {
namespace {

EntryHeader withSize(std::uint32_t stored) {
    EntryHeader h;
    h.storedSize = stored;
    return h;
}

TEST(HeaderListTest, FindIgnoresCaseAndReturnsTheFirstMatch) {
    HeaderList list;
    list.append(withSize(1), "\\DOCS\\A.TXT");
    list.append(withSize(2), "\\docs\\a.txt");
    list.append(withSize(3), "\\B.TXT");
    ASSERT_NE(list.find("\\Docs\\A.txt"), nullptr);
    EXPECT_EQ(list.find("\\Docs\\A.txt")->storedSize, 1u);
    EXPECT_EQ(list.find("\\b.txt")->storedSize, 3u);
    EXPECT_EQ(list.find("\\C.TXT"), nullptr);
}

TEST(HeaderListTest, DuplicateChainKeepsListOrderThroughRemovalsAndAppends) {
    // The chain of one key is appended at its tail; removing the tail item
    // must leave the next append after the new last one.
    HeaderList list;
    list.append(withSize(1), "\\K");
    list.append(withSize(2), "\\k");
    list.append(withSize(3), "\\K");
    EXPECT_TRUE(list.remove("\\k"));  // the middle one
    EXPECT_TRUE(list.remove("\\K"));  // the head
    list.append(withSize(4), "\\K");
    EXPECT_EQ(list.find("\\K")->storedSize, 3u);
    EXPECT_TRUE(list.remove("\\K"));  // 3
    EXPECT_EQ(list.find("\\K")->storedSize, 4u);
    list.append(withSize(5), "\\k");
    EXPECT_TRUE(list.remove("\\K"));  // 4, the head and not the tail
    EXPECT_EQ(list.find("\\K")->storedSize, 5u);
    EXPECT_TRUE(list.remove("\\k"));
    EXPECT_EQ(list.find("\\K"), nullptr);
    EXPECT_EQ(list.size(), 0u);
}

TEST(HeaderListTest, ManyItemsOfOneKeyStayInOrder) {
    HeaderList list;
    constexpr std::uint32_t kCount = 40000;
    for (std::uint32_t i = 0; i < kCount; ++i) list.append(withSize(i), "\\SAME.TXT");
    ASSERT_EQ(list.size(), kCount);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(list.find("\\same.txt")->storedSize, i);
        ASSERT_TRUE(list.remove("\\SAME.TXT"));
    }
    list.append(withSize(kCount), "\\SAME.TXT");
    EXPECT_EQ(list.items().back().header.storedSize, kCount);
    EXPECT_EQ(list.size(), kCount - 2);
}

TEST(HeaderListTest, RemoveIsExactAndKeepsTheOrder) {
    HeaderList list;
    list.append(withSize(1), "\\A");
    list.append(withSize(2), "\\a");
    list.append(withSize(3), "\\B");
    list.append(withSize(4), "\\A");
    EXPECT_FALSE(list.remove("\\b"));  // case differs: nothing removed
    EXPECT_TRUE(list.remove("\\a"));
    EXPECT_TRUE(list.remove("\\A"));  // the first "\A" only
    std::vector<std::uint32_t> left;
    for (const auto& item : list.items()) left.push_back(item.header.storedSize);
    EXPECT_EQ(left, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(list.find("\\a")->storedSize, 4u);  // the index follows the removals
    EXPECT_TRUE(list.remove("\\A"));
    EXPECT_EQ(list.find("\\a"), nullptr);
    EXPECT_FALSE(list.remove("\\A"));
}

// An archive made elsewhere may hold one key many times: each entry is
// removed on its own, in any order, the others keeping their order and the
// first of the key still found first.
TEST(HeaderListTest, RemovingAnItemTakesExactlyThatEntry) {
    HeaderList list;
    std::vector<const HeaderList::Item*> items;
    for (std::uint32_t i = 0; i < 6; ++i)
        items.push_back(list.append(withSize(i), i % 2 != 0 ? "\\k" : "\\K", {i == 5, 100 * i}));
    list.append(withSize(50), "\\OTHER");
    EXPECT_EQ(items[5]->place(), (EntryPlace{true, 500}));
    EXPECT_TRUE(list.remove(items[2]));  // inside the chain
    EXPECT_TRUE(list.remove(items[0]));  // its head
    EXPECT_EQ(list.find("\\K")->storedSize, 1u);
    EXPECT_TRUE(list.remove(items[5]));  // its tail
    list.append(withSize(9), "\\K");     // goes after the new tail
    std::vector<std::uint32_t> left;
    for (const auto& item : list.items()) left.push_back(item.header.storedSize);
    EXPECT_EQ(left, (std::vector<std::uint32_t>{1, 3, 4, 50, 9}));
    EXPECT_TRUE(list.remove("\\K"));  // exact: the first of that letter case is now 4
    EXPECT_EQ(list.find("\\k")->storedSize, 1u);
    EXPECT_TRUE(list.remove(items[1]));
    EXPECT_TRUE(list.remove(items[3]));
    EXPECT_EQ(list.find("\\k")->storedSize, 9u);
}

TEST(HeaderListTest, ItemsOfOneKeyRemovedInAnyOrderKeepTheRestInOrder) {
    HeaderList list;
    constexpr std::uint32_t kCount = 40000;
    std::vector<const HeaderList::Item*> items;
    for (std::uint32_t i = 0; i < kCount; ++i) items.push_back(list.append(withSize(i), "\\SAME.TXT"));
    // Every other one, from the end: each removal finds its own item at once.
    for (std::uint32_t i = kCount; i-- > 0;) {
        if (i % 2 == 1) {
            ASSERT_TRUE(list.remove(items[i]));
        }
    }
    ASSERT_EQ(list.size(), kCount / 2);
    std::uint32_t expected = 0;
    for (const auto& item : list.items()) {
        ASSERT_EQ(item.header.storedSize, expected);
        expected += 2;
    }
    ASSERT_TRUE(list.remove(items[0]));
    EXPECT_EQ(list.find("\\same.txt")->storedSize, 2u);
}

// A delete right after the open removes items the index has not taken in
// yet; the look-ups made afterwards must never see them.
TEST(HeaderListTest, ItemsRemovedBeforeAnyLookUpStayOut) {
    HeaderList list;
    std::vector<const HeaderList::Item*> items;
    for (std::uint32_t i = 0; i < 5; ++i) items.push_back(list.append(withSize(i), i < 3 ? "\\A" : "\\B"));
    EXPECT_TRUE(list.remove(items[0]));   // the first of its key
    EXPECT_FALSE(list.remove(items[0]));  // only once
    EXPECT_TRUE(list.remove(items[4]));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.find("\\a")->storedSize, 1u);
    EXPECT_EQ(list.find("\\B")->storedSize, 3u);
    EXPECT_TRUE(list.remove(items[3]));  // now through the index
    EXPECT_EQ(list.find("\\B"), nullptr);
    EXPECT_TRUE(list.remove("\\A"));
    EXPECT_EQ(list.find("\\A")->storedSize, 2u);
    std::vector<std::uint32_t> left;
    for (const auto& item : list.items()) left.push_back(item.header.storedSize);
    EXPECT_EQ(left, (std::vector<std::uint32_t>{2}));
}

// The saved items' count and stored size are kept as items come and go, by
// every kind of removal, and always equal a walk over the items.
TEST(HeaderListTest, KeepsTheSavedItemsCountAndSizeThroughEveryChange) {
    HeaderList list;
    std::vector<const HeaderList::Item*> items;
    const auto check = [&list](const char* step) {
        std::size_t count = 0;
        std::uint64_t size = 0;
        for (const HeaderList::Item& item : list.items()) {
            if (item.place().pending) continue;
            ++count;
            size += item.header.storedSize;
        }
        EXPECT_EQ(list.savedCount(), count) << step;
        EXPECT_EQ(list.savedStoredSize(), size) << step;
    };
    for (std::uint32_t i = 0; i < 6; ++i)
        items.push_back(list.append(withSize(10 + i), i % 2 ? "\\ODD" : "\\EVEN", {i == 5, 100u * i}));
    check("appended");
    EXPECT_EQ(list.savedCount(), 5u);
    list.remove(items[0]);  // marked only: no look-up yet
    check("removed before the index");
    list.remove(items[5]);  // a pending one
    check("pending removed");
    EXPECT_TRUE(list.remove("\\ODD"));  // through the index: items[1]
    check("removed by key");
    list.remove(items[2]);
    check("removed through the index");
    EXPECT_FALSE(list.remove(items[2]));  // only once
    check("removed twice");
    items.push_back(list.append(withSize(7), "\\NEW", {false, 900}));
    check("appended after removals");
    list.clear();
    check("cleared");
    EXPECT_EQ(list.savedCount(), 0u);
}

// The index is made at the first look-up and takes in later appends at the
// next one; an item of another list is never removed.
TEST(HeaderListTest, LookUpsBetweenAppendsSeeEveryItem) {
    HeaderList list;
    const HeaderList::Item* first = list.append(withSize(1), "\\A");
    EXPECT_EQ(list.find("\\a")->storedSize, 1u);
    list.append(withSize(2), "\\a");
    const HeaderList::Item* b = list.append(withSize(3), "\\B");
    EXPECT_EQ(list.find("\\b")->storedSize, 3u);
    EXPECT_TRUE(list.remove(first));
    EXPECT_EQ(list.find("\\A")->storedSize, 2u);
    EXPECT_FALSE(list.remove(first));  // already gone
    HeaderList other;
    other.append(withSize(9), "\\B");
    EXPECT_FALSE(other.remove(b));
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(list.items().back().header.storedSize, 3u);
    EXPECT_EQ(list.size(), 2u);
}

TEST(MemberListTest, RowsShareTheirEntrysKeyOrKeepTheirOwn) {
    HeaderList headers;
    const HeaderList::Item* a = headers.append(withSize(1), "\\A.TXT", {true, 40});
    MemberList rows;
    rows.insertTop(a);
    rows.insertTop("\\BEING-ADDED.TXT");
    rows.insertTop("\\A.TXT", a);
    EXPECT_EQ(rows.keyAt(2).data(), a->key.data());  // no copy of the key
    EXPECT_EQ(rows.keyAt(0).data(), a->key.data());
    EXPECT_EQ(rows.keyAt(1), "\\BEING-ADDED.TXT");
    EXPECT_EQ(rows.memberAt(0).place, (EntryPlace{true, 40}));
    EXPECT_FALSE(rows.memberAt(1).place.has_value());
    rows.setSelected(1, true);
    EXPECT_EQ(rows.lastSelectedKey(), "\\BEING-ADDED.TXT");
    rows.removeRows({0});
    EXPECT_EQ(rows.keyAt(0), "\\BEING-ADDED.TXT");
    EXPECT_EQ(rows.keyAt(1), "\\A.TXT");
}

// Offsets are filed under part of their key's hash: entries of keys whose
// hashes share it are told apart by the caller's confirmation, and the first
// entry added of a key is still offered first.
TEST(OffsetIndexTest, SharedHashBitsOnlyCostAConfirmation) {
    const std::uint64_t one = hashKey("\\ONE.TXT", false);
    const std::uint64_t twin = one ^ 0x0000000500000005u;  // the same 32 bits once folded
    OffsetIndex index;
    index.add(one, 10);
    index.add(twin, 20);
    index.add(one, 30);
    index.add(hashKey("\\OTHER.TXT", false), 40);
    auto isOne = [](std::uint64_t offset) { return offset == 10 || offset == 30; };
    auto isTwin = [](std::uint64_t offset) { return offset == 20; };
    EXPECT_EQ(index.find(one, isOne), std::optional<std::uint64_t>(10));
    EXPECT_EQ(index.find(twin, isTwin), std::optional<std::uint64_t>(20));
    EXPECT_EQ(index.find(one, [](std::uint64_t offset) { return offset == 30; }), std::optional<std::uint64_t>(30));
    EXPECT_EQ(index.find(hashKey("\\MISSING.TXT", false), isOne), std::nullopt);
    for (std::uint64_t i = 0; i < 5000; ++i) index.add(hashKey("\\F" + std::to_string(i), false), 100 + i);
    EXPECT_EQ(index.find(hashKey("\\F4321", false), [](std::uint64_t offset) { return offset == 4421; }),
              std::optional<std::uint64_t>(4421));
    EXPECT_EQ(index.find(one, isOne), std::optional<std::uint64_t>(10));
}

TEST(DeleteListTest, NamesEntriesByTheirPlaceInTheSavedCatalogue) {
    DeleteList deleted;
    deleted.append("\\A.TXT", 120);
    EXPECT_TRUE(deleted.contains(120));
    EXPECT_FALSE(deleted.contains(0));  // another entry, whatever its key
    EXPECT_EQ(deleted.keys(), (std::vector<std::string>{"\\A.TXT"}));
    deleted.append("\\C.TXT", 300);
    deleted.append("\\B.TXT", 4);
    EXPECT_EQ(deleted.sortedOffsets(), (std::vector<std::uint64_t>{4, 120, 300}));
    deleted.clear();
    EXPECT_FALSE(deleted.contains(120));
    EXPECT_TRUE(deleted.keys().empty());
}

TEST(MemberListTest, InsertsAtTheTopAndFindsTheLastSelectedRow) {
    MemberList rows;
    rows.insertTop("A");
    rows.insertTop("B");
    rows.insertTop("C");
    EXPECT_EQ(rows.keyAt(0), "C");
    EXPECT_EQ(rows.keyAt(2), "A");
    EXPECT_EQ(rows.lastSelectedKey(), "");
    rows.setSelected(0, true);
    rows.setSelected(1, true);
    EXPECT_EQ(rows.lastSelectedKey(), "B");
    EXPECT_EQ(rows.selectedRows(), (std::vector<std::size_t>{0, 1}));
    rows.removeAt(1);
    EXPECT_EQ(rows.keyAt(1), "A");
    rows.selectAll(false);
    EXPECT_TRUE(rows.selectedRows().empty());
}

TEST(MemberListTest, RemovingRowsKeepsTheOthersInOrderWithTheirSelection) {
    MemberList rows;
    for (const char* key : {"E", "D", "C", "B", "A"}) rows.insertTop(key);  // rows read A..E
    rows.setSelected(1, true);
    rows.setSelected(3, true);
    rows.removeRows({0, 2, 4});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.keyAt(0), "B");
    EXPECT_EQ(rows.keyAt(1), "D");
    EXPECT_TRUE(rows.isSelected(0));
    EXPECT_TRUE(rows.isSelected(1));
}

TEST(FoldedKeysTest, RowsContainingATextInAnyLetterCase) {
    MemberList rows;
    // Keys from elsewhere may hold small letters; bytes beyond ASCII stay as they are.
    const char* keys[] = {"\\OTHER",     "\\note-2.txt",        "",      "\\PHOTO.BIN",
                          "\\NOTES.TXT", "\\\xC3\xA9T\xC3\xA9", "\\AAB", "\\ABAB.X"};
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) rows.insertTop(*it);  // rows read as listed
    FoldedKeys folded;
    folded.build(rows);
    ASSERT_EQ(folded.rows(), rows.size());
    struct Case {
        const char* upperText;
        std::vector<std::uint32_t> rows;
    };
    const Case cases[] = {
        {"NOTE", {1, 4}},
        {"E-2.T", {1}},
        {"\\N", {1, 4}},
        {"AB", {6, 7}},  // a candidate that fails, then one that holds
        {"ABX", {}},
        {"N\\N", {}},  // never across the end of one key and the start of the next
        {"R\\", {}},
        {"\xC3\xA9T", {5}},
        {"\xC3\x89T", {}},  // only ASCII letters fold
        {"", {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(folded.rowsContaining(c.upperText), c.rows) << c.upperText;

    // Within a shorter text's rows only, even when others would match.
    const std::vector<std::uint32_t> note = folded.rowsContaining("NOTE");
    EXPECT_EQ(folded.rowsContaining("NOTES", &note), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(folded.rowsContaining("O", &note), note);
    EXPECT_EQ(folded.rowsContaining("O").size(), 4u);
    folded.clear();
    EXPECT_EQ(folded.rows(), 0u);
    EXPECT_TRUE(folded.rowsContaining("O").empty());
}

// The count of selected rows is kept through every change of the rows and
// the selection, and the selected rows are visited in order: the window
// relies on both instead of walking a million rows.
TEST(MemberListTest, KeepsTheCountOfSelectedRowsThroughEveryChange) {
    MemberList rows;
    for (const char* key : {"H", "G", "F", "E", "D", "C", "B", "A"}) rows.insertTop(key);  // rows read A..H
    const auto selected = [&rows] {
        std::string keys;
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows.isSelected(row)) keys += rows.keyAt(row);
        return keys;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* keys;  // the selected rows' keys, in order
    };
    const Step steps[] = {
        {"one row", [&] { rows.setSelected(2, true); }, "C"},
        {"the same row again", [&] { rows.setSelected(2, true); }, "C"},
        {"a range over it", [&] { rows.setSelectedRange(1, 4, true); }, "BCDE"},
        {"a range past the end", [&] { rows.setSelectedRange(6, 100, true); }, "BCDEGH"},
        {"a range taken out", [&] { rows.setSelectedRange(3, 6, false); }, "BCH"},
        {"an empty range", [&] { rows.setSelectedRange(5, 4, true); }, "BCH"},
        {"a range beyond the rows", [&] { rows.setSelectedRange(8, 9, true); }, "BCH"},
        {"a row deselected twice",
         [&] {
             rows.setSelected(1, false);
             rows.setSelected(1, false);
         },
         "CH"},
        {"a selected row removed", [&] { rows.removeAt(2); }, "H"},  // rows read A B D E F G H
        {"all", [&] { rows.selectAll(true); }, "ABDEFGH"},
        {"one out of all", [&] { rows.setSelected(3, false); }, "ABDFGH"},
        {"a new row on top", [&] { rows.insertTop("N"); }, "ABDFGH"},  // unselected
        {"marked rows removed",
         [&] {
             rows.removeRows({0, 1, 3, 5});
         },
         "BGH"},
        {"none", [&] { rows.selectAll(false); }, ""},
        {"the last row", [&] { rows.setSelected(rows.size() - 1, true); }, "H"},
        {"cleared", [&] { rows.clear(); }, ""},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(selected(), step.keys) << step.what;
        EXPECT_EQ(rows.selectedCount(), std::string_view(step.keys).size()) << step.what;
        std::string visited;
        std::size_t previous = 0;
        rows.forEachSelected([&](std::size_t row) {
            EXPECT_TRUE(visited.empty() || row > previous) << step.what;
            previous = row;
            visited += rows.keyAt(row);
        });
        EXPECT_EQ(visited, step.keys) << step.what;
        EXPECT_EQ(rows.selectedRows().size(), rows.selectedCount()) << step.what;
        EXPECT_EQ(rows.lastSelectedKey(), visited.empty() ? "" : visited.substr(visited.size() - 1)) << step.what;
    }
}

// Keys longer than the room made for them at first, and a second build after
// the rows changed, which must not keep anything of the first.
TEST(FoldedKeysTest, LongKeysAndARebuild) {
    MemberList rows;
    const std::string longKey = "\\" + std::string(300, 'x') + "\\Needle.txt";
    for (int i = 0; i < 50; ++i) rows.insertTop("\\" + std::string(200, 'a') + std::to_string(i));
    rows.insertTop(longKey);
    FoldedKeys folded;
    folded.build(rows);
    EXPECT_EQ(folded.rowsContaining("NEEDLE.TXT"), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(folded.rowsContaining("A49"), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(folded.rowsContaining(std::string(201, 'A')).size(), 0u);
    EXPECT_EQ(folded.rowsContaining("A1").size(), 11u);  // 1 and 10..19

    rows.removeAt(0);
    rows.insertTop("\\SHORT");
    folded.build(rows);
    ASSERT_EQ(folded.rows(), rows.size());
    EXPECT_TRUE(folded.rowsContaining("NEEDLE").empty());
    EXPECT_EQ(folded.rowsContaining("SHORT"), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(folded.rowsContaining("A49"), (std::vector<std::uint32_t>{1}));
}

// Built a part at a time, in parts of any size, the keys search as when built
// at once; a part never folds beyond the rows it was given, and a restart
// after the rows changed forgets the rows folded before.
TEST(FoldedKeysTest, BuiltInPartsSearchesAsBuiltAtOnce) {
    MemberList rows;
    for (int i = 0; i < 40; ++i)
        rows.insertTop("\\dir" + std::to_string(i % 3) + "\\File" + std::to_string(i) + (i % 4 ? ".txt" : ".BIN"));
    const char* texts[] = {"FILE1", "DIR2\\FILE", ".TXT", "BIN", "E3", "", "ZZ"};
    FoldedKeys whole;
    whole.build(rows);
    for (const std::size_t part :
         {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(39), std::size_t(40), std::size_t(1000)}) {
        FoldedKeys folded;
        folded.restart();
        std::size_t calls = 0;
        while (!folded.buildSome(rows, part)) {
            ++calls;
            EXPECT_EQ(folded.foldedRows(), calls * part) << part;
            EXPECT_FALSE(folded.complete()) << part;
        }
        EXPECT_EQ(calls, (rows.size() - 1) / part) << part;
        ASSERT_TRUE(folded.complete()) << part;
        ASSERT_EQ(folded.rows(), rows.size()) << part;
        for (const char* text : texts) EXPECT_EQ(folded.rowsContaining(text), whole.rowsContaining(text)) << part;
        EXPECT_TRUE(folded.buildSome(rows, part));  // nothing more to fold
    }

    // Half built, then the rows change: a restart folds the new rows alone.
    FoldedKeys folded;
    folded.restart();
    EXPECT_FALSE(folded.buildSome(rows, 20));
    rows.removeAt(0);
    rows.insertTop("\\NEW");
    rows.insertTop("\\OTHER");
    folded.restart();
    while (!folded.buildSome(rows, 6)) {
    }
    whole.build(rows);
    ASSERT_EQ(folded.rows(), rows.size());
    for (const char* text : texts) EXPECT_EQ(folded.rowsContaining(text), whole.rowsContaining(text)) << text;
    EXPECT_EQ(folded.rowsContaining("NEW"), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(folded.rowsContaining("FILE39"), std::vector<std::uint32_t>{});
}

// Every byte value at every place in a word: the small ASCII letters are
// folded, and nothing else changes.
TEST(FoldedKeysTest, FoldsOnlyTheSmallAsciiLetters) {
    MemberList rows;
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    for (std::size_t shift = 0; shift < 9; ++shift) rows.insertTop(bytes.substr(shift) + bytes.substr(0, shift));
    FoldedKeys folded;
    folded.build(rows);
    const std::vector<std::uint32_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int b = 1; b < 256; ++b) {
        const bool small = b >= 'a' && b <= 'z';
        EXPECT_EQ(folded.rowsContaining(std::string(1, static_cast<char>(b))),
                  small ? std::vector<std::uint32_t>{} : all)
            << b;
    }
    // The neighbours of each letter stay where they were.
    EXPECT_EQ(folded.rowsContaining("`ABCDEFGHIJKLMNOPQRSTUVWXYZ{"), all);
    EXPECT_EQ(folded.rowsContaining("@ABCDEFGHIJKLMNOPQRSTUVWXYZ["), all);
    EXPECT_EQ(folded.rowsContaining("\xE0\xE1\xE2\xFA\xFB"), std::vector<std::uint32_t>{});
    EXPECT_EQ(folded.rowsContaining("\xE0\xE1\xE2"), all);
}

TEST(ColumnTextTest, FormatsEachColumn) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        std::uint16_t date;
        std::uint16_t time;
        std::uint32_t fileSize;
        const char* modified;
        const char* size;
        const char* crypt;
        const char* flagText;
    };
    const Case cases[] = {
        {"diamond2 md5", 0x0041, 0x58A7, 0x6C32, 1234, "05-07-2024 13:33", "1234", "Diamond2", "RAW-MD5"},
        {"blowfish ripemd scrambled", 0x00E5, 0x0021, 0x0000, 0, "01-01-1980 00:00", "0", "BlowFish", "RAW-RMD"},
        {"cast128 sha1 compressed bit", 0x005B, 0xFF9F, 0xBF7F, 7, "12-31-2107 23:59", "7", "CAST-128", "CPR-SHA1"},
        {"des with hash code 3", 0x007D, 0x58A7, 0x6C32, 4000000000u, "05-07-2024 13:33", "4000000000", "DES", "RAW-"},
        {"zero date and time", 0x0000, 0x0000, 0x0000, 0, "00-00-1980 00:00", "0", "Diamond2", "RAW-MD5"},
        {"every date and time bit", 0xFFFF, 0xFFFF, 0xFFFF, 4294967295u, "15-31-2107 31:63", "4294967295", "DES",
         "CPR-"},
    };
    for (const Case& c : cases) {
        EntryHeader h;
        h.flags = c.flags;
        h.date = c.date;
        h.time = c.time;
        h.fileSize = c.fileSize;
        EXPECT_EQ(columnText(h, 1), c.modified) << c.name;
        EXPECT_EQ(columnText(h, 2), c.size) << c.name;
        EXPECT_EQ(columnText(h, 3), c.crypt) << c.name;
        EXPECT_EQ(columnText(h, 4), c.flagText) << c.name;
        EXPECT_EQ(columnText(h, 0), "") << c.name;
        EXPECT_EQ(columnText(h, 5), "") << c.name;
        char buffer[kModifiedTextLength];
        EXPECT_EQ(std::string_view(buffer, writeModifiedText(buffer, c.date, c.time) - buffer), c.modified) << c.name;
    }
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        char buffer[20];
        EXPECT_EQ(std::string_view(buffer, writeDecimal(buffer, value) - buffer), std::to_string(value));
    }
}

TEST(UpperAsciiTest, OnlyAsciiLettersChange) { EXPECT_EQ(upperAscii("a-z\xe4.txt"), "A-Z\xe4.TXT"); }

}  // namespace
}  // namespace tess
