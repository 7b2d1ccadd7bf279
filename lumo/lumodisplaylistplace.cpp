// Display lists: creating instances and applying timeline placements.
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>

#include "lumo/lumoclip.h"
#include "lumo/lumodisplaylist.h"

#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostacks.h"
#include "lumo/movie_format.h"

namespace F = LumoMovieFormat;

namespace {

constexpr uint32_t kNoKind = 3;  // a kind no instance has
// Depths from here up belong to instances that scripts placed.
constexpr int32_t kScriptDepthBase = 16384;

// The kinds that play a timeline of their own as a display-list item: a
// movie clip, and a movie loaded into one (the game loads a screen's tabs so).
bool IsTimelineKind(uint32_t kind) { return kind == LumoVFT_CharSpriteInst || kind == LumoVFT_CharAnimationInst; }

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

// The value kind of the instances a character type makes; kNoKind for types
// without instances.
uint32_t InstanceKindOf(uint32_t type) {
    switch (type) {
    case F::LumoCharacterType_MorphShape: return LumoVFT_CharMorphInst;
    case F::LumoCharacterType_StaticText: return LumoVFT_CharStaticTextInst;
    default: return CharacterTypeToValueKind(type);
    }
}

// The parent's current frame when it has a timeline, else -1.
int32_t ParentFrame(LumoCIH* parent) {
    const LumoSpriteInstBase* sprite = LumoGetSpriteData(parent);
    return sprite ? sprite->nFrame : -1;
}

float FloatAt(const LumoMovie* movie, uint32_t offset) { return std::bit_cast<float>(movie->Word(offset)); }

// A character shown inside an instance of itself, at any depth, would place
// itself again at once (a button's state) or on every frame (a clip's
// timeline), and a long chain of distinct characters nests as deep as the
// movie makes it: both are faults of the movie, reported and refused.
bool MayPlaceIn(LumoCIH* parent, const LumoCharDef* character) {
    const char* movie = character->pMovie ? character->pMovie->mName.c_str() : "";
    int32_t nesting = 0;
    for (LumoCIH* at = parent; at; at = at->mpParent) {
        const LumoCharacterInst* data = LumoGetCharacterInst(at);
        if (data && data->pCharacter == character) {
            LumoDebugPrintf(1, "Lumo: %s places character %d inside an instance of itself; refused\n", movie,
                            character->nIndex);
            return false;
        }
        if (++nesting > kMaxPlaceNesting) {
            LumoDebugPrintf(1, "Lumo: %s places character %d more than %d instances deep; refused\n", movie,
                            character->nIndex, kMaxPlaceNesting);
            return false;
        }
    }
    return true;
}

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

uint32_t ButtonConditionsToClipEvents(uint32_t conditions) {
    static constexpr uint32_t kMap[][2] = {
        {0x01, LumoCIH::kEventRollOver},  {0x02, LumoCIH::kEventRollOut},   {0x04, LumoCIH::kEventPress},
        {0x08, LumoCIH::kEventRelease},   {0x10, LumoCIH::kEventDragOut},   {0x20, LumoCIH::kEventDragOver},
        {0x40, LumoCIH::kEventReleaseOutside},
    };
    uint32_t events = 0;
    for (const auto& m : kMap)
        if (conditions & m[0]) events |= m[1];
    return events;
}

LumoCIH* LumoDisplayList::CreateInstance(int32_t nDepth, const LumoCharDef* character, const ZuString* name,
                                         LumoCIH* parent, bool replace, int32_t nClipDepth, bool* isNew) {
    LUMO_CHECK_MSG(parent, nullptr, "pParent");
    LUMO_CHECK_MSG(character, nullptr, "pCharacter");
    if (isNew) *isNew = false;
    // Refused before the list changes: what the depth shows stays.
    LUMO_CHECK_MSG(InstanceKindOf(character->eType) != kNoKind, nullptr, "NOT_REACHED");
    if (!MayPlaceIn(parent, character)) return nullptr;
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
    } else if (item && LumoIsListKind(item->getVtblIndex()) &&
               item->getVtblIndex() != InstanceKindOf(character->eType)) {
        // A live instance of another kind cannot take the character: its
        // data would be read as the character's kind (a shape's record as
        // a clip's timeline). The placement replaces it.
        RemoveItem(item);
    } else if (item) {
        reuse = item;
        create = false;
    }

