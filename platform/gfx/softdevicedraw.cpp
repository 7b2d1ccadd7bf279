// The software device's draws: vertex layouts, assembly from streams or
// caller memory, and the command stream.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/raster.h"
#include "platform/gfx/softdeviceimpl.h"

namespace platform::gfx {

namespace {

// Command words: method in bits 0-12, count in 18-28, bit 30 non-incrementing.
constexpr uint32_t kMethodMask = 0x1FFF;
// An 11-bit field, so one header carries at most 2047 data words. The header 0x00081880 reads as
// count 2 and method 0x1880: the two words after it are the first two components of register 0.
constexpr uint32_t kCountShift = 18;
constexpr uint32_t kCountMask = 0x7FF;
constexpr uint32_t kNonIncrementing = 0x40000000;
// Bits 13 to 17, between the method and the count, and bit 31. A header with one of them set is
// taken as a sign that the run has lost its place, and ends it.
constexpr uint32_t kReservedBits = 0x80000000 | 0x00020000 | 0x00010000 | 0x0000E000;

// The data word is the primitive to begin, or 0 to end the open one.
constexpr uint32_t kMethodBeginEnd = 0x17FC;
// Each data word holds two 16-bit indices, the low half first.
constexpr uint32_t kMethodIndexPairs = 0x1800;
// Carries raw vertex words in the layout of stream 0; accepted only with the non-incrementing bit.
constexpr uint32_t kMethodInlineArray = 0x1818;
constexpr uint32_t kMethodPosition = 0x1518;      // 4 words; the last emits a vertex
constexpr uint32_t kMethodAttribute2F = 0x1880;   // + 8 r, 2 words
constexpr uint32_t kMethodAttribute4UB = 0x1940;  // + 4 r, 1 word
constexpr uint32_t kMethodAttribute4F = 0x1A00;   // + 16 r, 4 words

// Copied rather than cast, because an element may sit at an odd address.
float Short(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<float>(v);
}

// The value must have no bits above `bits`. Flipping the sign bit and subtracting it carries the
// sign upwards: for 11 bits, 0x7FF becomes 0x3FF, and less 0x400 gives -1, while 0x3FF comes back
// as 1023.
int32_t SignExtend(uint32_t value, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// A range test, so it relies on the primitive numbers running without gaps from point list to
// polygon.
bool ValidPrimitive(uint32_t primitive) {
    return primitive >= D3DPT_POINTLIST && primitive <= D3DPT_POLYGON;
}

}  // namespace

// What a register holds when no element of the layout fills it: (0, 0, 0, 1).
Vertex DefaultVertex() {
    Vertex v;
    for (auto& reg : v.reg) {
        reg[0] = reg[1] = reg[2] = 0.0f;
        reg[3] = 1.0f;
    }
    return v;
}

// An unknown type counts as 0 bytes. DecodeElement depends on that: its loops are bounded by this
// size, so such an element reads no memory and leaves the register at its default.
uint32_t ElementBytes(uint32_t type) {
    switch (type) {
        case D3DVSDT_FLOAT1:
            return 4;
        case D3DVSDT_FLOAT2:
            return 8;
        case D3DVSDT_FLOAT3:
            return 12;
        case D3DVSDT_FLOAT4:
            return 16;
        case D3DVSDT_D3DCOLOR:
        case D3DVSDT_NORMPACKED3:
            return 4;
        case D3DVSDT_NORMSHORT1:
        case D3DVSDT_SHORT1:
            return 2;
        case D3DVSDT_NORMSHORT2:
        case D3DVSDT_SHORT2:
            return 4;
        case D3DVSDT_NORMSHORT3:
        case D3DVSDT_SHORT3:
            return 6;
        case D3DVSDT_NORMSHORT4:
        case D3DVSDT_SHORT4:
            return 8;
        case D3DVSDT_PBYTE1:
            return 1;
        case D3DVSDT_PBYTE2:
            return 2;
        case D3DVSDT_PBYTE3:
            return 3;
        case D3DVSDT_PBYTE4:
            return 4;
        default:
            return 0;
    }
}

// Expands one packed element to four floats. The default (0, 0, 0, 1) goes in first, so that a
// short type need write only the components it has. `p` needs no alignment. AppendVertex repeats
// some of these cases inline, and the two must give the same results.
void DecodeElement(uint32_t type, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
        case D3DVSDT_FLOAT1:
        case D3DVSDT_FLOAT2:
        case D3DVSDT_FLOAT3:
        case D3DVSDT_FLOAT4:
            std::memcpy(out, p, ElementBytes(type));
            return;
        case D3DVSDT_D3DCOLOR: {
            // Stored as B, G, R, A bytes; the register reads R, G, B, A.
            out[0] = p[2] / 255.0f;
            out[1] = p[1] / 255.0f;
            out[2] = p[0] / 255.0f;
            out[3] = p[3] / 255.0f;
            return;
        }
        case D3DVSDT_NORMPACKED3: {
            uint32_t word;
            std::memcpy(&word, p, 4);
            // Three signed fields from the low bit up: 11, 11 and 10 bits. The divisor is the
            // largest positive value, so 1023 gives exactly 1.0 and the lowest value, -1024, falls
            // slightly below -1.0. Nothing clamps it.
            out[0] = static_cast<float>(SignExtend(word & 0x7FF, 11)) / 1023.0f;
            out[1] = static_cast<float>(SignExtend(word >> 11 & 0x7FF, 11)) / 1023.0f;
            out[2] = static_cast<float>(SignExtend(word >> 22, 10)) / 511.0f;
            return;
        }
        case D3DVSDT_PBYTE1:
        case D3DVSDT_PBYTE2:
        case D3DVSDT_PBYTE3:
        case D3DVSDT_PBYTE4:
            for (uint32_t i = 0; i < ElementBytes(type); ++i) out[i] = p[i] / 255.0f;
            return;
        default:
            break;
    }
    // Of the types left, only the shorts have a size, at two bytes a component. The low four bits
    // of the type tell the normalised ones from those converted as plain integers: 16384 reads as
    // about 0.5 in the first kind and as 16384.0 in the second.
    const uint32_t count = ElementBytes(type) / 2;
    const bool normalised = (type & 0x0F) == 0x01;
    for (uint32_t i = 0; i < count; ++i) out[i] = Short(p + 2 * i) / (normalised ? 32767.0f : 1.0f);
}

// Lays the elements out back to back in stream 0, in the fixed order of the format bits. An
// untransformed position with a diffuse colour and one two-float texture set gives offsets 0, 12
// and 16, and 24 bytes a vertex. The refusals come before the first write, so on false `*out` is
// as it was.
bool LayoutFromFvf(uint32_t fvf, VertexLayout* out) {
    constexpr uint32_t kKnown = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE |
                                D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK |
                                0xFFFF0000u;
    if ((fvf & 1) != 0 || (fvf & ~kKnown) != 0) return false;
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // A position is compulsory, and the code above four blend weights is refused, as are more than
    // four texture sets.
    if (position == 0 || position > D3DFVF_XYZB4 || sets > 4) return false;
    // Built in place: the caller's elements keep their capacity.
    VertexLayout& layout = *out;
    layout.elements.clear();
    layout.streamBytes[0] = layout.streamBytes[1] = 0;
    // The bytes gathered so far are the new element's offset, so the order of the calls below is
    // the memory order of the vertex.
    auto add = [&](uint32_t type, uint32_t reg) {
        layout.elements.push_back({0, layout.streamBytes[0], type, reg});
        layout.streamBytes[0] += ElementBytes(type);
    };
    add(position == D3DFVF_XYZRHW ? D3DVSDT_FLOAT4 : D3DVSDT_FLOAT3, D3DVSDE_POSITION);
    if (position >= D3DFVF_XYZB1) {
        // Position codes go up in steps of 2 from the transformed one, so the distance halved is
        // the weight count: two weights lie 4 above it and give 2. The float types are 0x10 apart,
        // so that count also picks the type, here the two-float one.
        const uint32_t weights = (position - D3DFVF_XYZRHW) / 2;
        add(D3DVSDT_FLOAT1 + (weights - 1) * 0x10, D3DVSDE_BLENDWEIGHT);
    }
    if (fvf & D3DFVF_NORMAL) add(D3DVSDT_FLOAT3, D3DVSDE_NORMAL);
    if (fvf & D3DFVF_PSIZE) add(D3DVSDT_FLOAT1, D3DVSDE_PSIZE);
    if (fvf & D3DFVF_DIFFUSE) add(D3DVSDT_D3DCOLOR, D3DVSDE_DIFFUSE);
    if (fvf & D3DFVF_SPECULAR) add(D3DVSDT_D3DCOLOR, D3DVSDE_SPECULAR);
    // Indexed by the two-bit size code of each set, which is not in order of size: 0 means two
    // floats and 3 means one.
    constexpr uint32_t kSetTypes[4] = {D3DVSDT_FLOAT2, D3DVSDT_FLOAT3, D3DVSDT_FLOAT4,
                                       D3DVSDT_FLOAT1};
    for (uint32_t set = 0; set < sets; ++set)
        add(kSetTypes[fvf >> (D3DFVF_TEXCOORDSIZE_SHIFT + 2 * set) & 3], D3DVSDE_TEXCOORD0 + set);
    return true;
}

// Finds the layout the next draw will use. A directly selected format wins over the handle;
// otherwise bit 0 of the handle tells a created shader (set) from a vertex format (clear). Handle
// 7 means slot 3. Null means nothing can be drawn: a bad format, or a slot out of range or no
// longer live. The pointer refers to the device's own storage, so do not keep it across a change
// of shader.
const VertexLayout* SoftDevice::Impl::DrawLayout() {
    if (directLayout) return &direct;
    if ((vertexShader & 1) == 0) return FvfLayout(vertexShader);
    const uint32_t slot = (vertexShader >> 1) & 0xFFF;
    if (slot >= shaders.size() || !shaders[slot].live) return nullptr;
    return &shaders[slot].layout;
}

// Remembers one format, so that draws repeating it skip the decoding. A refusal is remembered as
// well. A different format rebuilds the same object in place, which changes what an earlier
// returned pointer shows.
const VertexLayout* SoftDevice::Impl::FvfLayout(uint32_t fvf) {
    if (fvf != fvfLayoutFormat) {
        fvfLayoutValid = LayoutFromFvf(fvf, &fvfLayout);
        fvfLayoutFormat = fvf;
    }
    return fvfLayoutValid ? &fvfLayout : nullptr;
}

// A copy for callers that hold the layout longer than one draw, as the command stream does between
// the begin and the end of a primitive. On false `*out` is untouched.
bool SoftDevice::Impl::CurrentLayout(VertexLayout* out) {
    const VertexLayout* layout = DrawLayout();
    if (layout == nullptr) return false;
    *out = *layout;
    return true;
}

// The one way out for every draw, whether from streams, caller memory or the command stream. It
// takes a new fence, marks the bound resources with it, and hands the vertices to the back end.
// The vector comes back empty, ready for the next draw.
void SoftDevice::Impl::Emit(uint32_t primitive, std::vector<Vertex>& vertices) {
    const uint32_t fence = ++lastFence;
    // Everything the draw reads or writes stays busy until its fence retires.
    auto stamp = [fence](D3DResource* r) {
        // Overwrites any earlier fence; fence numbers grow, so the latest draw decides how long
        // the resource stays busy.
        if (r != nullptr) r->Lock = fence;
    };
    for (D3DVertexBuffer* buffer : streams) stamp(buffer);
    for (D3DBaseTexture* texture : textures) stamp(texture);
    for (D3DPalette* palette : palettes) stamp(palette);
    // Drawing into a surface that belongs to a texture must keep the texture busy too, hence the
    // parent. A surface without one passes null, which the stamp skips.
    for (D3DSurface* surface : {renderTarget, depthTarget})
        if (surface != nullptr) {
            stamp(surface);
            stamp(surface->Parent);
        }
    IBackEnd* target = backEnd;
    if (target == nullptr) target = rasteriser.get();
    // The vertices are moved in and, after the draw, moved back out, so the storage is reused
    // instead of being allocated for every draw. They are cleared straight afterwards, so they
    // last only as long as the call to the back end.
    DrawCall call{primitive, std::move(vertices), vertexShader, pixelShader, fence};
    ++draws;
    target->Draw(call);
    vertices = std::move(call.vertices);
    vertices.clear();
    // Must follow the draw: retiring declares the resources stamped above free again.
    if (!deferred) RetireUpTo(fence);
}

namespace {

// Resolves each stream of a layout to a checked view of `vertexCount`
// vertices of its buffer; false (with a report) when one lies outside.
bool StreamViews(SoftDevice::Impl& d, const VertexLayout& layout, uint64_t vertexCount,
                 const uint8_t* views[kStreamCount]) {
    // The count runs from the start of the buffer, not from the first vertex drawn. Streams the
    // layout does not use get a null view and need no buffer.
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        views[s] = nullptr;
        if (layout.streamBytes[s] == 0) continue;
        D3DVertexBuffer* buffer = d.streams[s];
        const uint32_t stride = d.strides[s];
        if (buffer == nullptr || stride < layout.streamBytes[s]) {
            d.Report("stream %u has no buffer or a stride below its %u bytes a vertex", s,
                     layout.streamBytes[s]);
            return false;
        }
        // The last vertex needs only its own bytes, not a whole stride: 3 vertices of 24 bytes at
        // stride 32 need 2 * 32 + 24 = 88 bytes, so a buffer that ends right after its last vertex
        // passes. Zero is handled apart because `vertexCount - 1` would wrap.
        const uint64_t bytes =
            vertexCount == 0 ? 0 : (vertexCount - 1) * stride + layout.streamBytes[s];
        // With no vertices the view stays null without being an error, since nothing will be read
        // through it.
        views[s] = bytes == 0 ? nullptr : d.View(buffer->Data, bytes);
        if (bytes != 0 && views[s] == nullptr) {
            d.Report("vertices 0 to %llu of stream %u lie outside its buffer's memory",
                     static_cast<unsigned long long>(vertexCount - 1), s);
            return false;
        }
    }
    return true;
}

// Appends the vertex at `index` of the views, built in place: a vertex is
// 256 bytes, and building it elsewhere and copying it in cost more than the
// decoding. Floats and colours, nearly every element drawn, are decoded here
// as DecodeElement does; the rest go through it.
void AppendVertex(std::vector<Vertex>& out, const VertexLayout& layout, const uint8_t* const views[kStreamCount],
                  const uint32_t strides[kStreamCount], uint64_t index) {
    // Built once and copied for each vertex, so registers the layout leaves out already hold their
    // defaults.
    static const Vertex kDefault = DefaultVertex();
    // The reference is good only until the vector next grows, so it must not outlive this call.
    Vertex& v = out.emplace_back(kDefault);
    for (const VertexElement& e : layout.elements) {
        // No bounds are checked here. The caller must have had the index covered by StreamViews,
        // or be reading memory its own caller vouches for. The 64-bit index keeps the product from
        // wrapping at 32 bits.
        const uint8_t* p = views[e.stream] + index * strides[e.stream] + e.offset;
        float* r = v.reg[e.reg];
        // Each case sets all four components, although the copy above already holds the defaults.
        // It matters when two elements name the same register: the later one must replace the
        // earlier one whole.
        switch (e.type) {
            case D3DVSDT_FLOAT1:
                std::memcpy(r, p, 4);
                r[1] = r[2] = 0.0f;
                r[3] = 1.0f;
                break;
            case D3DVSDT_FLOAT2:
                std::memcpy(r, p, 8);
                r[2] = 0.0f;
                r[3] = 1.0f;
                break;
            case D3DVSDT_FLOAT3:
                std::memcpy(r, p, 12);
                r[3] = 1.0f;
                break;
            case D3DVSDT_FLOAT4: std::memcpy(r, p, 16); break;
            case D3DVSDT_D3DCOLOR:
                r[0] = p[2] / 255.0f;
                r[1] = p[1] / 255.0f;
                r[2] = p[0] / 255.0f;
                r[3] = p[3] / 255.0f;
                break;
            default: DecodeElement(e.type, p, r); break;
        }
    }
}

// The highest of `count` indices, which bounds the vertices every stream
// must hold: eight at a time, since the scan of a large mesh's indices
// otherwise costs more than the rest of the draw's set-up. The indices are
// unsigned and the vector compare signed, so both sides are offset by 0x8000.
uint32_t HighestIndex(const uint16_t* indices, uint32_t count) {
    // Returns 0 for an empty list, without touching the pointer, so callers must tell "no indices"
    // from "only index 0" by the count.
    uint32_t i = 0;
    uint32_t highest = 0;
    if (count >= 8) {
        // Flipping the top bit maps unsigned order onto signed order: 1 becomes 0x8001, or -32767,
        // and 0xFFFF becomes 0x7FFF, or 32767, so the signed maximum picks the right one.
        const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        __m128i best = offset;  // index 0, offset
        for (; i + 8 <= count; i += 8) {
            __m128i eight;
            std::memcpy(&eight, indices + i, sizeof eight);
            best = _mm_max_epi16(best, _mm_xor_si128(eight, offset));
        }
        // Each lane holds the maximum of every eighth index; undoing the offset and comparing the
        // eight lanes gives the maximum of them all.
        uint16_t lanes[8];
        const __m128i unoffset = _mm_xor_si128(best, offset);
        std::memcpy(lanes, &unoffset, sizeof lanes);
        for (const uint16_t lane : lanes) highest = std::max<uint32_t>(highest, lane);
    }
    // The last seven or fewer, or the whole list when it is shorter than eight.
    for (; i < count; ++i) highest = std::max<uint32_t>(highest, indices[i]);
    return highest;
}

}  // namespace

