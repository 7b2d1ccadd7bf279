/*
 * Stands in for the player's stage behind the script engine: requests that would act on the
 * timeline or display list are appended to `calls` as text, and queries are answered from data the
 * test set. Clips come from MakeClip, which pairs a handle with a LumoFakeClip, and the per-clip
 * methods look that pair up through Data. The constructor puts the stage and its pool into globals
 * and the destructor sets those to null, so a second stage alive at the same time would take the
 * first one's place.
 */
#include "tests/support/lumo_fake_stage.h"

#include "lumo/lumogc.h"

namespace test {

namespace {
std::string NameOf(LumoCIH* clip) { return clip ? clip->mName.c_str() : "(null)"; }
}  // namespace

// The handle gets a root mark and one reference here, and DestroyClips takes both back.
LumoCIH* LumoFakeStage::MakeClip(const char* name, LumoCIH* parent, int32_t depth, uint32_t kind) {
    auto* clip = new LumoCIH(kind, ZuString(name), parent);
    clip->SetDepth(depth);
    clip->SetGCRoot(1);
    clip->AddRef();
    clips.push_back(std::make_unique<LumoFakeClip>(clip));
    // A clip with no parent or an empty name goes into no member table, though FindAtDepth still
    // finds it.
    if (parent && *name) {
        ZuString key(name);
        if (LumoNativeHash* table = parent->GetPropertyTable()) table->Set(&key, clip);
    }
    return clip;
}

LumoFakeClip* LumoFakeStage::Data(LumoCIH* clip) {
    for (auto& data : clips)
        if (data->handle == clip) return data.get();
    return nullptr;
}

LumoNativeHash* LumoFakeStage::GetPropertyTable(LumoCIH* instance) {
    LumoFakeClip* data = Data(instance);
    return data ? &data->table : nullptr;
}

void LumoFakeStage::Clear() {
    if (drag.pTarget) drag.pTarget->Release();
    // Set to null after the release, so that neither a second Clear nor the destructor releases
    // the target again.
    drag.pTarget = nullptr;
    for (auto& clip : clips) clip->table.ReleaseValues();
    pool.ClearIntervalTimers();
}

void LumoFakeStage::DestroyClips() {
    Clear();
    // Level entries that point at clips are dropped while Data can still tell them from plain
    // handles, which stay in `levels`.
    for (auto it = levels.begin(); it != levels.end();)
        it = Data(it->second) ? levels.erase(it) : std::next(it);
    // Moved out before the releases: from here on Data finds none of these clips, so
    // GetPropertyTable answers null for them during the teardown.
    std::vector<std::unique_ptr<LumoFakeClip>> gone = std::move(clips);
    clips.clear();
    for (auto& clip : gone) {
        clip->table.FreeStorage();
        clip->handle->SetGCRoot(0);
        clip->handle->Release();
    }
}

int32_t LumoFakeStage::GetCurrentFrame(LumoCIH* sprite) {
    LumoFakeClip* clip = Data(sprite);
    return clip ? clip->currentFrame : -1;
}

void LumoFakeStage::GotoFrame(LumoCIH* sprite, int32_t frame) {
    // Logged even when the handle has no clip data; only the frame change is skipped then.
    calls.push_back("GotoFrame " + NameOf(sprite) + " " + std::to_string(frame));
    if (LumoFakeClip* clip = Data(sprite)) clip->currentFrame = frame;
}

void LumoFakeStage::SetPlaying(LumoCIH* sprite, bool playing) {
    calls.push_back("Play " + NameOf(sprite) + " " + (playing ? "1" : "0"));
    if (LumoFakeClip* clip = Data(sprite)) clip->playing = playing;
}

bool LumoFakeStage::IsPlaying(LumoCIH* sprite) {
    LumoFakeClip* clip = Data(sprite);
    return clip && clip->playing;
}

int32_t LumoFakeStage::FindFrameLabel(LumoCIH* sprite, const char* label) {
    LumoFakeClip* clip = Data(sprite);
    // -1 means either a handle without clip data or a label the clip lacks.
    if (!clip) return -1;
    auto found = clip->labels.find(label);
    return found == clip->labels.end() ? -1 : found->second;
}

void LumoFakeStage::CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on) {
    calls.push_back("CallFrameActions " + NameOf(clip) + " " + std::to_string(frame) + " " + NameOf(on));
}

