// Movie-clip properties, handler names and methods of stage instances.
#include "lumo/lumoclip.h"

#include <bit>
#include <cmath>
#include <iterator>

#include "lumo/lumo_stage.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumohost.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"

namespace F = LumoMovieFormat;

namespace {

// These values are compared directly with the code of a gLumoSpriteKeywords entry, so they must
// agree with that table. They fall into runs: 1 to 22 hold the properties, 24 to 29 the global
// functions in the order GlobalFunction lists them, 100 to 127 the methods that index kMethods,
// and 200 to 218 the event handlers. Inserting a name inside a run shifts every value after it up
// to the next explicit number.
enum ClipMember : int32_t {
    kX = 1, kY, kXScale, kYScale, kCurrentFrame, kTotalFrames, kAlpha, kVisible, kWidth, kHeight, kRotation,
    kTarget, kFramesLoaded, kName, kDropTarget, kUrl, kHighQuality, kFocusRect, kSoundBufTime, kQuality,
    kXMouse, kYMouse, kExtern, kSetInterval, kClearInterval, kIsNaN, kUnescape, kEscape, kBoolean,
    kFirstMethod = 100, kGetUrl = 102, kLastMethod = 127,
    kOnData = 200, kOnEnterFrame = 203, kOnKillFocus = 206, kOnLoad = 207, kOnSetFocus = 216, kOnUnload = 217,
    kOnMouseWheel = 218,
};
// Both the getter and the setter test these bounds before the keyword lookup, so a name of one
// character or of 21 never reaches the table. A longer keyword would need the upper bound raised
// as well.
constexpr uint32_t kMinNameLength = 2, kMaxNameLength = 20;
// The smallest scale `_width` and `_height` leave, in percent.
constexpr float kMinExtentScale = 1.1322573f;

// One slot for each method id, 127 - 100 + 1 = 28 in all, at the same index as its callback in
// kMethods. MethodValue fills a slot at the first lookup and ReleaseMethodValues lets go of them
// all.
LumoNativeFunction* g_methods[kLastMethod - kFirstMethod + 1] = {};

LumoStageServices& Stage() { return LumoGetStageServices(); }

// Argument i, null when the call has fewer; undefined when the stack holds
// fewer values than the count claims.
LumoValue* Arg(int32_t nArgs, int32_t i) {
    // Null means "not given", which differs from an argument given as undefined: optional
    // arguments such as the init object are passed on as null when they are omitted.
    if (i >= nArgs) return nullptr;
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    // The first argument is at Peek(0). Arguments are read in place and nothing here pops them.
    return i < stack.GetSize() ? stack.Peek(i) : gpUndefinedValue;
}

// Keeps a failed allocation from reaching a script as a null pointer: the three makers below
// answer undefined instead.
LumoValue* OrUndefined(LumoValue* value) { return value ? value : gpUndefinedValue; }
LumoValue* Number(float value) { return OrUndefined(LumoNewFloat(value)); }
LumoValue* Integer(int32_t value) { return OrUndefined(LumoNewInteger(value)); }
LumoValue* Text(const char* text) { return OrUndefined(LumoNewString(text)); }

LumoCIH* Clip(LumoValue* pThis) {
    return pThis && pThis->isCIH() ? static_cast<LumoCIH*>(pThis) : nullptr;
}
// A movie clip or loaded movie with its data: what the timeline methods need.
LumoCIH* SpriteClip(LumoValue* pThis) {
    LumoCIH* clip = Clip(pThis);
    return clip && LumoGetSpriteData(clip) ? clip : nullptr;
}
// Narrower than Clip: the value must also be a character instance. It serves values a script hands
// in or names, where any other value has to count as no instance.
LumoCIH* AsInstance(LumoValue* value) {
    return value && value->isCIH() && static_cast<LumoCIH*>(value)->isCharacterInst() ? static_cast<LumoCIH*>(value)
                                                                                     : nullptr;
}

// The movie an instance's character belongs to.
const LumoMovie* MovieOf(LumoCIH* clip) {
    // A loaded movie comes first, since its own movie is the one wanted and not that of a placed
    // character. When loaded data exists but has no movie the answer is null, without trying the
    // character.
    if (LumoAnimationInstData* loaded = LumoGetAnimationData(clip)) return loaded->GetMovie();
    const LumoCharacterInst* data = LumoGetCharacterInst(clip);
    return data && data->pCharacter ? data->pCharacter->pMovie : nullptr;
}

// A loaded clip takes the count of its whole movie; a sprite takes the count of its own
// definition, found by the character's offset in the movie. Any missing link in that chain gives
// 0.
int32_t FrameCount(LumoCIH* clip) {
    if (LumoAnimationInstData* loaded = LumoGetAnimationData(clip))
        return loaded->GetMovie() ? static_cast<int32_t>(loaded->GetMovie()->GetFrameCount()) : 0;
    const LumoSpriteInstBase* data = LumoGetSpriteData(clip);
    if (!data || !data->pCharacter || !data->pCharacter->pMovie) return 0;
    return static_cast<int32_t>(data->pCharacter->pMovie->FrameCountOf(data->pCharacter->nOffset));
}

// The kinds of instance that can be named by a target path. Property answers undefined for the
// path of any other kind, and LoadInto ignores it.
bool HasPath(LumoCIH* clip) {
    return clip->isSpriteInstBase() || clip->isButtonInst() || clip->isLevelInst() || clip->isTextInst();
}

// The instance's matrix composed with every ancestor's, the root's last.
LumoMatrix2D ToStage(LumoCIH* clip, LumoMatrix2D m, bool pointFirst) {
    // Starts at the clip itself and goes outward, so each step adds one more parent. The flag only
    // swaps the two operands, which matters because matrix products depend on order. The result is
    // written over m, which is also an input of the same call.
    for (LumoCIH* at = clip; at; at = at->mpParent) {
        if (pointFirst)
            LumoRenderingContext::ConcatMatrix(at->mMatrix, m, &m);
        else
            LumoRenderingContext::ConcatMatrix(m, at->mMatrix, &m);
    }
    return m;
}

LumoValue* Mouse(LumoCIH* clip, bool y) {
    const LumoMatrix2D m = ToStage(clip, LumoMatrix2D{}, false);
    const float* M = m.m;
    int32_t px = 0, py = 0;
    Stage().GetPointer(&px, &py);
    const float dx = static_cast<float>(px) - M[4], dy = static_cast<float>(py) - M[5];
    return Number(y ? dx * M[2] + dy * M[3] : dx * M[0] - dy * M[1]);
}

// The index is id - kSetInterval, so the list must keep the order of the enum: kIsNaN is 26, and
// 26 - 24 = 2 picks LumoGlobal_isNaN. The caller has already checked that the id lies in the
// range.
LumoValue* GlobalFunction(int32_t id) {
    static constexpr LumoGlobalFunction kOf[] = {LumoGlobal_setInterval, LumoGlobal_clearInterval, LumoGlobal_isNaN,
                                                 LumoGlobal_unescape,    LumoGlobal_escape,        LumoGlobal_Boolean};
    return gpGlobalFunctions[kOf[id - kSetInterval]];
}

// Two kinds of empty answer are kept apart: undefined means the property is known but this clip
// has no value for it, null means the id is no readable property.
LumoValue* Property(LumoCIH* clip, int32_t id) {
    // Read as it stands, possibly null. Until a cache exists, scale and alpha come from the matrix
    // and the colour transform, so m[0] = 0.5 reads as 50 percent, and visibility reads as 1.
    const float* cache = clip->mpPropertyCache;
    switch (id) {
        case kX:
        case kY:
            // An auto-sized field awaiting layout moves when laid out: report where it will be.
            if (auto* text = clip->isTextInst() ? static_cast<LumoTextInst*>(LumoGetCharacterInst(clip)) : nullptr)
                if ((text->nAutoSize == LumoTextInst::kAutoSizeRight ||
                     text->nAutoSize == LumoTextInst::kAutoSizeCentre) &&
                    (text->nUpdateFlags & 4))
                    clip->AllocateTextString(clip->mpParent);
            // Read after the layout above, which may have moved the matrix. Element 4 is the
            // horizontal translation and element 5 the vertical one.
            return Number(clip->mMatrix.m[id == kX ? 4 : 5]);
        case kXScale: return Number(cache ? cache[LumoCIH::kCacheXScale] : clip->mMatrix.m[0] * 100.0f);
        case kYScale: return Number(cache ? cache[LumoCIH::kCacheYScale] : clip->mMatrix.m[3] * 100.0f);
        case kCurrentFrame: {
            // The stored frame counts from 0 and scripts count from 1, so a clip on its first
            // frame answers 1.
            const int32_t* frame = LumoSpriteFrame(clip);
            return frame ? Integer(*frame + 1) : gpUndefinedValue;
        }
        case kTotalFrames:
        // Both names give the same number, so a script that waits for the loaded count to reach
        // the total goes on at once.
        case kFramesLoaded: return LumoGetSpriteData(clip) ? Integer(FrameCount(clip)) : gpUndefinedValue;
        case kAlpha: return Number(cache ? cache[LumoCIH::kCacheAlpha] : clip->mColour.m[0] * 100.0f);
        case kVisible: return Number(cache ? cache[LumoCIH::kCacheVisible] : 1.0f);
        case kWidth: return Number(LumoClipExtent(clip, false));
        case kHeight: return Number(LumoClipExtent(clip, true));
        // Unlike scale and alpha, rotation has no shortcut from the matrix here, so this read
        // builds the cache when there is none. If that fails the answer is 0.
        case kRotation: {
            const float* built = clip->EnsurePropertyCache();
            return Number(built ? built[LumoCIH::kCacheRotation] : 0.0f);
        }
        case kTarget:
        case kUrl: {
            if (!HasPath(clip)) return gpUndefinedValue;
            ZuString path;
            if (id == kTarget)
                gLumoActionInterpreter.GetTargetPath(clip, &path);
            else
                gLumoActionInterpreter.GetTargetPathDots(clip, &path);
            return Text(path.c_str());
        }
        case kName: return Text(clip->mName.c_str());
        case kXMouse: return Mouse(clip, false);
        case kYMouse: return Mouse(clip, true);
        default: return nullptr;
    }
}

// Declared early because GetCharacterMember needs it, while its table can only be written once all
// the method functions it names are defined.
LumoValue* MethodValue(int32_t id);

// The handler bit of an event name the setters take; 0 for the names they leave.
uint32_t HandlerBit(int32_t id) {
    // The range test also guards the array index below. The mouse wheel id is the end of the range
    // but is left out, so ids 200 to 217 pass, and those whose table entry is not positive still
    // give 0.
    if (id < kOnData || id > kOnMouseWheel || id == kOnMouseWheel) return 0;
    const int32_t bit = aSpriteGperfToActionFlag[id - kSpriteEventCodeBase];
    return bit > 0 ? static_cast<uint32_t>(bit) : 0;
}

// Stores the handler under its name and keeps the clip's handler mask in step with it. False means
// the name was not taken as a handler and nothing was changed.
bool SetHandler(LumoCIH* clip, int32_t id, const ZuString* name, LumoValue* value) {
    const uint32_t bit = HandlerBit(id);
    if (!bit) return false;
    // These four events come from the timeline or from loading, not from input. A text instance
    // refuses them, and for other clips they leave the pool's input set alone.
    const bool frameEvent = id == kOnData || id == kOnEnterFrame || id == kOnLoad || id == kOnUnload;
    if (frameEvent && clip->isTextInst()) return false;
    LumoNativeHash* table = clip->GetPropertyTable();
    if (table) table->Set(name, value);
    // Assigning undefined is how a script takes a handler away. The value is still written to the
    // table above; it is the cleared mask bit that marks the handler as gone.
    const bool removing = !value || value->isUndefined();
    if (removing)
        clip->RemoveHandlerMask(bit);
    else
        clip->AddHandlerMask(bit);
    // Only sprite-based clips are entered in the input set. The handler itself is already stored
    // at this point, so leaving early still reports success.
    if (frameEvent || !gpPool || !clip->isSpriteInstBase()) return true;
    if (removing) {
        // Losing one handler is not enough to leave the set: a clip that still listens for key
        // events through its clip events has to stay in it.
        if (gpPool->inputSet.Contains(clip) && !clip->HasClipEventListener(LumoCIH::kKeyEvents))
            gpPool->inputSet.Remove(clip);
    } else {
        gpPool->AddToInputSet(clip);
    }
    return true;
}

}  // namespace

