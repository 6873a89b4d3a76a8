#pragma once
// What an operation reports back to its caller beyond its result lines: one
// outcome per member it was asked for, so that the command-line tool can choose
// its exit status and the desktop program its presentation without parsing
// text.
#include <cstddef>
#include <string>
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

struct MemberOutcome {
    std::string key;  // the member key, or the file path when adding
    MemberResult result = MemberResult::Done;
    int error = 0;  // errno where there is one
    // No result line tells of it (the results window stays as it always was);
    // a front end that must not lose it says so itself.
    bool unreported = false;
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
    std::vector<MemberOutcome> members;  // in the order the members were processed
    std::string results;                 // the result lines, as the results window shows them
    std::vector<SkippedFile> skipped;    // adding: files left out by policy, in walk order

    void record(std::string key, MemberResult result, int error = 0) {
        if (result == MemberResult::Done)
            ++succeeded;
        else
            ++failed;
        members.push_back({std::move(key), result, error});
    }
    // A member asked for and not processed that gets no result line.
    void recordUnreported(std::string key, MemberResult result, int error = 0) {
        record(std::move(key), result, error);
        members.back().unreported = true;
    }

    OperationOutcome& operator+=(const OperationOutcome& other) {
        ran = ran || other.ran;
        cancelled = cancelled || other.cancelled;
        succeeded += other.succeeded;
        failed += other.failed;
        members.insert(members.end(), other.members.begin(), other.members.end());
        skipped.insert(skipped.end(), other.skipped.begin(), other.skipped.end());
        results += other.results;
        return *this;
    }
};

}  // namespace tess
