// Closing, on a thread of its own, the last descriptor of a file that was replaced or removed.
//
// That close frees the file's blocks, and on a file system mounted with online discard it
// waits for the device to discard them: about a tenth of a millisecond a file here, more than
// all the rest of a document's write, and a batch that replaces thousands of documents would
// wait for each in turn. Nobody waits for such a file's lock any more (whoever waited for it
// finds that the name has moved on to another file), so the close can come a little later.
#pragma once

namespace DeferredClose {

// Closes the descriptor soon, off the calling thread (at once when no thread can be had).
void Close(int fd);

// Returns once every descriptor handed over so far is closed.
void Drain();

} // namespace DeferredClose