// Measures the instance's current bounds. An empty or inverted rectangle, where right is less than
// left, gives 0 and not a negative size, which LumoSetClipExtent relies on when it tests for a
// clip without extent.
float LumoClipExtent(LumoCIH* clip, bool height) {
    LumoRect bounds;
    clip->GetBounds(&bounds);
    const float extent = height ? bounds.bottom - bounds.top : bounds.right - bounds.left;
    return extent > 0.0f ? extent : 0.0f;
}

// Scripts set a size but the clip stores a scale, so the wanted size is turned into a percentage
// of the current one. Negative sizes are ignored, and so is a clip with no extent, as no scale
// could give it one.
void LumoSetClipExtent(LumoCIH* clip, float value, bool height) {
    if (value < 0.0f) return;
    // Zero becomes a tiny size and ends at the floor below. For an unrotated clip 100 wide at
    // scale 1 the ratio 0.000001 is raised to 0.0001, which gives 0.01 percent, and the floor
    // makes that about 1.13 percent.
    if (value == 0.0f) value = 0.0001f;
    const float current = LumoClipExtent(clip, height);
    // Both branches below divide by the current extent.
    if (current == 0.0f) return;
    const float* cache = clip->EnsurePropertyCache();
    if (!cache) return;
    float scale;
    // Without rotation the extent follows the matrix term directly. A clip 50 wide with m[0] = 1
    // that is set to 100 has the ratio 2 and so the scale 200.
    if (cache[LumoCIH::kCacheRotation] == 0.0f) {
        float ratio = value / current;
        if (ratio < 0.0001f) ratio = 0.0001f;
        scale = clip->mMatrix.m[height ? 3 : 0] * ratio * 100.0f;
    } else {
        // With rotation the matrix term also holds part of the turn, so the cached scale is the
        // base and the relative change in percent is added to it. Going from 200 to 100 at a scale
        // of 100 gives -50 + 100 = 50.
        scale = (value - current) / current * 100.0f + cache[height ? LumoCIH::kCacheYScale : LumoCIH::kCacheXScale];
    }
    // Holds for both branches. A clip scaled to nothing would have no extent left, and the test
    // above would then refuse every later attempt to make it larger.
    if (scale < kMinExtentScale) scale = kMinExtentScale;
    clip->SetCachedProperty(height ? LumoCIH::kCacheYScale : LumoCIH::kCacheXScale, scale, true);
}

