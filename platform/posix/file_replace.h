// Replacing a file's whole content safely: read-modify-replace under a lock,
// the new bytes written to a temporary file beside the old one, flushed, and
// renamed over it, so that readers see either the old file or the new one.
#ifndef PELMOR_POSIX_FILE_REPLACE_H
#define PELMOR_POSIX_FILE_REPLACE_H

#include <cstddef>
#include <string>

namespace pelmor::platform::posix {

// What an edit decided about the file's bytes.
enum class EditOutcome {
    kReplace,   // Write the bytes put in out.
    kUnchanged, // The file already says what it should: write nothing.
    kRefuse,    // The edit cannot be made: write nothing and fail.
};

// The new content of a file as a change of one range of the old: bytes
// [begin, end) become text, the rest stays. Writing the kept parts straight
// from the old content spares a copy of the whole file.
struct Splice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// An edit of a file's content. current is null when the file does not
// exist (begin and end then stay 0).
using EditFunction = EditOutcome (*)(const std::string *current, Splice &splice, void *context);

// Suffix of the temporary files that EditFile leaves behind only when the
// process dies mid-write; the next EditFile on the same file removes them.
constexpr const char kTemporarySuffix[] = ".pelmor-tmp";

// Runs edit on the content of the file at path (a symbolic link is followed
// to the file it names) while holding that file's lock against every other
// EditFile, in this process or another, and replaces the file by the edited
// bytes. The file keeps its permission bits (and owner, where the process may
// set it); a missing file is created. Returns true when the file holds the
// edited content (or edit said kUnchanged), false when the file was left
// exactly as it was. finalPath receives the path of the file that was
// replaced, after following links.
bool EditFile(const std::string &path, EditFunction edit, void *context,
              std::string *finalPath = nullptr);

// The file that path names after following symbolic links, or an empty
// string when the chain of links is too long or broken in its directories.
// The last component need not exist.
std::string ResolveLinks(const std::string &path);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_FILE_REPLACE_H
