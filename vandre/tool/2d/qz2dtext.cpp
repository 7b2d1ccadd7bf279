// 2D text: strings drawn with a font and a brush, measured, and flowed into
// a box line by line.
#include <cmath>
#include <cstring>

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/2d/qz2dtext.h"

namespace {

// A full batch is 64 * 4 = 256 vertices and 64 * 6 = 384 indices; the toolkit's vertexBuffer and
// glyphIndices must hold at least that many.
constexpr int32_t kBatchGlyphs = 64;
constexpr uint32_t kGlyphTransformFlags = 5;

// The units of a string: 16-bit little-endian for a Unicode font, bytes
// otherwise.
class Units {
public:
    // Keeps the pointer and copies nothing, so the string must outlive this object.
    Units(const Qz2dFont* font, const void* string)
        : bytes(static_cast<const uint8_t*>(string)),
          wide((font->fontFlags & qz2dFONTUNICODE) != 0) {}
    // No bounds check: callers walk up from 0 and stop at the zero unit. In a wide string the
    // bytes 41 04 give 0x0441.
    int32_t At(size_t i) const {
        return wide ? bytes[2 * i] | (bytes[2 * i + 1] << 8) : bytes[i];
    }
    size_t UnitBytes() const { return wide ? 2 : 1; }
    const uint8_t* Address(size_t i) const { return bytes + i * UnitBytes(); }

private:
    const uint8_t* bytes;
    bool wide;
};

// Null when the font has no glyph for the code. Callers then skip the unit without advancing.
const Qz2dFontChar* Glyph(const Qz2dFont* font, int32_t code) {
    const int32_t g = _qz2dFontGlyphIndex(font, code);
    return g >= 0 && g < font->charCount ? &font->charMap[g] : nullptr;
}

// Leaves one matrix pushed, which the caller must pop. Glyphs are laid out for height 1 with their
// baseline on the anchor: at height 20 and baseline 0.25, a glyph's top at 1 lands 20 * 0.75 = 15
// above the anchor.
void PushGlyphSpace(const Qz2dFont* font, float height, const QvV2d& anchor) {
    Qz2dCTMPush();
    Qz2dCTMTranslate(anchor.x, anchor.y);
    Qz2dCTMScale(height, height);
    Qz2dCTMTranslate(0.0f, -font->baseline);
}

uint32_t Pack(const QvRGBAReal& c) {
    return (uint32_t{Qz2dChannelByte(c.alpha)} << 24) | (uint32_t{Qz2dChannelByte(c.red)} << 16) |
           (uint32_t{Qz2dChannelByte(c.green)} << 8) | Qz2dChannelByte(c.blue);
}

// The second colour is a difference, not an end colour: t = 1 gives a + delta.
QvRGBAReal Lerp(const QvRGBAReal& a, const QvRGBAReal& delta, float t) {
    return QvRGBAReal{a.red + delta.red * t, a.green + delta.green * t, a.blue + delta.blue * t,
                      a.alpha + delta.alpha * t};
}

void FlushBatch(int32_t glyphs, QvMatrix* m) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (glyphs == 0) return;
    // Drawing and QvIm3DEnd belong to a successful transform, so a failed one skips both. Three
    // glyphs send 12 vertices and 18 indices.
    if (QvIm3DTransform(s.vertexBuffer, static_cast<uint32_t>(4 * glyphs), m,
                        kGlyphTransformFlags | s.pipelineFlags) == nullptr)
        return;
    QvIm3DRenderIndexedPrimitive(qvPRIMTYPETRILIST, s.glyphIndices,
                                 static_cast<uint32_t>(6 * glyphs));
    QvIm3DEnd();
}

// The toolkit's line buffer with room for `bytes`, kept from flow to flow
// and grown only for a longer string, so text flowed every frame allocates
// nothing once its longest string has been seen. Null, the buffer kept,
// when it cannot grow.
uint8_t* FlowLine(size_t bytes) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (bytes <= s.flowLineCapacity) return s.flowLine;
    // The size is narrowed to 32 bits for the allocation and the stored capacity; a larger one
    // would wrap to a small buffer.
    if (bytes > UINT32_MAX) return nullptr;
    auto* grown = static_cast<uint8_t*>(QvMalloc(static_cast<uint32_t>(bytes), qz2dHINTOPEN));
    if (grown == nullptr) return nullptr;
    // The old contents are not carried over, and a pointer from an earlier call is dead once the
    // buffer grows.
    if (s.flowLine != nullptr) QvFree(s.flowLine);
    s.flowLine = grown;
    s.flowLineCapacity = static_cast<uint32_t>(bytes);
    return grown;
}

}  // namespace

Qz2dFont* Qz2dFontShow(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                       Qz2dBrush* brush) {
    QZ2DCHECK(font != nullptr, "font", nullptr);
    return font->show(font, string, height, anchor, brush);
}