// Finds a built-in member by name; null means the name is none of them. A text field's own members
// are asked first and so win over a sprite keyword of the same name.
LumoValue* GetCharacterMember(LumoValue* instance, const ZuString* name) {
    LumoCIH* clip = Clip(instance);
    if (!clip || !name) return nullptr;
    if (clip->isTextInst())
        if (LumoValue* member = LumoGetTextFieldMember(clip, name)) return member;
    if (!clip->isCharacterInst()) return nullptr;
    const uint32_t length = name->GetLength();
    if (length < kMinNameLength || length > kMaxNameLength) return nullptr;
    const LumoKeyword* entry = gLumoSpriteKeywords.Lookup(name->c_str(), length);
    if (!entry) return nullptr;
    const int32_t id = entry->code;
    // Ids between these groups, such as kDropTarget and kQuality, fall through to null. Handler
    // names do too: they can be written through SetHandler, but this function does not read them
    // back.
    if ((id >= kX && id <= kName) || id == kUrl || id == kXMouse || id == kYMouse) return Property(clip, id);
    if (id >= kSetInterval && id <= kBoolean) return GlobalFunction(id);
    if (id >= kFirstMethod && id <= kLastMethod && id != kGetUrl) return MethodValue(id);
    return nullptr;
}

// True means the write was handled here; false leaves the name unhandled. An instance no longer
// defined takes no writes.
bool SetCharacterMember(LumoValue* instance, const ZuString* name, LumoValue* value) {
    LUMO_CHECK_MSG(instance && instance->isCIH(true), false, "pContext->isCIH()");
    auto* clip = static_cast<LumoCIH*>(instance);
    if (!name || !value || !clip->getIsDefined()) return false;
    if (clip->isTextInst()) {
        // The text field setter has three outcomes: handled, refused, or passed on. Only when it
        // sets bContinue may the general clip properties below try the name.
        bool bContinue = false;
        if (LumoSetTextFieldMember(clip, name, value, &bContinue)) return true;
        if (!bContinue) return false;
    }
    if (!clip->isSpriteInstBase() && !clip->isButtonInst() && !clip->isTextInst()) return false;
    const uint32_t length = name->GetLength();
    const LumoKeyword* entry = length >= kMinNameLength && length <= kMaxNameLength
                                   ? gLumoSpriteKeywords.Lookup(name->c_str(), length)
                                   : nullptr;
    if (!entry) {
        if (name->EqualsNoCase("this")) LUMO_REPORT("NOT_REACHED");
        return false;
    }
    switch (entry->code) {
        case kX:
        case kY:
            // Position refuses undefined and keeps its old value. The other properties convert
            // whatever they are given.
            if (!value || value->isUndefined()) return false;
            clip->SetCachedProperty(entry->code == kX ? LumoCIH::kCacheX : LumoCIH::kCacheY, value->ToFloat(), true);
            return true;
        case kXScale: clip->SetCachedProperty(LumoCIH::kCacheXScale, value->ToFloat(), true); return true;
        case kYScale: clip->SetCachedProperty(LumoCIH::kCacheYScale, value->ToFloat(), true); return true;
        case kAlpha: clip->SetCachedProperty(LumoCIH::kCacheAlpha, value->ToFloat(), true); return true;
        case kVisible: clip->SetCachedProperty(LumoCIH::kCacheVisible, value->ToFloat(), false); return true;
        case kWidth:
        case kHeight: LumoSetClipExtent(clip, value->ToFloat(), entry->code == kHeight); return true;
        case kRotation: {
            float r = value->ToFloat();
            // Whole turns are dropped first, then a remainder above 180 loses one more turn: 450
            // becomes 90, while 630 becomes 270 and then -90.
            if (r > 180.0f || r < -180.0f) r = std::fmod(r, 360.0f);
            if (r > 180.0f) r -= 360.0f;
            clip->SetCachedProperty(LumoCIH::kCacheRotation, r, true);
            return true;
        }
        // Names that can only be read, such as kCurrentFrame, also arrive here. They have no
        // handler bit, so SetHandler answers false for them.
        default: return SetHandler(clip, entry->code, name, value);
    }
}

