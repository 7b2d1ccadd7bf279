// The player's root list, loaded-movie instance data and stage services.
#include "lumo/lumoplayerstage.h"

#include <string>

#include "lumo/lumogc.h"
#include "lumo/lumoloader.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumovaluepools.h"

namespace {

// The player's root list; null outside the player's life.
LumoDisplayList* RootList() { return gpPool && gpPool->rootList.GetState() ? &gpPool->rootList : nullptr; }

}  // namespace

LumoAnimationInstData::LumoAnimationInstData() { pMembers = LumoNewMemberTable(); }

// Even during destruction the call below reaches this class's ReleaseChildren, which skips a list
// that has already gone. The file member is released after this body, so the movie outlasts both
// the children and the member table.
LumoAnimationInstData::~LumoAnimationInstData() {
    // The instances first: their removal still finds this movie's members.
    ReleaseChildren();
    LumoFreeMemberTable(pMembers);
    pMembers = nullptr;
}

int32_t LumoGetFrameMarker(LumoCIH* instance) {
    const LumoSpriteInstBase* sprite = LumoGetSpriteData(instance);
    return sprite ? sprite->nFrameMarker : 0;
}

void LumoMakeEmptyLevel(LumoCIH* instance) {
    if (!instance) return;
    // Must come before the kind changes: LumoGetAnimationData recognises movie data by the
    // instance's kind and gives null for others, which makes the delete a no-op.
    delete LumoGetAnimationData(instance);
    instance->mpInstanceData = nullptr;
    instance->setVtblIndex(LumoVFT_CharLevelInst);
}

void LumoMakeAnimation(LumoCIH* instance, const LumoFilePtr& file) {
    // The earlier movie goes first, so the instance is a valid empty level while its new data is
    // built.
    LumoMakeEmptyLevel(instance);
    auto* data = new LumoAnimationInstData;
    if (!data) return;  // no memory: the target stays an empty level
    data->file = file;
    // A file that has no movie leaves the character null.
    data->pCharacter = data->GetMovie() ? data->GetMovie()->MainCharacter() : nullptr;
    data->nFlags |= LumoAnimationInstData::kLoadEventPending;
    // Stored as the base pointer because LumoGetAnimationData casts back through
    // LumoCharacterInst; the two casts have to agree.
    instance->mpInstanceData = static_cast<LumoCharacterInst*>(data);
    // Set last, since this kind tells readers that mpInstanceData holds movie data.
    instance->setVtblIndex(LumoVFT_CharAnimationInst);
}

LumoCIH* LumoReplaceZombie(LumoCIH* zombie) {
    auto* level = new LumoCIH(LumoVFT_CharLevelInst, zombie->mName, zombie->mpParent);
    level->SetDepth(zombie->GetDepth());
    level->mpPrevSibling = zombie->mpPrevSibling;
    level->mpNextSibling = zombie->mpNextSibling;
    // The neighbours are pointed at the new level, which takes the zombie's exact place in the
    // sibling order.
    if (level->mpPrevSibling) level->mpPrevSibling->mpNextSibling = level;
    if (level->mpNextSibling) level->mpNextSibling->mpPrevSibling = level;
    level->AddGCRoot();
    // With a parent, scripts reach the instance by its member name, so that entry must now lead to
    // the new level.
    if (zombie->mpParent) {
        if (LumoNativeHash* members = LumoGetStageServices().GetPropertyTable(zombie->mpParent))
            members->Set(&zombie->mName, level);
    } else {
        // A root entry: the list takes a reference to the new level; the
        // zombie keeps its own until the collector finds it unreachable.
        level->AddRef();
        zombie->RemoveGCRoot();
    }
    // Detached only now, since the steps above still read the zombie's parent and neighbours.
    zombie->SetParent(nullptr);
    zombie->mpPrevSibling = zombie->mpNextSibling = nullptr;
    return level;
}

LumoCIH* LumoRootListHead() { return RootList() ? RootList()->First() : nullptr; }

