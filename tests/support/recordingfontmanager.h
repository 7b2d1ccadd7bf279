#pragma once

// A font manager that records the text drawn through it instead of drawing:
// each DrawText as one line "x,y size colour text" (positions to three
// places), so a table's layout reads as text. With a fontHeight set it
// measures by numbers instead of a font: that height, and charWidth per
// character. It is the font manager singleton while it lives; it needs the
// 2D toolkit open (a started engine).

#include <cstdio>
#include <cstring>
#include <optional>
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
    float GetFontHeight() const override { return fontHeight ? *fontHeight : FontManager::GetFontHeight(); }
    float GetStringWidth(const void* pText) const override {
        if (!fontHeight) return FontManager::GetStringWidth(pText);
        return pText != nullptr ? charWidth * static_cast<float>(std::strlen(static_cast<const char*>(pText))) : 0.0f;
    }
    void DrawText(QvV2d* pPosition, float scale, const void* pText) override {
        char line[512];
        std::snprintf(line, sizeof line, "%.3f,%.3f %.1f %u %s", static_cast<double>(pPosition->x),
                      static_cast<double>(pPosition->y), static_cast<double>(scale), colour,
                      static_cast<const char*>(pText));
        lines.push_back(line);
    }

    QvCamera* camera = nullptr;
    uint32_t colour = 0;
    std::optional<float> fontHeight;
    float charWidth = 0.0f;
    std::vector<std::string> lines;
};

}  // namespace test