// Looks for a linkage name in the movie of the instance and then in those of its parents, so the
// nearest movie wins. Names match without regard to case.
const LumoCharDef* FindLinkedCharacter(LumoCIH* instance, const char* name, bool searchImports) {
    if (!name) return nullptr;
    const ZuString wanted(name);
    // The loop step clears searchImports, so imports are looked at only for the starting instance,
    // and only after its exports. It is cleared even when that instance had no movie.
    for (LumoCIH* at = instance; at; at = at->mpParent, searchImports = false) {
        const LumoMovie* movie = MovieOf(at);
        if (!movie) continue;
        // The index comes from the movie's data, so it is checked against the character list; one
        // out of range gives null.
        const auto character = [movie](uint32_t index) -> const LumoCharDef* {
            return index < movie->apCharacters.size() ? movie->apCharacters[index] : nullptr;
        };
        const uint32_t main = movie->nMain;
        const uint32_t exports = movie->Word(main + F::Animation::aExports);
        for (uint32_t i = 0, n = movie->Word(main + F::Animation::nExports); i < n; ++i) {
            const uint32_t record = exports + i * F::Export::kSize;
            // The first matching name decides. If its character is null the search ends with null
            // and goes on to no import or parent.
            if (wanted.EqualsNoCase(movie->Text(movie->Word(record + F::Export::szName))))
                return character(movie->Word(record + F::Export::nID));
        }
        if (!searchImports) continue;
        const uint32_t imports = movie->Word(main + F::Animation::aImports);
        for (uint32_t i = 0, n = movie->Word(main + F::Animation::nImports); i < n; ++i) {
            const uint32_t record = imports + i * F::Import::kSize;
            if (wanted.EqualsNoCase(movie->Text(movie->Word(record + F::Import::szName))))
                return character(movie->Word(record + F::Import::nID));
        }
    }
    return nullptr;
}

