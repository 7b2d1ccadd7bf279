// The script engine's display-list calls on the running player's stage.
#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"

namespace {

// The list an instance's children live in; the root list for a root entry.
LumoDisplayList* ListOf(LumoCIH* parent) {
    // Only FindAtDepth comes through here; PlaceClone and RemoveInstance take the parent's own
    // list and refuse a null parent.
    if (parent) return LumoGetDisplayList(parent);
    return gpPool ? &gpPool->rootList : nullptr;
}

}  // namespace

void LumoPlayerStage::GotoFrame(LumoCIH* sprite, int32_t frame) { LumoGotoFrame(sprite, frame); }

int32_t LumoPlayerStage::FindFrameLabel(LumoCIH* clip, const char* label) { return LumoFindFrameLabel(clip, label); }

void LumoPlayerStage::CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) {
    LumoCallFrameActions(clip, frame, on);
}

LumoDragState* LumoPlayerStage::GetDragState() { return gpPool ? &gpPool->drag : nullptr; }

void LumoPlayerStage::GetPointer(int32_t* x, int32_t* y) {
    // Either output may be null when the caller wants one coordinate; without a pool the position
    // reads as 0, 0.
    if (x) *x = gpPool ? gpPool->nPointerX : 0;
    if (y) *y = gpPool ? gpPool->nPointerY : 0;
}

LumoCIH* LumoPlayerStage::PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name,
                                     LumoValue* initObject) {
    LumoCharacterInst* from = LumoGetCharacterInst(source);
    LumoDisplayList* list = parent ? LumoGetDisplayList(parent) : nullptr;
    // Refused before anything is placed: a source without a character, a parent that is null or
    // has no display list, or a negative depth.
    if (!from || !from->pCharacter || !list || depth < 0) return nullptr;
    // The copy shows the same character record and keeps the source's clip depth; state that
    // belongs to one kind of instance is carried over below.
    LumoCIH* copy = list->PlaceCharacter(nullptr, depth, from->pCharacter, &name, parent, true, from->nClipDepth,
                                         nullptr, nullptr, nullptr, 0.0f, initObject);
    LumoCharacterInst* to = LumoGetCharacterInst(copy);
    // The casts below rely on both instances being of the same kind, so a copy of another kind, or
    // one without data, is returned as placed.
    if (!to || copy->getVtblIndex() != source->getVtblIndex()) return copy;
    if (source->getVtblIndex() == LumoVFT_CharSpriteInst) {
        // The copy listens to the same clip events and keeps a pending load.
        const auto* a = static_cast<LumoSpriteInstBase*>(from);
        auto* b = static_cast<LumoSpriteInstBase*>(to);
        // The pointer is shared, not duplicated: both clips refer to the same action records.
        b->pClipActions = a->pClipActions;
        b->nClipEventMask = a->nClipEventMask;
        // Only the pending-load bit is taken from the source, set or clear; the copy's other flags
        // stay as placement left them.
        b->nFlags = (b->nFlags & ~LumoSpriteInstBase::kLoadEventPending) |
                    (a->nFlags & LumoSpriteInstBase::kLoadEventPending);
        // A script-made clip's copy is script-made too and shares its record.
        if (a->bOwnsCharacter && !b->bOwnsCharacter) {
            b->bOwnsCharacter = 1;
            // One retain goes with each ownership flag raised here. A copy that already owned its
            // character is skipped, so it is not counted twice.
            LumoRetainRunTimeCharacter(b->pCharacter);
        }
    } else if (source->getVtblIndex() == LumoVFT_CharTextInst) {
        const auto* a = static_cast<LumoTextInst*>(from);
        auto* b = static_cast<LumoTextInst*>(to);
        // Same rule as for clips, but a text instance keeps its ownership mark as a bit in nFlags.
        if ((a->nFlags & LumoTextInst::kOwnsCharacter) && !(b->nFlags & LumoTextInst::kOwnsCharacter)) {
            b->nFlags |= LumoTextInst::kOwnsCharacter;
            LumoRetainRunTimeCharacter(b->pCharacter);
        }
    } else if (source->getVtblIndex() == LumoVFT_CharMorphInst) {
        // Without this the copy would keep the ratio it was placed with instead of showing the
        // source's current shape.
        static_cast<LumoMorphInst*>(to)->fRatio = static_cast<LumoMorphInst*>(from)->fRatio;
    }
    return copy;
}

LumoCIH* LumoPlayerStage::FindAtDepth(LumoCIH* parent, int32_t depth) {
    LumoDisplayList* list = ListOf(parent);
    // A list without state is not searched, so an instance whose children are gone answers null
    // like an empty depth.
    if (!list || !list->GetState() || depth < 0) return nullptr;
    LumoCIH* prev = nullptr;
    return list->FindItem(depth, nullptr, &prev);
}

void LumoPlayerStage::RemoveInstance(LumoCIH* instance) {
    // Levels leave through the loader (an empty movie name), not from here.
    if (!instance || !instance->mpParent) return;
    // Removed through the parent's list, the one that links it; a parent without a list makes this
    // a no-op.
    if (LumoDisplayList* list = LumoGetDisplayList(instance->mpParent)) list->RemoveItem(instance);
}

void LumoPlayerStage::RegisterNewInstances() {
    if (gpPool) gpPool->ProcessNewInstances();
}
