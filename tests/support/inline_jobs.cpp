/*
 * Runs each job that a factory makes to completion on the calling thread through runJobInline. It
 * also adds one file through beginMember, encryptMemberAt and completeMember, cutting the data
 * working file back to the member's start offset whenever the member is not kept.
 */
#include "support/inline_jobs.h"

#include <cerrno>

#include "crypto/member_stream.h"
#include "platform/file_ops.h"

namespace tess {

namespace {

// A local control stands in when the caller passes none, so runJobInline always gets one.
OperationOutcome runToEnd(ArchiveDocument& doc, Job& job, JobControl* control) {
    if (control) return runJobInline(doc, job, *control);
    JobControl own;
    return runJobInline(doc, job, own);
}

}  // namespace

OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path, JobControl* control) {
    return runToEnd(doc, *makeAddFilesJob(doc, {std::string(path)}), control);
}

OperationOutcome addFromFolder(ArchiveDocument& doc, JobControl* control) {
    return runToEnd(doc, *makeAddFolderJob(doc), control);
}

OperationOutcome extractSelected(ArchiveDocument& doc, JobControl* control) {
    return runToEnd(doc, *makeExtractJob(doc), control);
}

bool extractForViewing(ArchiveDocument& doc, std::string_view key, std::string& outputPath, JobControl* control) {
    const std::unique_ptr<ViewJob> job = makeViewJob(doc, memberOfRowKey(doc, key));
    // The outcome is not used; success is judged only by whether the job set an output path.
    runToEnd(doc, *job, control);
    if (job->outputPath().empty()) return false;
    outputPath = job->outputPath();
    return true;
}

OperationOutcome testSelected(ArchiveDocument& doc, JobControl* control) {
    return runToEnd(doc, *makeTestJob(doc), control);
}

OperationOutcome deleteSelected(ArchiveDocument& doc, JobControl* control) {
    return runToEnd(doc, *makeDeleteJob(doc), control);
}

MemberEntry memberOfRowKey(const ArchiveDocument& doc, std::string_view key) {
    const MemberList& rows = doc.members();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows.keyAt(row) == key) return rows.memberAt(row);
    // When no row matches, the result is the key alone, with no entry.
    return MemberEntry{std::string(key), std::nullopt};
}

AddedMember addOneFile(ArchiveDocument& doc, std::FILE* source, const DirEntry& found, std::string_view fullPath,
                       std::string_view pathString, const AddSettings& settings, JobControl* control) {
    if (control) control->setItem("Encrypting: " + std::string(fullPath));
    // The member's data starts at the current end of the data working file, and every failure
    // below truncates back to this offset.
    const std::uint64_t start = doc.store().dataWorkEnd();
    AddedMember added = beginMember(doc.store(), found, pathString, start);
    const auto size = static_cast<std::uint32_t>(found.size);
    const MemberRun run =
        encryptMemberAt(doc.store().keys(), settings.cipher, MemberPlace::of(source),
                        {fileno(doc.store().dataWorkFile()), start}, size, added.entry.iv.data(), control);
    // A read that failed (rather than a file that shrank) leaves a member with
    // part of the file under a good CRC: not kept.
    added.readError = run.readError;
    // The source is closed here on every path after encryption, whether or not the member is kept.
    std::fclose(source);
    if (run.writeError != 0 || run.cancelled || added.readError != 0) {
        // Nothing of a half-written member stays behind.
        (void)truncateStream(doc.store().dataWorkFile(), start);
        // The member counts as cancelled only when the cancel came without a write error; a write
        // error takes precedence.
        added.cancelled = run.cancelled && run.writeError == 0;
        added.error = run.writeError;
        return added;
    }
    completeMember(doc.store(), added, found, pathString, settings, run.crc, run.bytes);
    // completeMember may still leave the entry unwritten, and the member's data is then cut back
    // too.
    if (!added.written) (void)truncateStream(doc.store().dataWorkFile(), start);
    return added;
}

}  // namespace tess
