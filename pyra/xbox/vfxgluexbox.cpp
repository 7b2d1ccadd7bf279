// The glue's set-up and shut-down: the placeholder shader, the aliases over
// the device's buffers and the off-screen buffer with its aliases.
#include <cstdio>

#include "common/assert.h"
#include "platform/debugmon/debugmon.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"
#include "pyra/xbox/gluescreenpasses.h"
#include "pyra/xbox/vfxgluexbox.h"

namespace gfx = platform::gfx;

namespace {

// Stream 0, register 0 as three floats: the declaration every pass runs its
// own program with when it reads no stream.
const uint32_t kDummyDeclaration[] = {gfx::D3DVSD_STREAM_TOKEN, gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT3 << 16 | 0,
                                      gfx::D3DVSD_END_TOKEN};
// Reads no vertex stream and puts constant register 0 in the position of every vertex; its handle
// fills hVSDummy, while the passes load their real programs into a slot of their own.
const char kDummyProgram[] = "xvs.1.1\nmov oPos, c[0]\n";

// Formats the three figures into a fixed line for the debug monitor; snprintf cuts anything past
// 95 characters instead of overrunning the buffer.
void Print(const char* format, uint32_t a, uint32_t b, uint32_t c) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c);
    platform::debugmon::OutputString(line);
}

// ORs the alias bits in, so an address that already carries them comes out unchanged. The camera
// step masks the same bits off again before it compares buffers.
uint32_t Cacheable(uint32_t memory) { return memory | gfx::kPhysicalAlias; }

// One-level header over memory the device already owns.
bool Alias(gfx::D3DTexture* header, const gfx::D3DSURFACE_DESC& size, gfx::D3DFORMAT format, uint32_t pitch,
           uint32_t memory) {
    // The header is laid out with offset 0 and gets its real address from the registration below.
    // The pitch is passed explicitly because the device's rows can be wider than Width pixels. An
    // answer of 0 means no header was made, and then nothing is registered.
    if (gfx::XGSetTextureHeader(size.Width, size.Height, 1, 0, format, 0, header, 0, pitch) == 0) return false;
    Glue_RegisterResource(header, Cacheable(memory));
    return true;
}

// Assembles the placeholder at run time and keeps only the device's handle to it. The length
// passed is sizeof minus one, so the string's terminating zero is not fed to the assembler.
bool MakeDummyShader() {
    gfx::XGBUFFER* compiled = nullptr;
    if (gfx::XGAssembleShader("dummy.vsh", kDummyProgram, sizeof kDummyProgram - 1, 0, nullptr, &compiled, nullptr,
                              nullptr) != gfx::D3D_OK)
        return false;
    const bool made = gfx::D3DDevice_CreateVertexShader(kDummyDeclaration,
                                                        static_cast<const uint32_t*>(compiled->GetBufferPointer()),
                                                        &clues.hVSDummy, 0) == gfx::D3D_OK;
    // The compiled code is needed only while the device creates the shader, so it is released
    // whether or not that worked.
    compiled->Release();
    return made;
}

// Each step reports its own failure; set-up stops at the first.
bool Step(bool ok, [[maybe_unused]] const char* text) {
    // The test is handed back after the assert, so callers can chain steps with && and stop in
    // builds where the assert does nothing; text is then unused.
    ZU_ASSERT_MSG(ok, "%s", text);
    return ok;
}

// Lays two headers over the device's one depth buffer: the first in its own depth format, the
// second as a 32-bit colour format, so that a pass can read the depth bits as colour channels.
// Pitch and address come from tile 1, not from the surface.
bool SetUpDepth() {
    if (!Step(Glue_GetDepthStencilSurface(&clues.pZBuffer) == 0, "!(D3DDevice_GetDepthStencilSurface( &clues.pZBuffer ))"))
        return false;
    gfx::D3DSurface_GetDesc(clues.pZBuffer, &clues.zbsd);
    gfx::D3DDevice_GetTile(1, &clues.tile1);
    const bool made = Alias(&clues.zbTex, clues.zbsd, clues.zbsd.Format, clues.tile1.Pitch, clues.tile1.pMemory) &&
                      Alias(&clues.zbAsColourTex, clues.zbsd, gfx::D3DFMT_LIN_B8G8R8A8, clues.tile1.Pitch,
                            clues.tile1.pMemory);
    clues.pDepthTex = &clues.zbTex;
    Print("Glue_InitModule: ZBuffer: %d %d %d\n", clues.zbsd.Width, clues.zbsd.Height, clues.tile1.Pitch);
    // The surface was needed only for its description. Dropping the reference here, before the
    // result is tested, means that tear-down has none to release, even when an alias failed.
    Glue_ReleaseResource(clues.pZBuffer);
    clues.pZBuffer = nullptr;
    return Step(made, "zbuffer aliases");
}

