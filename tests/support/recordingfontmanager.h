#pragma once

// A font manager that records the text drawn through it instead of drawing:
// each DrawText as one line "x,y size colour text" (positions to three
// places), each DrawTextFlow as "flow x,y w,h size colour format text", and
// the key of the last SetFont, so a table's layout reads as text. It is the
// font manager singleton while it lives; it needs the 2D toolkit open (a
// started engine) unless it measures with its own metrics: with `fontHeight`
// set (above 0) every character is `charWidth` wide (or its entry in
// `widths`, when there is one) and the font that high, with no engine at all.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/toolkits/font/fontmanager.h"
#include "vandre/tool/2d/qz2dpath.h"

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
    bool SetFont(uint32_t key) override {
        font = key;
        return FontManager::SetFont(key);
    }
    void DrawTextFlow(const Qz2dBBox* pBox, float scale, const void* pText, int32_t format) override {
        char line[512];
        std::snprintf(line, sizeof line, "flow %.3f,%.3f %.3f,%.3f %.1f %u %d %s", static_cast<double>(pBox->x),
                      static_cast<double>(pBox->y), static_cast<double>(pBox->w), static_cast<double>(pBox->h),
                      static_cast<double>(scale), colour, format, static_cast<const char*>(pText));
        lines.push_back(line);
    }
    void DrawText(QvV2d* pPosition, float scale, const void* pText) override {
        char line[512];
        std::snprintf(line, sizeof line, "%.3f,%.3f %.1f %u %s", static_cast<double>(pPosition->x),
                      static_cast<double>(pPosition->y), static_cast<double>(scale), colour,
                      static_cast<const char*>(pText));
        lines.push_back(line);
    }

    float GetFontHeight() const override { return fontHeight > 0.0f ? fontHeight : FontManager::GetFontHeight(); }
    float GetStringWidth(const void* pText) const override {
        if (!(fontHeight > 0.0f)) return FontManager::GetStringWidth(pText);
        float width = 0.0f;
        for (const char* c = static_cast<const char*>(pText); c != nullptr && *c != '\0'; ++c) {
            const auto it = widths.find(static_cast<uint8_t>(*c));
            width += it != widths.end() ? it->second : charWidth;
        }
        return width;
    }
    float GetCharWidth(uint32_t code) override {
        if (!(fontHeight > 0.0f)) return FontManager::GetCharWidth(code);
        const auto it = widths.find(code & 0xFFu);
        return it != widths.end() ? it->second : charWidth;
    }

    float fontHeight = 0.0f;
    float charWidth = 0.0f;
    std::map<uint32_t, float> widths;
    QvCamera* camera = nullptr;
    uint32_t colour = 0;
    uint32_t font = 0;
    std::vector<std::string> lines;
};

}  // namespace test
