// A translation compared with its reference: which sections are compared with
// which, the counts of translated entries, and the comparison of two tables.
#ifndef PELMOR_TOOL_CHECK_COMPARISON_H
#define PELMOR_TOOL_CHECK_COMPARISON_H

#include "check/document.h"
#include "check/messages.h"
#include "check/placeholders.h"
#include "check/tables.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmor::tool {

// A section of the reference and the translation's section that it is
// compared with.
// Sections of a plan are named by their index in their file's sections, so
// that a plan of a file of many sections stays small.
constexpr std::uint32_t kNoSection = UINT32_MAX;
// A pair takes 8 bytes: no file the tool reads has 2^28 sections.
struct SectionPair {
    std::uint32_t theirs : 28;
    // How its entries compare, as texts or as file entries: its kind's row
    // in kKinds.
    std::uint32_t kindRow : 3;
    // A table that the reference's index names, compared with the table of
    // its kind that the translation's own index names.
    std::uint32_t table : 1;
    std::uint32_t mine; // kNoSection: the translation lacks it.

    const Kind &kind() const { return kKinds[kindRow]; }
};

// What a translation is compared with its reference by. With an index
// section in the reference, its tables keep their kinds and every other
// section of the reference is compared as texts with the translation's
// section of the same name; without one (a plain INI translation file),
// every section is. Names match as the profile service matches them.
struct SectionPlan {
    bool byName = false; // The reference has no index section.
    std::vector<SectionPair> pairs;
    // Sections of the translation that the reference does not have, its
    // index and tables aside.
    std::vector<std::uint32_t> extra;
};
SectionPlan PlanComparison(const Document &document, const Document &reference);
// How many keys of a reference's section have a text: those a translation
// can lack, since a key the reference holds empty is the reference's gap.
std::size_t KeysWithText(const Section &section);
// Whether any section of the reference that a comparison compares holds an
// entry; false, with the reason in error, when none does, since such a
// reference would let every translation pass.
bool HasSomethingToCompare(const Document &reference, std::string &error);

// How a translation compares with the reference over every compared
// section, counted as msgfmt counts: translated, untranslated (empty),
// unchanged (the reference's text, not empty), and the keys missing and
// extra.
struct Statistics {
    std::size_t translated = 0, untranslated = 0, unchanged = 0, missing = 0, extra = 0;
};
Statistics CountEntries(const SectionPlan &plan, const Document &document,
                        const Document &reference);

// The comparison of one table with the reference's, which hands each finding
// to add, with the severity of that finding where it is below its check's
// (a note for a name the same as the reference's).
using AddMessage = std::function<void(std::uint32_t line, std::size_t column, const char *id,
                                      std::string text, std::optional<Severity> lowered)>;
void CompareTables(const Kind &kind, const Section &mine, const Section &theirs,
                   const Document &reference, const PlaceholderStyles &styles,
                   const AddMessage &add);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_COMPARISON_H
