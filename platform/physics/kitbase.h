#pragma once

// The physics kit's base: reference-counted objects with class records, the
// memory manager every kit allocation goes through, the error report that
// hears the kit's asserts and warnings, streams, the console, and the base
// system that installs them.
//
// Threads: the kit runs on one thread (the game's main thread); nothing here
// locks. Failures: every operation that refuses raises a report through
// RaiseAssert or RaiseWarning (so the installed ErrorReport hears it) and then
// returns its failure value (false, null, 0); nothing here stops the program.

#include <cstddef>
#include <cstdint>

namespace PhysicsKit {

// ---- class records ----

class ReferencedObject;
struct ClassMember;
struct ClassFunctions;

// One static record per class: its name and its parent's record. Records are
// compared by address. A class that can be stored in physics data also gives
// its data record (a native struct: size, members in file order) and the
// support functions that turn records into objects and back (kitserial.h);
// a class that can be cloned gives its construction-info size and the two
// functions that fill one from an object and make an object from one.
struct ClassInfo {
    const char* name;
    const ClassInfo* parent;
    size_t recordSize = 0;
    const ClassMember* members = nullptr;
    int32_t memberCount = 0;
    const ClassFunctions* functions = nullptr;
    size_t cinfoSize = 0;
    void (*fillCinfo)(const ReferencedObject& object, void* cinfo) = nullptr;
    ReferencedObject* (*createFromCinfo)(const void* cinfo) = nullptr;
    // True when this class is `other` or derives from it.
    bool IsA(const ClassInfo& other) const {
        for (const ClassInfo* c = this; c != nullptr; c = c->parent) {
            if (c == &other) return true;
        }
        return false;
    }
};

// ---- memory classes ----

// The kit tags every small allocation with what it is for. Classes run from 0
// to kMemoryClassMax - 1; the named ones are those the layer's pools use.
enum MemoryClass : int32_t {
    kMemoryClassDefault = 0,
    kMemoryClassVehicle = 10,
    kMemoryClassTools = 12,
    kMemoryClassMaterial = 15,
    kMemoryClassBaseClass = 16,
    kMemoryClassArray = 18,
    kMemoryClassSingleton = 19,
    kMemoryClassStream = 21,
    kMemoryClassMonitor = 22,
    kMemoryClassAgent = 26,
    kMemoryClassBroadPhase = 28,
    kMemoryClassContact = 29,
    kMemoryClassShape = 32,
    kMemoryClassCdInfo = 34,
    kMemoryClassDeactivator = 38,
    kMemoryClassEntity = 40,
    kMemoryClassMotion = 41,
    kMemoryClassWorld = 42,
    kMemoryClassPhantom = 44,
    kMemoryClassSimIsland = 45,
    kMemoryClassCharacter = 47,
    kMemoryClassMax = 53,
};

// ---- reports ----

// Ids of the layer's own reports (any ErrorReport can silence one by id).
enum ReportId : uint32_t {
    kReportNullObject = 0x50480001,         // a null object where one is needed
    kReportUnknownClass = 0x50480002,       // the generic add does not know the class
    kReportNotInWorld = 0x50480003,         // removing what the world does not hold
    kReportAlreadyInWorld = 0x50480004,     // adding what a world already holds
    kReportNotFinite = 0x50480005,          // a position, rotation or velocity is not finite
    kReportInvalidKey = 0x50480006,         // a shape key names no child
    kReportFilterNotAdded = 0x50480007,     // a filter object given to the generic add
    kReportOutsideBroadPhase = 0x50480008,  // a body left the broad-phase box
    kReportObjectsAlive = 0x50480009,       // Quit found layer objects still alive
    kReportBadArgument = 0x5048000A,        // an argument out of its range
    kReportBadMemoryClass = 0x5048000B,     // a memory class outside 0 to 52
    kReportStackArea = 0x5048000C,          // stack-area blocks freed out of order
    kReportUnsupportedShape = 0x5048000D,   // a query cannot run on this shape
    kReportListenerMissing = 0x5048000E,    // removing a listener that was never added
    kReportPropertyExists = 0x5048000F,     // adding a property key twice
    kReportStream = 0x50480010,             // a stream could not be opened
    kReportNoCinfo = 0x50480011,            // a clone of a class without construction info
    kReportOutOfMemory = 0x50480012,        // the kit's memory is exhausted (see MemoryOperation)
    kReportContactModified = 0x50480013,    // a contact's response was already modified
    kReportNoShapeCollection = 0x23CD067C,  // a shape key without a collection parent
};

// Raises the kit's assert ("Assert failed") and warning ("Warning") through the
// installed error report. Both return; the caller then returns its failure value.
void RaiseAssert(uint32_t id, const char* text, const char* file, int line);
void RaiseWarning(uint32_t id, const char* text, const char* file, int line);

// ---- reference-counted objects ----

class ReferencedObject {
public:
    static const ClassInfo s_class;
    virtual const ClassInfo& GetClass() const { return s_class; }

