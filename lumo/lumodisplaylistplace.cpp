// Display lists: creating instances and applying timeline placements.
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>

#include "lumo/lumodisplaylist.h"

#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/movie_format.h"

namespace F = LumoMovieFormat;

namespace {

constexpr uint32_t kNoKind = 3;  // a kind no instance has
// Depths from here up belong to instances that scripts placed.
constexpr int32_t kScriptDepthBase = 16384;

// Sprites, buttons and text fields keep script members; the plain kinds none.
template <class Data>
Data* WithMembers(Data* data) {
    if (data) data->pMembers = LumoNewMemberTable();
    return data;
}

// The instance data a character's type gets; null for types without one.
LumoCharacterInst* NewInstanceData(uint32_t type) {
    switch (type) {
    case F::LumoCharacterType_Shape: return new LumoShapeInst;
    case F::LumoCharacterType_EditText: return WithMembers(new LumoTextInst);
    case F::LumoCharacterType_Button: return WithMembers(new LumoButtonInst);
    case F::LumoCharacterType_Sprite: {
        auto* sprite = WithMembers(new LumoSpriteInst);
        if (sprite) sprite->nFlags |= LumoSpriteInstBase::kLoadEventPending | LumoSpriteInstBase::kPlaying;
        return sprite;
    }
    case F::LumoCharacterType_MorphShape: return new LumoMorphInst;
    case F::LumoCharacterType_StaticText: return new LumoStaticTextInst;
    default: return nullptr;
    }
}

// The parent's current frame when it has a timeline, else -1.
int32_t ParentFrame(LumoCIH* parent) {
    if (parent->getVtblIndex() == LumoVFT_CharSpriteInst)
        if (auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(parent))) return sprite->nFrame;
    if (const LumoAnimationInstData* movie = LumoGetAnimationData(parent)) return movie->nFrame;
    return -1;
}

float FloatAt(const LumoMovie* movie, uint32_t offset) { return std::bit_cast<float>(movie->Word(offset)); }

}  // namespace

LumoColourTransform ColourTransformFromBytes(uint32_t mul, uint32_t add) {
    LumoColourTransform cxform;
    for (int i = 0; i < 4; ++i) {
        const int shift = 24 - 8 * i;
        cxform.m[i] = static_cast<float>(((mul >> shift) & 0xFF) / 255.0);
        cxform.m[4 + i] = static_cast<float>(((add >> shift) & 0xFF) / 255.0);
    }
    return cxform;
}

uint32_t CharacterTypeToValueKind(uint32_t type) {
    switch (type) {
    case F::LumoCharacterType_Shape: return LumoVFT_CharShapeInst;
    case F::LumoCharacterType_EditText: return LumoVFT_CharTextInst;
    case F::LumoCharacterType_Button: return LumoVFT_CharButtonInst;
    case F::LumoCharacterType_Sprite: return LumoVFT_CharSpriteInst;
    default: return kNoKind;
    }
}

