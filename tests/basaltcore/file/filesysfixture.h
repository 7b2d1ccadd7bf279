#pragma once

// Shared pieces of the file-system tests: a thread-safe counting allocator,
// an in-memory device whose reads can be held at a gate, a log of completion
// callbacks, and a fixture that runs the library over temporary drives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "basaltcore/file/filesys.h"
#include "common/allocator.h"
#include "platform/kernel/sync.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/kernelfixture.h"

namespace test {

// The library also allocates on its worker threads, so this one locks.
class CountingAllocator : public IAllocator {
public:
    void* Alloc(uint32_t size, AllocParam* params) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string name;
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_NAME && p->m_value != 0)
                name = reinterpret_cast<const char*>(p->m_value);
        }
        m_names.push_back(name);
        ++m_live;
        return ::operator new(size);
    }
    void Free(void* block, uint32_t) override {
        if (block == nullptr) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_live;
        ::operator delete(block);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    int Live() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    int m_live = 0;
    std::vector<std::string> m_names;
};

// Files held in memory under the exact path the device is handed. Every
// call is logged ("open M:/x", "read 8192", ...). With `gate` (`gateOpen`)
// set, the next read (open) announces itself on `entered` and waits for
// `release`.
class MemoryDevice : public BasaltFile::Device {
public:
    explicit MemoryDevice(const char* name = "M:") : Device(name) {}

    void AddFile(const std::string& path, const std::string& content) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[path] = content;
    }
    std::string File(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files[path];
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }

    intptr_t Open(char* path, uint32_t, FILESYS_HANDLE*) override {
        if (gateOpen.exchange(false)) {
            entered.Set();
            release.Wait();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(std::string("open ") + path);
        if (m_files.count(path) == 0) return -1;
        intptr_t id = m_nextId++;
        m_open[id] = path;
        m_position[id] = 0;
        return id;
    }
    void Close(intptr_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back("close " + m_open[id]);
        m_open.erase(id);
    }
    uint32_t Read(intptr_t id, void* buffer, uint32_t count, Device*, intptr_t) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back("read " + std::to_string(count));
        }
        if (gate.exchange(false)) {
            entered.Set();
            release.Wait();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string& content = m_files[m_open[id]];
        uint64_t at = m_position[id];
        uint32_t n = at >= content.size() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, content.size() - at));
        if (n != 0) std::memcpy(buffer, content.data() + at, n);
        m_position[id] = at + n;
        return n;
    }
    uint32_t Write(intptr_t id, const void* buffer, uint32_t count, Device*, intptr_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back("write " + std::to_string(count));
        std::string& content = m_files[m_open[id]];
        uint64_t at = m_position[id];
        if (content.size() < at + count) content.resize(at + count);
        content.replace(at, count, static_cast<const char*>(buffer), count);
        m_position[id] = at + count;
        return count;
    }
    int64_t Seek(intptr_t id, int64_t position, int32_t, Device*, intptr_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_position[id] = static_cast<uint64_t>(position);
        return position;
    }
    uint64_t Size(intptr_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files[m_open[id]].size();
    }
    bool Delete(const char* path) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(std::string("delete ") + path);
        return m_files.erase(path) != 0;
    }
    uint64_t DeviceQuery() override { return query; }
    uint32_t LargestTransfer() override { return largest; }

    std::atomic<bool> gate{false};
    std::atomic<bool> gateOpen{false};
    platform::kernel::Event entered{platform::kernel::ResetMode::Auto};
    platform::kernel::Event release{platform::kernel::ResetMode::Auto};
    uint32_t largest = 0;
    uint64_t query = 0;

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::map<intptr_t, std::string> m_open;
    std::map<intptr_t, uint64_t> m_position;
    std::vector<std::string> m_log;
    intptr_t m_nextId = 100;
};

struct Completion {
    uint32_t op;
    int32_t status;
    uintptr_t user;
};

// Completion callbacks from any thread.
class CallbackLog {
public:
    static void Record(uint32_t op, int32_t status, uintptr_t user) {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_entries.push_back({op, status, user});
    }
    static std::vector<Completion> Entries() {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_entries;
    }
    // The user values in the order their callbacks ran.
    static std::vector<uintptr_t> Users() {
        std::vector<uintptr_t> users;
        for (const Completion& c : Entries()) users.push_back(c.user);
        return users;
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_entries.clear();
    }

private:
    static inline std::mutex s_mutex;
    static inline std::vector<Completion> s_entries;
};

// Runs `body` inside an atomic section of the device at `priority`: the
// worker takes nothing less urgent until it returns.
inline void InSection(BasaltFile::DeviceRecord* device, int32_t priority, const std::function<void()>& body) {
    FILESYS_atomic(
        [](int32_t, uintptr_t argument) -> uintptr_t {
            (*reinterpret_cast<const std::function<void()>*>(argument))();
            return 1;
        },
        device, priority, reinterpret_cast<uintptr_t>(&body));
}

// A fail callback that lets the operation fail and counts its calls.
struct FailCounter {
    static bool LetFail() {
        ++calls;
        return true;
    }
    static inline std::atomic<int> calls{0};
};

// The library running over temporary drives, with "M:" added as a memory
// device. Derived fixtures adjust the options in Configure.
class FileSysFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PRINT_init();
        CallbackLog::Clear();
        FailCounter::calls = 0;
        m_saved.size = sizeof m_saved;
        ASSERT_TRUE(FILESYS_getdefaultopts(&m_saved));
        FILESYSOPTS opts = m_saved;
        opts.allocator = &allocator;
        opts.ReadFileFailCallback = &FailCounter::LetFail;
        Configure(opts);
        ASSERT_TRUE(FILE_setopts(&opts));
        ASSERT_TRUE(FILE_init(nullptr, 0));
        memoryIndex = BasaltFile::AddDevice(&memory);
        ASSERT_GE(memoryIndex, 0);
        running = true;
    }
    void TearDown() override {
        if (running) FILE_restore();
        FILESYS_settracecallback(nullptr, 0);
        FILE_setopts(&m_saved);
    }
    virtual void Configure(FILESYSOPTS&) {}

    BasaltFile::DeviceRecord* Memory() { return FILESYS_finddevice("M:"); }
    // Queues an open and waits for it; the handle or null.
    FILESYS_HANDLE Open(const char* path, uint32_t mode = FILESYS_MODE_READONLY) { return iSyncOpen(path, mode, 100); }
    std::vector<std::string> AbortTexts() const {
        std::vector<std::string> texts;
        for (const RecordedAbort& a : aborts.aborts) texts.push_back(a.text);
        return texts;
    }
    bool Aborted(const std::string& message) const {
        for (const RecordedAbort& a : aborts.aborts) {
            if (a.text.find(message) != std::string::npos) return true;
        }
        return false;
    }

    CountingAllocator allocator;
    RecordingAbortHandler aborts;
    TempDrives drives;
    MemoryDevice memory;
    int32_t memoryIndex = -1;
    bool running = false;

private:
    FILESYSOPTS m_saved{};
};

}  // namespace test
