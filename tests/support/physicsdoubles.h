#pragma once

// Test doubles for the physics kit layer: an error report that records every
// report, a memory manager that counts its blocks, and a fixture that starts
// the kit with the recording report and fails on layer objects left alive.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/physics/kitbase.h"

namespace test {

struct RecordedKitReport {
    std::string label;  // "Assert failed", "Warning" or the fatal label
    uint32_t id;
    std::string text;
    std::string file;
    int line;
};

class RecordingKitErrorReport : public PhysicsKit::ErrorReport {
public:
    int32_t OnAssert(const char* label, uint32_t id, const char* text, const char* file,
                     int line) override;
    int32_t ReportFatal(const char* label, uint32_t id, const char* text, const char* file,
                        int line) override;
    int32_t OnWarning(const char* label, uint32_t id, const char* text, const char* file,
                      int line) override;
    void SetEnabled(uint32_t id, bool enabled) override;
    bool IsEnabled(uint32_t id) override { return m_disabled.count(id) == 0; }

    // How many reports carry this id.
    size_t Count(uint32_t id) const;
    std::vector<RecordedKitReport> reports;

private:
    int32_t Record(const char* label, uint32_t id, const char* text, const char* file, int line);
    std::set<uint32_t> m_disabled;
};

// A memory manager over the C library that counts its live blocks and notes
// when it is deleted (through `deleted`, which must outlive it). While
// `refuse` is set it gives nothing.
class CountingKitMemory : public PhysicsKit::Memory {
public:
    explicit CountingKitMemory(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~CountingKitMemory() override;
    void* Allocate(size_t bytes) override;
    void Deallocate(void* block) override;
    void* AlignedAllocate(size_t alignment, size_t bytes) override;
    void AlignedDeallocate(void* block) override;
    void* AllocateChunk(size_t bytes, int32_t memoryClass) override;
    void DeallocateChunk(void* block, size_t bytes, int32_t memoryClass) override;

    std::set<void*> live;
    bool refuse = false;
    size_t allocations = 0;
    size_t foreignFrees = 0;  // blocks freed here that this manager never made

private:
    void* Take(size_t alignment, size_t bytes);
    void Give(void* block);
    bool* m_deleted;
};

// Starts the kit with a recording report for each test, and stops it after;
// a layer object still alive at the end fails the test.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    RecordingKitErrorReport* report = nullptr;
};

}  // namespace test