LumoCIH* LumoDisplayList::CreateInstance(int32_t nDepth, const LumoCharDef* character, const ZuString* name,
                                         LumoCIH* parent, bool replace, int32_t nClipDepth, bool* isNew) {
    LUMO_CHECK_MSG(parent, "pParent", nullptr);
    LUMO_CHECK_MSG(character, "pCharacter", nullptr);
    if (isNew) *isNew = false;
    LumoCIH* prev = nullptr;
    LumoCIH* item = FindItem(nDepth, name, &prev);
    LumoCIH* reuse = nullptr;
    bool create = true;
    if (item && replace) {
        RemoveItem(item);
    } else if (item && item->isUndefined()) {
        if (name && item->mName == *name) {
            item->setIsDefined(true);
            reuse = item;
        }
    } else if (item) {
        reuse = item;
        create = false;
    }

    if (create) {
        LumoCharacterInst* data = NewInstanceData(character->eType);
        const uint32_t kind = data ? CharacterTypeToValueKind(character->eType) : kNoKind;
        const uint32_t valueKind = character->eType == F::LumoCharacterType_MorphShape    ? LumoVFT_CharMorphInst
                                   : character->eType == F::LumoCharacterType_StaticText ? LumoVFT_CharStaticTextInst
                                                                                          : kind;
        if (!data) {
            if (reuse) reuse->setIsDefined(false);
            LUMO_CHECK_MSG(false, "NOT_REACHED", nullptr);
        }
        data->nPlaceFrame = ParentFrame(parent);
        if (character->eType == F::LumoCharacterType_EditText)
            LumoInitTextInst(static_cast<LumoTextInst*>(data), character);
        if (!reuse) {
            item = AddNew(nDepth, valueKind, data, parent);
            if (!item) {
                delete data;
                return nullptr;
            }
        } else {
            item = reuse;
            if (item->GetDepth() != nDepth) {
                Unlink(item);
                InsertAtDepth(nDepth, item);
                item->Release();  // the move keeps the list's one reference
            }
            // A revived handle keeps its identity; data it still had goes.
            if (LumoCharacterInst* old = LumoGetCharacterInst(item)) {
                old->ReleaseChildren();
                old->ReleaseMembers();
                delete old;
            }
            item->setVtblIndex(valueKind);
            item->mpInstanceData = data;
            if (item->getGCRoot() == 0) item->AddGCRoot();
        }
        item->SetPlaceFrame(data->nPlaceFrame);
        if (isNew) *isNew = true;
        if (name) {
            item->mName = *name;
            if (!name->IsEmpty())
                if (LumoNativeHash* members = parent->GetPropertyTable()) members->Set(name, item);
        }
    }
    item->SetParent(parent);
    if (LumoCharacterInst* data = LumoGetCharacterInst(item)) {
        data->pCharacter = character;
        data->nClipDepth = nClipDepth;
    }
    if (character->eType == F::LumoCharacterType_Button) item->SetButtonState(F::Button::kStateUp);
    return item;
}

namespace {
// A new sprite listens to the timeline events of its clip actions, then
// is told it was initialised and constructed.
void RegisterInstanceEvents(LumoCIH* item) {
    if (item->getVtblIndex() != LumoVFT_CharSpriteInst) return;
    auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item));
    const LumoMovie* movie = sprite && sprite->pCharacter ? sprite->pCharacter->pMovie : nullptr;
    if (!movie || !sprite->pClipActions) return;
    namespace C = F::ClipActions;
    uint32_t count, events;
    std::memcpy(&count, sprite->pClipActions + C::nCount, sizeof count);
    std::memcpy(&events, sprite->pClipActions + C::aEventActions, sizeof events);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t flags = movie->Word(events + i * C::kEventSize + C::kEventFlags);
        if (flags & LumoCIH::kTimelineEvents) sprite->nClipEventMask |= flags;
    }
    constexpr uint32_t kCreation = LumoCIH::kEventInitialize | LumoCIH::kEventConstruct;
    sprite->nClipEventMask |= kCreation;
    item->FireClipEvent(LumoCIH::kEventInitialize, 0, true);
    item->FireClipEvent(LumoCIH::kEventConstruct, 0, true);
    sprite->nClipEventMask &= ~kCreation;
}
}  // namespace

LumoCIH* LumoDisplayList::PlaceCharacter(LumoCIH* item, int32_t nDepth, const LumoCharDef* character,
                                         const ZuString* name, LumoCIH* parent, bool replace, int32_t nClipDepth,
                                         const LumoColourTransform* cxform, const LumoMatrix2D* matrix,
                                         const uint8_t* clipActions, float ratio) {
    LUMO_CHECK_MSG(character || item, "pCharacter || pItem", nullptr);
    bool isNew = false;
    if (!item) item = CreateInstance(nDepth, character, name, parent, replace, nClipDepth, &isNew);
    if (!item) return nullptr;
    if (cxform) item->mColour = *cxform;
    if (matrix) item->mMatrix = *matrix;
    if (clipActions) {
        LUMO_ASSERT_MSG(item->isSpriteInstBase(), "pItem->isSpriteInstBase()");
        if (item->getVtblIndex() == LumoVFT_CharSpriteInst)
            if (auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item)))
                sprite->pClipActions = clipActions;
    }
    if (item->getVtblIndex() == LumoVFT_CharMorphInst)
        if (auto* morph = static_cast<LumoMorphInst*>(LumoGetCharacterInst(item))) morph->fRatio = ratio;
    if (isNew) RegisterInstanceEvents(item);
    // Only a new clip is set up: a move must not reset its prototype or
    // run its class's constructor again.
    if (isNew && item->isSpriteInstBase()) item->InitInstance();
    return item;
}

