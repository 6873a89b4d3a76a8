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
    EXPECT_EQ(sizeOfSelectedMembers(*doc), 350u);
    // Rows read C, B, A: B is counted first.
    EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"Searching.. ", "Searching..  250 bytes",
                                                        "Searching..  350 bytes", doc->statusText()}));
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
