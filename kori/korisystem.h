#pragma once

// The interface registry: its allocators, its counted lock, its abort
// reporter and the interface definition files ("MOIR") it has subscribed.
//
// A definition file stays in the caller's memory while subscribed and is read
// in place; the registry writes nothing into it but its subscribed flag. What
// subscription adds (resolved names, keys, subscriber heads, the current value
// of each global) lives in a side record the registry keeps per file.
//
// Misuse is reported through an installable abort handler that returns by
// default; the operation then goes on as each function describes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/allocator.h"

namespace Kori {

// The file header as it lies on disc; all words little-endian.
struct DefinitionHeader {
    static constexpr size_t kSize = 40;
    static constexpr size_t kVersionOffset = 4;
    static constexpr size_t kPlatformOffset = 8;
    static constexpr size_t kSubscribedOffset = 9;
    static constexpr size_t kFunctionCountOffset = 10;
    static constexpr size_t kClassCountOffset = 12;
    static constexpr size_t kGlobalCountOffset = 14;
    static constexpr size_t kModuleIdOffset = 16;
    static constexpr uint8_t kVersion = 0;
    static constexpr uint8_t kPlatform = 3;
};

// Entry sizes in the file: functions and classes 12 bytes, globals 16.
struct FunctionEntry {
    static constexpr size_t kSize = 12;
};
struct ClassEntry {
    static constexpr size_t kSize = 12;
};
struct GlobalVariableEntry {
    static constexpr size_t kSize = 16;
};

enum class EntryKind : uint8_t { kFunction, kClass, kGlobal };

// A key no live entry carries: what an unsubscribed entry holds.
constexpr uint32_t kExpiredKey = 0xFFFFFFFFu;

struct Subscriber;  // filled in by the handle layer

// What subscription keeps for one entry of a file.
struct EntryRecord {
    EntryKind kind;
    int16_t crc;
    uint32_t key;              // crc | serial << 16; kExpiredKey once unsubscribed
    std::string_view name;     // inside the file
    Subscriber* subscribers;   // head of the entry's subscriber list
    uint32_t value;            // a global's current value (the file holds the initial one)
};

// The side record of one subscribed file.
struct DefinitionRecord {
    const uint8_t* file;
    size_t size;
    int16_t moduleId;
    uint16_t functionCount;
    uint16_t classCount;
    uint16_t globalCount;
    EntryRecord* entries;      // functions, then classes, then globals
    DefinitionRecord* next;
    DefinitionRecord* previous;
    bool subscribed;

    EntryRecord* Functions() const { return entries; }
    EntryRecord* Classes() const { return entries + functionCount; }
    EntryRecord* Globals() const { return entries + functionCount + classCount; }
    size_t EntryCount() const { return size_t{functionCount} + classCount + globalCount; }
};

using AbortHandler = void (*)(const char* text);

class System {
public:
    // Result codes besides 0.
    static constexpr int32_t kNoAllocator = -6;
    static constexpr int32_t kAllocatorAfterInit = -7;
    static constexpr int32_t kBadDefinition = -1;

    static int32_t SetAllocator(Zu::Allocator::IAllocator* allocator);
    static int32_t SetAllocator(Zu::Allocator::ICoreAllocator* allocator);
    static int32_t GetAllocator(Zu::Allocator::IAllocator** allocator);

    // Prints the banner, builds the missing allocator adaptor, opens the lock.
    static int32_t Init();
    // Gives the adaptors back and leaves the registry with its allocator set.
    // The subscribed files stay as they are.
    static int32_t Shutdown();
    static bool IsInitialized();

    // Through the core allocator ("KoriAlloc", flags 1). The plain forms take
    // the lock; the fast forms need the caller to hold it or to be alone.
    static void* Alloc(uint32_t size);
    static void Free(void* block);
    static void* AllocFast(uint32_t size);
    static void FreeFast(void* block);

    // The counted lock: recursive for its owner.
    static int32_t Lock();
    static int32_t Unlock();
    static bool IsLocked();
    static int32_t LockCount();

    // Checks the file (its `size` bytes) and subscribes it; 0, or
    // kBadDefinition after a report, leaving the file untouched.
    static int32_t Subscribe(void* file, size_t size);
    // Expires every key of the file and unlinks it; its flag stays set.
    static int32_t Unsubscribe(void* file);
    // The subscribed files, the latest first.
    static DefinitionRecord* FirstDefinition();
    static DefinitionRecord* FindDefinition(const void* file);

    static int32_t SetUnmatchedInterfaceBehaviour(int32_t behaviour);
    static int32_t GetUnmatchedInterfaceBehaviour();
    static int32_t SetAbortHandler(AbortHandler handler);

    // Formats the report and passes it to the abort handler, then returns.
    static void Abort(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

#define KORI_ABORT(...) ::Kori::System::Abort(__FILE__, __LINE__, __VA_ARGS__)

// An IAllocator that hands every request to the registry's core allocator.
class IAllocatorToICoreAdaptor : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
};

// An ICoreAllocator that hands every request to the registry's general
// allocator, dropping name, flags and alignment.
class ICoreToIAllocatorAdaptor : public Zu::Allocator::ICoreAllocator {
public:
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset) override;
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override;
    void Free(void* block, uint32_t size) override;
};

}  // namespace Kori