// Draws `count` consecutive vertices of the bound streams from `start`. A refused draw returns
// before Emit, so it takes no fence and is not counted.
HRESULT SoftDevice::D3DDevice_DrawVertices(uint32_t primitive, uint32_t start, uint32_t count) {
    const VertexLayout* drawn = ValidPrimitive(primitive) ? m->DrawLayout() : nullptr;
    if (drawn == nullptr) {
        m->Report("primitive %u or the current vertex shader is not drawable", primitive);
        return D3DERR_INVALIDCALL;
    }
    const VertexLayout& layout = *drawn;
    const uint8_t* views[kStreamCount];
    // Views begin at vertex 0, so the check covers the skipped vertices as well. The sum is taken
    // in 64 bits, because a large start plus the count could wrap to a small number and pass.
    if (!StreamViews(*m, layout, uint64_t{start} + count, views)) return D3DERR_INVALIDCALL;
    std::vector<Vertex>& vertices = m->DrawVertices();
    // When vertices are not assembled, the checks above and the Emit below still happen, so
    // refusals, fences and the draw count come out the same; the back end just gets an empty list.
    if (m->AssemblesVertices()) {
        vertices.reserve(count);
        for (uint64_t i = start; i < uint64_t{start} + count; ++i)
            AppendVertex(vertices, layout, views, m->strides, i);
    }
    m->Emit(primitive, vertices);
    return D3D_OK;
}

