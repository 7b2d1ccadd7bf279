#pragma once

// What the player keeps of its stage until the display list is built: the
// root list of level and loaded-movie instances by depth, the data of an
// instance that shows a loaded movie, and the stage services that answer
// the script engine from them. Player thread only.

#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumodisplaylist.h"

class LumoMovie;

// The data of an instance showing a loaded movie (kind 18): a movie clip's
// data (frame, flags, marker, the instances its timeline placed, its member
// table) whose character is the movie's main one, with the movie's time
// accumulator and its file.
class LumoAnimationInstData : public LumoSpriteInstBase {
public:
    LumoAnimationInstData();
    // The instances and members go before the file, whose movie they show.
    ~LumoAnimationInstData() override;
    // The list may have gone already: a movie's instances go when it unloads.
    void ReleaseChildren() override {
        if (displayList.GetState()) displayList.Destroy();
    }

    uint32_t nTimeAccumulator = 0;
    LumoFilePtr file;

    LumoMovie* GetMovie() const { return file ? file->GetMovie() : nullptr; }
};

// The animation data of an instance that shows a movie; null for any other.
inline LumoAnimationInstData* LumoGetAnimationData(LumoCIH* instance) {
    if (!instance || instance->getVtblIndex() != LumoVFT_CharAnimationInst) return nullptr;
    return static_cast<LumoAnimationInstData*>(static_cast<LumoCharacterInst*>(instance->mpInstanceData));
}
// The sprite's frame marker, which queued actions keep; 0 for other kinds.
int32_t LumoGetFrameMarker(LumoCIH* instance);
// Makes an instance an empty level: its movie data (if any) destroyed.
void LumoMakeEmptyLevel(LumoCIH* instance);
// Makes an instance show the file's movie: kind 18, frame -1, load event pending.
void LumoMakeAnimation(LumoCIH* instance, const LumoFilePtr& file);

// A zombie kept alive by script references gives its place to a new empty
// level: same parent, depth, name and neighbours, the parent's member of
// that name, a collector root. The zombie is detached. Returns the new level.
LumoCIH* LumoReplaceZombie(LumoCIH* zombie);

// The root list: instances with no parent, by ascending depth.
LumoCIH* LumoRootListHead();
// Every root instance leaves: movie data destroyed, root and reference dropped.
void LumoClearRootList();

// The services the running player installs for the script engine.
class LumoPlayerStage : public LumoStageServices {
public:
    LumoCIH* GetLevel(int32_t level) override;
    const char* GetMovieName(LumoCIH* instance) override;
    int32_t GetCurrentFrame(LumoCIH* sprite) override;
    void SetPlaying(LumoCIH* sprite, bool playing) override;
    bool IsPlaying(LumoCIH* sprite) override;
    // A level has none; else the instance data's, until its members are released.
    LumoNativeHash* GetPropertyTable(LumoCIH* instance) override;
    LumoNativeHash* GetButtonPropertyTable(LumoCIH* instance) override;
    // Raises or clears the member table's mask bit of a handler name.
    void SetEventHandlerFlag(LumoCIH* instance, const ZuString& name, bool set) override;
    void LoadMovie(const char* name, const char* target) override;
    // The pool's clock; 0 outside the player's life.
    int32_t GetPlayerTime() override;
    // The script engine's display-list calls, forwarded to the stage's own
    // operations (lumoplayerseam.cpp).
    void GotoFrame(LumoCIH* sprite, int32_t frame) override;
    int32_t FindFrameLabel(LumoCIH* clip, const char* label) override;
    void CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) override;
    LumoDragState* GetDragState() override;
    void GetPointer(int32_t* x, int32_t* y) override;
    LumoCIH* PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name,
                        LumoValue* initObject) override;
    LumoCIH* FindAtDepth(LumoCIH* parent, int32_t depth) override;
    void RemoveInstance(LumoCIH* instance) override;
    void RegisterNewInstances() override;
};