Qz2dFont* qz2dFontShowBitmap(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                             Qz2dBrush* brush) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (font == nullptr) return nullptr;
    QZ2DCHECK(string != nullptr && anchor != nullptr && brush != nullptr,
              "string && anchor && brush", font);
    PushGlyphSpace(font, height, *anchor);
    // Fetched after the push, so it includes the glyph space. When it is null nothing is drawn,
    // but the anchor still advances.
    QvMatrix* m = _qz2dCTMGet();
    // Measured at height 1, the unit of the pen, so that x / total is a fraction of the string.
    const float total = Qz2dFontGetStringWidth(font, string, 1.0f);
    const float z = s.layerDepth;
    const bool gradient = (brush->flag & qz2dBRUSHGRADIENT) != 0;
    const QvRGBAReal c0 = brush->shadeB.col, c3 = brush->shadeA.col;
    const QvRGBAReal bottomDelta = brush->shadeBDelta.col, topDelta = brush->shadeADelta.col;
    const uint32_t flat = (uint32_t{brush->flatColor.alpha} << 24) |
                          (uint32_t{brush->flatColor.red} << 16) |
                          (uint32_t{brush->flatColor.green} << 8) | brush->flatColor.blue;
    float pen = 0.0f;
    QvTexture* current = nullptr;
    int32_t glyphs = 0;
    const Units units(font, string);
    for (size_t i = 0; units.At(i) != 0; ++i) {
        const Qz2dFontChar* glyph = Glyph(font, units.At(i));
        if (glyph == nullptr) continue;
        if (glyph->texture != current || glyphs == kBatchGlyphs) {
            // The waiting glyphs belong to the previous texture and must be drawn before the
            // render states change.
            if (m != nullptr) FlushBatch(glyphs, m);
            glyphs = 0;
            if (glyph->texture != current) {
                current = glyph->texture;
                QvRenderStateSet(qvRENDERSTATETEXTUREFILTER,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(
                                     current != nullptr ? QvTextureGetFilterMode(current) : 0)));
                QvRenderStateSet(qvRENDERSTATETEXTURERASTER,
                                 current != nullptr ? QvTextureGetRaster(current) : nullptr);
            }
            if (brush->texture != nullptr && (brush->flag & qz2dBRUSHUV) != 0)
                brush->flag &= ~qz2dBRUSHUV;
        }
        // Corners go bottom left, top left, bottom right, top right; glyphIndices has to match
        // this order.
        QvIm3DVertex* v = &s.vertexBuffer[4 * glyphs];
        const float left = pen, right = pen + glyph->width;
        const float xs[4] = {left, left, right, right};
        const float ys[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float us[4] = {glyph->uv[0], glyph->uv[0], glyph->uv[2], glyph->uv[2]};
        // The bottom edge (y 0) takes uv[3] and the top edge uv[1].
        const float vs[4] = {glyph->uv[3], glyph->uv[1], glyph->uv[3], glyph->uv[1]};
        for (int k = 0; k < 4; ++k) {
            v[k].objVertex = QvV3d{xs[k], ys[k], z};
            v[k].u = us[k];
            v[k].v = vs[k];
            if (!gradient) {
                v[k].color = flat;
            } else {
                // Along the whole string; an empty one has nothing to spread over.
                const float t = total != 0.0f ? xs[k] / total : 0.0f;
                // In a string 2.0 wide, a glyph from 0.5 to 1.0 gets t = 0.25 on its left and 0.5
                // on its right, so the gradient runs on across glyphs.
                v[k].color = ys[k] == 0.0f ? Pack(Lerp(c0, bottomDelta, t)) : Pack(Lerp(c3, topDelta, t));
            }
        }
        ++glyphs;
        pen += glyph->width + font->intergap;
    }
    // Draws the last, partly filled batch. It uses the pushed matrix, so it must come before the
    // pop.
    if (m != nullptr) FlushBatch(glyphs, m);
    // The pen is in glyph units: a pen of 3 at height 20 moves the anchor by 60, ready for a
    // following string.
    anchor->x += pen * height;
    Qz2dCTMPop();
    return font;
}

Qz2dFont* qz2dFontShowOutline(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                              Qz2dBrush* brush) {
    if (font == nullptr) return nullptr;
    QZ2DCHECK(string != nullptr && anchor != nullptr, "string && anchor", font);
    PushGlyphSpace(font, height, *anchor);
    const Units units(font, string);
    for (size_t i = 0; units.At(i) != 0; ++i) {
        const Qz2dFontChar* glyph = Glyph(font, units.At(i));
        if (glyph == nullptr || glyph->texture != nullptr) continue;
        if (glyph->path != nullptr && brush != nullptr) Qz2dPathStroke(glyph->path, brush);
        // The matrix itself serves as the pen. The steps add up inside the one pushed matrix, and
        // a single pop undoes them.
        Qz2dCTMTranslate(glyph->width + font->intergap, 0.0f);
    }
    Qz2dCTMPop();
    return font;
}

