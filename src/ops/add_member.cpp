#include "ops/add_member.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "archive/catalogue.h"
#include "crypto/digest.h"
#include "crypto/member_stream.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
constexpr std::string_view kNameTooLong = " name too long, not added\r\n";
constexpr std::string_view kNameNotSupported = " name not supported, not added\r\n";
}  // namespace

std::string_view addRefusal(const DirEntry& found, std::string_view pathString, std::uint64_t savedEnd) {
    // Stored names never hold control bytes: that is how an open tells a wrong
    // lock key from the right one.
    if (hasControlBytes(found.name) || hasControlBytes(pathString)) return kNameNotSupported;
    if (found.name.size() > kMaxNameLength || pathString.size() > kMaxNameLength) return kNameTooLong;
    if (savedEnd + found.size > std::numeric_limits<std::uint32_t>::max()) return kTooLarge;
    return {};
}

AddedMember beginMember(ArchiveStore& store, const DirEntry& found, std::string_view pathString,
                        std::uint64_t dataStart) {
    AddedMember added;
    EntryHeader& entry = added.entry;
    // addRefusal() has made sure every offset of this member fits in 32 bits.
    entry.dataStart = static_cast<std::uint32_t>(dataStart);
    store.random().fill(entry.verifier.data(), entry.verifier.size());
    entry.iv = store.random().newIv();
    added.storedName = upperAscii(found.name);
    added.key = std::string(pathString) + added.storedName;
    return added;
}

void completeMember(ArchiveStore& store, AddedMember& added, const DirEntry& found, std::string_view pathString,
                    const AddSettings& settings, std::uint32_t crc, std::uint64_t storedBytes) {
    EntryHeader& entry = added.entry;
    entry.crc32 = crc;
    std::string storedPath(pathString);
    // A file that shrank after the directory search gave fewer bytes than it
    // announced: record what was stored and checksummed, so the entry's sizes
    // agree with its data and the archive stays readable.
    const auto stored = static_cast<std::uint32_t>(storedBytes);
    entry.dataEnd = entry.dataStart + stored;

    const Digest verifier = memberVerifier(settings.hash, store.keys().password(), entry.iv.data());
    std::memcpy(entry.verifier.data(), verifier.bytes.data(), verifier.size);
    entry.digestLength = settings.hash == Hash::Md5 ? 16 : 20;

    entry.fileSize = stored;
    entry.storedSize = stored;
    entry.date = found.dosDate;
    entry.time = found.dosTime;
    entry.attributes = found.attributes;
    entry.nameLength = static_cast<std::uint16_t>(added.storedName.size());
    entry.pathLength = static_cast<std::uint16_t>(storedPath.size());

    if (settings.scramble) {
        store.keys().scrambleName(reinterpret_cast<std::uint8_t*>(added.storedName.data()), added.storedName.size(),
                                  entry.iv.data());
        store.keys().scrambleName(reinterpret_cast<std::uint8_t*>(storedPath.data()), storedPath.size(),
                                  entry.iv.data());
    }
    entry.flags = makeEntryFlags(settings.cipher, settings.hash, settings.scramble);

    const std::optional<std::uint64_t> pendingLength = streamLength(store.pendingCatalogue());
    const std::optional<std::uint64_t> offset =
        pendingLength ? store.appendPending(entry, added.storedName, storedPath, added.key) : std::nullopt;
    if (!offset || std::fflush(store.pendingCatalogue()) != 0) {
        added.error = errno ? errno : EIO;
        // A torn entry would make the next save's catalogue unreadable.
        if (pendingLength) (void)truncateStream(store.pendingCatalogue(), *pendingLength);
        return;
    }
    added.pendingOffset = *offset;
    added.written = true;
}

void recordAddedMember(ArchiveDocument& doc, const AddedMember& added) {
    doc.listAdded(added.entry, added.key, added.pendingOffset);
}

}  // namespace tess