    if (create) {
        LumoCharacterInst* data = NewInstanceData(character->eType);
        const uint32_t valueKind = InstanceKindOf(character->eType);
        if (!data) {
            if (reuse) reuse->setIsDefined(false);
            LUMO_CHECK_MSG(false, nullptr, "NOT_REACHED");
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
    // A new field shows its variable, or gives the variable its initial text.
    if (create && item->getVtblIndex() == LumoVFT_CharTextInst)
        BindVariable(static_cast<LumoTextInst*>(LumoGetCharacterInst(item)), parent);
    // A new clip's first frame (a new button's first state) runs when the
    // new instances are processed, unless its parent's advance gets to it first.
    const uint32_t kind = item->getVtblIndex();
    if (create && gpPool && (kind == LumoVFT_CharSpriteInst || kind == LumoVFT_CharButtonInst))
        gpPool->AddNewInstance(item);
    return item;
}

namespace {
// A new button joins the stage's button set. A new sprite listens to the
// timeline events of its clip actions, joins the input set when one of them
// needs keys, and is told it was initialised and constructed.
void RegisterInstanceEvents(LumoCIH* item) {
    if (item->getVtblIndex() == LumoVFT_CharButtonInst) {
        if (gpPool) gpPool->AddToButtonSet(item);
        return;
    }
    if (item->getVtblIndex() != LumoVFT_CharSpriteInst) return;
    auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item));
    const LumoMovie* movie = sprite && sprite->pCharacter ? sprite->pCharacter->pMovie : nullptr;
    if (!movie || !sprite->pClipActions) return;
    namespace C = F::ClipActions;
    uint32_t count, events;
    std::memcpy(&count, sprite->pClipActions + C::nCount, sizeof count);
    std::memcpy(&events, sprite->pClipActions + C::aEventActions, sizeof events);
    bool keys = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t flags = movie->Word(events + i * C::kEventSize + C::kEventFlags);
        if (flags & LumoCIH::kTimelineEvents) sprite->nClipEventMask |= flags;
        keys |= (flags & LumoCIH::kKeyEvents) != 0;
    }
    if (keys && gpPool) gpPool->AddToInputSet(item);
    constexpr uint32_t kCreation = LumoCIH::kEventInitialize | LumoCIH::kEventConstruct;
    sprite->nClipEventMask |= kCreation;
    // The code runs at once and may take the instance off the stage.
    item->FireClipEvent(LumoCIH::kEventInitialize, 0, true);
    if (!(sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item)))) return;
    item->FireClipEvent(LumoCIH::kEventConstruct, 0, true);
    if (!(sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item)))) return;
    sprite->nClipEventMask &= ~kCreation;
}

// Each named member of the init object, except the two links, is assigned
// to the item as a script would assign it.
void AssignInitObject(LumoCIH* item, LumoValue* initObject) {
    if (!initObject || initObject->isUndefined() || !initObject->ContainsNativeHashVirtual()) return;
    LumoNativeHash* table = initObject->GetPropertyTable();
    if (!table) return;
    for (HashItem* entry = table->FirstEntry(); entry; entry = table->NextEntry(entry)) {
        if (entry->mKey.IsEmpty() || entry->mKey == "__proto__" || entry->mKey == "prototype") continue;
        gLumoActionInterpreter.SetVariable(item, nullptr, entry->mKey, entry->mValue, true, false, true);
    }
}
}  // namespace

LumoCIH* LumoDisplayList::PlaceCharacter(LumoCIH* item, int32_t nDepth, const LumoCharDef* character,
                                         const ZuString* name, LumoCIH* parent, bool replace, int32_t nClipDepth,
                                         const LumoColourTransform* cxform, const LumoMatrix2D* matrix,
                                         const uint8_t* clipActions, float ratio, LumoValue* initObject) {
    LUMO_CHECK_MSG(character || item, nullptr, "pCharacter || pItem");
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
    // Held while its code runs: a script may take it off the stage, and
    // then no instance was placed.
    item->AddRef();
    if (isNew) RegisterInstanceEvents(item);
    if (item->isSpriteInstBase()) AssignInitObject(item, initObject);
    // Only a new clip is set up: a move must not reset its prototype or
    // run its class's constructor again.
    if (isNew && item->isSpriteInstBase() && !item->isUndefined()) item->InitInstance();
    const bool placed = !item->isUndefined();
    item->Release();
    return placed ? item : nullptr;
}

