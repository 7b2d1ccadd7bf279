// The registry's process-wide state: allocators and their adaptors, the
// counted lock, the abort reporter and definition file subscription.
#include "kori/korisystem.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/debugmon/debugmon.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace Kori {
namespace {

using Zu::Allocator::ICoreAllocator;
using Zu::Allocator::IAllocator;

// Stored as the owner while no thread holds the lock; IsLocked compares the owner with the calling
// thread's id, so this value must differ from every real one.
constexpr platform::kernel::ThreadId kNoOwner = 0xFFFFFFFFu;
constexpr const char* kAllocName = "KoriAlloc";
constexpr uint32_t kAllocFlags = 1;

// Stops in the debugger when one is attached. Otherwise it does nothing and returns, so the
// operation that reported goes on to its own failure path.
void DefaultAbortHandler(const char*) {
    platform::debugmon::Monitor& monitor = platform::debugmon::Get();
    if (monitor.IsDebuggerPresent()) monitor.Break();
}

// At most one of `general` and `core` is an adaptor built by Init, and the matching `built` flag
// marks it as the registry's to destroy. Two adaptors at once would forward to each other without
// end. The atomics can be read without the mutex; the lists, the serial and the allocator pointers
// are plain fields.
struct KoriModule {
    IAllocator* general = nullptr;
    ICoreAllocator* core = nullptr;
    bool allocatorSet = false;
    bool builtGeneral = false;
    bool builtCore = false;
    std::atomic<bool> initialized{false};

    platform::kernel::RecursiveLock mutex;
    std::atomic<int32_t> count{0};
    std::atomic<platform::kernel::ThreadId> owner{kNoOwner};

    DefinitionRecord* head = nullptr;
    // Unsubscribed files' records: handles may still read their expired keys.
    DefinitionRecord* retired = nullptr;
    int16_t serial = 0;
    int32_t unmatched = 0;
    AbortHandler abort = DefaultAbortHandler;
};

KoriModule g_kori;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `p`
// matters: bytes 34 12 give 0x1234.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The last name doubles as the answer for every byte above 6: 3 gives "XBOX", 7 and 200 both give
// "UNKNOWN".
const char* PlatformName(uint8_t platform) {
    static constexpr const char* kNames[] = {"PC", "MAC", "PS2", "XBOX", "GAMECUBE", "XENON", "PSP", "UNKNOWN"};
    return kNames[platform > 7 ? 7 : platform];
}

// Serials run from 1 to 32767 and then start at 1 again. They fill the upper half of a key, which
// therefore never reaches 0xFFFF, so no live key can equal kExpiredKey whatever its CRC.
uint16_t NextSerial() {
    ++g_kori.serial;
    if (g_kori.serial <= 0) g_kori.serial = 1;
    return static_cast<uint16_t>(g_kori.serial);
}

// Takes no lock. Answers null as long as there is no core allocator, which is the case before Init
// when the client supplied only a general one.
void* CoreAlloc(uint32_t size) {
    return g_kori.core != nullptr ? g_kori.core->Alloc(size, kAllocName, kAllocFlags) : nullptr;
}
void CoreFree(void* block) {
    if (g_kori.core != nullptr && block != nullptr) g_kori.core->Free(block, 0);
}

// The entries go first, since their pointer is read from the record. A null `entries` is fine
// because CoreFree skips null.
void FreeRecord(DefinitionRecord* record) {
    CoreFree(record->entries);
    CoreFree(record);
}

// The name at `offset` must start and end (NUL) inside the file.
bool NameInside(const uint8_t* file, size_t size, uint32_t offset, std::string_view* name) {
    // Checked first so that `size - offset` below cannot wrap. The search then stays within the
    // file, and an offset that points straight at a NUL is accepted as an empty name.
    if (offset >= size) return false;
    const void* end = std::memchr(file + offset, 0, size - offset);
    if (end == nullptr) return false;
    *name = std::string_view(reinterpret_cast<const char*>(file + offset),
                             static_cast<const uint8_t*>(end) - (file + offset));
    return true;
}

// Checks the header and the tables; reports and answers false on the first fault.
bool CheckDefinition(const uint8_t* file, size_t size) {
    // The pointer is tested before anything is read through it. The order of the later checks
    // matters too: once 40 bytes are known to be there, every header field can be read without
    // another bounds test.
    if (file == nullptr || reinterpret_cast<uintptr_t>(file) % 4 != 0) {
        KORI_ABORT("Kori::System::Subscribe - INVALID POINTER TO OBJECT 0x%lx .\n",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(file)));
        return false;
    }
    if (size < DefinitionHeader::kSize || std::memcmp(file, "MOIR", 4) != 0) {
        KORI_ABORT("Kori::System::Subscribe - INVALID INTERFACE DEFINITION FILE.");
        return false;
    }
    const uint8_t version = file[DefinitionHeader::kVersionOffset];
    if (version != DefinitionHeader::kVersion) {
        KORI_ABORT("Kori::System::Subscribe - INTERFACE DEFINITION VERSION %i NOT SUPPORTED (EXPECTING %i TO %i).",
                   version, DefinitionHeader::kVersion, DefinitionHeader::kVersion);
        return false;
    }
    const uint8_t platform = file[DefinitionHeader::kPlatformOffset];
    if (platform != DefinitionHeader::kPlatform) {
        KORI_ABORT("Kori::System::Subscribe - SYSTEM DEFINITION IS FOR INCORRECT PLATFORM (%s).",
                   PlatformName(platform));
        return false;
    }
    // Subscribe sets this byte and Unsubscribe leaves it set, so the same image is refused from
    // its first subscription on, even after it has been unsubscribed.
    if (file[DefinitionHeader::kSubscribedOffset] != 0) {
        KORI_ABORT("Kori::System::Subscribe - DEFINITION FILE ALREADY SUBSCRIBED; SUBSCRIBE A FRESH COPY.");
        return false;
    }
    // Widened to size_t before multiplying. With all three counts at 65535 the sum is 65535 * 40 =
    // 2621400, so it cannot overflow. Two functions, one class and one global need 24 + 12 + 16 =
    // 52 bytes.
    const size_t tables = size_t{Read16(file + DefinitionHeader::kFunctionCountOffset)} * FunctionEntry::kSize +
                          size_t{Read16(file + DefinitionHeader::kClassCountOffset)} * ClassEntry::kSize +
                          size_t{Read16(file + DefinitionHeader::kGlobalCountOffset)} * GlobalVariableEntry::kSize;
    // The subtraction cannot wrap, as the size was already found to be at least 40. With 52 bytes
    // of tables the file must have 92 or more.
    if (tables > size - DefinitionHeader::kSize) {
        KORI_ABORT("Kori::System::Subscribe - ENTRY TABLES (%lu BYTES) END BEYOND THE FILE (%lu BYTES).",
                   static_cast<unsigned long>(tables), static_cast<unsigned long>(size));
        return false;
    }
    return true;
}

