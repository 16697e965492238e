// One whole entry read or saved with its reason (entries.h), on the reader's
// cache (profile_visit.h) and the write of file_replace.h: the same engine
// as ReadProfileString and WriteProfileString, so both see one file alike.
#include "entries.h"
#include "file_replace.h"
#include "profile/edit.h"
#include "profile/write_rules.h"
#include "profile_cache.h"
#include "profile_visit.h"
#include "syscalls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace pelmor::platform {
namespace {

using profile::WriteRefusal;

EntryResult Outcome(EntryOutcome outcome, int systemError = 0) {
    return {outcome, systemError};
}

// What a failed stat of the file says of it.
EntryResult StatFailure(int error) {
    // ENOTDIR means that a parent in the path is no directory, so no file can be there either.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Outcome(EntryOutcome::NoFile);
    case EACCES:
        return Outcome(EntryOutcome::Unreadable);
    case ENOMEM:
        return Outcome(EntryOutcome::OutOfMemory);
    default:
        return Outcome(EntryOutcome::IoError, error);
    }
}

// The switch has no default: the last four cases break out to InvalidArgument, and so would a
// refusal added to the enum without a case here.
EntryOutcome RefusalOutcome(WriteRefusal why) {
    switch (why) {
    case WriteRefusal::None:
        return EntryOutcome::Done;
    case WriteRefusal::NoSection:
        return EntryOutcome::NoTable;
    case WriteRefusal::LoneSurrogate:
    case WriteRefusal::NotInCodePage:
    case WriteRefusal::OddByte:
    case WriteRefusal::EncodingWouldChange:
        return EntryOutcome::Unrepresentable;
    case WriteRefusal::LineBreak:
    case WriteRefusal::EqualsInKey:
    case WriteRefusal::KeyStartsLikeLine:
    case WriteRefusal::OuterBlank:
        break;
    }
    return EntryOutcome::InvalidArgument;
}

// The entry of request in index, whole; table null: the index's for kind.
EntryOutcome FindEntry(const profile::ProfileIndex &index, EntryKind kind, const char16_t *table,
                       const char16_t *key, std::u16string &value) {
    // When the index names the table, table is pointed at this buffer, so it has to live until the
    // lookups below are done.
    char16_t resolved[kPathBufferUnits] = {};
    if (table == nullptr) {
        const auto read = [&index](const char16_t *section, const char16_t *tableKey,
                                   char16_t *name, std::uint32_t cchName) {
            return index.Read(section, tableKey, nullptr, name, cchName);
        };
        if (ResolveTable(kind, read, resolved) != TableName::Whole)
            return EntryOutcome::NoTable;
        table = resolved;
    }
    // Asked before the key, because a failed ReadValue alone would not tell a missing table from a
    // missing key.
    if (!index.HasSection(table))
        return EntryOutcome::NoTable;
    if (!index.ReadValue(table, key, value))
        return EntryOutcome::NoKey;
    return value.empty() ? EntryOutcome::EmptyValue : EntryOutcome::Done;
}

// Classifies the path by its status first, then has FindEntry run on the parsed file that
// VisitCurrentProfile supplies for that status. The visitor passes its outcome back through found,
// since the visit itself only reports whether it succeeded.
EntryResult ReadEntryAt(const std::string &path, EntryKind kind, const char16_t *table,
                        const char16_t *key, std::u16string &value) {
    struct stat status {};
    if (posix::sys::Stat(path.c_str(), &status) != 0)
        return StatFailure(errno);
    // A directory or device now stands at the path, so what the cache keeps under that name is
    // dropped as well.
    if (!S_ISREG(status.st_mode)) {
        ForgetCachedProfile(path);
        return Outcome(EntryOutcome::NoFile);
    }
    EntryOutcome found = EntryOutcome::Unreadable;
    const auto visit = [&](const profile::ProfileIndex &index) {
        found = FindEntry(index, kind, table, key, value);
    };
    if (!posix::VisitCurrentProfile(path, status, visit))
        return Outcome(EntryOutcome::Unreadable);
    // EmptyValue and the failures alike hand back an empty string, as the header promises.
    if (found != EntryOutcome::Done)
        value.clear();
    return Outcome(found);
}

// A save of one value, the edit run on the content that the write changes.
struct Save {
    // The path and the three strings are borrowed, so a Save may live no longer than the
    // SaveEntryAt call that makes it.
    const std::string &path;
    const char16_t *table; // null: the index's text table
    const char16_t *key;
    const char16_t *value;
    // The reason behind the latest Edit, kept here because EditResult says only that the edit was
    // refused.
    EntryOutcome refused = EntryOutcome::Done;
    // The cached parse of the content being edited, or null when there is no file or no parse to
    // use. Holding it shared keeps it alive until SaveEntryAt passes it to RememberWrittenProfile.
    std::shared_ptr<const profile::ProfileIndex> edited;

