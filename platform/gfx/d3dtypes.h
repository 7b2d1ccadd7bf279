#pragma once

// The graphics device's records and numbers, in the console's numbering:
// resource headers of 32-bit words, formats, states, primitive types, lock
// and clear flags. Every address a header holds is a 32-bit offset into the
// device's physical arena (bit 31, the processor alias, is ignored), so the
// headers keep their console sizes on a 64-bit host; only the words that
// name host objects (a surface's parent, a pixel shader's definition) are
// pointer-sized.

#include <cstddef>
#include <cstdint>

namespace platform::gfx {

using HRESULT = int32_t;
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);

// ------------------------------------------------------------------ resources

// Common word: reference count, internal (binding) count, type, device-made.
inline constexpr uint32_t D3DCOMMON_REFCOUNT_MASK = 0x0000FFFF;
inline constexpr uint32_t D3DCOMMON_TYPE_MASK = 0x00070000;
inline constexpr uint32_t D3DCOMMON_INTREFCOUNT_MASK = 0x00780000;
inline constexpr uint32_t D3DCOMMON_INTREFCOUNT_ONE = 0x00080000;
inline constexpr uint32_t D3DCOMMON_D3DCREATED = 0x01000000;

inline constexpr uint32_t D3DCOMMON_TYPE_VERTEXBUFFER = 0x00000000;
inline constexpr uint32_t D3DCOMMON_TYPE_PALETTE = 0x00030000;
inline constexpr uint32_t D3DCOMMON_TYPE_TEXTURE = 0x00040000;
inline constexpr uint32_t D3DCOMMON_TYPE_SURFACE = 0x00050000;

// Data words carry this alias bit when a caller took them from a processor
// address; the device ignores it.
inline constexpr uint32_t kPhysicalAlias = 0x80000000;

struct D3DResource {
    uint32_t Common;
    uint32_t Data;  // physical offset of the first byte
    uint32_t Lock;  // fence of the last draw that read the resource (0: none)
};
struct D3DVertexBuffer : D3DResource {};
struct D3DPalette : D3DResource {};

// Format word of a pixel container (our layout):
//   bit 2 cube, bits 4-7 dimensions (2), bits 8-15 the D3DFORMAT code,
//   bits 16-19 mip levels, bits 20-23 log2 width, bits 24-27 log2 height.
// Size word, linear and depth formats only: bits 0-11 width - 1,
//   bits 12-23 height - 1, bits 24-31 pitch / 64 - 1. 0 for swizzled ones.
struct D3DPixelContainer : D3DResource {
    uint32_t Format;
    uint32_t Size;
};
struct D3DBaseTexture : D3DPixelContainer {};
struct D3DTexture : D3DBaseTexture {};
struct D3DCubeTexture : D3DBaseTexture {};
// Surfaces are always made by the device; a level or face of a texture
// keeps that texture as its parent (with a reference), others have none.
struct D3DSurface : D3DPixelContainer {
    D3DBaseTexture* Parent;
};

static_assert(sizeof(D3DResource) == 12 && sizeof(D3DVertexBuffer) == 12 &&
              sizeof(D3DPalette) == 12);
static_assert(sizeof(D3DTexture) == 20 && sizeof(D3DCubeTexture) == 20);

inline constexpr uint32_t D3DFORMAT_CUBEMAP = 0x00000004;
inline constexpr uint32_t D3DFORMAT_DIMENSION_SHIFT = 4;
inline constexpr uint32_t D3DFORMAT_FORMAT_SHIFT = 8;
inline constexpr uint32_t D3DFORMAT_FORMAT_MASK = 0x0000FF00;
inline constexpr uint32_t D3DFORMAT_MIPMAP_SHIFT = 16;
inline constexpr uint32_t D3DFORMAT_MIPMAP_MASK = 0x000F0000;
inline constexpr uint32_t D3DFORMAT_USIZE_SHIFT = 20;
inline constexpr uint32_t D3DFORMAT_VSIZE_SHIFT = 24;
inline constexpr uint32_t D3DSIZE_WIDTH_MASK = 0x00000FFF;
inline constexpr uint32_t D3DSIZE_HEIGHT_SHIFT = 12;
inline constexpr uint32_t D3DSIZE_PITCH_SHIFT = 24;
inline constexpr uint32_t D3DTEXTURE_PITCH_ALIGNMENT = 64;

// -------------------------------------------------------------------- formats