LumoCIH* LumoDisplayList::ApplyPlaceObject2(const LumoMovie* movie, uint32_t control, LumoCIH* parent) {
    namespace P = F::PlaceObject2;
    LUMO_CHECK(movie && parent, nullptr);
    const uint32_t flags = movie->Word(control + P::nFlags);
    const int32_t depth = static_cast<int32_t>(movie->Word(control + P::nDepth));
    LumoCIH* item = nullptr;
    if (!(flags & P::kHasCharacter)) {
        if (!(flags & P::kMove)) return nullptr;
        LumoCIH* prev = nullptr;
        item = FindItem(depth, nullptr, &prev);
    }
    LumoMatrix2D matrix;
    for (uint32_t i = 0; i < 6; ++i) matrix.m[i] = FloatAt(movie, control + P::mMatrix + 4 * i);
    const LumoColourTransform cxform =
        ColourTransformFromBytes(movie->Word(control + P::mColour), movie->Word(control + P::mColour + 4));
    const uint32_t actions = movie->Word(control + P::pActions);
    const uint8_t* clipActions = (flags & P::kHasClipActions) && actions ? movie->pImage + actions : nullptr;
    const LumoColourTransform* pCXForm = (flags & P::kHasColour) ? &cxform : nullptr;
    const LumoMatrix2D* pMatrix = (flags & P::kHasMatrix) ? &matrix : nullptr;
    const float ratio = (flags & P::kHasRatio) ? FloatAt(movie, control + P::fRatio) : 0.0f;
    if (item) return PlaceCharacter(item, depth, nullptr, nullptr, parent, false, -1, pCXForm, pMatrix, clipActions, ratio);

    // A placement, or a move with nothing at its depth: the record's character.
    const uint32_t id = movie->Word(control + P::nCharacter);
    const LumoCharDef* character = id < movie->apCharacters.size() ? movie->apCharacters[id] : nullptr;
    if (!character || character->eType == 0) {
        LumoDebugPrintf(1, "Lumo: %s places character %u at depth %d, which the movie does not have; skipped\n",
                        movie->mName.c_str(), id, depth);
        return nullptr;
    }
    const uint32_t nameText = movie->Word(control + P::szName);
    const ZuString name((flags & P::kHasName) && nameText ? movie->Text(nameText) : "");
    return PlaceCharacter(nullptr, depth, character, (flags & P::kHasName) ? &name : nullptr, parent, false,
                          static_cast<int32_t>(movie->Word(control + P::nClipDepth)), pCXForm, pMatrix, clipActions,
                          ratio);
}

void LumoDisplayList::RemoveObject(const LumoMovie* movie, uint32_t control) {
    LUMO_CHECK(movie, );
    RemoveAtDepth(static_cast<int32_t>(movie->Word(control + F::Control::nWord)));
}

void LumoDoFrameControls(const LumoMovie* movie, uint32_t timeline, int32_t frame, LumoDisplayList* list,
                         LumoCIH* parent) {
    LUMO_CHECK(movie && list && parent, );
    const uint32_t frames = movie->Word(timeline + F::Timeline::nFrames);
    if (frame < 0 || static_cast<uint32_t>(frame) >= frames) return;
    const uint32_t at = movie->Word(timeline + F::Timeline::aFrames) + static_cast<uint32_t>(frame) * F::Frame::kSize;
    const uint32_t count = movie->Word(at + F::Frame::nControls);
    const uint32_t controls = movie->Word(at + F::Frame::apControls);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t control = movie->Word(controls + 4 * i);
        switch (movie->Word(control + F::Control::eType)) {
        case F::LumoControlType_PlaceObject2: list->ApplyPlaceObject2(movie, control, parent); break;
        case F::LumoControlType_RemoveObject: list->RemoveObject(movie, control); break;
        default: break;
        }
    }
}

