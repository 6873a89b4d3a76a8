/*
 * Tests the code that ties the archive file type to the desktop. Some tests cover pure text
 * rewrites of a mimeapps list, and one covers the quoting of a program path for an Exec line.
 * Others cover the register and unregister steps, which write or remove the desktop entry, the
 * MIME package and the default in the list. The fixture points both places at a temporary folder
 * and swaps the command runner for a recorder, so the refresh commands are checked as argument
 * lists and never run. The environment test sets HOME and two XDG variables and then restores
 * them, and the last test does run real programs.
 */
#include "platform/desktop_association.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, so tests can write into data and config folders that do not
// exist yet.
void writeAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One row of the rewrite table: name becomes the instance's suffix, before is the list given, and
// after is the exact text expected back.
struct MimeappsCase {
    const char* name;
    std::string before;
    std::string after;
};

class MimeappsRewrite : public testing::TestWithParam<MimeappsCase> {};

// The rows show the rule. Archive-type lines go from [Default Applications] and [Added
// Associations], even with blanks around the key. [Removed Associations], lines before any
// section, comments and longer keys stay. A final line lacking its newline is dropped whole, and
// CRLF lines keep their endings.
TEST_P(MimeappsRewrite, DropsOnlyTheArchiveTypeAssociations) {
    EXPECT_EQ(withoutArchiveTypeLines(GetParam().before), GetParam().after);
}

// The last argument names each instance after its row, so a failure reads as
// Table/MimeappsRewrite.DropsOnlyTheArchiveTypeAssociations/OnlyOurLine and so on.
INSTANTIATE_TEST_SUITE_P(
    Table, MimeappsRewrite,
    testing::Values(
        MimeappsCase{"OnlyOurLine", "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\n",
                     "[Default Applications]\n"},
        MimeappsCase{"OthersKeptByteForByte",
                     "# mine\n[Default Applications]\r\ntext/plain=gedit.desktop;\r\n"
                     "application/x-tessarine-archive=tessarine.desktop;\r\nimage/png=eog.desktop;\r\n",
                     "# mine\n[Default Applications]\r\ntext/plain=gedit.desktop;\r\nimage/png=eog.desktop;\r\n"},
        MimeappsCase{"SpacesAroundKeyAndBothSections",
                     "[Added Associations]\n  application/x-tessarine-archive = other.desktop;tessarine.desktop;\n"
                     "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;",
                     "[Added Associations]\n[Default Applications]\n"},
        MimeappsCase{"SimilarKeysCommentsAndOtherSectionsStay",
                     "[Default Applications]\napplication/x-tessarine-archive-old=a.desktop;\n"
                     "#application/x-tessarine-archive=tessarine.desktop;\n"
                     "[Removed Associations]\napplication/x-tessarine-archive=tessarine.desktop;\n",
                     "[Default Applications]\napplication/x-tessarine-archive-old=a.desktop;\n"
                     "#application/x-tessarine-archive=tessarine.desktop;\n"
                     "[Removed Associations]\napplication/x-tessarine-archive=tessarine.desktop;\n"},
        MimeappsCase{"LineBeforeAnySection", "application/x-tessarine-archive=tessarine.desktop;\n",
                     "application/x-tessarine-archive=tessarine.desktop;\n"},
        MimeappsCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<MimeappsCase>& param) { return std::string(param.param.name); });

// Empty input gets the section header and the one line.
TEST(MimeappsDefault, ReplacesAnOldDefaultAndAddsTheSectionWhenMissing) {
    EXPECT_EQ(withArchiveTypeDefault(""),
              "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\n");
    // Text lacking a final newline gets one before the new section is appended at the end.
    EXPECT_EQ(withArchiveTypeDefault("[Added Associations]\ntext/plain=a.desktop;"),
              "[Added Associations]\ntext/plain=a.desktop;\n"
              "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\n");
    // An existing default is replaced where it stands, so text/plain keeps its place after it.
    EXPECT_EQ(withArchiveTypeDefault("[Default Applications]\napplication/x-tessarine-archive=old.desktop;\n"
                                     "text/plain=a.desktop;\n"),
              "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\ntext/plain=a.desktop;\n");
}