using D3DFORMAT = uint32_t;
inline constexpr D3DFORMAT D3DFMT_L8 = 0x00;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 0x02;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 0x03;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 0x04;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 0x05;
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 0x06;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 0x07;
inline constexpr D3DFORMAT D3DFMT_P8 = 0x0B;
inline constexpr D3DFORMAT D3DFMT_DXT1 = 0x0C;
inline constexpr D3DFORMAT D3DFMT_DXT3 = 0x0E;  // also DXT2
inline constexpr D3DFORMAT D3DFMT_DXT5 = 0x0F;  // also DXT4
inline constexpr D3DFORMAT D3DFMT_LIN_A1R5G5B5 = 0x10;
inline constexpr D3DFORMAT D3DFMT_LIN_R5G6B5 = 0x11;
inline constexpr D3DFORMAT D3DFMT_LIN_A8R8G8B8 = 0x12;
inline constexpr D3DFORMAT D3DFMT_LIN_L8 = 0x13;
inline constexpr D3DFORMAT D3DFMT_A8 = 0x19;
inline constexpr D3DFORMAT D3DFMT_LIN_X1R5G5B5 = 0x1C;
inline constexpr D3DFORMAT D3DFMT_LIN_A4R4G4B4 = 0x1D;
inline constexpr D3DFORMAT D3DFMT_LIN_X8R8G8B8 = 0x1E;
inline constexpr D3DFORMAT D3DFMT_YUY2 = 0x24;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 0x2A;
inline constexpr D3DFORMAT D3DFMT_F24S8 = 0x2B;
inline constexpr D3DFORMAT D3DFMT_LIN_D24S8 = 0x2E;
inline constexpr D3DFORMAT D3DFMT_LIN_F24S8 = 0x2F;
inline constexpr D3DFORMAT D3DFMT_LIN_D16 = 0x30;
inline constexpr D3DFORMAT D3DFMT_LIN_A8B8G8R8 = 0x3F;
inline constexpr D3DFORMAT D3DFMT_LIN_B8G8R8A8 = 0x40;
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0xFFFFFFFF;

// ---------------------------------------------------------------- small records

struct D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    uint32_t Flags;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t SwapEffect;
    uintptr_t hDeviceWindow;
    uint32_t Windowed;
    uint32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t FullScreen_PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    uint32_t Type;  // the Common word's type bits
    uint32_t Usage;
    uint32_t Size;  // bytes of the level (of one face)
    uint32_t MultiSampleType;
    uint32_t Width;
    uint32_t Height;
};

struct D3DLOCKED_RECT {
    int32_t Pitch;  // 0 for swizzled and compressed levels, whose bytes are not in rows
    void* pBits;
};

struct RECT {
    int32_t left, top, right, bottom;
};
struct POINT {
    int32_t x, y;
};

