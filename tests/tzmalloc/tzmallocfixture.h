#pragma once

// Fixtures for the general allocator tests: an allocator that shows its
// inner state, a recording assertion failure function, a page source that
// records (and may refuse) what the allocator asks of the platform, and
// caller-owned core memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/pages.h"
#include "tzmalloc/corepages.h"
#include "tzmalloc/zugeneralallocator.h"

namespace tzmalloc_test {

using Zu::Allocator::GeneralAllocator;
using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;

// Shows the allocator's state to the tests and counts validations.
class TestAllocator : public GeneralAllocator {
public:
    using GeneralAllocator::GeneralAllocator;
    using GeneralAllocator::mnCappedCoreSize;
    using GeneralAllocator::mnNewCoreSize;
    using GeneralAllocator::mpHighFence;
    using GeneralAllocator::mpTopChunk;
    using GeneralAllocator::mbHighFenceDisabled;
    using GeneralAllocator::mHeadCoreBlock;

    int CheckState(int nLevel) override {
        ++checkStateCalls;
        return GeneralAllocator::CheckState(nLevel);
    }

    size_t CoreBlockCount() const {
        size_t n = 0;
        for (const CoreBlock* p = mHeadCoreBlock.mpNextCoreBlock; p != &mHeadCoreBlock; p = p->mpNextCoreBlock) ++n;
        return n;
    }
    Chunk* Bin(int nIndex) { return GetBin(nIndex); }

    int checkStateCalls = 0;
};

// Collects the texts of failed checks.
struct AssertionLog {
    std::vector<std::string> texts;

    static void Record(const char* pExpression, void* pContext) {
        static_cast<AssertionLog*>(pContext)->texts.push_back(pExpression);
    }
    void Attach(GeneralAllocator& allocator) { allocator.SetAssertionFailureFunction(Record, this); }
    bool Has(const std::string& text) const {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }
};

// The platform's pages, with every request recorded and requests above a
// limit refused. Installed for the lifetime of the object.
class RecordingPages {
public:
    RecordingPages() {
        s_self = this;
        m_previous = Zu::Allocator::CorePages::Install(&kSource);
    }
    ~RecordingPages() {
        Zu::Allocator::CorePages::Install(m_previous);
        s_self = nullptr;
    }
    RecordingPages(const RecordingPages&) = delete;
    RecordingPages& operator=(const RecordingPages&) = delete;

    std::vector<size_t> requests;  // every size asked, refused or not
    std::vector<size_t> releases;  // sizes of the regions given back
    size_t refuseAbove = SIZE_MAX;
    int live = 0;

private:
    static void* Allocate(size_t size, bool topDown) {
        s_self->requests.push_back(size);
        if (size > s_self->refuseAbove) return nullptr;
        void* p = platform::kernel::PagesAllocate(size, topDown);
        if (p != nullptr) ++s_self->live;
        return p;
    }
    static bool Query(const void* address, Zu::Allocator::CorePages::Region* region) {
        platform::kernel::PageRegion pages{};
        bool found = platform::kernel::PagesQuery(address, &pages);
        region->base = pages.base;
        region->size = pages.size;
        return found;
    }
    static bool Release(void* base) {
        platform::kernel::PageRegion pages{};
        platform::kernel::PagesQuery(base, &pages);
        bool released = platform::kernel::PagesRelease(base);
        if (released) {
            --s_self->live;
            s_self->releases.push_back(pages.size);
        }
        return released;
    }

    static inline RecordingPages* s_self = nullptr;
    static inline const Zu::Allocator::CorePages::Source kSource = {Allocate, Query, Release};
    const Zu::Allocator::CorePages::Source* m_previous;
};

// Page-aligned memory owned by the test, handed to the allocator as core.
class FixedCore {
public:
    explicit FixedCore(size_t size) : m_size(size) {
        m_memory = static_cast<unsigned char*>(std::aligned_alloc(4096, size));
        std::memset(m_memory, 0xEE, size);
    }
    ~FixedCore() { std::free(m_memory); }
    FixedCore(const FixedCore&) = delete;
    FixedCore& operator=(const FixedCore&) = delete;

    unsigned char* data() const { return m_memory; }
    size_t size() const { return m_size; }

    // Records the calls of the allocator's core free function.
    struct FreeLog {
        std::vector<void*> cores;
        std::vector<size_t> sizes;
    };
    static void RecordFree(GeneralAllocator*, void* pCore, size_t nSize, void* pContext) {
        auto* log = static_cast<FreeLog*>(pContext);
        log->cores.push_back(pCore);
        log->sizes.push_back(nSize);
    }

private:
    unsigned char* m_memory;
    size_t m_size;
};

// An allocator running on caller memory only (no system allocation), with
// its checks recorded.
class FixedHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kCoreSize = 65536;

    FixedHeapTest() : core(kCoreSize) {
        log.Attach(heap);
        heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
        heap.AddCore(core.data(), core.size(), true, false, FixedCore::RecordFree, &freeLog);
    }

    static Chunk* ChunkOf(const void* p) { return GeneralAllocator::GetChunkPtrFromDataPtr(p); }
    char* First() const { return reinterpret_cast<char*>(core.data()) + 64; }

    FixedCore core;
    FixedCore::FreeLog freeLog;
    AssertionLog log;
    TestAllocator heap;
};

}  // namespace tzmalloc_test
