#pragma once

// A font manager that records the text drawn through it instead of drawing:
// each DrawText as one line "x,y size colour text" (positions to three
// places), so a table's layout reads as text. It is the font manager
// singleton while it lives; it needs the 2D toolkit open (a started engine).

#include <cstdio>
#include <string>
#include <vector>

#include "framework/toolkits/font/fontmanager.h"

namespace test {

class RecordingFontManager : public FontManager {
public:
    explicit RecordingFontManager(IAllocator* pAllocator) : FontManager(pAllocator) {}
    using FontManager::SetColour;
    void SetCamera(QvCamera* pCamera) override {
        camera = pCamera;
        FontManager::SetCamera(pCamera);
    }
    void SetColour(uint32_t paletteIndex) override { colour = paletteIndex; }
    void DrawText(QvV2d* pPosition, float scale, const void* pText) override {
        char line[512];
        std::snprintf(line, sizeof line, "%.3f,%.3f %.1f %u %s", static_cast<double>(pPosition->x),
                      static_cast<double>(pPosition->y), static_cast<double>(scale), colour,
                      static_cast<const char*>(pText));
        lines.push_back(line);
    }

    QvCamera* camera = nullptr;
    uint32_t colour = 0;
    std::vector<std::string> lines;
};

}  // namespace test