namespace {

struct AdvanceState {
    uint32_t nPass = 0;
    int32_t nNesting = 0;
    bool bNestingReported = false;
};
AdvanceState g_advance;

}  // namespace

void LumoRestartTimeline(const LumoMovie* movie, uint32_t timeline, LumoDisplayList* list, LumoCIH* parent) {
    LUMO_CHECK(list && movie, );
    LumoControlList controls(movie, parent);
    movie->CollectFrameControls(timeline, 0, 0, &controls);
    list->ApplyControlList(controls, false);
}

void LumoMovie::CollectFrameControls(uint32_t timeline, int32_t first, int32_t last,
                                     LumoControlList* controls) const {
    LUMO_CHECK(controls, );
    const uint32_t frames = Word(timeline + F::Timeline::nFrames);
    for (int32_t frame = first < 0 ? 0 : first; frame <= last && static_cast<uint32_t>(frame) < frames; ++frame) {
        const uint32_t at = Word(timeline + F::Timeline::aFrames) + static_cast<uint32_t>(frame) * F::Frame::kSize;
        const uint32_t count = Word(at + F::Frame::nControls);
        const uint32_t array = Word(at + F::Frame::apControls);
        for (uint32_t i = 0; i < count; ++i) controls->AddControl(Word(array + 4 * i), frame);
    }
}

void LumoControlList::AddControl(uint32_t control, int32_t frame) {
    namespace P = F::PlaceObject2;
    const uint32_t type = pMovie->Word(control + F::Control::eType);
    int32_t depth;
    if (type == F::LumoControlType_PlaceObject2)
        depth = static_cast<int32_t>(pMovie->Word(control + P::nDepth));
    else if (type == F::LumoControlType_RemoveObject)
        depth = static_cast<int32_t>(pMovie->Word(control + F::Control::nWord));
    else
        return;
    size_t at = 0;
    while (at < items.size() && items[at].nDepth < depth) ++at;
    const bool same = at < items.size() && items[at].nDepth == depth;
    const uint32_t flags = type == F::LumoControlType_PlaceObject2 ? pMovie->Word(control + P::nFlags) : 0;
    const bool merge = same && items[at].eType == F::LumoControlType_PlaceObject2 && (flags & P::kMove) &&
                       type == F::LumoControlType_PlaceObject2;
    Item item = merge ? items[at] : Item{};
    item.nControl = control;
    item.eType = type;
    item.nDepth = depth;
    if (type == F::LumoControlType_PlaceObject2) {
        LumoControlInfo& info = item.info;
        if (flags & P::kHasCharacter) {
            const uint32_t id = pMovie->Word(control + P::nCharacter);
            info.pCharacter = id < pMovie->apCharacters.size() ? pMovie->apCharacters[id] : nullptr;
            info.nFrame = frame;
            info.nClipDepth = static_cast<int32_t>(pMovie->Word(control + P::nClipDepth));
        } else if (!merge) {
            info.nFrame = frame;
        }
        if (flags & P::kHasMatrix) {
            info.bHasMatrix = true;
            for (uint32_t i = 0; i < 6; ++i) info.matrix.m[i] = FloatAt(pMovie, control + P::mMatrix + 4 * i);
        }
        if (flags & P::kHasColour) {
            info.bHasColour = true;
            info.cxform = ColourTransformFromBytes(pMovie->Word(control + P::mColour),
                                                   pMovie->Word(control + P::mColour + 4));
        }
        const uint32_t actions = pMovie->Word(control + P::pActions);
        if ((flags & P::kHasClipActions) && actions) info.pClipActions = pMovie->pImage + actions;
        if (flags & P::kHasRatio) info.fRatio = FloatAt(pMovie, control + P::fRatio);
        if (flags & P::kHasName) info.nName = pMovie->Word(control + P::szName);
        info.nFlags |= flags;
    }
    if (same)
        items[at] = item;
    else
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
}

