// Members stored from a stream of unknown length (standard input) and
// members written one after another to a stream (standard output).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

#include "archive/catalogue.h"
#include "ops/jobs.h"
#include "ops/ops_fixture.h"
#include "platform/dir_search.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

std::string content(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 151 + seed * 29 + (i >> 9)) & 0xFF);
    return s;
}

// The read end of a pipe fed by a thread in small, uneven pieces, so that
// the reader meets partial reads and never learns the length in advance.
class Pipe {
public:
    explicit Pipe(std::string text) : text_(std::move(text)) {
        // A reader that refuses the member stops reading: the writer then
        // gets EPIPE instead of ending the test program.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        reader_ = ::fdopen(fds[0], "rb");
        writer_ = std::thread([this, fd = fds[1]] {
            for (std::size_t at = 0; at < text_.size();) {
                const std::size_t piece = std::min<std::size_t>(1000 + at % 77, text_.size() - at);
                const ssize_t n = ::write(fd, text_.data() + at, piece);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    ~Pipe() {
        // A reader that stopped early must not leave the writer blocked.
        std::fclose(reader_);
        writer_.join();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    [[nodiscard]] std::FILE* file() const { return reader_; }

private:
    std::string text_;
    std::FILE* reader_ = nullptr;
    std::thread writer_;
};

// A stream that gives `good` bytes and then fails with EIO.
struct FailingSource {
    std::size_t good;
    std::size_t given = 0;
};
ssize_t failingRead(void* cookie, char* buffer, std::size_t size) {
    auto& source = *static_cast<FailingSource*>(cookie);
    if (source.given >= source.good) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, source.good - source.given);
    std::fill(buffer, buffer + n, 'x');
    source.given += n;
    return static_cast<ssize_t>(n);
}

std::uint64_t fileSize(std::FILE* file) {
    struct stat st {};
    ::fstat(::fileno(file), &st);
    return static_cast<std::uint64_t>(st.st_size);
}

class StreamTest : public OpsTest {
protected:
    OperationOutcome addStream(std::FILE* source, const std::string& name, SameKey sameKey = SameKey::Refuse) {
        queuePassword("secret");
        const std::optional<NewMemberName> member = newMemberName(name);
        EXPECT_TRUE(member.has_value()) << name;
        const std::unique_ptr<Job> job = makeAddStreamJob(*doc, source, *member, sameKey);
        return runJobInline(*doc, *job, ui.control);
    }
    OperationOutcome addText(const std::string& text, const std::string& name, SameKey sameKey = SameKey::Refuse) {
        const Pipe pipe(text);
        return addStream(pipe.file(), name, sameKey);
    }
    // The selected members to a temporary stream; returns what was written.
    std::string extractToStream(const std::string& password, OperationOutcome& outcome) {
        queuePassword(password);
        std::FILE* out = std::tmpfile();
        const std::unique_ptr<Job> job = makeExtractToStreamJob(*doc, out);
        outcome = runJobInline(*doc, *job, ui.control);
        std::string written(fileSize(out), '\0');
        std::rewind(out);
        written.resize(std::fread(written.data(), 1, written.size(), out));
        std::fclose(out);
        return written;
    }
};

TEST_F(StreamTest, EveryCipherStoresAPipeOfUnknownLengthAsAMember) {
    // Sizes around the cipher's chunks: the reader must cut the pipe's
    // pieces into the same chunks a file gives, or DES members would not
    // decrypt.
    const std::vector<std::pair<std::string, std::string>> inputs{{"\\IN\\EMPTY", ""},
                                                                  {"\\IN\\SHORT.TXT", content(17, 1)},
                                                                  {"\\IN\\TWO-CHUNKS", content(2 * 0xFC00, 2)},
                                                                  {"\\IN\\BIG.BIN", content(200003, 3)}};
    for (int cipher = 1; cipher <= 4; ++cipher) {
        SCOPED_TRACE("cipher " + std::to_string(cipher));
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        openArchive("stream" + std::to_string(cipher) + ".kxa");
        useCipher(cipher, 1);
        const std::time_t before = std::time(nullptr);
        for (const auto& [key, text] : inputs) {
            const OperationOutcome outcome = addText(text, key);
            EXPECT_EQ(outcome.succeeded, 1u) << key << allResults();
        }
        const std::time_t after = std::time(nullptr);
        saveAndReopen();
        for (const auto& [key, text] : inputs) {
            const EntrySummary* header = doc->headers().find(key);
            ASSERT_NE(header, nullptr) << key;
            EXPECT_EQ(header->fileSize, text.size());
            EXPECT_EQ(cipherOf(header->flags), cipherOfSetting(cipher));
            // Dated now, in the format's steps of two seconds.
            const std::time_t stamped = fromDosDateTime(header->date, header->time);
            EXPECT_GE(stamped, before - 2);
            EXPECT_LE(stamped, after);
        }
        // Read back by the file extraction, which the stream add shares nothing with.
        const OperationOutcome extracted = extractAll("secret", true, false);
        EXPECT_EQ(extracted.succeeded, inputs.size()) << allResults();
        for (const auto& [key, text] : inputs) {
            std::string relative = key.substr(1);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(readText(dir / "out" / relative), text) << key;
        }
        ASSERT_TRUE(doc->close());
    }
}

TEST_F(StreamTest, AReadErrorPartWayKeepsNothingOfTheMember) {
    openArchive();
    const std::uint64_t dataBefore = doc->store().dataWorkEnd();
    FailingSource failing{150000};
    std::FILE* source = ::fopencookie(&failing, "rb", {failingRead, nullptr, nullptr, nullptr});
    const OperationOutcome outcome = addStream(source, "\\PART.BIN");
    std::fclose(source);
    EXPECT_GE(failing.given, failing.good);  // it was read up to the failure
    ASSERT_EQ(outcome.members.size(), 1u);
    EXPECT_EQ(outcome.members[0].result, MemberResult::IoError);
    EXPECT_EQ(allResults(), "\\PART.BIN could not be read (Input/output error)\r\n");
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_EQ(doc->store().dataWorkEnd(), dataBefore);
    EXPECT_EQ(fileSize(doc->store().pendingCatalogue()), 0u);
    EXPECT_FALSE(doc->isModified());
}

TEST_F(StreamTest, ATakenNameIsRefusedUnlessReplaced) {
    openArchive();
    ASSERT_EQ(addText("first", "notes/a.txt").succeeded, 1u);
    saveAndReopen();
    ui.results.clear();
    const OperationOutcome refused = addText("second", "\\NOTES\\a.TXT");
    EXPECT_EQ(refused.failed, 1u);
    EXPECT_EQ(allResults(), "\\NOTES\\A.TXT already exists\r\n");
    const OperationOutcome replaced = addText("third", "\\notes\\A.txt", SameKey::Replace);
    EXPECT_EQ(replaced.succeeded, 1u) << allResults();
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"\\NOTES\\A.TXT"});
    saveAndReopen();
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"\\NOTES\\A.TXT"});
    selectAll();
    OperationOutcome outcome;
    EXPECT_EQ(extractToStream("secret", outcome), "third");
}

