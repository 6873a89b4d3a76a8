#pragma once
// What an operation reports back to its caller beyond its result lines: one
// outcome per member it was asked for, so that the command-line tool can choose
// its exit status and the desktop program its presentation without parsing
// text.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

enum class MemberResult {
    Done,           // added, extracted, passed, deleted
    WrongPassword,  // the verifier refused the password
    Damaged,        // failed integrity test
    IoError,        // could not be read, opened or written
    NotFound,       // asked for, not in the archive (or not yet saved)
    AlreadyExists,  // a member or file of that name is in the way
    Unsafe,         // a key that could name a place outside the destination
    Refused,        // the format cannot hold it (name too long, too large, ...)
    Cancelled,      // the user cancelled before or while it was processed
};
inline constexpr std::size_t kMemberResults = static_cast<std::size_t>(MemberResult::Cancelled) + 1;

struct MemberOutcome {
    std::string key;  // the member key, or the file path when adding
    MemberResult result = MemberResult::Done;
    int error = 0;  // errno where there is one
    // No result line tells of it (the results window stays as it always was);
    // a front end that must not lose it says so itself.
    bool unreported = false;
};

// Takes a job's result lines and member outcomes as they are recorded, in
// their order, instead of the outcome keeping them until the end: a front end
// that writes them out at once (the command-line tool) then holds nothing per
// member, however many there are. Called on the thread that runs the job.
class OutcomeReceiver {
public:
    virtual ~OutcomeReceiver() = default;
    // One or more result lines, each ending in "\r\n".
    virtual void resultLines(std::string_view text) = 0;
    virtual void memberOutcome(std::string_view key, MemberResult result, int error, bool unreported) = 0;
};

// Why a folder add passed over a file on purpose (not a failure): the
// attribute rule, or the file being the archive itself.
enum class SkipReason {
    Hidden,         // name begins with "."
    ReadOnly,       // the owner may not write it
    Link,           // a symbolic link, never followed
    Special,        // device, pipe, socket
    ArchiveItself,  // the archive being written, or one of its working files
};

struct SkippedFile {
    std::string path;  // the disk path
    SkipReason reason = SkipReason::Hidden;
};

struct OperationOutcome {
    bool ran = false;        // false: the key set-up or a dialog was cancelled
    bool cancelled = false;  // the user cancelled while the work ran
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    std::array<std::size_t, kMemberResults> counts{};  // members by result
    // Without a receiver: in the order the members were processed, and the
    // result lines as the results window shows them. With one, both go to it
    // and stay empty here.
    std::vector<MemberOutcome> members;
    std::string results;
    std::vector<SkippedFile> skipped;  // adding: files left out by policy, in walk order
    OutcomeReceiver* receiver = nullptr;
    // Cleared by a front end that reads only the counts and the result lines
    // (the window): then no outcome is kept per member, which for a test of
    // a million members is most of what the job would hold.
    bool keepMembers = true;

    [[nodiscard]] std::size_t count(MemberResult result) const { return counts[static_cast<std::size_t>(result)]; }

    void record(std::string_view key, MemberResult result, int error = 0) { note(key, result, error, false); }
    // A member asked for and not processed that gets no result line.
    void recordUnreported(std::string_view key, MemberResult result, int error = 0) { note(key, result, error, true); }
    void addResults(std::string_view text) {
        if (receiver != nullptr)
            receiver->resultLines(text);
        else
            results += text;
    }

    OperationOutcome& operator+=(const OperationOutcome& other) {
        ran = ran || other.ran;
        cancelled = cancelled || other.cancelled;
        succeeded += other.succeeded;
        failed += other.failed;
        for (std::size_t i = 0; i < kMemberResults; ++i) counts[i] += other.counts[i];
        members.insert(members.end(), other.members.begin(), other.members.end());
        skipped.insert(skipped.end(), other.skipped.begin(), other.skipped.end());
        results += other.results;
        return *this;
    }

private:
    void note(std::string_view key, MemberResult result, int error, bool unreported) {
        if (result == MemberResult::Done)
            ++succeeded;
        else
            ++failed;
        ++counts[static_cast<std::size_t>(result)];
        if (receiver != nullptr)
            receiver->memberOutcome(key, result, error, unreported);
        else if (keepMembers)
            members.push_back({std::string(key), result, error, unreported});
    }
};

}  // namespace tess
