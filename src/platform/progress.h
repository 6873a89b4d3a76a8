#pragma once
// The progress window's state as the core sees it: whether one exists and the
// bar's current value. Texts are formatted here so every front end shows the
// same thing.
#include <cstdint>
#include <string_view>

#include "platform/user_interface.h"

namespace tess {

class ProgressWindow {
public:
    explicit ProgressWindow(UserInterface& ui) : ui_(ui) {}
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void create();
    void destroy();
    [[nodiscard]] bool exists() const { return exists_; }
    void setItemText(std::string_view text);
    // Shows "%d percent done" with the value as given and moves the bar to the
    // value clamped to 0..100. Does nothing when no window exists.
    void setPercent(long long percent);
    [[nodiscard]] int currentPercent() const { return bar_; }

private:
    UserInterface& ui_;
    bool exists_ = false;
    int bar_ = 0;
};

// Byte counters of one operation, shared between the operation and the member
// streams so the percentage covers the whole operation.
struct OperationProgress {
    std::uint64_t total = 1;     // bytes the whole operation will process
    std::uint64_t finished = 0;  // bytes of members already done
    ProgressWindow* window = nullptr;
    UserInterface* ui = nullptr;  // for pumping events between chunks

    void reset() {
        total = 1;
        finished = 0;
    }
    // percent = done * 100 / total, with 64-bit arithmetic and a total of 0
    // treated as 1.
    [[nodiscard]] long long percentFor(std::uint64_t done) const;
};

}  // namespace tess