namespace {

// A depth a script names, offset into the display list's range; false
// (reported) when the stored depth would not fit the depth field.
bool ScriptDepth(LumoValue* value, int32_t* depth) {
    // Added in 64 bits so that a huge script number cannot overflow before the range test. By the
    // bounds in the message, script depth -16384 is stored as 0 and 49151 as 65535.
    const int64_t stored = int64_t{value->ToNumber()} + kLumoScriptDepthOffset;
    LUMO_CHECK_MSG(stored >= 0 && stored <= kLumoMaxStoredDepth, false,
                   "nDepth >= -16384 && nDepth <= 49151 (script depth out of range)");
    *depth = static_cast<int32_t>(stored);
    return true;
}

// Takes the linkage name, the new name, the depth and an optional init object, and answers the new
// instance. Names are copied to local strings first, since they are still needed after script code
// has run.
LumoValue* AttachMovie(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = SpriteClip(pThis);
    if (!clip || nArgs < 3) return gpUndefinedValue;
    ZuString linkage, newName;
    Arg(nArgs, 0)->ToText(&linkage);
    Arg(nArgs, 1)->ToText(&newName);
    int32_t depth = 0;
    if (!ScriptDepth(Arg(nArgs, 2), &depth)) return gpUndefinedValue;
    LumoValue* init = Arg(nArgs, 3);
    const LumoCharDef* character = FindLinkedCharacter(clip, linkage.c_str(), true);
    if (!character) {
        LumoDebugPrintf(0, "Trying to attachMovie: '%s' could not be found.\n", linkage.c_str());
        return gpUndefinedValue;
    }
    LumoDisplayList* list = LumoGetDisplayList(clip);
    if (list) list->PlaceCharacter(nullptr, depth, character, &newName, clip, true, -1, nullptr, nullptr, nullptr,
                                   0.0f, init);
    // Runs the new instance's start now, so that the calling script finds it ready on its next
    // line and not at some later frame.
    if (gpPool) gpPool->ProcessNewInstances();
    // The clip's first frame has run: look again, as its code may have taken it away.
    LumoCIH* prev = nullptr;
    list = LumoGetDisplayList(clip);
    LumoCIH* attached = list && list->GetState() ? list->FindItem(depth, nullptr, &prev) : nullptr;
    // The instance is found again by its depth, not kept from the placing call, because the code
    // that just ran may have removed it.
    if (attached && !attached->isUndefined()) return attached;
    LumoDebugPrintf(0, "MovieClip instance not found after Attach Movie\n");
    LumoDebugPrintf(0, "Attaching: Item '%s' as '%s'.\n", linkage.c_str(), newName.c_str());
    LUMO_REPORT("pNewCIH");
    return gpUndefinedValue;
}

// The clip is copied beside itself with a new name, a depth and an optional init object. The
// answer is undefined even when the copy succeeds.
LumoValue* DuplicateMovieClip(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    if (!clip || nArgs < 2) return gpUndefinedValue;
    int32_t depth = 0;
    if (!ScriptDepth(Arg(nArgs, 1), &depth)) return gpUndefinedValue;
    gLumoActionInterpreter.CloneSprite(clip, nullptr, clip, Arg(nArgs, 0), depth, Arg(nArgs, 2));
    return gpUndefinedValue;
}

LumoValue* Goto(LumoValue* pThis, int32_t nArgs, bool play) {
    LumoCIH* clip = SpriteClip(pThis);
    LumoValue* target = Arg(nArgs, 0);
    if (!clip || !target || clip->isLevelInst()) return gpUndefinedValue;
    int32_t frame = 0;
    if (target->isString()) {
        ZuString label;
        target->ToText(&label);
        // Labels are found as an index from 0; adding 1 puts them on the same footing as a frame
        // number from a script. A lookup that gives -1 becomes 0 and is turned away by the test
        // below.
        frame = Stage().FindFrameLabel(clip, label.c_str()) + 1;
    } else {
        frame = target->ToNumber();
    }
    if (frame - 1 < 0) return gpUndefinedValue;
    // The play state is set after the jump, so the state that was asked for is the one that
    // stands.
    Stage().GotoFrame(clip, frame - 1);
    Stage().SetPlaying(clip, play);
    return gpUndefinedValue;
}
LumoValue* GotoAndPlay(LumoValue* pThis, int32_t nArgs) { return Goto(pThis, nArgs, true); }
LumoValue* GotoAndStop(LumoValue* pThis, int32_t nArgs) { return Goto(pThis, nArgs, false); }

// The loader is given the clip's path as text, not the instance. An empty movie name is the
// request to unload, used by UnloadMovie and by LoadMovie with an empty address.
void LoadInto(LumoCIH* clip, const char* movieName) {
    if (!HasPath(clip)) return;
    ZuString path;
    gLumoActionInterpreter.GetTargetPathDots(clip, &path);
    LumoLoader::LoadMovie(movieName, path.c_str());
}

LumoValue* LoadMovie(LumoValue* pThis, int32_t nArgs) {
    LUMO_ASSERT_MSG(nArgs == 1, "nParams == 1");
    LumoCIH* clip = Clip(pThis);
    LumoValue* url = Arg(nArgs, 0);
    if (!clip || !url) return gpUndefinedValue;
    ZuString text;
    url->ToText(&text);
    const uint32_t length = text.GetLength();
    // Accepts an empty text or one that ends in ".uix" in any case; everything else is ignored.
    // The length test comes first so that the pointer never goes back before the start of a short
    // text.
    if (length > 0 && !(length >= 4 && ZuString(text.c_str() + length - 4).EqualsNoCase(".uix")))
        return gpUndefinedValue;
    // Passes the name without its ending: "menu.uix" loads "menu". The string made by Left is
    // temporary, but it lives until this whole call has returned.
    LoadInto(clip, length >= 4 ? text.Left(static_cast<int32_t>(length - 4)).c_str() : "");
    return gpUndefinedValue;
}

LumoValue* UnloadMovie(LumoValue* pThis, int32_t nArgs) {
    LUMO_ASSERT_MSG(nArgs == 0, "nParams == 0");
    if (LumoCIH* clip = Clip(pThis)) LoadInto(clip, "");
    return gpUndefinedValue;
}

LumoValue* LoadVariablesMethod(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    LumoValue* url = Arg(nArgs, 0);
    if (!clip || !url) return gpUndefinedValue;
    ZuString text;
    url->ToText(&text);
    LoadVariables(clip, nullptr, text.c_str());
    return gpUndefinedValue;
}

LumoValue* Play(LumoValue* pThis, int32_t) {
    if (LumoCIH* clip = SpriteClip(pThis)) Stage().SetPlaying(clip, true);
    return gpUndefinedValue;
}
LumoValue* Stop(LumoValue* pThis, int32_t) {
    if (LumoCIH* clip = SpriteClip(pThis)) Stage().SetPlaying(clip, false);
    return gpUndefinedValue;
}

// Moves relative to the current frame and leaves the clip stopped, even if it was playing before.
LumoValue* Step(LumoValue* pThis, int32_t step) {
    LumoCIH* clip = SpriteClip(pThis);
    if (!clip) return gpUndefinedValue;
    Stage().GotoFrame(clip, Stage().GetCurrentFrame(clip) + step);
    Stage().SetPlaying(clip, false);
    return gpUndefinedValue;
}
LumoValue* NextFrame(LumoValue* pThis, int32_t) { return Step(pThis, 1); }
LumoValue* PrevFrame(LumoValue* pThis, int32_t) { return Step(pThis, -1); }

// Goes through the interpreter's target lookup first, then insists on a parent that is
// sprite-based, so a root without a parent is never removed this way.
LumoValue* RemoveClip(LumoValue* pThis, int32_t) {
    LumoCIH* clip = AsInstance(gLumoActionInterpreter.ResolveTarget(pThis, nullptr, pThis));
    if (clip && clip->mpParent && clip->mpParent->isSpriteInstBase()) Stage().RemoveInstance(clip);
    return gpUndefinedValue;
}

// Only a clip with a loaded file has a size to report; others answer 0. A host that did not supply
// the callback is reported and also gives 0.
LumoValue* Bytes(LumoValue* pThis, bool total) {
    LumoAnimationInstData* loaded = LumoGetAnimationData(Clip(pThis));
    if (!loaded || !loaded->file) return Integer(0);
    const char* name = loaded->file->GetName().c_str();
    if (total) {
        LUMO_CHECK_MSG(gLumoFuncs.pfnGetBytesTotal, Integer(0), "gLumoFuncs.pfnGetBytesTotal");
        return Integer(gLumoFuncs.pfnGetBytesTotal(name, 0));
    }
    LUMO_CHECK_MSG(gLumoFuncs.pfnGetBytesLoaded, Integer(0), "gLumoFuncs.pfnGetBytesLoaded");
    return Integer(gLumoFuncs.pfnGetBytesLoaded(name, 0));
}
LumoValue* GetBytesLoaded(LumoValue* pThis, int32_t) { return Bytes(pThis, false); }
LumoValue* GetBytesTotal(LumoValue* pThis, int32_t) { return Bytes(pThis, true); }

// Places a run-time record on the clip's list; the record goes again when
// no instance took it.
LumoCIH* PlaceRunTime(LumoCIH* clip, LumoCharDef* record, const ZuString& name, int32_t depth, uint32_t kind) {
    LumoDisplayList* list = LumoGetDisplayList(clip);
    LumoCIH* placed =
        list ? list->PlaceCharacter(nullptr, depth, record, &name, clip, true, -1, nullptr, nullptr, nullptr, 0.0f)
             : nullptr;
    // Placing can fail, or the depth can hold something else, so the instance must carry this very
    // record and be of the wanted kind before it counts as made. Otherwise the record is released
    // here, and callers need not clean up.
    LumoCharacterInst* data = LumoGetCharacterInst(placed);
    if (!data || data->pCharacter != record || placed->getVtblIndex() != kind) {
        LumoReleaseRunTimeCharacter(record);
        return nullptr;
    }
    // Adds the hold of the placed instance. Each caller then marks its instance as owning the
    // character, and the two must go together.
    LumoRetainRunTimeCharacter(record);
    return placed;
}

// What both creating methods take first (name, depth), exactly `count`
// arguments in all: a new record of the type for this clip's movie, or null.
struct NewClip {
    LumoCIH* clip = nullptr;
    const LumoMovie* movie = nullptr;
    ZuString name;
    int32_t depth = 0;
    LumoCharDef* record = nullptr;
};
bool BeginNewClip(LumoValue* pThis, int32_t nArgs, int32_t count, uint32_t type, NewClip* out) {
    out->clip = SpriteClip(pThis);
    out->movie = out->clip ? MovieOf(out->clip) : nullptr;
    // All checks come before the record is made, the depth included, so a failed call leaves no
    // record behind to release.
    if (!out->movie || nArgs != count) return false;
    Arg(nArgs, 0)->ToText(&out->name);
    if (!ScriptDepth(Arg(nArgs, 1), &out->depth)) return false;
    out->record = LumoNewRunTimeCharacter(type, const_cast<LumoMovie*>(out->movie));
    return out->record != nullptr;
}

LumoValue* CreateTextField(LumoValue* pThis, int32_t nArgs) {
    NewClip made;
    if (!BeginNewClip(pThis, nArgs, 6, F::LumoCharacterType_EditText, &made)) return gpUndefinedValue;
    const LumoMovie* movie = made.movie;
    LumoCharDef* record = made.record;
    // The six arguments are name, depth, x, y, width and height. BeginNewClip has checked the
    // count, so none of these reads can meet a missing argument.
    const float x = Arg(nArgs, 2)->ToFloat(), y = Arg(nArgs, 3)->ToFloat();
    const float width = Arg(nArgs, 4)->ToFloat(), height = Arg(nArgs, 5)->ToFloat();
    record->afRunTimeRect[2] = width;
    record->afRunTimeRect[3] = height;
    // The first font in the movie's character list serves as the default. The index is kept on the
    // record and copied to the instance below.
    for (size_t i = 0; i < movie->apCharacters.size(); ++i)
        if (movie->apCharacters[i] && movie->apCharacters[i]->eType == F::LumoCharacterType_Font) {
            record->nRunTimeFont = static_cast<int32_t>(i);
            break;
        }
    LumoCIH* field = PlaceRunTime(made.clip, record, made.name, made.depth, LumoVFT_CharTextInst);
    if (!field) return gpUndefinedValue;
    auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(field));
    text->nFlags = LumoTextInst::kOwnsCharacter;
    text->nBorderColour = 0xFF000000u;
    text->nBackgroundColour = 0xFFFFFFFFu;
    text->rect = LumoRect{0.0f, 0.0f, width, height};
    text->fTextWidth = text->fTextHeight = 0.0f;
    text->nTextColour = 0;
    text->fFontHeight = 12.0f;
    text->nAlignment = 0;
    text->nFontIndex = record->nRunTimeFont;
    text->nUpdateFlags = LumoTextInst::kInitialUpdateFlags;
    // The rectangle starts at 0, 0 in the field's own space, so the position is applied to the
    // instance once it is placed.
    field->SetCachedProperty(LumoCIH::kCacheX, x, false);
    field->SetCachedProperty(LumoCIH::kCacheY, y, false);
    return gpUndefinedValue;
}

