#pragma once
// The records the dialogs edit. Plain data: the operations read them (the
// chosen cipher and digest, the folders) without ever showing a dialog.
#include <cstdint>
#include <optional>
#include <string>

#include "crypto/algorithms.h"
#include "platform/secret.h"

namespace tess {

// What the Password dialog edits: the password typed twice, whether it is
// remembered, and the cipher and digest new members get (none until the
// settings or the dialog choose one).
struct PasswordRecord {
    SecretString password;
    SecretString confirmation;
    std::uint32_t remember = 0;
    std::optional<Cipher> cipher;
    std::optional<Hash> hash;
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