LumoCIH* LumoDisplayList::PlaceCharacterPacked(LumoCIH* item, int32_t nDepth, const LumoCharDef* character,
                                               const ZuString* name, LumoCIH* parent, bool replace, int32_t nClipDepth,
                                               const uint32_t* packedColour, const LumoMatrix2D* matrix,
                                               const uint8_t* clipActions, float ratio) {
    LumoColourTransform cxform;
    if (packedColour) cxform = ColourTransformFromBytes(packedColour[0], packedColour[1]);
    return PlaceCharacter(item, nDepth, character, name, parent, replace, nClipDepth, packedColour ? &cxform : nullptr,
                          matrix, clipActions, ratio);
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
    const uint32_t colour[2] = {movie->Word(control + P::mColour), movie->Word(control + P::mColour + 4)};
    const uint32_t actions = movie->Word(control + P::pActions);
    const uint8_t* clipActions = (flags & P::kHasClipActions) && actions ? movie->pImage + actions : nullptr;
    const uint32_t* pColour = (flags & P::kHasColour) ? colour : nullptr;
    const LumoMatrix2D* pMatrix = (flags & P::kHasMatrix) ? &matrix : nullptr;
    const float ratio = (flags & P::kHasRatio) ? FloatAt(movie, control + P::fRatio) : 0.0f;
    if (item)
        return PlaceCharacterPacked(item, depth, nullptr, nullptr, parent, false, -1, pColour, pMatrix, clipActions, ratio);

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
    return PlaceCharacterPacked(nullptr, depth, character, (flags & P::kHasName) ? &name : nullptr, parent, false,
                                static_cast<int32_t>(movie->Word(control + P::nClipDepth)), pColour, pMatrix,
                                clipActions, ratio);
}

void LumoDisplayList::RemoveObject(const LumoMovie* movie, uint32_t control) {
    LUMO_CHECK(movie, );
    RemoveAtDepth(static_cast<int32_t>(movie->Word(control + F::Control::nWord)));
}

namespace {

// The controls of a timeline's frame: their count and the array of their
// offsets; none for a frame outside the timeline.
struct FrameControls {
    FrameControls(const LumoMovie* movie, uint32_t timeline, int32_t frame) : pMovie(movie) {
        if (!movie) return;
        const uint32_t frames = movie->FrameCountOf(timeline);
        if (frame < 0 || static_cast<uint32_t>(frame) >= frames) return;
        const uint32_t at =
            movie->Word(timeline + F::Timeline::aFrames) + static_cast<uint32_t>(frame) * F::Frame::kSize;
        nCount = movie->Word(at + F::Frame::nControls);
        nArray = movie->Word(at + F::Frame::apControls);
    }
    uint32_t Control(uint32_t i) const { return pMovie->Word(nArray + 4 * i); }
    uint32_t Type(uint32_t i) const { return pMovie->Word(Control(i) + F::Control::eType); }
    const LumoMovie* pMovie;
    uint32_t nCount = 0;
    uint32_t nArray = 0;
};

// Runs an init-action control's stream on the target, marked as run first
// so that code it runs cannot enter it again.
void RunInitControl(const LumoMovie* movie, uint32_t control, LumoCIH* target, const char* name) {
    movie->ranInitActions.insert(control);
    LumoActionInterpreter& in = gLumoActionInterpreter;
    const int32_t before = in.stack.GetSize();
    LumoActionsInfo info;
    info.pContext = target;
    info.szName = name;
    info.nKind = LumoFrameKind_InitActions;
    LumoValue** mark = in.BeginNamedActions(info);
    in.RunStream(movie->pImage + movie->Word(control + F::Control::aInitActionStream), target, -1,
                 target ? LumoGetAnimationData(target->GetTop()) : nullptr);
    in.EndNamedActions(mark, info);
    LUMO_ASSERT_MSG(in.stack.GetSize() == before, "nStackSizePre == nStackSizePost");
}

// The init-action control of a sprite index in frame 0 of the main
// timeline, or 0; the index is made once per load.
uint32_t InitActionOf(const LumoMovie* movie, uint32_t index) {
    if (!movie->bInitActionsIndexed) {
        movie->bInitActionsIndexed = true;
        const FrameControls frame0(movie, movie->nMain, 0);
        for (uint32_t i = 0; i < frame0.nCount; ++i)
            if (frame0.Type(i) == F::LumoControlType_InitAction)
                movie->initActionOf.emplace(movie->Word(frame0.Control(i) + F::Control::nInitSprite),
                                            frame0.Control(i));
    }
    const auto found = movie->initActionOf.find(index);
    return found == movie->initActionOf.end() ? 0 : found->second;
}

// The class packages: every "__Packages." export's init action, in export
// order, until an export that already ran.
void RunPackages(const LumoMovie* movie, LumoCIH* target) {
    const uint32_t main = movie->nMain;
    const uint32_t count = movie->Word(main + F::Animation::nExports);
    const uint32_t table = movie->Word(main + F::Animation::aExports);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = table + i * F::Export::kSize;
        if (movie->ranPackages.count(record)) break;
        if (!std::strstr(movie->Text(movie->Word(record + F::Export::szName)), "__Packages.")) continue;
        movie->ranPackages.insert(record);
        const uint32_t control = InitActionOf(movie, movie->Word(record + F::Export::nID));
        if (control && !movie->ranInitActions.count(control))
            RunInitControl(movie, control, target, "LumoImported_Init_Actions");
    }
}

