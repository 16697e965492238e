#include "pelmor.h"

#include "bounded_string.h"
#include "platform.h"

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

namespace {

using pelmor::S_OK;
using pelmor::StringCchCatW;
using pelmor::StringCchCopyW;

constexpr std::uint32_t kCchPath = PELMOR_MAX_PATH;
constexpr std::uint32_t kCchLongText = 2 * PELMOR_MAX_PATH;

// Zero-terminated UTF-16 literals that do not depend on the width of wchar_t.
const PelmorChar kIndexSection[] = {'I', 'N', 'F', 'O', 0};
const PelmorChar kStringTableKey[] = {'M', 'A', 'I', 'N', '_', 'S', 'T', 'R', 'I',
                                      'N', 'G', '_', 'T', 'A', 'B', 'L', 'E', 0};
const PelmorChar kBitmapTableKey[] = {'M', 'A', 'I', 'N', '_', 'B', 'I', 'T', 'M',
                                      'A', 'P', '_', 'T', 'A', 'B', 'L', 'E', 0};
const PelmorChar kIconTableKey[] = {'M', 'A', 'I', 'N', '_', 'I', 'C', 'O',
                                    'N', '_', 'T', 'A', 'B', 'L', 'E', 0};
const PelmorChar kFileTableKey[] = {'M', 'A', 'I', 'N', '_', 'F', 'I', 'L',
                                    'E', '_', 'T', 'A', 'B', 'L', 'E', 0};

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

// Fixes the section that a member reads or writes: the caller's table name,
// or the one the index section holds under tableKey. A name is never used
// cut, since a cut name could be another section: a caller's name of 260 or
// more units is refused, and so is an index value that fills the buffer.
bool ResolveTable(const PelmorChar *table, const PelmorChar *tableKey, const PelmorChar *file,
                  PelmorChar (&wcTampTableName)[PELMOR_MAX_PATH]) {
    Fill(wcTampTableName, kCchPath, 0);
    if (table != nullptr)
        return StringCchCopyW(wcTampTableName, kCchPath, table) == S_OK;
    const std::uint32_t count = pelmor::platform::ReadProfileString(
        kIndexSection, tableKey, nullptr, wcTampTableName, kCchPath, file);
    return count != 0 && count < kCchPath - 1;
}

// Whatever the read left behind the text, the host sees zeros there.
void ClearBehind(PelmorChar *block, std::uint32_t count, std::uint32_t cchBlock) {
    Fill(block + count, cchBlock - count, 0);
}

bool HasLineBreak(const PelmorChar *text) {
    for (; *text != 0; ++text) {
        if (*text == '\r' || *text == '\n')
            return true;
    }
    return false;
}

// A key that would read back as something else: another key ('=' ends a key),
// a section header or a comment.
bool IsUnsafeKey(const PelmorChar *key) {
    if (HasLineBreak(key))
        return true;
    const PelmorChar *first = key;
    while (*first == ' ' || *first == '\t')
        ++first;
    if (*first == '[' || *first == ';')
        return true;
    for (const PelmorChar *unit = key; *unit != 0; ++unit) {
        if (*unit == '=')
            return true;
    }
    return false;
}

// The joined path of a file entry in a new block, or null. The path is never
// cut: an entry that fills the read buffer (it may be a longer value cut) or
// a base directory and value of more than 259 units together fail.
PelmorChar *LoadFileEntry(CPelmor &object, const PelmorChar *table, const PelmorChar *tableKey,
                          const PelmorChar *key) {
    PelmorChar wcTampTableName[PELMOR_MAX_PATH];
    if (!ResolveTable(table, tableKey, object.wcResFilePath, wcTampTableName))
        return nullptr;
    auto *block = static_cast<PelmorChar *>(pelmor::platform::AllocateBlock(
        pelmor::platform::kZeroInit, kCchPath * sizeof(PelmorChar)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t count = pelmor::platform::ReadProfileString(
        wcTampTableName, key, nullptr, block, kCchPath, object.wcResFilePath);
    PelmorChar wcTempBuf[PELMOR_MAX_PATH];
    Fill(wcTempBuf, kCchPath, 0);
    if (count == 0 || count >= kCchPath - 1 ||
        StringCchCopyW(wcTempBuf, kCchPath, object.wcResRelativePath) != S_OK ||
        StringCchCatW(wcTempBuf, kCchPath, block) != S_OK) {
        pelmor::platform::ReleaseBlock(block);
        return nullptr;
    }
    Fill(block, kCchPath, 0);
    StringCchCopyW(block, kCchPath, wcTempBuf);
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
    PelmorChar wcTampTableName[PELMOR_MAX_PATH];
    if (!ResolveTable(table, kStringTableKey, wcResFilePath, wcTampTableName))
        return nullptr;
    auto *block = static_cast<PelmorChar *>(pelmor::platform::AllocateBlock(
        pelmor::platform::kZeroInit, kCchPath * sizeof(PelmorChar)));
    if (block == nullptr)
        return nullptr;
    std::uint32_t cchBlock = kCchPath;
    std::uint32_t count = pelmor::platform::ReadProfileString(wcTampTableName, key, nullptr, block,
                                                              cchBlock, wcResFilePath);
    if (count == cchBlock - 1) {
        // The text filled the block, so it may be longer: read it once more
        // into a block of twice the size.
        auto *grown = static_cast<PelmorChar *>(pelmor::platform::GrowBlock(
            block, kCchLongText * sizeof(PelmorChar), pelmor::platform::kZeroInit));
        if (grown == nullptr) {
            pelmor::platform::ReleaseBlock(block);
            return nullptr;
        }
        block = grown;
        cchBlock = kCchLongText;
        count = pelmor::platform::ReadProfileString(wcTampTableName, key, nullptr, block, cchBlock,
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
    PelmorChar wcTampTableName[PELMOR_MAX_PATH];
    if (!ResolveTable(table, kStringTableKey, wcResFilePath, wcTampTableName))
        return 0;
    if (key == nullptr || value == nullptr)
        return 0;
    // Refuse what would not read back as written or would change other
    // entries: a line break could inject a section or an entry.
    if (HasLineBreak(wcTampTableName) || IsUnsafeKey(key) || HasLineBreak(value))
        return 0;
    return pelmor::platform::WriteProfileString(wcTampTableName, key, value, wcResFilePath);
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
    return LoadFileEntry(*this, table, kBitmapTableKey, key);
}

PelmorChar *CPelmor::LoadIconW(PelmorChar *table, PelmorChar *key) {
    return LoadFileEntry(*this, table, kIconTableKey, key);
}

PelmorChar *CPelmor::LoadFileRes(PelmorChar *table, PelmorChar *key) {
    return LoadFileEntry(*this, table, kFileTableKey, key);
}
