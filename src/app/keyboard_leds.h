#pragma once
// Caps, Num and Scroll Lock as the keyboard LEDs report them. Qt has no
// portable way to read lock states, so on Linux the kernel's LED class
// (/sys/class/leds/*::capslock ...) stands in; where there is none (a remote
// display, a virtual screen) the state is unknown.
#include <optional>

namespace tess::gui {

struct KeyboardLeds {
    std::optional<bool> caps;
    std::optional<bool> num;
    std::optional<bool> scroll;
};

KeyboardLeds readKeyboardLeds();

}  // namespace tess::gui