LumoCIH* LumoFakeStage::PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name,
                                   LumoValue*) {
    calls.push_back("Place " + NameOf(source) + " " + NameOf(parent) + " " + std::to_string(depth) + " " +
                    name.c_str());
    // The clone takes the source's kind but gets fresh clip data: frame 0, not playing, no labels.
    // The init object is ignored.
    return MakeClip(name.c_str(), parent, depth, source->getVtblIndex());
}

LumoCIH* LumoFakeStage::FindAtDepth(LumoCIH* parent, int32_t depth) {
    // Searched in the order made, so of two clips at one depth the earlier wins. RemoveInstance
    // only logs, so a removed clip is still found.
    for (auto& clip : clips)
        if (clip->handle->mpParent == parent && clip->handle->GetDepth() == depth) return clip->handle;
    return nullptr;
}

void LumoFakeStage::RemoveInstance(LumoCIH* instance) { calls.push_back("Remove " + NameOf(instance)); }

void LumoFakeStage::RegisterNewInstances() { calls.push_back("RegisterNewInstances"); }

void LumoFakeStage::GetPointer(int32_t* x, int32_t* y) {
    *x = pointerX;
    *y = pointerY;
}

void LumoFakeStage::SetEventHandlerFlag(LumoCIH* instance, const ZuString& name, bool set) {
    // Keeps the last setting per clip name and handler name; clips that share a name share the
    // entry.
    handlerFlags[NameOf(instance) + "." + name.c_str()] = set;
}

LumoFakeStage::LumoFakeStage() {
    LumoSetStageServices(this);
    gpPool = &pool;
    // Interval timers are created only if the memory callback is already set when the stage is
    // built.
    if (gLumoFuncs.pfnMemAlloc) pool.CreateIntervalTimers(LumoInitParms{}.iMaxIntervalTimers);
}

LumoFakeStage::~LumoFakeStage() {
    LumoSetStageServices(nullptr);
    gpPool = nullptr;
    if (drag.pTarget) drag.pTarget->Release();
}

LumoCIH* LumoFakeStage::GetLevel(int32_t level) {
    if (!movieLoaded) return nullptr;
    // A reference into the map, so filling the slot stores the level and later calls return the
    // same handle.
    LumoCIH*& slot = levels[level];
    if (!slot) {
        const std::string name = "_level" + std::to_string(level);
        if (levelsHaveTables) {
            slot = MakeClip(name.c_str(), nullptr, level, LumoVFT_CharLevelInst);
        } else {
            // Rooted and referenced as in MakeClip but left out of `clips`, so Data has nothing
            // for it and DestroyClips passes it over.
            slot = new LumoCIH(LumoVFT_CharLevelInst, ZuString(name.c_str()), nullptr);
            slot->SetGCRoot(1);
            slot->AddRef();
            slot->SetDepth(level);
        }
    }
    return slot;
}

void LumoFakeStage::VisitPlayerReferences() {
    for (auto& [name, value] : playerReferences) LumoVisitReference(nullptr, value, name.c_str());
}

const char* LumoFakeStage::GetMovieName(LumoCIH* instance) {
    auto it = movieNames.find(instance);
    return it == movieNames.end() ? "" : it->second.c_str();
}

void LumoFakeStage::GetTargetPath(LumoCIH* instance, ZuString* out) {
    std::string path;
    // Each step up puts the parent's name in front: clip b in a in _level0 gives "/_level0/a/b",
    // and a null instance gives an empty path.
    for (LumoCIH* at = instance; at; at = at->mpParent) path = "/" + std::string(at->mName.c_str()) + path;
    *out = path.c_str();
}

}  // namespace test

namespace test {

void LumoFakeStage::LoadMovie(const char* name, const char* target) {
    calls.push_back(std::string("LoadMovie ") + name + " " + target);
}

int32_t LumoFakeStage::GetLevelState(LumoCIH* level) {
    const auto found = levelStates.find(level);
    return found == levelStates.end() ? 1 : found->second;
}

}  // namespace test
