// What the program does with PDFs on its own: telling a PDF from other documents (asked of
// every document, so it must not load the PDF reader) and reading the packet through Prepare.
#include "formats/PdfFile.h"

#include <string>

namespace fs = std::filesystem;

namespace PdfFile {

bool HeadIsPdf(std::string_view head) {
    return head.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

Status ReadPacket(const fs::path& file, std::string* packet, std::string* reason) {
    Revision r;
    const Status status = Prepare(file, &r, reason);
    if (status == Status::kPacket) *packet = std::move(r.packet);
    return status;
}

} // namespace PdfFile
