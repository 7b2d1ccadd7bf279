#pragma once

// Writes HUD layouts ("HUD" resources) for tests, fuzz seeds and sample
// data: the header (magic, version), then the root element record and its
// children depth first. Fields are written as given, so a test can build a
// broken layout on purpose (a wrong type id, a missing terminator, a child
// count that does not match). Each element carries every field of every
// class; a record writes those of its type.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

class HudLayoutWriter {
public:
    using Colour = std::array<uint8_t, 4>;  // red, green, blue, alpha
    using Rect = std::array<float, 4>;      // u, v, du, dv

    struct Element {
        uint32_t type = 1;    // record type: 1, 3, 5, 11, 19, 43 or 65
        uint32_t typeId = 0;  // the image's type id; 0 writes the record type
        std::optional<std::string> name;
        float x = 0.0f, y = 0.0f;
        uint32_t flags = 1;
        // Images, meters, text boxes and rasters.
        float width = 0.0f, height = 0.0f;
        Colour colour{255, 255, 255, 255};
        std::optional<std::string> texture;
        Rect uv{0.0f, 0.0f, 1.0f, 1.0f};
        // Meters and icon meters.
        uint32_t direction = 0;
        int32_t max = 0, value = 0;
        std::optional<std::string> iconTexture;
        Rect iconUV{0.0f, 0.0f, 1.0f, 1.0f};
        float iconWidth = 0.0f, iconHeight = 0.0f, iconOffsetX = 0.0f, iconOffsetY = 0.0f;
        // Texts and text boxes.
        std::optional<std::string> text;
        uint32_t fontKey = 0;
        int32_t colourIndex = 0;
        float scale = 1.0f;  // a text's scale, a text box's text scale
        float marginX = 0.0f, marginY = 0.0f, textOffsetX = 0.0f, textOffsetY = 0.0f;
        Colour outlineColour{255, 255, 255, 255};
        uint32_t outline = 0;
        std::vector<Element> children;
        // Written in place of the real count when set.
        std::optional<uint32_t> childCount;
        // Padding bytes after each text (P); the terminator is left out when false.
        uint16_t textPadding = 0;
        bool terminate = true;
    };

    static Element Container(const char* name, float x, float y, uint32_t flags = 1);
    static Element Image(const char* name, float x, float y, float w, float h, Colour colour,
                         std::optional<std::string> texture = std::nullopt);

    uint16_t magic = 288;
    uint16_t version = 5;
    Element root;

    std::vector<uint8_t> Build() const;
};

}  // namespace test
