// Drawing and measuring the stage: character definitions, each instance
// kind's own drawing, display lists with masks, and bounds.
#include "lumo/lumorender.h"

#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumorecordview.h"
#include "lumo/lumostacks.h"

namespace F = LumoMovieFormat;

namespace {

// Faults met while drawing are reported once, not once a frame.
struct RenderReports {
    // Shared by every HasRoom call, for matrices and colours, drawing and measuring alike, so the
    // first overflow silences later ones until ResetRenderReports.
    bool bNesting = false;
    bool bMasks = false;
    bool bCharacterType = false;
    bool bShapeUnit = false;
    bool bCustomControl = false;
    // A single flag for all record faults: once one movie's record has been named, a bad record in
    // another movie goes unreported until the reset.
    bool bRecord = false;
    // Covers both a character that is not a font and a font with no glyph links; whichever is met
    // first is the one reported.
    bool bFont = false;
    bool bGlyph = false;
    bool bTextNesting = false;
};
RenderReports g_reports;
// Depth of the ReleaseTextCaches calls now running. It has to be back at zero after the outermost
// call, or later walks would stop too early.
int32_t g_textNesting = 0;

void ReportOnce(bool* reported, const char* message) {
    if (*reported) return;
    *reported = true;
    LUMO_REPORT(message);
}

// A record of the movie that cannot be read whole: the file and the record named once.
void ReportRecordOnce(const LumoMovie* movie, const char* what, uint32_t offset) {
    if (g_reports.bRecord) return;
    g_reports.bRecord = true;
    LumoDebugPrintf(1, "Lumo: %s: %s at 0x%X is not inside the movie; not drawn\n",
                    movie ? movie->mName.c_str() : "(no movie)", what, offset);
}

// Widens through the signed pointer-sized type so a negative mode keeps its sign: -1 becomes a
// value with all bits set, not 0xFFFFFFFF in a 64-bit word.
uintptr_t RenderArgument(int32_t mode) { return static_cast<uintptr_t>(static_cast<intptr_t>(mode)); }

// Whether the context can take `vertex` more matrices and `colour` more
// colour transforms; deeper content is not drawn.
bool HasRoom(const LumoRenderingContext* ctx, int32_t vertex, int32_t colour) {
    // With 16 entries, a depth of 15 still takes one more (15 + 1 <= 16) and a depth of 16 does
    // not. Callers ask before they push anything, so refused content leaves pushes and pops
    // paired.
    if (ctx->nVertexMatrixStack + vertex <= LumoRenderingContext::kStackEntries &&
        ctx->nCXFormStack + colour <= LumoRenderingContext::kStackEntries)
        return true;
    ReportOnce(&g_reports.bNesting, "nVertexMatrixStack < LUMO_ARRAYSIZE(aVertexMatrixStack)");
    return false;
}

LumoMatrix2D ReadMatrix(LumoRecordView* view, uint32_t field) {
    LumoMatrix2D matrix;
    for (uint32_t i = 0; i < 6; ++i) matrix.m[i] = view->Float(field + 4 * i);
    return matrix;
}

// A character definition's own drawing, in the current transform.
[[gnu::always_inline]] inline void DrawCharacter(const LumoCharDef* character, int32_t mode) {
    switch (character->eType) {
    case F::LumoCharacterType_Shape:
        // The handle is tested before the hook, so a shape without one is reported even when the
        // game has set no draw function.
        if (character->hHandle == 0)
            ReportOnce(&g_reports.bShapeUnit, "shape.zID");
        else if (gLumoFuncs.pfnDrawRenderingUnit)
            gLumoFuncs.pfnDrawRenderingUnit(character->hHandle, RenderArgument(mode));
        break;
    case F::LumoCharacterType_NotAllowed: break;
    default: ReportOnce(&g_reports.bCharacterType, "NOT_REACHED"); break;
    }
}

void RenderCharacterIn(LumoRenderingContext* ctx, const LumoCharDef* character, int32_t mode,
                       const LumoMatrix2D* matrix) {
    if (!character) return;
    // Without a matrix nothing is pushed, so this path still draws when the matrix stack is full.
    if (!matrix) return DrawCharacter(character, mode);
    if (!HasRoom(ctx, 1, 0)) return;
    ctx->PushVertexMatrix();
    ctx->MultiplyVertexMatrix(*matrix);
    DrawCharacter(character, mode);
    ctx->PopVertexMatrix();
}

void GetCharacterBoundsIn(LumoRenderingContext* ctx, const LumoCharDef* character, LumoRect* bounds,
                          const LumoMatrix2D* matrix) {
    if (!character) return;
    if (matrix) {
        // Returns before the push. The pop at the end tests only `matrix`, so it must never be
        // reached when the push was refused.
        if (!HasRoom(ctx, 1, 0)) return;
        ctx->PushVertexMatrix();
        ctx->MultiplyVertexMatrix(*matrix);
    }
    switch (character->eType) {
    case F::LumoCharacterType_Shape:
    case F::LumoCharacterType_StaticText: {
        LumoRecordView record(character);
        const LumoRect rect{record.Float(F::Bounds::rRect), record.Float(F::Bounds::rRect + 4),
                            record.Float(F::Bounds::rRect + 8), record.Float(F::Bounds::rRect + 12)};
        // Tested after the four reads, because a failed read marks the view. Growing by the zeros
        // it returns would pull the bounds towards the origin.
        if (record.Valid())
            ctx->GrowBoundsByRect(bounds, rect);
        else
            ReportRecordOnce(character->pMovie, "a character record", character->nOffset);
        break;
    }
    case F::LumoCharacterType_NotAllowed: break;
    default: ReportOnce(&g_reports.bCharacterType, "NOT_REACHED"); break;
    }
    if (matrix) ctx->PopVertexMatrix();
}

// The parts of a sprite kind (a movie clip or a loaded movie) that drawing needs.
struct SpriteParts {
    uint32_t* flags = nullptr;
    LumoDisplayList* list = nullptr;
};

// Bits 26-27 of a sprite's flags: how it draws, found on its first draw.
constexpr uint32_t kControlModeShift = 26;
// Two bits, 0x0C000000. Clearing them puts a sprite back to undetermined, and its next draw looks
// "_type" up again.
constexpr uint32_t kControlModeMask = 3u << kControlModeShift;
constexpr uint32_t kModeUndetermined = 0, kModeCustomControl = 1, kModePlain = 2;

// A custom control: the game draws it from its "_type" and the rectangle
// shape that must come first in its list.
void RenderCustomControl(LumoCIH* item, LumoDisplayList* list) {
    LumoCIH* rectObject = list->First();
    if (!rectObject || !rectObject->isShapeInst()) {
        ReportOnce(&g_reports.bCustomControl, "pRectObject->isShapeInst()");
        return;
    }
    const LumoCharacterInst* shape = LumoGetCharacterInst(rectObject);
    // A rectangle without a character gives unit 0; the game's hooks are still called with it.
    const uintptr_t unit = shape && shape->pCharacter ? shape->pCharacter->hHandle : 0;
    ZuString type;
    const ZuString typeName("_type");
    LumoNativeHash* table = item->GetPropertyTable();
    if (LumoValue* value = table ? table->Lookup(&typeName) : nullptr) value->ToText(&type);
    ZuString target;
    gLumoActionInterpreter.GetTargetPath(item, &target);
    ZuString textForm;
    // The text form is left out only when the game has set a query hook and it answers no for this
    // unit; with no hook it is built.
    if (!gLumoFuncs.pfnCustomControlQuery || gLumoFuncs.pfnCustomControlQuery(unit)) item->ToText(&textForm);
    // The three texts are locals, so the pointers passed hold only until this function returns; a
    // hook that keeps one has to copy it.
    if (gLumoFuncs.pfnCustomControlRender)
        gLumoFuncs.pfnCustomControlRender(reinterpret_cast<uintptr_t>(type.c_str()),
                                          reinterpret_cast<uintptr_t>(target.c_str()), unit,
                                          reinterpret_cast<uintptr_t>(textForm.c_str()));
}

[[gnu::always_inline]] inline void RenderSprite(LumoCIH* item, SpriteParts parts, LumoRenderingContext* ctx,
                                                int32_t mode) {
    uint32_t controlMode = (*parts.flags & kControlModeMask) >> kControlModeShift;
    // The answer is stored in the flags, so a "_type" added or removed later does not change how
    // the sprite draws while those bits remain.
    if (controlMode == kModeUndetermined) [[unlikely]] {
        const ZuString typeName("_type");
        LumoNativeHash* table = item->GetPropertyTable();
        controlMode = table && table->Lookup(&typeName) ? kModeCustomControl : kModePlain;
        *parts.flags = (*parts.flags & ~kControlModeMask) | (controlMode << kControlModeShift);
    }
    // A custom control's children are not rendered here: its list only supplies the rectangle.
    if (controlMode == kModeCustomControl)
        RenderCustomControl(item, parts.list);
    else
        parts.list->Render(ctx, mode);
}

// Static text: each record's glyphs along a pen that moves by the glyphs'
// advances (twips, 20 to a unit), in the record's colour.
void RenderStaticText(LumoCIH* item, LumoRenderingContext* ctx, int32_t mode) {
    namespace S = F::StaticText;
    const LumoCharacterInst* data = LumoGetCharacterInst(item);
    const LumoCharDef* def = data ? data->pCharacter : nullptr;
    if (!def) return;
    const LumoMovie* movie = def->pMovie;
    LumoRecordView text(def);
    const LumoMatrix2D matrix = ReadMatrix(&text, S::mMatrix);
    const uint32_t count = text.Word(S::nRecords), records = text.Word(S::aRecords);
    // The 64-bit product keeps a huge count from wrapping to a small size that would pass the
    // range check.
    LumoRecordView all(movie, records, uint64_t{count} * S::kRecordSize);
    // An empty text may have a records offset of 0, which makes `all` invalid, so that view counts
    // only when there are records. A failed view stays failed, so one test covers all the reads
    // above.
    if (!text.Valid() || (count && !all.Valid())) {
        ReportRecordOnce(movie, "a static text's records", records);
        return;
    }
    if (!HasRoom(ctx, 1, 0)) return;
    ctx->PushVertexMatrix();
    ctx->MultiplyVertexMatrix(matrix);
    float previousX = -1e8f, previousY = -1e8f, pen = 0.0f;
    for (uint32_t r = 0; r < count; ++r) {
        LumoRecordView record(movie, records + r * S::kRecordSize, S::kRecordSize);
        const uint32_t fontIndex = record.Word(S::kRecordFont);
        LumoColourTransform cxform;
        for (uint32_t i = 0; i < 8; ++i) cxform.m[i] = record.Float(S::kRecordColour + 4 * i);
        const float x = record.Float(S::kRecordX), y = record.Float(S::kRecordY);
        const float scale = record.Float(S::kRecordScale);
        const uint32_t glyphCount = record.Word(S::kRecordGlyphCount), glyphs = record.Word(S::kRecordGlyphs);
        LumoRecordView glyphView(movie, glyphs, uint64_t{glyphCount} * S::kGlyphSize);
        // A record skipped here, or by the tests below, leaves previousX, previousY and pen
        // untouched, so the next one is compared with the last record that was drawn.
        if (!record.Valid() || (glyphCount && !glyphView.Valid())) {
            ReportRecordOnce(movie, "a static text record's glyphs", glyphs);
            continue;
        }
        // The font number indexes the movie's own character table; one past its end becomes null
        // and takes the same report as a character of another type.
        const LumoCharDef* font = fontIndex < movie->apCharacters.size() ? movie->apCharacters[fontIndex] : nullptr;
        if (!font || font->eType != F::LumoCharacterType_Font) {
            ReportOnce(&g_reports.bFont, "pFont->eType == LumoCharacterType_Font");
            continue;
        }
        if (glyphCount && font->apLinks.empty()) {
            ReportOnce(&g_reports.bFont, "pFont->font.apGlyphs");
            continue;
        }
        // Only a colour entry is needed here; each glyph asks for its own matrix entry in
        // RenderCharacterIn, on top of the one the text holds.
        if (!HasRoom(ctx, 0, 1)) continue;
        ctx->PushColourTransform();
        ctx->MultiplyColourTransform(cxform);
        // Records at the same x and y continue one line: if the first record's glyphs advance 400
        // twips in all, the pen stands at 20 units and a second record with that position begins
        // there. A change of x or y starts the pen at 0 again.
        if (x != previousX || y != previousY) pen = 0.0f;
        previousX = x;
        previousY = y;
        for (uint32_t g = 0; g < glyphCount; ++g) {
            const int16_t index = glyphView.Half(g * S::kGlyphSize + S::kGlyphIndex);
            const int16_t advance = glyphView.Half(g * S::kGlyphSize + S::kGlyphAdvance);
            // A glyph outside the font is left out, but its advance below still counts, so the
            // rest of the line keeps its place.
            if (index < 0 || static_cast<size_t>(index) >= font->apLinks.size()) {
                ReportOnce(&g_reports.bGlyph, "pGlyphEntry->nIndex < pFont->font.nGlyphs");
            } else {
                LumoMatrix2D place;
                // Scale goes on the diagonal and the position in 4 and 5. The position is in the
                // text's own space, as the text's matrix is already on the stack.
                place.m[0] = place.m[3] = scale;
                place.m[4] = x + pen;
                place.m[5] = y;
                RenderCharacterIn(ctx, font->apLinks[static_cast<size_t>(index)], mode, &place);
            }
            // An advance of 250 twips moves the pen 12.5 units, whatever the record's scale; the
            // value is signed, so a negative one moves it back.
            pen += advance / 20.0f;
        }
        ctx->PopColourTransform();
    }
    ctx->PopVertexMatrix();
}

// A morph between its start and end shapes: the start fades out as the end
// fades in, each inside the colour the morph is drawn in.
void RenderMorph(LumoCIH* item, LumoRenderingContext* ctx, int32_t mode) {
    auto* morph = static_cast<LumoMorphInst*>(LumoGetCharacterInst(item));
    const LumoCharDef* def = morph ? morph->pCharacter : nullptr;
    // Link 0 is the start shape and link 1 the end, so fewer than two leave nothing to blend. Room
    // is tested last, so such a morph does not report nesting.
    if (!def || def->apLinks.size() < 2 || !HasRoom(ctx, 0, 1)) return;
    ctx->PushColourTransform();
    // Read once, before either change: with alpha 0.8 and a ratio of 0.25 the start draws at 0.6
    // and the end at 0.2. Reading it again after the first change would scale the end by both
    // factors.
    const float alpha = ctx->mColourTransform.m[0];
    ctx->mColourTransform.m[0] = alpha * (1.0f - morph->fRatio);
    // The context's alpha is changed in place, not through MultiplyColourTransform, so the new
    // colour is handed to the game here, before each of the two shapes.
    if (gLumoFuncs.pfnSetColourTransform) gLumoFuncs.pfnSetColourTransform(ctx->mColourTransform.m);
    RenderCharacterIn(ctx, def->apLinks[0], mode, nullptr);
    ctx->mColourTransform.m[0] = alpha * morph->fRatio;
    if (gLumoFuncs.pfnSetColourTransform) gLumoFuncs.pfnSetColourTransform(ctx->mColourTransform.m);
    RenderCharacterIn(ctx, def->apLinks[1], mode, nullptr);
    ctx->PopColourTransform();
}

// What an item shows inside the transform its list set up, from its kind
// and data as the list's walk read them; a hidden instance shows nothing.
[[gnu::always_inline]] inline void RenderContent(LumoCIH* item, uint32_t kind, LumoCharacterInst* data,
                                                 LumoRenderingContext* ctx, int32_t mode) {
    // An item without a property cache counts as visible. Returning here also keeps a hidden
    // button out of gpPool and leaves a hidden sprite's children undrawn.
    if (item->mpPropertyCache && item->mpPropertyCache[LumoCIH::kCacheVisible] < 0.5f) return;
    // Shapes and movie clips are most of a stage: plain tests for them
    // predict better than the jump table a switch of every kind becomes.
    if (kind == LumoVFT_CharShapeInst) {
        if (data && data->pCharacter) DrawCharacter(data->pCharacter, mode);
        return;
    }
    if (kind == LumoVFT_CharSpriteInst) {
        if (auto* sprite = static_cast<LumoSpriteInstBase*>(data))
            RenderSprite(item, {&sprite->nFlags, &sprite->displayList}, ctx, mode);
        return;
    }
    switch (kind) {
    case LumoVFT_CharAnimationInst:
        // The sprite data comes from the item, not from `data`, which the list's walk leaves null
        // for kinds outside LumoIsListKind.
        if (LumoSpriteInstBase* movie = LumoGetSpriteData(item))
            RenderSprite(item, {&movie->nFlags, &movie->displayList}, ctx, mode);
        break;
    case LumoVFT_CharButtonInst:
        if (auto* button = static_cast<LumoButtonInst*>(data)) {
            // In a list's walk the current matrix already includes the button's own transform and
            // its parents'. Adding the button before its children draw puts an outer button ahead
            // of those nested in it.
            if (gpPool) {
                LumoMatrix2D matrix;
                ctx->GetVertexMatrix(&matrix);
                gpPool->AddButtonInstance(item, matrix);
            }
            button->displayList.Render(ctx, mode);
        }
        break;
    case LumoVFT_CharTextInst:
        if (auto* text = static_cast<LumoTextInst*>(data))
            if (text->hString && text->hString != LumoEmptyTextString() && gLumoFuncs.pfnDrawString)
                gLumoFuncs.pfnDrawString(text->hString, RenderArgument(mode));
        break;
    case LumoVFT_CharStaticTextInst: RenderStaticText(item, ctx, mode); break;
    case LumoVFT_CharMorphInst: RenderMorph(item, ctx, mode); break;
    default: LUMO_REPORT("NOT_REACHED"); break;
    }
}

// One item of a list inside its own colour transform and matrix; inline in
// the list's loop, so that a level of nesting is one call.
[[gnu::always_inline]] inline void RenderItem(LumoRenderingContext* ctx, LumoCIH* item, uint32_t kind,
                                              LumoCharacterInst* data, int32_t mode) {
    // Room on both stacks is asked for at once; an item that does not fit is dropped together with
    // all its children.
    if (!HasRoom(ctx, 1, 1)) return;
    ctx->PushColourTransform();
    ctx->MultiplyColourTransform(item->mColour);
    ctx->PushVertexMatrix();
    // The string first: a field that changed size moves to keep its anchor.
    if (kind == LumoVFT_CharTextInst) [[unlikely]] item->AllocateTextString(item->mpParent);
    ctx->MultiplyVertexMatrix(item->mMatrix);
    RenderContent(item, kind, data, ctx, mode);
    ctx->PopVertexMatrix();
    ctx->PopColourTransform();
}

// A mask opening or closing; masks are few, so their drawing stays out of
// the list's loop.
[[gnu::noinline]] void RenderMask(LumoRenderingContext* ctx, LumoCIH* mask, int32_t mode) {
    // Opening and closing both go through RenderItem with the mask's own matrix and colour; only
    // the mode tells them apart.
    const uint32_t kind = mask->getVtblIndex();
    RenderItem(ctx, mask, kind, LumoGetCharacterInst(mask), mode);
}

}  // namespace

