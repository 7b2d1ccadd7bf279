#pragma once

// Heap-backed hooks for the video library's system object that log every
// call with its arguments ("alloc Vidra::DECODER 40 0 0 0", "free"), keep
// the live blocks and can refuse allocations by tag or from a count on.
// Installed while the object lives; the previous hooks come back after.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vidra/source/decoder/cmn/vidrasys.h"

namespace vidratest {

class VidraHooks {
public:
    VidraHooks();
    ~VidraHooks();
    VidraHooks(const VidraHooks&) = delete;
    VidraHooks& operator=(const VidraHooks&) = delete;

    // Blocks still allocated, and their tags.
    size_t Live() const { return m_live.size(); }
    std::vector<std::string> LiveTags() const;
    // The tags allocated so far, in order.
    std::vector<std::string> Tags() const;

    std::vector<std::string> log;
    // The tags of the blocks freed so far, in order.
    std::vector<std::string> freed;
    // A tag named here is refused; so is every allocation once `failFrom`
    // more have been made (-1: never).
    std::vector<std::string> refuseTags;
    int64_t failFrom = -1;
    // Blocks above this many bytes are refused.
    uint64_t maxBlock = UINT64_MAX;

private:
    static void* Alloc(const char* tag, uint32_t size, uint32_t alignment, uint32_t offset, uint32_t flags);
    static void Free(void* block);

    struct Block {
        void* raw;
        std::string tag;
    };
    std::map<void*, Block> m_live;
    Vidra::VidraAllocHook m_previousAlloc;
    Vidra::VidraFreeHook m_previousFree;
    static inline VidraHooks* s_current = nullptr;
};

}  // namespace vidratest
