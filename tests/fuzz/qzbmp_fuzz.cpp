// BMP files through the engine's reader, as the image path meets them.
// Seeds: files written by QzBMPImageWrite (4-, 8- and 24-bit) and the test
// builder's files (core, info and v5 headers, 1 to 32 bits, 16-bit bit
// masks, run-length rows whose runs cross the row's end).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/imagefilefuzz.h"
#include "vandre/tool/bmp/qzbmp.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ReadImageFile(data, size, "fuzz.bmp", QzBMPImageRead);
    return 0;
}
