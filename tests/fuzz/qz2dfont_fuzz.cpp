// 2D font chunks: fields, code maps, bitmap glyph records and texture names,
// outline glyphs with their path chunks; the same bytes as a "MET" resource
// of the font manager, whose texture "glyphs" the bitmap seeds name.
#include "common/allocator.h"
#include "framework/toolkits/font/fontmanager.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

void Read(QvStream* stream, uint32_t) {
    if (Qz2dFont* font = Qz2dFontStreamRead(stream)) Qz2dFontDestroy(font);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::StartEngine(nullptr)) fuzz::Fail("the engine did not start");
    // Without a camera the toolkit answers false, but its fonts are open.
    Qz2dOpen(nullptr);
    if (Qz2dFontTexDictionaryGet() == nullptr) fuzz::Fail("the 2D toolkit's fonts did not open");
    QvTexture* texture = QvTextureCreate(nullptr);
    QvTextureSetName(texture, "glyphs");
    QvTexDictionaryAddTexture(Qz2dFontTexDictionaryGet(), texture);
    new FontManager(&g_allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    fuzz::ReadChunk(data, size, qz2dFONTCHUNK, Read);
    FontManager* fonts = FontManager::GetSingletonPtr();
    QvStream* stream = fuzz::OpenInput(data, size);
    if (fonts == nullptr || stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* font = fonts->Load("fuzz.met;glyphs", "MET", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (font != nullptr) fonts->Unload("MET", font);
    fuzz::ClearEngineError();
    return 0;
}
