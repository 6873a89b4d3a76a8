#pragma once
// Copying, moving, renaming and deleting an archive file as a whole. Each
// either completes or leaves the archive where and as it was: a copy is
// written under a temporary name, flushed and only then renamed into place,
// and a move across file systems removes the original only after the copy is
// on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/result.h"

namespace tess {

// Bytes copied so far and the total; returning false cancels the copy.
using FileCopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Where the file is now; or an Io error with the errno of the step that
// failed, or Cancelled (errno ECANCELED) when the progress callback cancelled
// a copy, the error's subject being where the file would have gone.
using FileCommandResult = Result<std::filesystem::path>;

// Where `source` would land in `folder`, and whether a file is already there
// (the caller asks before replacing it).
std::filesystem::path destinationIn(const std::filesystem::path& source, const std::filesystem::path& folder);

// Copies `source` into `folder` under its own name, replacing a file of that
// name. Copying a file onto itself fails with EINVAL.
FileCommandResult copyFileInto(const std::filesystem::path& source, const std::filesystem::path& folder,
                               const FileCopyProgress& progress = {});

// Moves `source` into `folder`: a rename on the same file system, else a copy
// as above followed by the removal of the original. Moving a file onto itself
// fails with EINVAL and changes nothing.
FileCommandResult moveFileInto(const std::filesystem::path& source, const std::filesystem::path& folder,
                               const FileCopyProgress& progress = {});

// Why a new name for a file in its folder is refused, if it is.
enum class RenameRefusal { None, Empty, HasSeparator, DotName, Exists };
RenameRefusal renameRefusal(const std::filesystem::path& file, const std::string& newName);

// Renames `file` within its folder (never replacing another file).
FileCommandResult renameFileTo(const std::filesystem::path& file, const std::string& newName);

// Removes the file for good (not to a trash folder).
FileCommandResult deleteFileForGood(const std::filesystem::path& file);

}  // namespace tess
