// Text fields in the game's fonts: font mapping, translation, line breaking.

#include "lumo_layer/lumoauxtext.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/toolkits/font/fontmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumomanager.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

// Draws the movies' text fields with the game's fonts. Allocating a string picks the font, fetches
// the translation and reserves a working buffer sized for the shown text. Drawing later takes the
// field's corners through the renderer's matrix, sets colour and font, and either lets the font
// manager flow the text or breaks it line by line. Line breaking goes through LumoSubString, which
// copies pieces of the text into the handle's buffer so that each can be terminated and measured.
// That buffer is shared by all views of a handle, so a new copy overwrites the previous one.
const char* const g_FontDescriptions[] = {"Times New Roman", "Arial", "Eurostile LT Std Condensed"};
// Paired by index with the descriptions above: "Arial" is entry 1 and gives "fbigtxt". A new font
// needs an entry in both arrays, at the same place.
const char* const g_FontNames[] = {"tsa16", "fbigtxt", "euro14"};
static_assert(sizeof(g_FontDescriptions) == sizeof(g_FontNames), "one game font per movie font");
const char* const g_DefaultFontName = "tsa16";

constexpr int32_t kCarriageReturn = 13;

LumoLocaleInterface* Locale() {
    LumoModule* module = LumoModule::GetSingletonPtr();
    return module != nullptr ? static_cast<LumoLocaleInterface*>(module->GetHandler(LumoModule::LOCALE)) : nullptr;
}

