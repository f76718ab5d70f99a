// What identifies a file's content without reading it. Kept free of the host's text types so
// that every source may use it, whatever the language standard it is compiled with.
#pragma once

#include <filesystem>
#include <system_error>

struct stat;

namespace FileUtils {

// Device, inode, size, modification and change times: a file replaced, rewritten or touched
// since has another stamp.
struct FileStamp {
    unsigned long long dev = 0, ino = 0;
    long long size = 0, mtime = 0, ctime = 0; // times in nanoseconds
    bool regular = false;                     // a regular file (after following links)
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && ctime == o.ctime &&
               regular == o.regular;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The stamp of a file or folder; false when it cannot be had.
bool StampOf(const std::filesystem::path& file, FileStamp* stamp);
// The stamp of what a stat call gave.
FileStamp StampOf(const struct stat& st);
// File times advance in clock ticks, not nanoseconds: a file changed again within the tick
// of its last change keeps its times. A stamp is settled when the file has not changed in
// the last two seconds; what is remembered by stamp is remembered only once it is settled.
bool IsSettled(const FileStamp& stamp);

// While one lives, a reader that keeps what it read from a configuration file or folder by
// its stamp takes what it kept as it stands, without looking at the file again. A run over
// many documents holds one: it works throughout from the configuration it began with, and
// does not look at the same unchanged folder again for every document.
class ConfigurationHold {
public:
    ConfigurationHold();
    ~ConfigurationHold();
    ConfigurationHold(const ConfigurationHold&) = delete;
    ConfigurationHold& operator=(const ConfigurationHold&) = delete;
};
bool ConfigurationHeld();

// The path made absolute against the working folder, as std::filesystem::absolute does. While a
// configuration is held the working folder's name is asked once for the hold, not for every path.
std::filesystem::path Absolute(const std::filesystem::path& p, std::error_code& ec);

} // namespace FileUtils
