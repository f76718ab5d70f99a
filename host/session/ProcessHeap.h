// The program's heap, prepared before its first command runs.
#pragma once

namespace Host {
// Arranges for the heap's next allocations to come from pages the kernel may back with
// transparent huge pages: one fault then maps 2 MB instead of one 4 KB page. A command
// touches some hundreds of heap pages, and on a virtual machine a fault costs microseconds,
// as much as its whole start-up otherwise. The heap keeps a few megabytes of headroom above
// what is in use, so that freeing does not hand the region back piece by piece.
// Returns whether the next allocations lie in such a region; where the kernel offers no
// transparent huge pages or the heap is not laid out as expected, nothing else changes and
// the answer is false. Call once, early, from the program's main and before any thread.
bool PrepareHeap();
} // namespace Host
