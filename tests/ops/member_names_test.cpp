/*
 * Tests the two member-name checks: safeKeyParts splits a stored backslash key into its parts, and
 * newMemberName turns a typed name into an upper-case folder path and name. Each test walks a
 * table of cases, and an empty or null expectation means the input must be refused.
 */
#include "ops/member_names.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct KeyCase {
    std::string key;
    std::vector<std::string> parts;  // empty: refused
};

TEST(SafeKeyParts, SplitsStoredKeysAndRefusesEscapes) {
    // A key that would climb out of its folder is refused whole rather than trimmed. For example,
    // "\DOCS\..\..\EVIL.TXT" gives no parts at all. A leading backslash is optional: "REPORT.TXT"
    // and "\REPORT.TXT" split alike.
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
            // Each message carries the key, so a failure names its case.
            EXPECT_FALSE(parts.has_value()) << c.key;
        } else {
            // ASSERT ends the test here if the key was refused, so the dereference below never
            // touches an empty optional.
            ASSERT_TRUE(parts.has_value()) << c.key;
            EXPECT_EQ(*parts, c.parts) << c.key;
        }
    }
}

struct NewNameCase {
    const char* typed;
    const char* pathString;  // nullptr: refused
    const char* name;
};

TEST(NewMemberName, TakesFoldersWithEitherSeparatorInUpperCase) {
    const NewNameCase cases[] = {
        {"report.txt", "", "REPORT.TXT"},
        {"docs/report.txt", "\\DOCS\\", "REPORT.TXT"},
        {"\\DOCS\\Report.txt", "\\DOCS\\", "REPORT.TXT"},
        {"/a/b\\c.d", "\\A\\B\\", "C.D"},
        {"\\x.txt", "\\", "X.TXT"},
        {"caf\xC3\xA9.txt", "", "CAF\xC3\xA9.TXT"},  // bytes beyond ASCII kept as given
        {"", nullptr, nullptr},
        {"docs/", nullptr, nullptr},
        {"../x.txt", nullptr, nullptr},
        {"docs/./x.txt", nullptr, nullptr},
        {"docs//x.txt", nullptr, nullptr},
        {"..", nullptr, nullptr},
    };
    for (const NewNameCase& c : cases) {
        const std::optional<NewMemberName> got = newMemberName(c.typed);
        if (c.pathString == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.typed;
            // Refused cases skip the checks on pathString and name.
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.typed;
        EXPECT_EQ(got->pathString, c.pathString) << c.typed;
        EXPECT_EQ(got->name, c.name) << c.typed;
        // key() is pathString followed by name. For example, "docs/report.txt" gives "\DOCS\" and
        // "REPORT.TXT", so the key is "\DOCS\REPORT.TXT".
        EXPECT_EQ(got->key(), std::string(c.pathString) + c.name);
    }
}

}  // namespace
}  // namespace tess
