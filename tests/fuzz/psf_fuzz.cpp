// Console font files as the font tool reads them. Seeds: Psf1File and
// Psf2File images (with and without code tables).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzzsupport.h"
#include "tools/fonttool/psffont.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fonttool::ConsoleFont font;
    std::string error;
    if (fonttool::ReadPsf(data, size, &font, &error) && !font.glyphs.empty()) {
        // Every pixel of every glyph is there to be read.
        volatile bool ink = false;
        for (uint32_t g = 0; g < font.glyphs.size(); ++g)
            for (int32_t y = 0; y < font.height; ++y)
                for (int32_t x = 0; x < font.width; ++x) ink = font.Ink(g, x, y);
        (void)ink;
    }
    return 0;
}
