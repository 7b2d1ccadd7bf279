#pragma once

// The font manager: the fonts the text displays draw with, each read by the
// 2D toolkit from a folder and a file name (the metrics file folder + name +
// ".met") and kept under an id (the common name hash of a name). The 2D
// toolkit must be open to load; fonts still held when it closes are gone
// with it. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"

struct Qz2dFont;

class FontManager : public Singleton<FontManager> {
public:
    struct Font {
        std::string path;
        uint32_t key;
        Qz2dFont* pFont;
    };

    explicit FontManager(IAllocator* pAllocator);
    ~FontManager() override;

    // The font under `key`, read from folder + name; null (nothing kept)
    // when the toolkit cannot read it or a name is missing. A key loaded
    // before answers its font again.
    Font* LoadFont(const char* pFolder, const char* pName, uint32_t key);
    // True when the font was loaded.
    bool AddFont(const char* pFolder, const char* pName, uint32_t key) { return LoadFont(pFolder, pName, key) != nullptr; }
    // Null for a key never loaded.
    Font* FindFont(uint32_t key) const;

private:
    IAllocator* m_pAllocator;
    std::vector<Font*> m_fonts;
};
