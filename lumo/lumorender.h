#pragma once

// Drawing and measuring the stage. Character definitions (shapes, the
// glyphs of static text) are drawn and measured through the rendering
// context; each instance kind draws its own content (a display list with
// its masks, a custom control, a button, a text field's string, static
// text, a morph, a shape); text fields ask the game for their strings.
// Player thread only; drawing allocates nothing of the player's.
//
// Failures: a record the movie does not hold whole, a font that is none, a
// glyph past its font or a character type that cannot be drawn is reported
// once (naming the movie where there is one) and that piece is not drawn;
// content nested deeper than the context's 16 entries is reported once and
// not drawn, so the stacks never overrun.

#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumorenderingcontext.h"

struct LumoCharDef;
class LumoTextInst;

// What a text field asks of the game's pfnAllocateString. The game fills
// the fields marked out (and may change the rectangle) and returns its
// string handle.
struct LumoTextStringRequest {
    const char* szFontName = nullptr;  // null: the game's default font
    LumoRect rect;                     // in and out
    int32_t nAlignment = 0;            // 0 left, 1 right, 2 centre
    int32_t nAutoSize = 3;             // 0 left, 1 right, 2 centre, 3 none
    int32_t nMaxScroll = 1;            // out
    float fLayoutValue = 0.0f;         // out, kept by the field
    int32_t nMultiline = 0;            // the text character's multiline word
    int32_t bWordWrap = 0;             // non-zero wraps
    uint32_t nColour = 0;              // alpha 24-31, red 16-23, green 8-15, blue 0-7
    uint32_t nBackgroundColour = 0;
    uint32_t nBorderColour = 0;
    uint32_t bBackground = 0;
    uint32_t bBorder = 0;
    float fTextWidth = 0.0f;   // out
    float fTextHeight = 0.0f;  // out
    float fFontHeight = 0.0f;
    int32_t nScroll = 1;
    uint32_t nUnused = 0;
    const char* szText = nullptr;
    uint32_t nUpdateFlags = 0;  // what changed since the previous string
    uintptr_t hPrevious = 0;    // the previous string handle
    uint32_t nFormatFlags = 0;  // the text format's flags and further words
    int32_t anFormat[3] = {-1, -1, -1};
};

// Draws a character definition with pfnDrawRenderingUnit (a shape) or
// nothing (type 11), inside the matrix when one is given.
void RenderCharacter(const LumoCharDef* character, int32_t mode, const LumoMatrix2D* matrix);
// Grows the bounds by a shape's or static text's rectangle through the
// context's matrix (and the given one); type 11 adds nothing.
void GetCharacterBounds(const LumoCharDef* character, LumoRect* bounds, const LumoMatrix2D* matrix);

// Gives a text field's string back to the game (not the empty text's) and
// marks the field for a new one.
void LumoReleaseTextString(LumoTextInst* text);
