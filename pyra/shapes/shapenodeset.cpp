// Run-time shapes and shape lists of the shape library's least form.
#include "pyra/shapes/shapenodeset.h"

#include <new>

#include "pyra/shapes/shapemanager.h"
#include "pyra/src/vfxalloc.h"

namespace {

constexpr uint32_t kAlignment = 16;
constexpr uint32_t kItemAlignment = 4;

}  // namespace

ShapeNodeSet::ShapeNodeSet(const ShapeContainer* container)
    : source(container),
      resource(container->resource),
      name(container->resource != nullptr ? container->resource->identifier : VFXGuid{}),
      scale(container->scale),
      radius(container->radius),
      matrix(container->matrix),
      inverse(container->inverseMatrix) {}

ShapeNodeSet::~ShapeNodeSet() { VFXFree(nodes); }

void* ShapeNodeSet::operator new(std::size_t size) noexcept { return VFXAlloc(static_cast<uint32_t>(size), kAlignment); }

void ShapeNodeSet::operator delete(void* block) noexcept { VFXFree(block); }

void ShapeNodeSet::Release() {
    if (--refs <= 0) delete this;
}

bool ShapeNodeSet::Interpolate(int32_t count) {
    if (count < 2) return false;
    if (count > kMaxNodes) count = kMaxNodes;
    auto* made = static_cast<ShapeNode*>(VFXAlloc(static_cast<uint32_t>(count) * sizeof(ShapeNode), kAlignment));
    if (made == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
        const float t = kRangeStart + (kRangeEnd - kRangeStart) * static_cast<float>(i) / static_cast<float>(count - 1);
        vec4flt p = {{0.0f, 0.0f, 0.0f}, 1.0f};
        vec4flt d = {{0.0f, -1.0f, 0.0f}, 0.0f};
        if (resource != nullptr) {
            resource->SamplePoint(t, scale, &p);
            resource->SampleDirection(t, &d);
        }
        made[i] = ShapeNode{{p.x, p.y, p.z}, static_cast<uint8_t>(count), i > 0 ? ShapeNode::kContinues : uint8_t{0},
                            {d.x, d.y, d.z}};
    }
    VFXFree(nodes);
    nodes = made;
    numNodes = count;
    return true;
}

void ShapeNodeSet::GetPointAt(float t, vec4flt* out) const {
    t = t < kRangeStart ? kRangeStart : (t > kRangeEnd ? kRangeEnd : t);
    vec4flt local = {{0.0f, 0.0f, 0.0f}, 1.0f};
    if (resource != nullptr) resource->SamplePoint(t, scale, &local);
    local.w = 1.0f;
    mat44flt_TransformVec4(&matrix, &local, out);
    out->w = 1.0f;
}

VFXShapeList* VFXShapeList::Create(int32_t capacity) {
    if (capacity <= 0 || capacity > kMaxCapacity) capacity = kMaxCapacity;
    auto* items = static_cast<ShapeNodeSet**>(VFXAlloc(static_cast<uint32_t>(capacity) * sizeof(ShapeNodeSet*), kItemAlignment));
    if (items == nullptr) return nullptr;
    auto* list = new (std::nothrow) VFXShapeList{0, capacity, 0, items};
    if (list == nullptr) VFXFree(items);
    return list;
}

void VFXShapeList::Destroy(VFXShapeList* list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->count; ++i) list->items[i]->Release();
    VFXFree(list->items);
    delete list;
}

bool VFXShapeList::HoldsSource(const ShapeContainer* container) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i]->source == container) return true;
    return false;
}