void LumoClearRootList() {
    if (!RootList()) return;
    LumoDisplayList& list = *RootList();
    // The head is read afresh on each pass because Unlink takes it off the list; the loop ends
    // when none is left.
    while (LumoCIH* instance = list.First()) {
        list.Unlink(instance);
        // Destroyed here and not left to the last Release: a script reference may keep the
        // instance alive, and the movie must still go. The pointer is then cleared for such a
        // survivor.
        delete LumoGetAnimationData(instance);
        instance->mpInstanceData = nullptr;
        // A level that became a zombie gave its root up when the zombies
        // were removed; the others still hold the list's.
        if (instance->getGCRoot() > 0) instance->RemoveGCRoot();
        // Drops the list's reference, the one GetLevel or LumoReplaceZombie gave it.
        instance->Release();
    }
    list.Destroy();
}

// Creates a missing level on demand as an empty one, so asking for a level changes the root list;
// only a negative number or a missing list gives null.
LumoCIH* LumoPlayerStage::GetLevel(int32_t level) {
    LumoDisplayList* list = RootList();
    if (!list || level < 0) return nullptr;
    LumoCIH* prev = nullptr;
    if (LumoCIH* found = list->FindItem(level, nullptr, &prev)) return found;
    // Level 3 is named "_level3".
    const std::string name = "_level" + std::to_string(level);
    auto* instance = new LumoCIH(LumoVFT_CharLevelInst, ZuString(name.c_str()), nullptr);
    // A level has no parent through which the collector could reach it, so it is a root itself
    // until LumoClearRootList or LumoReplaceZombie takes that away.
    instance->AddGCRoot();
    list->InsertAtDepth(level, instance);  // the list's reference
    return instance;
}

const char* LumoPlayerStage::GetMovieName(LumoCIH* instance) {
    const LumoAnimationInstData* data = LumoGetAnimationData(instance);
    // Gives an empty string, not null, for an instance that shows no loaded movie.
    return data && data->file ? data->file->GetName().c_str() : "";
}

int32_t LumoPlayerStage::GetCurrentFrame(LumoCIH* sprite) {
    const int32_t* frame = LumoSpriteFrame(sprite);
    // -1 also stands for an instance that has no frame counter.
    return frame ? *frame : -1;
}

void LumoPlayerStage::SetPlaying(LumoCIH* sprite, bool playing) {
    // An instance without sprite flags is left alone, and IsPlaying answers false for it.
    if (uint32_t* flags = LumoSpriteFlags(sprite)) {
        if (playing)
            *flags |= LumoSpriteInstBase::kPlaying;
        else
            *flags &= ~LumoSpriteInstBase::kPlaying;
    }
}

int32_t LumoPlayerStage::GetPlayerTime() { return gpPool ? gpPool->nPlayerTime : 0; }

bool LumoPlayerStage::IsPlaying(LumoCIH* sprite) {
    const uint32_t* flags = LumoSpriteFlags(sprite);
    return flags && (*flags & LumoSpriteInstBase::kPlaying) != 0;
}

LumoNativeHash* LumoPlayerStage::GetPropertyTable(LumoCIH* instance) {
    if (!instance || instance->getVtblIndex() == LumoVFT_CharLevelInst) return nullptr;
    const LumoCharacterInst* data = LumoGetInstanceData(instance);
    // Once the data is marked released its table is hidden, even if the pointer is still set.
    return data && !data->bReleased ? data->pMembers : nullptr;
}

LumoNativeHash* LumoPlayerStage::GetButtonPropertyTable(LumoCIH* instance) {
    return instance && instance->getVtblIndex() == LumoVFT_CharButtonInst ? GetPropertyTable(instance) : nullptr;
}

// The last argument of UpdateActionFlag has the opposite sense: raising the bit passes false,
// clearing it passes true. An instance without a table is skipped.
void LumoPlayerStage::SetEventHandlerFlag(LumoCIH* instance, const ZuString& name, bool set) {
    // The table's own update skips instance owners: the stage answers for them.
    if (LumoNativeHash* members = instance ? instance->GetPropertyTable() : nullptr)
        members->UpdateActionFlag(nullptr, &name, !set);
}

void LumoPlayerStage::LoadMovie(const char* name, const char* target) {
    // Ignored once shutdown has deleted the loader.
    if (gpLumoLoader) gpLumoLoader->LoadMovieInto(name, target);
}
