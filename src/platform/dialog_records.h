#pragma once
// The records the dialogs edit. Plain data: the layers below the operations
// read them (the chosen cipher and digest) without ever showing a dialog.
#include <cstdint>
#include <string>

#include "platform/secret.h"

namespace tess {

// What the Password dialog edits. Flags are 0 or 1, at most one set per group.
struct PasswordRecord {
    SecretString password;
    SecretString confirmation;
    std::uint32_t remember = 0;
    std::uint32_t diamond2 = 0;
    std::uint32_t blowfish = 0;
    std::uint32_t cast128 = 0;
    std::uint32_t des = 0;
    std::uint32_t md5 = 0;
    std::uint32_t sha1 = 0;
    std::uint32_t ripemd160 = 0;
};

// What the Add Files dialog fills. `directory` ends with the path separator
// when a folder was chosen and is empty otherwise.
struct AddFilesRecord {
    std::string directory;
    std::string mask = "*.*";
    std::uint32_t recurse = 0;
    std::uint32_t saveFolderInfo = 0;
};

// What the Extract dialog fills. `folder` ends with the path separator when a
// folder was chosen and is empty otherwise.
struct ExtractRecord {
    std::string folder;
    std::uint32_t useFolderNames = 0;
    std::uint32_t overwrite = 0;
};

}  // namespace tess
