#include <algorithm>
#include <fstream>

#include "ops/ops_fixture.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

class TestMembersTest : public OpsTest {
protected:
    OperationOutcome testAll(const std::string& password) {
        selectAll();
        queuePassword(password);
        return testSelected(*doc, &ui.control);
    }
    static ArchiveRecipe twoMembers() {
        ArchiveRecipe recipe;
        recipe.password = "right";
        recipe.members.push_back({"A.TXT", "\\", std::string(70000, 'a'), Cipher::Diamond2, Hash::Sha1});
        recipe.members.push_back({"B.TXT", "\\", "bee", Cipher::Des, Hash::Md5});
        return recipe;
    }
};

TEST_F(TestMembersTest, SavedAndNewlyAddedMembersPassInRowOrder) {
    openBuilt(twoMembers());
    writeSource("new.txt", "fresh");
    addFolder("right", false, false);
    ui.results.clear();
    const OperationOutcome outcome = testAll("right");
    EXPECT_EQ(outcome.succeeded, 3u);
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_EQ(ui.results[0],
              "NEW.TXT passed integrity test\r\n\\B.TXT passed integrity test\r\n\\A.TXT passed integrity test\r\n");
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "Testing: \\A.TXT"), ui.itemTexts.end());
    EXPECT_FALSE(doc->store().keys().diamond2().keyed());
}

TEST_F(TestMembersTest, WrongPasswordIsReportedPerMember) {
    openBuilt(twoMembers());
    const OperationOutcome outcome = testAll("wrong");
    EXPECT_EQ(outcome.failed, 2u);
    EXPECT_EQ(allResults(), "\\B.TXT invalid password\r\n\\A.TXT invalid password\r\n");
}

TEST_F(TestMembersTest, DamagedDataFailsItsCrc) {
    const std::vector<std::uint8_t> bytes = buildArchive(twoMembers());
    std::vector<std::uint8_t> damaged = bytes;
    damaged[kArchiveHeaderSize + 100] ^= 0x01;  // inside A.TXT's data
    archivePath = dir / "damaged.kxa";
    writeBytes(archivePath, damaged);
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    testAll("right");
    EXPECT_EQ(allResults(), "\\B.TXT passed integrity test\r\n\\A.TXT failed integrity test\r\n");
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "\\A.TXT: FAILED CRC32"), ui.itemTexts.end());
    EXPECT_EQ(readBytes(archivePath), damaged);  // testing changes nothing
}

TEST_F(TestMembersTest, CancelledPasswordTestsNothing) {
    openBuilt(twoMembers());
    selectAll();
    EXPECT_FALSE(testSelected(*doc).ran);
    EXPECT_TRUE(ui.results.empty());
}

}  // namespace
}  // namespace tess::test
