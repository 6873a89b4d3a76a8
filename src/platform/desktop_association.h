#pragma once
// The per-user association of .kxa files with the program on a freedesktop
// desktop: the user's desktop entry, the MIME package that declares the
// archive type, and the default-application line in mimeapps.list.
// Everything here is best effort, as removing registry keys would be:
// failures are ignored, nothing is reported.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

inline constexpr std::string_view kArchiveMimeType = "application/x-tessarine-archive";
inline constexpr std::string_view kDesktopFileName = "tessarine.desktop";
inline constexpr std::string_view kMimePackageName = "tessarine.xml";

struct DesktopAssociationPlaces {
    std::filesystem::path dataHome;    // holds applications/ and mime/
    std::filesystem::path configHome;  // holds mimeapps.list
};

// $XDG_DATA_HOME and $XDG_CONFIG_HOME, or ~/.local/share and ~/.config when
// they are unset or not absolute. Empty paths when there is no home either.
DesktopAssociationPlaces desktopAssociationPlaces();

// Runs a program (looked up in PATH, no shell) with its output discarded
// and waits for it; a program that is missing or fails is ignored.
using CommandRunner = std::function<void(const std::vector<std::string>& argv)>;
void runIgnoringFailure(const std::vector<std::string>& argv);

// Removes the user's desktop entry and MIME package for .kxa files, refreshes
// the two desktop databases, and drops the type's lines from mimeapps.list.
void unregisterDesktopAssociation();
void unregisterDesktopAssociation(const DesktopAssociationPlaces& places, const CommandRunner& run);

// Installs the same per-user association for `executable` (an absolute
// path). False when something could not be written or the path cannot be
// put into a desktop entry.
bool registerDesktopAssociation(const std::string& executable);
bool registerDesktopAssociation(const std::string& executable, const DesktopAssociationPlaces& places,
                                const CommandRunner& run);

// mimeapps.list text without the association lines of the archive type
// (in [Default Applications] and [Added Associations]); every other line is
// kept byte for byte.
std::string withoutArchiveTypeLines(std::string_view mimeapps);
// mimeapps.list text with the archive type's default set to our desktop entry.
std::string withArchiveTypeDefault(std::string_view mimeapps);

// The desktop entry's Exec value for `executable`, quoted as the desktop entry
// format asks; empty when the path cannot be represented (a control character).
std::string desktopExecValue(std::string_view executable);

}  // namespace tess
