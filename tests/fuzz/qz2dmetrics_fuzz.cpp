// 2D font metrics files (all three formats), read by name from a temporary
// D: drive along the font path, over a texture of marker cells that the
// bitmap formats can name.
#include <cstring>
#include <fstream>

#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/imagefilefuzz.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

bool Open() {
    if (!Qz2dOpen(nullptr) && Qz2dFontTexDictionaryGet() == nullptr) return false;
    QzFSManagerOpen(-1);
    QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
    if (console == nullptr || !QzFSManagerRegister(console)) return false;
    QzFSManagerSetDefaultFileSystem(console);
    fuzz::DriveRoot();
    Qz2dFontSetPath("d:\\");
    // 32 x 40 cells of 20 rows: markers down column 0 and along each row.
    QvTexture* texture = QvTextureCreate(
        QvRasterCreate(32, 40, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
    QvTextureSetName(texture, "glyphs");
    QvRaster* raster = QvTextureGetRaster(texture);
    if (uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE)) {
        const int32_t stride = QvRasterGetStride(raster);
        for (int32_t y : {0, 20})
            for (int32_t x : {0, 6, 13, 20, 21}) std::memset(pixels + y * stride + 4 * x, 0xC8, 4);
        QvRasterUnlock(raster);
    }
    QvTexDictionaryAddTexture(Qz2dFontTexDictionaryGet(), texture);
    return true;
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(nullptr)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool opened = Open();
    if (!opened) return 0;
    {
        std::ofstream file(fuzz::DriveRoot() / "m.met", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (Qz2dFont* font = Qz2dFontRead("m")) Qz2dFontDestroy(font);
    fuzz::ClearEngineError();
    return 0;
}
