// Character files and motion banks: every input is fixed up; a character is
// given name maps, bound to a fixed bank and shown through a view whose
// lookups, locators and skeleton filter all run; a bank is bound to a fixed
// character, its events fired over a few windows, and unbound again.
#include <memory>
#include <vector>

#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/highlevel/locators.h"
#include "rt_cct/skeletonfilter.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/curvewriter.h"
#include "tools/cctgen/keyframewriter.h"

namespace {

// The images point into the byte vectors, so neither vector may be resized or reassigned once Load
// has run.
struct Fixed {
    DefaultIAllocator allocator;
    std::vector<uint8_t> characterBytes, bankBytes;
    CctImage character, bank;
};
Fixed* g_fixed = nullptr;

// The image refers to the caller's bytes without copying them. A refusal ends the run because
// these bytes come from the builders here, not from the input.
void Load(CctImage& image, const std::vector<uint8_t>& bytes) {
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    image.name = "fixed";
    if (!ChrCntl_FixupPointers(&image)) fuzz::Fail("a fixed image was refused");
}

// Walks the name to its terminator and touches the first byte of each parameter string; the
// volatile counter keeps those reads from being optimised away. A null name or string is skipped.
void Sink(AnimViewInfo*, const ChrCntl_EventInfo* eventInfo) {
    volatile size_t n = 0;
    for (const char* c = eventInfo->name; c && *c; ++c) n = n + 1;
    for (int p = 0; p < eventInfo->paramBlock.numParams; ++p)
        if (const char* s = eventInfo->paramBlock.GetString(p)) n = n + uint8_t(s[0]);
}

// Every state of the bank entered, evaluated over a few frames and checked
// for transitions; every animation sampled and its root read.
void Animate(AnimViewInfo* view, ChrCntl_MotionBank* bank) {
    view->flags &= ~uint32_t(CHRCNTL_VIEW_NO_AUTO_TRANSITIONS);
    const float frames[] = {0.0f, 1.5f, 7.0f, 40.0f, -2.0f};
    // The state count comes from the bank, which may be the input, so the cap bounds the work for
    // one input.
    for (int32_t s = 0; s < bank->numStates && s < 8; ++s) {
        ChrCntl_EnterState(view, ChrCntl_NameHash(bank->states[s].name), true, 0.0f);
        for (float t : frames) {
            // Reset for each time, so that what one evaluation takes from the pool does not add up
            // over the five.
            ChrCntl_ResetFramePool();
            view->prevFrame = view->frame;
            view->frame = t;
            // The state is read from the view again on each pass, so one changed by the transition
            // checks is the one evaluated next. The two times passed are always one frame apart,
            // unlike prevFrame: at 40 they are 40 and 39, while prevFrame is 7.
            ChrCntl_EvalState(view, static_cast<const ChrCntl_Node*>(view->state), view->nodeValues, t, t - 1.0f,
                              0x80, view->historyIndex);
            for (int32_t event : {-4, -2, 5}) ChrCntl_CheckTransitions(view, event);
        }
    }
    // An input bank need not have a state of this name, so the lookup may also miss.
    ChrCntl_TriggerTransitionTo(view, ChrCntl_NameHash("idle"), false, 0.0f);
    for (int32_t a = 0; a < bank->numAnims && a < 16; ++a) {
        ChrCntl_ResetFramePool();
        for (float t : frames) ChrCntl_SampleAnim(view, &bank->anims[a], t, 0);
        ChrCntl_SampleRoot(view, &bank->anims[a], 3.0f, nullptr);
    }
    ChrCntl_ResetFramePool();
}

// The bank is the fixed one, shared by all inputs, so the unbinding at the end must run even when
// the view cannot be set up. Teardown mirrors setup: view, binding, name maps.
void ShowCharacter(ChrCntl_Character* character, ChrCntl_MotionBank* bank) {
    IAllocator* allocator = &g_fixed->allocator;
    ChrCntl_CreateNameMaps(character, allocator);
    ChrCntl_BindMotionBank(bank, character);
    auto view = std::make_unique<AnimViewInfo>();
    *view = AnimViewInfo{};
    if (ChrCntl_InitAnimViewInfo(view.get(), nullptr, character, true)) {
        for (int16_t model = 0; model < character->numSkeletons && model < 4; ++model) {
            view->modelIndex = model;
            ChrCntl_FindBone(view.get(), "bone1");
            // The locator table has one entry per skeleton and may be absent, which counts as no
            // locators.
            const int32_t count = character->locatorTable ? character->locatorTable[model].count : 0;
            for (int32_t l = 0; l < count && l < 8; ++l) {
                vec3flt p;
                mat44flt m;
                ChrCntl_GetLocatorPosition(view.get(), l, &p);
                ChrCntl_GetLocatorMatrix(view.get(), l, &m);
            }
            // The filter is attached after modelIndex is set and detached before it changes, so
            // each model gets its own.
            ChrCntl_AttachSkeletonFilter(view.get(), allocator);
            auto pose = std::make_unique<AnimFrame>();
            // Starts at -1 to try an index below the first bone: three bones give -1, 0, 1 and 2.
            for (int32_t b = -1; b < ChrCntl_GetBoneCount(view.get()) && b < 8; ++b) {
                ChrCntl_SetSkeletonFilterBone(view->skeletonFilter, view.get(), b);
                ChrCntl_ApplySkeletonFilter(view->skeletonFilter, pose.get());
            }
            ChrCntl_DetachSkeletonFilter(view.get(), allocator);
        }
        // The loop leaves the last model selected, so the first is chosen again before animating.
        view->modelIndex = 0;
        Animate(view.get(), bank);
    }
    ChrCntl_DestroyAnimViewInfo(view.get());
    ChrCntl_UnbindMotionBank(bank, character);
    ChrCntl_DestroyNameMaps(character, allocator);
}

// Here the character is the shared one and the bank is the input's, so the binding and name maps
// must be gone before the input's bytes are freed.
void PlayBank(ChrCntl_MotionBank* bank) {
    ChrCntl_Character* character = CctImageCharacter(&g_fixed->character);
    ChrCntl_CreateNameMaps(character, &g_fixed->allocator);
    ChrCntl_BindMotionBank(bank, character);
    auto view = std::make_unique<AnimViewInfo>();
    *view = AnimViewInfo{};
    int receiver = 0;
    if (ChrCntl_InitAnimViewInfo(view.get(), nullptr, character, true)) {
        Animate(view.get(), bank);
        view->eventReceiver = &receiver;
        const float windows[][2] = {{0.0f, 100.0f}, {-5.0f, 3.0f}, {10.0f, 40.0f}};
        for (int32_t a = 0; a < bank->numAnims; ++a)
            for (int backwards = 0; backwards < 2; ++backwards)
                for (const auto& w : windows) {
                    // Assigning replaces the whole flag word, including whatever Animate left in
                    // it.
                    view->flags = backwards ? CHRCNTL_VIEW_BACKWARDS : 0u;
                    view->curTime += 0.1f;
                    // The window's end goes before its start, in both directions: the second
                    // window is passed as 3, then -5.
                    ChrCntl_FireAnimEvents(&bank->anims[a], view.get(), w[1], w[0], 30.0f);
                }
    }
    ChrCntl_DestroyAnimViewInfo(view.get());
    ChrCntl_UnbindMotionBank(bank, character);
    ChrCntl_DestroyNameMaps(character, &g_fixed->allocator);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    g_fixed = new Fixed;
    ChrCntl_SetAllocator(&g_fixed->allocator);
    ChrCntl_SetEventCallback(Sink);
    g_fixed->characterBytes = test::BuildCctCharacter(test::CctAnimatedCharacter(4));
    g_fixed->bankBytes = test::BuildCctMotionBank(test::CctAnimatedBank(4));
    Load(g_fixed->character, g_fixed->characterBytes);
    Load(g_fixed->bank, g_fixed->bankBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    // The image is read in place: keep it in its own block so the sanitizer
    // sees every read past its end.
    std::vector<uint8_t> bytes(data, data + size);
    CctImage image;
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    image.name = "input";
    if (!ChrCntl_FixupPointers(&image)) return 0;
    // An image that holds neither a character nor a bank is only fixed up.
    if (ChrCntl_Character* character = CctImageCharacter(&image)) {
        ChrCntl_MotionBank* bank = CctImageMotionBank(&g_fixed->bank);
        ShowCharacter(character, bank);
    } else if (ChrCntl_MotionBank* bank = CctImageMotionBank(&image)) {
        PlayBank(bank);
    }
    // Runs while the input's bytes still exist, so nothing deferred is carried into the next
    // input.
    ChrCntl_ResetDeferredReleases();
    return 0;
}
