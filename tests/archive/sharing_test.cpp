// An archive shared with other processes and users: the writers' lock,
// read-only archives and the owner and mode a save keeps.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "document_fixture.h"
#include "platform/file_ops.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

ArchiveRecipe twoMembers() {
    ArchiveRecipe recipe;
    recipe.members = {{.name = "A.TXT", .content = "alpha"}, {.name = "B.TXT", .content = "beta"}};
    return recipe;
}

class SharingTest : public DocumentTest {
protected:
    ~SharingTest() override { setFileFaultHookForTesting({}); }

    // Makes every archive look read-only, as a 0444 file or a read-only
    // mount would to a user other than root.
    static void forceReadOnly() {
        setFileFaultHookForTesting([](FileStep step) { return step == FileStep::CheckWritable ? EACCES : 0; });
    }

    // A second document, as a second process would open the archive.
    std::unique_ptr<ArchiveDocument> other() {
        otherWork = dir / "work2";
        fs::create_directory(otherWork);
        ::chmod(otherWork.c_str(), 0700);
        return std::make_unique<ArchiveDocument>(otherUi, settings, otherWork);
    }

    ScriptedUi otherUi;
    fs::path otherWork;
};

TEST_F(SharingTest, ASecondWriterIsRefusedWhileTheFirstHasTheArchiveOpen) {
    const fs::path path = writeArchive("a.kxa", twoMembers());
    ASSERT_TRUE(doc->openArchive(path.string()));
    std::unique_ptr<ArchiveDocument> second = other();
    EXPECT_FALSE(second->openArchive(path.string()));
    ASSERT_EQ(otherUi.messages.size(), 1u);
    EXPECT_EQ(otherUi.messages[0].text, path.string() + " is being changed by another Tessarine process");
    EXPECT_EQ(otherUi.messages[0].caption, "ERROR");

    // A reader needs no lock.
    second->setChangeLock(std::nullopt);
    ASSERT_TRUE(second->openArchive(path.string()));
    EXPECT_EQ(second->members().size(), 2u);
    ASSERT_TRUE(second->close());

    // The Save command keeps the lock through the save and the reopen.
    addMember({.name = "C.TXT", .content = "c"});
    ASSERT_TRUE(doc->save());
    ASSERT_TRUE(doc->isOpen());
    second->setChangeLock(LockWait::NoWait);
    EXPECT_FALSE(second->openArchive(path.string()));
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(second->openArchive(path.string()));
    EXPECT_EQ(second->members().size(), 3u);
    ASSERT_TRUE(second->close());
}

// The window's way: an archive another process is changing opens for
// reading, and says why a change is refused.
TEST_F(SharingTest, ABusyArchiveOpensReadOnlyWhenAskedTo) {
    const fs::path path = writeArchive("a.kxa", twoMembers());
    ASSERT_TRUE(doc->openArchive(path.string()));
    std::unique_ptr<ArchiveDocument> second = other();
    second->setReadOnlyWhenBusy(true);
    ASSERT_TRUE(second->openArchive(path.string()));
    EXPECT_TRUE(second->isReadOnly());
    EXPECT_EQ(second->members().size(), 2u);
    EXPECT_TRUE(otherUi.messages.empty());
    EXPECT_TRUE(second->refuseChangeIfReadOnly());
    ASSERT_EQ(otherUi.messages.size(), 1u);
    EXPECT_EQ(otherUi.messages[0].text,
              path.string() + " is being changed by another Tessarine process; it is open for reading only");
    ASSERT_TRUE(second->close());
    // Once the other lets go, it opens to be changed again.
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(second->openArchive(path.string()));
    EXPECT_FALSE(second->isReadOnly());
    ASSERT_TRUE(second->close());
}

TEST_F(SharingTest, AWaitingWriterIsToldOnceAndGetsTheSavedArchive) {
    // The waiting writer is a child process, forked before anything is
    // locked (a forked child would share the parent's lock).
    const fs::path path = writeArchive("a.kxa", twoMembers());
    int go[2];
    int report[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(report[0]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) ::_exit(1);
        int waits = 0;
        std::unique_ptr<ArchiveDocument> second = other();
        second->setChangeLock(LockWait::Wait, [&] {
            ++waits;
            (void)!::write(report[1], "W", 1);
        });
        const bool opened = second->openArchive(path.string());
        const char result = opened && waits == 1 && second->members().size() == 3 ? 'Y' : 'N';
        (void)!::write(report[1], &result, 1);
        second->close();
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(report[1]);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "C.TXT", .content = "c"});
    ASSERT_EQ(::write(go[1], "G", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(report[0], &c, 1), 1);
    EXPECT_EQ(c, 'W');
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(doc->lastSaveFailed());
    ASSERT_EQ(::read(report[0], &c, 1), 1);
    EXPECT_EQ(c, 'Y') << "the waiting writer did not see the saved archive";
    ::close(go[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(SharingTest, AReadOnlyArchiveListsButRefusesASaveBeforeWritingAnything) {
    const fs::path path = writeArchive("a.kxa", twoMembers());
    ::chmod(path.c_str(), 0444);
    const std::vector<std::uint8_t> before = readBytes(path);
    forceReadOnly();
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_TRUE(doc->isReadOnly());
    EXPECT_EQ(doc->members().size(), 2u);
    EXPECT_TRUE(ui.messages.empty());
    // A read-only archive takes no writer's lock.
    std::unique_ptr<ArchiveDocument> second = other();
    ASSERT_TRUE(second->openArchive(path.string()));
    ASSERT_TRUE(second->close());

    EXPECT_TRUE(doc->refuseChangeIfReadOnly());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, path.string() + " is read-only; it cannot be changed");
    EXPECT_EQ(ui.messages[0].caption, "ERROR");

    // A modified document (as a front end that did not ask) is not saved.
    doc->setModified();
    ui.messages.clear();
    ASSERT_TRUE(doc->close());
    EXPECT_TRUE(doc->lastSaveFailed());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_FALSE(anyWorkFileLeft());

    setFileFaultHookForTesting({});
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_FALSE(doc->isReadOnly());  // root may write it: only the hook said otherwise
    ASSERT_TRUE(doc->close());
}

TEST_F(SharingTest, ASaveKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path path = writeArchive("a.kxa", twoMembers());
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "C.TXT", .content = "c"});
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(doc->lastSaveFailed());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(parseArchive(path).entries.size(), 3u);
}

TEST_F(SharingTest, ASaveThatCannotGiveTheFileBackKeepsTheOldArchive) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const ScopedEnvForTest data("XDG_DATA_HOME", (dir / "data").string());
    const fs::path path = writeArchive("a.kxa", twoMembers());
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const std::vector<std::uint8_t> before = readBytes(path);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "C.TXT", .content = "c"});
    // As for a user who may not give a file away.
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::ChangeOwner ? EPERM : 0; });
    ASSERT_TRUE(doc->close());
    EXPECT_TRUE(doc->lastSaveFailed());
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0].text;
    EXPECT_NE(text.find("cannot give the new file the owner and permissions of " + path.string() + ": " +
                        std::strerror(EPERM)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The archive file was not changed."), std::string::npos) << text;
    EXPECT_EQ(readBytes(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace tess::test