// Reads one entry into `out`; false (after a report) when its name is outside.
bool ReadEntry(const uint8_t* file, size_t size, size_t offset, EntryKind kind, size_t index, EntryRecord* out) {
    // No bounds test is needed for the entry itself, since CheckDefinition has shown that the
    // tables fit. Only the name offset can still point anywhere.
    const uint8_t* p = file + offset;
    const bool global = kind == EntryKind::kGlobal;
    // A global carries its initial value at offset 4, which moves its name offset and CRC four
    // bytes further than in the other two kinds.
    const uint32_t nameOffset = Read32(p + (global ? 8 : 4));
    out->kind = kind;
    out->crc = static_cast<int16_t>(Read16(p + (global ? 12 : 8)));
    out->subscribers = nullptr;
    out->value = global ? Read32(p + 4) : 0;
    // The entry stays expired until Subscribe has accepted the whole file and hands out the keys.
    out->key = kExpiredKey;
    if (!NameInside(file, size, nameOffset, &out->name)) {
        KORI_ABORT("Kori::System::Subscribe - NAME OF ENTRY %lu AT OFFSET 0x%x LIES OUTSIDE THE FILE.",
                   static_cast<unsigned long>(index), nameOffset);
        return false;
    }
    return true;
}

void Unlink(DefinitionRecord* record) {
    // A record without a predecessor is either the head or in no list at all; the comparison with
    // the head keeps the second case from changing the list.
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else if (g_kori.head == record)
        g_kori.head = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    // Both links are cleared because Unsubscribe reuses `next` for the retired list.
    record->next = record->previous = nullptr;
}

}  // namespace

void System::Abort(const char* file, int line, const char* format, ...) {
    // Longer messages are cut to 127 characters, and a null format leaves the message empty.
    // Everything is formatted on the stack, so a report works without an allocator.
    char message[128] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    char text[388];
    std::snprintf(text, sizeof text, "\n*** KORI LIBRARY ABORTED *** %s\nFILE %s LINE %d\n", message,
                  file != nullptr ? file : "", line);
    // Called directly on the reporting thread, with whatever lock that thread holds. The pointer
    // is never null, because SetAbortHandler replaces null with the default. The text lives only
    // until the handler returns.
    g_kori.abort(text);
}

