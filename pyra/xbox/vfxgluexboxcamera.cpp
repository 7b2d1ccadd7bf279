// The glue's record, its camera steps, its device helpers, the emitter
// trees' storage and skeleton description, and the distortion item list.
#include <cstddef>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/src/sfxemittertree.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"

namespace gfx = platform::gfx;

// Keeps the shared record in step with the device from camera to camera. The start of a camera
// empties the distortion list, works out which colour buffer is being drawn, reads the viewport
// transform, clears the texture stages and prepares depth blur and fog; its end runs the
// full-screen passes. Both depend on set-up having filled the record, and do no drawing work while
// it is not running. The screen program is assembled once and reloaded on request. Emitter trees
// and the default skeleton description are served from here as well, whether or not the back end
// runs.
GlueClues clues;

namespace {

// The code does not fit a signed 32-bit integer as written, hence the cast; it comes out negative,
// so it can't be confused with the success value 0.
constexpr int32_t kNotFound = static_cast<int32_t>(0x88760866u);
constexpr uint32_t kStages = 4;

// Positions come in screen pixels; registers 3 and 9..12 pass straight on.
const char kScreenProgram[] =
    "xvs.1.1\n"
    "mov oPos, v0\n"
    "mov oD0, v3\n"
    "mov oT0, v9\n"
    "mov oT1, v10\n"
    "mov oT2, v11\n"
    "mov oT3, v12\n";

const char* const kBoneNames[] = {"m_navel", "m_hip",   "l_upLeg", "l_loLeg", "l_foot",  "l_toe",  "r_upLeg",
                                  "r_loLeg", "r_foot",  "r_toe",   "m_waist1", "m_chest1", "l_clav", "l_upArm",
                                  "l_loArm", "l_hand",  "l_wrist", "m_head",  "l_eye",   "m_jaw",  "r_eye",
                                  "r_clav",  "r_upArm", "r_loArm", "r_hand",  "r_wrist"};
constexpr int32_t kBoneCount = sizeof kBoneNames / sizeof kBoneNames[0];
// Stops the build when a name is added or dropped without the count being reconsidered.
static_assert(kBoneCount == 26);

// One shared, writable description: every caller gets this same object, so bone indices stored in
// it are seen by all later callers.
GlueSkeletonDesc g_skeleton = {kBoneNames, nullptr, kBoneCount};

TEffectDistortion* g_distortionItems = nullptr;

// Strips the alias bits, so a surface from the device and a header registered through the alias
// compare equal when they lie over the same memory.
uint32_t Memory(const gfx::D3DResource& r) { return r.Data & ~gfx::kPhysicalAlias; }

struct ScreenProgram {
    uint32_t words[64];
    bool made = false;
};

// The static is built on the first call and kept for the process. A failed assembly is kept too:
// made stays false and no later call tries again.
ScreenProgram& Screen() {
    static ScreenProgram program = [] {
        ScreenProgram p{};
        gfx::XGBUFFER* compiled = nullptr;
        if (gfx::XGAssembleShader("screen.vsh", kScreenProgram, sizeof kScreenProgram - 1,
                                  gfx::XGASSEMBLE_SCREENSPACE, nullptr, &compiled, nullptr, nullptr) != gfx::D3D_OK)
            return p;
        const uint32_t size = compiled->GetBufferSize();
        // Code of more than 256 bytes would overrun words, so it is not copied and the program
        // counts as not made.
        if (size <= sizeof p.words) {
            __builtin_memcpy(p.words, compiled->GetBufferPointer(), size);
            p.made = true;
        }
        compiled->Release();
        return p;
    }();
    return program;
}

}  // namespace

// Always answers 0; a missing buffer shows only as a null in out, which callers must test.
int32_t Glue_GetBackBuffer(int32_t index, gfx::D3DSurface** out) {
    *out = nullptr;
    gfx::D3DDevice_GetBackBuffer(index, out);
    return 0;
}

int32_t Glue_GetDepthStencilSurface(gfx::D3DSurface** out) {
    *out = nullptr;
    // Success needs both a good status and a surface; either one missing answers kNotFound.
    return gfx::D3DDevice_GetDepthStencilSurface(out) == gfx::D3D_OK && *out != nullptr ? 0 : kNotFound;
}

void Glue_RegisterResource(gfx::D3DResource* header, uint32_t memory) { gfx::D3DResource_Register(header, memory); }

void Glue_ReleaseResource(gfx::D3DResource* resource) { gfx::D3DResource_Release(resource); }

