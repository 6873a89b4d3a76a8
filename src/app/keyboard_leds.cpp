/*
 * Reads each lock's state from the kernel LED class. It scans /sys/class/leds for entries whose
 * names end in the lock's suffix and reads each one's brightness file. Any lit entry turns the
 * lock on.
 */
#include "app/keyboard_leds.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tess::gui {

namespace {

// On when any keyboard's LED of that kind is lit; unknown when none exists.
std::optional<bool> readLed(const std::string& suffix) {
    std::error_code error;
    std::optional<bool> state;
    for (std::filesystem::directory_iterator it("/sys/class/leds", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::ifstream in(it->path() / "brightness");
        int brightness = 0;
        if (!(in >> brightness)) continue;
        // Each readable entry makes the state known. Once one entry is lit, the state stays true:
        // brightness 0 then 1 gives true.
        state = state.value_or(false) || brightness > 0;
    }
    return state;
}

}  // namespace

KeyboardLeds readKeyboardLeds() { return {readLed("::capslock"), readLed("::numlock"), readLed("::scrolllock")}; }

}  // namespace tess::gui
