#include "session/ProcessHeap.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Host {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Below the allocator's own threshold for mapping a block apart from the heap, and above any
// free block a fresh program holds, so that it is carved from the top of the heap.
constexpr std::size_t kProbe = 120 << 10;
// The allocator's bookkeeping: a block's header before the address it returns, and the word
// its size takes.
constexpr std::uintptr_t kHeader = 2 * sizeof(std::size_t);
constexpr std::uintptr_t kSizeWord = sizeof(std::size_t);

} // namespace

bool PrepareHeap() {
    // Headroom kept at the top of the heap (it grows by at least this much and is trimmed
    // back only to it), which also puts the next huge-page boundary inside the heap. Large
    // blocks come from the heap up to 8 MB, as they do once the allocator's own sliding
    // threshold has risen, which setting these options switches off.
    mallopt(M_TOP_PAD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 8 << 20);

    // Where the free top of the heap starts: a block larger than any free one comes from it.
    void* probe = std::malloc(kProbe);
    if (!probe) return false;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(probe) - kHeader;
    std::free(probe);

    // The first huge-page boundary above the top whose page the probe's carving did not touch
    // (a page touched before the advice keeps its 2 MB range in small pages).
    std::uintptr_t boundary = (top + kHugePage - 1) & ~(kHugePage - 1);
    if (boundary - top < kProbe + 2 * 4096) boundary += kHugePage;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    if (end <= boundary) return false;
    if (madvise(reinterpret_cast<void*>(boundary), end - boundary, MADV_HUGEPAGE) != 0) return false;

    // A block kept for the life of the program from the top to the boundary: what is
    // allocated next starts there. Its pages below the boundary are never touched.
    void* spacer = std::malloc(boundary - top - kSizeWord);
    if (reinterpret_cast<std::uintptr_t>(spacer) == top + kHeader) return true;
    std::free(spacer);
    return false;
}

} // namespace Host
