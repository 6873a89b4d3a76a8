/*
 * Makes text fit to show on a terminal: printable ASCII and valid UTF-8 at or above U+00A0 pass
 * through, and every other byte becomes a four-character "\xNN". escapeLines also turns each
 * "\r\n" into "\n". escapedLength follows the same rules as escapeForTerminal to give the escaped
 * size without building the string.
 */
#include "cli/text_escape.h"

#include <cstdint>

namespace tess::cli {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned char byte) {
    // The high nibble comes first, so the escape byte 0x1B comes out as "\x1B".
    const char text[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    out.append(text, sizeof text);
}

bool printableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Length of the valid UTF-8 sequence starting at `i` (2..4), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i, std::uint32_t& codePoint) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // The lead byte's top bits give the length: 110xxxxx starts two bytes, 1110xxxx three and
    // 11110xxx four. A continuation byte (10xxxxxx) or a byte from 0xF8 up returns 0.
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
    // `min` refuses overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
    // past U+10FFFF are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return len;
}

// Appends `text` escaped to `out`; runs of printable ASCII go in one piece.
void appendEscapedText(std::string& out, std::string_view text, bool keepLineEnds) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (printableAscii(c)) {
            std::size_t end = i + 1;
            while (end < text.size() && printableAscii(static_cast<unsigned char>(text[end]))) ++end;
            out.append(text.data() + i, end - i);
            i = end;
        } else if (keepLineEnds && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\n');
            i += 2;
        } else if (c < 0x80) {
            appendHex(out, c);
            ++i;
        } else {
            std::uint32_t cp = 0;
            const std::size_t len = utf8Length(text, i, cp);
            // U+0080..U+009F are valid UTF-8 (C2 80..C2 9F) but are controls. Only the lead byte
            // is escaped here; the next byte fails as a lead and is escaped in turn, so C2 85
            // becomes "\xC2\x85".
            if (len == 0 || cp < 0xA0) {  // not UTF-8, or a C1 control
                appendHex(out, c);
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
        }
    }
}

std::string escaped(std::string_view text, bool keepLineEnds) {
    std::string out;
    out.reserve(text.size());
    appendEscapedText(out, text, keepLineEnds);
    return out;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    // utf8Length reads `s[i]` without a bounds check, so an `at` past the end returns 0 here.
    return at < text.size() ? utf8Length(text, at, codePoint) : 0;
}

std::string escapeForTerminal(std::string_view text) { return escaped(text, false); }

void appendEscapedForTerminal(std::string& out, std::string_view text) { appendEscapedText(out, text, false); }

std::size_t escapedLength(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (printableAscii(c)) {
            ++length;
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        // A control byte below 0x80 skips decoding and counts as 4. No "\r\n" rule applies, so the
        // sum equals escapeForTerminal(text).size().
        const std::size_t len = c < 0x80 ? 0 : utf8Length(text, i, cp);
        if (len == 0 || cp < 0xA0) {
            length += 4;  // "\xNN"
            ++i;
        } else {
            length += len;
            i += len;
        }
    }
    return length;
}

std::string escapeLines(std::string_view text) { return escaped(text, true); }

}  // namespace tess::cli
