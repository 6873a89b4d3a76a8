#include "ops/mask_match.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

TEST(MaskMatch, FollowsTheMaskTable) {
    const MaskCase cases[] = {
        {"*.*", "README", true},
        {"*.*", "A.B.C", true},
        {"*.TXT", "A.TXT", true},
        {"*.txt", "a.Txt", true},  // letter case does not matter
        {"*.TXT", "A.TX", false},
        {"*.TXT", "A.TXTS", false},
        {"*.TXT", "README", false},
        {"*", "ANYTHING.AT.ALL", true},
        {"*", "README", true},
        {"TXT", "A.TXT", false},  // the first characters differ
        {"TXT", "T.TXT", true},   // then the mask is compared with the part after the last dot
        {"TXT", "TXT", true},
        {".TXT", "A.TXT", false},  // a mask whose last dot is its first character
        {".TXT", ".TXT", false},
        {"*.DOC", "LETTER.DOC", true},
        {"*.DOC", "LETTER.DOCX", false},
        {"L?TTER.*", "LETTER.TXT", true},
        {"LET*.TXT", "LETTER.TXT", true},
        {"LET*.TXT", "LE.TXT", false},  // LE is shorter than LET
        {"A??.*", "A", true},           // "?" also matches the end of the name
        {"", "", true},
        {"", "A", false},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(maskMatch(c.name, c.mask), c.matches) << c.mask << " vs " << c.name;
}

}  // namespace
}  // namespace tess