// Makes one header for each of the two colour buffers. Which of them is being drawn changes with
// each swap, so pBackTex starts at bbTexA and the camera step moves it later. pFrontTex stays null
// until then, as there is no previous image yet.
bool SetUpColour() {
    Glue_GetBackBuffer(0, &clues.pBackBuffer);
    Glue_GetBackBuffer(-1, &clues.pFrontBuffer);
    if (!Step(clues.pBackBuffer != nullptr && clues.pFrontBuffer != nullptr, "clues.pBackBuffer && clues.pFrontBuffer")) {
        // One of the two may have been obtained, so each is released on its own test. Tear-down
        // does not look at these fields.
        if (clues.pBackBuffer != nullptr) Glue_ReleaseResource(clues.pBackBuffer);
        if (clues.pFrontBuffer != nullptr) Glue_ReleaseResource(clues.pFrontBuffer);
        clues.pBackBuffer = clues.pFrontBuffer = nullptr;
        return false;
    }
    gfx::D3DSurface_GetDesc(clues.pBackBuffer, &clues.bbsd);
    // The front buffer is taken to have the back buffer's size and format; it is not asked for its
    // own.
    clues.fbsd = clues.bbsd;
    gfx::D3DDevice_GetTile(0, &clues.tile0);
    bool made = Alias(&clues.bbTexA, clues.bbsd, clues.bbsd.Format, clues.tile0.Pitch, clues.pBackBuffer->Data);
    clues.pBackTex = &clues.bbTexA;
    Print("Glue_InitModule: BBuffer: %d %d %d\n", clues.bbsd.Width, clues.bbsd.Height, clues.tile0.Pitch);
    // Alias stands before made in this test, so the front header is still set up when the back one
    // failed.
    made = Alias(&clues.bbTexB, clues.fbsd, clues.fbsd.Format, clues.tile0.Pitch, clues.pFrontBuffer->Data) && made;
    Print("Glue_InitModule: FBuffer: %d %d %d\n", clues.fbsd.Width, clues.fbsd.Height, clues.tile0.Pitch);
    Glue_ReleaseResource(clues.pBackBuffer);
    Glue_ReleaseResource(clues.pFrontBuffer);
    clues.pBackBuffer = clues.pFrontBuffer = nullptr;
    return Step(made, "colour buffer aliases");
}

// Device memory for an image of the back buffer's size and pitch; 0 when
// refused.
uint32_t AllocBackBufferSized() {
    // The product is taken in 64 bits, so a size too large for the allocator is refused instead of
    // wrapping. A pitch of 2560 and 480 rows give 1228800 bytes. A pitch or height of zero also
    // answers 0.
    const uint64_t bytes = uint64_t{clues.tile0.Pitch} * clues.bbsd.Height;
    return bytes > 0 && bytes <= UINT32_MAX ? gfx::D3D_AllocContiguousMemory(static_cast<uint32_t>(bytes), 128) : 0;
}