    profile::EditResult Edit(const std::string_view *current, profile::Change &change) {
        // Each run starts from a clean state, so a repeated run on other content carries over no
        // change, reason or parse from the one before.
        change = profile::Change();
        refused = EntryOutcome::Done;
        edited = current != nullptr ? CachedProfileOf(path, *current) : nullptr;
        char16_t resolved[kPathBufferUnits] = {};
        const char16_t *section = table;
        if (section == nullptr) {
            // Without a file there is no index to name the table, so only a save with an explicit
            // table can create one.
            if (current == nullptr)
                return Refuse(EntryOutcome::NoFile);
            const auto read = [this, current](const char16_t *indexSection,
                                              const char16_t *tableKey, char16_t *name,
                                              std::uint32_t cchName) {
                // The table name comes from the same content that is about to be edited: through
                // the cached parse if there is one, otherwise by searching the bytes. Either way
                // PlaceValue puts it in the buffer, and a miss leaves an empty, terminated name of
                // length 0.
                std::u16string found;
                const bool there =
                    edited ? edited->ReadValue(indexSection, tableKey, found)
                           : profile::ReadEntry(*current, indexSection, tableKey, found);
                return there ? PlaceValue(found.data(), found.size(), name, cchName)
                             : (name[0] = 0, std::uint32_t{0});
            };
            if (ResolveTable(EntryKind::Text, read, resolved) != TableName::Whole)
                return Refuse(EntryOutcome::NoTable);
            section = resolved;
        }
        // A missing file and an empty one both arrive as an empty view; the flag after it tells
        // them apart.
        const profile::EditResult result =
            profile::EditContent(current != nullptr ? *current : std::string_view(),
                                 current != nullptr, section, key, value, change, edited.get());
        if (result == profile::EditResult::Refused)
            refused = RefusalOutcome(change.refusal);
        return result;
    }

    profile::EditResult Refuse(EntryOutcome why) {
        refused = why;
        return profile::EditResult::Refused;
    }
};

// Checks the request, lets EditFile run Save::Edit on the current content, brings the reader's
// cache in line with the result and only then turns the status into an outcome.
EntryResult SaveEntryAt(const std::string &path, const char16_t *table, const char16_t *key,
                        const char16_t *value) {
    // Checked before the file is touched, so a key with a line break is InvalidArgument even where
    // the file is missing. With a null table an empty name stands in, as the real one is not known
    // until Edit reads the index.
    const WriteRefusal asked = profile::RequestRefusal<char16_t>(
        table != nullptr ? table : u"", key, value, profile::NameRules::Engine);
    if (asked != WriteRefusal::None)
        return Outcome(RefusalOutcome(asked));
    Save save{path, table, key, value, EntryOutcome::Done, nullptr};
    posix::Written written;
    const posix::Status status = posix::EditFile(
        path,
        [&save](const std::string_view *current, profile::Change &change) {
            return save.Edit(current, change);
        },
        &written);
    // What the reader keeps follows the write, as after WriteProfileString.
    if (status.ok() && written.known)
        RememberWrittenProfile(path, written, save.edited);
    else if (!status.ok())
        ForgetCachedProfile(path);
    // The write can report a different path from the one asked for. What is cached under that name
    // is dropped too, whether or not the write succeeded.
    if (written.path != path && !written.path.empty())
        ForgetCachedProfile(written.path);
    if (status.ok())
        return Outcome(EntryOutcome::Done);
    // The edit's own reason goes before the status: a refused edit also ends in a failed status,
    // whose errno would tell the caller less than NoTable or Unrepresentable.
    if (save.refused != EntryOutcome::Done)
        return Outcome(save.refused);
    return status.error() == ENOMEM ? Outcome(EntryOutcome::OutOfMemory)
                                    : Outcome(EntryOutcome::IoError, status.error());
}

// A path the system can take: not empty, and without a NUL, which would end
// it early and name another file.
bool UsablePath(const std::string &path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

} // namespace

EntryResult ReadWholeEntry(const std::filesystem::path &file, EntryKind kind, const char16_t *table,
                           const char16_t *key, std::u16string &value) {
    // Cleared ahead of the checks, so that even a rejected request leaves no old text in value.
    value.clear();
    try {
        // ReadProfileString lists a section's keys for a null key; here a null key is an error, as
        // exactly one entry is read.
        if (key == nullptr || !UsablePath(file.native()))
            return Outcome(EntryOutcome::InvalidArgument);
        return ReadEntryAt(file.native(), kind, table, key, value);
    } catch (...) { // std::bad_alloc, or a length beyond the containers'
        // The exception may have come after part of the value was stored.
        value.clear();
        return Outcome(EntryOutcome::OutOfMemory);
    }
}

EntryResult SaveWholeEntry(const std::filesystem::path &file, const char16_t *table,
                           const char16_t *key, const char16_t *value) {
    try {
        // For WriteProfileString a null value deletes the key and a null key the section. Both are
        // turned away here, so this call cannot delete; an empty, non-null value passes this
        // check.
        if (key == nullptr || value == nullptr || !UsablePath(file.native()))
            return Outcome(EntryOutcome::InvalidArgument);
        return SaveEntryAt(file.native(), table, key, value);
    } catch (...) { // std::bad_alloc, or a length beyond the containers'
        return Outcome(EntryOutcome::OutOfMemory);
    }
}

} // namespace pelmor::platform