void RenderCharacter(const LumoCharDef* character, int32_t mode, const LumoMatrix2D* matrix) {
    LUMO_CHECK(gpLumoRenderingContext, );
    RenderCharacterIn(gpLumoRenderingContext, character, mode, matrix);
}

void GetCharacterBounds(const LumoCharDef* character, LumoRect* bounds, const LumoMatrix2D* matrix) {
    LUMO_CHECK(gpLumoRenderingContext && bounds, );
    GetCharacterBoundsIn(gpLumoRenderingContext, character, bounds, matrix);
}

// Applies neither mMatrix nor mColour. RenderItem does that in a list's walk, so a direct caller
// has to set up the transform itself.
void LumoCIH::Render(LumoRenderingContext* ctx, int32_t mode) {
    LUMO_CHECK(ctx, );
    const uint32_t kind = getVtblIndex();
    RenderContent(this, kind, LumoIsListKind(kind) ? static_cast<LumoCharacterInst*>(mpInstanceData) : nullptr, ctx,
                  mode);
}

void LumoDisplayList::Render(LumoRenderingContext* ctx, int32_t mode) {
    LUMO_CHECK(ctx && pState, );
    // The open masks, by descending clip depth: the last closes first.
    LumoCIH* aMasks[kMaxMasks];
    // Parallel to aMasks: entry i is the clip depth of aMasks[i], so the two must shift together.
    int32_t aMaskDepths[kMaxMasks];
    int32_t nElements = 0;
    for (LumoCIH* item = First(); item; item = item->mpNextSibling) {
        const uint32_t kind = item->getVtblIndex();
        if (!item->getIsDefined() || kind == LumoVFT_CharLevelInst) continue;
        auto* data = LumoIsListKind(kind) ? static_cast<LumoCharacterInst*>(item->mpInstanceData) : nullptr;
        // -1 means the item is no mask, which includes one without data; 0 and up is the last
        // depth the mask covers.
        const int32_t clipDepth = data ? data->nClipDepth : -1;
        if (clipDepth >= 0) [[unlikely]] {
            // When the arrays are full, a further mask falls through and is drawn in `mode` like
            // an ordinary item.
            if (nElements < kMaxMasks) {
                int32_t at = 0;
                while (at < nElements && aMaskDepths[at] >= clipDepth) ++at;
                // Shifts from the end so that no entry is overwritten before it has moved. With
                // depths 20 and 10 open, a mask of depth 15 goes to index 1, giving 20, 15, 10; an
                // equal depth goes after those already there.
                for (int32_t i = nElements; i > at; --i) {
                    aMasks[i] = aMasks[i - 1];
                    aMaskDepths[i] = aMaskDepths[i - 1];
                }
                aMasks[at] = item;
                aMaskDepths[at] = clipDepth;
                ++nElements;
                RenderMask(ctx, item, kRenderMaskDraw);
                // An opened mask is drawn in the mask mode only; going on would also show it as
                // content.
                continue;
            }
            ReportOnce(&g_reports.bMasks, "nElements < LUMO_ARRAYSIZE(aMasks)");
        }
        if (nElements > 0) [[unlikely]] {
            const int32_t depth = item->GetDepth();
            // The smallest clip depth is last, so the loop can stop at the first mask that still
            // covers the item. With 20, 15, 10 open, an item at depth 15 closes only 10, and one
            // at 16 closes 15 as well. A closed mask is not opened again, so this relies on items
            // coming in ascending depth.
            while (nElements > 0 && aMaskDepths[nElements - 1] < depth)
                RenderMask(ctx, aMasks[--nElements], kRenderMaskRelease);
        }
        RenderItem(ctx, item, kind, data, mode);
    }
    for (int32_t i = 0; i < nElements; ++i) RenderMask(ctx, aMasks[i], kRenderMaskRelease);
}

