#include "session/SmallBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace Host::SmallBlocks {
namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = kLargest / kStep + 1; // class c holds blocks of at least c * 16 bytes

// A thread's kept blocks: a list per class, linked through each block's first word. Trivially
// destructible, so that it may still be asked once the thread's other objects are gone.
struct Kept {
    void* head[kClasses];
    std::size_t bytes;
    bool more;   // up to kMaxKeptBytes, not kKeptBytes
    bool closed; // the thread is ending: nothing more is kept
};
thread_local Kept tKept;

// Hands the thread's blocks back when it ends.
struct Closer {
    bool armed = false;
    Closer() = default;
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() {
        ReleaseKept();
        tKept.closed = true;
    }
};
thread_local Closer tCloser;

void ReleaseAll(Kept& k) {
    for (void*& head : k.head) {
        while (head) {
            void* next = *static_cast<void**>(head);
            std::free(head);
            head = next;
        }
    }
    k.bytes = 0;
}

} // namespace

void* Allocate(std::size_t size) {
    const std::size_t c = size == 0 ? 1 : (size + kStep - 1) / kStep;
    if (c >= kClasses) return std::malloc(size);
    Kept& k = tKept;
    if (void* block = k.head[c]) {
        k.head[c] = *static_cast<void**>(block);
        k.bytes -= c * kStep;
        return block;
    }
    // Whole steps, so that any block of the class serves any size the class takes.
    return std::malloc(c * kStep);
}

namespace {

void Keep(void* block, std::size_t c) {
    Kept& k = tKept;
    if (c == 0 || c >= kClasses || k.closed || k.bytes + c * kStep > (k.more ? kMaxKeptBytes : kKeptBytes)) {
        std::free(block);
        return;
    }
    if (k.bytes == 0) tCloser.armed = true; // the first block kept: the thread hands it back at its end
    *static_cast<void**>(block) = k.head[c];
    k.head[c] = block;
    k.bytes += c * kStep;
}

} // namespace

void Release(void* block) {
    // What the block can hold decides its class: at least what was asked of Allocate.
    if (block) Keep(block, malloc_usable_size(block) / kStep);
}

void Release(void* block, std::size_t size) {
    // Allocate took whole steps for this size: the block is of the class the size asks for.
    if (block) Keep(block, size == 0 ? 1 : (size + kStep - 1) / kStep);
}

void KeepMore() {
    tKept.more = true;
}

std::size_t KeptBytes() {
    return tKept.bytes;
}

void ReleaseKept() {
    ReleaseAll(tKept);
}

} // namespace Host::SmallBlocks
