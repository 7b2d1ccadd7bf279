#pragma once

// The console back end's glue: what the effect passes draw with. Set-up
// makes the placeholder vertex shader, texture headers over the memory the
// device already owns (the depth buffer, both colour buffers) and one
// off-screen buffer of back-buffer size with aliases of its own; every
// camera finds which colour buffer is being drawn, reads the viewport
// transform and resets the texture stages; every camera's end runs the
// full-screen passes. Main (render) thread only. A second off-screen buffer
// keeps the previous-frame pass's copy of the picture.
//
// Failures: set-up that cannot make the shader, find the depth surface or
// get the off-screen buffer reports it and leaves the back end off; every
// pass and camera step then returns at once (Glue_Running is false). The
// back-buffer format check is a warning only.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

struct QvCamera;
struct EmitterTree;
class TEffectDistortion;

struct GlueClues {
    platform::gfx::D3DSurface* pBackBuffer = nullptr;   // held during set-up only
    platform::gfx::D3DSurface* pFrontBuffer = nullptr;  // held during set-up only
    platform::gfx::D3DSurface* pZBuffer = nullptr;      // held during set-up only
    platform::gfx::D3DTexture* pBackTex = nullptr;      // the colour buffer being drawn
    platform::gfx::D3DTexture* pFrontTex = nullptr;     // the previous image; unset until a swap
    platform::gfx::D3DTexture* pDepthTex = nullptr;
    platform::gfx::D3DSURFACE_DESC fbsd{}, bbsd{}, zbsd{};
    platform::gfx::D3DTILE tile0{}, tile1{};
    platform::gfx::D3DTexture zbTex{}, zbAsColourTex{}, bbTexA{}, bbTexB{};
    platform::gfx::D3DTexture pbufferTex{}, pbufferLinTex{}, pbufferSwapTex{}, pbufferZTex{};
    uint32_t pbuffer = 0;  // arena offset of the off-screen buffer
    platform::gfx::D3DSurface* pbufferSurf = nullptr;
    platform::gfx::D3DSurface* pbufferZSurf = nullptr;
    // The previous-frame pass's copy of the picture as it left that pass (the
    // scene, before the HUD and the tools draw over it), kept to the next
    // frame; stamped with the swap it was made in.
    platform::gfx::D3DTexture trailTex{};
    uint32_t trailBuffer = 0;  // arena offset
    platform::gfx::D3DSurface* trailSurf = nullptr;
    bool trailCopied = false;
    uint32_t trailSwap = 0;
    uint32_t swaps = 0;  // buffer swaps seen by the camera steps
    float lastPixelX = 0.0f, lastPixelY = 0.0f;
    platform::gfx::D3DVECTOR4 vpScale{}, vpOffset{};
    uint32_t hVSDummy = 0;  // the placeholder vertex shader every pass selects
    bool running = false;
};
extern GlueClues clues;

inline bool Glue_Running() { return clues.running; }

// The program slot every pass loads its own vertex program into.
constexpr uint32_t kGlueProgramSlot = 12;

// The effects library's set-up and shut-down entries: Glue_SetUp and
// Glue_TearDown, which a program with entries of its own may call itself.
void Glue_InitModule();
void Glue_ShutdownModule();
// False (and the back end off) when set-up failed; tear-down releases what
// set-up made and turns the back end off.
bool Glue_SetUp();
void Glue_TearDown();
void Glue_BeginCamera(QvCamera* camera);
void Glue_EndCamera(QvCamera* camera);

// Back buffer `index` (-1 the front buffer) with a reference; answers 0.
int32_t Glue_GetBackBuffer(int32_t index, platform::gfx::D3DSurface** out);
// The depth-stencil surface with a reference: 0, or 0x88760866 when none.
int32_t Glue_GetDepthStencilSurface(platform::gfx::D3DSurface** out);
void Glue_RegisterResource(platform::gfx::D3DResource* header, uint32_t memory);
void Glue_ReleaseResource(platform::gfx::D3DResource* resource);

// The screen-space program (register 0 to the position, 3 to the diffuse
// colour, 9..12 to texture coordinates 0..3) in the pass slot, running.
void Glue_LoadScreenProgram();
// Assembles the screen program, once a process: the glue's set-up does, so
// that the first effect drawn through it takes no memory in a frame.
void Glue_PrepareScreenProgram();

// The default skeleton description of the emitter trees: 26 bone names.
struct GlueSkeletonDesc {
    const char* const* boneNames;
    int16_t* boneIndices;  // null until the emitter-tree builder fills it
    int32_t iNumBoneEntries;
};
GlueSkeletonDesc* Glue_GetDefaultSkeletonDesc();
// A tree header and room for n 16-byte nodes after it, from the effects
// allocator; null when refused.
EmitterTree* Glue_AllocEmitterTree(int32_t n);
void Glue_Free(void* block);

// The distortion items linked this camera, newest first; emptied at every
// camera's start.
TEffectDistortion* Glue_DistortionItems();
void Glue_LinkDistortionItem(TEffectDistortion* item);
void Glue_DistortionReset(QvCamera* camera);
