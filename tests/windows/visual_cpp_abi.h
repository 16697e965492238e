// How a MinGW-w64 program calls the members of pelmor.dll, the DLL for
// Visual C++ hosts, as a Visual C++ program would: the calling convention of
// a member on each machine, the storage an object takes, and the decorated
// names of the ten members. GCC cannot link that DLL's C++ ABI, so the ABI
// host (abi_host.cpp) and the benchmarks that time the DLL find its members
// with GetProcAddress and call them this way.
#ifndef PELMOR_TESTS_WINDOWS_VISUAL_CPP_ABI_H
#define PELMOR_TESTS_WINDOWS_VISUAL_CPP_ABI_H

#include <cstddef>

namespace pelmor_abi {

#if defined(_WIN64)
// x64 has one calling convention: the object is the first argument (RCX), the
// others follow as for any function.
template <typename Result, typename... Arguments>
using Member = Result (*)(void *self, Arguments...);

template <typename Function, typename... Arguments>
auto Call(Function member, void *self, Arguments... arguments) {
    return member(self, arguments...);
}

constexpr std::size_t kObjectBytes = 1048;
#else
// The members are __thiscall: the object in ECX, the arguments on the stack,
// popped by the member. GCC takes that attribute on member functions only, so
// each call is made as __fastcall with an unused second argument: fastcall
// passes its first two arguments in ECX and EDX and the rest on the stack,
// popped by the callee, which is the same call with EDX left unread.
template <typename Result, typename... Arguments>
using Member = Result(__fastcall *)(void *self, void *unused, Arguments...);

template <typename Function, typename... Arguments>
auto Call(Function member, void *self, Arguments... arguments) {
    return member(self, nullptr, arguments...);
}

constexpr std::size_t kObjectBytes = 1044;
#endif

// The decorated names of the ten members on this machine.
struct ExportNames {
    const char *construct;
    const char *assign;
    const char *setResFilePath;
    const char *setResRelativePath;
    const char *loadString;
    const char *saveString;
    const char *releaseString;
    const char *loadBitmap;
    const char *loadIcon;
    const char *loadFileRes;
};

#if defined(_WIN64)
constexpr ExportNames kExportNames = {
    "??0CPelmor@@QEAA@XZ",
    "??4CPelmor@@QEAAAEAV0@AEBV0@@Z",
    "?SetResFilePath@CPelmor@@QEAAHPEA_W@Z",
    "?SetResRelativePath@CPelmor@@QEAAHPEA_W@Z",
    "?LoadStringW@CPelmor@@QEAAPEA_WPEA_W0@Z",
    "?SaveString@CPelmor@@QEAAHPEA_W00@Z",
    "?ReleaseString@CPelmor@@QEAAXPEA_W@Z",
    "?LoadBitmapW@CPelmor@@QEAAPEA_WPEA_W0@Z",
    "?LoadIconW@CPelmor@@QEAAPEA_WPEA_W0@Z",
    "?LoadFileRes@CPelmor@@QEAAPEA_WPEA_W0@Z",
};
#else
constexpr ExportNames kExportNames = {
    "??0CPelmor@@QAE@XZ",
    "??4CPelmor@@QAEAAV0@ABV0@@Z",
    "?SetResFilePath@CPelmor@@QAEHPA_W@Z",
    "?SetResRelativePath@CPelmor@@QAEHPA_W@Z",
    "?LoadStringW@CPelmor@@QAEPA_WPA_W0@Z",
    "?SaveString@CPelmor@@QAEHPA_W00@Z",
    "?ReleaseString@CPelmor@@QAEXPA_W@Z",
    "?LoadBitmapW@CPelmor@@QAEPA_WPA_W0@Z",
    "?LoadIconW@CPelmor@@QAEPA_WPA_W0@Z",
    "?LoadFileRes@CPelmor@@QAEPA_WPA_W0@Z",
};
#endif

} // namespace pelmor_abi

#endif // PELMOR_TESTS_WINDOWS_VISUAL_CPP_ABI_H
