// The lock key of an archive with scrambled names. Its verifier does not
// depend on the key, and the first eight bytes of a scrambled name decode the
// same under every key: only the bytes after them show a wrong key. Names are
// never scrambled with a key the archive has not shown to fit unless it was
// typed twice, and the right key is never refused because of names stored
// under another one.
#include <algorithm>

#include "archive/catalogue_reader.h"
#include "ops/ops_fixture.h"
#include "platform/paths.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Its bytes after the eighth decode without a control byte under another key
// about once in 10^9 tries, whatever IV the run draws.
const std::string kLongName = "a-name-long-enough-to-show-its-key-" + std::string(120, 'x') + ".txt";
constexpr const char* kConfirmPrompt = "Enter the key to LOCK this archive again, to confirm it";

class LockKeyTest : public OpsTest {
protected:
    LockKeyTest() { settings.record.optionFlags |= kOptionScramble; }

    // Locked with "right"; every scrambled name and path ends within its
    // first eight bytes, so that every key decodes them alike.
    static ArchiveRecipe shortNames() {
        ArchiveRecipe recipe;
        recipe.password = "pw";
        recipe.locked = true;
        recipe.lockKey = "right";
        recipe.members = {{.name = "A.TXT", .content = "a", .scrambled = true},
                          {.name = "B.TXT", .content = "b", .scrambled = true}};
        return recipe;
    }

    // Opens `recipe` answering the unlock prompt with `key`.
    void openWithKey(const ArchiveRecipe& recipe, const std::string& key) {
        ui.texts = {{true, key}};
        openBuilt(recipe, "locked.kxa");
        ASSERT_TRUE(ui.texts.empty());
    }
    void reopenWithKey(const std::string& key) {
        ASSERT_TRUE(doc->close());
        ui.texts = {{true, key}};
        ui.messages.clear();
        ASSERT_TRUE(doc->openArchive(archivePath.string()));
    }
    // Adds the source file `name` with these answers to the lock prompts.
    OperationOutcome addNamed(const std::string& name, std::vector<std::string> answers) {
        const fs::path file = writeSource(name, "new member");
        ui.texts.clear();
        for (const std::string& answer : answers) ui.texts.push_back({true, answer});
        ui.textPrompts.clear();
        queuePassword("pw");
        return addDroppedFile(*doc, file.string());
    }
    [[nodiscard]] std::size_t warnings() const {
        return static_cast<std::size_t>(std::count_if(ui.messages.begin(), ui.messages.end(),
                                                      [](const Message& m) { return m.icon == MessageIcon::Warning; }));
    }
};

// Short names decode alike under every key, so a wrong key opens the archive.
// An add under it once stored a long name the right key then could not
// decode, and the right key was refused from then on.
TEST_F(LockKeyTest, AWrongKeyTypedOnceStoresNothingAndTheRightKeyStillOpens) {
    openWithKey(shortNames(), "wrong");
    const OperationOutcome added = addNamed(kLongName, {});  // the second entry is not given
    EXPECT_EQ(added.succeeded, 0u);
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{kConfirmPrompt}));
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\B.TXT", "\\A.TXT"}));
    EXPECT_FALSE(doc->isModified());

    reopenWithKey("right");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\B.TXT", "\\A.TXT"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LockKeyTest, TwoKeysThatDifferStoreNothing) {
    openWithKey(shortNames(), "right");
    const OperationOutcome added = addNamed(kLongName, {"rigth"});
    EXPECT_EQ(added.succeeded, 0u);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "The lock keys typed do not match.");
    EXPECT_EQ(ui.messages[0].caption, "Archive Password");
    EXPECT_EQ(rowKeys().size(), 2u);
    // Typed twice alike, the key is used for the rest of the open.
    EXPECT_EQ(addNamed(kLongName, {"right"}).succeeded, 1u);
    EXPECT_EQ(addNamed("second-long-named-file.txt", {}).succeeded, 1u);
    EXPECT_TRUE(ui.textPrompts.empty());
}