struct D3DVIEWPORT8 {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct D3DVECTOR4 {
    float x, y, z, w;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
struct D3DMATRIX {
    float m[4][4];
};

struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

struct D3DLIGHT8 {
    uint32_t Type;  // 1 point, 2 spot, 3 directional
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// A memory tile: a window of physical memory the device reads in its own
// order. The device keeps two and hands them back as they were set.
struct D3DTILE {
    uint32_t Flags;
    uint32_t pMemory;  // physical offset
    uint32_t Size;
    uint32_t Pitch;
    uint32_t ZStartTag;
    uint32_t ZOffset;
};
inline constexpr uint32_t kTileCount = 2;

// ---------------------------------------------------------------- numbers

inline constexpr uint32_t D3DRS_MAX = 166;
inline constexpr uint32_t D3DTSS_MAX = 32;
inline constexpr uint32_t kStageCount = 4;
inline constexpr uint32_t kStreamCount = 2;
inline constexpr uint32_t kLightsEnabledMax = 8;

inline constexpr uint32_t D3DRS_PSCONSTANT0_0 = 10;
inline constexpr uint32_t D3DRS_PSCONSTANT1_0 = 18;
inline constexpr uint32_t D3DRS_PSFINALCOMBINERCONSTANT0 = 43;
inline constexpr uint32_t D3DRS_PSFINALCOMBINERCONSTANT1 = 44;
inline constexpr uint32_t D3DRS_PRESENTATIONINTERVAL = 127;
inline constexpr uint32_t D3DRS_PSTEXTUREMODES = 136;

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 0,
    D3DTS_PROJECTION = 1,
    D3DTS_TEXTURE0 = 2,
    D3DTS_TEXTURE3 = 5,
    D3DTS_WORLD = 6,
    D3DTS_MAX = 7,
};

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINELOOP = 3,
    D3DPT_LINESTRIP = 4,
    D3DPT_TRIANGLELIST = 5,
    D3DPT_TRIANGLESTRIP = 6,
    D3DPT_TRIANGLEFAN = 7,
    D3DPT_QUADLIST = 8,
    D3DPT_QUADSTRIP = 9,
    D3DPT_POLYGON = 10,
};

enum D3DCUBEMAP_FACES : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
inline constexpr uint32_t kCubeFaceCount = 6;

// Lock flags: without NOOVERWRITE a lock waits for the draws reading the
// resource; TILED marks the device's own (tiled) surfaces; READONLY says
// nothing will be written.
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x20;
inline constexpr uint32_t D3DLOCK_TILED = 0x40;
inline constexpr uint32_t D3DLOCK_READONLY = 0x80;

// Clear flags: depth, stencil, and one bit per colour channel.
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x01;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x02;
inline constexpr uint32_t D3DCLEAR_TARGET_R = 0x10;
inline constexpr uint32_t D3DCLEAR_TARGET_G = 0x20;
inline constexpr uint32_t D3DCLEAR_TARGET_B = 0x40;
inline constexpr uint32_t D3DCLEAR_TARGET_A = 0x80;
inline constexpr uint32_t D3DCLEAR_TARGET = 0xF0;

// Fixed-function vertex formats (even codes; shader handles are odd).
inline constexpr uint32_t D3DFVF_POSITION_MASK = 0x00E;
inline constexpr uint32_t D3DFVF_XYZ = 0x002;
inline constexpr uint32_t D3DFVF_XYZRHW = 0x004;
inline constexpr uint32_t D3DFVF_XYZB1 = 0x006;
inline constexpr uint32_t D3DFVF_XYZB4 = 0x00C;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_PSIZE = 0x020;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_SPECULAR = 0x080;
inline constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr uint32_t D3DFVF_TEX1 = 0x100;
// Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
inline constexpr uint32_t D3DFVF_TEXCOORDSIZE_SHIFT = 16;

// Vertex registers that the fixed formats fill.
inline constexpr uint32_t D3DVSDE_POSITION = 0;
inline constexpr uint32_t D3DVSDE_BLENDWEIGHT = 1;
inline constexpr uint32_t D3DVSDE_NORMAL = 2;
inline constexpr uint32_t D3DVSDE_DIFFUSE = 3;
inline constexpr uint32_t D3DVSDE_SPECULAR = 4;
inline constexpr uint32_t D3DVSDE_PSIZE = 6;
inline constexpr uint32_t D3DVSDE_TEXCOORD0 = 9;
inline constexpr uint32_t kVertexRegisterCount = 16;

// Declaration tokens and element types.
inline constexpr uint32_t D3DVSD_STREAM_TOKEN = 0x20000000;
inline constexpr uint32_t D3DVSD_REG_TOKEN = 0x40000000;
inline constexpr uint32_t D3DVSD_END_TOKEN = 0xFFFFFFFF;
inline constexpr uint32_t D3DVSDT_FLOAT1 = 0x12;
inline constexpr uint32_t D3DVSDT_FLOAT2 = 0x22;
inline constexpr uint32_t D3DVSDT_FLOAT3 = 0x32;
inline constexpr uint32_t D3DVSDT_FLOAT4 = 0x42;
inline constexpr uint32_t D3DVSDT_D3DCOLOR = 0x40;
inline constexpr uint32_t D3DVSDT_NORMPACKED3 = 0x16;
inline constexpr uint32_t D3DVSDT_NORMSHORT1 = 0x11;
inline constexpr uint32_t D3DVSDT_NORMSHORT2 = 0x21;
inline constexpr uint32_t D3DVSDT_NORMSHORT3 = 0x31;
inline constexpr uint32_t D3DVSDT_NORMSHORT4 = 0x41;
inline constexpr uint32_t D3DVSDT_SHORT1 = 0x15;
inline constexpr uint32_t D3DVSDT_SHORT2 = 0x25;
inline constexpr uint32_t D3DVSDT_SHORT3 = 0x35;
inline constexpr uint32_t D3DVSDT_SHORT4 = 0x45;
inline constexpr uint32_t D3DVSDT_PBYTE1 = 0x14;
inline constexpr uint32_t D3DVSDT_PBYTE2 = 0x24;
inline constexpr uint32_t D3DVSDT_PBYTE3 = 0x34;
inline constexpr uint32_t D3DVSDT_PBYTE4 = 0x44;

// A static attribute format: where each vertex register comes from (a
// D3DVSDT_ type, 0 for none, at a byte offset of a stream).
struct D3DVERTEXATTRIBUTEDESC {
    uint32_t Format;
    uint32_t Offset;
    uint32_t Stream;
};
struct D3DVERTEXATTRIBUTEFORMAT {
    D3DVERTEXATTRIBUTEDESC Input[16];
};

// Vertex-shader constants run from c[-96] to c[95].
inline constexpr int32_t kVertexConstantFirst = -96;
inline constexpr int32_t kVertexConstantCount = 192;
// Constant modes: with 96 constants callers address c[0]..c[95] (the same
// slots as in the 192 mode); programs read all 192 in either mode.
inline constexpr uint32_t D3DSCM_96CONSTANTS = 0x00;
inline constexpr uint32_t D3DSCM_192CONSTANTS = 0x01;
inline constexpr uint32_t D3DSCM_NORESERVEDCONSTANTS = 0x10;
// The viewport's scale and offset, loaded by the device for programs.
inline constexpr int32_t kViewportScaleConstant = -38;
inline constexpr int32_t kViewportOffsetConstant = -37;
// Vertex-program memory, in instructions.
inline constexpr uint32_t kProgramSlots = 136;

// State-block types: only ALL is made.
inline constexpr uint32_t D3DSBT_ALL = 1;

// Command-stream callbacks run when the fence before them retires.
using D3DCALLBACK = void (*)(uintptr_t context);
enum D3DCALLBACKTYPE : uint32_t { D3DCALLBACK_READ = 0, D3DCALLBACK_WRITE = 1 };

}  // namespace platform::gfx
