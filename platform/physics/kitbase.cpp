// The kit's base: objects, memory and Bullet's allocation hooks, reports,
// streams, console and the base system.

#include "platform/physics/kitbase.h"

#include <LinearMath/btAlignedAllocator.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/debugmon/debugmon.h"
#include "platform/kernel/file.h"
#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

const ClassInfo ReferencedObject::s_class = {"ReferencedObject", nullptr};
const ClassInfo Memory::s_class = {"Memory", &ReferencedObject::s_class};
const ClassInfo DefaultMemory::s_class = {"DefaultMemory", &Memory::s_class};
const ClassInfo ErrorReport::s_class = {"ErrorReport", &ReferencedObject::s_class};
const ClassInfo DefaultErrorReport::s_class = {"DefaultErrorReport", &ErrorReport::s_class};
const ClassInfo StreamReader::s_class = {"StreamReader", &ReferencedObject::s_class};
const ClassInfo StreamWriter::s_class = {"StreamWriter", &ReferencedObject::s_class};
const ClassInfo BufferedStreamWriter::s_class = {"BufferedStreamWriter", &StreamWriter::s_class};
const ClassInfo StreamFactory::s_class = {"StreamFactory", &ReferencedObject::s_class};
const ClassInfo DefaultStreamFactory::s_class = {"DefaultStreamFactory", &StreamFactory::s_class};
const ClassInfo Console::s_class = {"Console", &ReferencedObject::s_class};
const ClassInfo DefaultConsole::s_class = {"DefaultConsole", &Console::s_class};

