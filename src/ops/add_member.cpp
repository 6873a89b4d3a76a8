#include "ops/add_member.h"

#include <cstring>
#include <limits>

#include "archive/catalogue.h"
#include "crypto/digest.h"
#include "crypto/member_stream.h"

namespace tess {

namespace {

constexpr std::string_view kNameTooLong = " name too long, not added\r\n";
constexpr std::string_view kTooLarge = " too large, not added\r\n";

// Length of the data working file, leaving it positioned at its end for the
// next member's bytes.
std::uint64_t dataWorkEnd(ArchiveDocument& doc) {
    std::FILE* data = doc.dataWorkFile();
    std::fseek(data, 0, SEEK_END);
    return static_cast<std::uint64_t>(std::ftell(data));
}

[[noreturn]] void fatal(ArchiveDocument& doc, std::string_view text) {
    doc.ui().messageBox(text, "FATAL ERROR", MessageIcon::Error);
    terminateProgram(doc.ui(), 1);
}

}  // namespace

std::string_view addRefusal(ArchiveDocument& doc, const DirEntry& found, std::string_view pathString) {
    if (found.name.size() > kMaxNameLength || pathString.size() > kMaxNameLength) return kNameTooLong;
    if (dataWorkEnd(doc) + found.size > std::numeric_limits<std::uint32_t>::max()) return kTooLarge;
    return {};
}

AddedMember addOneFile(ArchiveDocument& doc, std::FILE* source, const DirEntry& found, std::string_view fullPath,
                       std::string_view pathString) {
    doc.progressWindow().setItemText("Encrypting: " + std::string(fullPath));

    EntryHeader entry;
    // addRefusal() has made sure every offset of this member fits in 32 bits.
    entry.dataStart = static_cast<std::uint32_t>(dataWorkEnd(doc));
    doc.random().fill(entry.verifier.data(), entry.verifier.size());

    const int cipher = KeySet::chosenCipher(doc.passwordRecord());
    if (cipher < 0) fatal(doc, "unable to determine encryption type");
    entry.iv = doc.random().newIv();
    const auto size = static_cast<std::uint32_t>(found.size);
    entry.crc32 = encryptMember(doc.keys(), static_cast<unsigned>(cipher), source, doc.dataWorkFile(), size,
                                entry.iv.data(), doc.progress());
    entry.dataEnd = static_cast<std::uint32_t>(std::ftell(doc.dataWorkFile()));
    std::fclose(source);
    doc.progress().finished += size;
    // A file that shrank after the directory search gave fewer bytes than it
    // announced: record what was stored and checksummed, so the entry's sizes
    // agree with its data and the archive stays readable.
    const std::uint32_t stored = entry.dataEnd - entry.dataStart;

    const int hash = KeySet::chosenHash(doc.passwordRecord());
    if (hash < 0) fatal(doc, "Unable to determine hash");
    const std::optional<Digest> verifier =
        memberVerifier(static_cast<unsigned>(hash), doc.keys().password(), entry.iv.data());
    if (verifier) std::memcpy(entry.verifier.data(), verifier->bytes.data(), verifier->size);
    entry.digestLength = hash == kHashMd5 ? 16 : 20;

    entry.fileSize = stored;
    entry.storedSize = stored;
    entry.date = found.dosDate;
    entry.time = found.dosTime;
    entry.attributes = found.attributes;
    AddedMember added;
    added.storedName = upperAscii(found.name);
    std::string storedPath(pathString);
    entry.nameLength = static_cast<std::uint16_t>(added.storedName.size());
    entry.pathLength = static_cast<std::uint16_t>(storedPath.size());
    added.key = storedPath + added.storedName;
    doc.insertRow(added.key);

    const bool scramble = doc.settings().record.scrambleNames();
    if (scramble) {
        doc.ensureLockKey();
        doc.keys().scrambleName(reinterpret_cast<std::uint8_t*>(added.storedName.data()), added.storedName.size(),
                                entry.iv.data());
        doc.keys().scrambleName(reinterpret_cast<std::uint8_t*>(storedPath.data()), storedPath.size(), entry.iv.data());
    }
    entry.flags = makeEntryFlags(static_cast<unsigned>(cipher), static_cast<unsigned>(hash), scramble);

    if (!doc.appendPending(entry, added.storedName, storedPath, added.key)) {
        doc.removeRow(0);  // the row inserted above
        return added;
    }
    added.written = true;
    doc.headers().append(entry, added.key);
    doc.setModified();
    return added;
}

}  // namespace tess
