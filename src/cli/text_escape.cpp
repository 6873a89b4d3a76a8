#include "cli/text_escape.h"

#include <cstdint>
#include <cstdio>

namespace tess::cli {

namespace {

void appendHex(std::string& out, unsigned char byte) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
}

// Length of the valid UTF-8 sequence starting at `i` (2..4), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i, std::uint32_t& codePoint) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return len;
}

std::string escaped(std::string_view text, bool keepLineEnds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (keepLineEnds && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\n');
            i += 2;
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x80) {
            appendHex(out, c);
            ++i;
        } else {
            std::uint32_t cp = 0;
            const std::size_t len = utf8Length(text, i, cp);
            if (len == 0 || cp < 0xA0) {  // not UTF-8, or a C1 control
                appendHex(out, c);
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
        }
    }
    return out;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    return at < text.size() ? utf8Length(text, at, codePoint) : 0;
}

std::string escapeForTerminal(std::string_view text) { return escaped(text, false); }

std::string escapeLines(std::string_view text) { return escaped(text, true); }

}  // namespace tess::cli
