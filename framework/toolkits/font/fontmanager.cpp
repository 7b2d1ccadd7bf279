// Loading, selecting, measuring and drawing fonts.
#include "framework/toolkits/font/fontmanager.h"

#include <new>
#include <string>
#include <vector>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/toolkits/world/texturelookup.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dtext.h"

namespace {

constexpr const char* kTypeName = "MET";
constexpr int32_t kWidthCacheSize = 256;
constexpr float kNotMeasured = -1.0f;
constexpr int32_t kFilterLinear = 2;
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendInvSrcAlpha = 6;

constexpr QvRGBA kPalette[FontManager::kPaletteSize] = {
    {0, 0, 0, 255},       {255, 64, 64, 255},   {255, 0, 0, 255},     {64, 0, 0, 255},
    {64, 255, 64, 255},   {0, 255, 0, 255},     {0, 64, 0, 255},      {64, 64, 255, 255},
    {0, 0, 255, 255},     {0, 0, 64, 255},      {64, 64, 64, 255},    {160, 160, 160, 255},
    {255, 255, 255, 255}, {128, 128, 64, 255},  {255, 255, 0, 255},   {255, 128, 255, 255},
    {255, 0, 255, 255},   {128, 255, 255, 255}, {0, 255, 255, 255},
};

// The font records went with the 2D toolkit when it closed before the
// manager (the game services outlive the main loop's toolkit).
bool ToolkitOpen() { return qz2dToolkitState.fontFreeList != nullptr; }

void DestroyFont(FontManager::Font* pFont) {
    if (pFont == nullptr) return;
    if (pFont->pFont != nullptr && ToolkitOpen()) Qz2dFontDestroy(pFont->pFont);
    delete[] pFont->pCharacterSet;
    delete[] pFont->pWidthCache;
    delete pFont;
}

// A record over a toolkit font (which it then owns); null, the toolkit font
// destroyed, when memory runs out.
FontManager::Font* BuildFont(Qz2dFont* pToolkitFont, uint32_t key) {
    auto* pFont = new (std::nothrow) FontManager::Font{pToolkitFont, 0, nullptr, key, nullptr};
    if (pFont == nullptr) {
        Qz2dFontDestroy(pToolkitFont);
        return nullptr;
    }
    if (pToolkitFont == nullptr) return pFont;
    const int32_t count = _qz2dFontGetCharacterSetCount(pToolkitFont);
    if (count > 0) {
        pFont->pCharacterSet = new (std::nothrow) int32_t[count];
        if (pFont->pCharacterSet != nullptr) {
            _qz2dFontGetCharacterSet(pToolkitFont, pFont->pCharacterSet);
            pFont->characterCount = count;
        }
    }
    if (!Qz2dFontIsUnicode(pToolkitFont)) {
        pFont->pWidthCache = new (std::nothrow) float[kWidthCacheSize];
        if (pFont->pWidthCache != nullptr)
            for (int32_t i = 0; i < kWidthCacheSize; ++i) pFont->pWidthCache[i] = kNotMeasured;
    }
    return pFont;
}

QvTexture* SetLinearFilter(QvTexture* texture, void*) {
    QvTextureSetFilterMode(texture, kFilterLinear);
    return texture;
}

// Text is drawn with vertex alpha and fog off, blended by its source alpha;
// the states are put back as they were.
constexpr RenderStateValue kTextStates[4] = {{qvRENDERSTATEVERTEXALPHAENABLE, 0},
                                             {qvRENDERSTATEFOGENABLE, 0},
                                             {qvRENDERSTATESRCBLEND, kBlendSrcAlpha},
                                             {qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha}};

}  // namespace

FontManager::FontManager(IAllocator* pAllocator)
    : m_pAllocator(pAllocator), m_fonts(nullptr), m_colours{}, m_pBrush(nullptr), m_pCurrent(nullptr),
      m_pCamera(nullptr) {
    ZU_CHECK_MSG(pAllocator != nullptr, , "0 != pAllocator");
    m_pAllocator->AddRef();
    Register(kTypeName);
    m_pBrush = Qz2dBrushCreate();
    m_fonts = new (std::nothrow) FontMap(StlIAllocatorAdapter<std::pair<const uint32_t, Font*>>(m_pAllocator));
    ZU_ASSERT_MSG(m_fonts, "m_fonts");
}

FontManager::~FontManager() {
    if (m_pAllocator == nullptr) return;
    Unregister(kTypeName);
    if (m_fonts != nullptr) {
        for (auto& entry : *m_fonts) DestroyFont(entry.second);
        m_fonts->clear();
        delete m_fonts;
    }
    if (m_pBrush != nullptr && ToolkitOpen()) Qz2dBrushDestroy(m_pBrush);
    m_pAllocator->Release();
}

void* FontManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                        QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_CHECK_MSG(pStream != nullptr, nullptr, "pStream");
    if (pHandlerData != nullptr) *pHandlerData = size;
    if (size == 0) return nullptr;
    const std::string name = pName != nullptr ? pName : "";
    const size_t semicolon = name.find(';');
    if (semicolon == std::string::npos) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", name.c_str(),
                           "no ';' between the font name and its texture name");
        return nullptr;
    }
    std::string fontName = name.substr(0, semicolon);
    const size_t dot = fontName.rfind('.');
    if (dot != std::string::npos) fontName.erase(dot);
    const size_t blank = name.find(' ', semicolon + 1);
    const std::string textureName =
        name.substr(semicolon + 1, blank == std::string::npos ? std::string::npos : blank - semicolon - 1);
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", name.c_str(),
                           "%u bytes declared, the stream holds fewer", size);
        return nullptr;
    }
    // The chunk search stays within the resource's own bytes.
    std::vector<uint8_t> bytes(size);
    if (QvStreamRead(pStream, bytes.data(), size) != size) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", name.c_str(), "the data could not be read");
        return nullptr;
    }
    QvMemoryBlock block = {bytes.data(), size};
    QvStream* pResource = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (pResource == nullptr) return nullptr;
    const uint32_t key = CommonHash(fontName.c_str());
    Font* pFont = nullptr;
    if (QvStreamFindChunk(pResource, qz2dFONTCHUNK, nullptr, nullptr))
        pFont = LoadFontFromStreamAt(pResource, textureName.c_str(), key, name.c_str());
    else
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", name.c_str(), "no font chunk");
    QvStreamClose(pResource, nullptr);
    return pFont;
}

bool FontManager::Unload(const char* /*pTypeName*/, void* pResource) {
    ZU_CHECK_MSG(pResource != nullptr, true, "pResource");
    RemoveFont(static_cast<Font*>(pResource)->key);
    return true;
}

FontManager::Font* FontManager::LoadFont(const char* pFolder, const char* pName, uint32_t key) {
    ZU_CHECK_MSG(pName != nullptr, nullptr, "pName");
    if (m_fonts == nullptr) return nullptr;
    const std::string path = std::string(pFolder != nullptr ? pFolder : "") + pName;
    if (HasFont(key)) {
        // Refused before reading: the toolkit's read would replace the older
        // font's dictionary entry of the same name.
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font", path.c_str(), "its key is already in use");
        return nullptr;
    }
    Qz2dFontSetPath(pFolder != nullptr ? pFolder : "");
    Qz2dFont* pToolkitFont = Qz2dFontRead(pName);
    if (pToolkitFont == nullptr) return nullptr;
    Font* pFont = BuildFont(pToolkitFont, key);
    return pFont != nullptr && AddFont(pFont, key, path.c_str()) ? pFont : nullptr;
}

FontManager::Font* FontManager::LoadFontFromStream(QvStream* pStream, const char* pTextureName, uint32_t key) {
    ZU_CHECK_MSG(pTextureName != nullptr, nullptr, "pTextureName");
    if (pStream == nullptr || !QvStreamFindChunk(pStream, qz2dFONTCHUNK, nullptr, nullptr)) return nullptr;
    return LoadFontFromStreamAt(pStream, pTextureName, key, pTextureName);
}

FontManager::Font* FontManager::LoadFontFromStreamAt(QvStream* pStream, const char* pTextureName, uint32_t key,
                                                     const char* pName) {
    if (m_fonts == nullptr) return nullptr;
    if (HasFont(key)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", pName, "its key is already in use");
        return nullptr;
    }
    QvTexture* pTexture = FindTextureByReference(reinterpret_cast<const uint8_t*>(pTextureName));
    if (pTexture == nullptr) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", pName, "texture %s not found",
                           pTextureName);
        return nullptr;
    }
    Qz2dFontTexDictionarySet(QvTextureGetDictionary(pTexture));
    Qz2dFont* pToolkitFont = Qz2dFontStreamRead(pStream);
    if (pToolkitFont == nullptr) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font resource", pName, "the font chunk is damaged");
        return nullptr;
    }
    Font* pFont = BuildFont(pToolkitFont, key);
    return pFont != nullptr && AddFont(pFont, key, pName) ? pFont : nullptr;
}

bool FontManager::AddFont(Font* pFont, uint32_t key, const char* pName) {
    if (pFont == nullptr) return false;
    if (pFont->pFont == nullptr || m_fonts == nullptr) {
        DestroyFont(pFont);
        return false;
    }
    if (HasFont(key)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Font", pName != nullptr ? pName : "font",
                           "its key is already in use");
        DestroyFont(pFont);
        return false;
    }
    pFont->key = key;
    m_fonts->emplace(key, pFont);
    if (QvTexDictionary* pDictionary = Qz2dFontTexDictionaryGet())
        QvTexDictionaryForAllTextures(pDictionary, SetLinearFilter, nullptr);
    if (m_pCurrent == nullptr) m_pCurrent = pFont;
    return true;
}

