// Text fields' strings: asked of the game when a field changed, given back
// when the stage lets its texts go or the field goes.
#include "lumo/lumoclip.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumorecordview.h"
#include "lumo/lumorender.h"

namespace F = LumoMovieFormat;

namespace {

// Its address is the empty text's handle: no string of the game's has it.
const char g_emptyText = 0;

// Given back with this reason when the stage lets the string go.
constexpr int32_t kReleaseReason = 2;

bool IsGameString(uintptr_t handle) { return handle != 0 && handle != LumoEmptyTextString(); }

}  // namespace

void LumoReleaseTextString(LumoTextInst* text) {
    if (!text->hString) return;
    text->nUpdateFlags = LumoTextInst::kInitialUpdateFlags;
    if (IsGameString(text->hString) && gLumoFuncs.pfnDeallocateString)
        gLumoFuncs.pfnDeallocateString(text->hString, kReleaseReason);
    text->hString = 0;
}

namespace {

// The name of the font the field's text asks for, or null for the game's default.
const char* FontName(const LumoTextInst* text) {
    if (text->pTextFormat && !text->pTextFormat->font.IsEmpty()) return text->pTextFormat->font.c_str();
    return LumoFontCharacterName(text);
}

}  // namespace

const char* LumoFontCharacterName(const LumoTextInst* text) {
    const LumoMovie* movie = text && text->pCharacter ? text->pCharacter->pMovie : nullptr;
    if (!movie || text->nFontIndex < 0 || static_cast<size_t>(text->nFontIndex) >= movie->apCharacters.size())
        return nullptr;
    const LumoCharDef* font = movie->apCharacters[static_cast<size_t>(text->nFontIndex)];
    if (!font || font->eType != F::LumoCharacterType_Font) return nullptr;
    LumoRecordView record(font);
    return record.TextAt(F::Font::szName);
}

uintptr_t LumoEmptyTextString() { return reinterpret_cast<uintptr_t>(&g_emptyText); }

LumoTextInst::~LumoTextInst() {
    // A field leaving the stage gives its string back, or the game would keep it for good.
    LumoReleaseTextString(this);
    delete pTextFormat;
    if (nFlags & kOwnsCharacter) LumoReleaseRunTimeCharacter(pCharacter);
}

void LumoInitTextInst(LumoTextInst* text, const LumoCharDef* character) {
    LUMO_CHECK(text && character, );
    if (character->IsRunTime()) {
        // A field a script made: its box and font, an empty text, no variable.
        const float* r = character->afRunTimeRect;
        text->rect = LumoRect{r[0], r[1], r[2], r[3]};
        text->nFontIndex = character->nRunTimeFont;
        text->nAlignment = 0;
        text->nTextColour = 0;
        text->fFontHeight = 12.0f;
        text->text = "";
        text->variable = "";
        text->nUpdateFlags = LumoTextInst::kInitialUpdateFlags;
        return;
    }
    namespace E = F::EditText;
    LumoRecordView record(character);
    text->rect = LumoRect{record.Float(E::rRect), record.Float(E::rRect + 4), record.Float(E::rRect + 8),
                          record.Float(E::rRect + 12)};
    text->nFontIndex = record.Int(E::nFontIndex);
    text->nAlignment = record.Int(E::nAlignment);
    text->nTextColour = record.Word(E::nColour);
    text->fFontHeight = record.Float(E::fFontHeight);
    const char* initial = record.TextAt(E::szInitialText);
    const char* variable = record.TextAt(E::szVariable);
    LUMO_CHECK_MSG(record.Valid(), , "pCharacter");
    text->text = initial ? initial : "";
    text->variable = variable ? variable : "";
    text->nUpdateFlags = LumoTextInst::kInitialUpdateFlags;
}

void LumoCIH::AllocateTextString(LumoCIH* owner) {
    auto* text = getVtblIndex() == LumoVFT_CharTextInst ? static_cast<LumoTextInst*>(LumoGetCharacterInst(this))
                                                        : nullptr;
    if (!text) return;
    // A bound field shows its variable's text as it is now.
    RefreshFromVariable(text, owner);
    if (text->nUpdateFlags & LumoTextInst::kStringCurrent) return;
    if (IsGameString(text->hString) && gLumoFuncs.pfnDeallocateString)
        gLumoFuncs.pfnDeallocateString(text->hString, static_cast<int32_t>(text->nUpdateFlags));
    const uintptr_t previous = text->hString;
    text->hString = 0;
    const LumoMovie* movie = text->pCharacter ? text->pCharacter->pMovie : nullptr;
    LUMO_CHECK_MSG(owner && movie, , "pParentAnim");

    const float w0 = text->rect.right - text->rect.left;
    float w1 = w0;
    if (text->text.IsEmpty()) {
        text->hString = LumoEmptyTextString();
        if (text->nAutoSize != LumoTextInst::kAutoSizeNone) {
            text->rect.right = text->rect.left + 4.0f;
            text->rect.bottom = text->rect.top + 4.0f;
        }
        w1 = text->rect.right - text->rect.left;
        text->fTextWidth = text->fTextHeight = 0.0f;
    } else {
        LumoTextStringRequest request;
        request.szFontName = FontName(text);
        request.rect = text->rect;
        request.nAlignment = text->nAlignment;
        request.nAutoSize = text->nAutoSize;
        request.nMaxScroll = text->nMaxScroll;
        request.fLayoutValue = text->fLayoutValue;
        request.nMultiline = text->pCharacter ? text->pCharacter->nMultiline : 0;
        request.bWordWrap = text->pCharacter ? text->pCharacter->nWordWrap : 0;
        const LumoTextFormatRecord* format = text->pTextFormat;
        request.nColour = format && format->nColour != -1 ? static_cast<uint32_t>(format->nColour) : text->nTextColour;
        request.nBackgroundColour = text->nBackgroundColour;
        request.nBorderColour = text->nBorderColour;
        request.bBackground = (text->nFlags >> 2) & 1;
        request.bBorder = (text->nFlags >> 1) & 1;
        request.fTextWidth = text->fTextWidth;
        request.fTextHeight = text->fTextHeight;
        request.fFontHeight = text->fFontHeight;
        request.nScroll = text->nScroll;
        request.szText = text->text.c_str();
        request.nUpdateFlags = text->nUpdateFlags;
        request.hPrevious = previous;
        if (format) {
            request.nFormatFlags = format->nFlags;
            for (int i = 0; i < 3; ++i) request.anFormat[i] = format->anMore[i];
        }
        text->hString = gLumoFuncs.pfnAllocateString ? gLumoFuncs.pfnAllocateString(&request) : 0;
        w1 = request.rect.right - request.rect.left;
        text->rect = request.rect;
        text->nMaxScroll = request.nMaxScroll;
        text->fLayoutValue = request.fLayoutValue;
        text->fTextWidth = request.fTextWidth;
        text->fTextHeight = request.fTextHeight;
        if (text->nScroll > text->nMaxScroll) text->nScroll = text->nMaxScroll;
        if (text->nScroll < 1) text->nScroll = 1;
    }
    // Auto-sized fields keep their anchor: a centred one its middle, a right one its right edge.
    if (text->nAutoSize == LumoTextInst::kAutoSizeCentre)
        SetCachedProperty(kCacheX, mMatrix.m[4] - (w1 - w0) / 2.0f, true);
    else if (text->nAutoSize == LumoTextInst::kAutoSizeRight)
        SetCachedProperty(kCacheX, mMatrix.m[4] + w0 - w1, true);
    text->nUpdateFlags = LumoTextInst::kStringCurrent;
}

