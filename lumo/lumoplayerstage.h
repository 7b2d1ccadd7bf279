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

// The data of an instance showing a loaded movie (kind 18): current frame
// (-1 before the first), the sprite flags, the movie's time accumulator,
// its file, the instances its timeline placed and its member table.
struct LumoAnimationInstData {
    static constexpr uint32_t kLoadEventPending = 1u << 24;
    static constexpr uint32_t kPlaying = 1u << 25;

    LumoAnimationInstData();
    ~LumoAnimationInstData();
    LumoAnimationInstData(const LumoAnimationInstData&) = delete;
    LumoAnimationInstData& operator=(const LumoAnimationInstData&) = delete;
    // The instances go (the list itself with them).
    void ReleaseChildren() { if (displayList.GetState()) displayList.Destroy(); }
    // Releases the members' values and marks the data released.
    void ReleaseMembers();

    int32_t nFrame = -1;
    uint32_t nFlags = kPlaying;
    uint32_t nTimeAccumulator = 0;
    // The frame whose actions were last queued; negative while they are.
    int32_t nFrameMarker = 0;
    LumoFilePtr file;
    // After the file: the instances go before the movie they show.
    LumoDisplayList displayList;
    LumoNativeHash* pMembers = nullptr;
    uint8_t bReleased = 0;

    LumoMovie* GetMovie() const { return file ? file->GetMovie() : nullptr; }
    static void* operator new(size_t size) noexcept { return LumoAllocSized(static_cast<uint32_t>(size)); }
    static void operator delete(void* p) { if (p) LumoFreeSized(p); }
};

// The animation data of an instance that shows a movie; null for any other.
inline LumoAnimationInstData* LumoGetAnimationData(LumoCIH* instance) {
    if (!instance || instance->getVtblIndex() != LumoVFT_CharAnimationInst) return nullptr;
    return static_cast<LumoAnimationInstData*>(instance->mpInstanceData);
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
    // The script engine's display-list calls, forwarded to the stage's own
    // operations (lumoplayerseam.cpp).
    void GotoFrame(LumoCIH* sprite, int32_t frame) override;
    int32_t FindFrameLabel(LumoCIH* clip, const char* label) override;
    void CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) override;
    LumoDragState* GetDragState() override;
    void GetPointer(int32_t* x, int32_t* y) override;
    LumoCIH* PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name) override;
    LumoCIH* FindAtDepth(LumoCIH* parent, int32_t depth) override;
    void RemoveInstance(LumoCIH* instance) override;
    void RegisterNewInstances() override;
};
