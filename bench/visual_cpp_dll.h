// The members of pelmor.dll, the DLL for Visual C++ hosts, as a MinGW-w64
// program reaches them: LoadLibraryW, the decorated names, and each call made
// as Visual C++ makes it on storage the host provides
// (tests/windows/visual_cpp_abi.h). GCC cannot link that DLL's C++ ABI, so
// the benchmarks that time it load it this way.
#ifndef PELMOR_BENCH_VISUAL_CPP_DLL_H
#define PELMOR_BENCH_VISUAL_CPP_DLL_H

#include "visual_cpp_abi.h"

#include <windows.h>

#include <cstddef>

namespace pelmor_bench {

using pelmor_abi::Call;
using pelmor_abi::kObjectBytes;
using pelmor_abi::Member;

// The members a host that reads texts uses, on one object of its own storage.
class VisualCppPelmor {
  public:
    // False when the DLL or one of its members is missing.
    bool Load(const wchar_t *dllPath) {
        dll_ = LoadLibraryW(dllPath);
        const pelmor_abi::ExportNames &name = pelmor_abi::kExportNames;
        return dll_ != nullptr && Resolve(name.construct, construct_) &&
               Resolve(name.setResFilePath, setResFilePath_) &&
               Resolve(name.loadString, loadString_) && Resolve(name.releaseString, releaseString_);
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
