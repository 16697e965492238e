// The functions of the kernel library that the platform layer forwards to or
// checks a write with, declared here from their documented signatures so that the library needs no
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
using HANDLE = void *;
using LPCWSTR = const wchar_t *;
using LPWSTR = wchar_t *;
using LPCSTR = const char *;
using LPSTR = char *;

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
__declspec(dllimport) pelmor::win32::HANDLE
    __stdcall CreateFileW(pelmor::win32::LPCWSTR lpFileName, pelmor::win32::DWORD dwDesiredAccess,
                          pelmor::win32::DWORD dwShareMode, void *lpSecurityAttributes,
                          pelmor::win32::DWORD dwCreationDisposition,
                          pelmor::win32::DWORD dwFlagsAndAttributes,
                          pelmor::win32::HANDLE hTemplateFile);
__declspec(dllimport) pelmor::win32::BOOL
    __stdcall ReadFile(pelmor::win32::HANDLE hFile, void *lpBuffer,
                       pelmor::win32::DWORD nNumberOfBytesToRead,
                       pelmor::win32::DWORD *lpNumberOfBytesRead, void *lpOverlapped);
__declspec(dllimport) pelmor::win32::BOOL __stdcall CloseHandle(pelmor::win32::HANDLE hObject);
__declspec(dllimport) pelmor::win32::UINT
    __stdcall GetWindowsDirectoryW(pelmor::win32::LPWSTR lpBuffer, pelmor::win32::UINT uSize);
__declspec(dllimport) int __stdcall WideCharToMultiByte(
    pelmor::win32::UINT CodePage, pelmor::win32::DWORD dwFlags,
    pelmor::win32::LPCWSTR lpWideCharStr, int cchWideChar, pelmor::win32::LPSTR lpMultiByteStr,
    int cbMultiByte, pelmor::win32::LPCSTR lpDefaultChar, pelmor::win32::BOOL *lpUsedDefaultChar);
__declspec(dllimport) int __stdcall MultiByteToWideChar(pelmor::win32::UINT CodePage,
                                                        pelmor::win32::DWORD dwFlags,
                                                        pelmor::win32::LPCSTR lpMultiByteStr,
                                                        int cbMultiByte,
                                                        pelmor::win32::LPWSTR lpWideCharStr,
                                                        int cchWideChar);
__declspec(dllimport) pelmor::win32::HLOCAL
    __stdcall LocalAlloc(pelmor::win32::UINT uFlags, pelmor::win32::SIZE_T uBytes);
__declspec(dllimport) pelmor::win32::HLOCAL
    __stdcall LocalReAlloc(pelmor::win32::HLOCAL hMem, pelmor::win32::SIZE_T uBytes,
                           pelmor::win32::UINT uFlags);
__declspec(dllimport) pelmor::win32::HLOCAL __stdcall LocalFree(pelmor::win32::HLOCAL hMem);
// Used by the entry service of the MinGW builds only (entry_service.cpp),
// which the DLL for Visual C++ hosts does not contain.
__declspec(dllimport) pelmor::win32::DWORD
    __stdcall GetPrivateProfileSectionNamesW(pelmor::win32::LPWSTR lpszReturnBuffer,
                                             pelmor::win32::DWORD nSize,
                                             pelmor::win32::LPCWSTR lpFileName);
__declspec(dllimport) pelmor::win32::DWORD
    __stdcall GetFileAttributesW(pelmor::win32::LPCWSTR lpFileName);
__declspec(dllimport) pelmor::win32::DWORD
    __stdcall GetShortPathNameW(pelmor::win32::LPCWSTR lpszLongPath,
                                pelmor::win32::LPWSTR lpszShortPath,
                                pelmor::win32::DWORD cchBuffer);
__declspec(dllimport) int __stdcall CompareStringOrdinal(pelmor::win32::LPCWSTR lpString1,
                                                         int cchCount1,
                                                         pelmor::win32::LPCWSTR lpString2,
                                                         int cchCount2,
                                                         pelmor::win32::BOOL bIgnoreCase);
__declspec(dllimport) pelmor::win32::DWORD __stdcall GetLastError();
// Used by the test seam only, which the shipped DLL does not contain.
__declspec(dllimport) pelmor::win32::SIZE_T __stdcall LocalSize(pelmor::win32::HLOCAL hMem);
}

#endif // PELMOR_WIN32_KERNEL32_H