// Lays four headers over one block: the back buffer's own format, two linear 32-bit formats that
// differ in red and blue changing places, and the depth format. Writing through one therefore
// replaces what the others show. Both surfaces taken here are released by tear-down before the
// block is freed.
bool SetUpOffScreen() {
    clues.pbuffer = AllocBackBufferSized();
    if (!Step(clues.pbuffer != 0, "clues.pbuffer")) return false;
    const bool made =
        Alias(&clues.pbufferTex, clues.bbsd, clues.bbsd.Format, clues.tile0.Pitch, clues.pbuffer) &&
        Alias(&clues.pbufferLinTex, clues.bbsd, gfx::D3DFMT_LIN_A8R8G8B8, clues.tile0.Pitch, clues.pbuffer) &&
        Alias(&clues.pbufferSwapTex, clues.bbsd, gfx::D3DFMT_LIN_A8B8G8R8, clues.tile0.Pitch, clues.pbuffer) &&
        Alias(&clues.pbufferZTex, clues.zbsd, clues.zbsd.Format, clues.tile1.Pitch, clues.pbuffer) &&
        gfx::D3DTexture_GetSurfaceLevel(&clues.pbufferTex, 0, &clues.pbufferSurf) == gfx::D3D_OK &&
        gfx::D3DTexture_GetSurfaceLevel(&clues.pbufferZTex, 0, &clues.pbufferZSurf) == gfx::D3D_OK;
    return Step(made, "off-screen buffer aliases");
}

// A separate block, so that the picture kept for the next frame survives the passes that draw into
// pbuffer.
bool SetUpTrail() {
    clues.trailBuffer = AllocBackBufferSized();
    if (!Step(clues.trailBuffer != 0, "clues.trailBuffer")) return false;
    const bool made = Alias(&clues.trailTex, clues.bbsd, clues.bbsd.Format, clues.tile0.Pitch, clues.trailBuffer) &&
                      gfx::D3DTexture_GetSurfaceLevel(&clues.trailTex, 0, &clues.trailSurf) == gfx::D3D_OK;
    return Step(made, "trail buffer alias");
}

}  // namespace

// Starts from a blank record, so an earlier set-up must have been torn down first or its handles
// are lost. The order matters: the size test needs both descriptions, and the off-screen buffer
// needs the pitch of both tiles.
bool Glue_SetUp() {
    clues = GlueClues{};
    const bool ready =
        Step(MakeDummyShader(), "!D3DDevice_CreateVertexShader(VSD_Dummy, dwVS_Dummy_XboxVertexShader, &g_hVSDummy, 0)") &&
        SetUpDepth() && SetUpColour() &&
        Step(clues.zbsd.Width == clues.bbsd.Width && clues.zbsd.Height == clues.bbsd.Height,
             "zbuffer doesn't match backbuffer") &&
        SetUpOffScreen() && SetUpTrail();
    if (!ready) {
        // Some steps may have succeeded; tear-down releases just those, by the handles that are
        // set.
        Glue_TearDown();
        return false;
    }
    ZU_WARNING(clues.bbsd.Format == gfx::D3DFMT_LIN_A8R8G8B8, "Glue_InitModule: not supported back buffer format");
    // Centre of the last pixel: a width of 640 gives 639.5.
    clues.lastPixelX = static_cast<float>(clues.bbsd.Width) - 0.5f;
    clues.lastPixelY = static_cast<float>(clues.bbsd.Height) - 0.5f;
    clues.running = true;
    Glue_PrepareScreenProgram();
    Glue_FogSetup();
    Glue_DepthBlurSetup();
    Glue_DistortionSetup();
    return true;
}

// Works on a half-built record too, since null or 0 marks what was not made. After a failed set-up
// the pass shutdowns run although their set-ups never did, so they must allow for that. Surfaces
// go before the memory they lie over, and the blank record at the end turns the back end off.
void Glue_TearDown() {
    Glue_DepthBlurShutdown();
    Glue_FogShutdown();
    Glue_DistortionShutdown();
    Glue_ScreenPassesShutdown();
    if (clues.pbufferSurf != nullptr) Glue_ReleaseResource(clues.pbufferSurf);
    if (clues.pbufferZSurf != nullptr) Glue_ReleaseResource(clues.pbufferZSurf);
    if (clues.pbuffer != 0) gfx::D3D_FreeContiguousMemory(clues.pbuffer);
    if (clues.trailSurf != nullptr) Glue_ReleaseResource(clues.trailSurf);
    if (clues.trailBuffer != 0) gfx::D3D_FreeContiguousMemory(clues.trailBuffer);
    if (clues.hVSDummy != 0) gfx::D3DDevice_DeleteVertexShader(clues.hVSDummy);
    clues = GlueClues{};
}
