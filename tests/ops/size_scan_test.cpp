/*
 * Checks the two size scans. sizeOfSelectedMembers adds up the stored sizes of the selected
 * archive rows and shows a running total as status text. sizeOfMatchingFiles adds up files on disk
 * that match a mask and leaves its final total in the job control's snapshot. Each test sets up an
 * archive or source files, clears the collected texts, then checks the total and the texts shown.
 */
#include "ops/size_scan.h"

#include "ops/ops_fixture.h"

namespace tess::test {
namespace {

class SizeScanTest : public OpsTest {};

TEST_F(SizeScanTest, SelectedMembersAddUpTheirStoredSizes) {
    ArchiveRecipe recipe;
    recipe.members.push_back({"A", "\\", std::string(100, 'a')});
    recipe.members.push_back({"B", "\\", std::string(250, 'b')});
    recipe.members.push_back({"C", "\\", std::string(999, 'c')});
    openBuilt(recipe);
    selectOnly({"\\A", "\\B"});
    ui.statusTexts.clear();
    // 100 + 250 = 350; C's 999 bytes are not selected.
    EXPECT_EQ(sizeOfSelectedMembers(*doc), 350u);
    // Rows read C, B, A: B is counted first.
    EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"Searching.. ", "Searching..  250 bytes",
                                                        "Searching..  350 bytes", doc->statusText()}));
}

// Over thousands of rows the running total is shown after the first, every
// 4096th and the last, not after each.
TEST_F(SizeScanTest, ManySelectedRowsShowTheRunningTotalNowAndThen) {
    ArchiveRecipe recipe;
    for (int i = 0; i < 4100; ++i)
        recipe.members.push_back({"M" + std::to_string(i), "\\", std::string(1 + i % 3, 'm')});
    openBuilt(recipe);
    doc->members().selectAll(true);
    // The loop below starts at row 1, so it counts exactly the 4099 selected rows.
    doc->members().setSelected(0, false);  // 4099 selected
    ui.statusTexts.clear();
    std::uint64_t expected = 0;
    std::vector<std::string> shown{"Searching.. "};
    std::size_t counted = 0;
    for (std::size_t row = 1; row < doc->members().size(); ++row) {
        // The expected total comes from each header's storedSize, not from the content length.
        expected += doc->headers().find(doc->members().keyAt(row))->storedSize;
        // Counts 1, 4097 (the first plus 4096) and 4099 (the last) are the ones shown.
        if (++counted == 1 || counted == 4097 || counted == 4099)
            shown.push_back("Searching..  " + std::to_string(expected) + " bytes");
    }
    shown.push_back(doc->statusText());
    EXPECT_EQ(sizeOfSelectedMembers(*doc), expected);
    EXPECT_EQ(ui.statusTexts, shown);
}

TEST_F(SizeScanTest, MatchingFilesAreAddedToTheTotalAcrossFolders) {
    writeSource("a.txt", std::string(10, 'x'));
    writeSource("b.doc", std::string(20, 'x'));
    writeSource("sub/c.txt", std::string(40, 'x'));
    writeSource(".hidden/d.txt", std::string(80, 'x'));
    openArchive();
    struct Case {
        const char* mask;
        bool recurse;
        std::uint64_t total;
    };
    for (const Case& c :
         {Case{"*.*", false, 30}, Case{"*.TXT", false, 10}, Case{"*.txt", true, 50}, Case{"*.*", true, 70}}) {
        JobControl control;
        EXPECT_EQ(sizeOfMatchingFiles(sourceDir() + "*.*", c.mask, c.recurse, &control), c.total)
            << c.mask << " " << c.recurse;
        EXPECT_EQ(control.snapshot().item, "Searching..  " + std::to_string(c.total) + " bytes");
    }
}

}  // namespace
}  // namespace tess::test
