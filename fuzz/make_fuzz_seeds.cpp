// Writes the archive fuzzer's seed corpus into the directory given: a few
// small archives with real members, plain and scrambled names, every cipher
// and digest, duplicate keys, and the empty forms.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/archive_builder.h"

using namespace tess;
using namespace tess::test;

// Exit status 2 marks a wrong call, apart from 0 for a written corpus; exactly one argument, the
// corpus directory, is accepted.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Missing parent folders are made too, and a directory that already exists is no error.
    std::filesystem::create_directories(dir);
    // Each seed lands in the corpus directory as "seed-NAME.kxa", so seeds from different runs of
    // this program overwrite each other by name.
    const auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        writeBytes(dir / ("seed-" + name + ".kxa"), bytes);
    };

    // A file of no bytes and the smallest archive give the fuzzer the failing open and the empty
    // success as separate starting points.
    put("zero-bytes", {});
    put("empty", emptyArchive());

    // Four members, each with its own cipher and hash, one with empty content and one under a
    // two-level folder.
    ArchiveRecipe ciphers;
    ciphers.members = {
        {.name = "A.TXT", .path = "\\DOCS\\", .content = "alpha", .cipher = Cipher::Diamond2, .hash = Hash::Md5},
        {.name = "B.BIN", .content = std::string(40, 'b'), .cipher = Cipher::Blowfish, .hash = Hash::Sha1},
        {.name = "C.DAT", .path = "\\X\\Y\\", .content = "", .cipher = Cipher::Cast128, .hash = Hash::Ripemd160},
        {.name = "D.DOC", .content = "0123456789abc", .cipher = Cipher::Des, .hash = Hash::Md5},
    };
    put("ciphers", buildArchive(ciphers));

    ArchiveRecipe locked;
    locked.locked = true;
    // The same key FuzzUi answers every lock prompt with, so the fuzzer can open this seed and
    // reach the scrambled name.
    locked.lockKey = "fuzz lock";
    locked.members = {
        {.name = "PLAIN.TXT", .content = "p"},
        {.name = "HIDDEN.TXT", .path = "\\SECRET\\", .content = "h", .scrambled = true},
    };
    put("locked", buildArchive(locked));

    ArchiveRecipe duplicates;
    // Two identical keys and one that differs only in letter case, so opens and saves meet
    // repeated keys.
    duplicates.members = {
        {.name = "SAME.TXT", .content = "1"},
        {.name = "same.txt", .content = "2"},
        {.name = "SAME.TXT", .content = "3"},
    };
    put("duplicates", buildArchive(duplicates));
    return 0;
}
