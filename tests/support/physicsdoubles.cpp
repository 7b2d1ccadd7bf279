// Test doubles for the physics kit layer.

#include "tests/support/physicsdoubles.h"

#include <cstdlib>

namespace test {

// Asserts, fatal reports and warnings all end here. A disabled id leaves no trace, null strings
// are stored as empty ones because std::string cannot be built from null, and the result is 0 in
// every case, so a test learns what happened from reports alone.
int32_t RecordingKitErrorReport::Record(const char* label, uint32_t id, const char* text,
                                        const char* file, int line) {
    if (!IsEnabled(id)) return 0;
    reports.push_back({label ? label : "", id, text ? text : "", file ? file : "", line});
    return 0;
}

int32_t RecordingKitErrorReport::OnAssert(const char* label, uint32_t id, const char* text,
                                          const char* file, int line) {
    return Record(label, id, text, file, line);
}
int32_t RecordingKitErrorReport::ReportFatal(const char* label, uint32_t id, const char* text,
                                             const char* file, int line) {
    return Record(label, id, text, file, line);
}
int32_t RecordingKitErrorReport::OnWarning(const char* label, uint32_t id, const char* text,
                                           const char* file, int line) {
    return Record(label, id, text, file, line);
}

void RecordingKitErrorReport::SetEnabled(uint32_t id, bool enabled) {
    if (enabled) m_disabled.erase(id);
    else m_disabled.insert(id);
}

size_t RecordingKitErrorReport::Count(uint32_t id) const {
    size_t n = 0;
    for (const RecordedKitReport& r : reports) n += r.id == id ? 1 : 0;
    return n;
}

CountingKitMemory::~CountingKitMemory() {
    // The flag belongs to the test and must outlive this object.
    if (m_deleted != nullptr) *m_deleted = true;
}

void* CountingKitMemory::Take(size_t alignment, size_t bytes) {
    if (refuse) return nullptr;
    if (alignment < 16) alignment = 16;
    // aligned_alloc wants a size that is a multiple of the alignment, and the mask works for
    // powers of two only. At 16, 20 bytes become (20 + 15) & ~15 = 32; 0 stays 0 and is raised to
    // one alignment unit below.
    const size_t rounded = (bytes + alignment - 1) & ~(alignment - 1);
    void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (block != nullptr) {
        live.insert(block);
        ++allocations;
    }
    return block;
}

void CountingKitMemory::Give(void* block) {
    if (block == nullptr) return;
    // Erasing first also catches a second release of the same block, which is counted as foreign
    // instead of being freed twice.
    if (live.erase(block) == 0) {
        ++foreignFrees;
        return;  // not ours: leave it rather than corrupt another heap
    }
    std::free(block);
}

// All three pairs share Take and Give, so a block may be released through any of them.
void* CountingKitMemory::Allocate(size_t bytes) { return Take(16, bytes); }
void CountingKitMemory::Deallocate(void* block) { Give(block); }
void* CountingKitMemory::AlignedAllocate(size_t alignment, size_t bytes) { return Take(alignment, bytes); }
void CountingKitMemory::AlignedDeallocate(void* block) { Give(block); }
void* CountingKitMemory::AllocateChunk(size_t bytes, int32_t) { return Take(16, bytes); }
void CountingKitMemory::DeallocateChunk(void* block, size_t, int32_t) { Give(block); }

void KitTest::SetUp() {
    PhysicsKit::BaseSystem::Init();
    report = new RecordingKitErrorReport();
    report->AddReference();  // ours, to read after Quit
    PhysicsKit::BaseSystem::InstallErrorReport(report);
}

void KitTest::TearDown() {
    // Quit comes first because the objects-alive report is read after it; the test's own reference
    // keeps the recorder valid until the count is checked.
    PhysicsKit::BaseSystem::Quit();
    EXPECT_EQ(report->Count(PhysicsKit::kReportObjectsAlive), 0u)
        << "layer objects left alive at the end of the test";
    report->RemoveReference();
}

}  // namespace test