namespace {

constexpr size_t kBlockAlignment = 16;

// Requests above this are refused before any size arithmetic can wrap.
constexpr size_t kLargestRequest = size_t{1} << 47;

size_t RoundUp16(size_t bytes) { return (bytes + 15u) & ~size_t{15u}; }

// Every layer object is preceded by this header, which links it into the list
// of live objects and names the manager, size and class it came from.
struct alignas(16) ObjectHeader {
    ObjectHeader* prev;
    ObjectHeader* next;
    Memory* maker;
    uint32_t bytes;
    int32_t memoryClass;
};
static_assert(sizeof(ObjectHeader) == ReferencedObject::kObjectHeaderBytes);

// A Bullet block: the manager that made it, how far into its allocation it
// starts and the spare list it goes back to (kNoSpares: none).
struct alignas(16) BulletHeader {
    Memory* maker;
    uint32_t offset;
    uint32_t spareList;
};
static_assert(sizeof(BulletHeader) == kBlockAlignment);

struct BaseModule {
    bool started = false;
    Memory* memory = nullptr;
    StreamFactory* streamFactory = nullptr;
    Console* console = nullptr;
    ErrorReport* errorReport = nullptr;
    ObjectHeader* liveHead = nullptr;
    size_t liveCount = 0;
};
BaseModule g_base;

// The fall-backs the getters answer before anything is installed; never freed.
template <typename T>
T& Fallback() {
    static T* object = T::Create();
    return *object;
}

// The reserve (see MemoryOperation) and how deep operations are open.
struct MemoryModule {
    Memory* reserveMaker = nullptr;  // holds a reference while the reserve is out
    void* reserve = nullptr;
    int depth = 0;
    bool reportedOverflow = false;   // since the reserve was last taken
};
MemoryModule g_memory;

// Gives the reserve back to its maker; false when none was held.
bool ReleaseReserve() {
    if (g_memory.reserve == nullptr) return false;
    Memory* maker = g_memory.reserveMaker;
    maker->AlignedDeallocate(g_memory.reserve);
    g_memory.reserve = nullptr;
    g_memory.reserveMaker = nullptr;
    maker->RemoveReference();
    return true;
}

// Holds the reserve from the installed manager, taking it (again) if needed.
bool HoldReserve() {
    Memory& current = BaseSystem::GetMemory();
    if (g_memory.reserve != nullptr) {
        if (g_memory.reserveMaker == &current) return true;
        ReleaseReserve();  // a new manager: the reserve is its to give
    }
    void* block = current.AlignedAllocate(kBlockAlignment, MemoryOperation::kReserveBytes);
    if (block == nullptr) return false;
    g_memory.reserve = block;
    g_memory.reserveMaker = &current;
    current.AddReference();
    g_memory.reportedOverflow = false;
    return true;
}

// Takes a block that must not fail: from `maker`, then again once the
// reserve has gone back, then from the C library's heap (reported once per
// shortage), whose manager `maker` then names.
template <typename Take>
void* TakeWithoutFailing(Memory*& maker, size_t bytes, Take take) {
    void* block = take(*maker);
    if (block == nullptr && ReleaseReserve()) block = take(*maker);
    if (block != nullptr) return block;
    maker = &Fallback<DefaultMemory>();
    if (!g_memory.reportedOverflow) {
        g_memory.reportedOverflow = true;
        const std::string text = "physics memory exhausted beyond its reserve: " + std::to_string(bytes) +
                                 " bytes from the C library's heap";
        KIT_WARN_MSG(kReportOutOfMemory, text.c_str());
    }
    return take(*maker);
}

std::atomic<uint64_t> g_bulletBlocks{0};

// Spare blocks of the sizes the broad phase asks for again and again: a
// body's proxy, and the tree nodes its insertion makes and a body moving
// between the broad phase's trees makes and frees (the tree keeps one node
// itself), so that bodies added, removed and waking mid-level take no new
// block once as many have gone before. A spare is its whole allocation,
// header included, kept for the manager that made it; a world's end, the
// kit's stop and a new manager give them back. Bullet allocates on loading
// threads too.
class BulletSpares {
public:
    static constexpr uint32_t kNoSpares = ~0u;
    // The list a request of `bytes` aligned to `align` goes to, or kNoSpares.
    static uint32_t ListFor(size_t bytes, size_t align) {
        if (align != kBlockAlignment) return kNoSpares;
        for (uint32_t i = 0; i < kNumLists; ++i) {
            if (bytes == kSizes[i]) return i;
        }
        return kNoSpares;
    }
    // A spare of that list made by `maker`, or null.
    BulletHeader* Take(uint32_t list, const Memory* maker) {
        std::lock_guard<std::mutex> lock(m_mutex);
        List& spares = m_lists[list];
        if (spares.count == 0 || spares.maker != maker) return nullptr;
        BulletHeader* header = spares.blocks[--spares.count];
        Unpoison(header, list);
        return header;
    }
    // Keeps the block while its list has room and its maker is the manager
    // installed; false when the caller is to free it.
    bool Keep(BulletHeader* header, const Memory* installed) {
        const uint32_t list = header->spareList;
        if (list >= kNumLists || header->maker != installed) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        List& spares = m_lists[list];
        if (spares.count == kMaxSpares) return false;
        if (spares.maker != installed) FreeLocked(spares, list);
        spares.maker = installed;
        spares.blocks[spares.count++] = header;
        Poison(header, list);
        return true;
    }
    void FreeAll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (uint32_t i = 0; i < kNumLists; ++i) FreeLocked(m_lists[i], i);
    }

private:
    static constexpr uint32_t kNumLists = 2;
    static constexpr size_t kSizes[kNumLists] = {sizeof(btDbvtProxy), sizeof(btDbvtNode)};
    static constexpr uint32_t kMaxSpares = 256;
    // Every spare of a list has one maker.
    struct List {
        BulletHeader* blocks[kMaxSpares];
        uint32_t count = 0;
        const Memory* maker = nullptr;
    };
    static void FreeLocked(List& spares, uint32_t list) {
        while (spares.count > 0) {
            BulletHeader* header = spares.blocks[--spares.count];
            Unpoison(header, list);
            Memory* maker = header->maker;
            maker->AlignedDeallocate(header);
            maker->RemoveReference();
        }
    }
    // Under the address sanitizer a spare cannot be read or written until
    // it is handed out again; elsewhere these do nothing.
    static void Poison(BulletHeader* header, uint32_t list) {
        ASAN_POISON_MEMORY_REGION(header, sizeof(BulletHeader) + kSizes[list]);
    }
    static void Unpoison(BulletHeader* header, uint32_t list) {
        ASAN_UNPOISON_MEMORY_REGION(header, sizeof(BulletHeader) + kSizes[list]);
    }