LumoCIH* LumoDisplayList::CreateFromControl(const LumoControlList& controls, const LumoControlList::Item& control) {
    const LumoControlInfo& info = control.info;
    if (control.eType != F::LumoControlType_PlaceObject2 || !info.pCharacter) return nullptr;
    const LumoMovie* movie = controls.GetMovie();
    const ZuString name(info.nName ? movie->Text(info.nName) : "");
    return PlaceCharacter(nullptr, control.nDepth, info.pCharacter, (info.nFlags & F::PlaceObject2::kHasName) ? &name : nullptr,
                          controls.GetOwner(), true, info.nClipDepth, info.bHasColour ? &info.cxform : nullptr,
                          info.bHasMatrix ? &info.matrix : nullptr, info.pClipActions, info.fRatio);
}

namespace {

// A kept item takes the control's transform unless a script set its own.
void TakeTransform(LumoCIH* item, const LumoControlInfo& info) {
    if (item->GetChangedByScript()) return;
    if (info.bHasColour) item->mColour = info.cxform;
    if (info.bHasMatrix) item->mMatrix = info.matrix;
}

}  // namespace

void LumoDisplayList::ReplaceFromControl(LumoCIH* item, const LumoControlList& controls,
                                         const LumoControlList::Item& control) {
    LUMO_ASSERT_MSG(item->GetDepth() == control.nDepth, "pNewItem->nDepth == pOriginalItem->nDepth");
    if (!control.info.pCharacter) {
        TakeTransform(item, control.info);
        return;
    }
    RemoveItem(item);
    CreateFromControl(controls, control);
}

void LumoDisplayList::ApplyControlList(const LumoControlList& controls, bool keep) {
    LUMO_CHECK(pState, );
    const auto& items = controls.items;
    size_t c = 0;
    auto createBelow = [&](int32_t depth) {
        for (; c < items.size() && items[c].nDepth < depth; ++c) CreateFromControl(controls, items[c]);
    };
    LumoCIH* item = First();
    while (item) {
        LumoCIH* next = item->mpNextSibling;
        if (item->GetDepth() >= kScriptDepthBase) {
            createBelow(kScriptDepthBase);
            LUMO_ASSERT_MSG(c == items.size(), "pNewControl == NULL");
            c = items.size();
            break;
        }
        if (item->isUndefined()) {
            item = next;
            continue;
        }
        if (c == items.size() || item->GetDepth() < items[c].nDepth) {
            if (!keep) RemoveItem(item);
            item = next;
            continue;
        }
        if (items[c].nDepth < item->GetDepth()) {
            createBelow(item->GetDepth());
            continue;  // the same item again
        }
        const LumoControlList::Item& control = items[c++];
        auto* sprite = item->getVtblIndex() == LumoVFT_CharSpriteInst
                           ? static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item))
                           : nullptr;
        if (sprite && sprite->bOwnsCharacter) {
            item = next;
            continue;  // made by a script: left alone
        }
        if (control.eType != F::LumoControlType_PlaceObject2) {
            RemoveItem(item);
        } else {
            const LumoCharacterInst* data = LumoGetCharacterInst(item);
            const LumoControlInfo& info = control.info;
            const bool matches =
                item->getVtblIndex() == LumoVFT_CharAnimationInst ||
                (data && data->nPlaceFrame == info.nFrame &&
                 (!info.pCharacter ||
                  (item->getVtblIndex() == CharacterTypeToValueKind(info.pCharacter->eType) &&
                   data->pCharacter == info.pCharacter)));
            if (matches)
                TakeTransform(item, info);
            else
                ReplaceFromControl(item, controls, control);
        }
        item = next;
    }
    createBelow(INT32_MAX);
}

void LumoShowFirstFrame(LumoCIH* sprite) {
    if (!sprite || sprite->getVtblIndex() != LumoVFT_CharSpriteInst) return;
    auto* data = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(sprite));
    if (!data || !data->pCharacter || data->nFrame != -1) return;
    data->nFrame = 0;
    if (const LumoMovie* movie = data->pCharacter->pMovie)
        LumoDoFrameControls(movie, data->pCharacter->nOffset, 0, &data->displayList, sprite);
}

