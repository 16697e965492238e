#include "pelmor.h"

#include "bounded_string.h"
#include "platform.h"
#include "profile/entry_kinds.h"
#include "profile/write_rules.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(PelmorChar) == 2, "strings are UTF-16 code units");
static_assert(offsetof(CPelmor, wcResFilePath) == 0, "hosts rely on the layout");
static_assert(offsetof(CPelmor, wcResRelativePath) == sizeof(PelmorChar) * PELMOR_MAX_PATH,
              "hosts rely on the layout");
static_assert(offsetof(CPelmor, pLastResult) == sizeof(PelmorChar) * 2 * PELMOR_MAX_PATH,
              "hosts rely on the layout");
static_assert(sizeof(CPelmor) == sizeof(PelmorChar) * 2 * PELMOR_MAX_PATH + sizeof(PelmorChar *),
              "hosts provide the storage: 1,044 bytes on 32-bit Windows");
static_assert(sizeof(PelmorChar *) != 8 || sizeof(CPelmor) == 1048,
              "hosts provide the storage: 1,048 bytes on 64-bit Windows");

namespace {

using pelmor::S_OK;
using pelmor::StringCchCatW;
using pelmor::StringCchCopyW;

constexpr std::uint32_t kCchPath = pelmor::kMaxPathLength + 1;
constexpr std::uint32_t kCchLongText = pelmor::kMaxTextLength + 1;

void Fill(PelmorChar *buffer, std::size_t cch, PelmorChar unit) {
    for (std::size_t i = 0; i < cch; ++i)
        buffer[i] = unit;
}

// A path is stored whole or not at all: a cut path would name a file the host
// never gave.
int StorePath(PelmorChar (&buffer)[PELMOR_MAX_PATH], const PelmorChar *path) {
    if (path == nullptr)
        return 0;
    PelmorChar candidate[PELMOR_MAX_PATH];
    if (StringCchCopyW(candidate, kCchPath, path) != S_OK)
        return 0;
    // Only the new text and its terminator are written; the units behind it
    // keep what they held.
    StringCchCopyW(buffer, kCchPath, candidate);
    return 1;
}

// Copies the caller's table name, when there is one, into wcTableName. A name
// is never used cut, since a cut name could be another section: a name
// longer than kMaxPathLength is refused.
bool CopyTableName(const PelmorChar *table, PelmorChar (&wcTableName)[PELMOR_MAX_PATH]) {
    Fill(wcTableName, kCchPath, 0);
    return table == nullptr || StringCchCopyW(wcTableName, kCchPath, table) == S_OK;
}

// The first read of key: in the caller's table, already in wcTableName, or,
// for a null table, in the one that the index section names for kind
// (ResolveTable), read with the entry in one go and left in wcTableName.
std::uint32_t ReadTableEntryInto(const PelmorChar *table, pelmor::EntryKind kind,
                                 const PelmorChar *key, const PelmorChar *file,
                                 PelmorChar (&wcTableName)[PELMOR_MAX_PATH], PelmorChar *block,
                                 std::uint32_t cchBlock) {
    if (table != nullptr)
        return pelmor::platform::ReadProfileString(wcTableName, key, nullptr, block, cchBlock,
                                                   file);
    return pelmor::platform::ReadTableEntry(kind, wcTableName, key, block, cchBlock, file);
}

// Whatever the read left behind the text, the host sees zeros there.
void ClearBehind(PelmorChar *block, std::uint32_t count, std::uint32_t cchBlock) {
    Fill(block + count, cchBlock - count, 0);
}

// The joined path of a file entry in a new block, or null. The path is never
// cut: an entry that fills the read buffer (it may be a longer value cut) or
// a base directory and value longer than kMaxPathLength together fail.
PelmorChar *LoadFileEntry(CPelmor &object, const PelmorChar *table, pelmor::EntryKind kind,
                          const PelmorChar *key) {
    PelmorChar wcTableName[PELMOR_MAX_PATH];
    if (!CopyTableName(table, wcTableName))
        return nullptr;
    auto *block = static_cast<PelmorChar *>(pelmor::platform::AllocateBlock(
        pelmor::platform::kZeroInit, kCchPath * sizeof(PelmorChar)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t count =
        ReadTableEntryInto(table, kind, key, object.wcResFilePath, wcTableName, block, kCchPath);
    PelmorChar wcJoinedPath[PELMOR_MAX_PATH];
    Fill(wcJoinedPath, kCchPath, 0);
    if (count == 0 || count >= kCchPath - 1 ||
        StringCchCopyW(wcJoinedPath, kCchPath, object.wcResRelativePath) != S_OK ||
        StringCchCatW(wcJoinedPath, kCchPath, block) != S_OK) {
        pelmor::platform::ReleaseBlock(block);
        return nullptr;
    }
    Fill(block, kCchPath, 0);
    StringCchCopyW(block, kCchPath, wcJoinedPath);
    object.pLastResult = block;
    return block;
}

} // namespace

CPelmor::CPelmor() : pLastResult(nullptr) {
    Fill(wcResFilePath, kCchPath, 0);
    Fill(wcResRelativePath, kCchPath, 0);
}

CPelmor &CPelmor::operator=(const CPelmor &source) {
    if (&source == this)
        return *this;
    // Everything, the units behind each terminator included.
    for (std::uint32_t i = 0; i < kCchPath; ++i) {
        wcResFilePath[i] = source.wcResFilePath[i];
        wcResRelativePath[i] = source.wcResRelativePath[i];
    }
    pLastResult = source.pLastResult;
    return *this;
}

int CPelmor::SetResFilePath(PelmorChar *path) {
    return StorePath(wcResFilePath, path);
}

int CPelmor::SetResRelativePath(PelmorChar *directory) {
    return StorePath(wcResRelativePath, directory);
}

PelmorChar *CPelmor::LoadStringW(PelmorChar *table, PelmorChar *key) {
    PelmorChar wcTableName[PELMOR_MAX_PATH];
    if (!CopyTableName(table, wcTableName))
        return nullptr;
    auto *block = static_cast<PelmorChar *>(pelmor::platform::AllocateBlock(
        pelmor::platform::kZeroInit, kCchPath * sizeof(PelmorChar)));
    if (block == nullptr)
        return nullptr;
    std::uint32_t cchBlock = kCchPath;
    std::uint32_t count = ReadTableEntryInto(table, pelmor::EntryKind::Text, key, wcResFilePath,
                                             wcTableName, block, cchBlock);
    if (count == cchBlock - 1) {
        // The text filled the block, so it may be longer: read it once more
        // into a block of twice the size, from the table the first read found.
        auto *grown = static_cast<PelmorChar *>(pelmor::platform::GrowBlock(
            block, kCchLongText * sizeof(PelmorChar), pelmor::platform::kZeroInit));
        if (grown == nullptr) {
            pelmor::platform::ReleaseBlock(block);
            return nullptr;
        }
        block = grown;
        cchBlock = kCchLongText;
        count = pelmor::platform::ReadProfileString(wcTableName, key, nullptr, block, cchBlock,
                                                    wcResFilePath);
    }
    if (count == 0) {
        pelmor::platform::ReleaseBlock(block);
        return nullptr;
    }
    ClearBehind(block, count, cchBlock);
    pLastResult = block;
    return block;
}

int CPelmor::SaveString(PelmorChar *table, PelmorChar *key, PelmorChar *value) {
    PelmorChar wcTableName[PELMOR_MAX_PATH];
    if (!CopyTableName(table, wcTableName) || key == nullptr || value == nullptr)
        return 0;
    // Refuse what would not read back as written or would change other
    // entries: a line break could inject a section or an entry. The names
    // go to the service as given, and each service matches them its own way.
    // With no table, wcTableName is empty: a name that the index gives is
    // one line's text, with no line break.
    if (pelmor::profile::RequestRefusal<PelmorChar>(wcTableName, key, value,
                                                    pelmor::profile::NameRules::AnyService) !=
        pelmor::profile::WriteRefusal::None)
        return 0;
    if (table != nullptr)
        return pelmor::platform::WriteProfileString(wcTableName, key, value, wcResFilePath);
    // The table's name is read where the write reads the file, so that both
    // come from the version the write changes.
    return pelmor::platform::WriteTableEntry(pelmor::EntryKind::Text, key, value, wcResFilePath);
}

void CPelmor::ReleaseString(PelmorChar *block) {
    PelmorChar *target = block != nullptr ? block : pLastResult;
    if (target == nullptr)
        return;
    // Forgetting the block keeps a second release through the slot from
    // releasing it twice.
    if (target == pLastResult)
        pLastResult = nullptr;
    pelmor::platform::ReleaseBlock(target);
}

PelmorChar *CPelmor::LoadBitmapW(PelmorChar *table, PelmorChar *key) {
    return LoadFileEntry(*this, table, pelmor::EntryKind::Bitmap, key);
}

PelmorChar *CPelmor::LoadIconW(PelmorChar *table, PelmorChar *key) {
    return LoadFileEntry(*this, table, pelmor::EntryKind::Icon, key);
}

PelmorChar *CPelmor::LoadFileRes(PelmorChar *table, PelmorChar *key) {
    return LoadFileEntry(*this, table, pelmor::EntryKind::File, key);
}
