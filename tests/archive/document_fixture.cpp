#include "document_fixture.h"

#include <algorithm>
#include <cstdio>

#include "crypto/member_stream.h"
#include "platform/workdir.h"

namespace tess::test {

namespace fs = std::filesystem;

DocumentTest::DocumentTest() : work(dir / "work") {
    ensurePrivateDirectory(work);
    doc = std::make_unique<ArchiveDocument>(ui, settings, work);
}

fs::path DocumentTest::writeArchive(const std::string& name, const ArchiveRecipe& recipe) {
    const fs::path path = dir / name;
    writeBytes(path, buildArchive(recipe));
    return path;
}

bool DocumentTest::anyWorkFileLeft() const {
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName, kUnnamedArchiveName})
        if (fs::exists(work / name)) return true;
    return false;
}

std::vector<std::string> DocumentTest::rowKeys() const {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < doc->members().size(); ++i) keys.emplace_back(doc->members().keyAt(i));
    return keys;
}

void DocumentTest::setScramble(bool on) {
    if (on)
        settings.record.optionFlags |= kOptionScramble;
    else
        settings.record.optionFlags &= ~kOptionScramble;
}

void DocumentTest::addMember(const MemberRecipe& member, const std::string& password) {
    doc->keys().deriveAll(password);
    EntryHeader entry;
    entry.flags = makeEntryFlags(member.cipher, member.hash, member.scrambled);
    entry.fileSize = static_cast<std::uint32_t>(member.content.size());
    entry.storedSize = entry.fileSize;
    entry.date = member.date;
    entry.time = member.time;
    entry.attributes = 0x20;
    doc->random().fill(entry.verifier.data(), entry.verifier.size());
    entry.iv = doc->random().newIv();
    const std::optional<Digest> verifier = memberVerifier(member.hash, password, entry.iv.data());
    std::copy_n(verifier->bytes.begin(), verifier->size, entry.verifier.begin());
    entry.digestLength = static_cast<std::uint16_t>(verifier->size);

    std::FILE* source = std::tmpfile();
    std::fwrite(member.content.data(), 1, member.content.size(), source);
    std::rewind(source);
    std::FILE* data = doc->dataWorkFile();
    std::fseek(data, 0, SEEK_END);
    entry.dataStart = static_cast<std::uint32_t>(std::ftell(data));
    entry.crc32 = encryptMember(doc->keys(), member.cipher, source, data, entry.fileSize, entry.iv.data());
    entry.dataEnd = static_cast<std::uint32_t>(std::ftell(data));
    std::fclose(source);

    std::string name = member.name;
    std::string path = member.path;
    if (member.scrambled) {
        doc->ensureLockKey();
        doc->keys().scrambleName(reinterpret_cast<std::uint8_t*>(name.data()), name.size(), entry.iv.data());
        doc->keys().scrambleName(reinterpret_cast<std::uint8_t*>(path.data()), path.size(), entry.iv.data());
    }
    entry.nameLength = static_cast<std::uint16_t>(name.size());
    entry.pathLength = static_cast<std::uint16_t>(path.size());
    const std::optional<std::uint64_t> offset = doc->appendPending(entry, name, path, member.key());
    ASSERT_TRUE(offset.has_value());
    doc->insertRow(member.key(), doc->headers().append(entry, member.key(), {true, *offset}));
    doc->setModified();
}

void DocumentTest::deleteMember(const std::string& key) {
    std::vector<bool> marked(doc->members().size(), false);
    for (std::size_t i = 0; i < marked.size(); ++i)
        if (doc->members().keyAt(i) == key) {
            marked[i] = true;
            break;
        }
    doc->removeMembers(marked);
    doc->setModified();
}

}  // namespace tess::test