int32_t System::SetAbortHandler(AbortHandler handler) {
    g_kori.abort = handler != nullptr ? handler : DefaultAbortHandler;
    return 0;
}

namespace {
// Exactly one of the two is set; the other adaptor is built at Init.
int32_t SetAllocators(IAllocator* general, ICoreAllocator* core) {
    // A running registry may hold blocks and an adaptor from the present allocator, so a change is
    // refused and the pointers stay as they were.
    if (g_kori.initialized.load()) {
        KORI_ABORT("System::SetAllocator - Allocator must be set BEFORE calling Kori::System::Init().");
        return System::kAllocatorAfterInit;
    }
    g_kori.general = general;
    g_kori.core = core;
    g_kori.allocatorSet = true;
    return 0;
}
}  // namespace

int32_t System::SetAllocator(IAllocator* allocator) { return SetAllocators(allocator, nullptr); }
int32_t System::SetAllocator(ICoreAllocator* allocator) { return SetAllocators(nullptr, allocator); }

// The output is written even when the result is kNoAllocator, and is then null. A client that
// supplied only a core allocator gets that answer until Init has built the adaptor.
int32_t System::GetAllocator(IAllocator** allocator) {
    if (allocator != nullptr) *allocator = g_kori.general;
    return g_kori.general != nullptr ? 0 : kNoAllocator;
}

// Builds whichever allocator form is absent on top of the one supplied. Once both pointers are
// set, a further call builds nothing.
int32_t System::Init() {
    std::printf("%s", "VEDODADUVO: V2.4.0\n");
    if (g_kori.general == nullptr && g_kori.core == nullptr) {
        KORI_ABORT("System::Init - A MEMORY ALLOCATOR MUST FIRST BE PROVIDED WITH Kori::System::SetAllocator().");
    } else if (g_kori.core == nullptr) {
        // The adaptor's memory comes from the very allocator it wraps, so Shutdown has to give it
        // back there while that allocator is still reachable.
        void* memory = g_kori.general->Alloc(sizeof(ICoreToIAllocatorAdaptor), nullptr);
        if (memory != nullptr) {
            g_kori.core = new (memory) ICoreToIAllocatorAdaptor();
            g_kori.builtCore = true;
        }
    } else if (g_kori.general == nullptr) {
        void* memory = g_kori.core->Alloc(sizeof(IAllocatorToICoreAdaptor), kAllocName, kAllocFlags);
        if (memory != nullptr) {
            g_kori.general = new (memory) IAllocatorToICoreAdaptor();
            g_kori.builtGeneral = true;
        }
    }
    // A second Init leaves a held lock alone; a fresh one forgets an unmatched
    // Unlock of the previous run.
    if (!g_kori.initialized.load()) {
        g_kori.count.store(0);
        g_kori.owner.store(kNoOwner);
    }
    g_kori.initialized.store(true);
    return 0;
}

int32_t System::Shutdown() {
    // Retired records are freed first, while the core allocator still exists. From here on no
    // handle may read an entry of an unsubscribed file. The next pointer is saved because the
    // record is gone after FreeRecord.
    for (DefinitionRecord* r = g_kori.retired; r != nullptr;) {
        DefinitionRecord* next = r->next;
        FreeRecord(r);
        r = next;
    }
    g_kori.retired = nullptr;
    // The adaptor destroys itself and returns its memory through CoreFree, which needs `core` to
    // be set still.
    if (g_kori.builtGeneral && g_kori.general != nullptr) g_kori.general->Release();
    if (g_kori.builtCore && g_kori.core != nullptr) {
        // The adaptor was made with placement new, so it is destroyed by hand and its block goes
        // back to the general allocator.
        static_cast<ICoreToIAllocatorAdaptor*>(g_kori.core)->ICoreToIAllocatorAdaptor::~ICoreToIAllocatorAdaptor();
        g_kori.general->Free(g_kori.core, 0);
    }
    // Only the built side is cleared. The client's own allocator stays, so a later Init can build
    // the adaptor again without another SetAllocator.
    if (g_kori.builtGeneral) g_kori.general = nullptr;
    if (g_kori.builtCore) g_kori.core = nullptr;
    g_kori.builtGeneral = g_kori.builtCore = false;
    g_kori.initialized.store(false);
    return 0;
}

