// The software device's memory arena, lifecycle, fences and presentation.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/debugmon/debugmon.h"
#include "platform/gfx/raster.h"
#include "platform/gfx/softdeviceimpl.h"
#include "platform/kernel/clock.h"

namespace platform::gfx {

namespace {

// Every block starts on at least this boundary; the first granule stays
// unused so that offset 0 never names a block.
constexpr uint32_t kArenaGranule = 16;

// Works only for a power-of-two alignment, since the mask clears the low bits: 20 aligned to 16
// gives 35 & ~15 = 32. The sum is made in 64 bits so that a 32-bit size near its limit doesn't
// wrap to a small one.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// One 59.94 Hz field, in clock units (100 ns).
constexpr double kFieldUnits = 10'000'000.0 * 1001.0 / 60'000.0;

void WaitForNextField() {
    // Only the real clock is waited on: a manual clock never moves by itself.
    if (kernel::GetClockMode() != kernel::ClockMode::Real) return;
    const int64_t now = kernel::ClockNow();
    // Field boundaries are counted from clock zero, not from the previous call, so waits don't add
    // up to a drift, and a late frame waits for the next boundary. At now = 200000 one whole field
    // of about 166833 units has passed, next is 333666 and the wait is 133666 units.
    const int64_t next =
        static_cast<int64_t>((static_cast<int64_t>(now / kFieldUnits) + 1) * kFieldUnits);
    const int64_t units = next - now;
    timespec pause{static_cast<time_t>(units / kernel::kClockUnitsPerSecond),
                   static_cast<long>(units % kernel::kClockUnitsPerSecond * 100)};
    // A signal ends nanosleep early and leaves the unslept time in pause, so the loop sleeps just
    // the rest.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

// Not an owning pointer. It is null until DefaultDevice fills it in or Install sets it, and
// ~SoftDevice clears it when it names the device being destroyed.
IDevice* detail::g_current = nullptr;

// ------------------------------------------------------------------- arena

SoftDevice::Impl::Impl(uint32_t arenaBytes) {
    // calloc'd, so untouched pages cost nothing.
    if (arenaBytes > kArenaGranule) arena = static_cast<uint8_t*>(std::calloc(arenaBytes, 1));
    // Without an arena the free map stays empty, so Alloc finds no range and returns 0; the
    // constructor itself doesn't report the failure.
    if (arena != nullptr) {
        arenaSize = arenaBytes;
        freeRanges[kArenaGranule] = arenaBytes - kArenaGranule;
    }
    modes.push_back({640, 480, 60, 0, D3DFMT_LIN_A8R8G8B8});
    rasteriser = std::make_unique<Rasteriser>(*this);
    ResetState();
    // Room for the largest command runs and draws a frame makes (an effect's
    // run of sprites, a level's mesh), made with the device, so that the
    // first of a kind takes no memory in a running frame.
    constexpr size_t kPushRoom = 16384, kDrawRoom = 4096, kVertexWords = 256;
    push.reserve(kPushRoom);
    pushRun.reserve(kPushRoom);
    pushPartial.reserve(kVertexWords);
    // A layout has an element for each of the vertex registers at most.
    pushLayout.elements.reserve(kVertexRegisterCount);
    drawVertices.reserve(kDrawRoom);
}

// The arena came from calloc and so goes back through free, which accepts null.
SoftDevice::Impl::~Impl() {
    for (D3DSurface* surface : spareLevelSurfaces) delete surface;
    std::free(arena);
}

// Returns an arena offset, with 0 for every kind of failure. An alignment of 0 passes the
// power-of-two test and is raised to the granule below; a size of 0 is refused.
uint32_t SoftDevice::Impl::Alloc(uint32_t size, uint32_t alignment) {
    if (size == 0 || (alignment & (alignment - 1)) != 0) return 0;
    // Counts down the failures asked for with RefusePhysicalAllocs. Malformed requests have
    // already returned, so they don't use one up.
    if (refuseAllocs > 0) {
        --refuseAllocs;
        return 0;
    }
    if (alignment < kArenaGranule) alignment = kArenaGranule;
    const uint64_t rounded = AlignUp(size, kArenaGranule);
    // The cap is compared with sizes rounded to granules, the same measure inUse adds up; a cap of
    // 0 means no limit.
    if (cap != 0 && inUse + rounded > cap) return 0;
    // First fit in address order, so that the layout only depends on the calls made.
    for (auto range = freeRanges.begin(); range != freeRanges.end(); ++range) {
        const uint64_t rangeStart = range->first;
        const uint64_t rangeEnd = rangeStart + range->second;
        // Aligning can leave a gap in front of the block. With a free range from 16 to 1024, 100
        // bytes aligned to 128 start at 128, take 112 and end at 240, which leaves 112 bytes free
        // at 16 and 784 at 240.
        const uint64_t start = AlignUp(rangeStart, alignment);
        const uint64_t end = start + rounded;
        if (end > rangeEnd) continue;
        // The range must go before its remainder is written: the front gap has the same key, so
        // erasing afterwards would lose it. The iterator is dead from here on, which is fine
        // because this pass returns.
        freeRanges.erase(range);
        if (start > rangeStart)
            freeRanges[static_cast<uint32_t>(rangeStart)] =
                static_cast<uint32_t>(start - rangeStart);
        if (rangeEnd > end)
            freeRanges[static_cast<uint32_t>(end)] = static_cast<uint32_t>(rangeEnd - end);
        const uint32_t offset = static_cast<uint32_t>(start);
        liveBlocks[offset] = size;  // views end where the request ends
        inUse += static_cast<uint32_t>(rounded);
        return offset;
    }
    return 0;
}

// Takes the offset with or without the alias bits, but only the start of a live block. An inner
// offset, or one already freed, gives false and changes nothing.
bool SoftDevice::Impl::Free(uint32_t offset) {
    offset &= ~kPhysicalAlias;
    auto block = liveBlocks.find(offset);
    if (offset == 0 || block == liveBlocks.end()) return false;
    // liveBlocks keeps the requested size, so the rounding of Alloc is repeated here to give back
    // whole granules and keep inUse exact.
    uint32_t size = static_cast<uint32_t>(AlignUp(block->second, kArenaGranule));
    // BlockEnd remembers its last hit. An end of 0 makes its range test fail, so the freed block
    // can't be found through it.
    if (offset == lastBlockStart) lastBlockEnd = 0;
    liveBlocks.erase(block);
    inUse -= size;
    // Back to the free map, merged with its neighbours.
    auto next = freeRanges.lower_bound(offset);
    // No two free ranges may touch, or a large request could fail across a seam. With 16 to 32 and
    // 64 to 128 free, freeing a 20-byte block at 32 gives 32 bytes, which grow to 48 at 16 and
    // then to 112 at 16. Erasing a map entry leaves the iterator next valid.
    if (next != freeRanges.begin()) {
        auto previous = std::prev(next);
        if (uint64_t{previous->first} + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            freeRanges.erase(previous);
        }
    }
    if (next != freeRanges.end() && uint64_t{offset} + size == next->first) {
        size += next->second;
        freeRanges.erase(next);
    }
    freeRanges[offset] = size;
    return true;
}

// Finds the end of the live block that holds the offset, which may lie anywhere inside it; 0 means
// no block does.
uint64_t SoftDevice::Impl::BlockEnd(uint32_t offset) {
    offset &= ~kPhysicalAlias;
    if (offset != 0 && offset >= lastBlockStart && offset < lastBlockEnd) return lastBlockEnd;
    // upper_bound gives the first block that starts after the offset, so the one before it is the
    // only candidate.
    auto block = liveBlocks.upper_bound(offset);
    if (offset == 0 || block == liveBlocks.begin()) return 0;
    --block;
    const uint64_t end = uint64_t{block->first} + block->second;
    // The padding after the requested size is not part of the block: for 20 bytes at 32 the end is
    // 52, and offset 52 is refused although the granule runs to 64.
    if (offset >= end) return 0;
    lastBlockStart = block->first;
    lastBlockEnd = end;
    return end;
}

// The whole span must lie within one live block; a span that runs on into the next block gives
// null even if that one is live too. The pointer is borrowed from the arena.
uint8_t* SoftDevice::Impl::View(uint32_t offset, uint64_t size) {
    offset &= ~kPhysicalAlias;
    const uint64_t end = BlockEnd(offset);
    if (end == 0 || offset + size > end) return nullptr;
    return arena + offset;
}

// Text beyond 255 characters is cut off. lastReport holds the message without the prefix and
// newline that the debug output gets.
void SoftDevice::Impl::Report(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lastReport = text;
    ++reports;
    debugmon::OutputString(("gfx: " + lastReport + "\n").c_str());
}

// ------------------------------------------------------------------ fences

uint32_t SoftDevice::Impl::InsertFence() {
    // Unless fences are deferred, the new fence retires before its number is returned, so the
    // caller never sees it pending.
    const uint32_t fence = ++lastFence;
    if (!deferred) RetireUpTo(fence);
    return fence;
}

void SoftDevice::Impl::RetireUpTo(uint32_t fence) {
    // A number not yet handed out is cut to the last one issued; otherwise fences inserted later
    // would count as finished from the start.
    if (fence > lastFence) fence = lastFence;
    if (fence <= retired) return;
    // Set before the callbacks run, so a callback that asks about its own fence finds it done. The
    // value only ever grows.
    retired = fence;
    // A callback may insert fences of its own; those wait for their turn.
    while (!callbacks.empty() && callbacks.front().fence <= retired) {
        // Copied and popped before the call, because the callback may add to the queue or retire
        // fences itself; left at the front, it would run again.
        const FenceCallback call = callbacks.front();
        callbacks.pop_front();
        call.callback(call.context);
    }
}

// Lock is compared as a fence number. Retiring up to it also runs the callbacks queued at or
// before that fence.
void SoftDevice::Impl::WaitIdle(D3DResource* resource) {
    if (resource->Lock > retired) RetireUpTo(resource->Lock);
}

// --------------------------------------------------------------- lifecycle

SoftDevice::SoftDevice(uint32_t arenaBytes) : m(std::make_unique<Impl>(arenaBytes)) {}

// The global pointer is cleared first, so that nothing run during the release can reach this
// device through it. Impl is still alive here, as members are destroyed after the body.
SoftDevice::~SoftDevice() {
    if (detail::g_current == this) detail::g_current = nullptr;
    // The device's own surfaces and shaders go with it.
    SoftDevice::D3DDevice_Release();
}

IDevice& detail::DefaultDevice() {
    // Built on the first call, even when another device is already installed, because the static
    // comes before the test.
    static SoftDevice softDevice;
    if (g_current == nullptr) g_current = &softDevice;
    return *g_current;
}

// Returns the device that was current so the caller can put it back later. Ownership of either
// device doesn't change.
IDevice* Install(IDevice* device) {
    IDevice* previous = &Device();
    detail::g_current = device;
    return previous;
}

// Null when the current device is some other kind of IDevice.
SoftDevice* InstalledSoftDevice() { return dynamic_cast<SoftDevice*>(&Device()); }

uint32_t SoftDevice::XPhysicalAlloc(uint32_t size, uint32_t alignment) {
    return m->Alloc(size, alignment);
}
bool SoftDevice::XPhysicalFree(uint32_t offset) { return m->Free(offset); }
uint32_t SoftDevice::D3D_AllocContiguousMemory(uint32_t size, uint32_t alignment) {
    return m->Alloc(size, alignment);
}
bool SoftDevice::D3D_FreeContiguousMemory(uint32_t offset) { return m->Free(offset); }
uint8_t* SoftDevice::PhysicalView(uint32_t offset, uint32_t size) { return m->View(offset, size); }

// The reverse of PhysicalView. An address outside the arena, in free space or in a block's padding
// gives 0, as does the arena's first byte, whose offset would be 0 anyway.
uint32_t SoftDevice::PhysicalOffset(const void* address) {
    const auto* byte = static_cast<const uint8_t*>(address);
    if (m->arena == nullptr || byte <= m->arena || byte >= m->arena + m->arenaSize) return 0;
    const uint32_t offset = static_cast<uint32_t>(byte - m->arena);
    return m->BlockEnd(offset) != 0 ? offset : 0;
}

Direct3D* SoftDevice::Direct3DCreate8() {
    m->haveObject = true;
    // The object carries no state of its own: any non-null token will do.
    return reinterpret_cast<Direct3D*>(this);
}

// There is no reference count: one release withdraws the object however often it was created. A
// device already made stays, but a new one needs Direct3DCreate8 again.
uint32_t SoftDevice::Direct3D_Release() {
    m->haveObject = false;
    return 0;
}

uint32_t SoftDevice::Direct3D_GetAdapterModeCount(uint32_t adapter) {
    return adapter == 0 ? static_cast<uint32_t>(m->modes.size()) : 0;
}

HRESULT SoftDevice::Direct3D_EnumAdapterModes(uint32_t adapter, uint32_t mode,
                                              D3DDISPLAYMODE* out) {
    if (adapter != 0 || mode >= m->modes.size() || out == nullptr) {
        m->Report("adapter mode %u of adapter %u does not exist", mode, adapter);
        return D3DERR_INVALIDCALL;
    }
    *out = m->modes[mode];
    return D3D_OK;
}

namespace {

D3DSurface* NewSurface(SoftDevice::Impl& d, uint32_t width, uint32_t height, D3DFORMAT code) {
    const FormatInfo* format = FindFormat(code);
    if (format == nullptr || width == 0 || height == 0 || width > 4096 || height > 4096)
        return nullptr;
    const uint32_t pitch = static_cast<uint32_t>(
        AlignUp(uint64_t{width} * format->bitsPerTexel / 8, D3DTEXTURE_PITCH_ALIGNMENT));
    // The arena block is taken before the surface object is made, so a failure here leaves nothing
    // to undo.
    const uint32_t offset = d.Alloc(pitch * height, 128);
    if (offset == 0) return nullptr;
    auto* surface = new D3DSurface{};
    surface->Common = 1 | D3DCOMMON_TYPE_SURFACE | D3DCOMMON_D3DCREATED;
    surface->Data = offset;
    surface->Format = (2u << D3DFORMAT_DIMENSION_SHIFT) | (code << D3DFORMAT_FORMAT_SHIFT) |
                      (1u << D3DFORMAT_MIPMAP_SHIFT);
    // Width, height and pitch units are each stored less one, so 640 by 480 is kept as 639 and
    // 479. SurfaceTile adds the one back and must change along with this packing.
    surface->Size = (width - 1) | (height - 1) << D3DSIZE_HEIGHT_SHIFT |
                    (pitch / D3DTEXTURE_PITCH_ALIGNMENT - 1) << D3DSIZE_PITCH_SHIFT;
    surface->Parent = nullptr;
    return surface;
}

// The arena block goes first, as its offset is kept in the object. The caller's pointer is set to
// null, so dropping twice does nothing.
void DropSurface(SoftDevice::Impl& d, D3DSurface*& surface) {
    if (surface == nullptr) return;
    d.Free(surface->Data);
    delete surface;
    surface = nullptr;
}

D3DTILE SurfaceTile(const D3DSurface& surface) {
    const uint32_t pitch = ((surface.Size >> D3DSIZE_PITCH_SHIFT) + 1) * D3DTEXTURE_PITCH_ALIGNMENT;
    const uint32_t height = ((surface.Size >> D3DSIZE_HEIGHT_SHIFT) & D3DSIZE_WIDTH_MASK) + 1;
    return D3DTILE{0, surface.Data & ~kPhysicalAlias, pitch * height, pitch, 0, 0};
}

}  // namespace

HRESULT SoftDevice::Direct3D_CreateDevice(uint32_t adapter, uint32_t /*deviceType*/,
                                          uint32_t /*behaviour*/,
                                          const D3DPRESENT_PARAMETERS* parameters,
                                          D3DDevice** out) {
    if (!m->haveObject || m->haveDevice || adapter != 0 || parameters == nullptr ||
        out == nullptr) {
        m->Report("a device can only be made once, on adapter 0, from a Direct3D object");
        return D3DERR_INVALIDCALL;
    }
    const D3DPRESENT_PARAMETERS& p = *parameters;
    const FormatInfo* colour = FindFormat(p.BackBufferFormat);
    const FormatInfo* depth = FindFormat(p.AutoDepthStencilFormat);
    if (colour == nullptr || colour->layout != Layout::kLinear ||
        p.BackBufferFormat == D3DFMT_YUY2 ||
        (p.EnableAutoDepthStencil && (depth == nullptr || depth->layout != Layout::kDepth))) {
        m->Report("back buffer format 0x%X or depth format 0x%X is not a surface format",
                  p.BackBufferFormat, p.AutoDepthStencilFormat);
        return D3DERR_INVALIDCALL;
    }
    // Tested after the parameter checks, so a call that is invalid anyway doesn't use up a
    // requested failure.
    if (m->failCreate > 0) {
        --m->failCreate;
        m->Report("no memory for a %u x %u device", p.BackBufferWidth, p.BackBufferHeight);
        return E_OUTOFMEMORY;
    }
    D3DSurface* back = NewSurface(*m, p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat);
    D3DSurface* front = NewSurface(*m, p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat);
    D3DSurface* depthSurface =
        p.EnableAutoDepthStencil
            ? NewSurface(*m, p.BackBufferWidth, p.BackBufferHeight, p.AutoDepthStencilFormat)
            : nullptr;
    // Any of the three may have failed; DropSurface skips the null ones and returns the memory of
    // the rest.
    if (back == nullptr || front == nullptr ||
        (p.EnableAutoDepthStencil && depthSurface == nullptr)) {
        DropSurface(*m, back);
        DropSurface(*m, front);
        DropSurface(*m, depthSurface);
        m->Report("no memory for a %u x %u device", p.BackBufferWidth, p.BackBufferHeight);
        return E_OUTOFMEMORY;
    }
    // The surfaces are stored only once all of them exist, so running out of memory leaves no
    // half-made device behind.
    m->parameters = p;
    m->back = back;
    m->front = front;
    m->autoDepth = depthSurface;
    m->ResetState();
    m->viewport = {0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
    m->renderTarget = back;
    m->depthTarget = depthSurface;
    m->Bind(back);
    if (depthSurface != nullptr) m->Bind(depthSurface);
    m->LoadViewportConstants();
    // Like the console's, the device starts with tile 0 over the colour
    // buffers and tile 1 over the depth buffer, so callers can read their
    // memory and pitch.
    m->tiles[0] = SurfaceTile(*back);
    if (depthSurface != nullptr) m->tiles[1] = SurfaceTile(*depthSurface);
    m->haveDevice = true;
    m->presents = 0;
    m->lastFrame.clear();
    m->frameWidth = m->frameHeight = 0;
    *out = reinterpret_cast<D3DDevice*>(this);
    return D3D_OK;
}

uint32_t SoftDevice::D3DDevice_Release() {
    // Makes a second release harmless, which the destructor relies on after an explicit one.
    if (!m->haveDevice) return 0;
    // Nothing of the device outlives it: bindings go, pending work retires.
    m->UnbindAll();
    m->DropStateBlocks();
    RetireFences();
    // Swap exchanges the Data offsets of back and front, yet each block is still freed once,
    // because each surface frees the one it holds now.
    DropSurface(*m, m->back);
    DropSurface(*m, m->front);
    DropSurface(*m, m->autoDepth);
    for (const D3DPixelShader* shader : m->madePixelShaders) delete shader;
    m->madePixelShaders.clear();
    m->deletedPixelShaders.clear();
    m->shaders.clear();
    m->freeShaderSlots.clear();
    m->pushOpen = false;
    m->haveDevice = false;
    m->ResetState();
    return 0;
}

// ---------------------------------------------------------------- fences

uint32_t SoftDevice::D3DDevice_InsertFence() { return m->InsertFence(); }

// A number that hasn't been issued yet counts as pending too.
bool SoftDevice::D3DDevice_IsFencePending(uint32_t fence) { return fence > m->retired; }

// Doesn't sleep: it retires the fences itself, and their callbacks run on the calling thread
// before it returns.
void SoftDevice::D3DDevice_BlockOnFence(uint32_t fence) { m->RetireUpTo(fence); }

void SoftDevice::D3DDevice_InsertCallback(D3DCALLBACKTYPE /*type*/, D3DCALLBACK callback,
                                          uintptr_t context) {
    if (callback == nullptr) {
        m->Report("a command-stream callback needs a function");
        return;
    }
    // Each callback gets a fence of its own. Numbers only rise, so the queue stays sorted and
    // RetireUpTo need only look at its front. The entry must be queued before retiring, or that
    // call would miss it.
    const uint32_t fence = ++m->lastFence;
    m->callbacks.push_back({fence, callback, context});
    if (!m->deferred) m->RetireUpTo(fence);
}

// ------------------------------------------------------------ presentation

HRESULT SoftDevice::D3DDevice_Swap(uint32_t flags) {
    if (!m->haveDevice || flags != 0) {
        m->Report("Swap needs a device and flags 0 (got 0x%X)", flags);
        return D3DERR_INVALIDCALL;
    }
    // Everything drawn so far is finished before the frame is shown.
    RetireFences();
    // Only the memory offsets change places. Pointers to the back and front surfaces stay valid,
    // and the new back buffer holds the previous front's pixels.
    std::swap(m->back->Data, m->front->Data);

    Geometry g;
    m->Describe(m->front, &g);
    m->frameWidth = g.width;
    m->frameHeight = g.height;
    // The decode writes every pixel, so the frame is zeroed only when the
    // front cannot be read.
    m->lastFrame.resize(size_t{g.width} * g.height);
    const uint64_t bytes = LevelBytes(*g.format, g.width, g.height, g.pitch);
    const uint8_t* pixels = m->View(m->front->Data, bytes);
    // When FillsTargets is false neither the decode nor the fill runs, and lastFrame keeps what
    // the resize left in it.
    if (m->FillsTargets() && (pixels == nullptr || !DecodeLevel(g.format->code, pixels, bytes, g.width,
                                                                g.height, g.pitch, nullptr, 0,
                                                                m->lastFrame.data())))
        std::fill(m->lastFrame.begin(), m->lastFrame.end(), 0u);
    ++m->presents;
    // The sink gets a pointer into lastFrame, which the next Swap overwrites, so it must copy what
    // it wants to keep. It is called before the wait for the field.
    if (m->sink != nullptr) m->sink->Present(m->lastFrame.data(), g.width, g.height);
    if (m->renderStates[D3DRS_PRESENTATIONINTERVAL] == 1) WaitForNextField();
    return D3D_OK;
}

// --------------------------------------------------------------- test side

void SoftDevice::SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes) { m->modes = modes; }
void SoftDevice::FailCreateDevice(uint32_t count) { m->failCreate = count; }
void SoftDevice::RefusePhysicalAllocs(uint32_t count) { m->refuseAllocs = count; }
// Lowering the cap below the bytes in use frees nothing; it only makes further requests fail.
void SoftDevice::SetPhysicalCap(uint32_t bytes) { m->cap = bytes; }
// Counts whole granules, so a 20-byte block adds 32.
uint32_t SoftDevice::PhysicalBytesInUse() const { return m->inUse; }
void SoftDevice::SetFenceMode(FenceMode mode) {
    m->deferred = mode == FenceMode::kDeferred;
    // Back in immediate mode, fences left over from deferred mode would stay pending until the
    // next one came, so they retire now and their callbacks run inside this call.
    if (!m->deferred) RetireFences();
}
void SoftDevice::RetireFences() { m->RetireUpTo(m->lastFence); }
// The back end and the sink are kept as plain pointers and never deleted here, so they must
// outlive their use by the device.
void SoftDevice::SetBackEnd(IBackEnd* backEnd) { m->backEnd = backEnd; }
void SoftDevice::SetFrameSink(IFrameSink* sink) { m->sink = sink; }
// A reference to the live buffer: the next Swap changes it and a new device empties it.
const std::vector<uint32_t>& SoftDevice::LastFrame() const { return m->lastFrame; }
uint32_t SoftDevice::FrameWidth() const { return m->frameWidth; }
uint32_t SoftDevice::FrameHeight() const { return m->frameHeight; }
uint32_t SoftDevice::PresentCount() const { return m->presents; }
uint64_t SoftDevice::DrawCount() const { return m->draws; }
const std::string& SoftDevice::LastReport() const { return m->lastReport; }
uint32_t SoftDevice::ReportCount() const { return m->reports; }

}  // namespace platform::gfx
