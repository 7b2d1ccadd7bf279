// Stream files as the stream manager meets them: the table of contents is
// validated, and every section of a valid file is read into a buffer of its
// allocSize and decompressed in place. Seeds: files from the test stream-file
// writer (stored and Kompak sections, tables at several offsets).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compression/kompakcompressor.h"
#include "framework/core/streammanager/streamfile.h"
#include "framework/core/streammanager/streammanager.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Sections larger than this are validated but not read, so a file of a few
// bytes cannot make the target itself ask for gigabytes.
constexpr uint32_t kLargestBuffer = 1u << 22;

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KompakCompressor kompak;
    static StreamManager manager;
    static bool registered = manager.RegisterCompressor(&kompak) >= 0;
    (void)registered;

    // The reader's own 2048-byte copy of the table of contents.
    uint8_t toc[StreamTOC::SIZE] = {};
    const uint32_t tocBytes = size < StreamTOC::SIZE ? static_cast<uint32_t>(size) : StreamTOC::SIZE;
    if (tocBytes != 0) std::memcpy(toc, data, tocBytes);

    StreamTOCView view;
    if (!view.Bind("fuzz.str", toc, tocBytes, size).Ok()) return 0;
    size_t at = StreamTOC::SIZE;
    for (uint32_t i = 0; i < view.GetNumSections(); ++i) {
        StreamSection s;
        if (!view.GetSection(i, &s)) return 0;
        const size_t fileBytes = at;
        at += s.readSize;
        if (s.allocSize > kLargestBuffer) continue;
        // An unknown compressor is a deliberate fatal stop, not a finding.
        if (s.compressionID != COMPRESSION_ID_STORED && manager.FindCompressor(s.compressionID) == nullptr)
            continue;
        std::vector<uint8_t> buffer(s.allocSize);
        if (s.readSize != 0) std::memcpy(buffer.data() + s.readOffset, data + fileBytes, s.readSize);
        StreamSectionRT rt = {buffer.data(), nullptr, s.allocSize, s.dataSize};
        manager.DecompressSection(rt, s, i % 2 == 0 ? 0 : 4096);
        view.CountSectionRead();
    }
    return 0;
}