void RunInitActionOf(const LumoMovie* movie, uint32_t index, LumoCIH* target) {
    const uint32_t control = InitActionOf(movie, index);
    if (!control || movie->ranInitActions.count(control)) return;
    RunPackages(movie, target);
    if (!movie->ranInitActions.count(control)) RunInitControl(movie, control, target, "LumoImported_Init_Actions");
}

// The timeline record the instance shows, in `movie`; 0 for none.
uint32_t OwnTimeline(LumoCIH* instance, const LumoMovie* movie);

}  // namespace

void LumoAnimation::RunInitActionsFor(const LumoMovie* movie, LumoCIH* pCIH, uint32_t index) {
    if (!movie || index >= movie->apCharacters.size()) return;
    const LumoMovie* chosen = movie;
    uint32_t timeline = OwnTimeline(pCIH, movie);
    const LumoCharDef* def = movie->apCharacters[index];
    if (def && def->pMovie && def->pMovie != movie) {
        // An import: its init actions live in the exporting file.
        chosen = def->pMovie;
        // Only a clip has a timeline to read.
        timeline = def->eType == F::LumoCharacterType_Sprite ? def->nOffset : 0;
        if (def->nIndex < 0) return;
        index = static_cast<uint32_t>(def->nIndex);
    }
    // Frame 0's placements of a timeline need their init actions once per
    // load; later placements find the timeline done.
    if (timeline && chosen->scannedTimelines.insert(timeline).second) {
        const FrameControls frame0(chosen, timeline, 0);
        for (uint32_t i = 0; i < frame0.nCount; ++i) {
            if (frame0.Type(i) != F::LumoControlType_PlaceObject2) continue;
            const uint32_t control = frame0.Control(i);
            if (!(chosen->Word(control + F::PlaceObject2::nFlags) & F::PlaceObject2::kHasCharacter)) continue;
            RunInitActionOf(chosen, chosen->Word(control + F::PlaceObject2::nCharacter), pCIH);
        }
    }
    RunInitActionOf(chosen, index, pCIH);
}