// Resolves the indices here: the back end gets one full vertex for each index, repeated where the
// index repeats. Null indices are accepted only with a count of 0.
HRESULT SoftDevice::D3DDevice_DrawIndexedVertices(uint32_t primitive, uint32_t count,
                                                  const uint16_t* indices) {
    const VertexLayout* drawn = ValidPrimitive(primitive) ? m->DrawLayout() : nullptr;
    if (drawn == nullptr || (indices == nullptr && count != 0)) {
        m->Report("primitive %u, its indices or the current vertex shader is not drawable",
                  primitive);
        return D3DERR_INVALIDCALL;
    }
    const VertexLayout& layout = *drawn;
    const uint32_t highest = HighestIndex(indices, count);
    const uint8_t* views[kStreamCount];
    // The streams must reach the highest index, so 9 as the highest asks for 10 vertices. An empty
    // list asks for none; without that case its highest index of 0 would demand one.
    if (!StreamViews(*m, layout, count == 0 ? 0 : uint64_t{highest} + 1, views))
        return D3DERR_INVALIDCALL;
    std::vector<Vertex>& vertices = m->DrawVertices();
    if (m->AssemblesVertices()) {
        vertices.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            AppendVertex(vertices, layout, views, m->strides, indices[i]);
    }
    m->Emit(primitive, vertices);
    return D3D_OK;
}