    // A new object holds one reference, its creator's.
    void AddReference();
    // Drops one reference; at 0 the object is deleted.
    void RemoveReference();
    int32_t GetReferenceCount() const { return m_referenceCount; }

    // Layer objects live as chunks of their memory class (see PHYSICSKIT_OBJECT),
    // counted so that BaseSystem::Quit can report any still alive. Null, with
    // a kReportOutOfMemory report, when the kit's memory is short (see
    // MemoryOperation); inside an operation it never fails.
    static void* AllocateObject(size_t bytes, int32_t memoryClass);
    // The chunk an object of `objectBytes` takes: its header, then the object
    // rounded up to 16 (memory managers size their pools by it).
    static constexpr size_t kObjectHeaderBytes = 32;
    static constexpr size_t ChunkBytes(size_t objectBytes) {
        return kObjectHeaderBytes + ((objectBytes + 15u) & ~size_t{15u});
    }
    static void FreeObject(void* object);
    // Number of layer objects alive, and the class name of the n-th of them
    // (null past the end), for the report of Quit and for tests.
    static size_t LiveObjectCount();
    static const char* LiveObjectClassName(size_t n);

protected:
    ReferencedObject() = default;
    virtual ~ReferencedObject();
    ReferencedObject(const ReferencedObject&) = delete;
    ReferencedObject& operator=(const ReferencedObject&) = delete;

    // An object built in a caller's buffer (a shape collection's child) is never
    // deleted by its count; its buffer destroys it.
    void MarkInPlace() { m_inPlace = true; }
    friend class ShapeBuffer;

private:
    int32_t m_referenceCount = 1;
    bool m_inPlace = false;
};

}  // namespace PhysicsKit

// Declares a layer class: its class record, its class query, and allocation
// as a chunk of `memoryClass` through the installed memory manager. `new`
// answers null (reported, nothing constructed) when the memory is short.
#define PHYSICSKIT_OBJECT(memoryClass)                                                \
public:                                                                               \
    static const ::PhysicsKit::ClassInfo s_class;                                     \
    const ::PhysicsKit::ClassInfo& GetClass() const override { return s_class; }      \
    static void* operator new(size_t bytes) noexcept {                                \
        return ::PhysicsKit::ReferencedObject::AllocateObject(bytes, (memoryClass));  \
    }                                                                                 \
    static void* operator new(size_t, void* place) noexcept { return place; }         \
    static void operator delete(void* object) {                                       \
        ::PhysicsKit::ReferencedObject::FreeObject(object);                           \
    }                                                                                 \
    static void operator delete(void*, void*) {}                                      \
                                                                                      \
private:

// Declares one of the base system's service classes (memory manager, error
// report, stream factory, console): a class record, and allocation from the C
// library's heap, since the memory manager cannot come from itself.
#define PHYSICSKIT_SERVICE()                                                          \
public:                                                                               \
    static const ::PhysicsKit::ClassInfo s_class;                                     \
    const ::PhysicsKit::ClassInfo& GetClass() const override { return s_class; }      \
                                                                                      \
private:

namespace PhysicsKit {

// ---- memory ----

// The memory manager. Every Bullet block and every layer object is allocated
// through the installed one; each block goes back to the manager that made it,
// which stays alive (by reference) while it has blocks out.
class Memory : public ReferencedObject {
    PHYSICSKIT_SERVICE()
public:
    // Blocks aligned to 16; null when the memory is exhausted.
    virtual void* Allocate(size_t bytes) = 0;
    virtual void Deallocate(void* block) = 0;
    // Blocks aligned to `alignment` (a power of two, 16 at least is used).
    virtual void* AlignedAllocate(size_t alignment, size_t bytes) = 0;
    virtual void AlignedDeallocate(void* block) = 0;
    // Small blocks tagged with a memory class; freed with the same size and class.
    virtual void* AllocateChunk(size_t bytes, int32_t memoryClass) = 0;
    virtual void DeallocateChunk(void* block, size_t bytes, int32_t memoryClass) = 0;

