// HUD layouts: the record of each element type, depth first.
#include "tools/streamwriter/hudlayoutwriter.h"

#include <cstring>

#include "tools/streamwriter/lebytes.h"

namespace test {

namespace {

// Serialises an element tree by appending to one byte vector, with no offsets and no patching.
// Build writes the header and hands the root to PutElement, which writes a type tag, the
// fixed-size image for that type, its texts, the child count and then each child by recursion. The
// image helpers nest: a meter extends an image, which extends the common part, so a change in an
// inner one shifts the fields of every type built on it.
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    PutLE32(out, u);
}

void PutColour(std::vector<uint8_t>& out, const HudLayoutWriter::Colour& c) { out.insert(out.end(), c.begin(), c.end()); }

void PutRect(std::vector<uint8_t>& out, const HudLayoutWriter::Rect& r) {
    for (float f : r) PutF32(out, f);
}

// The stored length includes the terminator but not the padding: "hp" with two padding bytes gives
// length 3, padding 2, then h, p, 0, 0xCD, 0xCD. An absent text is two zero lengths with no
// padding, whereas an empty one with a terminator has length 1.
void PutText(std::vector<uint8_t>& out, const std::optional<std::string>& text, const HudLayoutWriter::Element& e) {
    if (!text) {
        PutLE16(out, 0);
        PutLE16(out, 0);
        return;
    }
    const size_t length = text->size() + (e.terminate ? 1 : 0);
    PutLE16(out, static_cast<uint16_t>(length));
    PutLE16(out, e.textPadding);
    out.insert(out.end(), text->begin(), text->end());
    if (e.terminate) out.push_back(0);
    out.insert(out.end(), e.textPadding, 0xCD);
}

// The 32 bytes every image starts with; the words set at load hold a marker.
void PutCommon(std::vector<uint8_t>& out, const HudLayoutWriter::Element& e) {
    PutLE32(out, 0xDEADBEEF);
    // An override changes only this word. The tag before the image still comes from `type`, so the
    // two can be made to disagree.
    PutLE32(out, e.typeId != 0 ? e.typeId : e.type);
    PutLE32(out, 0xDEADBEEF);
    PutF32(out, e.x);
    PutF32(out, e.y);
    PutLE32(out, 0xDEADBEEF);
    PutLE32(out, 0xDEADBEEF);
    PutLE32(out, e.flags);
}

void PutImage(std::vector<uint8_t>& out, const HudLayoutWriter::Element& e) {
    PutCommon(out, e);
    PutF32(out, e.width);
    PutF32(out, e.height);
    PutColour(out, e.colour);
    PutLE32(out, 0xDEADBEEF);
    PutLE32(out, 0xDEADBEEF);
    PutRect(out, e.uv);
}

void PutMeter(std::vector<uint8_t>& out, const HudLayoutWriter::Element& e) {
    PutImage(out, e);
    PutLE32(out, e.direction);
    PutLE32(out, static_cast<uint32_t>(e.max));
    PutLE32(out, static_cast<uint32_t>(e.value));
}

// The tag selects the layout that follows. Fixed-size fields come first and texts of varying
// length after them, in an order particular to each type.
void PutElement(std::vector<uint8_t>& out, const HudLayoutWriter::Element& e) {
    PutLE32(out, e.type);
    switch (e.type) {
        case 3:
            PutImage(out, e);
            PutText(out, e.name, e);
            PutText(out, e.texture, e);
            break;
        case 11:
            PutMeter(out, e);
            PutText(out, e.name, e);
            PutText(out, e.texture, e);
            break;
        case 43:
            PutMeter(out, e);
            PutLE32(out, 0xDEADBEEF);
            PutLE32(out, 0xDEADBEEF);
            PutRect(out, e.iconUV);
            PutF32(out, e.iconWidth);
            PutF32(out, e.iconHeight);
            PutF32(out, e.iconOffsetX);
            PutF32(out, e.iconOffsetY);
            PutText(out, e.name, e);
            PutText(out, e.texture, e);
            PutText(out, e.iconTexture, e);
            break;
        case 5:
            PutCommon(out, e);
            PutLE32(out, 0xDEADBEEF);
            PutLE32(out, e.fontKey);
            PutLE32(out, static_cast<uint32_t>(e.colourIndex));
            PutF32(out, e.scale);
            PutText(out, e.name, e);
            PutText(out, e.text, e);
            break;
        case 19:
            // A text box builds on the image and so carries a texture and its rectangle, unlike
            // type 5, which starts from the common part alone.
            PutImage(out, e);
            PutLE32(out, 0xDEADBEEF);
            PutLE32(out, e.fontKey);
            PutLE32(out, static_cast<uint32_t>(e.colourIndex));
            PutF32(out, e.marginX);
            PutF32(out, e.marginY);
            PutF32(out, e.textOffsetX);
            PutF32(out, e.textOffsetY);
            PutColour(out, e.outlineColour);
            PutF32(out, e.scale);
            PutLE32(out, e.outline);
            PutText(out, e.name, e);
            PutText(out, e.texture, e);
            PutText(out, e.text, e);
            break;
        case 65:
            // This type has size and colour but no texture rectangle, so it can't use PutImage.
            PutCommon(out, e);
            PutF32(out, e.width);
            PutF32(out, e.height);
            PutColour(out, e.colour);
            for (int i = 0; i < 5; ++i) PutLE32(out, 0xDEADBEEF);
            PutText(out, e.name, e);
            break;
        default:
            // Type 1, and any other type with the plain image (for refused data).
            PutCommon(out, e);
            PutText(out, e.name, e);
            break;
    }
    // An override replaces only the number; the loop below still writes all real children.
    PutLE32(out, e.childCount ? *e.childCount : static_cast<uint32_t>(e.children.size()));
    for (const HudLayoutWriter::Element& child : e.children) PutElement(out, child);
}

}  // namespace

// The name is always set, so "" is written as an empty text, not an absent one. `name` must not be
// null, as it is assigned to a std::string.
HudLayoutWriter::Element HudLayoutWriter::Container(const char* name, float x, float y, uint32_t flags) {
    Element e;
    e.name = name;
    e.x = x;
    e.y = y;
    e.flags = flags;
    return e;
}

HudLayoutWriter::Element HudLayoutWriter::Image(const char* name, float x, float y, float w, float h, Colour colour,
                                                std::optional<std::string> texture) {
    // Starts from a container for the shared fields, then changes the type so that PutElement
    // writes the size, colour and texture too. Without a texture, its two lengths are written as
    // zero.
    Element e = Container(name, x, y);
    e.type = 3;
    e.width = w;
    e.height = h;
    e.colour = colour;
    e.texture = std::move(texture);
    return e;
}

std::vector<uint8_t> HudLayoutWriter::Build() const {
    std::vector<uint8_t> out;
    PutLE16(out, magic);
    PutLE16(out, version);
    PutElement(out, root);
    return out;
}

}  // namespace test
