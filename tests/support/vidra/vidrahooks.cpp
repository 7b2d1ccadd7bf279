/*
 * Serves the library's allocations from malloc while recording each call. The hooks are static
 * functions, so they find their object through s_current, and only one object can be installed at
 * a time. Alloc adds to m_live and Free takes away, so what remains is what the library still
 * holds.
 */
#include "tests/support/vidra/vidrahooks.h"

#include <algorithm>
#include <cstdlib>

namespace vidratest {

VidraHooks::VidraHooks()
    : m_previousAlloc(Vidra::vidra_sys.m_AllocHook), m_previousFree(Vidra::vidra_sys.m_FreeHook) {
    s_current = this;
    Vidra::vidra_sys.m_AllocHook = &Alloc;
    Vidra::vidra_sys.m_FreeHook = &Free;
}

VidraHooks::~VidraHooks() {
    Vidra::vidra_sys.m_AllocHook = m_previousAlloc;
    Vidra::vidra_sys.m_FreeHook = m_previousFree;
    // Blocks never given back are released here, so they must not be used after this object is
    // gone.
    for (auto& [block, record] : m_live) std::free(record.raw);
    s_current = nullptr;
}

std::vector<std::string> VidraHooks::LiveTags() const {
    std::vector<std::string> tags;
    // The map is ordered by address, which varies between runs; sorting the tags makes the result
    // comparable.
    for (const auto& [block, record] : m_live) tags.push_back(record.tag);
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::vector<std::string> VidraHooks::Tags() const {
    std::vector<std::string> tags;
    // Alloc logs before it decides, so refused requests are listed too.
    for (const std::string& line : log)
        if (line.rfind("alloc ", 0) == 0) tags.push_back(line.substr(6, line.find(' ', 6) - 6));
    return tags;
}

void* VidraHooks::Alloc(const char* tag, uint32_t size, uint32_t alignment, uint32_t offset, uint32_t flags) {
    VidraHooks* self = s_current;
    const std::string name = tag != nullptr ? tag : "(null)";
    self->log.push_back("alloc " + name + " " + std::to_string(size) + " " + std::to_string(alignment) + " " +
                        std::to_string(offset) + " " + std::to_string(flags));
    // A request refused by tag leaves failFrom untouched, while one refused for its size below has
    // already been counted.
    if (std::find(self->refuseTags.begin(), self->refuseTags.end(), name) != self->refuseTags.end()) return nullptr;
    if (self->failFrom == 0) return nullptr;
    if (self->failFrom > 0) --self->failFrom;
    if (size > self->maxBlock) return nullptr;
    // The address `offset` bytes in is aligned (16 when none is asked).
    const uintptr_t align = alignment != 0 ? alignment : 16;
    void* raw = std::malloc(size + align + offset + 1);
    if (raw == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + offset;
    // With raw at 1000, offset 4 and alignment 16, start is 1004, aligned 1008 and the block 1004.
    const uintptr_t aligned = (start + align - 1) / align * align;
    void* block = reinterpret_cast<void*>(aligned - offset);
    // Keyed by the address handed out, which is what Free receives; std::free needs the raw one.
    self->m_live[block] = {raw, name};
    return block;
}

void VidraHooks::Free(void* block) {
    VidraHooks* self = s_current;
    self->log.push_back("free");
    auto it = self->m_live.find(block);
    if (it == self->m_live.end()) {
        self->log.push_back("free of an unknown block");
        return;
    }
    self->freed.push_back(it->second.tag);
    std::free(it->second.raw);
    self->m_live.erase(it);
}

}  // namespace vidratest
