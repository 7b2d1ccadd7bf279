// PNG files through the engine's reader and libpng, as the image path meets
// them. Seeds: files written by QzPNGImageWrite (4- and 8-bit palette, RGBA)
// and files written by libpng as the reader's tests write them: grey, RGB
// and 16-bit, with a transparent colour or palette transparency.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/imagefilefuzz.h"
#include "vandre/tool/png/qzpng.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ReadImageFile(data, size, "fuzz.png", QzPNGImageRead);
    return 0;
}
