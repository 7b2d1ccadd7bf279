#pragma once

// The software device's private record, shared by its source files (memory
// and lifecycle, resources, state and shaders, draws and the command stream).

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/formats.h"
#include "platform/gfx/softdevice.h"

namespace platform::gfx {

// Palette headers keep their size in the Common word: bit 30 set for 32
// entries, clear for 256.
inline constexpr uint32_t kPaletteCommon32 = 0x40000000;

// One element of a vertex layout: where it lies in its stream, how it is
// stored and which register it fills.
struct VertexElement {
    uint32_t stream;
    uint32_t offset;
    uint32_t type;  // a D3DVSDT_ value
    uint32_t reg;
};

struct VertexLayout {
    std::vector<VertexElement> elements;
    uint32_t streamBytes[kStreamCount] = {0, 0};
};

struct VertexShaderSlot {
    uint32_t generation = 0;
    bool live = false;
    VertexLayout layout;
    std::vector<uint32_t> program;  // 4 words per instruction
};

// Where a level of a pixel container lies and how it is laid out.
struct Geometry {
    const FormatInfo* format = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;  // pitch 0: swizzled or compressed
    uint32_t levels = 1;
    uint32_t faces = 1;
};

struct LightSlot {
    D3DLIGHT8 light;
    bool enabled;
};

struct FenceCallback {
    uint32_t fence;
    D3DCALLBACK callback;
    uintptr_t context;
};

class Rasteriser;

// A captured copy of the device's state (all but render targets and
// resource contents). Bound resources keep a binding while it lives.
struct StateBlock {
    uint32_t renderStates[D3DRS_MAX];
    uint32_t stageStates[kStageCount][D3DTSS_MAX];
    D3DBaseTexture* textures[kStageCount];
    D3DPalette* palettes[kStageCount];
    D3DMATRIX transforms[D3DTS_MAX];
    D3DVIEWPORT8 viewport;
    float screenSpaceOffset[2];
    float backBufferScale[2];
    std::map<uint32_t, LightSlot> lights;
    uint32_t lightsEnabled;
    D3DMATERIAL8 material;
    D3DVertexBuffer* streams[kStreamCount];
    uint32_t strides[kStreamCount];
    uint32_t vertexShader;
    const D3DPixelShader* pixelShader;
    float constants[kVertexConstantCount][4];
    uint32_t constantMode;
    uint32_t program[kProgramSlots * kWordsPerInstruction];
    uint32_t programAddress;
    bool programRunning;
    bool directLayout;
    VertexLayout direct;
};

struct SoftDevice::Impl {
    explicit Impl(uint32_t arenaBytes);
    ~Impl();

    // ---- arena
    uint8_t* arena = nullptr;
    uint32_t arenaSize = 0;
    std::map<uint32_t, uint32_t> freeRanges;  // offset -> size, address order
    std::map<uint32_t, uint32_t> liveBlocks;  // offset -> requested size
    uint32_t inUse = 0;
    uint32_t refuseAllocs = 0;
    uint32_t cap = 0;
    uint32_t Alloc(uint32_t size, uint32_t alignment);
    bool Free(uint32_t offset);
    uint8_t* View(uint32_t offset, uint64_t size);
    // End of the live block holding `offset`, or 0.
    uint64_t BlockEnd(uint32_t offset);
    // The block BlockEnd found last (an empty range once it is freed): every
    // draw asks again for the same vertex buffer.
    uint32_t lastBlockStart = 0;
    uint64_t lastBlockEnd = 0;

    // ---- object and device
    bool haveObject = false;
    bool haveDevice = false;
    uint32_t failCreate = 0;
    std::vector<D3DDISPLAYMODE> modes;
    D3DPRESENT_PARAMETERS parameters{};
    D3DSurface* back = nullptr;
    D3DSurface* front = nullptr;
    D3DSurface* autoDepth = nullptr;
    D3DSurface* renderTarget = nullptr;
    D3DSurface* depthTarget = nullptr;