namespace {

// Caller memory can only be checked against the layout: one stream, and a
// stride that holds a vertex. The caller vouches for `count` vertices.
const VertexLayout* CallerLayout(SoftDevice::Impl& d, uint32_t primitive, const void* data,
                                 uint32_t stride) {
    // A null pointer is refused even for a count of 0. The stride test keeps each vertex's
    // elements inside its own step through the memory.
    const VertexLayout* layout =
        ValidPrimitive(primitive) && data != nullptr ? d.DrawLayout() : nullptr;
    if (layout == nullptr || layout->streamBytes[1] != 0 || stride < layout->streamBytes[0]) {
        d.Report(
            "primitive %u from caller memory needs one stream and a stride of at least a vertex",
            primitive);
        return nullptr;
    }
    return layout;
}

}  // namespace

// Presents the caller's memory as stream 0, so that AppendVertex serves it like a buffer. The
// bound buffers supply no data, though Emit still marks them busy.
HRESULT SoftDevice::D3DDevice_DrawVerticesUP(uint32_t primitive, uint32_t count, const void* data,
                                             uint32_t stride) {
    const VertexLayout* layout = CallerLayout(*m, primitive, data, stride);
    if (layout == nullptr) return D3DERR_INVALIDCALL;
    const uint8_t* views[kStreamCount] = {static_cast<const uint8_t*>(data), nullptr};
    const uint32_t strides[kStreamCount] = {stride, 0};
    std::vector<Vertex>& vertices = m->DrawVertices();
    if (m->AssemblesVertices()) {
        vertices.reserve(count);
        for (uint32_t i = 0; i < count; ++i) AppendVertex(vertices, *layout, views, strides, i);
    }
    m->Emit(primitive, vertices);
    return D3D_OK;
}

