// pelmor_c.h over pelmor.hpp: each call runs the error-code form of the C++
// interface and hands back a copy the caller frees, so that no C++
// exception or type crosses into C.
#include "pelmor_c.h"

#include "pelmor.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

// The handle that C callers hold only by pointer. pelmor_open makes it with new and pelmor_close
// deletes it; the lookups and pelmor_save merely borrow it, so it has to outlive each call made
// with it.
struct pelmor_resources {
    pelmor::Resources resources;
};

namespace {

// The number is passed on without its category, so the values of the C++ errors have to stay equal
// to the PELMOR_E_ codes that pelmor_strerror switches on.
int CodeOf(const std::error_code &ec) {
    return ec ? ec.value() : 0;
}

// A copy of text in a block of malloc, which pelmor_free releases.
char *CopyOut(const std::string &text) {
    // One byte more than the text, for the terminator that c_str() supplies: "Hello" takes 6
    // bytes, an empty text 1.
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Runs read (which gives the UTF-8 result and sets ec) and places its result
// in out.
template <typename Read>
int ReadInto(pelmor_resources *handle, const char *key, char **out, const Read &read) {
    // Tested before anything else because the next statement writes through out. From there on
    // every failure leaves *out null, so the caller can hand it to pelmor_free whatever the code
    // was.
    if (out == nullptr)
        return PELMOR_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (handle == nullptr || key == nullptr)
        return PELMOR_E_INVALID_ARGUMENT;
    try {
        std::error_code ec;
        const std::string result = read(handle->resources, ec);
        if (ec)
            return CodeOf(ec);
        *out = CopyOut(result);
        return *out != nullptr ? 0 : PELMOR_E_NO_MEMORY;
    } catch (...) { // std::bad_alloc, the only exception of the error-code forms
        return PELMOR_E_NO_MEMORY;
    }
}

// A std::string_view must not be built from a null pointer, so null becomes the empty name. Null
// and "" therefore mean the same to the library: the table that the index names for the kind.
const char *Table(const char *table) {
    return table != nullptr ? table : "";
}

// Lookup is a pointer to one of the path members of Resources, which lets bitmap, icon and file
// share this body. The result goes into a std::string, which u8string() returns in C++17 but no
// longer in C++20.
template <typename Lookup>
int ReadPath(pelmor_resources *handle, const char *table, const char *key, char **out,
             Lookup lookup) {
    return ReadInto(handle, key, out, [&](const pelmor::Resources &resources, std::error_code &ec) {
        return (resources.*lookup)(key, Table(table), ec).u8string();
    });
}

using PathLookup = std::filesystem::path (pelmor::Resources::*)(std::string_view, std::string_view,
                                                                std::error_code &) const;

} // namespace

extern "C" {

pelmor_resources *pelmor_open(const char *file_utf8, const char *base_utf8) {
    if (file_utf8 == nullptr)
        return nullptr;
    // Converting the paths and allocating the handle can both throw; either way the caller gets
    // null. A null base becomes an empty path, and joining "logo.png" to that gives "logo.png"
    // unchanged.
    try {
        // u8path: a plain string would be read in the ANSI code page on Windows.
        return new pelmor_resources{
            pelmor::Resources(std::filesystem::u8path(file_utf8),
                              std::filesystem::u8path(base_utf8 != nullptr ? base_utf8 : ""))};
    } catch (...) {
        return nullptr;
    }
}

// Null is accepted, since delete ignores it, so the result of a failed pelmor_open can be passed
// here.
void pelmor_close(pelmor_resources *resources) {
    delete resources;
}

int pelmor_text(pelmor_resources *resources, const char *table, const char *key, char **out) {
    // The view of key is built inside the lambda, which ReadInto runs only after it has refused a
    // null key.
    return ReadInto(resources, key, out, [&](const pelmor::Resources &handle, std::error_code &ec) {
        return handle.text(std::string_view(key), std::string_view(Table(table)), ec);
    });
}

int pelmor_bitmap(pelmor_resources *resources, const char *table, const char *key, char **out) {
    // The cast picks the overload that reports through std::error_code; Lookup could not be
    // deduced from the name of an overloaded member.
    return ReadPath(resources, table, key, out,
                    static_cast<PathLookup>(&pelmor::Resources::bitmap));
}

int pelmor_icon(pelmor_resources *resources, const char *table, const char *key, char **out) {
    return ReadPath(resources, table, key, out, static_cast<PathLookup>(&pelmor::Resources::icon));
}

int pelmor_file(pelmor_resources *resources, const char *table, const char *key, char **out) {
    return ReadPath(resources, table, key, out, static_cast<PathLookup>(&pelmor::Resources::file));
}

int pelmor_save(pelmor_resources *resources, const char *table, const char *key,
                const char *value) {
    if (resources == nullptr || key == nullptr || value == nullptr)
        return PELMOR_E_INVALID_ARGUMENT;
    try {
        std::error_code ec;
        resources->resources.save(std::string_view(key), std::string_view(value),
                                  std::string_view(Table(table)), ec);
        return CodeOf(ec);
    } catch (...) {
        return PELMOR_E_NO_MEMORY;
    }
}

// Returns string literals, which the caller must not pass to pelmor_free. The wording repeats the
// messages of the C++ error category, so change both together.
const char *pelmor_strerror(int code) {
    switch (code) {
    case 0:
        return "success";
    case PELMOR_E_NO_FILE:
        return "no resource file at the path";
    case PELMOR_E_UNREADABLE:
        return "the resource file cannot be read";
    case PELMOR_E_NO_TABLE:
        return "no such table: the index names none of that kind, or the file lacks it";
    case PELMOR_E_NO_KEY:
        return "the table holds no such key";
    case PELMOR_E_EMPTY_VALUE:
        return "the entry is empty";
    case PELMOR_E_INVALID_ARGUMENT:
        return "a name or value that the file format cannot hold";
    case PELMOR_E_UNREPRESENTABLE:
        return "a value that the file's encoding cannot hold";
    case PELMOR_E_IO_ERROR:
        return "the system refused to read or write the file";
    case PELMOR_E_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown pelmor error";
    }
}

// Blocks have to come back here because a host may be linked to another C runtime, whose free does
// not know this heap. Null is ignored.
void pelmor_free(void *block) {
    std::free(block);
}

} // extern "C"