// Width is for height 1 and includes the gap after the last glyph: widths 0.5 and 0.25 with a gap
// of 0.125 give 1.0 and a count of 2. A null string gives zeros, and either result pointer may be
// null.
Qz2dFont* _qz2dFontGetStringInfo(Qz2dFont* font, const void* string, float* width,
                                 int32_t* count) {
    QZ2DCHECK(font != nullptr, "font", nullptr);
    float sum = 0.0f;
    int32_t found = 0;
    if (string != nullptr) {
        const Units units(font, string);
        for (size_t i = 0; units.At(i) != 0; ++i) {
            const Qz2dFontChar* glyph = Glyph(font, units.At(i));
            if (glyph == nullptr) continue;
            sum += glyph->width + font->intergap;
            ++found;
        }
    }
    if (width != nullptr) *width = sum;
    if (count != nullptr) *count = found;
    return font;
}

float Qz2dFontGetStringWidth(Qz2dFont* font, const void* string, float height) {
    float width = 0.0f;
    // The measuring call sits inside the check, so QZ2DCHECK must evaluate its condition in every
    // build, or the width stays 0.
    QZ2DCHECK(_qz2dFontGetStringInfo(font, string, &width, nullptr) != nullptr, "font", 0.0f);
    return width * height;
}

float Qz2dFontGetHeight(Qz2dFont* font) {
    QZ2DCHECK(font != nullptr, "font", 0.0f);
    QvV2d xStep, yStep, origin;
    if (!Qz2dDeviceGetStep(&xStep, &yStep, &origin)) return 0.0f;
    // Scales by the length of the device's y step, so rotation does not matter: a step of (3, 4)
    // multiplies the font height by 5.
    return std::sqrt(yStep.x * yStep.x + yStep.y * yStep.y) * font->height;
}

Qz2dFont* Qz2dFontFlow(Qz2dFont* font, const void* string, float height, const Qz2dBBox* box,
                       int32_t format, Qz2dBrush* brush) {
    QZ2DCHECK(font != nullptr, "font", nullptr);
    QZ2DCHECK(string != nullptr && box != nullptr, "string && box", nullptr);
    // Each line moves down by the height: without one the lines never leave the box.
    QZ2DCHECK(height > 0.0f, "height > 0", nullptr);
    const Units units(font, string);
    size_t length = 0;
    while (units.At(length) != 0) ++length;
    // Each line is shown from a copy, so the caller's string is never written.
    const size_t unitBytes = units.UnitBytes();
    // A line is a piece of the string, so the whole string plus one zero unit is enough for any of
    // them.
    uint8_t* line = FlowLine((length + 1) * unitBytes);
    if (line == nullptr) return nullptr;
    auto showLine = [&](size_t from, size_t to, float x, float y) {
        std::memcpy(line, units.Address(from), (to - from) * unitBytes);
        std::memset(line + (to - from) * unitBytes, 0, unitBytes);
        QvV2d anchor = {x, y};
        font->show(font, line, height, &anchor, brush);
    };

    // Widths are compared in glyph units: a box 200 wide at height 20 holds 10.
    const float maxWidth = box->w / height;
    // Turns the unused width into an indent: half of it for format 1 (centred), the full amount
    // for 2 (right), none otherwise. With 4 units free at height 20 that is 40, 80 or 0.
    const float factor = format == 1 ? height * 0.5f : format == 2 ? height : 0.0f;
    float lineY = box->y + box->h - height;
    size_t lineStart = 0, cur = 0, breakPos = 0;
    float lineWidth = 0.0f, breakWidth = 0.0f;
    bool canBreak = true;
    Qz2dFont* result = font;
    while (units.At(cur) != 0) {
        const int32_t code = units.At(cur);
        if (canBreak && code == ' ') {
            // The width is taken before the space is added, so a line ending here is aligned
            // without it.
            breakPos = cur;
            breakWidth = lineWidth;
            canBreak = false;
        } else {
            canBreak = true;
            if (code == '\n') {
                // One past the newline, so that the next line starts after it.
                breakPos = cur + 1;
                breakWidth = lineWidth;
            }
        }
        if (const Qz2dFontChar* glyph = Glyph(font, code)) lineWidth += glyph->width + font->intergap;
        // With glyphs 1 wide, no gap and a limit of 4, "aa bb" reaches 5 at its last letter. The
        // line up to the space is shown with width 2, the space is skipped, and "bb" starts the
        // next line.
        if (lineWidth > maxWidth || code == '\n') {
            showLine(lineStart, breakPos, (maxWidth - breakWidth) * factor + box->x, lineY);
            while (units.At(breakPos) == ' ') ++breakPos;
            // Goes back to the break, so the units after it are measured again from width 0.
            lineStart = cur = breakPos;
            canBreak = true;
            lineWidth = 0.0f;
            breakWidth = 0.0f;
            lineY -= height;
            // In a box 50 high from y 0 at height 20, lines sit at 30 and 10; the next would be at
            // -10, so the flow stops with null. Lines already shown remain.
            if (lineY < box->y) {
                result = nullptr;
                break;
            }
        } else {
            ++cur;
        }
    }
    // The rest after the last break has not been shown by the loop; it is aligned by its full
    // width.
    if (result != nullptr) showLine(lineStart, cur, (maxWidth - lineWidth) * factor + box->x, lineY);
    return result;
}
