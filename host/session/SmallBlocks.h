// Small blocks kept for reuse: the program's operator new and delete go through here.
//
// The toolkit's parse of a packet allocates thousands of small nodes and strings and frees
// them all when the packet goes; a batch does this for every document. The C library keeps
// only a few freed blocks of each size at hand and sorts the rest back into its heap, which
// the next document's parse then takes apart again: a fifth of a document's work. Here each
// thread keeps freed blocks of up to kLargest bytes, by size in steps of 16 bytes, for its
// next allocations of that size, up to kKeptBytes in all (kMaxKeptBytes on a thread that
// works on documents, see KeepMore); larger blocks and anything beyond that go to the C
// library at once.
#pragma once

#include <cstddef>

namespace Host::SmallBlocks {

constexpr std::size_t kLargest = 512;
constexpr std::size_t kKeptBytes = 256u << 10;
constexpr std::size_t kMaxKeptBytes = 4u << 20;

// Lets this thread keep up to kMaxKeptBytes: the program's main thread, which works on the
// documents (a worker process forked from it inherits this). Other threads, such as the
// web server's many request threads, keep up to kKeptBytes each.
void KeepMore();

// A block of at least size bytes (a block of the C library's, which free() also takes); null
// when there is no memory.
void* Allocate(std::size_t size);
// A block from Allocate or the C library's malloc; null is ignored.
void Release(void* block);
// The same for a block of Allocate(size), its size given: the C library is not asked for it.
void Release(void* block, std::size_t size);
// The bytes this thread keeps for reuse.
std::size_t KeptBytes();
// Hands every block this thread keeps back to the C library.
void ReleaseKept();

} // namespace Host::SmallBlocks
