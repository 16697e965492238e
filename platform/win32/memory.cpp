// Memory blocks on Windows: the kernel library's local memory. A block is a
// fixed LocalAlloc block, so its address is the block itself.
#include "kernel32.h"
#include "platform.h"
#include "seam.h"

namespace pelmor::win32::seam {

unsigned g_allocationsUntilFailure = 0;
long g_liveBlocks = 0;

namespace {

bool InjectedFailure() {
    unsigned remaining = __atomic_load_n(&g_allocationsUntilFailure, __ATOMIC_SEQ_CST);
    while (remaining != 0) {
        if (__atomic_compare_exchange_n(&g_allocationsUntilFailure, &remaining, remaining - 1, true,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return remaining == 1;
    }
    return false;
}

} // namespace
} // namespace pelmor::win32::seam

namespace pelmor::platform {

using win32::seam::InjectedFailure;

void *AllocateBlock(std::uint32_t flags, std::size_t cbSize) {
    if (InjectedFailure())
        return nullptr;
    void *block = LocalAlloc(flags, cbSize);
    if (block != nullptr)
        __atomic_add_fetch(&win32::seam::g_liveBlocks, 1, __ATOMIC_SEQ_CST);
    return block;
}

void *GrowBlock(void *block, std::size_t cbSize, std::uint32_t flags) {
    if (InjectedFailure())
        return nullptr;
    // Without LMEM_MOVEABLE the kernel grows a fixed block only in place and
    // fails whenever the bytes behind it are taken; with it the block may
    // move and stays fixed, which is what the library expects.
    constexpr std::uint32_t kMoveable = 0x2;
    return LocalReAlloc(block, cbSize, flags | kMoveable);
}

void ReleaseBlock(void *block) {
    if (block != nullptr)
        __atomic_sub_fetch(&win32::seam::g_liveBlocks, 1, __ATOMIC_SEQ_CST);
    LocalFree(block);
}

} // namespace pelmor::platform
