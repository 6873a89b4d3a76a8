#include "ops/mask_match.h"

#include <string>

#include "platform/ascii.h"

namespace tess {

namespace {

// Reading past the end gives the terminating zero, which takes part in the
// comparison so that both texts must end together.
char at(const std::string& s, long i) {
    return (i >= 0 && static_cast<std::size_t>(i) < s.size()) ? s[static_cast<std::size_t>(i)] : '\0';
}

long lastDot(const std::string& s) {
    const auto p = s.rfind('.');
    return p == std::string::npos ? -1 : static_cast<long>(p);
}

}  // namespace

bool maskMatch(std::string_view nameText, std::string_view maskText) {
    const std::string name = upperAscii(nameText);
    const std::string mask = upperAscii(maskText);
    const long m = lastDot(mask);
    const long d = lastDot(name);
    if (m == 0) return false;

    // Before the dot. The first comparison is made even when the mask has no
    // dot, so such a mask must agree with the name in its first character.
    long i = 0;
    do {
        if (at(mask, i) == '*') {
            i = m;
        } else if (at(mask, i) == at(name, i) || at(mask, i) == '?') {
            ++i;
        } else {
            return false;
        }
    } while (i < m);

    // After the dot (the whole texts when there is none).
    i = m + 1;
    long j = d + 1;
    const long nameLength = static_cast<long>(name.size());
    const long maskLength = static_cast<long>(mask.size());
    while (j <= nameLength) {
        if (i > maskLength) return false;
        const char c = at(mask, i);
        if (c == '*') return true;
        if (c != at(name, j) && c != '?') return false;
        ++i;
        ++j;
    }
    return true;
}

}  // namespace tess