void LumoDoFrameControls(const LumoMovie* movie, uint32_t timeline, int32_t frame, LumoDisplayList* list,
                         LumoCIH* parent) {
    LUMO_CHECK(movie && list && parent, );
    const FrameControls controls(movie, timeline, frame);
    // Every init action of the frame that has not run runs before any of its placements.
    for (uint32_t i = 0; i < controls.nCount; ++i) {
        if (controls.Type(i) != F::LumoControlType_InitAction) continue;
        const uint32_t control = controls.Control(i);
        if (!movie->ranInitActions.count(control)) RunInitControl(movie, control, parent, "LumoDoFrameControls");
    }
    for (uint32_t i = 0; i < controls.nCount; ++i) {
        // Code run by a placement may have taken the owner off the stage.
        if (LumoGetDisplayList(parent) != list) return;
        const uint32_t control = controls.Control(i);
        const uint32_t word = movie->Word(control + F::Control::nWord);
        switch (controls.Type(i)) {
        case F::LumoControlType_Action:
        case F::LumoControlType_FrameLabel:
        case F::LumoControlType_InitAction: break;
        case F::LumoControlType_PlaceObject2:
            if (movie->Word(control + F::PlaceObject2::nFlags) & F::PlaceObject2::kHasCharacter) {
                LumoAnimation::RunInitActionsFor(movie, parent, movie->Word(control + F::PlaceObject2::nCharacter));
                if (LumoGetDisplayList(parent) != list) return;
            }
            list->ApplyPlaceObject2(movie, control, parent);
            break;
        case F::LumoControlType_RemoveObject: list->RemoveObject(movie, control); break;
        case F::LumoControlType_BackgroundColour:
            if (!LumoIsBackgroundColourSet()) {
                if (gLumoFuncs.pfnSetBackgroundColour) gLumoFuncs.pfnSetBackgroundColour(word);
                LumoSetBackgroundColourSet(true);
            }
            break;
        case F::LumoControlType_StartSound:
            if (gLumoFuncs.pfnStartSound && word < movie->apCharacters.size() && movie->apCharacters[word])
                gLumoFuncs.pfnStartSound(movie->apCharacters[word]->hHandle, 0);
            break;
        case F::LumoControlType_SoundStream: LumoDebugPrintf(3, "warning: soundstream level is always 0\n"); break;
        default: LUMO_REPORT("NOT_REACHED"); break;
        }
    }
}

namespace {

// Calls `each` with the stream of every action control of the frame, in
// order; nothing for a frame outside the timeline.
template <typename Each>
void ForEachFrameAction(const LumoMovie* movie, uint32_t timeline, int32_t frame, Each each) {
    if (!movie) return;
    const uint32_t frames = movie->FrameCountOf(timeline);
    if (frame < 0 || static_cast<uint32_t>(frame) >= frames) return;
    const uint32_t at = movie->Word(timeline + F::Timeline::aFrames) + static_cast<uint32_t>(frame) * F::Frame::kSize;
    const uint32_t count = movie->Word(at + F::Frame::nControls);
    const uint32_t controls = movie->Word(at + F::Frame::apControls);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t control = movie->Word(controls + 4 * i);
        if (movie->Word(control + F::Control::eType) == F::LumoControlType_Action)
            each(movie->pImage + movie->Word(control + F::Control::aActionStream));
    }
}

}  // namespace

void LumoQueueEnteredFrame(const LumoMovie* movie, uint32_t timeline, LumoCIH* sprite, int32_t* marker,
                           int32_t frame) {
    // Negative while queued: the records run only while the sprite still shows the frame.
    *marker = -frame;
    movie->QueueFrameActions(timeline, sprite, frame);
    *marker = frame;
}

int32_t LumoMovie::QueueFrameActions(uint32_t timeline, LumoCIH* sprite, int32_t frame) const {
    LUMO_CHECK(sprite && gpPool, frame);
    const uint32_t input = gpPool->nCurrentInputWord;
    ForEachFrameAction(this, timeline, frame, [&](const uint8_t* stream) {
        gpPool->actionPool.PushBackActions(stream, sprite, LumoFrameKind_FrameActions, input);
    });
    return frame;
}

void LumoFrameActions(const LumoMovie* movie, uint32_t timeline, LumoCIH* sprite, int32_t frame) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    void* animation = sprite ? LumoGetAnimationData(sprite->GetTop()) : nullptr;
    ForEachFrameAction(movie, timeline, frame, [&](const uint8_t* stream) {
        LumoActionsInfo info;
        info.pContext = sprite;
        info.szName = "LumoFrameActions";
        info.nKind = LumoFrameKind_FrameActions;
        LumoValue** mark = in.BeginNamedActions(info);
        in.RunStream(stream, sprite, -1, animation);
        in.EndNamedActions(mark, info);
    });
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
    const uint32_t frames = FrameCountOf(timeline);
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
    // A placement without a character moves what the depth holds; one over
    // a removal (which a well-formed timeline never has) starts a new item.
    const bool move = same && type == F::LumoControlType_PlaceObject2 && !(flags & P::kHasCharacter);
    LUMO_ASSERT_MSG(!move || items[at].eType == F::LumoControlType_PlaceObject2,
                    "pItem->pControl->eType == LumoControlType_PlaceObject2");
    const bool merge = move && items[at].eType == F::LumoControlType_PlaceObject2;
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
            info.aColour[0] = pMovie->Word(control + P::mColour);
            info.aColour[1] = pMovie->Word(control + P::mColour + 4);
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
    return PlaceCharacterPacked(nullptr, control.nDepth, info.pCharacter,
                                (info.nFlags & F::PlaceObject2::kHasName) ? &name : nullptr, controls.GetOwner(), true,
                                info.nClipDepth, info.bHasColour ? info.aColour : nullptr,
                                info.bHasMatrix ? &info.matrix : nullptr, info.pClipActions, info.fRatio);
}

