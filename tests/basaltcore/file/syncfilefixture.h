#pragma once

// Shared pieces of the tests of the synchronous file functions and the
// archive device: an allocator that records each request's parameter chain,
// a memory device that can claim more bytes than it holds or write short,
// and archive images with headers large enough for the archive device.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tools/streamwriter/bigfilewriter.h"

namespace test {

struct RecordedAlloc {
    std::string name;
    std::vector<std::pair<uint32_t, uintptr_t>> params;  // (type, value), in chain order
};

// Thread-safe; every block is aligned to 128 so that alignment requests hold.
class ChainAllocator : public IAllocator {
public:
    static constexpr std::align_val_t kAlign{128};

    void* Alloc(uint32_t size, AllocParam* params) override {
        RecordedAlloc record;
        std::string source;
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            record.params.emplace_back(p->m_type, p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_NAME && p->m_value != 0)
                record.name = reinterpret_cast<const char*>(p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_FILE && p->m_value != 0)
                source = reinterpret_cast<const char*>(p->m_value);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(record);
        if (!failNamed.empty() && record.name == failNamed && source.find(failFrom) != std::string::npos)
            return nullptr;
        ++m_live;
        return ::operator new(size, kAlign);
    }
    void Free(void* block, uint32_t) override {
        if (block == nullptr) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_live;
        ::operator delete(block, kAlign);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    int Live() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }
    // The last request made under `name`; an empty record when there was none.
    RecordedAlloc Named(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
            if (it->name == name) return *it;
        }
        return {};
    }

    // Requests under this name made from a source file whose path holds
    // `failFrom` fail (set before the library makes them).
    std::string failNamed;
    std::string failFrom;

private:
    std::mutex m_mutex;
    int m_live = 0;
    std::vector<RecordedAlloc> m_records;
};

// A memory device whose files claim `extraSize` more bytes than they hold,
// and whose writes keep back `shortWrite` bytes.
class LyingDevice : public MemoryDevice {
public:
    explicit LyingDevice(const char* name) : MemoryDevice(name) {}
    uint64_t Size(intptr_t id) override { return MemoryDevice::Size(id) + extraSize; }
    uint32_t Write(intptr_t id, const void* buffer, uint32_t count, Device* underlying, intptr_t underlyingId) override {
        uint32_t kept = count > shortWrite ? count - shortWrite : 0;
        return MemoryDevice::Write(id, buffer, kept, underlying, underlyingId);
    }
    uint64_t extraSize = 0;
    uint32_t shortWrite = 0;
};

inline std::string Bytes(size_t count, char first = 'a') {
    std::string text(count, '\0');
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>(first + i % 26);
    return text;
}

inline std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The archive device takes only headers of 64 bytes or more; this entry,
// added last, gets every test archive there whatever else it holds.
inline constexpr const char* kPaddingName = "padding/an-entry-whose-long-name-fills-the-header.txt";

inline BigFileImage BuildArchive(BigFileKind kind, char fourth,
                                 const std::vector<std::pair<std::string, std::string>>& entries) {
    BigFileWriter writer(kind, fourth);
    for (const auto& [name, content] : entries) writer.Add(name, std::string_view(content));
    writer.Add(kPaddingName, std::string_view("pad"));
    return writer.Build();
}

// The library over temporary drives with room for two more devices and
// enough handles for the archive tests, allocating through a ChainAllocator.
class SyncFileFixture : public FileSysFixture {
protected:
    void Configure(FILESYSOPTS& opts) override {
        opts.allocator = &chains;
        opts.MaxDevices = 8;
        opts.MaxOpenFiles = 32;
    }

    // The blocks and the recorder outlive the library, which TearDown ends.
    ChainAllocator chains;
};

}  // namespace test
