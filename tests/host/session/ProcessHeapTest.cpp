#include "session/ProcessHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Whether the kernel offers transparent huge pages to a program that asks for them.
bool HugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

// The flags of the mapping holding the address, as /proc/self/smaps lists them.
std::string MappingFlags(const void* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            inside = a >= lo && a < hi;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// In a child of its own, so the test program's heap is left as it was: prepares the heap
// (which must succeed where the kernel offers huge pages on request), then allocates and
// frees blocks of many sizes, checking each one's contents, and exits 0 when all held and the
// heap is where it should be.
[[noreturn]] void PrepareAndUseHeap(bool expectHugePages) {
    const bool prepared = Host::PrepareHeap();
    // Where the kernel offers none, the advice may still be taken (and then does nothing).
    if (expectHugePages && !prepared) std::_Exit(10);
    // Larger than any free block, so it comes from the top of the heap, which starts at a
    // huge-page boundary.
    void* next = std::malloc(1 << 20);
    if (prepared) {
        if (reinterpret_cast<std::uintptr_t>(next) % (std::uintptr_t(2) << 20) != 2 * sizeof(std::size_t)) std::_Exit(11);
        if (MappingFlags(next).find(" hg") == std::string::npos) std::_Exit(12);
    }
    std::free(next);
    std::vector<void*> blocks;
    for (std::size_t size : {1ul, 100ul, 4096ul, 70000ul, 300000ul, 3ul << 20, 9ul << 20}) {
        for (int i = 0; i < 4; ++i) {
            auto* b = static_cast<unsigned char*>(std::malloc(size));
            if (!b) std::_Exit(13);
            std::memset(b, i + 1, size);
            blocks.push_back(b);
        }
    }
    std::size_t k = 0;
    for (std::size_t size : {1ul, 100ul, 4096ul, 70000ul, 300000ul, 3ul << 20, 9ul << 20}) {
        for (int i = 0; i < 4; ++i, ++k) {
            auto* b = static_cast<unsigned char*>(blocks[k]);
            if (b[0] != i + 1 || b[size - 1] != i + 1) std::_Exit(14);
            std::free(b);
        }
    }
    std::_Exit(0);
}

TEST(ProcessHeapTest, NextAllocationsComeFromAHugePageRegionAndTheHeapStillWorks) {
    EXPECT_EXIT(PrepareAndUseHeap(HugePagesOnRequest()), ::testing::ExitedWithCode(0), "");
}

} // namespace
