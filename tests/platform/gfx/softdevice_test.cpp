/*
 * Drives the gfx layer's Direct3D 8 style free functions from outside and checks what they return,
 * report and allocate. The memory and lifecycle tests build their own recording device; the
 * resource, state and shader tests run on the DeviceTest fixture, which supplies device_, the
 * baseline byte count and ExpectRefused. The gfx calls take no device argument, so state carries
 * over from call to call within a test and the order of the steps matters. Refusals are checked by
 * reading ReportCount just before the bad call, and leaks by comparing PhysicalBytesInUse with
 * zero or the baseline once everything is released.
 */
#include "platform/gfx/softdevice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/gfx/gfxfixture.h"

namespace {

using namespace gfxtest;

// ------------------------------------------------------------------ memory

TEST(PhysicalMemoryTest, OffsetsViewsAndInjectedFailures) {
    test::RecordingDevice device(1u << 20);
    // Offset 0 is the failure value of both allocators, so a block that was really given out has
    // to have another offset.
    const uint32_t a = gfx::XPhysicalAlloc(100, 128);
    const uint32_t b = gfx::D3D_AllocContiguousMemory(64, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(a % 128, 0u);
    uint8_t* view = gfx::PhysicalView(a, 100);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(gfx::PhysicalView(a | gfx::kPhysicalAlias, 100), view);  // the alias bit is ignored
    EXPECT_EQ(gfx::PhysicalOffset(view + 5), a + 5);
    // The start lies inside the block, but 90 + 20 = 110 passes the 100 bytes asked for. A view is
    // bounded by its own block, not by the whole memory.
    EXPECT_EQ(gfx::PhysicalView(a + 90, 20), nullptr);  // runs past its block
    EXPECT_EQ(gfx::PhysicalView(0, 1), nullptr);
    // The device object is an ordinary local, so its address has no physical offset and maps to 0,
    // the same value a failed allocation gives.
    EXPECT_EQ(gfx::PhysicalOffset(&device), 0u);

    // The two refusals are shared by both allocators: each call below uses up one, and the third
    // allocation succeeds.
    device.RefusePhysicalAllocs(2);
    EXPECT_EQ(gfx::XPhysicalAlloc(16, 16), 0u);
    EXPECT_EQ(gfx::D3D_AllocContiguousMemory(16, 16), 0u);
    const uint32_t c = gfx::XPhysicalAlloc(16, 16);
    EXPECT_NE(c, 0u);
    // The cap counts the bytes already in use, so this leaves room for 64 more. 65 bytes fail on
    // the cap; 64 would fit, which leaves the alignment of 0x30 as the only ground for the next
    // refusal.
    device.SetPhysicalCap(device.PhysicalBytesInUse() + 64);
    EXPECT_EQ(gfx::XPhysicalAlloc(65, 16), 0u);
    EXPECT_EQ(gfx::XPhysicalAlloc(64, 0x30), 0u);  // not a power of two
    device.SetPhysicalCap(0);

    // A block can be freed once. The second call with the same offset returns false, and views
    // into the block stop resolving.
    EXPECT_TRUE(gfx::XPhysicalFree(a));
    EXPECT_FALSE(gfx::XPhysicalFree(a));
    EXPECT_EQ(gfx::PhysicalView(a, 1), nullptr);
    // Freeing takes an offset with the alias bit set, as PhysicalView does, so callers need not
    // strip it first.
    EXPECT_TRUE(gfx::D3D_FreeContiguousMemory(b | gfx::kPhysicalAlias));
    EXPECT_TRUE(gfx::XPhysicalFree(c));
    EXPECT_EQ(device.PhysicalBytesInUse(), 0u);
}

// Shows that free space is merged on release, using three blocks laid out so that the middle one
// decides whether a large request fits.
TEST(PhysicalMemoryTest, FreedNeighboursJoinAgain) {
    test::RecordingDevice device(64u << 10);
    const uint32_t half = 32u << 10;
    // The blocks take 31744 + 1024 + 31744 = 64512 of the 65536 bytes. At most 1024 remain, so the
    // request for 32768 below cannot be met.
    const uint32_t a = gfx::XPhysicalAlloc(half - 1024, 16);
    const uint32_t b = gfx::XPhysicalAlloc(1024, 16);
    const uint32_t c = gfx::XPhysicalAlloc(half - 1024, 16);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(gfx::XPhysicalAlloc(half, 16), 0u);
    EXPECT_TRUE(gfx::XPhysicalFree(a));
    EXPECT_TRUE(gfx::XPhysicalFree(c));
    EXPECT_EQ(gfx::XPhysicalAlloc(half, 16), 0u);  // two holes, neither big enough
    EXPECT_TRUE(gfx::XPhysicalFree(b));             // joins both neighbours
    // 64512 bytes need the space of all three old blocks in one piece. Getting a's old offset back
    // shows that the joined hole starts where the first block did.
    const uint32_t whole = gfx::XPhysicalAlloc(2 * half - 1024, 16);
    EXPECT_EQ(whole, a);
    EXPECT_NE(gfx::PhysicalView(whole, 2 * half - 1024), nullptr);
    EXPECT_TRUE(gfx::XPhysicalFree(whole));
}

// ---------------------------------------------------------------- lifecycle

TEST(DeviceLifecycleTest, DefaultModeCreationFailureAndRelease) {
    test::RecordingDevice device(8u << 20);
    // The monitor has to exist before the failing creation below, since its collected output is
    // searched for that message later on.
    test::RecordingDebugMonitor monitor;
    ASSERT_NE(gfx::Direct3DCreate8(), nullptr);
    ASSERT_EQ(gfx::Direct3D_GetAdapterModeCount(0), 1u);
    gfx::D3DDISPLAYMODE mode{};
    ASSERT_EQ(gfx::Direct3D_EnumAdapterModes(0, 0, &mode), gfx::D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Height, 480u);
    EXPECT_EQ(mode.Format, 0x12u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Flags, 0u);
    // The adapter has one mode, so index 1 is the first one past the end.
    EXPECT_NE(gfx::Direct3D_EnumAdapterModes(0, 1, &mode), gfx::D3D_OK);

    const gfx::D3DPRESENT_PARAMETERS p = Parameters(640, 480);
    gfx::D3DDevice* made = nullptr;
    // Makes the next creation fail once. The failure must hand back everything it took, hence the
    // zero byte count, and the same parameters succeed further down.
    device.FailCreateDevice(1);
    EXPECT_EQ(gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &made), gfx::E_OUTOFMEMORY);
    EXPECT_EQ(device.PhysicalBytesInUse(), 0u);
    // A depth format off the list, 0xFFFFFFFF too, is refused.
    for (const gfx::D3DFORMAT depth : {gfx::D3DFMT_UNKNOWN, gfx::D3DFMT_LIN_A8R8G8B8}) {
        const gfx::D3DPRESENT_PARAMETERS bad = Parameters(640, 480, depth);
        EXPECT_EQ(gfx::Direct3D_CreateDevice(0, 1, 0x40, &bad, &made), gfx::D3DERR_INVALIDCALL);
    }
    ASSERT_EQ(gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &made), gfx::D3D_OK);
    // The monitor's output accumulates, so the message from the injected failure is still found
    // after the later, successful creation.
    EXPECT_NE(monitor.output.find("gfx: no memory for a 640 x 480 device"), std::string::npos);

