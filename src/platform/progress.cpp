/*
 * Keeps the core's view of the progress window in step with the UserInterface calls, sending the
 * bar only when its value changes.
 */
#include "platform/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tess {

void terminateProgram(UserInterface& ui, int exitCode) {
    ui.terminateProgram(exitCode);
    std::exit(exitCode);
}

void ProgressWindow::create() {
    // An existing window is destroyed first, so creating again leaves one window with its bar back
    // at 0.
    if (exists_) ui_.progressDestroy();
    ui_.progressCreate();
    exists_ = true;
    bar_ = 0;
}

void ProgressWindow::destroy() {
    if (!exists_) return;
    ui_.progressDestroy();
    exists_ = false;
}

void ProgressWindow::setItemText(std::string_view text) {
    if (exists_) ui_.progressSetItemText(text);
}

void ProgressWindow::setPercent(long long percent) {
    if (!exists_) return;
    char line[48];
    std::snprintf(line, sizeof line, "%lld percent done", percent);
    ui_.progressSetPercentText(line);
    const int clamped = static_cast<int>(std::clamp<long long>(percent, 0, 100));
    if (clamped != bar_) {
        bar_ = clamped;
        ui_.progressSetBar(bar_);
    }
}

long long OperationProgress::percentFor(std::uint64_t done) const {
    // Example: 50 of 200 bytes gives 25; a total of 0 gives done * 100.
    const std::uint64_t t = total == 0 ? 1 : total;
    return static_cast<long long>(done * 100 / t);
}

}  // namespace tess