bool System::IsInitialized() { return g_kori.initialized.load(); }

void* System::Alloc(uint32_t size) {
    // After the report the call still goes on; without a core allocator the result is null.
    if (!g_kori.allocatorSet) KORI_ABORT("System::Alloc - Allocator not set.");
    Lock();
    void* block = CoreAlloc(size);
    Unlock();
    return block;
}

void System::Free(void* block) {
    if (!g_kori.allocatorSet) KORI_ABORT("System::Free - Allocator not set.");
    Lock();
    CoreFree(block);
    Unlock();
}

void* System::AllocFast(uint32_t size) { return CoreAlloc(size); }
void System::FreeFast(void* block) { CoreFree(block); }

int32_t System::Lock() {
    // The mutex comes first, so that count and owner are changed by the thread that holds it. A
    // thread that locks twice brings the count to 2 and stays the owner until its second Unlock.
    g_kori.mutex.Lock();
    g_kori.count.fetch_add(1);
    g_kori.owner.store(platform::kernel::CurrentThreadId());
    return 0;
}

int32_t System::Unlock() {
    // Only the holder may release the mutex: releasing someone else's would
    // corrupt it. Without a holder the count still goes below 0, as a record
    // of the unmatched call.
    if (!IsLocked()) {
        if (g_kori.count.load() <= 0) g_kori.count.fetch_sub(1);
        KORI_ABORT("System::Unlock - UNLOCK CALLED MORE THAN LOCK.");
        return 0;
    }
    // fetch_sub answers the count before the subtraction, so 1 means the outermost Unlock. The
    // owner is cleared before the mutex is released; done afterwards, it could wipe out the id
    // that the next holder has just stored.
    if (g_kori.count.fetch_sub(1) == 1) g_kori.owner.store(kNoOwner);
    g_kori.mutex.Unlock();
    return 0;
}

// Answers for the calling thread only: a lock held by another thread gives false. No mutex is
// needed, since other threads never store this thread's id.
bool System::IsLocked() {
    return g_kori.owner.load() == platform::kernel::CurrentThreadId() && g_kori.count.load() > 0;
}

int32_t System::LockCount() { return g_kori.count.load(); }

// Builds the side record in full, then publishes it at the head of the list. It takes no lock
// itself, and the list and the serial counter are plain fields, so the caller must keep other
// threads out.
int32_t System::Subscribe(void* file, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(file);
    if (!CheckDefinition(bytes, size)) return kBadDefinition;

    auto* record = static_cast<DefinitionRecord*>(CoreAlloc(sizeof(DefinitionRecord)));
    if (record == nullptr) {
        KORI_ABORT("Kori::System::Subscribe - NO MEMORY FOR THE DEFINITION RECORD (INIT FIRST).");
        return kBadDefinition;
    }
    // The block comes raw from the allocator, without a constructor, so every field has to be set
    // here. A field added to DefinitionRecord needs its line too.
    record->file = bytes;
    record->size = size;
    record->moduleId = static_cast<int16_t>(Read16(bytes + DefinitionHeader::kModuleIdOffset));
    record->functionCount = Read16(bytes + DefinitionHeader::kFunctionCountOffset);
    record->classCount = Read16(bytes + DefinitionHeader::kClassCountOffset);
    record->globalCount = Read16(bytes + DefinitionHeader::kGlobalCountOffset);
    record->next = record->previous = nullptr;
    record->subscribed = false;
    record->entries = nullptr;
    // A file without entries is valid: it gets no entry block and the loops below do not run.
    const size_t count = record->EntryCount();
    if (count > 0) {
        record->entries = static_cast<EntryRecord*>(CoreAlloc(static_cast<uint32_t>(count * sizeof(EntryRecord))));
        if (record->entries == nullptr) {
            KORI_ABORT("Kori::System::Subscribe - NO MEMORY FOR %lu ENTRY RECORDS.", static_cast<unsigned long>(count));
            FreeRecord(record);
            return kBadDefinition;
        }
    }

    // Read every entry before anything is written, so a bad name leaves the
    // file and the serial counter as they were.
    size_t offset = DefinitionHeader::kSize;
    for (size_t i = 0; i < count; ++i) {
        // The index alone decides the kind, because the tables follow each other in this order.
        // With 2 functions and 1 class, entries 0 and 1 are functions, 2 is a class and the rest
        // are globals.
        const EntryKind kind = i < record->functionCount ? EntryKind::kFunction
                               : i < size_t{record->functionCount} + record->classCount ? EntryKind::kClass
                                                                                        : EntryKind::kGlobal;
        if (!ReadEntry(bytes, size, offset, kind, i, &record->entries[i])) {
            FreeRecord(record);
            return kBadDefinition;
        }
        // Functions and classes share one size, so a single step serves both. In the same example
        // the entries start at 40, 52 and 64, and the first global at 76.
        offset += kind == EntryKind::kGlobal ? GlobalVariableEntry::kSize : FunctionEntry::kSize;
    }
    for (size_t i = 0; i < count; ++i) {
        EntryRecord& entry = record->entries[i];
        // The CRC passes through uint16_t so that a negative one is not sign-extended over the
        // serial. CRC 0x8001 with serial 3 gives 0x00038001.
        entry.key = static_cast<uint16_t>(entry.crc) | (static_cast<uint32_t>(NextSerial()) << 16);
    }

    // The only write into the caller's file, made after the last step that can fail.
    static_cast<uint8_t*>(file)[DefinitionHeader::kSubscribedOffset] = 1;
    record->subscribed = true;
    record->next = g_kori.head;
    if (g_kori.head != nullptr) g_kori.head->previous = record;
    g_kori.head = record;
    return 0;
}