    std::mutex m_mutex;
    List m_lists[kNumLists];
};
// Never destroyed: Bullet may free a block as the process ends.
BulletSpares& Spares() {
    static BulletSpares* s_spares = new BulletSpares();
    return *s_spares;
}

void* BulletAlloc(size_t bytes, int alignment) {
    g_bulletBlocks.fetch_add(1, std::memory_order_relaxed);
    const size_t align = alignment > int(kBlockAlignment) ? size_t(alignment) : kBlockAlignment;
    if (bytes > kLargestRequest || align > kLargestRequest) return nullptr;
    Memory* maker = &BaseSystem::GetMemory();
    const uint32_t list = BulletSpares::ListFor(bytes, align);
    if (list != BulletSpares::kNoSpares) {
        if (BulletHeader* spare = Spares().Take(list, maker)) return spare + 1;
    }
    // Bullet uses what it gets without a check: this never answers null.
    void* start = TakeWithoutFailing(maker, bytes, [&](Memory& m) { return m.AlignedAllocate(align, bytes + align); });
    if (start == nullptr) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(start) + align;
    BulletHeader* header = reinterpret_cast<BulletHeader*>(block) - 1;
    header->maker = maker;
    header->offset = uint32_t(align);
    header->spareList = list;
    maker->AddReference();
    return block;
}

void BulletFree(void* block) {
    if (block == nullptr) return;
    BulletHeader* header = static_cast<BulletHeader*>(block) - 1;
    if (Spares().Keep(header, &BaseSystem::GetMemory())) return;
    Memory* maker = header->maker;
    maker->AlignedDeallocate(static_cast<unsigned char*>(block) - header->offset);
    maker->RemoveReference();
}

}  // namespace

uint64_t BulletBlocksTaken() { return g_bulletBlocks.load(std::memory_order_relaxed); }

void FreeSpareBulletBlocks() { Spares().FreeAll(); }

void InstallBulletHooks() {
    static const bool installed = [] {
        btAlignedAllocSetCustomAligned(BulletAlloc, BulletFree);
        return true;
    }();
    (void)installed;
}

// ---- reports ----

void RaiseAssert(uint32_t id, const char* text, const char* file, int line) {
    ErrorReport& report = BaseSystem::GetErrorReport();
    if (report.IsEnabled(id)) report.OnAssert("Assert failed", id, text, file, line);
}

void RaiseWarning(uint32_t id, const char* text, const char* file, int line) {
    ErrorReport& report = BaseSystem::GetErrorReport();
    if (report.IsEnabled(id)) report.OnWarning("Warning", id, text, file, line);
}

// ---- objects ----

void ReferencedObject::AddReference() { ++m_referenceCount; }

void ReferencedObject::RemoveReference() {
    if (m_referenceCount <= 0) {
        KIT_ASSERT_MSG(kReportBadArgument, "reference count already 0");
        return;
    }
    if (--m_referenceCount > 0) return;
    if (m_inPlace) return;  // its buffer destroys it
    delete this;
}

ReferencedObject::~ReferencedObject() = default;

void* ReferencedObject::AllocateObject(size_t bytes, int32_t memoryClass) {
    InstallBulletHooks();
    const bool nested = g_memory.depth > 0;
    MemoryOperation operation(memoryClass, "a new physics object");
    if (!operation) return nullptr;
    Memory* maker = &BaseSystem::GetMemory();
    const size_t total = ChunkBytes(bytes);
    auto take = [&](Memory& m) { return m.AllocateChunk(total, memoryClass); };
    // Alone, the object is the operation and may fail; inside one it may not.
    auto* header = static_cast<ObjectHeader*>(nested ? TakeWithoutFailing(maker, total, take) : take(*maker));
    if (header == nullptr) {
        const std::string text = "memory class " + std::to_string(memoryClass) + " exhausted: an object of " +
                                 std::to_string(total) + " bytes refused";
        KIT_ASSERT_MSG(kReportOutOfMemory, text.c_str());
        return nullptr;
    }
    header->prev = nullptr;
    header->next = g_base.liveHead;
    if (g_base.liveHead != nullptr) g_base.liveHead->prev = header;
    g_base.liveHead = header;
    header->maker = maker;
    header->bytes = uint32_t(total);
    header->memoryClass = memoryClass;
    ++g_base.liveCount;
    maker->AddReference();
    return header + 1;
}