    // The scratch stack area: LIFO blocks of 16-byte multiples taken from an
    // area the owner gives (null, 0 takes it back). A request the area cannot
    // hold comes from AlignedAllocate; freeing out of LIFO order is refused.
    void SetStackArea(void* area, size_t bytes);
    void* AllocateStack(size_t bytes);
    void DeallocateStack(void* block);
    size_t StackAreaUsed() const { return m_stackTop; }

protected:
    Memory() = default;
    ~Memory() override;

private:
    unsigned char* m_stackArea = nullptr;
    size_t m_stackSize = 0;
    size_t m_stackTop = 0;
};

// Blocks Bullet has asked the kit for since the program started (its
// allocation hook counts them), so a check can show that steady work takes
// none.
uint64_t BulletBlocksTaken();

// ---- running short of memory ----
//
// Bullet cannot fail an allocation: it uses every block it asks for. So the
// layer keeps a reserve of kReserveBytes, taken from the installed manager,
// and every kit operation that allocates first makes sure the reserve is
// held (taking it again when it was spent). When it cannot be held the
// operation refuses: it raises kReportOutOfMemory, answers its failure value
// (null, false) and changes nothing, and the world goes on as it was. Once an
// operation has begun, its allocations cannot fail: a block the manager
// cannot give is taken after the reserve has gone back to the manager, and,
// should that not be enough, from the C library's heap (reported), so that
// Bullet never meets a null block.
//
// Steps, queries and the lazy building of Bullet shapes are never refused:
// what they need comes from the same fall-backs. A spent reserve is taken
// again by the next operation that finds the manager able to give it, so a
// level that frees objects gets its operations back.
//
// A MemoryOperation is that check and scope: the layer's operations open one
// (so do callers above the layer that make several kit objects as one step,
// such as reading physics data), and test it before they allocate. Nested
// operations are always open. Main thread only.
class MemoryOperation {
public:
    static constexpr size_t kReserveBytes = 256 * 1024;
    // Checks the reserve for an operation on objects of `memoryClass`; the
    // refusal report names `what`.
    MemoryOperation(int32_t memoryClass, const char* what);
    ~MemoryOperation();
    MemoryOperation(const MemoryOperation&) = delete;
    MemoryOperation& operator=(const MemoryOperation&) = delete;
    // False when the operation must refuse (already reported).
    explicit operator bool() const { return m_open; }
    // Whether the reserve is held now, for tests and the memory display.
    static bool IsReserveHeld();

private:
    bool m_open;
};

// The default memory manager: the C library's heap.
class DefaultMemory : public Memory {
    PHYSICSKIT_SERVICE()
public:
    static DefaultMemory* Create();
    void* Allocate(size_t bytes) override;
    void Deallocate(void* block) override;
    void* AlignedAllocate(size_t alignment, size_t bytes) override;
    void AlignedDeallocate(void* block) override;
    void* AllocateChunk(size_t bytes, int32_t memoryClass) override;
    void DeallocateChunk(void* block, size_t bytes, int32_t memoryClass) override;
};

// ---- error report ----

// Hears the kit's asserts, fatal reports and warnings (label, report id, text,
// source file and line) and keeps which ids are switched off. A derived report
// decides what each does; ids are switched with SetEnabled.
class ErrorReport : public ReferencedObject {
    PHYSICSKIT_SERVICE()
public:
    virtual int32_t OnAssert(const char* label, uint32_t id, const char* text, const char* file,
                             int line) = 0;
    virtual int32_t ReportFatal(const char* label, uint32_t id, const char* text,
                                const char* file, int line) = 0;
    virtual int32_t OnWarning(const char* label, uint32_t id, const char* text, const char* file,
                              int line) = 0;
    virtual void SetEnabled(uint32_t id, bool enabled) = 0;
    virtual bool IsEnabled(uint32_t id) = 0;
};

// The default report: each enabled report as one text on the debug monitor.
class DefaultErrorReport : public ErrorReport {
    PHYSICSKIT_SERVICE()
public:
    static DefaultErrorReport* Create();
    ~DefaultErrorReport() override;
    int32_t OnAssert(const char* label, uint32_t id, const char* text, const char* file,
                     int line) override;
    int32_t ReportFatal(const char* label, uint32_t id, const char* text, const char* file,
                        int line) override;
    int32_t OnWarning(const char* label, uint32_t id, const char* text, const char* file,
                      int line) override;
    void SetEnabled(uint32_t id, bool enabled) override;
    bool IsEnabled(uint32_t id) override;

private:
    struct Disabled;
    Disabled* m_disabled = nullptr;
};

// ---- streams ----

class StreamReader : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    // Reads up to `bytes`; returns what was read (0 at the end or on error).
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual bool IsOk() const = 0;
};

