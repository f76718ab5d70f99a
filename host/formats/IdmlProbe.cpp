// What the program tells of layout packages without the zip library.
#include "formats/IdmlPackage.h"

#include <fcntl.h>
#include <unistd.h>

namespace IdmlPackage {

bool HeadIsZip(std::string_view head) {
    return head.substr(0, 4) == std::string_view("PK\3\4", 4);
}

bool StartsAsZip(const std::filesystem::path& file) {
    char magic[4] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof magic) && HeadIsZip(std::string_view(magic, sizeof magic));
}

} // namespace IdmlPackage