// Names stored under another key (typed twice, or by an older version) are
// listed as they decode, with a warning, and the right key opens everything
// it fits.
TEST_F(LockKeyTest, NamesStoredUnderAnotherKeyNeverLockOutTheRightOne) {
    openWithKey(shortNames(), "wrong");
    ASSERT_EQ(addNamed(kLongName, {"wrong"}).succeeded, 1u);

    reopenWithKey("right");
    ASSERT_EQ(doc->members().size(), 3u);
    EXPECT_EQ(doc->undecodableNames(), 1u);
    ASSERT_EQ(warnings(), 1u);
    EXPECT_EQ(ui.messages.back().text,
              "1 of 3 scrambled member names do not decode with this lock key: they were stored under another "
              "key, or this key is wrong. They are shown with \\xNN escapes.");
    EXPECT_EQ(ui.messages.back().caption, "Archive Password");
    std::vector<std::string> rows = rowKeys();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "\\A.TXT"), rows.end());
    // Its name as this key decodes it, every byte kept (a NUL would cut it
    // into something that looks like a name).
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& key) { return hasControlBytes(key); }), 1);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), memberPathFromDirectory(sourceDir()) + upperAscii(kLongName)),
              rows.end());
    // The members themselves are whole, whatever their names.
    selectAll();
    queuePassword("pw");
    EXPECT_EQ(testSelected(*doc, &ui.control).succeeded, 3u);
    // A save keeps the name as it was stored.
    doc->setModified();
    reopenWithKey("wrong");
    rows = rowKeys();
    EXPECT_NE(std::find(rows.begin(), rows.end(), memberPathFromDirectory(sourceDir()) + upperAscii(kLongName)),
              rows.end());
    EXPECT_EQ(warnings(), 0u);
}

// Where the archive does show the key, it is not asked twice: every scrambled
// name decodes and together they hold kLockKeyEvidenceBytes bytes beyond
// their first eight.
TEST_F(LockKeyTest, TheKeyIsAskedTwiceUntilTheNamesShowIt) {
    struct Case {
        const char* what;
        std::size_t nameLength;  // of the one scrambled name in the archive
        bool otherKeysName;      // and a long name stored under another key
        bool asked;
    };
    const Case cases[] = {
        {"one byte short", 8 + kLockKeyEvidenceBytes - 1, false, true},
        {"just enough", 8 + kLockKeyEvidenceBytes, false, false},
        {"enough, but a name does not decode", 8 + kLockKeyEvidenceBytes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc = std::make_unique<ArchiveDocument>(ui, settings, work);
        ui.messages.clear();
        ArchiveRecipe recipe = shortNames();
        recipe.members.push_back(
            {.name = std::string(c.nameLength - 4, 'N') + ".TXT", .content = "n", .scrambled = true});
        if (c.otherKeysName)
            recipe.members.push_back(
                {.name = std::string(200, 'O'), .content = "o", .scrambled = true, .lockKey = "another"});
        openWithKey(recipe, "right");
        EXPECT_EQ(doc->lockKeyShownToFit(), !c.asked);
        const OperationOutcome added = addNamed(kLongName, {});
        EXPECT_EQ(added.succeeded, c.asked ? 0u : 1u);
        EXPECT_EQ(ui.textPrompts.size(), c.asked ? 1u : 0u);
        ASSERT_TRUE(doc->close());
    }
}

// A new archive shows nothing of its key: the first scrambled add asks for
// it twice, as for a new password.
TEST_F(LockKeyTest, ANewArchiveAsksForItsKeyTwice) {
    ui.texts = {{true, "fresh"}};
    openArchive("fresh.kxa");
    EXPECT_EQ(addNamed("first.txt", {"fresh"}).succeeded, 1u);
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{kConfirmPrompt}));
    reopenWithKey("fresh");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{memberPathFromDirectory(sourceDir()) + "FIRST.TXT"}));
}

}  // namespace
}  // namespace tess::test