// The last offset the format can hold: input that ends there is kept, a
// byte more is refused (the data working file made sparse to get there).
TEST_F(StreamTest, InputBeyondTheFormatsOffsetsIsRefused) {
    openArchive();
    // The saved archive must fit the offsets whole: its data and its
    // catalogue, this member's entry (88 bytes and the name) included.
    constexpr std::uint64_t kEntry = 88 + 7;
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint32_t>::max() - kEntry;
    ASSERT_EQ(::ftruncate(::fileno(doc->store().dataWorkFile()), static_cast<off_t>(kLast - 10)), 0);
    const OperationOutcome tooLarge = addText(content(11, 4), "BIG.BIN");
    EXPECT_EQ(tooLarge.failed, 1u);
    EXPECT_EQ(allResults(), "BIG.BIN too large, not added\r\n");
    EXPECT_EQ(doc->store().dataWorkEnd(), kLast - 10);
    EXPECT_TRUE(rowKeys().empty());
    const OperationOutcome fits = addText(content(10, 4), "BIG.BIN");
    EXPECT_EQ(fits.succeeded, 1u) << allResults();
    EXPECT_EQ(doc->store().dataWorkEnd(), kLast);
    EXPECT_EQ(rowKeys(), std::vector<std::string>{"BIG.BIN"});
    // Not saved: a 4 GiB archive is not worth writing here.
    doc.reset();
}

TEST_F(StreamTest, ACancelledStreamAddKeepsNothing) {
    openArchive();
    const std::uint64_t dataBefore = doc->store().dataWorkEnd();
    ui.control.requestCancel();
    const OperationOutcome outcome = addText(content(300000, 5), "C.BIN");
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_EQ(doc->store().dataWorkEnd(), dataBefore);
    EXPECT_EQ(fileSize(doc->store().pendingCatalogue()), 0u);
    EXPECT_NE(allResults().find("Cancelled by the user."), std::string::npos);
}