LumoValue* CreateEmptyMovieClip(LumoValue* pThis, int32_t nArgs) {
    NewClip made;
    if (!BeginNewClip(pThis, nArgs, 2, F::LumoCharacterType_Sprite, &made)) return gpUndefinedValue;
    if (LumoCIH* sprite = PlaceRunTime(made.clip, made.record, made.name, made.depth, LumoVFT_CharSpriteInst))
        LumoGetSpriteData(sprite)->bOwnsCharacter = 1;
    return gpUndefinedValue;
}

LumoValue* GetDepth(LumoValue* pThis, int32_t) {
    LumoCIH* clip = Clip(pThis);
    // Undoes the shift ScriptDepth adds, so a script reads back the number it gave to attachMovie.
    return clip ? Integer(clip->GetDepth() - kLumoScriptDepthOffset) : gpUndefinedValue;
}

LumoValue* GetBoundsMethod(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    LumoValue* target = Arg(nArgs, 0);
    // No argument means the clip's own space. An argument that is given but undefined is refused,
    // not treated as if it had been left out.
    if (!clip || nArgs >= 2 || (nArgs == 1 && (!target || target->isUndefined()))) return gpUndefinedValue;
    LumoCIH* space = nArgs == 1 ? AsInstance(target) : clip;
    if (!space) return gpUndefinedValue;
    LumoRect bounds;
    clip->GetBounds(&bounds);
    LumoObject* result = LumoNewObject();
    if (!result) return gpUndefinedValue;
    // The bounds are shifted by the translation of the chosen space alone: a left edge at 30 with
    // a translation of 10 gives xMin = 20.
    const float tx = space->mMatrix.m[4], ty = space->mMatrix.m[5];
    const struct {
        const char* name;
        float value;
    } members[] = {{"xMax", bounds.right - tx}, {"xMin", bounds.left - tx}, {"yMax", bounds.bottom - ty},
                   {"yMin", bounds.top - ty}};
    for (const auto& member : members) {
        const ZuString key(member.name);
        result->SetMember(&key, LumoNewFloat(member.value));
    }
    return result;
}

