#pragma once

// The font manager: the fonts the text displays draw with, each loaded from
// a folder and a file name and kept under an id (the common name hash of a
// name). A font's metrics file is folder + name + ".met"; until the font
// reader exists a font is loaded when that file can be read. Main thread
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"

class FontManager : public Singleton<FontManager> {
public:
    struct Font {
        std::string path;
        uint32_t key;
    };

    explicit FontManager(IAllocator* pAllocator);
    ~FontManager() override;

    // The font under `key`, loaded from folder + name; null (nothing kept)
    // when folder + name + ".met" cannot be read or a name is missing. A key
    // loaded before answers its font again.
    Font* LoadFont(const char* pFolder, const char* pName, uint32_t key);
    // True when the font was loaded.
    bool AddFont(const char* pFolder, const char* pName, uint32_t key) { return LoadFont(pFolder, pName, key) != nullptr; }
    // Null for a key never loaded.
    Font* FindFont(uint32_t key) const;

private:
    IAllocator* m_pAllocator;
    std::vector<Font*> m_fonts;
};