    gfx::D3DSurface* depth = nullptr;
    // The getter adds a reference, as is usual in Direct3D 8, so the surface is released below
    // even though the device owns it.
    ASSERT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&depth), gfx::D3D_OK);
    gfx::D3DSURFACE_DESC desc{};
    ASSERT_EQ(gfx::D3DSurface_GetDesc(depth, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Format, 0x2Au);
    EXPECT_EQ(desc.Width, 640u);
    gfx::D3DResource_Release(depth);
    // Three 640 x 480 images at 4 bytes a pixel come to 3,686,400 bytes. It is a lower bound, so
    // further allocations by the device do not break the check.
    EXPECT_GE(device.PhysicalBytesInUse(), 3u * 640 * 480 * 4);
    gfx::D3DDevice_Release();
    gfx::Direct3D_Release();
    EXPECT_EQ(device.PhysicalBytesInUse(), 0u);
}

// ---------------------------------------------------------------- resources

using ResourceTest = DeviceTest;

TEST_F(ResourceTest, TextureLevelsAreContiguousAndLockedWhereTheyLie) {
    gfx::D3DTexture* texture = nullptr;
    // A level count of 0 asks for the full chain. The longer side halves from 256 down to 1, which
    // takes 9 levels.
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(256, 64, 0, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture),
              gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DBaseTexture_GetLevelCount(texture), 9u);
    // Common packs flags, type and counts into one word, so each part is read through its own
    // mask. A new resource starts with one reference.
    EXPECT_TRUE(texture->Common & gfx::D3DCOMMON_D3DCREATED);
    EXPECT_EQ(texture->Common & gfx::D3DCOMMON_REFCOUNT_MASK, 1u);

    gfx::D3DLOCKED_RECT level0{}, level1{}, level8{};
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &level0, nullptr, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 1, &level1, nullptr, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 8, &level8, nullptr, 0), gfx::D3D_OK);
    // Level 1 begins straight after the 65536 bytes of level 0, with no padding between them.
    EXPECT_EQ(static_cast<uint8_t*>(level1.pBits) - static_cast<uint8_t*>(level0.pBits),
              256 * 64 * 4);
    EXPECT_EQ(level0.Pitch, 0);  // swizzled: no rows
    // Level 8 is 1 x 1, after 256x64 + 128x32 + 64x16 + 32x8 + 16x4 + 8x2 + 4x1 + 2x1.
    EXPECT_EQ(static_cast<uint8_t*>(level8.pBits) - static_cast<uint8_t*>(level0.pBits),
              4 * (16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 2));
    gfx::D3DSURFACE_DESC desc{};
    // Each level halves both sides: 256 >> 2 = 64 and 64 >> 2 = 16. Size covers this level alone,
    // 4096 bytes, not the chain from here on.
    ASSERT_EQ(gfx::D3DTexture_GetLevelDesc(texture, 2, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_EQ(desc.Size, 64u * 16 * 4);

    // Levels run from 0 to 8, so 9 is the first missing one. The count is taken right before the
    // call so that the report can be tied to it.
    const uint32_t reports = device_.ReportCount();
    EXPECT_NE(gfx::D3DTexture_LockRect(texture, 9, &level0, nullptr, 0), gfx::D3D_OK);
    ExpectRefused(reports, "level 9 of face 0 does not exist");
    EXPECT_EQ(gfx::D3DResource_Release(texture), 0u);
}

// A cube's faces are stored one after another, each with its whole level chain, so a level's
// address follows from the face number and the sizes of the levels before it.
TEST_F(ResourceTest, CubeFacesFollowEachOtherInOrder) {
    gfx::D3DCubeTexture* cube = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateCubeTexture(16, 2, 0, gfx::D3DFMT_R5G6B5, 0, &cube),
              gfx::D3D_OK);
    gfx::D3DLOCKED_RECT px{}, nx{}, nz1{};
    ASSERT_EQ(
        gfx::D3DCubeTexture_LockRect(cube, gfx::D3DCUBEMAP_FACE_POSITIVE_X, 0, &px, nullptr, 0),
        gfx::D3D_OK);
    ASSERT_EQ(
        gfx::D3DCubeTexture_LockRect(cube, gfx::D3DCUBEMAP_FACE_NEGATIVE_X, 0, &nx, nullptr, 0),
        gfx::D3D_OK);
    ASSERT_EQ(
        gfx::D3DCubeTexture_LockRect(cube, gfx::D3DCUBEMAP_FACE_NEGATIVE_Z, 1, &nz1, nullptr, 0),
        gfx::D3D_OK);
    // One face holds 256 + 64 texels of 2 bytes, 640 bytes in all. Negative Z is face 5, so its
    // level 1 starts at 5 * 640 + 512 = 3712.
    const int faceBytes = (16 * 16 + 8 * 8) * 2;
    EXPECT_EQ(static_cast<uint8_t*>(nx.pBits) - static_cast<uint8_t*>(px.pBits), faceBytes);
    EXPECT_EQ(static_cast<uint8_t*>(nz1.pBits) - static_cast<uint8_t*>(px.pBits),
              5 * faceBytes + 16 * 16 * 2);
    // A face's level as a surface keeps the cube alive.
    gfx::D3DSurface* surface = nullptr;
    ASSERT_EQ(gfx::D3DCubeTexture_GetCubeMapSurface(cube, 3, 1, &surface), gfx::D3D_OK);
    // One reference remains, the one the surface holds on its parent. Level 1 of a 16-texel face
    // is 8 wide, and its description can still be read.
    EXPECT_EQ(gfx::D3DResource_Release(cube), 1u);
    gfx::D3DSURFACE_DESC desc{};
    ASSERT_EQ(gfx::D3DSurface_GetDesc(surface, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    // The 0 is the surface's own count. Its end also drops the cube's last reference, which is why
    // the memory returns to the baseline without another call.
    EXPECT_EQ(gfx::D3DResource_Release(surface), 0u);
    EXPECT_EQ(device_.PhysicalBytesInUse(), baseline);
}

TEST_F(ResourceTest, BadDescriptionsAreRefusedAndMakeNothing) {
    struct Case {
        uint32_t width, height, levels;
        gfx::D3DFORMAT format;
        const char* report;
    };
    // Each row breaks a rule and names a part of the report it must cause. A 16 x 16 chain, for
    // instance, is 16, 8, 4, 2, 1, so asking for 6 levels is one too many.
    const Case cases[] = {
        {48, 32, 1, gfx::D3DFMT_A8R8G8B8, "powers of two"},
        {16, 12, 1, gfx::D3DFMT_DXT1, "powers of two"},
        {16, 16, 6, gfx::D3DFMT_A8R8G8B8, "has 5 levels, not 6"},
        {16, 16, 2, gfx::D3DFMT_LIN_A8R8G8B8, "one level"},
        {8192, 8, 1, gfx::D3DFMT_LIN_A8R8G8B8, "outside 1 to 4096"},
        {16, 16, 1, 0x01, "not one the device holds"},
    };
    for (const Case& c : cases) {
        gfx::D3DTexture* texture = nullptr;
        const uint32_t reports = device_.ReportCount();
        EXPECT_EQ(
            gfx::D3DDevice_CreateTexture(c.width, c.height, c.levels, 0, c.format, 0, &texture),
            gfx::D3DERR_INVALIDCALL);
        ExpectRefused(reports, c.report);
        // After a refusal the caller's pointer is still null, so there is nothing to release.
        EXPECT_EQ(texture, nullptr);
    }
    for (const gfx::D3DFORMAT format : {gfx::D3DFMT_UNKNOWN, gfx::D3DFMT_LIN_A8R8G8B8, 0x2Cu}) {
        gfx::D3DSurface* surface = nullptr;
        const uint32_t reports = device_.ReportCount();
        EXPECT_EQ(gfx::D3DDevice_CreateDepthStencilSurface(64, 64, format, 0, &surface),
                  gfx::D3DERR_INVALIDCALL);
        ExpectRefused(reports, "is not 0x2A, 0x2B, 0x2E, 0x2F or 0x30");
    }
    EXPECT_EQ(device_.PhysicalBytesInUse(), baseline);
}

TEST_F(ResourceTest, CallerOwnedHeadersOverTheirOwnMemory) {
    // A caller-owned texture header: 20 bytes, its data where the caller says.
    gfx::D3DTexture header{};
    // An 8 x 8 texture of one-byte texels needs 64 bytes. The function fills in the header and
    // returns that size; finding the memory is left to the caller.
    const uint32_t bytes = gfx::XGSetTextureHeader(8, 8, 1, 0, gfx::D3DFMT_P8, 0, &header, 0, 0);
    ASSERT_EQ(bytes, 64u);
    // The exact comparison also shows that the D3DCREATED flag is absent, which sets this header
    // apart from a texture the device made.
    EXPECT_EQ(header.Common, 1u | gfx::D3DCOMMON_TYPE_TEXTURE);
    gfx::D3DLOCKED_RECT locked{};
    const uint32_t reports = device_.ReportCount();
    // The header carries no memory yet, so the lock is refused instead of returning a pointer.
    EXPECT_EQ(gfx::D3DTexture_LockRect(&header, 0, &locked, nullptr, 0), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "outside live memory");

    const uint32_t memory = gfx::XPhysicalAlloc(bytes, 128);
    // Register gives the header its memory. The offset is passed with the alias bit, yet the lock
    // returns the same view as the plain offset does.
    gfx::D3DResource_Register(&header, memory | gfx::kPhysicalAlias);
    ASSERT_EQ(gfx::D3DTexture_LockRect(&header, 0, &locked, nullptr, 0), gfx::D3D_OK);
    EXPECT_EQ(locked.pBits, gfx::PhysicalView(memory, bytes));

    gfx::D3DPalette palette{};
    // 32 entries of 4 bytes make 128. The allocation's offset is kept only in palette.Data, and
    // the free at the end of the test relies on it still being there.
    EXPECT_EQ(gfx::XGSetPaletteHeader(32, &palette, gfx::XPhysicalAlloc(128, 64)), 128u);
    uint32_t* entries = nullptr;
    ASSERT_EQ(gfx::D3DPalette_Lock(&palette, &entries, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    EXPECT_EQ(gfx::XGSetPaletteHeader(64, &palette, palette.Data), 0u);

    // Binding keeps the internal count, not the reference count.
    ASSERT_EQ(gfx::D3DDevice_SetTexture(2, &header), gfx::D3D_OK);
    // The internal count sits in higher bits of the same Common word, so one binding adds
    // D3DCOMMON_INTREFCOUNT_ONE and leaves the low reference count at 1.
    EXPECT_EQ(header.Common & gfx::D3DCOMMON_INTREFCOUNT_MASK, gfx::D3DCOMMON_INTREFCOUNT_ONE);
    EXPECT_EQ(header.Common & gfx::D3DCOMMON_REFCOUNT_MASK, 1u);
    // Unbinding changes the header's Common, so it has to come while the local header still
    // exists. It also comes before the texture's memory is freed.
    ASSERT_EQ(gfx::D3DDevice_SetTexture(2, nullptr), gfx::D3D_OK);
    EXPECT_EQ(header.Common & gfx::D3DCOMMON_INTREFCOUNT_MASK, 0u);
    gfx::XPhysicalFree(memory);
    gfx::XPhysicalFree(palette.Data);
}

// A resource has two holds on its life, references and bindings, and its memory goes back when
// both are gone.
TEST_F(ResourceTest, ABoundResourceOutlivesItsLastReference) {
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(64, 0, 0, 0, &buffer), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetStreamSource(0, buffer, 16), gfx::D3D_OK);
    // AddRef returns 2, not 3: being bound to stream 0 is not part of the count that callers see.
    EXPECT_EQ(gfx::D3DResource_AddRef(buffer), 2u);
    EXPECT_EQ(gfx::D3DResource_Release(buffer), 1u);
    EXPECT_EQ(gfx::D3DResource_Release(buffer), 0u);
    EXPECT_GT(device_.PhysicalBytesInUse(), baseline);  // still bound to stream 0
    gfx::D3DVertexBuffer* bound = nullptr;
    uint32_t stride = 0;
    gfx::D3DDevice_GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, buffer);
    EXPECT_EQ(stride, 16u);
    // This removes the last hold on the buffer. The pointer read back through GetStreamSource is
    // never released here, and the memory must return to the baseline all the same.
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    EXPECT_EQ(device_.PhysicalBytesInUse(), baseline);
}

TEST_F(ResourceTest, LinearLocksTakeRectanglesAndCopiesClip) {
    gfx::D3DSurface* back = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    gfx::D3DTexture* texture = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(8, 8, 1, 0, gfx::D3DFMT_LIN_A8R8G8B8, 0, &texture),
              gfx::D3D_OK);
    gfx::D3DLOCKED_RECT whole{}, part{};
    const gfx::RECT rect{2, 3, 4, 5};
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &whole, nullptr, 0), gfx::D3D_OK);
    // A locked rectangle shares the surface's pitch and starts at its own corner: 3 rows of 64
    // bytes plus 2 texels of 4 bytes, 200 bytes in.
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &part, &rect, 0), gfx::D3D_OK);
    EXPECT_EQ(whole.Pitch, 64);  // 32 bytes of texels, rows aligned to 64
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              3 * 64 + 2 * 4);
    // Every texel records its own position, row in the second byte and column in the first, so a
    // copied value tells where it came from.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(whole.pBits) + y * 64)[x] =
                y << 8 | x;

    gfx::D3DSurface* level = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(texture, 0, &level), gfx::D3D_OK);
    // A 4 x 4 corner to (62, 30) of the 64 x 32 back buffer: only 2 x 2 fit.
    const gfx::RECT from{0, 0, 4, 4};
    const gfx::POINT to{62, 30};
    ASSERT_EQ(gfx::D3DDevice_CopyRects(level, &from, 1, back, &to), gfx::D3D_OK);
    gfx::D3DLOCKED_RECT target{};
    ASSERT_EQ(gfx::D3DSurface_LockRect(back, &target, nullptr, gfx::D3DLOCK_TILED), gfx::D3D_OK);
    // Rows are stepped by the pitch the lock reported, not by a width worked out from the back
    // buffer's size.
    auto texel = [&](uint32_t x, uint32_t y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target.pBits) +
                                           y * target.Pitch)[x];
    };
    // The last pixel that fits, (63, 31), is source texel (1, 1), whose value is 1 << 8 | 1 =
    // 0x101. Clipping trims the far edges and leaves the source origin where it was.
    EXPECT_EQ(texel(63, 31), 0x101u);
    EXPECT_EQ(texel(62, 30), 0x000u);
    EXPECT_EQ(texel(61, 30), 0u);

    // Formats must match.
    gfx::D3DTexture* other = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(8, 8, 1, 0, gfx::D3DFMT_LIN_R5G6B5, 0, &other),
              gfx::D3D_OK);
    gfx::D3DSurface* otherLevel = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(other, 0, &otherLevel), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_CopyRects(otherLevel, nullptr, 0, back, nullptr),
              gfx::D3DERR_INVALIDCALL);
    // The back buffer is in the list because its getter added a reference. The level surfaces are
    // released as well as their textures, since each holds its parent alive.
    for (gfx::D3DResource* r :
         std::initializer_list<gfx::D3DResource*>{otherLevel, other, level, texture, back})
        gfx::D3DResource_Release(r);
    EXPECT_EQ(device_.PhysicalBytesInUse(), baseline);
}

