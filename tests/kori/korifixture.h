#pragma once

// The registry started over a recording core allocator, with its reports
// kept; every file still subscribed at the end is unsubscribed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kori/korisystem.h"
#include "tools/audiowriter/koridefwriter.h"

namespace test {

// A core allocator that keeps what it was asked.
class RecordingCore : public Zu::Allocator::ICoreAllocator {
public:
    ~RecordingCore() {
        for (void* block : live) std::free(block);
    }
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override {
        requests.push_back(std::string(name) + "/" + std::to_string(flags) + "/" + std::to_string(size));
        void* block = std::malloc(size == 0 ? 1 : size);
        live.insert(block);
        return block;
    }
    void Free(void* block, uint32_t) override {
        ++frees;
        live.erase(block);
        std::free(block);
    }
    std::vector<std::string> requests;
    std::set<void*> live;
    int frees = 0;
};

inline std::vector<std::string> g_reports;
inline void Record(const char* text) { g_reports.emplace_back(text); }

// The message part of a report.
inline std::string Message(const std::string& report) {
    const std::string lead = "\n*** KORI LIBRARY ABORTED *** ";
    const size_t end = report.find("\nFILE ");
    if (report.rfind(lead, 0) != 0 || end == std::string::npos) return "(malformed) " + report;
    return report.substr(lead.size(), end - lead.size());
}

// Starts the registry over `core` with its reports recorded.
inline void StartKori(RecordingCore* core) {
    g_reports.clear();
    Kori::System::SetAbortHandler(Record);
    ASSERT_EQ(Kori::System::SetAllocator(core), 0);
    ASSERT_EQ(Kori::System::Init(), 0);
}

// Unsubscribes every file, leaves the lock and shuts the registry down.
inline void StopKori() {
    while (Kori::System::FirstDefinition() != nullptr)
        Kori::System::Unsubscribe(const_cast<uint8_t*>(Kori::System::FirstDefinition()->file));
    while (Kori::System::IsLocked()) Kori::System::Unlock();
    Kori::System::Shutdown();
    Kori::System::SetAbortHandler(nullptr);
}

// Files are used in place, so each lives in 4-byte aligned storage.
inline std::vector<uint32_t> Aligned(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

class KoriSystemTest : public ::testing::Test {
protected:
    void SetUp() override { StartKori(&core); }
    void TearDown() override {
        StopKori();
        EXPECT_TRUE(core.live.empty());
    }

    RecordingCore core;
};

}  // namespace test