void Glue_PrepareScreenProgram() { Screen(); }

void Glue_LoadScreenProgram() {
    const ScreenProgram& program = Screen();
    // Without a program nothing is loaded or selected, so whatever vertex program was running
    // stays in force.
    if (!program.made) return;
    gfx::D3DDevice_LoadVertexShaderProgram(program.words, kGlueProgramSlot);
    gfx::D3DDevice_SelectVertexShader(0, kGlueProgramSlot);
}

void Glue_BeginCamera(QvCamera* camera) {
    // Comes before the running test, so items linked for the previous camera are dropped even with
    // the back end off.
    Glue_DistortionReset(camera);
    if (!clues.running) return;
    gfx::D3DSurface* back = nullptr;
    Glue_GetBackBuffer(0, &back);
    if (back != nullptr) {
        const uint32_t memory = Memory(*back);
        // Only a change of buffer counts as a swap, so further cameras in the same frame leave the
        // counter alone. For example, with bbTexA current and the device now answering bbTexB's
        // memory, B becomes the back texture, A the previous image, and swaps goes up by one.
        if (memory != Memory(*clues.pBackTex)) {
            ++clues.swaps;
            if (memory == Memory(clues.bbTexB)) {
                clues.pBackTex = &clues.bbTexB;
                clues.pFrontTex = &clues.bbTexA;
            } else if (memory == Memory(clues.bbTexA)) {
                clues.pBackTex = &clues.bbTexA;
                clues.pFrontTex = &clues.bbTexB;
            } else {
                ZU_ASSERT_MSG(false, "inconsistent framebuffer setup (e.g. offscreen targets)");
            }
        }
        // Gives back the reference taken above; without this one would leak at every camera.
        Glue_ReleaseResource(back);
    }
    gfx::D3DDevice_GetViewportOffsetAndScale(&clues.vpOffset, &clues.vpScale);
    QvXboxSetCurrentPixelShader(nullptr);
    // Each stage ends with no texture, no coordinate transform and its own coordinate set (stage 2
    // reads set 2), so nothing set by earlier drawing carries over into the effects.
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        QvXboxSetCachedTexture(stage, nullptr);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, stage);
    }
    Glue_DepthBlurPrepare(camera, &Glue_DepthBlurParams());
    Glue_FogPrepare(camera, &Glue_FogParams());
}

// Depth blur and fog were prepared at the camera's start. Distortion comes last, when the other
// two have already had their turn on the picture.
void Glue_EndCamera(QvCamera* camera) {
    if (!clues.running) return;
    Glue_DepthBlurPass(camera);
    Glue_FogPass(camera);
    Glue_DistortionPass(camera);
}

GlueSkeletonDesc* Glue_GetDefaultSkeletonDesc() { return &g_skeleton; }

EmitterTree* Glue_AllocEmitterTree(int32_t n) {
    // The node count is stored in 16 bits, so anything above 32767 is refused, as is a negative
    // count. Zero is allowed and gives a tree without room for nodes.
    if (n < 0 || n > INT16_MAX) return nullptr;
    static_assert(sizeof(EmitterNode) == 16);
    // Rounds the header up to a multiple of 16 so that the nodes start aligned: a header of 20
    // bytes would take 32. Tree and nodes share one block, so freeing the tree frees both. The
    // nodes themselves are left unwritten.
    constexpr size_t kHeader = (sizeof(EmitterTree) + 15) / 16 * 16;
    auto* block = static_cast<uint8_t*>(VFXAlloc(static_cast<uint32_t>(kHeader + 16 * static_cast<size_t>(n)), 16));
    if (block == nullptr) return nullptr;
    auto* tree = reinterpret_cast<EmitterTree*>(block);
    tree->iMaxNodes = static_cast<int16_t>(n);
    tree->iNumNodes = 0;
    tree->pAnimInfo = nullptr;
    tree->nodes = reinterpret_cast<EmitterNode*>(block + kHeader);
    return tree;
}

void Glue_Free(void* block) { VFXFree(block); }

TEffectDistortion* Glue_DistortionItems() { return g_distortionItems; }

// Replaces the head and nothing more. The caller must first chain the item to the present head,
// from Glue_DistortionItems, or the older items drop off the list.
void Glue_LinkDistortionItem(TEffectDistortion* item) { g_distortionItems = item; }

void Glue_DistortionReset(QvCamera* /*camera*/) { g_distortionItems = nullptr; }
