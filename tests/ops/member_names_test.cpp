#include "ops/member_names.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct KeyCase {
    std::string key;
    std::vector<std::string> parts;  // empty: refused
};

TEST(SafeKeyParts, SplitsStoredKeysAndRefusesEscapes) {
    const KeyCase cases[] = {
        {"\\DOCS\\REPORT.TXT", {"DOCS", "REPORT.TXT"}},
        {"REPORT.TXT", {"REPORT.TXT"}},
        {"\\REPORT.TXT", {"REPORT.TXT"}},
        {"\\A\\B\\C\\D.E", {"A", "B", "C", "D.E"}},
        {"..\\", {}},
        {"\\..\\EVIL.TXT", {}},
        {"\\DOCS\\..\\..\\EVIL.TXT", {}},
        {"\\DOCS\\.\\A.TXT", {}},
        {"..", {}},
        {".", {}},
        {"\\DOCS\\\\A.TXT", {}},  // empty part
        {"\\\\SERVER\\A.TXT", {}},
        {"\\DOCS\\", {}},  // no name
        {"", {}},
        {"\\", {}},
        {"\\DOCS\\A/B.TXT", {}},
        {"/ETC/PASSWD", {}},
        {std::string("\\A\0B", 4), {}},
        {"\\...\\..A", {"...", "..A"}},  // dots alone are names like any other
    };
    for (const KeyCase& c : cases) {
        const auto parts = safeKeyParts(c.key);
        if (c.parts.empty()) {
            EXPECT_FALSE(parts.has_value()) << c.key;
        } else {
            ASSERT_TRUE(parts.has_value()) << c.key;
            EXPECT_EQ(*parts, c.parts) << c.key;
        }
    }
}

}  // namespace
}  // namespace tess
