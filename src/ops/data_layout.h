#pragma once
// Where the data of the members an add writes go in the data working file.
// Each member is laid out after everything planned before it, at its file's
// size, so that several can be written at once at offsets fixed in advance;
// the members are recorded in list order, and a member that stored fewer bytes
// than it was laid out with (a write failed, the file shrank) or was left out
// makes the members after it move down as they are recorded: the recorded
// data stay contiguous, exactly as a one-at-a-time run writes them.
#include <cstdint>

#include "platform/result.h"

namespace tess {

class DataLayout {
public:
    // `fd`: the data working file, whose data end at `end`.
    DataLayout(int fd, std::uint64_t end) : fd_(fd), planned_(end), recorded_(end), handedOver_(end) {}

    // Lays out `size` bytes after everything planned; where they start.
    std::uint64_t place(std::uint64_t size) {
        const std::uint64_t start = planned_;
        planned_ += size;
        return start;
    }
    // The next member in list order wrote `stored` bytes at `start`: its data
    // move down to where the recorded data end when they are not there
    // already. Where they start now, or the error of a failed move.
    Result<std::uint64_t> moveToEnd(std::uint64_t start, std::uint64_t stored);
    // That member is recorded: the recorded data end after its `stored`
    // bytes. (One that is not recorded after all leaves its bytes to be
    // overwritten by the next.)
    void keep(std::uint64_t stored);
    // What is not recorded yet is laid out again from where the recorded data
    // end.
    void restart() { planned_ = recorded_; }

    // The catalogue bytes of the members planned and not left out, which the
    // saved archive holds besides the data.
    void addEntry(std::uint64_t bytes) { entries_ += bytes; }
    void dropEntry(std::uint64_t bytes) { entries_ -= bytes; }

    [[nodiscard]] std::uint64_t planned() const { return planned_; }
    [[nodiscard]] std::uint64_t recorded() const { return recorded_; }
    [[nodiscard]] std::uint64_t entries() const { return entries_; }

private:
    int fd_;
    std::uint64_t planned_;     // end of the data as laid out so far
    std::uint64_t recorded_;    // end of the data of the members recorded so far
    std::uint64_t handedOver_;  // the data before this were handed to the disk
    std::uint64_t entries_ = 0;
};

}  // namespace tess