void ReferencedObject::FreeObject(void* object) {
    if (object == nullptr) return;
    ObjectHeader* header = static_cast<ObjectHeader*>(object) - 1;
    if (header->prev != nullptr) header->prev->next = header->next;
    else g_base.liveHead = header->next;
    if (header->next != nullptr) header->next->prev = header->prev;
    --g_base.liveCount;
    Memory* maker = header->maker;
    maker->DeallocateChunk(header, header->bytes, header->memoryClass);
    maker->RemoveReference();
}

size_t ReferencedObject::LiveObjectCount() { return g_base.liveCount; }

const char* ReferencedObject::LiveObjectClassName(size_t n) {
    ObjectHeader* header = g_base.liveHead;
    for (; header != nullptr && n > 0; --n) header = header->next;
    if (header == nullptr) return nullptr;
    return reinterpret_cast<ReferencedObject*>(header + 1)->GetClass().name;
}

// ---- memory ----

MemoryOperation::MemoryOperation(int32_t memoryClass, const char* what)
    : m_open(g_memory.depth > 0 || HoldReserve()) {
    if (m_open) {
        ++g_memory.depth;
        return;
    }
    const std::string text = std::string("physics memory is short: ") + (what != nullptr ? what : "an operation") +
                             " refused (memory class " + std::to_string(memoryClass) + ")";
    KIT_ASSERT_MSG(kReportOutOfMemory, text.c_str());
}

MemoryOperation::~MemoryOperation() {
    if (m_open) --g_memory.depth;
}

bool MemoryOperation::IsReserveHeld() {
    return g_memory.reserve != nullptr && g_memory.reserveMaker == &BaseSystem::GetMemory();
}

NestedAllocations::NestedAllocations() { ++g_memory.depth; }
NestedAllocations::~NestedAllocations() { --g_memory.depth; }

Memory::~Memory() = default;

void Memory::SetStackArea(void* area, size_t bytes) {
    m_stackArea = static_cast<unsigned char*>(area);
    m_stackSize = area != nullptr ? bytes : 0;
    m_stackTop = 0;
}

// Each stack block is preceded by 16 bytes that keep where it starts and
// where it ends in the area (or, for a block the area could not hold, a
// marker), so blocks come back in LIFO order.
namespace {
constexpr size_t kHeapStackBlock = ~size_t{0};
struct StackHeader {
    size_t start;  // the top before the block, or kHeapStackBlock
    size_t end;    // the top after it
};
static_assert(sizeof(StackHeader) == kBlockAlignment);
}  // namespace

void* Memory::AllocateStack(size_t bytes) {
    KIT_CHECK(bytes <= kLargestRequest, nullptr, kReportBadArgument);
    const size_t need = kBlockAlignment + RoundUp16(bytes);
    if (m_stackArea != nullptr && need <= m_stackSize - m_stackTop) {
        unsigned char* at = m_stackArea + m_stackTop;
        const StackHeader header{m_stackTop, m_stackTop + need};
        std::memcpy(at, &header, sizeof header);
        m_stackTop = header.end;
        return at + kBlockAlignment;
    }
    auto* at = static_cast<unsigned char*>(AlignedAllocate(kBlockAlignment, need));
    if (at == nullptr) return nullptr;
    const StackHeader header{kHeapStackBlock, 0};
    std::memcpy(at, &header, sizeof header);
    return at + kBlockAlignment;
}