TEST(DesktopExec, QuotesPathsTheDesktopEntryFormatReserves) {
    EXPECT_EQ(desktopExecValue("/usr/bin/tessarine"), "/usr/bin/tessarine");
    // A blank makes the whole path go in double quotes.
    EXPECT_EQ(desktopExecValue("/opt/My Apps/tessarine"), "\"/opt/My Apps/tessarine\"");
    // A "$" or a back quote would otherwise reach the launcher's expansion.
    EXPECT_EQ(desktopExecValue("/opt/a$b`c/t"), "\"/opt/a\\\\$b\\\\`c/t\"");
    // A percent sign is doubled, so it cannot be read as a field code such as the %f added after
    // the path.
    EXPECT_EQ(desktopExecValue("/opt/100%/t"), "/opt/100%%/t");
    // A path with a newline gives an empty string, since a newline in the value would end the Exec
    // line and start another key.
    EXPECT_EQ(desktopExecValue("/opt/a\nExec=evil"), "");
}

class DesktopAssociation : public testing::Test {
protected:
    test::TempFolder root;
    DesktopAssociationPlaces places{root.path() / "data", root.path() / "config"};
    // Each argv the code asks to run is appended here, in order.
    std::vector<std::vector<std::string>> calls;
    // Only records: nothing is executed, so no real MIME or desktop database is touched.
    CommandRunner record = [this](const std::vector<std::string>& argv) { calls.push_back(argv); };

    // All three paths follow from places: the entry and the package under the data home, the list
    // under the config home.
    [[nodiscard]] fs::path desktopFile() const { return places.dataHome / "applications" / "tessarine.desktop"; }
    [[nodiscard]] fs::path mimePackage() const { return places.dataHome / "mime" / "packages" / "tessarine.xml"; }
    [[nodiscard]] fs::path mimeapps() const { return places.configHome / "mimeapps.list"; }
};

// Checks that only this program's files go, that the list keeps its other lines and its 0640 mode,
// and that the mime database is refreshed before the desktop database.
TEST_F(DesktopAssociation, UnregisterRemovesEntryPackageAndDefaultThenRefreshes) {
    writeAll(desktopFile(), "[Desktop Entry]\n");
    writeAll(places.dataHome / "applications" / "other.desktop", "[Desktop Entry]\n");
    writeAll(mimePackage(), "<mime-info/>\n");
    writeAll(mimeapps(),
             "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\n"
             "text/plain=other.desktop;\n");
    ::chmod(mimeapps().c_str(), 0640);

    unregisterDesktopAssociation(places, record);

    EXPECT_FALSE(fs::exists(desktopFile()));
    EXPECT_FALSE(fs::exists(mimePackage()));
    EXPECT_TRUE(fs::exists(places.dataHome / "applications" / "other.desktop"));
    EXPECT_EQ(readAll(mimeapps()), "[Default Applications]\ntext/plain=other.desktop;\n");
    // The mode set above survives, so the list is rewritten with its old mode rather than made
    // anew with default bits.
    EXPECT_EQ(fs::status(mimeapps()).permissions(), fs::perms(0640));
    const std::vector<std::vector<std::string>> expected{
        {"update-mime-database", (places.dataHome / "mime").string()},
        {"update-desktop-database", (places.dataHome / "applications").string()}};
    EXPECT_EQ(calls, expected);
    // No temporary file is left beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(places.configHome), fs::directory_iterator()), 1);
}

// With no files at all, no refresh runs and neither the data folder nor the list is created.
TEST_F(DesktopAssociation, UnregisterWithNothingThereChangesNothing) {
    unregisterDesktopAssociation(places, record);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(places.dataHome));
    EXPECT_FALSE(fs::exists(mimeapps()));
}

