// The program's operator new and delete: small blocks are kept for reuse (see SmallBlocks.h).
// Defined in the program itself, they serve its modules and the libraries it loads as well.
#include "session/SmallBlocks.h"

#include <new>

namespace {

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = Host::SmallBlocks::Allocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept {
    Host::SmallBlocks::Release(block);
}

void operator delete[](void* block) noexcept {
    Host::SmallBlocks::Release(block);
}

void operator delete(void* block, std::size_t size) noexcept {
    Host::SmallBlocks::Release(block, size);
}

void operator delete[](void* block, std::size_t size) noexcept {
    Host::SmallBlocks::Release(block, size);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    Host::SmallBlocks::Release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Host::SmallBlocks::Release(block);
}