void Memory::DeallocateStack(void* block) {
    if (block == nullptr) return;
    unsigned char* at = static_cast<unsigned char*>(block) - kBlockAlignment;
    const bool inArea = m_stackArea != nullptr && at >= m_stackArea && at < m_stackArea + m_stackTop;
    StackHeader header;
    std::memcpy(&header, at, sizeof header);
    if (!inArea && header.start == kHeapStackBlock) {
        AlignedDeallocate(at);
        return;
    }
    if (!inArea || header.start != size_t(at - m_stackArea) || header.end != m_stackTop) {
        KIT_ASSERT_MSG(kReportStackArea, "stack-area block freed out of LIFO order");
        return;
    }
    m_stackTop = header.start;
}

DefaultMemory* DefaultMemory::Create() { return new DefaultMemory(); }

void* DefaultMemory::Allocate(size_t bytes) { return AlignedAllocate(kBlockAlignment, bytes); }
void DefaultMemory::Deallocate(void* block) { std::free(block); }

void* DefaultMemory::AlignedAllocate(size_t alignment, size_t bytes) {
    if (alignment < kBlockAlignment) alignment = kBlockAlignment;
    if ((alignment & (alignment - 1)) != 0) {
        KIT_ASSERT_MSG(kReportBadArgument, "alignment is not a power of two");
        return nullptr;
    }
    KIT_CHECK(bytes <= kLargestRequest && alignment <= kLargestRequest, nullptr, kReportBadArgument);
    const size_t rounded = (bytes + alignment - 1) & ~(alignment - 1);
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void DefaultMemory::AlignedDeallocate(void* block) { std::free(block); }

void* DefaultMemory::AllocateChunk(size_t bytes, int32_t memoryClass) {
    if (memoryClass < 0 || memoryClass >= kMemoryClassMax) {
        KIT_ASSERT_MSG(kReportBadMemoryClass, "memory class outside 0 to 52");
        return nullptr;
    }
    return Allocate(bytes);
}

void DefaultMemory::DeallocateChunk(void* block, size_t, int32_t) { Deallocate(block); }

// ---- error report ----

struct DefaultErrorReport::Disabled {
    std::set<uint32_t> ids;
};

DefaultErrorReport* DefaultErrorReport::Create() { return new DefaultErrorReport(); }
DefaultErrorReport::~DefaultErrorReport() { delete m_disabled; }

namespace {
int32_t PrintReport(const char* label, const char* text, const char* file, int line) {
    std::string message = std::string(label ? label : "") + ": " + (text ? text : "") + "\n" +
                          (file ? file : "") + "(" + std::to_string(line) + ")\n";
    platform::debugmon::OutputString(message.c_str());
    return 0;
}
}  // namespace

int32_t DefaultErrorReport::OnAssert(const char* label, uint32_t id, const char* text,
                                     const char* file, int line) {
    return IsEnabled(id) ? PrintReport(label, text, file, line) : 0;
}
int32_t DefaultErrorReport::ReportFatal(const char* label, uint32_t id, const char* text,
                                        const char* file, int line) {
    return IsEnabled(id) ? PrintReport(label, text, file, line) : 0;
}
int32_t DefaultErrorReport::OnWarning(const char* label, uint32_t id, const char* text,
                                      const char* file, int line) {
    return IsEnabled(id) ? PrintReport(label, text, file, line) : 0;
}

void DefaultErrorReport::SetEnabled(uint32_t id, bool enabled) {
    if (m_disabled == nullptr) m_disabled = new Disabled();
    if (enabled) m_disabled->ids.erase(id);
    else m_disabled->ids.insert(id);
}

bool DefaultErrorReport::IsEnabled(uint32_t id) {
    return m_disabled == nullptr || m_disabled->ids.count(id) == 0;
}

// ---- streams ----

namespace {

class FileReader : public StreamReader {
public:
    explicit FileReader(platform::kernel::FileHandle file) : m_file(file) {}
    ~FileReader() override { platform::kernel::FileClose(m_file); }
    size_t Read(void* buffer, size_t bytes) override {
        if (!m_ok) return 0;
        const int64_t got = platform::kernel::FileRead(m_file, buffer, bytes);
        if (got < 0) {
            m_ok = false;
            return 0;
        }
        return size_t(got);
    }
    bool IsOk() const override { return m_ok; }

private:
    platform::kernel::FileHandle m_file;
    bool m_ok = true;
};

class FileWriter : public StreamWriter {
public:
    explicit FileWriter(platform::kernel::FileHandle file) : m_file(file) {}
    ~FileWriter() override { platform::kernel::FileClose(m_file); }
    size_t Write(const void* buffer, size_t bytes) override {
        if (!m_ok) return 0;
        const int64_t put = platform::kernel::FileWrite(m_file, buffer, bytes);
        if (put < 0 || size_t(put) != bytes) m_ok = false;
        return put < 0 ? 0 : size_t(put);
    }
    void Flush() override {}
    bool IsOk() const override { return m_ok; }

private:
    platform::kernel::FileHandle m_file;
    bool m_ok = true;
};

}  // namespace

BufferedStreamWriter::BufferedStreamWriter(StreamWriter* inner, size_t bufferSize)
    : m_inner(inner),
      m_buffer(static_cast<unsigned char*>(
          BaseSystem::GetMemory().AllocateChunk(bufferSize == 0 ? 1 : bufferSize,
                                                kMemoryClassStream))),
      m_size(bufferSize == 0 ? 1 : bufferSize) {
    if (m_inner != nullptr) m_inner->AddReference();
}

BufferedStreamWriter::~BufferedStreamWriter() {
    Flush();
    // The buffer came from the manager installed at construction; the object
    // header keeps that manager alive, so free through the same one.
    ObjectHeader* header = reinterpret_cast<ObjectHeader*>(this) - 1;
    if (m_buffer != nullptr) header->maker->DeallocateChunk(m_buffer, m_size, kMemoryClassStream);
    if (m_inner != nullptr) m_inner->RemoveReference();
}

size_t BufferedStreamWriter::Write(const void* buffer, size_t bytes) {
    if (m_inner == nullptr || m_buffer == nullptr) return 0;
    const unsigned char* from = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const size_t take = std::min(bytes - done, m_size - m_used);
        std::memcpy(m_buffer + m_used, from + done, take);
        m_used += take;
        done += take;
        if (m_used == m_size) {
            const size_t written = m_inner->Write(m_buffer, m_used);
            m_used = 0;
            if (written != m_size) return done - take;
        }
    }
    return done;
}

