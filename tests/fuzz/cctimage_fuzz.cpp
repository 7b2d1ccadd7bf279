// Character files and motion banks: every input is fixed up; a character is
// given name maps, bound to a fixed bank and shown through a view whose
// lookups, locators and skeleton filter all run; a bank is bound to a fixed
// character, its events fired over a few windows, and unbound again.
#include <memory>
#include <vector>

#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/highlevel/locators.h"
#include "rt_cct/skeletonfilter.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/cctimagebuilder.h"

namespace {

struct Fixed {
    DefaultIAllocator allocator;
    std::vector<uint8_t> characterBytes, bankBytes;
    CctImage character, bank;
};
Fixed* g_fixed = nullptr;

void Load(CctImage& image, const std::vector<uint8_t>& bytes) {
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    image.name = "fixed";
    if (!ChrCntl_FixupPointers(&image)) fuzz::Fail("a fixed image was refused");
}

void Sink(AnimViewInfo*, const ChrCntl_EventInfo* eventInfo) {
    volatile size_t n = 0;
    for (const char* c = eventInfo->name; c && *c; ++c) n = n + 1;
    for (int p = 0; p < eventInfo->paramBlock.numParams; ++p)
        if (const char* s = eventInfo->paramBlock.GetString(p)) n = n + uint8_t(s[0]);
}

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
            const int32_t count = character->locatorTable ? character->locatorTable[model].count : 0;
            for (int32_t l = 0; l < count && l < 8; ++l) {
                vec3flt p;
                mat44flt m;
                ChrCntl_GetLocatorPosition(view.get(), l, &p);
                ChrCntl_GetLocatorMatrix(view.get(), l, &m);
            }
            ChrCntl_AttachSkeletonFilter(view.get(), allocator);
            auto pose = std::make_unique<AnimFrame>();
            for (int32_t b = -1; b < ChrCntl_GetBoneCount(view.get()) && b < 8; ++b) {
                ChrCntl_SetSkeletonFilterBone(view->skeletonFilter, view.get(), b);
                ChrCntl_ApplySkeletonFilter(view->skeletonFilter, pose.get());
            }
            ChrCntl_DetachSkeletonFilter(view.get(), allocator);
        }
        view->modelIndex = 0;
    }
    ChrCntl_DestroyAnimViewInfo(view.get());
    ChrCntl_UnbindMotionBank(bank, character);
    ChrCntl_DestroyNameMaps(character, allocator);
}

void PlayBank(ChrCntl_MotionBank* bank) {
    ChrCntl_Character* character = CctImageCharacter(&g_fixed->character);
    ChrCntl_CreateNameMaps(character, &g_fixed->allocator);
    ChrCntl_BindMotionBank(bank, character);
    auto view = std::make_unique<AnimViewInfo>();
    *view = AnimViewInfo{};
    int receiver = 0;
    if (ChrCntl_InitAnimViewInfo(view.get(), nullptr, character, false)) {
        view->eventReceiver = &receiver;
        const float windows[][2] = {{0.0f, 100.0f}, {-5.0f, 3.0f}, {10.0f, 40.0f}};
        for (int32_t a = 0; a < bank->numAnims; ++a)
            for (int backwards = 0; backwards < 2; ++backwards)
                for (const auto& w : windows) {
                    view->flags = backwards ? CHRCNTL_VIEW_BACKWARDS : 0u;
                    view->curTime += 0.1f;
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
    test::CctCharacterDesc character;
    character.skeletons.push_back(test::CctChainSkeleton(4));
    g_fixed->characterBytes = test::BuildCctCharacter(character);
    g_fixed->bankBytes = test::BuildCctMotionBank({{"idle", "walk"}, {{"idle"}, {"walk"}}});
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
    if (ChrCntl_Character* character = CctImageCharacter(&image)) {
        ChrCntl_MotionBank* bank = CctImageMotionBank(&g_fixed->bank);
        ShowCharacter(character, bank);
    } else if (ChrCntl_MotionBank* bank = CctImageMotionBank(&image)) {
        PlayBank(bank);
    }
    ChrCntl_ResetDeferredReleases();
    return 0;
}