// Members as the builder writes them: the stream extraction is checked
// against content it did not make.
ArchiveRecipe mixedRecipe() {
    ArchiveRecipe recipe;
    recipe.password = "right";
    recipe.members.push_back({"A.TXT", "\\", content(70000, 6), Cipher::Diamond2, Hash::Md5});
    // More than one DES block: up to eight bytes DES only mixes in the IV, and
    // any password would give them back.
    recipe.members.push_back({"B.TXT", "\\", content(50, 7), Cipher::Des, Hash::Ripemd160});
    recipe.members.push_back({"C.TXT", "\\", content(300, 8), Cipher::Cast128, Hash::Sha1});
    return recipe;
}

TEST_F(StreamTest, MembersGoToTheStreamOneAfterAnotherInListOrder) {
    const ArchiveRecipe recipe = mixedRecipe();
    openBuilt(recipe);
    selectAll();
    OperationOutcome outcome;
    const std::string written = extractToStream("right", outcome);
    std::string expected;
    for (const std::string& key : rowKeys())
        for (const MemberRecipe& m : recipe.members)
            if (m.key() == key) expected += m.content;
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(outcome.succeeded, 3u);
    EXPECT_TRUE(ui.results.empty()) << allResults();
}

// A verifier that refuses the password writes nothing; one that accepts any
// password (RIPEMD-160) lets the bytes out, and the CRC reports them.
TEST_F(StreamTest, AWrongPasswordWritesNothingUnlessTheVerifierCannotTell) {
    openBuilt(mixedRecipe());
    selectAll();
    OperationOutcome outcome;
    const std::string written = extractToStream("wrong", outcome);
    EXPECT_EQ(written.size(), 50u);  // B.TXT's bytes, decrypted with the wrong key
    EXPECT_NE(written, content(50, 7));
    EXPECT_EQ(outcome.failed, 3u);
    const std::string results = allResults();
    EXPECT_NE(results.find("\\A.TXT invalid password\r\n"), std::string::npos) << results;
    EXPECT_NE(results.find("\\B.TXT failed integrity test\r\n"), std::string::npos) << results;
    EXPECT_NE(results.find("\\C.TXT invalid password\r\n"), std::string::npos) << results;
}

TEST_F(StreamTest, ADamagedMembersBytesAreWrittenAndReportedAndTheNextFollows) {
    ArchiveRecipe recipe = mixedRecipe();
    std::vector<std::uint8_t> bytes = buildArchive(recipe);
    bytes[kArchiveHeaderSize + 100] ^= 0x01;  // inside A.TXT's data
    archivePath = dir / "damaged.kxa";
    writeBytes(archivePath, bytes);
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    selectOnly({"\\A.TXT", "\\C.TXT"});
    OperationOutcome outcome;
    const std::string written = extractToStream("right", outcome);
    EXPECT_EQ(written.size(), 70000u + 300u);
    EXPECT_NE(written.substr(0, 70000), content(70000, 6));
    ASSERT_EQ(outcome.members.size(), 2u);
    for (const MemberOutcome& m : outcome.members)
        EXPECT_EQ(m.result, m.key == "\\A.TXT" ? MemberResult::Damaged : MemberResult::Done) << m.key;
    EXPECT_EQ(allResults(), "\\A.TXT failed integrity test\r\n");
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "\\A.TXT failed integrity test"), ui.itemTexts.end());
}

TEST_F(StreamTest, AStreamThatCannotBeWrittenEndsTheRun) {
    openBuilt(mixedRecipe());
    selectAll();
    queuePassword("right");
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const std::unique_ptr<Job> job = makeExtractToStreamJob(*doc, full);
    const OperationOutcome outcome = runJobInline(*doc, *job, ui.control);
    std::fclose(full);
    ASSERT_EQ(outcome.members.size(), 3u);
    const std::string first = rowKeys().front();
    EXPECT_EQ(outcome.members[0].result, MemberResult::IoError);
    EXPECT_EQ(outcome.members[0].error, ENOSPC);
    EXPECT_EQ(allResults(), first + " could not be written (No space left on device)\r\n");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(outcome.members[i].result, MemberResult::Cancelled);
        EXPECT_TRUE(outcome.members[i].unreported);
    }
}

TEST_F(StreamTest, ACancelBeforeTheFirstMemberWritesNothing) {
    openBuilt(mixedRecipe());
    selectAll();
    ui.control.requestCancel();
    OperationOutcome outcome;
    EXPECT_EQ(extractToStream("right", outcome), "");
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.members.size(), 3u);
}

}  // namespace
}  // namespace tess::test