FontManager::Font* FontManager::Find(uint32_t key) const {
    if (m_fonts == nullptr) return nullptr;
    const auto it = m_fonts->find(key);
    return it != m_fonts->end() ? it->second : nullptr;
}

bool FontManager::HasFont(uint32_t key) const { return Find(key) != nullptr; }

Qz2dFont* FontManager::GetToolkitFont(uint32_t key) const {
    const Font* pFont = Find(key);
    return pFont != nullptr ? pFont->pFont : nullptr;
}

bool FontManager::RemoveFont(uint32_t key) {
    Font* pFont = Find(key);
    if (pFont == nullptr) return false;
    m_fonts->erase(key);
    if (m_pCurrent == pFont) m_pCurrent = nullptr;
    DestroyFont(pFont);
    return true;
}

bool FontManager::SetFont(uint32_t key) {
    m_pCurrent = Find(key);
    return m_pCurrent != nullptr;
}

bool FontManager::IsUnicode(uint32_t key) const {
    const Font* pFont = Find(key);
    return pFont != nullptr && Qz2dFontIsUnicode(pFont->pFont);
}

void FontManager::SetColours(const QvRGBA& c0, const QvRGBA& c1, const QvRGBA& c2, const QvRGBA& c3) {
    m_colours[0] = c0;
    m_colours[1] = c1;
    m_colours[2] = c2;
    m_colours[3] = c3;
    if (m_pBrush != nullptr) Qz2dBrushSetRGBA(m_pBrush, &m_colours[0], &m_colours[1], &m_colours[2], &m_colours[3]);
}

void FontManager::SetColour(const QvRGBA& colour) { SetColours(colour, colour, colour, colour); }

void FontManager::SetColour(uint32_t paletteIndex) {
    ZU_CHECK_MSG(paletteIndex < kPaletteSize, , "colour index %u outside the palette", paletteIndex);
    SetColour(kPalette[paletteIndex]);
}

const QvRGBA& FontManager::PaletteColour(uint32_t paletteIndex) {
    return kPalette[paletteIndex < kPaletteSize ? paletteIndex : 0];
}

Qz2dFont* FontManager::MeasuringFont() const {
    if (m_pCurrent == nullptr || m_pCamera == nullptr) return nullptr;
    return m_pCurrent->pFont;
}

float FontManager::GetFontHeight() const {
    Qz2dFont* pFont = MeasuringFont();
    return pFont != nullptr ? Qz2dFontGetHeight(pFont) : 0.0f;
}

float FontManager::GetStringWidth(const void* pText) const {
    Qz2dFont* pFont = MeasuringFont();
    if (pFont == nullptr || pText == nullptr) return 0.0f;
    return Qz2dFontGetStringWidth(pFont, pText, Qz2dFontGetHeight(pFont));
}

float FontManager::GetCharWidth(uint32_t code) {
    Qz2dFont* pFont = MeasuringFont();
    if (pFont == nullptr) return 0.0f;
    const uint32_t index = code & 0xFFu;
    float* pCache = m_pCurrent->pWidthCache;
    if (pCache != nullptr && pCache[index] >= 0.0f) return pCache[index];
    float width = 0.0f;
    if (Qz2dFontIsUnicode(pFont)) {
        // A Unicode font's text is 16-bit units.
        const uint16_t text[2] = {static_cast<uint16_t>(index), 0};
        width = Qz2dFontGetStringWidth(pFont, text, Qz2dFontGetHeight(pFont));
    } else {
        const char text[2] = {static_cast<char>(index), 0};
        width = Qz2dFontGetStringWidth(pFont, text, Qz2dFontGetHeight(pFont));
    }
    if (pCache != nullptr) pCache[index] = width;
    return width;
}

Qz2dFont* FontManager::DrawingFont(const void* pText) const {
    if (m_pCurrent == nullptr || m_pCamera == nullptr || pText == nullptr) return nullptr;
    ZU_CHECK_MSG(m_pCurrent->pFont != nullptr, nullptr, "pFont");
    if (QvCameraGetRaster(m_pCamera) == nullptr || m_pBrush == nullptr) return nullptr;
    return m_pCurrent->pFont;
}

void FontManager::DrawText(QvV2d* pPosition, float scale, const void* pText) {
    Qz2dFont* pFont = DrawingFont(pText);
    if (pFont == nullptr || pPosition == nullptr) return;
    const float height = Qz2dFontGetHeight(pFont) * scale;
    RenderStateScope states(kTextStates);
    Qz2dFontShow(pFont, pText, height, pPosition, m_pBrush);
}

void FontManager::DrawTextFlow(const Qz2dBBox* pBox, float scale, const void* pText, int32_t format) {
    Qz2dFont* pFont = DrawingFont(pText);
    if (pFont == nullptr || pBox == nullptr) return;
    const float height = Qz2dFontGetHeight(pFont) * scale;
    RenderStateScope states(kTextStates);
    Qz2dFontFlow(pFont, pText, height, pBox, format, m_pBrush);
}