// -------------------------------------------------------------------- state

using StateTest = DeviceTest;

TEST_F(StateTest, ViewportOffsetAndScaleFollowTheDepthBuffer) {
    // The offset is the viewport's centre plus the screen offset: 10 + 40 / 2 + 0.5 = 30.5 and 20
    // + 8 / 2 - 0.5 = 23.5. The scale is half of each side, negative in y because clip space
    // points up and rows count down.
    const gfx::D3DVIEWPORT8 viewport{10, 20, 40, 8, 0.25f, 0.75f};
    ASSERT_EQ(gfx::D3DDevice_SetViewport(&viewport), gfx::D3D_OK);
    gfx::D3DDevice_SetScreenSpaceOffset(0.5f, -0.5f);
    gfx::D3DVECTOR4 offset{}, scale{};
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    EXPECT_FLOAT_EQ(offset.x, 30.5f);
    EXPECT_FLOAT_EQ(offset.y, 23.5f);
    // Depth is scaled to the largest 24-bit value, 2^24 - 1. The offset uses the near end, 0.25,
    // and the scale uses the span, 0.75 - 0.25 = 0.5.
    EXPECT_FLOAT_EQ(offset.z, 0.25f * 16777215.0f);
    EXPECT_FLOAT_EQ(scale.x, 20.0f);
    EXPECT_FLOAT_EQ(scale.y, -4.0f);
    EXPECT_FLOAT_EQ(scale.z, 0.5f * 16777215.0f);

    gfx::D3DSurface* depth16 = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateDepthStencilSurface(64, 32, gfx::D3DFMT_LIN_D16, 0, &depth16),
              gfx::D3D_OK);
    gfx::D3DSurface* colour = nullptr;
    gfx::D3DDevice_GetRenderTarget(&colour);
    ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(colour, depth16), gfx::D3D_OK);
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    // The viewport is not set again. Its depth span of 0.5 survives the change of target, and the
    // factor drops to 2^16 - 1 to suit the 16-bit buffer.
    EXPECT_FLOAT_EQ(scale.z, 0.5f * 65535.0f);
    // Detaches the 16-bit buffer before the test gives up its own references.
    gfx::D3DDevice_SetRenderTarget(colour, nullptr);
    gfx::D3DResource_Release(colour);
    gfx::D3DResource_Release(depth16);
}

