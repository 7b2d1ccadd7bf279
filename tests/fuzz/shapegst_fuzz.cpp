// GST shape records: a shape built from a chain of records, then the
// operations that walk the block it made.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "tests/fuzz/fuzzsupport.h"
#include "trellis/shape/graphobject.h"
#include "trellis/shape/shape.h"

namespace {

// Shape blocks ask for an alignment at an offset into the block.
class AligningAllocator : public IAllocator {
public:
    // Pads the request by `alignment` bytes and shifts the start so that block + offset, not the
    // block itself, is a multiple of the alignment.
    void* Alloc(uint32_t size, AllocParam* params) override {
        uintptr_t alignment = 1;
        uintptr_t offset = 0;
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            // Values of 0 and 1 leave the default of 1, so the modulo below never divides by zero.
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGNMENT && p->m_value > 1) alignment = p->m_value;
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET) offset = p->m_value;
        }
        auto* raw = static_cast<uint8_t*>(std::malloc(size_t(size) + alignment));
        if (raw == nullptr) return nullptr;
        const uintptr_t at = reinterpret_cast<uintptr_t>(raw) + offset;
        // The shift is at most alignment - 1, so the block still fits. With alignment 16, offset 4
        // and raw at 8 past a multiple of 16, `at` is 12 past, the shift is 4, and block + 4 lands
        // on the next multiple.
        uint8_t* block = raw + (alignment - at % alignment) % alignment;
        m_raw[block] = raw;
        return block;
    }
    void Free(void* block, uint32_t) override {
        auto it = m_raw.find(block);
        if (it == m_raw.end()) {
            // Null is let through silently; any other unknown pointer, including one already
            // freed, fails the run.
            if (block != nullptr) fuzz::Fail("a block the allocator never gave was freed");
            return;
        }
        std::free(it->second);
        m_raw.erase(it);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

private:
    // Maps the shifted pointer handed out to the one malloc returned, which std::free needs.
    std::unordered_map<void*, uint8_t*> m_raw;
};

void QuietErrors(const char*, va_list) {}

AligningAllocator g_allocator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    Trellis::GraphObject::SetAllocator(&g_allocator);
    Trellis::SetErrorHandler(&QuietErrors);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    using namespace Trellis;
    ShapeElement* shape = Shape::CreateFromGst(data, static_cast<uint32_t>(size), 0);
    if (shape == nullptr) return 0;
    Shape::GetSize(shape);
    // strlen reads the text up to its terminator, so text that lacks one is read past its end.
    if (ShapeElement* comment = Shape::FindCommentElement(shape))
        (void)std::strlen(CommentElement::GetText(comment));
    createStruct recreate{};
    Shape::GetCreateStruct(shape, &recreate);
    // The clone is destroyed while its source still exists, then the source goes.
    if (ShapeElement* copy = Shape::Clone(shape, 0)) ShapeElement::Destroy(copy);
    ShapeElement::Destroy(shape);
    return 0;
}