// One argument tests two instances by their bounds, two test a point against the bounds, and a
// third that is not zero asks the game for its own point test. No argument answers 0, but a single
// argument that is no clip answers undefined.
LumoValue* HitTest(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    if (!clip || nArgs < 1) return Integer(0);
    LumoRect a;
    if (nArgs == 1) {
        LumoValue* other = Arg(nArgs, 0);
        if (!other->isCIH(true)) return gpUndefinedValue;
        LumoRect b;
        clip->GetBounds(&a);
        static_cast<LumoCIH*>(other)->GetBounds(&b);
        // Edges that only touch count as a hit: a right edge at 10 and a left edge at 10 overlap.
        const bool overlap = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
        return Integer(overlap ? 1 : 0);
    }
    const float x = Arg(nArgs, 0)->ToFloat(), y = Arg(nArgs, 1)->ToFloat();
    if (nArgs >= 3 && Arg(nArgs, 2)->ToNumber() != 0) {
        // The game takes the point as the bits of two floats, and the clip.
        LUMO_CHECK_MSG(gLumoFuncs.pfnPointHitTest, Integer(0), "gLumoFuncs.pfnPointHitTest");
        // bit_cast keeps the float's bit pattern; an ordinary conversion would pass 1.5 as 1.
        return Integer(gLumoFuncs.pfnPointHitTest(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y),
                                                  reinterpret_cast<uintptr_t>(clip)));
    }
    clip->GetBounds(&a);
    return Integer(a.left <= x && x <= a.right && a.top <= y && y <= a.bottom ? 1 : 0);
}

// Puts an unlinked item back at the depth, keeping the list's one reference.
void Relink(LumoDisplayList* list, LumoCIH* item, int32_t depth) {
    // The depth is set before the item goes back in, and the release comes last, so the list holds
    // the item again before the extra reference is dropped.
    item->SetDepth(depth);
    list->InsertAtDepth(depth, item);
    item->Release();
}

