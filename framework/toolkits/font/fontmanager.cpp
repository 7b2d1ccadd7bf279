// Loading and finding fonts.
#include "framework/toolkits/font/fontmanager.h"

#include "vandre/tool/fsyst/qzfsmgr.h"

FontManager::FontManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}

FontManager::~FontManager() {
    for (Font* font : m_fonts) delete font;
}

FontManager::Font* FontManager::LoadFont(const char* pFolder, const char* pName, uint32_t key) {
    if (pFolder == nullptr || pName == nullptr) return nullptr;
    if (Font* font = FindFont(key)) return font;
    const std::string path = std::string(pFolder) + pName;
    if (!QvFexist((path + ".met").c_str())) return nullptr;
    Font* font = new Font{path, key};
    m_fonts.push_back(font);
    return font;
}

FontManager::Font* FontManager::FindFont(uint32_t key) const {
    for (Font* font : m_fonts)
        if (font->key == key) return font;
    return nullptr;
}
