// The memory routines that the compiler may call on its own (to clear or copy
// a buffer or an object), for the DLL built without a C runtime. They are
// plain byte loops; this file is compiled without builtins, so the compiler
// cannot turn a loop back into a call of the routine it is in.
#include <cstddef>

extern "C" {

void *memset(void *destination, int value, std::size_t cbSize) {
    auto *out = static_cast<unsigned char *>(destination);
    for (std::size_t i = 0; i < cbSize; ++i)
        out[i] = static_cast<unsigned char>(value);
    return destination;
}

void *memcpy(void *destination, const void *source, std::size_t cbSize) {
    auto *out = static_cast<unsigned char *>(destination);
    const auto *in = static_cast<const unsigned char *>(source);
    for (std::size_t i = 0; i < cbSize; ++i)
        out[i] = in[i];
    return destination;
}

void *memmove(void *destination, const void *source, std::size_t cbSize) {
    auto *out = static_cast<unsigned char *>(destination);
    const auto *in = static_cast<const unsigned char *>(source);
    if (out < in) {
        for (std::size_t i = 0; i < cbSize; ++i)
            out[i] = in[i];
    } else {
        for (std::size_t i = cbSize; i != 0; --i)
            out[i - 1] = in[i - 1];
    }
    return destination;
}

} // extern "C"
