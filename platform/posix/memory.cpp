// Memory blocks on POSIX systems: malloc with a small header that remembers
// the size, so that a growth can zero exactly the bytes it adds; and the
// large blocks of the file services, mapped apart from the host's heap.
#include "mapped_blocks.h"
#include "platform.h"
#include "syscalls.h"
#include "testing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pelmor::platform {
namespace {

// Keeps the block behind the header aligned for any type.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t cbSize;
};

// The seam for tests; like the system allocator, it is process-wide.
std::atomic<unsigned> g_allocationsUntilFailure{0};

// The blocks alive, counted in stripes by thread: one count for all would
// pass its cache line between the processors of threads that look texts up
// at once, at every result block. A block may go in another stripe than it
// came in; the sum is what counts.
constexpr unsigned kLiveStripes = 16;
struct alignas(128) LiveStripe {
    std::atomic<long> blocks{0};
};
LiveStripe g_liveBlocks[kLiveStripes];

std::atomic<long> &ThisThreadsLiveBlocks() {
    static std::atomic<unsigned> threads{0};
    thread_local const unsigned stripe =
        threads.fetch_add(1, std::memory_order_relaxed) % kLiveStripes;
    return g_liveBlocks[stripe].blocks;
}

bool InjectedFailure() {
    unsigned remaining = g_allocationsUntilFailure.load();
    while (remaining != 0) {
        if (g_allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1))
            return remaining == 1;
    }
    return false;
}

BlockHeader *HeaderOf(void *block) {
    return static_cast<BlockHeader *>(block) - 1;
}

} // namespace

void *AllocateBlock(std::uint32_t /*flags*/, std::size_t cbSize) {
    // Every block is fixed and zero-filled, which is all the library asks for.
    if (InjectedFailure() || cbSize > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::calloc(1, sizeof(BlockHeader) + cbSize));
    if (header == nullptr)
        return nullptr;
    header->cbSize = cbSize;
    ThisThreadsLiveBlocks().fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

void *GrowBlock(void *block, std::size_t cbSize, std::uint32_t /*flags*/) {
    if (block == nullptr || InjectedFailure() || cbSize > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    const std::size_t cbOld = HeaderOf(block)->cbSize;
    auto *header =
        static_cast<BlockHeader *>(std::realloc(HeaderOf(block), sizeof(BlockHeader) + cbSize));
    if (header == nullptr)
        return nullptr; // the old block is still allocated and unchanged
    if (cbSize > cbOld)
        std::memset(reinterpret_cast<unsigned char *>(header + 1) + cbOld, 0, cbSize - cbOld);
    header->cbSize = cbSize;
    return header + 1;
}

void ReleaseBlock(void *block) {
    if (block == nullptr)
        return;
    ThisThreadsLiveBlocks().fetch_sub(1, std::memory_order_relaxed);
    std::free(HeaderOf(block));
}

namespace posix {
namespace {

void *TakeMapped(std::size_t bytes) {
    return sys::MapMemory(bytes);
}

void GiveMapped(void *block, std::size_t bytes) {
    sys::UnmapMemory(block, bytes);
}

// A file's bytes and its tables are mapped on their own once they pass this
// size, and unmapped whole when freed. From the heap, glibc would keep them:
// past its first freed mapping it serves blocks of up to 32 MiB from the
// heap, and a host reading a file that changes would hold the freed blocks
// of every version it parsed, several files' worth, until it exits. Trimming
// the heap instead would cost the host time and reach into its own blocks.
constexpr std::size_t kMappedThreshold = 256u << 10;
constexpr profile::BlockSource kMappedBlocks = {&TakeMapped, &GiveMapped, kMappedThreshold};

} // namespace

const profile::BlockSource *MappedBlocks() {
    return &kMappedBlocks;
}

} // namespace posix

namespace testing {

void FailNthAllocation(unsigned n) {
    g_allocationsUntilFailure.store(n);
}

long LiveBlocks() {
    long live = 0;
    for (const LiveStripe &stripe : g_liveBlocks)
        live += stripe.blocks.load();
    return live;
}

unsigned long BlockBytes(const void *block) {
    return static_cast<unsigned long>(static_cast<const BlockHeader *>(block)[-1].cbSize);
}

} // namespace testing
} // namespace pelmor::platform
