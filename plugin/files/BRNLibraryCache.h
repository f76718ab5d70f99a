// The library's packages as read from their files, kept in one file of the state folder, so
// that a process starting up reads the library without parsing every package file again.
//
// An entry stands for a package file only while the file is the one it was read from: the
// same path, device, inode and size, and the same modification and change times. A file
// changed during its read, or less than a whole second before it, is not kept (a change
// within the file system's clock tick would leave its times as they were). Anything not kept is read from its
// file as before. The cache file is checked whole (its length and a checksum) and replaced
// by a rename; one that does not check is ignored.
#pragma once

#include "io/IDFile.h"
#include "model/BRNPackage.h"

#include <filesystem>
#include <map>
#include <string>

class BRNLibraryCache {
public:
    // Reads the cache file, if there is one that checks.
    explicit BRNLibraryCache(std::filesystem::path cacheFile);

    // What a file is just before it is read: the time and its stamp.
    struct Before {
        int64 readAt = 0;
        bool found = false;
        struct Stamp {
            uint64 dev = 0, ino = 0, size = 0;
            int64 mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
            bool operator==(const Stamp&) const = default;
        } stamp;
    };

    // The package the file held, when an entry stands for the file as it is now.
    bool Find(const IDFile& file, BRNPackage* package);
    static Before BeforeReading(const IDFile& file);
    // Keeps what the file held, read after `before` was taken: only when the file is still as
    // it was then, and was last changed well before.
    void Keep(const IDFile& file, const BRNPackage& package, const Before& before);
    // Writes the cache when anything changed: the entries found or kept in this run, no other.
    // Failures are ignored (the library is read from its files next time).
    void Save();

    // Entries found since the process started (for tests).
    static int Hits();

    // A package as bytes and back; false for bytes that are not one.
    static std::string Encode(const BRNPackage& package);
    static bool Decode(std::string_view bytes, BRNPackage* package);

private:
    using Stamp = Before::Stamp;
    struct Entry {
        Stamp stamp;
        std::string package; // encoded
        bool used = false;
    };
    static bool StampOf(const IDFile& file, Stamp* stamp);

    std::filesystem::path fFile;
    std::map<std::string, Entry> fEntries; // by path
    bool fChanged = false;
};