namespace {

// A kept item takes the control's transform unless a script set its own.
void TakeTransform(LumoCIH* item, const LumoControlInfo& info) {
    if (item->GetChangedByScript()) return;
    if (info.bHasColour) item->mColour = ColourTransformFromBytes(info.aColour[0], info.aColour[1]);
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
    // Creating, replacing and removing run clip code, which may remove any
    // item, or the owner and this list with it: the owner is held and
    // checked, and the walk resumes by depth when its next item went.
    LumoCIH* owner = controls.GetOwner();
    if (owner) owner->AddRef();
    auto alive = [&] { return !owner || LumoGetDisplayList(owner) == this; };
    auto firstFrom = [&](int32_t depth) {
        LumoCIH* at = First();
        while (at && at->GetDepth() < depth) at = at->mpNextSibling;
        return at;
    };
    // Runs the step with `resume` held; then `resume` if still linked, else
    // the first item at or past its depth. Null once the list is gone.
    auto after = [&](LumoCIH* resume, auto step) -> LumoCIH* {
        if (!resume) {
            step();
            return nullptr;
        }
        const int32_t depth = resume->GetDepth();
        resume->AddRef();
        step();
        LumoCIH* next = !alive() ? nullptr : resume->mpPrevSibling ? resume : firstFrom(depth);
        resume->Release();
        return next;
    };
    size_t c = 0;
    auto createBelow = [&](int32_t depth) {
        for (; c < items.size() && items[c].nDepth < depth && alive(); ++c) CreateFromControl(controls, items[c]);
    };
    LumoCIH* item = First();
    while (item) {
        LumoCIH* next = item->mpNextSibling;
        if (item->GetDepth() >= kScriptDepthBase) {
            createBelow(kScriptDepthBase);
            LUMO_ASSERT_MSG(c == items.size() || !alive(), "pNewControl == NULL");
            c = items.size();
            break;
        }
        if (item->isUndefined()) {
            item = next;
            continue;
        }
        if (c == items.size() || item->GetDepth() < items[c].nDepth) {
            item = keep ? next : after(next, [&] { RemoveItem(item); });
            continue;
        }
        if (items[c].nDepth < item->GetDepth()) {
            item = after(item, [&] { createBelow(item->GetDepth()); });  // the same item again
            continue;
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
            item = after(next, [&] { RemoveItem(item); });
        } else {
            const LumoCharacterInst* data = LumoGetCharacterInst(item);
            const LumoControlInfo& info = control.info;
            const bool matches =
                item->getVtblIndex() == LumoVFT_CharAnimationInst ||
                (data && data->nPlaceFrame == info.nFrame &&
                 (!info.pCharacter ||
                  (item->getVtblIndex() == CharacterTypeToValueKind(info.pCharacter->eType) &&
                   data->pCharacter == info.pCharacter)));
            if (matches) {
                TakeTransform(item, info);
                item = next;
            } else {
                item = after(next, [&] { ReplaceFromControl(item, controls, control); });
            }
        }
    }
    if (alive()) createBelow(INT32_MAX);
    if (owner) owner->Release();
}

namespace {
// What a frame jump works on: a movie clip's character timeline or a
// loaded movie's main one.
struct TimelineOf {
    explicit TimelineOf(LumoCIH* instance) {
        LumoSpriteInstBase* data = instance && !instance->isUndefined() ? LumoGetSpriteData(instance) : nullptr;
        if (!data) return;
        if (LumoAnimationInstData* loaded = LumoGetAnimationData(instance)) {
            if (!loaded->GetMovie()) return;
            movie = loaded->GetMovie();
            timeline = movie->nMain;
        } else {
            if (!data->pCharacter || !data->pCharacter->pMovie) return;
            movie = data->pCharacter->pMovie;
            timeline = data->pCharacter->nOffset;
        }
        pFrame = &data->nFrame;
        pMarker = &data->nFrameMarker;
        pList = &data->displayList;
    }
    const LumoMovie* movie = nullptr;
    uint32_t timeline = 0;
    int32_t* pFrame = nullptr;
    int32_t* pMarker = nullptr;
    LumoDisplayList* pList = nullptr;
};

// The character whose timeline the instance shows (its frame labels).
const LumoCharDef* TimelineCharacter(LumoCIH* instance) {
    const LumoSpriteInstBase* data = instance && !instance->isUndefined() ? LumoGetSpriteData(instance) : nullptr;
    return data ? data->pCharacter : nullptr;
}
}  // namespace

namespace {
uint32_t OwnTimeline(LumoCIH* instance, const LumoMovie* movie) {
    const TimelineOf t(instance);
    return t.movie == movie ? t.timeline : 0;
}
}  // namespace

int32_t LumoFindFrameLabel(LumoCIH* clip, const char* label) {
    return LumoMovie::GetFrameOfLabel(TimelineCharacter(clip), label);
}

void LumoCallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) {
    const TimelineOf t(clip);
    if (t.movie) LumoFrameActions(t.movie, t.timeline, on, frame);
}