// Lets each fault be reported once more. g_textNesting is left alone, as it counts running calls
// and is no report.
void LumoDisplayList::ResetRenderReports() { g_reports = RenderReports{}; }

void LumoDisplayList::AccumulateBounds(LumoRect* bounds, LumoRenderingContext* ctx) {
    LUMO_CHECK(bounds && ctx, );
    for (LumoCIH* item = First(); item; item = item->mpNextSibling) {
        if (item->isUndefined() || item->getVtblIndex() == LumoVFT_CharLevelInst) continue;
        const LumoCharacterInst* data = LumoGetCharacterInst(item);
        if (data && data->nClipDepth >= 0) continue;  // masks take no room
        // This calls back here for nested lists. Each level holds one matrix entry, so the stack's
        // size also limits the recursion.
        item->GetBoundsInContext(ctx, bounds);
    }
}

void LumoCIH::GetBoundsInContext(LumoRenderingContext* ctx, LumoRect* bounds) {
    LUMO_CHECK(ctx && bounds, );
    if (getVtblIndex() == LumoVFT_CharLevelInst || !HasRoom(ctx, 1, 0)) return;
    ctx->PushVertexMatrix();
    ctx->MultiplyVertexMatrix(mMatrix);
    // Visibility is not tested, so a hidden item still adds its size.
    switch (getVtblIndex()) {
    case LumoVFT_CharSpriteInst:
    case LumoVFT_CharAnimationInst:
    case LumoVFT_CharButtonInst:
        if (LumoDisplayList* list = LumoGetDisplayList(this)) list->AccumulateBounds(bounds, ctx);
        break;
    case LumoVFT_CharTextInst:
        if (auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(this)))
            ctx->GrowBoundsByRect(bounds, text->rect);
        break;
    case LumoVFT_CharShapeInst:
    case LumoVFT_CharStaticTextInst:
        // No matrix is passed because mMatrix is already on the stack; giving it again would apply
        // it twice.
        if (LumoCharacterInst* data = LumoGetCharacterInst(this))
            GetCharacterBoundsIn(ctx, data->pCharacter, bounds, nullptr);
        break;
    // Adds nothing, so a morph measured alone through GetBounds leaves the rectangle inside out.
    case LumoVFT_CharMorphInst:
        LumoDebugPrintf(4, " [LUMO] Attempting to get the bounding box or shape morphed object\n"
                           " [LUMO] bounding box calculation on morphs is not supported...\n");
        break;
    default: break;
    }
    ctx->PopVertexMatrix();
}

