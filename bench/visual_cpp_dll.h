// The members of pelmor.dll, the DLL for Visual C++ hosts, as a MinGW-w64
// program reaches them: LoadLibraryW, the decorated names, and each call made
// as Visual C++ makes it on storage the host provides (the way of
// tests/windows/abi_host.cpp). GCC cannot link that DLL's C++ ABI, so the
// benchmarks that time it load it this way.
#ifndef PELMOR_BENCH_VISUAL_CPP_DLL_H
#define PELMOR_BENCH_VISUAL_CPP_DLL_H

#include <windows.h>

#include <cstddef>

namespace pelmor_bench {

#if defined(_WIN64)
// One calling convention: the object is the first argument (RCX).
template <typename Result, typename... Arguments>
using Member = Result (*)(void *self, Arguments...);

template <typename Function, typename... Arguments>
auto Call(Function member, void *self, Arguments... arguments) {
    return member(self, arguments...);
}

constexpr std::size_t kObjectBytes = 1048;
constexpr const char *kConstructName = "??0CPelmor@@QEAA@XZ";
constexpr const char *kSetResFilePathName = "?SetResFilePath@CPelmor@@QEAAHPEA_W@Z";
constexpr const char *kLoadStringName = "?LoadStringW@CPelmor@@QEAAPEA_WPEA_W0@Z";
constexpr const char *kReleaseStringName = "?ReleaseString@CPelmor@@QEAAXPEA_W@Z";
#else
// __thiscall, called as __fastcall with an unused second argument: both pass
// the object in ECX and the rest on the stack, popped by the callee.
template <typename Result, typename... Arguments>
using Member = Result(__fastcall *)(void *self, void *unused, Arguments...);

template <typename Function, typename... Arguments>
auto Call(Function member, void *self, Arguments... arguments) {
    return member(self, nullptr, arguments...);
}

constexpr std::size_t kObjectBytes = 1044;
constexpr const char *kConstructName = "??0CPelmor@@QAE@XZ";
constexpr const char *kSetResFilePathName = "?SetResFilePath@CPelmor@@QAEHPA_W@Z";
constexpr const char *kLoadStringName = "?LoadStringW@CPelmor@@QAEPA_WPA_W0@Z";
constexpr const char *kReleaseStringName = "?ReleaseString@CPelmor@@QAEXPA_W@Z";
#endif

// The members a host that reads texts uses, on one object of its own storage.
class VisualCppPelmor {
  public:
    // False when the DLL or one of its members is missing.
    bool Load(const wchar_t *dllPath) {
        dll_ = LoadLibraryW(dllPath);
        return dll_ != nullptr && Resolve(kConstructName, construct_) &&
               Resolve(kSetResFilePathName, setResFilePath_) &&
               Resolve(kLoadStringName, loadString_) && Resolve(kReleaseStringName, releaseString_);
    }
    void Construct() { Call(construct_, object_); }
    int SetResFilePath(wchar_t *path) { return Call(setResFilePath_, object_, path); }
    wchar_t *LoadStringW(wchar_t *table, wchar_t *key) {
        return Call(loadString_, object_, table, key);
    }
    void ReleaseString(wchar_t *block) { Call(releaseString_, object_, block); }

  private:
    template <typename Function> bool Resolve(const char *name, Function &function) {
        function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(dll_, name)));
        return function != nullptr;
    }

    HMODULE dll_ = nullptr;
    Member<void *> construct_ = nullptr;
    Member<int, wchar_t *> setResFilePath_ = nullptr;
    Member<wchar_t *, wchar_t *, wchar_t *> loadString_ = nullptr;
    Member<void, wchar_t *> releaseString_ = nullptr;
    alignas(8) unsigned char object_[kObjectBytes] = {};
};

} // namespace pelmor_bench

#endif