void BufferedStreamWriter::Flush() {
    if (m_inner == nullptr) return;
    if (m_used > 0) m_inner->Write(m_buffer, m_used);
    m_used = 0;
    m_inner->Flush();
}

bool BufferedStreamWriter::IsOk() const {
    return m_inner != nullptr && m_buffer != nullptr && m_inner->IsOk();
}

bool StreamFactory::Open(const char* path, const char* mode, StreamReader** reader,
                         StreamWriter** writer) {
    if (reader != nullptr) *reader = nullptr;
    if (writer != nullptr) *writer = nullptr;
    if (mode != nullptr && std::strcmp(mode, "rb") == 0 && reader != nullptr) {
        *reader = OpenReader(path);
        return *reader != nullptr;
    }
    if (mode != nullptr && std::strcmp(mode, "wb") == 0 && writer != nullptr) {
        *writer = OpenWriter(path);
        return *writer != nullptr;
    }
    KIT_WARN_MSG(kReportStream, "stream mode is neither \"rb\" nor \"wb\"");
    return false;
}

DefaultStreamFactory* DefaultStreamFactory::Create() { return new DefaultStreamFactory(); }

StreamReader* DefaultStreamFactory::OpenReader(const char* path) {
    using namespace platform::kernel;
    KIT_CHECK_MEMORY(kMemoryClassStream, "opening a stream", nullptr);
    const FileHandle file =
        path != nullptr ? FileOpen(path, FileCreation::OpenExisting, 0) : kInvalidFile;
    if (file == kInvalidFile) {
        KIT_WARN_MSG(kReportStream, (std::string("cannot open for reading: ") +
                                     (path ? path : "(null)")).c_str());
        return nullptr;
    }
    return new FileReader(file);
}