// As above, with one vertex copied for each index. The highest index is not looked for, as there
// is no known size to hold it against: the caller's memory must reach that far.
HRESULT SoftDevice::D3DDevice_DrawIndexedVerticesUP(uint32_t primitive, uint32_t count,
                                                    const uint16_t* indices, const void* data,
                                                    uint32_t stride) {
    const VertexLayout* layout = CallerLayout(*m, primitive, data, stride);
    if (layout == nullptr || (indices == nullptr && count != 0)) return D3DERR_INVALIDCALL;
    const uint8_t* views[kStreamCount] = {static_cast<const uint8_t*>(data), nullptr};
    const uint32_t strides[kStreamCount] = {stride, 0};
    std::vector<Vertex>& vertices = m->DrawVertices();
    if (m->AssemblesVertices()) {
        vertices.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            AppendVertex(vertices, *layout, views, strides, indices[i]);
    }
    m->Emit(primitive, vertices);
    return D3D_OK;
}

// ---------------------------------------------------------- command stream

uint32_t* SoftDevice::D3DDevice_BeginPush(uint32_t count) {
    // Opens a run and lends the caller its buffer; nothing executes until EndPush. One run may be
    // open at a time, as they share the buffer.
    if (m->pushOpen) {
        m->Report("BeginPush(%u) inside an open run", count);
        return nullptr;
    }
    if (count == 0 || count > (1u << 20)) {
        m->Report("BeginPush(%u) asks for 1 to %u words", count, 1u << 20);
        return nullptr;
    }
    // Zeroes the words and may move the storage, so a pointer from an earlier run is dead from
    // here. A zero where a header is expected reads as a command without data and is stepped over.
    m->push.assign(count, 0);
    m->pushOpen = true;
    return m->push.data();
}

