#pragma once

// A stage for the UI script engine's tests: level instances (kind 19, rooted
// once) made on demand as the runtime makes them, extra player references the
// test adds, and movie names per instance; clips with a member table, frame
// labels and a playing flag; a recording of the timeline, display-list and
// frame-action calls the interpreter makes; the player clock, pointer and
// drag state. Installed for its lifetime; the collector's clean-up frees the
// handles it made.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumonativehash.h"

namespace test {

// What the fake stage keeps per clip it made.
struct LumoFakeClip {
    explicit LumoFakeClip(LumoCIH* clip) : handle(clip), table(8) {}
    LumoCIH* handle;
    LumoNativeHash table;
    int32_t currentFrame = 0;
    bool playing = false;
    std::map<std::string, int32_t> labels;
};

class LumoFakeStage : public LumoStageServices {
public:
    LumoFakeStage();
    ~LumoFakeStage() override;
    LumoFakeStage(const LumoFakeStage&) = delete;
    LumoFakeStage& operator=(const LumoFakeStage&) = delete;

    LumoCIH* GetLevel(int32_t level) override;
    void VisitPlayerReferences() override;
    const char* GetMovieName(LumoCIH* instance) override;
    void GetTargetPath(LumoCIH* instance, ZuString* out) override;
    int32_t GetCurrentFrame(LumoCIH* sprite) override;
    void GotoFrame(LumoCIH* sprite, int32_t frame) override;
    void SetPlaying(LumoCIH* sprite, bool playing) override;
    bool IsPlaying(LumoCIH* sprite) override;
    int32_t FindFrameLabel(LumoCIH* clip, const char* label) override;
    void CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) override;
    LumoCIH* PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name,
                        LumoValue* initObject) override;
    LumoCIH* FindAtDepth(LumoCIH* parent, int32_t depth) override;
    LumoNativeHash* GetPropertyTable(LumoCIH* instance) override;
    void RemoveInstance(LumoCIH* instance) override;
    void RegisterNewInstances() override;
    int32_t GetPlayerTime() override { return playerTime; }
    LumoDragState* GetDragState() override { return &drag; }
    void GetPointer(int32_t* x, int32_t* y) override;
    void SetEventHandlerFlag(LumoCIH* instance, const ZuString& name, bool set) override;
    void LoadMovie(const char* name, const char* target) override;
    int32_t GetLevelState(LumoCIH* level) override;

    // A clip (sprite unless said) entered in its parent's table under its name.
    LumoCIH* MakeClip(const char* name, LumoCIH* parent, int32_t depth = 1, uint32_t kind = LumoVFT_CharSpriteInst);
    // The data of a clip it made; null for another handle.
    LumoFakeClip* Data(LumoCIH* clip);
    // Drops the drag target and every clip's members (call before the globals stop).
    void Clear();
    // Clear, then destroys every clip it made.
    void DestroyClips();

    // "GotoFrame name 3", "Play name 1", "CallFrameActions name 2 on", "Place ...", "Remove name",
    // "RegisterNewInstances", "Handler name onEnterFrame 1", "LoadMovie name target", in order.
    std::vector<std::string> calls;
    std::map<std::string, bool> handlerFlags;  // "clip.name"
    int32_t playerTime = 0;
    int32_t pointerX = 0, pointerY = 0;
    LumoDragState drag;
    std::vector<std::unique_ptr<LumoFakeClip>> clips;

    // Levels are made only while a movie is loaded; as plain handles unless
    // they are to keep members.
    bool movieLoaded = true;
    bool levelsHaveTables = false;
    std::map<int32_t, LumoCIH*> levels;
    // Reported by VisitPlayerReferences under their names, with no referrer.
    std::vector<std::pair<std::string, LumoValue*>> playerReferences;
    std::map<const LumoCIH*, std::string> movieNames;
    // Level states other than the running default, 1.
    std::map<const LumoCIH*, int32_t> levelStates;
    // The player object: gpPool while the stage lives; Clear frees its timers.
    LumoAnimationPoolData pool;
};

}  // namespace test