StreamWriter* DefaultStreamFactory::OpenWriter(const char* path) {
    using namespace platform::kernel;
    KIT_CHECK_MEMORY(kMemoryClassStream, "opening a stream", nullptr);
    const FileHandle file = path != nullptr
                                ? FileOpen(path, FileCreation::CreateAlways, kFileOpenWrite)
                                : kInvalidFile;
    if (file == kInvalidFile) {
        KIT_WARN_MSG(kReportStream, (std::string("cannot open for writing: ") +
                                     (path ? path : "(null)")).c_str());
        return nullptr;
    }
    FileWriter* raw = new FileWriter(file);
    BufferedStreamWriter* buffered = new BufferedStreamWriter(raw);
    raw->RemoveReference();  // the buffered writer holds it now
    return buffered;
}

// ---- console ----

DefaultConsole* DefaultConsole::Create() { return new DefaultConsole(); }

void DefaultConsole::Print(const char* text) {
    if (text == nullptr) return;
    platform::debugmon::OutputString(text);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// ---- base system ----

namespace {
template <typename T>
void Replace(T*& slot, T* object) {
    if (object == nullptr || object == slot) return;
    T* old = slot;
    slot = object;
    if (old != nullptr) old->RemoveReference();
}
template <typename T>
void ReleaseSlot(T*& slot) {
    T* old = slot;
    slot = nullptr;
    if (old != nullptr) old->RemoveReference();
}
}  // namespace

bool BaseSystem::IsStarted() { return g_base.started; }
void BaseSystem::SetStarted(bool started) { g_base.started = started; }

void BaseSystem::InstallMemory(Memory* memory) {
    InstallBulletHooks();
    if (memory != nullptr && memory != g_base.memory) FreeSpareBulletBlocks();  // the old manager's
    Replace(g_base.memory, memory);
}
void BaseSystem::InstallStreamFactory(StreamFactory* factory) { Replace(g_base.streamFactory, factory); }
void BaseSystem::InstallConsole(Console* console) { Replace(g_base.console, console); }
void BaseSystem::InstallErrorReport(ErrorReport* report) { Replace(g_base.errorReport, report); }

Memory& BaseSystem::GetMemory() {
    return g_base.memory != nullptr ? *g_base.memory : Fallback<DefaultMemory>();
}
StreamFactory& BaseSystem::GetStreamFactory() {
    return g_base.streamFactory != nullptr ? *g_base.streamFactory
                                           : Fallback<DefaultStreamFactory>();
}
Console& BaseSystem::GetConsole() {
    return g_base.console != nullptr ? *g_base.console : Fallback<DefaultConsole>();
}
ErrorReport& BaseSystem::GetErrorReport() {
    return g_base.errorReport != nullptr ? *g_base.errorReport : Fallback<DefaultErrorReport>();
}

void BaseSystem::InitSingletons() { ResetShapeQueryRegistry(); }

bool BaseSystem::Init(Memory* memory) {
    if (g_base.started) return false;
    InstallMemory(memory != nullptr ? memory : DefaultMemory::Create());
    InstallStreamFactory(DefaultStreamFactory::Create());
    InstallConsole(DefaultConsole::Create());
    InstallErrorReport(DefaultErrorReport::Create());
    InitSingletons();
    GetConsole().Print("Physics kit started (Bullet, single precision)\n");
    g_base.started = true;
    return true;
}

void BaseSystem::Quit() {
    if (!g_base.started) return;
    if (g_base.liveCount > 0) {
        std::string text = std::to_string(g_base.liveCount) + " physics objects still alive:";
        size_t named = 0;
        for (ObjectHeader* h = g_base.liveHead; h != nullptr && named < 8; h = h->next, ++named) {
            text += " ";
            text += reinterpret_cast<ReferencedObject*>(h + 1)->GetClass().name;
        }
        if (g_base.liveCount > named) text += " ...";
        KIT_WARN_MSG(kReportObjectsAlive, text.c_str());
    }
    ResetShapeQueryRegistry();
    FreeSpareContactRecords();
    FreeSpareBulletBlocks();
    ReleaseReserve();
    ReleaseSlot(g_base.errorReport);
    ReleaseSlot(g_base.console);
    ReleaseSlot(g_base.streamFactory);
    ReleaseSlot(g_base.memory);
    g_base.started = false;
}

}  // namespace PhysicsKit