namespace {

// Runs one run of command words; stops at the first fault with a report
// naming the word.
class PushRunner {
public:
    // The layout, vertices and partial words live in the device, so their storage carries over
    // from run to run. The partial words are emptied because a run that stopped at a fault may
    // have left some behind.
    PushRunner(SoftDevice::Impl& d, const uint32_t* words, size_t count)
        : d_(d), words_(words), count_(count), layout_(d.pushLayout), vertices_(d.DrawVertices()),
          partial_(d.pushPartial) {
        partial_.clear();
    }

    // Walks header by header; each is followed by its `n` data words. To begin a primitive takes
    // 0x000417FC and the primitive's number, two words in all. Primitives ended before a fault
    // have already been drawn and stay so.
    HRESULT Run() {
        size_t at = 0;
        while (at < count_) {
            const uint32_t header = words_[at];
            const uint32_t method = header & kMethodMask;
            const uint32_t n = header >> kCountShift & kCountMask;
            const bool same = (header & kNonIncrementing) != 0;
            if ((header & kReservedBits) != 0 || (method & 3) != 0)
                return Fault(at, header, "is not a command header");
            // `at` is below the count here, so the subtraction cannot wrap. This check is what
            // lets Command read its `n` words freely.
            if (n > count_ - at - 1) return Fault(at, header, "counts words past the run's end");
            if (!Command(at, header, method, n, same)) return D3DERR_INVALIDCALL;
            at += 1 + n;
        }
        // An unclosed primitive is an error and its vertices are not drawn; a primitive cannot
        // continue in the next run.
        if (open_) return Fault(count_, 0, "is the run's end, inside a primitive");
        return D3D_OK;
    }

private:
    HRESULT Fault(size_t at, uint32_t word, const char* what) {
        d_.Report("command word %zu (0x%08X) %s; the rest of the run is dropped", at, word, what);
        return D3DERR_INVALIDCALL;
    }
    // The same, for the steps that answer whether to go on.
    bool Fault(size_t at, uint32_t word, const char* what, bool) {
        Fault(at, word, what);
        return false;
    }

