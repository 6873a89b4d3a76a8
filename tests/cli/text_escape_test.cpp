// Names reach the terminal escaped: the copy-free forms the listing uses give
// exactly what escapeForTerminal gives, and its length.
#include "cli/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tess::cli {
namespace {

// Each case checks the three forms against one expected result: the escaped copy, the bare length,
// and appending after text that must stay untouched.
TEST(TextEscapeTest, AppendingAndMeasuringAgreeWithTheEscapedCopy) {
    struct Case {
        const char* what;
        std::string text;
        std::string escaped;
    };
    // A byte that is not part of a printable, valid UTF-8 sequence becomes \xHH in upper-case hex.
    // C1 controls, overlong forms, surrogates, code points past U+10FFFF and cut-off sequences
    // have every byte escaped.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain key", "\\DIR\\FILE.TXT", "\\DIR\\FILE.TXT"},
        {"escape sequence", "RED\x1b[2J.TXT", "RED\\x1B[2J.TXT"},
        {"newline, return, tab, DEL", "a\nb\rc\td\x7f", "a\\x0Ab\\x0Dc\\x09d\\x7F"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"two-byte UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three-byte UTF-8", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"C1 control", "x\xc2\x85y", "x\\xC2\\x85y"},
        {"lone continuation byte", "\x80z", "\\x80z"},
        {"cut-off sequence at the end", "ab\xe2\x82", "ab\\xE2\\x82"},
        {"overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"Latin-1 byte", "\xe4.txt", "\\xE4.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeForTerminal(c.text), c.escaped) << c.what;
        // For example, "a\0b" has escapedLength 6, the size of "a\x00b".
        EXPECT_EQ(escapedLength(c.text), c.escaped.size()) << c.what;
        std::string appended = "kept|";
        appendEscapedForTerminal(appended, c.text);
        EXPECT_EQ(appended, "kept|" + c.escaped) << c.what;
    }
}

TEST(TextEscapeTest, OnlyWholeLineEndsSurviveInMessages) {
    // Only a CR LF pair becomes a newline; a lone LF or CR is escaped like any other control byte.
    EXPECT_EQ(escapeLines("one\r\ntwo\nthree\r"), "one\ntwo\\x0Athree\\x0D");
}

}  // namespace
}  // namespace tess::cli