// The list is a link into another folder: the rewrite must reach the real file and leave the link
// a link.
TEST_F(DesktopAssociation, UnregisterRewritesTheFileALinkPointsTo) {
    const fs::path real = root.path() / "dotfiles" / "mimeapps.list";
    writeAll(real, "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\n");
    fs::create_directories(places.configHome);
    fs::create_symlink(real, mimeapps());

    unregisterDesktopAssociation(places, record);

    EXPECT_TRUE(fs::is_symlink(mimeapps()));
    EXPECT_EQ(readAll(real), "[Default Applications]\n");
}

TEST_F(DesktopAssociation, RegisterThenUnregisterLeavesTheUsersOtherSettings) {
    const std::string original = "[Default Applications]\ntext/plain=gedit.desktop;\n";
    writeAll(mimeapps(), original);

    // The install path holds a blank, so the entry's Exec line gets it quoted and followed by %f.
    ASSERT_TRUE(registerDesktopAssociation("/opt/tess app/tessarine", places, record));
    const std::string entry = readAll(desktopFile());
    EXPECT_NE(entry.find("\nExec=\"/opt/tess app/tessarine\" %f\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=application/x-tessarine-archive;\n"), std::string::npos);
    const std::string package = readAll(mimePackage());
    EXPECT_NE(package.find("<glob pattern=\"*.kxa\"/>"), std::string::npos);
    EXPECT_NE(package.find("value=\"0x43FF4249\""), std::string::npos);
    EXPECT_EQ(
        readAll(mimeapps()),
        "[Default Applications]\napplication/x-tessarine-archive=tessarine.desktop;\ntext/plain=gedit.desktop;\n");
    // Register runs both refresh commands as well.
    EXPECT_EQ(calls.size(), 2U);

    unregisterDesktopAssociation(places, record);
    // After unregistering, the list is byte for byte what the user had before registering.
    EXPECT_EQ(readAll(mimeapps()), original);
    EXPECT_FALSE(fs::exists(desktopFile()));
    EXPECT_FALSE(fs::exists(mimePackage()));
}

// A relative name and a path with a newline are both refused, and the absent data folder shows
// nothing was written before the refusal.
TEST_F(DesktopAssociation, RegisterRefusesPathsItCannotWriteSafely) {
    EXPECT_FALSE(registerDesktopAssociation("tessarine", places, record));
    EXPECT_FALSE(registerDesktopAssociation("/opt/a\nb", places, record));
    EXPECT_FALSE(fs::exists(places.dataHome));
}

// Relative XDG values are ignored in favour of HOME, while absolute ones are taken as given.
TEST(DesktopAssociationPlacesFromEnvironment, RelativeXdgValuesFallBackToHome) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    // Each variable is saved with whether it was set, so the loop at the end restores the
    // environment, unsetting the ones that were unset.
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // XDG_DATA_HOME is absolute and used as is; XDG_CONFIG_HOME is relative, so config falls back
    // to HOME plus .config.
    const auto places = desktopAssociationPlaces();
    EXPECT_EQ(places.dataHome, fs::path("/x/data"));
    EXPECT_EQ(places.configHome, fs::path("/home/u/.config"));
    ::unsetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset, data falls back to HOME plus .local/share.
    EXPECT_EQ(desktopAssociationPlaces().dataHome, fs::path("/home/u/.local/share"));
    for (const Saved& s : saved) {
        if (s.set) {
            ::setenv(s.name, s.value.c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
}

TEST(RunIgnoringFailure, RunsTheProgramToItsEndAndShrugsOffAMissingOne) {
    test::TempFolder folder;
    const fs::path made = folder.path() / "made by touch";
    // A program name not on the path returns without throwing, and the file it was given is not
    // made.
    runIgnoringFailure({"tessarine-no-such-program-here", made.string()});
    EXPECT_FALSE(fs::exists(made));
    // The argument with a blank arrives whole: no shell splits it.
    runIgnoringFailure({"touch", made.string()});
    EXPECT_TRUE(fs::exists(made));
}

}  // namespace
}  // namespace tess