// Starts from an inside-out rectangle so that the first growth sets all four sides. An item with
// nothing to measure leaves it so, with 1e9 in the first two values and -1e9 in the last two, and
// callers have to expect that. The item's own matrix and the context's current one are both
// applied.
void LumoCIH::GetBounds(LumoRect* bounds) {
    LUMO_CHECK(bounds && gpLumoRenderingContext, );
    *bounds = LumoRect{1e9f, 1e9f, -1e9f, -1e9f};
    GetBoundsInContext(gpLumoRenderingContext, bounds);
}

void LumoCIH::GetGlobalBounds(LumoRect* bounds) {
    LumoRenderingContext* ctx = gpLumoRenderingContext;
    LUMO_CHECK(bounds && ctx, );
    // The parent's space to the stage, the root's matrix applied last;
    // parent chains come from the stage's data, so the walk is a loop.
    LumoMatrix2D composite;
    // Starts at the parent because GetBoundsInContext applies the item's own mMatrix; starting at
    // the item would count it twice.
    for (LumoCIH* at = mpParent; at; at = at->mpParent)
        LumoRenderingContext::ConcatMatrix(at->mMatrix, composite, &composite);
    if (!HasRoom(ctx, 1, 0)) return;
    ctx->PushVertexMatrix();
    ctx->MultiplyVertexMatrix(composite);
    GetBounds(bounds);
    ctx->PopVertexMatrix();
}

void LumoCIH::FreeText() {
    switch (getVtblIndex()) {
    case LumoVFT_CharTextInst:
        if (auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(this))) LumoReleaseTextString(text);
        break;
    case LumoVFT_CharSpriteInst:
    case LumoVFT_CharAnimationInst:
        // The list calls FreeText on each child in turn, so the two functions recurse through
        // nested clips; the depth limit is in ReleaseTextCaches.
        if (LumoSpriteInstBase* sprite = LumoGetSpriteData(this)) sprite->displayList.ReleaseTextCaches();
        break;
    default: break;
    }
}

void LumoDisplayList::ReleaseTextCaches() {
    // Sprites nest as deep as their data makes them; the walk stops where advancing does.
    if (g_textNesting >= kMaxAdvanceNesting) {
        // Returns before the counter is raised, so a refused call has nothing to undo.
        ReportOnce(&g_reports.bTextNesting, "nNesting < kMaxAdvanceNesting");
        return;
    }
    ++g_textNesting;
    // The next sibling is read after FreeText returns, so freeing a text must leave the item alive
    // and linked in its list.
    for (LumoCIH* item = First(); item; item = item->mpNextSibling) item->FreeText();
    --g_textNesting;
}
