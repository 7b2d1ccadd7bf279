#pragma once

// Doubles for the shape library tests: an allocator that honours the
// alignment and alignment offset a request asks for (on top of the
// recording allocator, which can refuse), and a recorder of the library's
// error texts.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recording.h"
#include "trellis/shape/graphobject.h"

namespace test {

class AligningAllocator : public RecordingAllocator {
public:
    struct Request {
        uint32_t size;
        std::string name;
        uint32_t alignment;
        uint32_t offset;
        uint32_t tag;
    };

    void* Alloc(uint32_t size, AllocParam* params) override {
        Request request{size, "", 0, 0, 0};
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_NAME)
                request.name = reinterpret_cast<const char*>(p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGNMENT)
                request.alignment = static_cast<uint32_t>(p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET)
                request.offset = static_cast<uint32_t>(p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_FLAGS)
                request.tag = static_cast<uint32_t>(p->m_value);
        }
        requests.push_back(request);
        const uint32_t alignment = request.alignment > 1 ? request.alignment : 1;
        auto* raw = static_cast<uint8_t*>(
            RecordingAllocator::Alloc(size + alignment + skew, params));
        if (raw == nullptr) return nullptr;
        const uintptr_t at = reinterpret_cast<uintptr_t>(raw) + request.offset;
        uint8_t* block = raw + (alignment - at % alignment) % alignment + skew;
        rawOf[block] = raw;
        return block;
    }

    void Free(void* block, uint32_t size) override {
        auto it = rawOf.find(block);
        ++frees;
        if (it == rawOf.end()) {
            ++unknownFrees;
            return;
        }
        void* raw = it->second;
        rawOf.erase(it);
        RecordingAllocator::Free(raw, size);
    }

    std::vector<Request> requests;
    std::map<void*, void*> rawOf;
    uint32_t skew = 0;  // hands out blocks this many bytes off the alignment
    int frees = 0;
    int unknownFrees = 0;
};

// Records every text the library reports; restores the previous handler.
class RecordingErrors {
public:
    RecordingErrors() : m_previous(Trellis::GetErrorHandler()) {
        texts().clear();
        Trellis::SetErrorHandler(&Record);
    }
    ~RecordingErrors() { Trellis::SetErrorHandler(m_previous); }

    static std::vector<std::string>& texts() {
        static std::vector<std::string> s_texts;
        return s_texts;
    }
    // A failed library check reports "Assert: ..."; Final checks without a
    // report, while plain error reports stay in every configuration.
    static std::vector<std::string> Checks() { return Select(true); }
    static std::vector<std::string> Errors() { return Select(false); }

private:
    static std::vector<std::string> Select(bool checks) {
        std::vector<std::string> selected;
        for (const std::string& text : texts())
            if ((text.rfind("Assert: ", 0) == 0) == checks) selected.push_back(text);
        return selected;
    }
    static void Record(const char* format, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        texts().push_back(text);
    }
    Trellis::ErrorHandler m_previous;
};

// Installs an aligning allocator and an error recorder for each test; every
// block must have gone back by the end.
class ShapeFixture : public ::testing::Test {
protected:
    ShapeFixture() { Trellis::GraphObject::SetAllocator(&allocator); }
    ~ShapeFixture() override { Trellis::GraphObject::SetAllocator(nullptr); }
    void TearDown() override {
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks still live";
        EXPECT_EQ(allocator.unknownFrees, 0);
    }
    const std::vector<std::string>& errors() const { return RecordingErrors::texts(); }

    AligningAllocator allocator;
    RecordingErrors recorder;
};

inline uint32_t Word(const void* p, uint32_t offset) {
    const auto* b = static_cast<const uint8_t*>(p) + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace test
