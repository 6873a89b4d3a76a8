#pragma once
// Removing what interrupted runs left behind: run directories in the temporary
// directory, "<archive>.saving-*" files beside an archive, ".tess-*" partial
// files of an extraction. Every such entry is locked (flock) by the run that
// made it for as long as that run may still use it, so an entry whose lock can
// be taken has no owner left; age plays no part. Only entries of this user are
// touched, never through a symbolic link.
#include <cstddef>
#include <filesystem>
#include <string>

namespace tess {

// Directories "<prefix>*" directly in `parent`. The number removed.
std::size_t sweepStaleRunDirectories(const std::filesystem::path& parent, const std::string& prefix);

// Files "<file name of archive>.saving-*" in the archive's folder. Call it
// only while holding the archive's lock (ArchiveLock): a save of this archive
// in another process would hold it too.
std::size_t sweepStaleSavingFiles(const std::filesystem::path& archive);

// Files ".tess-*" in the folder open as `folder` (extraction partials).
std::size_t sweepStalePartials(int folder);

}  // namespace tess