void LumoAdvanceSprite(LumoCIH* sprite) {
    if (!sprite || sprite->getVtblIndex() != LumoVFT_CharSpriteInst) return;
    auto* data = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(sprite));
    if (!data || !data->pCharacter) return;
    if (g_advance.nNesting >= kMaxAdvanceNesting) {
        if (!g_advance.bNestingReported) {
            g_advance.bNestingReported = true;
            LUMO_REPORT("nNesting < kMaxAdvanceNesting");
        }
        return;
    }
    const LumoMovie* movie = data->pCharacter->pMovie;
    const uint32_t timeline = data->pCharacter->nOffset;
    data->nFrameMarker = 0;
    if ((data->nFlags & LumoSpriteInstBase::kPlaying) && movie) {
        const int32_t frames = static_cast<int32_t>(movie->Word(timeline + F::Timeline::nFrames));
        const int32_t previous = data->nFrame;
        const int32_t next = data->bOwnsCharacter ? 0 : previous + 1;
        if (frames <= 1) {
            data->nFrame = 0;
            if (previous < 0) LumoDoFrameControls(movie, timeline, 0, &data->displayList, sprite);
        } else if (next >= frames) {
            data->nFrame = 0;
            LumoRestartTimeline(movie, timeline, &data->displayList, sprite);
        } else if (next != previous) {
            data->nFrame = next;
            LumoDoFrameControls(movie, timeline, next, &data->displayList, sprite);
        }
    }
    data->nFlags &= ~LumoSpriteInstBase::kLoadEventPending;
    ++g_advance.nNesting;
    data->displayList.AdvanceChildren();
    --g_advance.nNesting;
}

void LumoDisplayList::AdvanceChildren() {
    if (!pState) return;
    const uint32_t pass = ++g_advance.nPass;
    LumoCIH* item = First();
    while (item) {
        auto* data = item->getVtblIndex() == LumoVFT_CharSpriteInst && item->getIsDefined()
                         ? static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item))
                         : nullptr;
        if (!data || data->nAdvancePass == pass) {
            item = item->mpNextSibling;
            continue;
        }
        data->nAdvancePass = pass;
        item->AddRef();  // held while it advances: scripts may remove it
        LumoAdvanceSprite(item);
        const bool linked = item->mpPrevSibling != nullptr;
        LumoCIH* next = linked ? item->mpNextSibling : First();
        item->Release();
        item = next;
    }
}

void LumoDisplayList::ResetAdvanceReports() { g_advance.bNestingReported = false; }

void LumoCIH::SetButtonState(int32_t mask) {
    auto* button = getVtblIndex() == LumoVFT_CharButtonInst ? static_cast<LumoButtonInst*>(LumoGetCharacterInst(this))
                                                             : nullptr;
    if (!button || button->nState == mask || !button->pCharacter) return;
    button->nState = mask;
    button->displayList.ClearAll(false);
    const LumoCharDef* def = button->pCharacter;
    const LumoMovie* movie = def->pMovie;
    namespace B = F::Button;
    const uint32_t count = def->Word(B::nButtonRecords), records = def->Word(B::aButtonRecords);
    for (uint32_t r = 0; r < count && r < def->apLinks.size(); ++r) {
        const uint32_t at = records + r * B::kRecordSize;
        if (!(movie->Word(at + B::kRecordStates) & static_cast<uint32_t>(mask))) continue;
        const LumoCharDef* character = def->apLinks[r];
        if (!character || character->eType == 0) {
            LumoDebugPrintf(1, "Lumo: %s: a button record shows a character the movie does not have; skipped\n",
                            movie->mName.c_str());
            continue;
        }
        LumoMatrix2D matrix;
        for (uint32_t i = 0; i < 6; ++i) matrix.m[i] = FloatAt(movie, at + B::kRecordMatrix + 4 * i);
        LumoColourTransform cxform;
        for (uint32_t i = 0; i < 8; ++i) cxform.m[i] = FloatAt(movie, at + B::kRecordColour + 4 * i);
        button->displayList.PlaceCharacter(nullptr, static_cast<int32_t>(r), character, nullptr, this, false, -1,
                                           &cxform, &matrix, nullptr, 0.0f);
    }
}
