/*
 * Names the slots of the device's render-state and per-stage state arrays, and the words kept in
 * them. A state number picks a slot, and the word found there is judged against the matching
 * family of values, such as D3DTOP_ for the two operation states. The texture code tests several
 * families by range, so their numbers and gaps are part of the contract. The start table and the
 * two start functions at the end supply the value a state has before anything sets it. Float
 * states travel as raw 32-bit patterns, because every slot is a uint32_t.
 */
#pragma once

// Render-state and texture-stage numbers and values that the rasteriser
// reads, in the console's numbering, and the values every state starts
// from. Constants only; any thread.

#include <cstdint>

namespace platform::gfx {

// ---- render states
inline constexpr uint32_t D3DRS_ZFUNC = 57;
inline constexpr uint32_t D3DRS_ALPHAFUNC = 58;
inline constexpr uint32_t D3DRS_ALPHABLENDENABLE = 59;
inline constexpr uint32_t D3DRS_ALPHATESTENABLE = 60;
// Starts at 0. With the alpha function starting at D3DCMP_GREATER, turning on the alpha test alone
// drops just the pixels whose alpha is 0.
inline constexpr uint32_t D3DRS_ALPHAREF = 61;
// The two blend factors start as source alpha and its inverse: at alpha 0.25 the result is 0.25 of
// the source plus 0.75 of the destination. Blending itself starts off.
inline constexpr uint32_t D3DRS_SRCBLEND = 62;
inline constexpr uint32_t D3DRS_DESTBLEND = 63;
inline constexpr uint32_t D3DRS_ZWRITEENABLE = 64;
inline constexpr uint32_t D3DRS_DITHERENABLE = 65;
inline constexpr uint32_t D3DRS_SHADEMODE = 66;
inline constexpr uint32_t D3DRS_COLORWRITEENABLE = 67;
inline constexpr uint32_t D3DRS_STENCILZFAIL = 68;
inline constexpr uint32_t D3DRS_STENCILPASS = 69;
inline constexpr uint32_t D3DRS_STENCILFUNC = 70;
inline constexpr uint32_t D3DRS_STENCILREF = 71;
inline constexpr uint32_t D3DRS_STENCILMASK = 72;
inline constexpr uint32_t D3DRS_STENCILWRITEMASK = 73;
inline constexpr uint32_t D3DRS_BLENDOP = 74;
inline constexpr uint32_t D3DRS_BLENDCOLOR = 75;
inline constexpr uint32_t D3DRS_SWATHWIDTH = 76;
// The numbering jumps here from 76 to 92. The numbers serve as array indices, so gaps must not be
// closed up.
inline constexpr uint32_t D3DRS_FOGENABLE = 92;
inline constexpr uint32_t D3DRS_FOGTABLEMODE = 93;
// A float held as bits. It starts at 0 and the fog end at 1.0, which gives linear fog a non-empty
// range from the outset.
inline constexpr uint32_t D3DRS_FOGSTART = 94;
inline constexpr uint32_t D3DRS_FOGEND = 95;
inline constexpr uint32_t D3DRS_FOGDENSITY = 96;
inline constexpr uint32_t D3DRS_LIGHTING = 102;
inline constexpr uint32_t D3DRS_SPECULARENABLE = 103;
inline constexpr uint32_t D3DRS_LOCALVIEWER = 104;
inline constexpr uint32_t D3DRS_COLORVERTEX = 105;
inline constexpr uint32_t D3DRS_SPECULARMATERIALSOURCE = 110;
inline constexpr uint32_t D3DRS_DIFFUSEMATERIALSOURCE = 111;
inline constexpr uint32_t D3DRS_AMBIENTMATERIALSOURCE = 112;
inline constexpr uint32_t D3DRS_EMISSIVEMATERIALSOURCE = 113;
inline constexpr uint32_t D3DRS_AMBIENT = 115;
inline constexpr uint32_t D3DRS_POINTSIZE = 116;
inline constexpr uint32_t D3DRS_POINTSIZE_MIN = 117;
inline constexpr uint32_t D3DRS_POINTSPRITEENABLE = 118;
inline constexpr uint32_t D3DRS_POINTSCALEENABLE = 119;
inline constexpr uint32_t D3DRS_POINTSCALE_A = 120;
inline constexpr uint32_t D3DRS_POINTSCALE_B = 121;
inline constexpr uint32_t D3DRS_POINTSCALE_C = 122;
inline constexpr uint32_t D3DRS_POINTSIZE_MAX = 123;
inline constexpr uint32_t D3DRS_FOGCOLOR = 138;
inline constexpr uint32_t D3DRS_NORMALIZENORMALS = 142;
inline constexpr uint32_t D3DRS_ZENABLE = 143;
inline constexpr uint32_t D3DRS_STENCILENABLE = 144;
inline constexpr uint32_t D3DRS_STENCILFAIL = 145;
inline constexpr uint32_t D3DRS_FRONTFACE = 146;
// Read together with D3DRS_FRONTFACE: when the front face is D3DCULL_CCW the triangle code culls
// the winding named here, otherwise the opposite one. The start values, CW here and CCW there,
// therefore cull clockwise triangles.
inline constexpr uint32_t D3DRS_CULLMODE = 147;
inline constexpr uint32_t D3DRS_TEXTUREFACTOR = 148;
// Decides the result of sampling a depth texture. It starts at D3DCMP_NEVER, so such a texture
// reads as 0 until a function is set.
inline constexpr uint32_t D3DRS_SHADOWFUNC = 156;
// The texture set-up tests for exactly 1; another non-zero value leaves YUY2 texels unconverted.
inline constexpr uint32_t D3DRS_YUVENABLE = 160;

// ---- texture-stage states
inline constexpr uint32_t D3DTSS_ADDRESSU = 0;
inline constexpr uint32_t D3DTSS_ADDRESSV = 1;
inline constexpr uint32_t D3DTSS_ADDRESSW = 2;
inline constexpr uint32_t D3DTSS_MAGFILTER = 3;
inline constexpr uint32_t D3DTSS_MINFILTER = 4;
inline constexpr uint32_t D3DTSS_MIPFILTER = 5;
inline constexpr uint32_t D3DTSS_MIPMAPLODBIAS = 6;
// Names the most detailed level that may be used, so it is a lower bound on the level index. A
// value of 2 keeps levels 0 and 1 from being sampled when the texture has more than two levels.
inline constexpr uint32_t D3DTSS_MAXMIPLEVEL = 7;
inline constexpr uint32_t D3DTSS_MAXANISOTROPY = 8;
inline constexpr uint32_t D3DTSS_COLORSIGN = 10;
inline constexpr uint32_t D3DTSS_ALPHAKILL = 11;
inline constexpr uint32_t D3DTSS_COLOROP = 12;
inline constexpr uint32_t D3DTSS_COLORARG0 = 13;
inline constexpr uint32_t D3DTSS_COLORARG1 = 14;
inline constexpr uint32_t D3DTSS_COLORARG2 = 15;
inline constexpr uint32_t D3DTSS_ALPHAOP = 16;
inline constexpr uint32_t D3DTSS_ALPHAARG0 = 17;
inline constexpr uint32_t D3DTSS_ALPHAARG1 = 18;
inline constexpr uint32_t D3DTSS_ALPHAARG2 = 19;
inline constexpr uint32_t D3DTSS_RESULTARG = 20;
inline constexpr uint32_t D3DTSS_TEXTURETRANSFORMFLAGS = 21;
inline constexpr uint32_t D3DTSS_BUMPENVMAT00 = 22;
inline constexpr uint32_t D3DTSS_BUMPENVMAT01 = 23;
// The matrix numbers run 00, 01, 11, 10. Code that wants row order has to list the names, as
// SetupStage does, and not count up from D3DTSS_BUMPENVMAT00.
inline constexpr uint32_t D3DTSS_BUMPENVMAT11 = 24;
inline constexpr uint32_t D3DTSS_BUMPENVMAT10 = 25;
inline constexpr uint32_t D3DTSS_BUMPENVLSCALE = 26;
inline constexpr uint32_t D3DTSS_BUMPENVLOFFSET = 27;
inline constexpr uint32_t D3DTSS_TEXCOORDINDEX = 28;
inline constexpr uint32_t D3DTSS_BORDERCOLOR = 29;

// ---- values
enum D3DTEXTUREOP : uint32_t {
    // The operations begin at 1, so a zeroed slot is not a valid operation and does not mean
    // disabled.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDCURRENTALPHA = 13,
    D3DTOP_BLENDTEXTUREALPHA = 14,
    D3DTOP_BLENDFACTORALPHA = 15,
    D3DTOP_BLENDTEXTUREALPHAPM = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_DOTPRODUCT3 = 22,
    D3DTOP_MULTIPLYADD = 23,
    D3DTOP_LERP = 24,
    // The two bump operations produce no colour. Combine uses them to shift the texture
    // coordinates of the stage that follows.
    D3DTOP_BUMPENVMAP = 25,
    // The upper bound of IsOp. An operation added after this one is rejected until that check
    // moves too.
    D3DTOP_BUMPENVMAPLUMINANCE = 26,
};

// Separates the source, in the low four bits, from the modifier flags above it. For example 0x32
// is D3DTA_TEXTURE with both D3DTA_COMPLEMENT and D3DTA_ALPHAREPLICATE, that is, one minus the
// texture's alpha in each channel.
inline constexpr uint32_t D3DTA_SELECTMASK = 0x0F;
inline constexpr uint32_t D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DTA_CURRENT = 1;
inline constexpr uint32_t D3DTA_TEXTURE = 2;
inline constexpr uint32_t D3DTA_TFACTOR = 3;
inline constexpr uint32_t D3DTA_SPECULAR = 4;
// The highest source. Sources double as indices into Combine's register array, so IsArg must stop
// here.
inline constexpr uint32_t D3DTA_TEMP = 5;
inline constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
inline constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;

inline constexpr uint32_t D3DTALPHAKILL_ENABLE = 4;
// Colour-sign bits: the texel's channel is read as a signed byte.
inline constexpr uint32_t D3DTSIGN_ASIGNED = 0x10000000;
inline constexpr uint32_t D3DTSIGN_RSIGNED = 0x20000000;
inline constexpr uint32_t D3DTSIGN_GSIGNED = 0x40000000;
inline constexpr uint32_t D3DTSIGN_BSIGNED = 0x80000000;

// These values sit above the low 16 bits, which leaves room for a coordinate set number: 0x20001
// is the camera-space position with set 1.
inline constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0x00000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

inline constexpr uint32_t D3DTTFF_DISABLE = 0;
inline constexpr uint32_t D3DTTFF_COUNT1 = 1;
inline constexpr uint32_t D3DTTFF_COUNT4 = 4;
// A flag to be combined with a count: 4 + 256 = 260 asks for four coordinates with the projective
// divide.
inline constexpr uint32_t D3DTTFF_PROJECTED = 256;

inline constexpr uint32_t D3DTADDRESS_WRAP = 1;
inline constexpr uint32_t D3DTADDRESS_MIRROR = 2;
inline constexpr uint32_t D3DTADDRESS_CLAMP = 3;
inline constexpr uint32_t D3DTADDRESS_BORDER = 4;
inline constexpr uint32_t D3DTADDRESS_CLAMPTOEDGE = 5;

inline constexpr uint32_t D3DTEXF_NONE = 0;
inline constexpr uint32_t D3DTEXF_POINT = 1;
inline constexpr uint32_t D3DTEXF_LINEAR = 2;
inline constexpr uint32_t D3DTEXF_ANISOTROPIC = 3;

// The low three bits spell out the outcomes that pass: 1 for less, 2 for equal, 4 for greater.
// D3DCMP_LESSEQUAL is 0x200 + 1 + 2 = 0x203, and D3DCMP_NOTEQUAL is 0x200 + 1 + 4 = 0x205.
inline constexpr uint32_t D3DCMP_NEVER = 0x200;
inline constexpr uint32_t D3DCMP_LESS = 0x201;
inline constexpr uint32_t D3DCMP_EQUAL = 0x202;
inline constexpr uint32_t D3DCMP_LESSEQUAL = 0x203;
inline constexpr uint32_t D3DCMP_GREATER = 0x204;
inline constexpr uint32_t D3DCMP_NOTEQUAL = 0x205;
inline constexpr uint32_t D3DCMP_GREATEREQUAL = 0x206;
inline constexpr uint32_t D3DCMP_ALWAYS = 0x207;

// These values are scattered, so a single range test cannot validate a stencil operation.
inline constexpr uint32_t D3DSTENCILOP_ZERO = 0;
inline constexpr uint32_t D3DSTENCILOP_KEEP = 0x1E00;
inline constexpr uint32_t D3DSTENCILOP_REPLACE = 0x1E01;
inline constexpr uint32_t D3DSTENCILOP_INCRSAT = 0x1E02;
inline constexpr uint32_t D3DSTENCILOP_DECRSAT = 0x1E03;
inline constexpr uint32_t D3DSTENCILOP_INVERT = 0x150A;
// The plain increment and decrement wrap, 255 to 0 and back, where the SAT forms stop at the end
// of the range.
inline constexpr uint32_t D3DSTENCILOP_INCR = 0x8507;
inline constexpr uint32_t D3DSTENCILOP_DECR = 0x8508;

inline constexpr uint32_t D3DBLEND_ZERO = 0;
inline constexpr uint32_t D3DBLEND_ONE = 1;
// From here to 0x307 an even number is the plain factor and the next odd one its inverse. The
// constant factors from 0x8001 have it the other way round, so the low bit alone does not tell.
inline constexpr uint32_t D3DBLEND_SRCCOLOR = 0x300;
inline constexpr uint32_t D3DBLEND_INVSRCCOLOR = 0x301;
inline constexpr uint32_t D3DBLEND_SRCALPHA = 0x302;
inline constexpr uint32_t D3DBLEND_INVSRCALPHA = 0x303;
inline constexpr uint32_t D3DBLEND_DESTALPHA = 0x304;
inline constexpr uint32_t D3DBLEND_INVDESTALPHA = 0x305;
inline constexpr uint32_t D3DBLEND_DESTCOLOR = 0x306;
inline constexpr uint32_t D3DBLEND_INVDESTCOLOR = 0x307;
inline constexpr uint32_t D3DBLEND_SRCALPHASAT = 0x308;
inline constexpr uint32_t D3DBLEND_CONSTANTCOLOR = 0x8001;
inline constexpr uint32_t D3DBLEND_INVCONSTANTCOLOR = 0x8002;
inline constexpr uint32_t D3DBLEND_CONSTANTALPHA = 0x8003;
inline constexpr uint32_t D3DBLEND_INVCONSTANTALPHA = 0x8004;

inline constexpr uint32_t D3DBLENDOP_ADD = 0x8006;
inline constexpr uint32_t D3DBLENDOP_MIN = 0x8007;
inline constexpr uint32_t D3DBLENDOP_MAX = 0x8008;
inline constexpr uint32_t D3DBLENDOP_SUBTRACT = 0x800A;
// Takes the source from the destination; D3DBLENDOP_SUBTRACT does the reverse.
inline constexpr uint32_t D3DBLENDOP_REVSUBTRACT = 0x800B;

inline constexpr uint32_t D3DSHADE_FLAT = 0x1D00;
inline constexpr uint32_t D3DSHADE_GOURAUD = 0x1D01;
inline constexpr uint32_t D3DCULL_NONE = 0;
// Names the winding as seen with y pointing up, so it looks reversed in screen coordinates, where
// y grows downwards.
inline constexpr uint32_t D3DCULL_CW = 0x900;
inline constexpr uint32_t D3DCULL_CCW = 0x901;

inline constexpr uint32_t D3DFOG_NONE = 0;
inline constexpr uint32_t D3DFOG_EXP = 1;
inline constexpr uint32_t D3DFOG_EXP2 = 2;
inline constexpr uint32_t D3DFOG_LINEAR = 3;

inline constexpr uint32_t D3DZB_FALSE = 0;

inline constexpr uint32_t D3DLIGHT_POINT = 1;
inline constexpr uint32_t D3DLIGHT_SPOT = 2;
inline constexpr uint32_t D3DLIGHT_DIRECTIONAL = 3;

inline constexpr uint32_t D3DMCS_MATERIAL = 0;
inline constexpr uint32_t D3DMCS_COLOR1 = 1;
inline constexpr uint32_t D3DMCS_COLOR2 = 2;

// The values every render state starts from, state by state (the rest
// start at 0): what the device holds after it is made or reset, and what a
// draw uses in place of a value outside its state's enumeration.
struct StateStart {
    uint32_t state;
    // The raw word for the slot; a float is stored as its bit pattern.
    uint32_t value;
};
// The IEEE single 1.0: sign 0, biased exponent 127 shifted left by 23, mantissa 0.
inline constexpr uint32_t kFloatOne = 0x3F800000;
// Entries rise by state number with no state listed twice. Bare numbers mark slots by index, and
// some of them, such as 116, also have a name above.
inline constexpr StateStart kRenderStateStarts[] = {
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_DITHERENABLE, 1},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_COLORWRITEENABLE, 0x01010101},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SWATHWIDTH, 4},
    {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
    {D3DRS_FOGEND, kFloatOne},
    {D3DRS_FOGDENSITY, kFloatOne},
    {D3DRS_COLORVERTEX, 1},
    {106, D3DMCS_COLOR2},
    {107, D3DMCS_COLOR1},
    {108, D3DMCS_COLOR2},
    {116, kFloatOne},
    {120, kFloatOne},
    {121, kFloatOne},
    {122, kFloatOne},
    {123, kFloatOne},
    {125, kFloatOne},
    {D3DRS_FOGCOLOR, 0xFFFFFFFF},
    {139, 0x1B02},
    {140, 0x1B02},
    {D3DRS_ZENABLE, 1},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_FRONTFACE, D3DCULL_CCW},
    {D3DRS_CULLMODE, D3DCULL_CW},
    {152, 1},
    {153, 0xFFFFFFFF},
    {D3DRS_SHADOWFUNC, D3DCMP_NEVER},
    {157, kFloatOne},
    {159, 1},
    {161, 1},
    {162, 1},
};
// Stages start disabled beyond stage 0, which modulates texture and diffuse.
uint32_t RenderStateStart(uint32_t state);
// Takes the stage as well as the state, because stage 0 starts differently from the later ones.
uint32_t StageStateStart(uint32_t stage, uint32_t type);

}  // namespace platform::gfx
