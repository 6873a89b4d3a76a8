// ASCII case folding: only a-z change, and the in-place comparison agrees
// with upper-casing a copy.
#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

TEST(AsciiTest, OnlyLettersAToZAreUpperCased) {
    EXPECT_EQ(upperAscii("\\docs\\Report_1.txt"), "\\DOCS\\REPORT_1.TXT");
    EXPECT_EQ(upperAscii("caf\xc3\xa9 {z}`"), "CAF\xc3\xa9 {Z}`");  // bytes beyond ASCII, and the neighbours of a-z
}

TEST(AsciiTest, ComparingWithCapitalsAgreesWithACopy) {
    struct Case {
        const char* text;
        const char* upper;
        bool equal;
    };
    const Case cases[] = {
        {"\\dir\\file.txt", "\\DIR\\FILE.TXT", true},
        {"\\DIR\\FILE.TXT", "\\DIR\\FILE.TXT", true},
        {"\\dir\\file.txt", "\\DIR\\FILE.TX", false},   // lengths differ
        {"\\dir\\file.txt", "\\dir\\file.txt", false},  // the other side is not in capitals
        {"caf\xc3\xa9", "CAF\xc3\x89", false},          // no folding beyond ASCII
        {"{", "[", false},                              // 0x7B is not a letter
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsUpperAscii(c.text, c.upper), c.equal) << c.text << " / " << c.upper;
        EXPECT_EQ(upperAscii(std::string_view(c.text)) == c.upper, c.equal) << c.text;
    }
}

}  // namespace
}  // namespace tess