LumoValue* SwapDepths(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    LumoDisplayList* list = clip && clip->mpParent ? LumoGetDisplayList(clip->mpParent) : nullptr;
    if (!list || !list->GetState() || nArgs != 1) return gpUndefinedValue;
    LumoValue* target = Arg(nArgs, 0);
    LumoCIH* other = nullptr;
    LumoCIH* prev = nullptr;
    bool byDepth = false;
    int32_t depth = 0;
    if (target->isCIH()) {
        other = static_cast<LumoCIH*>(target);
        // Depths only have meaning within one display list, so both clips must have the same
        // parent.
        if (other->mpParent != clip->mpParent) return gpUndefinedValue;
    } else if (target->isString()) {
        ZuString name;
        target->ToText(&name);
        for (LumoCIH* item = list->First(); item && !other; item = item->mpNextSibling)
            if (!item->isUndefined() && item->mName == name) other = item;
    } else if (target->isInteger()) {
        depth = target->ToNumber();
        LUMO_CHECK_MSG(depth >= 0 && depth <= kLumoMaxStoredDepth, gpUndefinedValue,
                       "nDepth >= 0 && nDepth <= 65535 (swapDepths depth out of range)");
        // Tells an empty depth from a name that was not found. Both leave other null, but the
        // first still moves the clip there while the second does nothing.
        byDepth = true;
        other = list->FindItem(depth, nullptr, &prev);
    }
    // Swapping a clip with itself would unlink it twice.
    if (other == clip) return gpUndefinedValue;
    if (other && !other->isUndefined()) {
        // Both depths are read before either item is touched, and both items leave the list before
        // one returns, so no depth is ever held twice. Clips at 5 and 9 end at 9 and 5.
        const int32_t mine = clip->GetDepth(), theirs = other->GetDepth();
        list->Unlink(clip);
        list->Unlink(other);
        Relink(list, clip, theirs);
        Relink(list, other, mine);
    } else if (byDepth) {
        list->Unlink(clip);
        Relink(list, clip, depth);
    }
    return gpUndefinedValue;
}

LumoValue* SetMask(LumoValue* pThis, int32_t nArgs) {
    LumoCharacterInst* data = LumoGetCharacterInst(Clip(pThis));
    if (!data || nArgs != 1) return gpUndefinedValue;
    LumoValue* mask = Arg(nArgs, 0);
    if (mask->isUndefined()) {
        // Undefined takes the mask off by storing -1. Any other value that is no instance leaves
        // the mask as it was.
        data->nClipDepth = -1;
    } else if (LumoCIH* other = AsInstance(mask)) {
        const int32_t depth = other->GetDepth();
        other->SetDepth(Clip(pThis)->GetDepth());
        data->nClipDepth = depth + 1;
    }
    return gpUndefinedValue;
}

LumoValue* StartDragMethod(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Clip(pThis);
    LumoDragState* drag = Stage().GetDragState();
    if (!clip || !drag) return gpUndefinedValue;
    LumoValue* lock = Arg(nArgs, 0);
    LumoBeginDrag(drag, clip, lock && lock->ToBoolean());
    // The first limit given clears the other three, so limits left out are 0 and not left over
    // from an earlier drag: with only 10 and 20 given, left is 10, top is 20, right and bottom are
    // 0. Without limits the state stays as LumoBeginDrag set it.
    if (nArgs >= 2) {
        drag->left = Arg(nArgs, 1)->ToFloat();
        drag->top = drag->right = drag->bottom = 0.0f;
    }
    if (nArgs >= 3) drag->top = Arg(nArgs, 2)->ToFloat();
    if (nArgs >= 4) drag->right = Arg(nArgs, 3)->ToFloat();
    if (nArgs >= 5) drag->bottom = Arg(nArgs, 4)->ToFloat();
    return gpUndefinedValue;
}

LumoValue* LocalToGlobal(LumoValue* pThis, int32_t nArgs) {
    LUMO_ASSERT_MSG(nArgs < 2, "nParams < 2");
    LumoCIH* clip = Clip(pThis);
    LumoValue* point = Arg(nArgs, 0);
    // The point must be an object that can hold members, as x and y are read from it and the
    // results are written back to the same object.
    if (!clip || nArgs != 1 || !point->ContainsNativeHashVirtual()) return gpUndefinedValue;
    LumoActionInterpreter& in = gLumoActionInterpreter;
    const ZuString x("x"), y("y");
    LumoMatrix2D p;
    // The point travels as the translation of a matrix, so composing it with each parent maps it
    // along the way. With pure translations of 10, 20 for the clip and 100, 0 for its parent, the
    // point 1, 2 becomes 111, 22.
    p.m[4] = in.GetVariable(point, nullptr, x, 1, false, true)->ToFloat();
    p.m[5] = in.GetVariable(point, nullptr, y, 1, false, true)->ToFloat();
    p = ToStage(clip, p, true);
    in.SetVariable(point, nullptr, x, Number(p.m[4]), true, false, true);
    in.SetVariable(point, nullptr, y, Number(p.m[5]), true, false, true);
    return gpUndefinedValue;
}

// The position in this list is the method id less 100, so entries must not be moved. The null is
// kGetUrl, which the getter also leaves out. RemoveClip stands twice because ids 109 and 119 do
// the same work.
constexpr LumoNativeCallback kMethods[kLastMethod - kFirstMethod + 1] = {
    AttachMovie, DuplicateMovieClip, nullptr, GotoAndPlay, GotoAndStop, LoadMovie, LoadVariablesMethod, Play,
    PrevFrame, RemoveClip, Stop, GetBytesLoaded, GetBytesTotal, NextFrame, CreateTextField, GetDepth,
    CreateEmptyMovieClip, GetBoundsMethod, HitTest, RemoveClip, SwapDepths, UnloadMovie, SetMask,
    LumoClipGetNewTextFormat, LumoClipGetTextFormat, LumoClipSetTextFormat, StartDragMethod, LocalToGlobal,
};

// Does not check the id; GetCharacterMember has already limited it to the method range. All clips
// share the one value in the slot, so each callback must take its clip from pThis.
LumoValue* MethodValue(int32_t id) {
    const int32_t slot = id - kFirstMethod;
    return kMethods[slot] ? LumoCachedMethod(g_methods[slot], kMethods[slot]) : nullptr;
}

}  // namespace

// Hands over the whole array by its own size, so a new method id needs no change here. Method
// values must not be used by clips during or after this call unless they are looked up again.
void ReleaseMethodValues() {
    LumoReleaseCachedMethods(g_methods, static_cast<int32_t>(std::size(g_methods)));
}