int32_t* LumoSpriteFrame(LumoCIH* sprite) {
    LumoSpriteInstBase* data = LumoGetSpriteData(sprite);
    return data ? &data->nFrame : nullptr;
}

uint32_t* LumoSpriteFlags(LumoCIH* sprite) {
    LumoSpriteInstBase* data = LumoGetSpriteData(sprite);
    return data ? &data->nFlags : nullptr;
}

void LumoGotoFrame(LumoCIH* sprite, int32_t frame) {
    const TimelineOf t(sprite);
    if (!t.movie) return;
    const int32_t frames = static_cast<int32_t>(t.movie->FrameCountOf(t.timeline));
    const int32_t current = *t.pFrame;
    if (frame < 0 || frame >= frames || frame == current) return;
    *t.pFrame = frame;
    if (frame == current + 1) {
        LumoDoFrameControls(t.movie, t.timeline, frame, t.pList, sprite);
    } else {
        // Forward from the frame shown (its placements are in the list
        // already), backward from frame 0; one pass over the list.
        const bool forward = frame > current;
        LumoControlList controls(t.movie, sprite);
        t.movie->CollectFrameControls(t.timeline, forward ? current : 0, frame, &controls);
        t.pList->ApplyControlList(controls, forward);
    }
    // Code run by the placements may have taken the sprite off the stage.
    const TimelineOf after(sprite);
    if (!after.movie) return;
    // A jump's actions run whatever the sprite shows when they are drained.
    *after.pMarker = frame;
    after.movie->QueueFrameActions(after.timeline, sprite, frame);
}

bool LumoFireFrameEvents(LumoCIH* sprite, uint32_t* flags) {
    const void* before = sprite->mpInstanceData;
    const bool loadPending = (*flags & LumoSpriteInstBase::kLoadEventPending) != 0;
    if ((!loadPending || sprite->isAnimationInst()) && sprite->HasClipEventListener(LumoCIH::kEventEnterFrame))
        sprite->FireClipEvent(LumoCIH::kEventEnterFrame, 0, true);
    if (sprite->mpInstanceData != before) return false;
    if (loadPending) {
        *flags &= ~LumoSpriteInstBase::kLoadEventPending;
        sprite->FireClipEvent(LumoCIH::kEventLoad, 0, true);
    }
    return sprite->mpInstanceData == before;
}