    // Takes the two bulk methods itself and passes every other data word to Write with the address
    // it falls on. False means a fault has been reported and the run must stop.
    bool Command(size_t at, uint32_t header, uint32_t method, uint32_t n, bool same) {
        const uint32_t* data = words_ + at + 1;
        if (method == kMethodInlineArray) {
            if (!same || !open_)
                return Fault(at, header, "sends vertices outside a primitive", false);
            // Also guards the division below against a vertex of 0 bytes. BeginEnd lets such
            // layouts through, since indices and attributes can still use them.
            if (layout_.streamBytes[0] == 0 || layout_.streamBytes[1] != 0)
                return Fault(at, header, "sends inline vertices for a layout not of stream 0 alone",
                             false);
            // Room for the whole array at once: growing a vector of
            // 256-byte vertices one by one copies them over and over.
            if (d_.AssemblesVertices())
                vertices_.reserve(vertices_.size() +
                                  (partial_.size() + n) * 4 / layout_.streamBytes[0]);
            // Words gather until they make a vertex, and leftovers wait for the next inline
            // command. With 24-byte vertices, a full command of 2047 words gives 341 vertices and
            // leaves 1 word over.
            for (uint32_t i = 0; i < n; ++i) {
                partial_.push_back(data[i]);
                // Equality is enough because BeginEnd admits only vertices of whole words; a size
                // of 6 bytes would never be matched.
                if (partial_.size() * 4 == layout_.streamBytes[0]) {
                    // The gathered words act as a one-vertex stream, hence index 0 below.
                    const uint8_t* view[kStreamCount] = {
                        reinterpret_cast<const uint8_t*>(partial_.data()), nullptr};
                    const uint32_t stride[kStreamCount] = {layout_.streamBytes[0], 0};
                    if (d_.AssemblesVertices())
                        AppendVertex(vertices_, layout_, view, stride, 0);
                    partial_.clear();
                }
            }
            return true;
        }
        if (method == kMethodIndexPairs) {
            if (!open_) return Fault(at, header, "sends indices outside a primitive", false);
            // The low half comes first, so 0x00020001 draws vertex 1 and then vertex 2.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t index : {data[i] & 0xFFFF, data[i] >> 16})
                    if (!Indexed(at, header, index)) return false;
            return true;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // An incrementing command moves on one address per word, so four words from 0x1880
            // fill the first two components of register 0 and then those of register 1.
            const uint32_t address = same ? method : method + 4 * i;
            if (!Write(at, header, address, data[i])) return false;
        }
        return true;
    }

    // Each index is checked by itself, as the list is not scanned beforehand. On failure two
    // reports are made; the second names the command word and is the one left as the last.
    bool Indexed(size_t at, uint32_t header, uint32_t index) {
        const uint8_t* views[kStreamCount];
        if (!StreamViews(d_, layout_, uint64_t{index} + 1, views)) {
            Fault(at, header, "names a vertex outside its stream");
            return false;
        }
        if (d_.AssemblesVertices()) AppendVertex(vertices_, layout_, views, d_.strides, index);
        return true;
    }