class StreamWriter : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    // Writes `bytes`; returns what was written (less only on error).
    virtual size_t Write(const void* buffer, size_t bytes) = 0;
    virtual void Flush() = 0;
    virtual bool IsOk() const = 0;
};

// Collects writes into a buffer and passes them on in blocks of its size
// (4096 by default); flushes when flushed and when deleted. Holds a reference
// on the writer it wraps.
class BufferedStreamWriter : public StreamWriter {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    static constexpr size_t kDefaultBufferSize = 4096;
    explicit BufferedStreamWriter(StreamWriter* inner, size_t bufferSize = kDefaultBufferSize);
    ~BufferedStreamWriter() override;
    size_t Write(const void* buffer, size_t bytes) override;
    void Flush() override;
    bool IsOk() const override;

private:
    StreamWriter* m_inner;
    unsigned char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

// Opens streams by drive path ("D:\..."). Modes: "rb" reads, "wb" writes
// (creating or emptying the file). Null, with a warning, when the file cannot
// be opened or the mode is neither.
class StreamFactory : public ReferencedObject {
    PHYSICSKIT_SERVICE()
public:
    virtual StreamReader* OpenReader(const char* path) = 0;
    virtual StreamWriter* OpenWriter(const char* path) = 0;
    // Opens by mode: "rb" a reader, "wb" a writer; the other is null.
    bool Open(const char* path, const char* mode, StreamReader** reader, StreamWriter** writer);
};

// The default factory: files through the kernel's drives, each writer in a
// 4096-byte BufferedStreamWriter.
class DefaultStreamFactory : public StreamFactory {
    PHYSICSKIT_SERVICE()
public:
    static DefaultStreamFactory* Create();
    StreamReader* OpenReader(const char* path) override;
    StreamWriter* OpenWriter(const char* path) override;
};

// ---- console ----

class Console : public ReferencedObject {
    PHYSICSKIT_SERVICE()
public:
    virtual void Print(const char* text) = 0;
};

// The default console: each text to the debug monitor and to standard output.
class DefaultConsole : public Console {
    PHYSICSKIT_SERVICE()
public:
    static DefaultConsole* Create();
    void Print(const char* text) override;
};

// ---- base system ----

// The kit's global state: the started flag and the four installed services.
// Each installer takes over the caller's reference to the new object (null
// installs nothing) and releases the one it replaces. Until one is installed
// the getters answer a built-in default.
class BaseSystem {
public:
    static bool IsStarted();
    static void SetStarted(bool started);

    static void InstallMemory(Memory* memory);
    static void InstallStreamFactory(StreamFactory* factory);
    static void InstallConsole(Console* console);
    static void InstallErrorReport(ErrorReport* report);
    static Memory& GetMemory();
    static StreamFactory& GetStreamFactory();
    static Console& GetConsole();
    static ErrorReport& GetErrorReport();

    // Sets up the kit's singletons (the shape query registry), once per start.
    static void InitSingletons();
    // The default start-up when not started: `memory` (or the default memory),
    // the default stream factory, console and error report, the singletons,
    // a banner on the console, the started flag. False when already started
    // (nothing changes then; `memory` keeps the caller's reference).
    static bool Init(Memory* memory = nullptr);
    // Stops the kit: reports (kReportObjectsAlive) any layer object still
    // alive, shuts the singletons down, releases the four services, clears the
    // started flag. Does nothing when not started.
    static void Quit();
};

}  // namespace PhysicsKit
