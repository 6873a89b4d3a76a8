/*
 * Sets up each archive test with a private working directory inside a scratch directory, and a
 * document wired to a scripted front end and a settings record. Tests write archives into the
 * scratch directory, open them through doc, and then inspect rows, working files and messages.
 * addMember and deleteMember change whatever archive doc has open, the way the add and delete
 * commands would.
 */
#include "document_fixture.h"

#include <algorithm>
#include <cstdio>

#include "crypto/member_stream.h"
#include "platform/workdir.h"

namespace tess::test {

namespace fs = std::filesystem;

// work is built from dir, which the header declares first, so the scratch directory already
// exists; ui and settings are declared before doc, so both exist when the document takes them.
DocumentTest::DocumentTest() : work(dir / "work") {
    EXPECT_TRUE(ensurePrivateDirectory(work).ok());
    doc = std::make_unique<ArchiveDocument>(ui, settings, work);
}

fs::path DocumentTest::writeArchive(const std::string& name, const ArchiveRecipe& recipe) {
    const fs::path path = dir / name;
    writeBytes(path, buildArchive(recipe));
    return path;
}

// Also checks the unnamed-archive file, which the open tests never look for on their own.
bool DocumentTest::anyWorkFileLeft() const {
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName, kUnnamedArchiveName})
        if (fs::exists(work / name)) return true;
    return false;
}

std::vector<std::string> DocumentTest::rowKeys() const {
    std::vector<std::string> keys;
    // Keys come back in row order, which the tests show is the reverse of catalogue order.
    for (std::size_t i = 0; i < doc->members().size(); ++i) keys.emplace_back(doc->members().keyAt(i));
    return keys;
}

// Changes only the scramble bit, so any other option flags a test has set are kept.
void DocumentTest::setScramble(bool on) {
    if (on)
        settings.record.optionFlags |= kOptionScramble;
    else
        settings.record.optionFlags &= ~kOptionScramble;
}

void DocumentTest::addMember(const MemberRecipe& member, const std::string& password) {
    doc->store().keys().deriveAll(password);
    EntryHeader entry;
    entry.flags = makeEntryFlags(member.cipher, *member.hash, member.scrambled);
    entry.fileSize = static_cast<std::uint32_t>(member.content.size());
    // Kept equal to fileSize because the open refuses an entry whose stored size differs.
    entry.storedSize = entry.fileSize;
    entry.date = member.date;
    entry.time = member.time;
    entry.attributes = 0x20;
    // The whole verifier field is filled with random bytes; the digest then overwrites only its
    // first digestLength bytes.
    doc->store().random().fill(entry.verifier.data(), entry.verifier.size());
    entry.iv = doc->store().random().newIv();
    const Digest verifier = memberVerifier(*member.hash, password, entry.iv.data());
    std::copy_n(verifier.bytes.begin(), verifier.size, entry.verifier.begin());
    entry.digestLength = static_cast<std::uint16_t>(verifier.size);

    std::FILE* source = std::tmpfile();
    std::fwrite(member.content.data(), 1, member.content.size(), source);
    std::fflush(source);
    // The member's data goes at the current end of the data working file, and the CRC comes back
    // from the encryption pass.
    entry.dataStart = static_cast<std::uint32_t>(doc->store().dataWorkEnd());
    entry.crc32 =
        encryptMemberAt(doc->store().keys(), member.cipher, {fileno(source), 0},
                        {fileno(doc->store().dataWorkFile()), entry.dataStart}, entry.fileSize, entry.iv.data())
            .crc;
    // Read after encryption, so dataEnd minus dataStart is the size that was written.
    entry.dataEnd = static_cast<std::uint32_t>(doc->store().dataWorkEnd());
    std::fclose(source);

    std::string name = member.name;
    std::string path = member.path;
    if (member.scrambled) {
        // The name and path are scrambled in place with the entry's IV, so a lock key must exist
        // first.
        doc->ensureLockKey();
        doc->store().keys().scrambleName(reinterpret_cast<std::uint8_t*>(name.data()), name.size(), entry.iv.data());
        doc->store().keys().scrambleName(reinterpret_cast<std::uint8_t*>(path.data()), path.size(), entry.iv.data());
    }
    entry.nameLength = static_cast<std::uint16_t>(name.size());
    entry.pathLength = static_cast<std::uint16_t>(path.size());
    const std::optional<std::uint64_t> offset = doc->store().appendPending(entry, name, path, member.key());
    ASSERT_TRUE(offset.has_value());
    // The offset returned by the pending catalogue ties the new row to its entry.
    doc->listAdded(entry, member.key(), *offset);
}

void DocumentTest::deleteMember(const std::string& key) {
    for (std::size_t i = 0; i < doc->members().size(); ++i)
        if (doc->members().keyAt(i) == key) {
            doc->removeMembers({i});
            break;
        }
    // Marks the document modified even when no row matched the key.
    doc->setModified();
}

}  // namespace tess::test