int32_t System::Unsubscribe(void* file) {
    DefinitionRecord* record = FindDefinition(file);
    if (record == nullptr) {
        KORI_ABORT("Kori::System::Unsubscribe - DEFINITION FILE 0x%lx IS NOT SUBSCRIBED.",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(file)));
        return kBadDefinition;
    }
    // Expiring the keys is what lets a handle notice that its entry is gone, since the record
    // itself stays readable until Shutdown. The names point into the file and are valid only as
    // long as the caller keeps it.
    for (size_t i = 0; i < record->EntryCount(); ++i) record->entries[i].key = kExpiredKey;
    Unlink(record);
    record->subscribed = false;
    record->next = g_kori.retired;
    g_kori.retired = record;
    return 0;
}

DefinitionRecord* System::FirstDefinition() { return g_kori.head; }

// Compares addresses, not contents, and walks only the subscribed list. A second Unsubscribe of
// the same file therefore finds nothing and is reported.
DefinitionRecord* System::FindDefinition(const void* file) {
    for (DefinitionRecord* r = g_kori.head; r != nullptr; r = r->next)
        if (r->file == file) return r;
    return nullptr;
}

int32_t System::SetUnmatchedInterfaceBehaviour(int32_t behaviour) {
    g_kori.unmatched = behaviour;
    if (behaviour != 0 && behaviour != 1)
        KORI_ABORT("Kori::System::SetUnmatchedInterfaceBehaviour - INVALID BEHAVIOUR.");
    return 0;
}

// An invalid setting is stored as given but reads back as 0: after a call with 5 the answer is 0.
int32_t System::GetUnmatchedInterfaceBehaviour() { return g_kori.unmatched == 1 ? 1 : 0; }

// The request reaches the core allocator under the registry's own name and flags; the caller's
// parameters are dropped.
void* IAllocatorToICoreAdaptor::Alloc(uint32_t size, Zu::Allocator::AllocParam*) { return CoreAlloc(size); }
void IAllocatorToICoreAdaptor::Free(void* block, uint32_t) { CoreFree(block); }
uint32_t IAllocatorToICoreAdaptor::AddRef() { return 0; }
// There is no reference count, so the first Release destroys the adaptor however often AddRef was
// called. Nothing may touch the object after CoreFree.
uint32_t IAllocatorToICoreAdaptor::Release() {
    this->~IAllocatorToICoreAdaptor();
    CoreFree(this);
    return 0;
}

// Forwards the size alone, so a caller that needs a particular alignment gets whatever the general
// allocator gives.
void* ICoreToIAllocatorAdaptor::Alloc(uint32_t size, const char*, uint32_t, uint32_t, uint32_t) {
    return g_kori.general != nullptr ? g_kori.general->Alloc(size, nullptr) : nullptr;
}
void* ICoreToIAllocatorAdaptor::Alloc(uint32_t size, const char*, uint32_t) {
    return g_kori.general != nullptr ? g_kori.general->Alloc(size, nullptr) : nullptr;
}
void ICoreToIAllocatorAdaptor::Free(void* block, uint32_t) {
    if (g_kori.general != nullptr && block != nullptr) g_kori.general->Free(block, 0);
}

}  // namespace Kori
