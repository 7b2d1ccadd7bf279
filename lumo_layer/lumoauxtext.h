#pragma once

// Text fields of the movies in the game's fonts and language: the movie's
// font names mapped to game fonts, texts translated through the module's
// locale handler (and converted to 8-bit text for fonts that are not
// Unicode), and the game's own line breaking over a bounded view of a text.
// Main thread only.

#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumorender.h"
#include "vandre/src/qvcolor.h"

class FontManager;

// What pfnAllocateString answers. The translated wide text belongs to the
// locale handler; the converted text and the working buffer come from the
// UI allocator and go back with the handle.
struct TextStringHandle {
    LumoTextStringRequest request;
    uint32_t fontKey = 0;
    const uint16_t* pTranslated = nullptr;
    char* pConverted = nullptr;
    // Room for the shown text and its terminator, so that drawing needs no
    // heap: workChars characters of the text's width.
    void* pWorkBuffer = nullptr;
    int32_t workChars = 0;
};

// The name hash of the game font that stands for the movie's font; names
// not in the table (matched exactly) and a null name give the default.
uint32_t GetFontKey(const char* fontName);

uintptr_t LUMOCallback_AllocateString(void* request);
void LUMOCallback_DeallocateString(uintptr_t handle, int32_t reason);
// Draws the handle's text in its box through the renderer's vertex matrix
// and colour transform. Outside masks it first steps the depth one nearer,
// as a unit draw does; inside a mask it keeps the mask's depth, so the mask
// clips it. Nothing without the renderer or the font manager.
void LUMOCallback_DrawString(uintptr_t handle, uintptr_t mode);

// The "SetCurrentLanguage" command: the parameter, read as a decimal number,
// to the locale handler's language; nothing without a handler. Registered on
// the command table with one parameter.
uint32_t LUMOCommand_SetCurrentLanguage(const char* szParm);

// A bounded view over a handle's shown text: the translated wide text, else
// the converted text, else the movie's own. The working copy lives in the
// handle's buffer. Offsets are relative to the view's start; a view over an
// empty text has no characters and every operation on it answers nothing.
class LumoSubString {
public:
    LumoSubString(TextStringHandle* handle, int32_t start, int32_t length);
    LumoSubString(const LumoSubString&) = delete;
    LumoSubString& operator=(const LumoSubString&) = delete;

    bool IsEmpty() const { return m_MaxChars == 0 || m_pWork == nullptr; }
    bool IsWide() const { return m_Wide; }
    int32_t GetStart() const { return m_StartOffset; }
    int32_t GetLength() const { return m_Length; }
    int32_t GetMaxChars() const { return m_MaxChars; }
    int32_t GetWorkLength() const { return m_WorkCopyLength; }

    // Characters from start + offset to the text's end; 0 out of bounds.
    int32_t Remaining(int32_t offset) const;
    // The view's characters from start + offset, terminated, in the working
    // copy; null out of bounds.
    const void* GetText(int32_t offset);
    // Grows the working copy by the characters that follow it in the text,
    // or shrinks it for a negative delta; null when that leaves the text.
    const void* Adjust(int32_t delta, int32_t offset);
    // The character at start + offset (8-bit ones sign-extended); 0 out of bounds.
    int32_t CharAt(int32_t offset) const;
    bool SetLength(int32_t length);
    // A negative length takes the rest of the text.
    bool SetRange(int32_t start, int32_t length);

private:
    bool InBounds(int32_t offset) const;
    void CopyOut(int32_t from, int32_t count, int32_t at);
    void Terminate(int32_t at);

    int32_t m_StartOffset = 0;
    int32_t m_Length = 0;
    bool m_Wide = false;
    const void* m_pSourceBuffer = nullptr;
    int32_t m_MaxChars = 0;
    void* m_pWork = nullptr;
    int32_t m_WorkCapacity = 0;
    int32_t m_WorkCopyLength = 0;
    int32_t m_WorkOffset = 0;
};

// Widths of texts as the line breaking sees them (the font's string width
// times the aspect).
class LumoTextMeasure {
public:
    virtual ~LumoTextMeasure() = default;
    virtual float Width(const void* text) = 0;
};

struct LumoTextLine {
    int32_t count = 0;   // characters, trailing spaces and a carriage return included
    float width = 0.0f;  // without the trailing spaces
};

// The next line of the view's rest, at most `limit` wide when wrapping; at
// least one character while any remain. The view's length is left at the
// line's.
LumoTextLine LumoNextLine(LumoSubString& view, float limit, bool wordWrap, LumoTextMeasure& measure);

// Draws the handle's text line by line from the top-left corner (x0, y0) to
// the right edge x1 (toolkit units, y upwards), each line offset by its
// alignment, lines `fontHeight` + 1 apart.
void LumoDrawTextLines(FontManager& fonts, TextStringHandle& handle, float x0, float y0, float x1, float aspect,
                       float fontHeight, LumoTextMeasure& measure);
// Lets the font manager flow the whole text into the box with corners
// (x0, y0) top-left and (x1, y1) bottom-right (toolkit units).
void LumoDrawTextFlowed(FontManager& fonts, TextStringHandle& handle, float x0, float y0, float x1, float y1,
                        float aspect, float fontHeight);
// The font manager's justification for a field's alignment.
int32_t LumoFlowJustification(int32_t alignment);

// The field's colour under the colour transform: each channel times its
// multiplier plus its offset times 255, truncated and held to 0..255 (a NaN
// gives 0), so that no transform wraps a channel round.
QvRGBA LumoTextColour(uint32_t colour, const LumoColourTransform& transform);

// What the renderer hands a text draw: its colour transform, the field's
// corners already through its vertex matrix with y counted upwards (x0, y0
// the top-left, x1, y1 the bottom-right), the aspect, and whether the text
// is flowed by the font manager or broken by the game.
struct LumoTextDrawState {
    LumoColourTransform colour;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float aspect = 1.0f;
    bool flow = false;
};

// Sets the colour and the handle's font, then draws the text by the chosen
// path; an empty text draws nothing.
void LumoDrawTextString(FontManager& fonts, TextStringHandle& handle, const LumoTextDrawState& state);
