// The functions of the kernel library that the platform layer forwards to,
// declared here from their documented signatures so that the library needs no
// system headers (the Visual C++ build has none). Only the types these
// declarations need are spelled out, with the widths of Windows (LLP64: a
// long has 32 bits on every machine, SIZE_T as many as a pointer).
#ifndef PELMOR_WIN32_KERNEL32_H
#define PELMOR_WIN32_KERNEL32_H

#include <cstddef>

namespace pelmor::win32 {

using DWORD = unsigned long;
using BOOL = int;
using UINT = unsigned int;
using SIZE_T = std::size_t; // ULONG_PTR: as wide as a pointer
using HLOCAL = void *;
using LPCWSTR = const wchar_t *;
using LPWSTR = wchar_t *;

} // namespace pelmor::win32

// __stdcall, with the decorated names (_Name@bytes) that the import libraries
// of both 32-bit builds define; the 64-bit machines have one calling
// convention, which the compilers take __stdcall for, and plain names.
extern "C" {
__declspec(dllimport) pelmor::win32::DWORD __stdcall GetPrivateProfileStringW(
    pelmor::win32::LPCWSTR lpAppName, pelmor::win32::LPCWSTR lpKeyName,
    pelmor::win32::LPCWSTR lpDefault, pelmor::win32::LPWSTR lpReturnedString,
    pelmor::win32::DWORD nSize, pelmor::win32::LPCWSTR lpFileName);
__declspec(dllimport) pelmor::win32::BOOL
    __stdcall WritePrivateProfileStringW(pelmor::win32::LPCWSTR lpAppName,
                                         pelmor::win32::LPCWSTR lpKeyName,
                                         pelmor::win32::LPCWSTR lpString,
                                         pelmor::win32::LPCWSTR lpFileName);
__declspec(dllimport) pelmor::win32::HLOCAL
    __stdcall LocalAlloc(pelmor::win32::UINT uFlags, pelmor::win32::SIZE_T uBytes);
__declspec(dllimport) pelmor::win32::HLOCAL
    __stdcall LocalReAlloc(pelmor::win32::HLOCAL hMem, pelmor::win32::SIZE_T uBytes,
                           pelmor::win32::UINT uFlags);
__declspec(dllimport) pelmor::win32::HLOCAL __stdcall LocalFree(pelmor::win32::HLOCAL hMem);
// Used by the test seam only, which the shipped DLL does not contain.
__declspec(dllimport) pelmor::win32::SIZE_T __stdcall LocalSize(pelmor::win32::HLOCAL hMem);
}

#endif // PELMOR_WIN32_KERNEL32_H
