// Loading and finding fonts.
#include "framework/toolkits/font/fontmanager.h"

#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dfont.h"

FontManager::FontManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}

FontManager::~FontManager() {
    // The game services go after the main loop has closed the 2D toolkit,
    // whose font records went with it.
    const bool toolkitOpen = qz2dToolkitState.fontFreeList != nullptr;
    for (Font* font : m_fonts) {
        if (toolkitOpen) Qz2dFontDestroy(font->pFont);
        delete font;
    }
}

FontManager::Font* FontManager::LoadFont(const char* pFolder, const char* pName, uint32_t key) {
    if (pFolder == nullptr || pName == nullptr) return nullptr;
    if (Font* font = FindFont(key)) return font;
    if (Qz2dFontSetPath(pFolder) == nullptr) return nullptr;
    Qz2dFont* pFont = Qz2dFontRead(pName);
    if (pFont == nullptr) return nullptr;
    Font* font = new Font{std::string(pFolder) + pName, key, pFont};
    m_fonts.push_back(font);
    return font;
}

FontManager::Font* FontManager::FindFont(uint32_t key) const {
    for (Font* font : m_fonts)
        if (font->key == key) return font;
    return nullptr;
}