    // Stores one data word by its address. The registers are kept in the device, so a value set
    // once applies to every later vertex until it is overwritten, even in another run. Attributes
    // may be set outside a primitive.
    bool Write(size_t at, uint32_t header, uint32_t address, uint32_t value) {
        float f;
        // The word's bits are the float; converting the integer would give a different number.
        std::memcpy(&f, &value, 4);
        if (address == kMethodBeginEnd) return BeginEnd(at, header, value);
        if (address >= kMethodPosition && address < kMethodPosition + 16) {
            const uint32_t component = (address - kMethodPosition) / 4;
            d_.attributes.reg[D3DVSDE_POSITION][component] = f;
            // The fourth component triggers the vertex, which is a copy of all the registers at
            // that moment. Other attributes must therefore be sent before the position.
            if (component == 3) {
                if (!open_) return Fault(at, header, "emits a vertex outside a primitive", false);
                if (d_.AssemblesVertices()) vertices_.push_back(d_.attributes);
            }
            return true;
        }
        if (address >= kMethodAttribute2F &&
            address < kMethodAttribute2F + 8 * kVertexRegisterCount) {
            // Eight bytes of addresses a register: 0x188C is 12 in, so register 1, second
            // component. Writing either component resets the last two to 0 and 1.
            float* reg = d_.attributes.reg[(address - kMethodAttribute2F) / 8];
            reg[(address - kMethodAttribute2F) % 8 / 4] = f;
            reg[2] = 0.0f;
            reg[3] = 1.0f;
            return true;
        }
        if (address >= kMethodAttribute4UB &&
            address < kMethodAttribute4UB + 4 * kVertexRegisterCount) {
            // The lowest byte goes to the first component, without the red and blue swap of a
            // stored colour: 0xFF000080 gives about (0.5, 0, 0, 1).
            float* reg = d_.attributes.reg[(address - kMethodAttribute4UB) / 4];
            for (int c = 0; c < 4; ++c)
                reg[c] = static_cast<float>(value >> (8 * c) & 0xFF) / 255.0f;
            return true;
        }
        if (address >= kMethodAttribute4F &&
            address < kMethodAttribute4F + 16 * kVertexRegisterCount) {
            // Sixteen bytes of addresses a register: 0x1A14 is 20 in, so register 1, second
            // component. The other three keep their values.
            d_.attributes
                .reg[(address - kMethodAttribute4F) / 16][(address - kMethodAttribute4F) % 16 / 4] =
                f;
            return true;
        }
        return Fault(at, header, "names an unknown method", false);
    }

    bool BeginEnd(size_t at, uint32_t header, uint32_t value) {
        // Zero is tested before ValidPrimitive, which would refuse it.
        if (value == 0) {
            if (!open_) return Fault(at, header, "ends a primitive that was not begun", false);
            // Leftover inline words mean the data did not divide into whole vertices.
            if (!partial_.empty())
                return Fault(at, header, "ends a primitive inside a vertex", false);
            open_ = false;
            // Emit returns the vector empty, so the next primitive of the run starts afresh.
            d_.Emit(primitive_, vertices_);
            return true;
        }
        if (open_) return Fault(at, header, "begins a primitive inside another", false);
        if (!ValidPrimitive(value)) return Fault(at, header, "begins an unknown primitive", false);
        // The layout is copied once here and holds for the whole primitive. Whole words are
        // required because inline vertices arrive 32 bits at a time.
        if (!d_.CurrentLayout(&layout_) || layout_.streamBytes[0] % 4 != 0)
            return Fault(at, header, "begins a primitive without a vertex layout of whole words",
                         false);
        open_ = true;
        primitive_ = value;
        return true;
    }

    SoftDevice::Impl& d_;
    const uint32_t* words_;
    size_t count_;
    bool open_ = false;
    uint32_t primitive_ = 0;
    VertexLayout& layout_;
    std::vector<Vertex>& vertices_;
    std::vector<uint32_t>& partial_;
};

}  // namespace

// Closes the run and executes its words up to `end`, which may fall short of the number asked for.
// The result is that of the run, so a failure can follow primitives already drawn.
HRESULT SoftDevice::D3DDevice_EndPush(uint32_t* end) {
    if (!m->pushOpen) {
        m->Report("EndPush without BeginPush");
        return D3DERR_INVALIDCALL;
    }
    // Cleared before the checks, so that a bad end pointer still closes the run and the next
    // BeginPush is accepted.
    m->pushOpen = false;
    uint32_t* begin = m->push.data();
    // The end may equal the buffer's end, for a full run, or its beginning, for an empty one,
    // which succeeds and does nothing.
    if (end < begin || end > begin + m->push.size()) {
        m->Report("EndPush at word %lld of a run of %zu words", static_cast<long long>(end - begin),
                  m->push.size());
        return D3DERR_INVALIDCALL;
    }
    // The words run from a copy, apart from the buffer that BeginPush hands out and overwrites.
    m->pushRun.assign(begin, end);
    return PushRunner(*m, m->pushRun.data(), m->pushRun.size()).Run();
}

}  // namespace platform::gfx