void LumoAdvanceSprite(LumoCIH* sprite) {
    if (!sprite || !IsTimelineKind(sprite->getVtblIndex())) return;
    auto* data = static_cast<LumoSpriteInstBase*>(LumoGetInstanceData(sprite));
    if (!data || !data->pCharacter) return;
    if (g_advance.nNesting >= kMaxAdvanceNesting) {
        if (!g_advance.bNestingReported) {
            g_advance.bNestingReported = true;
            LUMO_REPORT("nNesting < kMaxAdvanceNesting");
        }
        return;
    }
    // A loaded movie plays its movie's main timeline.
    const LumoAnimationInstData* loaded = LumoGetAnimationData(sprite);
    const LumoMovie* movie = loaded ? loaded->GetMovie() : data->pCharacter->pMovie;
    const uint32_t timeline = loaded ? (movie ? movie->nMain : 0) : data->pCharacter->nOffset;
    data->nFrameMarker = 0;
    if ((data->nFlags & LumoSpriteInstBase::kPlaying) && movie) {
        const int32_t frames = static_cast<int32_t>(movie->FrameCountOf(timeline));
        const int32_t previous = data->nFrame;
        const int32_t next = data->bOwnsCharacter ? 0 : previous + 1;
        bool placed = true;
        if (frames <= 1) {
            data->nFrame = 0;
            placed = previous < 0;
            if (placed) LumoDoFrameControls(movie, timeline, 0, &data->displayList, sprite);
        } else if (next >= frames) {
            data->nFrame = 0;
            LumoRestartTimeline(movie, timeline, &data->displayList, sprite);
        } else if (next != previous) {
            data->nFrame = next;
            LumoDoFrameControls(movie, timeline, next, &data->displayList, sprite);
        } else {
            placed = false;
        }
        // Code run by the placements may have taken the sprite off the stage.
        if (placed && !(data = static_cast<LumoSpriteInstBase*>(LumoGetInstanceData(sprite)))) return;
        if (placed) LumoQueueEnteredFrame(movie, timeline, sprite, &data->nFrameMarker, data->nFrame);
    }
    if (!LumoFireFrameEvents(sprite, &data->nFlags)) return;
    data = static_cast<LumoSpriteInstBase*>(LumoGetInstanceData(sprite));
    if (!data) return;
    ++g_advance.nNesting;
    data->displayList.AdvanceChildren();
    --g_advance.nNesting;
}

namespace {
// The pass mark of an item that advances: clips, loaded movies and buttons;
// null for others.
uint32_t* AdvancePassOf(LumoCIH* item) {
    if (!item->getIsDefined()) return nullptr;
    if (IsTimelineKind(item->getVtblIndex()))
        if (auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetInstanceData(item))) return &sprite->nAdvancePass;
    if (item->getVtblIndex() == LumoVFT_CharButtonInst)
        if (auto* button = static_cast<LumoButtonInst*>(LumoGetCharacterInst(item))) return &button->nAdvancePass;
    return nullptr;
}
}  // namespace

void LumoRunFirstFrame(LumoCIH* sprite) {
    if (!sprite) return;
    // Called from outside the advance walk: the limit counts the sprite's
    // place in the tree, so a clip that places itself cannot grow the stage
    // without end one new instance at a time.
    int32_t nesting = -1;
    for (const LumoCIH* at = sprite->mpParent; at && nesting < kMaxAdvanceNesting; at = at->mpParent) ++nesting;
    const int32_t saved = g_advance.nNesting;
    g_advance.nNesting = nesting < 0 ? 0 : nesting;
    LumoAdvanceSprite(sprite);
    g_advance.nNesting = saved;
}

void LumoDisplayList::AdvanceChildren() {
    if (!pState || !First()) return;
    const uint32_t pass = ++g_advance.nPass;
    // The list lives in its owner's data, which a script removing the owner
    // frees: the walk ends when the data changes. The caller holds the
    // owner itself.
    LumoCIH* owner = First()->mpParent;
    const void* ownerData = owner ? owner->mpInstanceData : nullptr;
    LumoCIH* item = First();
    while (item) {
        uint32_t* mark = AdvancePassOf(item);
        if (!mark || *mark == pass) {
            item = item->mpNextSibling;
            continue;
        }
        *mark = pass;
        item->AddRef();  // held while it advances: scripts may remove it
        if (IsTimelineKind(item->getVtblIndex())) {
            LumoAdvanceSprite(item);
        } else if (g_advance.nNesting < kMaxAdvanceNesting) {
            // A button has no frames: only what it shows advances.
            ++g_advance.nNesting;
            static_cast<LumoButtonInst*>(LumoGetCharacterInst(item))->displayList.AdvanceChildren();
            --g_advance.nNesting;
        }
        // An item a script unlinked has no successor to trust: start over,
        // past the items this pass already advanced.
        const bool alive = !owner || owner->mpInstanceData == ownerData;
        const bool linked = item->mpPrevSibling != nullptr;
        LumoCIH* next = !alive ? nullptr : linked ? item->mpNextSibling : First();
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
        if (LumoGetCharacterInst(this) != button) return;  // a placement's code removed the button
    }
}