template <typename Char>
int32_t CountChars(const Char* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The text a handle shows and whether its characters are 16-bit.
const void* ShownText(const TextStringHandle& h, bool* wide) {
    *wide = h.pTranslated != nullptr;
    // The order matters: the first text present wins, and just the translated one is 16-bit, so
    // the width flag follows from that pointer alone.
    if (h.pTranslated != nullptr) return h.pTranslated;
    if (h.pConverted != nullptr) return h.pConverted;
    return h.request.szText;
}

int32_t ShownChars(const void* text, bool wide) {
    if (text == nullptr) return 0;
    return wide ? CountChars(static_cast<const uint16_t*>(text)) : CountChars(static_cast<const char*>(text));
}

bool IsBreak(int32_t c) { return c == ' ' || c == kCarriageReturn; }

// The offset is a fraction of full scale. With value 200, multiplier 0.5 and offset 0.25 the sum
// is 100 + 63.75, which truncates to 163. The range tests come before the cast because converting
// an out-of-range float to uint8_t is undefined.
uint8_t Channel(uint32_t value, float multiplier, float offset) {
    const float v = static_cast<float>(value) * multiplier + offset * 255.0f;
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// The font manager's widths in the units the line breaking works in.
class FontMeasure : public LumoTextMeasure {
public:
    FontMeasure(const FontManager& fonts, float aspect) : m_fonts(fonts), m_aspect(aspect) {}
    // Measures in the font currently set on the manager, so SetFont must come before any line
    // breaking.
    float Width(const void* text) override { return m_fonts.GetStringWidth(text) * m_aspect; }

private:
    const FontManager& m_fonts;
    float m_aspect;
};

}  // namespace

uint32_t GetFontKey(const char* fontName) {
    const char* game = g_DefaultFontName;
    if (fontName != nullptr) {
        for (size_t i = 0; i < sizeof(g_FontDescriptions) / sizeof(g_FontDescriptions[0]); ++i) {
            if (std::strcmp(fontName, g_FontDescriptions[i]) == 0) {
                game = g_FontNames[i];
                break;
            }
        }
    }
    return CommonHash(game);
}

uintptr_t LUMOCallback_AllocateString(void* request) {
    IAllocator* alloc = LumoAuxMemory::CurrentAllocator();
    ZU_CHECK(alloc, 0);
    ZU_CHECK(request, 0);
    AllocParam params(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 4);
    void* block = alloc->Alloc(sizeof(TextStringHandle), &params);
    ZU_CHECK(block, 0);
    auto* h = new (block) TextStringHandle;
    // Copies the request's pointers, not the characters behind them. When neither a translation
    // nor a converted text is set, the movie's own text must outlive the handle.
    h->request = *static_cast<const LumoTextStringRequest*>(request);
    h->fontKey = GetFontKey(h->request.szFontName);

    LumoLocaleInterface* locale = Locale();
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (locale != nullptr && h->request.szText != nullptr) {
        // The handler answers 16-bit text behind its character pointer.
        const auto* translated = reinterpret_cast<const uint16_t*>(locale->GetStringByName(h->request.szText));
        if (fonts != nullptr && fonts->IsUnicode(h->fontKey)) {
            // A null translation is stored as it is; ShownText then falls back to the movie's
            // text.
            h->pTranslated = translated;
        } else if (translated != nullptr) {
            h->pConverted = locale->ConvertString(translated, alloc);
        }
    }

    bool wide = false;
    const void* shown = ShownText(*h, &wide);
    const int32_t chars = ShownChars(shown, wide);
    if (chars > 0) {
        // Room for the terminator is counted in characters: 10 wide characters need 11 x 2 = 22
        // bytes, and 10 narrow ones 11 bytes.
        const uint32_t bytes = static_cast<uint32_t>(chars + 1) * (wide ? 2u : 1u);
        AllocParam bufferParams(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 4);
        h->pWorkBuffer = alloc->Alloc(bytes, &bufferParams);
        // If the allocation fails, workChars stays 0 and the handle is still returned; views over
        // it are then empty and draw nothing.
        if (h->pWorkBuffer != nullptr) h->workChars = chars + 1;
    }
    return reinterpret_cast<uintptr_t>(h);
}

void LUMOCallback_DeallocateString(uintptr_t handle, int32_t) {
    IAllocator* alloc = LumoAuxMemory::CurrentAllocator();
    if (handle == 0 || alloc == nullptr) return;
    auto* h = reinterpret_cast<TextStringHandle*>(handle);
    // The owned blocks are freed before the handle, since their addresses are stored in it.
    if (h->pConverted != nullptr) alloc->Free(h->pConverted, 0);
    if (h->pWorkBuffer != nullptr) alloc->Free(h->pWorkBuffer, 0);
    h->~TextStringHandle();
    alloc->Free(h, 0);
}

uint32_t LUMOCommand_SetCurrentLanguage(const char* szParm) {
    ZU_CHECK(szParm, 0);
    LumoLocaleInterface* locale = Locale();
    // A parameter that does not start with a number is read as 0, and that is passed on as the
    // language.
    if (locale != nullptr) locale->SetLanguage(static_cast<int32_t>(std::strtol(szParm, nullptr, 10)));
    return 1;
}

// Out-of-range arguments are replaced, not refused. Over a text of 10 characters, start 4 with
// length -1 gives the 6 characters from index 4, and start 12 falls back to 0. A failed check
// leaves the work pointer null, which makes the view empty.
LumoSubString::LumoSubString(TextStringHandle* handle, int32_t start, int32_t length) {
    ZU_CHECK(handle, );
    m_pSourceBuffer = ShownText(*handle, &m_Wide);
    ZU_CHECK(m_pSourceBuffer, );
    m_MaxChars = ShownChars(m_pSourceBuffer, m_Wide);
    // A buffer sized for another text (the handle was filled by hand) is not used.
    if (handle->pWorkBuffer == nullptr || handle->workChars < m_MaxChars + 1) {
        // Zero characters makes IsEmpty true, so the bounds checks turn every later access away.
        m_MaxChars = 0;
        return;
    }
    m_pWork = handle->pWorkBuffer;
    m_WorkCapacity = handle->workChars;
    if (start < 0 || start >= m_MaxChars) start = 0;
    m_StartOffset = start;
    m_Length = (length >= 1 && length <= m_MaxChars - start) ? length : m_MaxChars - start;
}

bool LumoSubString::InBounds(int32_t offset) const {
    // The end position itself is in bounds: there Remaining gives 0 and GetText an empty string.
    // CharAt needs a real character and adds a stricter test of its own.
    return !IsEmpty() && offset >= 0 && m_StartOffset + offset <= m_MaxChars;
}

int32_t LumoSubString::Remaining(int32_t offset) const {
    ZU_CHECK(InBounds(offset), 0);
    return m_MaxChars - (m_StartOffset + offset);
}

// Here `from` counts from the beginning of the whole text and `at` from the beginning of the
// working copy, both in characters. Callers must have checked the range, as nothing is tested
// here.
void LumoSubString::CopyOut(int32_t from, int32_t count, int32_t at) {
    if (m_Wide) {
        std::memcpy(static_cast<uint16_t*>(m_pWork) + at, static_cast<const uint16_t*>(m_pSourceBuffer) + from,
                    static_cast<size_t>(count) * 2);
    } else {
        std::memcpy(static_cast<char*>(m_pWork) + at, static_cast<const char*>(m_pSourceBuffer) + from,
                    static_cast<size_t>(count));
    }
}

void LumoSubString::Terminate(int32_t at) {
    if (m_Wide)
        static_cast<uint16_t*>(m_pWork)[at] = 0;
    else
        static_cast<char*>(m_pWork)[at] = '\0';
}

const void* LumoSubString::GetText(int32_t offset) {
    ZU_CHECK(InBounds(offset), nullptr);
    const int32_t from = m_StartOffset + offset;
    // The view's length is cut at the end of the text: with 10 characters, start 4, length 6 and
    // offset 2, the copy begins at 6 and holds 4 characters.
    const int32_t count = m_Length < m_MaxChars - from ? m_Length : m_MaxChars - from;
    CopyOut(from, count, 0);
    Terminate(count);
    // Length and origin are remembered so that Adjust can extend or shorten this copy without
    // redoing it.
    m_WorkCopyLength = count;
    m_WorkOffset = from;
    return m_pWork;
}

// Works on the copy made by the last GetText, which must come first; the offset is merely
// bounds-checked. If the copy holds "hello" from "hello world", a delta of 1 appends the space at
// index 5 and moves the terminator to 6. The view's own length does not change.
const void* LumoSubString::Adjust(int32_t delta, int32_t offset) {
    ZU_CHECK(InBounds(offset), nullptr);
    ZU_CHECK(delta + m_WorkCopyLength >= 0, nullptr);
    ZU_CHECK(m_WorkOffset + m_WorkCopyLength + delta <= m_MaxChars, nullptr);
    if (delta > 0) CopyOut(m_WorkOffset + m_WorkCopyLength, delta, m_WorkCopyLength);
    m_WorkCopyLength += delta;
    Terminate(m_WorkCopyLength);
    return m_pWork;
}

int32_t LumoSubString::CharAt(int32_t offset) const {
    ZU_CHECK(InBounds(offset) && m_StartOffset + offset < m_MaxChars, 0);
    const int32_t at = m_StartOffset + offset;
    if (m_Wide) return static_cast<const uint16_t*>(m_pSourceBuffer)[at];
    return static_cast<signed char>(static_cast<const char*>(m_pSourceBuffer)[at]);
}

bool LumoSubString::SetLength(int32_t length) {
    // Zero is a valid length here, unlike in the constructor, where anything below 1 takes the
    // rest.
    ZU_CHECK(length >= 0 && length <= m_MaxChars - m_StartOffset, false);
    m_Length = length;
    return true;
}

bool LumoSubString::SetRange(int32_t start, int32_t length) {
    // A start at the very end is refused and leaves the view as it was, so callers walking through
    // a text must stop before that point. The working copy is not refreshed either; GetText does
    // that.
    ZU_CHECK(start >= 0 && start < m_MaxChars, false);
    ZU_CHECK(length <= m_MaxChars - start, false);
    m_StartOffset = start;
    m_Length = length >= 0 ? length : m_MaxChars - start;
    return true;
}

// Finds a line in four stages: estimate a length, correct it by measuring, cut back to a word
// break, then stop at the first carriage return. Without wrapping the first three are skipped and
// the carriage return alone ends a line. The returned count includes characters that add no
// visible width, so the caller can advance by it.
LumoTextLine LumoNextLine(LumoSubString& view, float limit, bool wordWrap, LumoTextMeasure& measure) {
    LumoTextLine line;
    if (view.IsEmpty()) return line;
    const int32_t rest = view.Remaining(0);
    if (rest <= 0) return line;

    int32_t n = rest;
    if (wordWrap) {
        const char spaceNarrow[2] = {' ', 0};
        const uint16_t spaceWide[2] = {' ', 0};
        const float space = measure.Width(view.IsWide() ? static_cast<const void*>(spaceWide) : spaceNarrow);
        // A first guess from the width of a space, to avoid measuring from one character upwards:
        // a limit of 100 and a space of 5 start at 20 characters. The quotient is compared as a
        // float before the cast, so a huge limit cannot overflow the integer.
        if (space > 0.0f && limit / space < static_cast<float>(rest)) n = static_cast<int32_t>(limit / space);
        if (n < 1) n = 1;  // every line takes a character, however narrow the box
        // GetText copies as many characters as the view's length says, so the guess has to be set
        // first.
        view.SetLength(n);
        const void* text = view.GetText(0);
        float width = measure.Width(text);
        if (width > limit) {
            // Too wide: drop characters until the text fits or one is left. A width equal to the
            // limit is accepted here.
            while (n > 1 && width > limit) {
                text = view.Adjust(-1, 0);
                --n;
                width = measure.Width(text);
            }
        } else {
            while (n < rest) {
                text = view.Adjust(1, 0);
                // Growing stops at a width equal to the limit as well as above it; the negated
                // test also stops on NaN. The character just tried is taken back out of the copy.
                if (!(measure.Width(text) < limit)) {
                    view.Adjust(-1, 0);
                    break;
                }
                ++n;
            }
        }
        // Do not end inside a word when the line holds a break to cut back to.
        if (n < rest && !IsBreak(view.CharAt(n - 1)) && !IsBreak(view.CharAt(n))) {
            for (int32_t i = n - 2; i >= 0; --i) {
                if (IsBreak(view.CharAt(i))) {
                    n = i + 1;
                    break;
                }
            }
        }
    }
    // Runs after wrapping, so a carriage return inside the fitted part shortens the line further.
    // It is counted in the line: "ab\rcd" gives n = 3 and the next line starts at "c".
    for (int32_t i = 0; i < n; ++i) {
        if (view.CharAt(i) == kCarriageReturn) {
            n = i + 1;
            break;
        }
    }
    int32_t shown = n;
    while (shown > 0 && view.CharAt(shown - 1) == ' ') --shown;
    line.count = n;
    if (shown > 0) {
        // Width is measured without trailing spaces so that they do not shift aligned text. For
        // "hello " the count is 6 but the width is that of 5 characters; a line of spaces alone
        // keeps width 0.
        view.SetLength(shown);
        line.width = measure.Width(view.GetText(0));
    }
    // Puts back the full count, because the caller's next GetText draws from this length.
    view.SetLength(n);
    return line;
}

void LumoDrawTextLines(FontManager& fonts, TextStringHandle& handle, float x0, float y0, float x1, float aspect,
                       float fontHeight, LumoTextMeasure& measure) {
    LumoSubString view(&handle, 0, -1);
    if (view.IsEmpty()) return;
    const float boxWidth = x1 - x0;
    const bool wrap = handle.request.bWordWrap != 0;
    // y grows upwards, so lines go down by subtraction: with y0 = 400 and a font height of 16 the
    // pen is at 383, then 366.
    QvV2d pen{0.0f, y0 - 1.0f - fontHeight};
    for (int32_t pos = 0; pos < view.GetMaxChars();) {
        view.SetRange(pos, -1);
        const LumoTextLine line = LumoNextLine(view, boxWidth, wrap, measure);
        // A line takes at least one character while text remains, so the position advances and the
        // loop ends.
        if (line.count <= 0) break;
        float offset = 0.0f;
        // In a box of 200, a line of 120 is shifted by 80 for alignment 1 (right) and by 40 for
        // alignment 2 (centred). A line wider than the box starts at the left edge.
        if (line.width < boxWidth) {
            if (handle.request.nAlignment == 1) offset = boxWidth - line.width;
            if (handle.request.nAlignment == 2) offset = (boxWidth - line.width) / 2.0f;
        }
        // Measured widths include the aspect, so the layout is done in those units and divided
        // back for the pen.
        pen.x = (x0 + offset) / aspect;
        // DrawText receives the pen by address; the next line is placed from this saved y,
        // whatever the call leaves there.
        const float penY = pen.y;
        fonts.DrawText(&pen, 1.0f, view.GetText(0));
        pen.y = penY - (fontHeight + 1.0f);
        pos += line.count;
    }
}

// The two numberings swap right and centre: right is 1 in a field and 2 here, centred is 2 and 1.
// Other values give 0.
int32_t LumoFlowJustification(int32_t alignment) {
    if (alignment == 1) return 2;
    if (alignment == 2) return 1;
    return 0;
}

void LumoDrawTextFlowed(FontManager& fonts, TextStringHandle& handle, float x0, float y0, float x1, float y1,
                        float aspect, float fontHeight) {
    LumoSubString view(&handle, 0, -1);
    if (view.IsEmpty() || fontHeight <= 0.0f) return;
    // The box is given as its lower-left corner, width and height. Corners (100, 400) and (300,
    // 300) at aspect 1.25 give 80, 300, 160, 100.
    const Qz2dBBox box{x0 / aspect, y1, (x1 - x0) / aspect, y0 - y1};
    // The scale brings the font to the height the field asks for: 24 over a font height of 16
    // gives 1.5. The line-by-line path draws at scale 1 instead.
    fonts.DrawTextFlow(&box, handle.request.fFontHeight / fontHeight, view.GetText(0),
                       LumoFlowJustification(handle.request.nAlignment));
}

// The colour is packed with alpha in the top byte, then red, green and blue: 0xFF804020 splits
// into 255, 128, 64 and 32. The transform keeps its multipliers in m[0] to m[3] and its offsets in
// m[4] to m[7], in the same channel order.
QvRGBA LumoTextColour(uint32_t colour, const LumoColourTransform& t) {
    QvRGBA out;
    out.alpha = Channel((colour >> 24) & 0xFF, t.m[0], t.m[4]);
    out.red = Channel((colour >> 16) & 0xFF, t.m[1], t.m[5]);
    out.green = Channel((colour >> 8) & 0xFF, t.m[2], t.m[6]);
    out.blue = Channel(colour & 0xFF, t.m[3], t.m[7]);
    return out;
}

void LumoDrawTextString(FontManager& fonts, TextStringHandle& handle, const LumoTextDrawState& state) {
    fonts.SetColour(LumoTextColour(handle.request.nColour, state.colour));
    // The height and width queries take no font argument, so the font must be chosen before them.
    fonts.SetFont(handle.fontKey);
    const float height = fonts.GetFontHeight();
    if (state.flow) {
        LumoDrawTextFlowed(fonts, handle, state.x0, state.y0, state.x1, state.y1, state.aspect, height);
        return;
    }
    FontMeasure measure(fonts, state.aspect);
    LumoDrawTextLines(fonts, handle, state.x0, state.y0, state.x1, state.aspect, height, measure);
}

void LUMOCallback_DrawString(uintptr_t handle, uintptr_t) {
    auto* h = reinterpret_cast<TextStringHandle*>(handle);
    LumoRender* render = LumoRender::GetSingletonPtr();
    FontManager* fonts = FontManager::GetSingletonPtr();
    ZU_CHECK(h && render && fonts, );
    if (LumoRender::GetMaskLevel() == 0) LumoRender::SetScreenDepth(+1);
    const QvMatrix& m = render->GetVertexMatrix();
    const LumoRect& r = h->request.rect;
    const float height = static_cast<float>(render->GetRenderHeight());
    LumoTextDrawState state;
    state.colour = LumoRender::GetColourTransform();
    // The toolkit counts y upwards from the bottom of the render.
    state.x0 = m.right.x * r.left + m.up.x * r.top + m.pos.x;
    // A transformed y of 80 in a render 480 high becomes 400. Just two opposite corners are
    // transformed, so the text box stays upright even under a rotating matrix.
    state.y0 = height - (m.right.y * r.left + m.up.y * r.top + m.pos.y);
    state.x1 = m.right.x * r.right + m.up.x * r.bottom + m.pos.x;
    state.y1 = height - (m.right.y * r.right + m.up.y * r.bottom + m.pos.y);
    state.aspect = render->GetAspect();
    state.flow = render->GetFlowText();
    LumoDrawTextString(*fonts, *h, state);
}