    // ---- state
    uint32_t renderStates[D3DRS_MAX] = {};
    uint32_t stageStates[kStageCount][D3DTSS_MAX] = {};
    D3DBaseTexture* textures[kStageCount] = {};
    D3DPalette* palettes[kStageCount] = {};
    D3DMATRIX transforms[D3DTS_MAX] = {};
    D3DVIEWPORT8 viewport{0, 0, 640, 480, 0.0f, 1.0f};
    float screenSpaceOffset[2] = {0.0f, 0.0f};
    float backBufferScale[2] = {1.0f, 1.0f};
    std::map<uint32_t, LightSlot> lights;
    uint32_t lightsEnabled = 0;
    D3DMATERIAL8 material{};
    D3DVertexBuffer* streams[kStreamCount] = {};
    uint32_t strides[kStreamCount] = {};
    uint32_t vertexShader = D3DFVF_XYZ;
    const D3DPixelShader* pixelShader = nullptr;
    float constants[kVertexConstantCount][4] = {};
    uint32_t constantMode = D3DSCM_96CONSTANTS;
    std::vector<VertexShaderSlot> shaders;
    std::vector<uint32_t> freeShaderSlots;
    uint32_t program[kProgramSlots * kWordsPerInstruction] = {};
    uint32_t programAddress = 0;
    // The current handle runs program memory from programAddress (it was
    // selected there, or set with a program of its own).
    bool programRunning = false;
    // A static attribute format in place of the shader's declaration.
    bool directLayout = false;
    VertexLayout direct;
    // Where a static format is built before it replaces `direct`: the two
    // trade places, so a pass that selects its format every frame allocates
    // nothing once both have grown.
    VertexLayout directScratch;
    std::set<const D3DPixelShader*> madePixelShaders;
    std::set<const D3DPixelShader*> deletedPixelShaders;
    D3DTILE tiles[kTileCount] = {};
    // Released surface records of texture levels, taken again by the next
    // level asked for: a pass that takes and releases its target's level
    // allocates nothing once warm. Freed with the device.
    std::vector<D3DSurface*> spareLevelSurfaces;
    // Live blocks by handle, and deleted ones kept for the next capture: a
    // capture and delete every frame allocates nothing once warm.
    std::vector<std::pair<uint32_t, std::unique_ptr<StateBlock>>> stateBlocks;
    std::vector<std::unique_ptr<StateBlock>> spareStateBlocks;
    uint32_t nextStateBlock = 1;
    // The live block of that handle, or null.
    StateBlock* FindStateBlock(uint32_t handle);
    // Deletes every state block, dropping its bindings.
    void DropStateBlocks();
    void ResetState();
    // c[-38] and c[-37]: the viewport's scale and offset (with the
    // screen-space offset), which every program's epilogue reads.
    void LoadViewportConstants();
    void ViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale);

    // ---- command stream
    std::vector<uint32_t> push;
    // What a run works in, kept so that a run allocates nothing once warm:
    // the copy of its words, its layout and a vertex it has part of.
    std::vector<uint32_t> pushRun;
    VertexLayout pushLayout;
    std::vector<uint32_t> pushPartial;
    bool pushOpen = false;
    Vertex attributes{};  // what the register methods set last

    // ---- fences
    uint32_t lastFence = 0;
    uint32_t retired = 0;
    bool deferred = false;
    std::deque<FenceCallback> callbacks;
    uint32_t InsertFence();
    void RetireUpTo(uint32_t fence);

    // ---- draws and presentation
    IBackEnd* backEnd = nullptr;  // a test's back end in place of the rasteriser
    std::unique_ptr<Rasteriser> rasteriser;
    IFrameSink* sink = nullptr;
    std::vector<uint32_t> lastFrame;
    uint32_t frameWidth = 0, frameHeight = 0;
    uint32_t presents = 0;
    uint64_t draws = 0;  // handed to the back end or the rasteriser

    // ---- reports
    std::string lastReport;
    uint32_t reports = 0;
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- shared helpers
    bool Describe(const D3DPixelContainer* container, Geometry* out);
    // Offset of level `level` of face `face` from the container's data, and
    // the level's bytes; false when out of range.
    bool LevelSpan(const Geometry& g, uint32_t face, uint32_t level, uint64_t* offset,
                   uint64_t* bytes);
    uint64_t FaceBytes(const Geometry& g);
    // Bindings: the internal count of the Common word.
    bool Bind(D3DResource* resource);
    void Unbind(D3DResource* resource);
    // Frees a device-made resource with no references or bindings left.
    void MaybeDestroy(D3DResource* resource);
    // Drops every binding the device holds (stages, streams, targets).
    void UnbindAll();
    void WaitIdle(D3DResource* resource);
    bool CurrentLayout(VertexLayout* out);
    // The same layout in place, for the draws: the shader's own or one built
    // from the FVF into fvfLayout (kept, so a draw allocates nothing); null
    // when the current vertex shader has none. Valid until the next call.
    const VertexLayout* DrawLayout();
    // The layout of a vertex format, null for one the device cannot draw.
    // A format's layout depends on the format alone, so it is built when
    // the format differs from the last one asked for, not at every draw.
    const VertexLayout* FvfLayout(uint32_t fvf);
    VertexLayout fvfLayout;
    uint32_t fvfLayoutFormat = 1;  // the format fvfLayout was built for (odd: none)
    bool fvfLayoutValid = false;
    // Assembles and hands out one primitive; stamps what it read.
    // Whether the draw's target reads vertices: the rasteriser always does.
    bool AssemblesVertices() const { return backEnd == nullptr || backEnd->WantsVertices(); }
    // Whether clears fill the targets and presents read the frame back.
    bool FillsTargets() const { return backEnd == nullptr || backEnd->WantsPixels(); }
    // Hands the vertices to the back end inside the draw and takes them
    // back after it, cleared, so their capacity serves the next draw.
    void Emit(uint32_t primitive, std::vector<Vertex>& vertices);
    // The vertices of the draw being assembled (kept from draw to draw).
    std::vector<Vertex>& DrawVertices() {
        drawVertices.clear();
        return drawVertices;
    }
    std::vector<Vertex> drawVertices;
};

// Decodes one element into a register (defaults 0, 0, 0, 1 for the rest).
void DecodeElement(uint32_t type, const uint8_t* bytes, float out[4]);
// Bytes of one element type, or 0 for a type the device does not know.
uint32_t ElementBytes(uint32_t type);
// The layout of a fixed-function format; false for unknown bits.
bool LayoutFromFvf(uint32_t fvf, VertexLayout* out);
Vertex DefaultVertex();

}  // namespace platform::gfx