// The limit applies to lights that are on at the same time, not to the light's index: the eight
// here use indices 0, 3, 6 and so on up to 21.
TEST_F(StateTest, TheNinthLightIsRefused) {
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_EQ(gfx::D3DDevice_LightEnable(i * 3, true), gfx::D3D_OK);
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_LightEnable(100, true), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "Can't enable more than 8 lights simultaneously");
    // A refused light must not be left marked as on.
    EXPECT_FALSE(gfx::D3DDevice_GetLightEnable(100));
    EXPECT_EQ(gfx::D3DDevice_LightEnable(0, true), gfx::D3D_OK);  // already on: no change
    // Switching one light off makes room, so the index refused above is now accepted.
    ASSERT_EQ(gfx::D3DDevice_LightEnable(3, false), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_LightEnable(100, true), gfx::D3D_OK);
}

TEST_F(StateTest, RangesOfStatesTransformsAndConstants) {
    const uint32_t reports = device_.ReportCount();
    // State 165 is the last one accepted and 166 the first refused. The stage states below are
    // tried the same way: stage 3 passes, stage 4 does not.
    EXPECT_EQ(gfx::D3DDevice_SetRenderState(165, 7), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(165), 7u);
    EXPECT_EQ(gfx::D3DDevice_SetRenderState(166, 7), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_SetTextureStageState(3, 31, 9), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(3, 31), 9u);
    EXPECT_EQ(gfx::D3DDevice_SetTextureStageState(4, 0, 9), gfx::D3DERR_INVALIDCALL);
    gfx::D3DMATRIX world{};
    world.m[3][0] = 5.0f;
    EXPECT_EQ(gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &world), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetTransform(7, &world), gfx::D3DERR_INVALIDCALL);
    gfx::D3DMATRIX read{};
    gfx::D3DDevice_GetTransform(gfx::D3DTS_WORLD, &read);
    EXPECT_EQ(read.m[3][0], 5.0f);

    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The 96 mode (the start) addresses c[0] up; the 192 mode c[-96] up.
    EXPECT_EQ(gfx::D3DDevice_SetVertexShaderConstant(-1, c, 1), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_SetShaderConstantMode(0x11), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetVertexShaderConstant(-96, c, 1), gfx::D3D_OK);
    // Two vectors from 94 fill c[94] and c[95], the end of the range. Starting at 95 would run on
    // to c[96], so that whole call is refused.
    EXPECT_EQ(gfx::D3DDevice_SetVertexShaderConstant(94, c, 2), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetVertexShaderConstant(95, c, 2), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_SetVertexShaderConstant(-97, c, 1), gfx::D3DERR_INVALIDCALL);
    float back[4] = {};
    gfx::D3DDevice_GetVertexShaderConstant(95, back, 1);
    // c[95] holds the second vector, 5 to 8, from the accepted write at 94. Had the refused write
    // at 95 stored its first vector, this would read 4.
    EXPECT_EQ(back[3], 8.0f);
    EXPECT_EQ(gfx::D3DDevice_SetShaderConstantMode(0x02), gfx::D3DERR_INVALIDCALL);
    // One report for each refusal so far: render state 166, stage 4, transform 7, constants at -1,
    // 95 and -97, and mode 0x02. A refused call added above has to be counted here.
    EXPECT_EQ(device_.ReportCount(), reports + 7);

    // The made device starts with tile 0 over the colour buffer, tile 1 over
    // the depth buffer (64 x 32 of four bytes: a 256-byte pitch).
    gfx::D3DSurface* backBuffer = nullptr;
    gfx::D3DSurface* depth = nullptr;
    gfx::D3DDevice_GetBackBuffer(0, &backBuffer);
    gfx::D3DDevice_GetDepthStencilSurface(&depth);
    gfx::D3DTILE start[2] = {};
    gfx::D3DDevice_GetTile(0, &start[0]);
    gfx::D3DDevice_GetTile(1, &start[1]);
    // A tile holds the plain offset, while the surface's Data may carry the alias bit, so the bit
    // is masked off before comparing.
    EXPECT_EQ(start[0].pMemory, backBuffer->Data & ~gfx::kPhysicalAlias);
    EXPECT_EQ(start[1].pMemory, depth->Data & ~gfx::kPhysicalAlias);
    for (const gfx::D3DTILE& t : start) {
        EXPECT_EQ(t.Pitch, 256u);
        EXPECT_EQ(t.Size, 256u * 32u);
    }
    gfx::D3DResource_Release(backBuffer);
    gfx::D3DResource_Release(depth);

    gfx::D3DTILE tile{1, 0x1000, 0x2000, 256, 0, 0};
    EXPECT_EQ(gfx::D3DDevice_SetTile(1, &tile), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetTile(2, &tile), gfx::D3DERR_INVALIDCALL);
    gfx::D3DTILE readTile{};
    gfx::D3DDevice_GetTile(1, &readTile);
    EXPECT_EQ(readTile.Pitch, 256u);
}

