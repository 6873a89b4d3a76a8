#pragma once
// What an operation reports back to its caller beyond its result lines: the
// command-line tool turns it into an exit status.
#include <cstddef>

namespace tess {

struct OperationOutcome {
    bool ran = false;           // false: the key set-up or the dialog was cancelled
    std::size_t succeeded = 0;  // members added, extracted, passed, deleted
    std::size_t failed = 0;     // members that produced a failure line

    OperationOutcome& operator+=(const OperationOutcome& other) {
        ran = ran || other.ran;
        succeeded += other.succeeded;
        failed += other.failed;
        return *this;
    }
};

}  // namespace tess