// ------------------------------------------------------------------ shaders

using ShaderTest = DeviceTest;

TEST_F(ShaderTest, DeclarationsProgramsAndDeletedHandles) {
    // A stream token selects the stream for the register tokens after it. Each of those has the
    // data type from bit 16 up and the register number in the low bits: stream 0 feeds registers 0
    // and 2, stream 1 feeds register 9.
    const uint32_t declaration[] = {
        gfx::D3DVSD_STREAM_TOKEN + 0,
        gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT3 << 16) + 0,
        gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_NORMPACKED3 << 16) + 2,
        gfx::D3DVSD_STREAM_TOKEN + 1,
        gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_PBYTE2 << 16) + 9,
        gfx::D3DVSD_END_TOKEN,
    };
    // One header word, then four words for each instruction. The numbers 1 to 8 are there to be
    // recognised in program memory.
    uint32_t program[1 + 2 * 4] = {gfx::VertexProgramHeader(2), 1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t handle = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, program, &handle, 0), gfx::D3D_OK);
    // The low bit tells a shader handle from a vertex format code, as both are passed through the
    // same parameter.
    EXPECT_EQ(handle & 1, 1u);
    // Program memory has 136 slots. Two instructions at 134 end exactly there, while at 135 they
    // would need slot 136, one past the last.
    ASSERT_EQ(gfx::D3DDevice_LoadVertexShader(handle, 134), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_LoadVertexShader(handle, 135), gfx::D3DERR_INVALIDCALL);
    ASSERT_EQ(gfx::D3DDevice_SelectVertexShader(handle, 134), gfx::D3D_OK);
    // The header is not copied, so word 4 after slot 134 is the first word of the second
    // instruction, 5.
    EXPECT_EQ(device_.GetVertexProgramMemory()[134 * 4 + 4], 5u);
    EXPECT_EQ(device_.GetVertexProgramAddress(), 134u);
    EXPECT_EQ(gfx::D3DDevice_GetVertexShader(), handle);

    ASSERT_EQ(gfx::D3DDevice_DeleteVertexShader(handle), gfx::D3D_OK);
    // Deleting the current shader does not leave its handle selected; the device falls back to the
    // plain position format.
    EXPECT_EQ(gfx::D3DDevice_GetVertexShader(), gfx::D3DFVF_XYZ);
    uint32_t again = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, nullptr, &again, 0), gfx::D3D_OK);
    EXPECT_NE(again, handle);  // the slot is reused, the handle is not
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_SetVertexShader(handle), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_DeleteVertexShader(handle), gfx::D3DERR_INVALIDCALL);
    // Two calls were refused since the count was taken, so one is added to look at the second, the
    // delete.
    ExpectRefused(reports + 1, "is not a live handle");
    EXPECT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetVertexShader(0x1000), gfx::D3DERR_INVALIDCALL);
    gfx::D3DDevice_DeleteVertexShader(again);

    // 0 unbinds without a report; a draw then has no layout and is refused.
    const uint32_t quiet = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_SetVertexShader(0), gfx::D3D_OK);
    EXPECT_EQ(device_.ReportCount(), quiet);
    EXPECT_EQ(gfx::D3DDevice_GetVertexShader(), 0u);
    const float point[3] = {1, 2, 3};
    EXPECT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, point, sizeof(point)),
              gfx::D3DERR_INVALIDCALL);

    const uint32_t noEnd[40] = {gfx::D3DVSD_STREAM_TOKEN};  // then zeros
    EXPECT_EQ(gfx::D3DDevice_CreateVertexShader(noEnd, nullptr, &again, 0),
              gfx::D3DERR_INVALIDCALL);
    // This list does have its end token, so the refusal comes from the type code in the register
    // token.
    const uint32_t badType[] = {gfx::D3DVSD_STREAM_TOKEN, gfx::D3DVSD_REG_TOKEN + (0x77 << 16),
                                gfx::D3DVSD_END_TOKEN};
    EXPECT_EQ(gfx::D3DDevice_CreateVertexShader(badType, nullptr, &again, 0),
              gfx::D3DERR_INVALIDCALL);
    // Only the header changes, to one instruction more than the 136 slots hold. The array still
    // has two, so the count has to be refused before that many are read.
    program[0] = gfx::VertexProgramHeader(137);
    EXPECT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, program, &again, 0),
              gfx::D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, ProbeFindsTheInlineDefinitionAndItsPointer) {
    gfx::D3DPIXELSHADERDEF definition{};
    // Distinct constants in a definition the combiners accept.
    for (uint32_t i = 0; i < 8; ++i) {
        // Different values in each constant keep the byte search below from matching anywhere but
        // at the real definition.
        definition.PSConstant0[i] = 0x1000 + i * 7;
        definition.PSConstant1[i] = 0x2000 + i * 7;
    }
    definition.PSCombinerCount = 1;
    gfx::D3DPixelShader* probe = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreatePixelShader(&definition, &probe), gfx::D3D_OK);

    // As the engine probes: the first multiple of 4 holding the definition,
    // then the first holding a pointer to it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(probe);
    size_t p = 0;
    while (std::memcmp(bytes + p, &definition, sizeof definition) != 0) p += 4;
    EXPECT_EQ(p, 16u);
    size_t q = 0;
    for (;; q += 4) {
        const void* word;
        // The pointer is copied out because q moves in steps of 4 and may not be aligned for one.
        // The loop ends on the match itself, so the object has to contain a pointer to its own
        // definition.
        std::memcpy(&word, bytes + q, sizeof word);
        if (word == bytes + p) break;
    }
    EXPECT_EQ(q, 8u);

    // An engine-made copy of that layout works as a handle.
    alignas(16) uint8_t engineObject[sizeof(gfx::D3DPixelShader)];
    // Copies the 16 bytes in front of the definition. They include the pointer to the probe's own
    // definition, which is replaced below once the copy has its own.
    std::memcpy(engineObject, bytes, p);
    definition.PSConstant0[3] = 0xAABBCCDD;
    definition.PSFinalCombinerConstant1 = 0x01020304;
    definition.PSTextureModes = gfx::PSTextureModes(1, 2, 0, 3);
    std::memcpy(engineObject + p, &definition, sizeof definition);
    const void* self = engineObject + p;
    std::memcpy(engineObject + q, &self, sizeof self);
    const auto* shader = reinterpret_cast<const gfx::D3DPixelShader*>(engineObject);
    ASSERT_EQ(gfx::D3DDevice_SetPixelShader(shader), gfx::D3D_OK);
    // Setting the shader copies its definition into the render states. The value was changed after
    // the probe was created, so it must come from the copy's inline definition.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 3), 0xAABBCCDDu);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSCONSTANT1_0), definition.PSConstant1[0]);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSFINALCOMBINERCONSTANT1), 0x01020304u);
    // The texture modes are packed five bits to a stage: 1, then 2 << 5, 0 << 10 and 3 << 15.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSTEXTUREMODES), 1u | 2u << 5 | 3u << 15);

    // A self word that misses the definition, and a deleted object, are
    // refused and leave the current shader as it was.
    const void* wrong = engineObject;
    std::memcpy(engineObject + q, &wrong, sizeof wrong);
    definition.PSConstant0[3] = 0;
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_SetPixelShader(shader), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "does not point at its own definition");
    ASSERT_EQ(gfx::D3DDevice_DeletePixelShader(probe), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetPixelShader(probe), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_DeletePixelShader(probe), gfx::D3DERR_INVALIDCALL);
    // After three refusals the earlier shader is still current, and its constant is still in the
    // render states.
    EXPECT_EQ(gfx::D3DDevice_GetPixelShader(), shader);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 3), 0xAABBCCDDu);
}

}  // namespace
