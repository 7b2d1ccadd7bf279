// User data arrays: the slot lists of seven object types, their deep copies
// and their extension sub-chunk.
#include "vandre/plugin/userdata/qpuserdata.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcamerastream.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

namespace {

// Slot arrays, element blocks and whatever a stream gives live with the
// object; texts copied from a caller's string carry the string hint.
constexpr uint32_t kObjectHint = qvMEMHINTOBJECT | qpUSERDATAPLUGINID;
constexpr uint32_t kStringHint = qvMEMHINTOBJECT | 0x2;
// nameLength, format and numElements: the least an array record takes.
constexpr uint32_t kRecordHeadBytes = 12;
// Integers and reals take exactly this much in the stream; a text takes at least this much, for
// its length field.
constexpr uint32_t kStreamElementBytes = 4;

// The order is shared with the offsets in UserDataModule and with kRegistrations, both of which
// are indexed by kind.
enum ObjectKind { kGeometry, kSector, kFrame, kCamera, kLight, kMaterial, kTexture, kNumKinds };

// An offset of -1 marks a type whose registration has not completed; ListOf then gives null.
// numInstances goes up in UserDataOpen and down in UserDataClose.
struct UserDataModule {
    int32_t offsets[kNumKinds] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t numInstances = 0;
};
UserDataModule g_userData;

// The offset is the byte distance from the start of the object to its list, as returned when the
// extension was registered.
QpUserDataList* ListAt(const void* object, int32_t offset) {
    return reinterpret_cast<QpUserDataList*>(reinterpret_cast<uintptr_t>(object) + uintptr_t(offset));
}

// Bytes of one element in memory: texts are pointers.
size_t MemoryElementBytes(QpUserDataFormat format) {
    return format == qpSTRINGUSERDATA ? sizeof(char*) : size_t(QpUserDataGetFormatSize(format));
}

// Takes a plain integer so that a value read from a stream can be tested before it is cast to the
// enumeration.
bool KnownFormat(int32_t format) { return format >= qpINTUSERDATA && format <= qpSTRINGUSERDATA; }

// Null means either that there was no text or that memory ran out. A caller that must tell them
// apart tests the source first, as UserDataCopy does.
char* CopyText(const char* text, uint32_t hint) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(QvMalloc(uint32_t(length), hint));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// A free slot has both null data and the NA format. Some functions test the data and others the
// format, so the two must change together; UserDataDestruct resets a slot to this value for that
// reason.
constexpr QpUserDataArray kFreeSlot = {nullptr, qpNAUSERDATAFORMAT, 0, nullptr};

// The texts go before the block that holds their pointers. Null texts are skipped, so a partly
// filled string array can be released too, provided its block was zeroed first.
void UserDataDestruct(QpUserDataArray& slot) {
    if (slot.format == qpSTRINGUSERDATA && slot.data != nullptr) {
        char** texts = static_cast<char**>(slot.data);
        for (int32_t i = 0; i < slot.numElements; ++i)
            if (texts[i] != nullptr) QvFree(texts[i]);
    }
    if (slot.data != nullptr) QvFree(slot.data);
    if (slot.name != nullptr) QvFree(slot.name);
    slot = kFreeSlot;
}

// Leaves an empty list that can be used or destructed again. A list without a slot array is
// accepted.
void UserDataListDestruct(QpUserDataList* list) {
    for (int32_t i = 0; i < list->numElements; ++i) UserDataDestruct(list->userData[i]);
    if (list->userData != nullptr) QvFree(list->userData);
    *list = QpUserDataList{0, nullptr};
}

// Null is the normal result for a count of 0 and otherwise means out of memory, so callers look at
// the count as well. All slots start free, so a list can be destructed when only some of them have
// been filled.
QpUserDataArray* NewSlots(int32_t count) {
    if (count == 0) return nullptr;
    auto* slots = static_cast<QpUserDataArray*>(QvMalloc(uint32_t(size_t(count) * sizeof(QpUserDataArray)), kObjectHint));
    if (slots != nullptr)
        for (int32_t i = 0; i < count; ++i) slots[i] = kFreeSlot;
    return slots;
}

// A deep copy into a free slot; false (the slot left free) when memory runs out.
bool UserDataCopy(QpUserDataArray& to, const QpUserDataArray& from) {
    to = kFreeSlot;
    // The name is the first thing allocated, so on failure the slot is still free and needs no
    // clean-up.
    if (from.name != nullptr && (to.name = CopyText(from.name, kObjectHint)) == nullptr) return false;
    to.format = from.format;
    to.numElements = from.numElements;
    // This is how a free source slot is copied: the result is a free slot as well, so indices are
    // the same in both objects.
    if (from.data == nullptr) return true;
    const size_t bytes = size_t(from.numElements) * MemoryElementBytes(from.format);
    to.data = QvMalloc(uint32_t(bytes), kObjectHint);
    if (to.data == nullptr) {
        UserDataDestruct(to);
        return false;
    }
    if (from.format != qpSTRINGUSERDATA) {
        std::memcpy(to.data, from.data, bytes);
        return true;
    }
    // Zeroed before the first text is copied, so that if a later copy fails UserDataDestruct frees
    // just the texts made so far.
    std::memset(to.data, 0, bytes);
    char* const* texts = static_cast<char* const*>(from.data);
    char** copies = static_cast<char**>(to.data);
    for (int32_t i = 0; i < from.numElements; ++i) {
        if (texts[i] == nullptr) continue;
        if ((copies[i] = CopyText(texts[i], kObjectHint)) == nullptr) {
            UserDataDestruct(to);
            return false;
        }
    }
    return true;
}

// Takes the first free slot, or adds one slot at the end when all are in use: with three used
// slots the array grows to four and the result is 3. Returns -1 on failure. Growing replaces the
// slot array, so slot pointers handed out earlier no longer hold.
int32_t UserDataListAddElement(QpUserDataList* list, const char* name, QpUserDataFormat format,
                               int32_t numElements) {
    QVCHECK(0 < numElements, -1);
    QVCHECK(KnownFormat(format), -1);
    int32_t index = 0;
    while (index < list->numElements && list->userData[index].data != nullptr) ++index;
    if (index == list->numElements) {
        QpUserDataArray* slots = NewSlots(list->numElements + 1);
        if (slots == nullptr) return -1;
        // A shallow copy is enough: names and data blocks change hands, and the old array is then
        // freed without destructing its slots.
        if (list->numElements > 0) std::memcpy(slots, list->userData, size_t(list->numElements) * sizeof(QpUserDataArray));
        if (list->userData != nullptr) QvFree(list->userData);
        list->userData = slots;
        // Counted before the data is allocated. If that allocation fails, the new slot stays in
        // the list as a free one and the next call takes it.
        ++list->numElements;
    }
    QpUserDataArray& slot = list->userData[index];
    QVASSERT(NULL == slot.name && qpNAUSERDATAFORMAT == slot.format && 0 == slot.numElements);
    const size_t bytes = size_t(numElements) * MemoryElementBytes(format);
    // The size is narrowed to 32 bits for the allocator. With a 64-bit size_t, 0x40000000 integers
    // come to 2^32 bytes, which would narrow to 0.
    if (bytes > UINT32_MAX) return -1;
    slot.data = QvMalloc(uint32_t(bytes), kObjectHint);
    if (slot.data == nullptr) return -1;
    // New integers and reals read as zero, and new texts as null, which the destructor and the
    // setter rely on to know that there is nothing to free.
    std::memset(slot.data, 0, bytes);
    slot.name = CopyText(name, kStringHint);
    slot.format = format;
    slot.numElements = numElements;
    return index;
}

// Later arrays move down one place, so their indices change: removing index 1 from A, B, C leaves
// A, C and a free slot. The list keeps its three slots and the next add fills the last one.
bool UserDataListRemoveElement(QpUserDataList* list, int32_t index) {
    QVCHECK(NULL != list->userData, false);
    QVCHECK(index >= 0 && index < list->numElements, false);
    QVCHECK(NULL != list->userData[index].data, false);
    UserDataDestruct(list->userData[index]);
    // Plain assignment hands the name and data on to the lower slot, whose own contents were
    // released just above.
    for (int32_t i = index; i + 1 < list->numElements; ++i) list->userData[i] = list->userData[i + 1];
    // After the shift the last two slots share the same pointers. Clearing the last one keeps them
    // from being freed twice.
    list->userData[list->numElements - 1] = kFreeSlot;
    return true;
}

// Counts used slots only, so the result can be lower than the list's numElements. A null list,
// which ListOf gives for an unattached type, counts as 0.
int32_t UserDataListGetNumElements(const QpUserDataList* list) {
    QVCHECK(NULL != list, 0);
    int32_t count = 0;
    for (int32_t i = 0; i < list->numElements; ++i) {
        const QpUserDataArray& slot = list->userData[i];
        if (slot.data == nullptr) continue;
        // A name is optional (Add and the stream both allow none), so only
        // the format and the count are checked.
        QVASSERT(qpNAUSERDATAFORMAT != list->userData[i].format);
        QVASSERT(0 != list->userData[i].numElements);
        ++count;
    }
    return count;
}

// --- The stream -----------------------------------------------------------

uint32_t NameLength(const char* text) { return text != nullptr ? uint32_t(std::strlen(text)) + 1 : 0; }

// A record is the name length, the name, the format, the element count and the elements. An array
// named "id" with two integers takes 4 + 3 + 8 + 8 = 23 bytes. An unnamed one with the texts "ab"
// and null also takes 23: 4 + 0 + 8 for the head, 4 + 3 for "ab" and 4 for the null.
int32_t UserDataGetSize(const QpUserDataArray& slot) {
    int64_t size = 4 + int64_t(NameLength(slot.name)) + 8;
    if (slot.format == qpSTRINGUSERDATA) {
        const char* const* texts = static_cast<const char* const*>(slot.data);
        for (int32_t i = 0; i < slot.numElements; ++i) size += 4 + (texts != nullptr ? NameLength(texts[i]) : 0);
    } else {
        size += int64_t(kStreamElementBytes) * slot.numElements;
    }
    // Summed in 64 bits and capped, so that large arrays cannot turn the result negative.
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

// Gives 0 when no slot is in use; otherwise 4 bytes for the array count plus the record of each
// used slot.
int32_t UserDataListGetSize(const QpUserDataList* list) {
    int64_t size = 4;
    bool any = false;
    for (int32_t i = 0; i < list->numElements; ++i) {
        if (list->userData[i].format == qpNAUSERDATAFORMAT) continue;
        any = true;
        size += UserDataGetSize(list->userData[i]);
    }
    if (!any) return 0;
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

QvStream* WriteInt(QvStream* stream, int32_t value) { return QvStreamWriteInt32(stream, &value, sizeof value); }

// The stored length includes the terminating zero, so null is written as 0 and an empty text as 1
// followed by its zero byte. ReadText can therefore restore the two as different values.
QvStream* WriteText(QvStream* stream, const char* text) {
    const uint32_t length = NameLength(text);
    if (WriteInt(stream, int32_t(length)) == nullptr) return nullptr;
    return length == 0 ? stream : QvStreamWrite(stream, text, length);
}

// Field order must agree with UserDataStreamRead and with the sizes in UserDataGetSize.
QvStream* UserDataStreamWrite(QvStream* stream, const QpUserDataArray& slot) {
    if (!KnownFormat(slot.format)) return nullptr;
    if (WriteText(stream, slot.name) == nullptr || WriteInt(stream, slot.format) == nullptr ||
        WriteInt(stream, slot.numElements) == nullptr)
        return nullptr;
    const uint32_t bytes = uint32_t(slot.numElements) * kStreamElementBytes;
    switch (slot.format) {
    case qpINTUSERDATA: return QvStreamWriteInt32(stream, static_cast<const int32_t*>(slot.data), bytes);
    case qpREALUSERDATA: return QvStreamWriteReal(stream, static_cast<const float*>(slot.data), bytes);
    // The format was checked on entry, so only strings arrive here. Each element is a text record
    // of its own.
    default: {
        const char* const* texts = static_cast<const char* const*>(slot.data);
        for (int32_t i = 0; i < slot.numElements; ++i)
            if (WriteText(stream, texts[i]) == nullptr) return nullptr;
        return stream;
    }
    }
}

QvStream* UserDataListStreamWrite(QvStream* stream, const QpUserDataList* list) {
    if (list->numElements == 0) return stream;
    int32_t count = 0;
    // Free slots are left out of the stream, so this count must use the same test as the loop that
    // writes the records.
    for (int32_t i = 0; i < list->numElements; ++i) count += list->userData[i].format != qpNAUSERDATAFORMAT;
    if (WriteInt(stream, count) == nullptr) return nullptr;
    for (int32_t i = 0; i < list->numElements; ++i)
        if (list->userData[i].format != qpNAUSERDATAFORMAT && UserDataStreamWrite(stream, list->userData[i]) == nullptr)
            return nullptr;
    return stream;
}

// The reader's view of its sub-chunk: what is left of the payload, so that no
// declared count or length makes it allocate or read beyond it.
struct Payload {
    QvStream* stream;
    // Bytes of the sub-chunk not yet claimed. Take lowers it before the matching read, and it
    // never goes below zero.
    uint32_t left;

    // Always returns false, so a reader can report and give up in one return statement.
    bool Fail([[maybe_unused]] const char* what) const {
        QVMESSAGE("User data: %s", what);
        QVERROR(qpUSERDATAPLUGINID, E_QV_READ);
        return false;
    }
    // The 64-bit parameter lets a product of count and size be compared with what is left before
    // anything is narrowed.
    bool Take(uint64_t bytes, const char* what) {
        if (bytes > left) return Fail(what);
        left -= uint32_t(bytes);
        return true;
    }
    bool ReadInt(int32_t* value) {
        return Take(4, "the sub-chunk ends inside a number") && QvStreamReadInt32(stream, value, 4) != nullptr;
    }
    // A text record: its length (0 for none), then its bytes with the zero.
    bool ReadText(char** text, const char* what) {
        int32_t length = 0;
        if (!ReadInt(&length)) return false;
        *text = nullptr;
        if (length == 0) return true;
        // Tested while still signed, since the casts below would turn a negative length into a
        // huge positive one.
        if (length < 0) return Fail(what);
        if (!Take(uint32_t(length), what)) return false;
        *text = static_cast<char*>(QvMalloc(uint32_t(length), kObjectHint));
        // From here on the block belongs to the caller's pointer, even if a later check fails;
        // UserDataListDestruct frees it with the rest of the unfinished list.
        if (*text == nullptr) return false;
        if (QvStreamRead(stream, *text, uint32_t(length)) != uint32_t(length))
            return Fail("the stream ends inside a text");
        // Later code calls strlen on these texts when copying and writing them, so a missing zero
        // would send it past the end of the block.
        if ((*text)[length - 1] != '\0') return Fail("a text lacks its terminating zero");
        return true;
    }
};

// Can fail with the slot half filled. It frees nothing itself; the caller destructs the whole
// list.
bool UserDataStreamRead(Payload& in, QpUserDataArray& slot) {
    if (!in.ReadText(&slot.name, "a name runs past the sub-chunk")) return false;
    int32_t format = 0;
    int32_t numElements = 0;
    if (!in.ReadInt(&format) || !in.ReadInt(&numElements)) return false;
    if (!KnownFormat(format)) return in.Fail("an array has an unknown format");
    // Add makes no empty array, and an empty one would be a used slot without elements.
    if (numElements <= 0) return in.Fail("an array has no elements");
    // Every element needs at least four bytes, so 20 remaining bytes allow at most 5 elements. The
    // product is taken in 64 bits because 0x40000000 x 4 would wrap to 0 in 32.
    if (uint64_t(numElements) * kStreamElementBytes > in.left)
        return in.Fail("an array's element count runs past the sub-chunk");
    // Format and count are set before the data is read, because UserDataDestruct needs both to
    // find the texts if reading stops midway.
    slot.format = QpUserDataFormat(format);
    slot.numElements = numElements;
    const size_t bytes = size_t(numElements) * MemoryElementBytes(slot.format);
    slot.data = QvMalloc(uint32_t(bytes), kObjectHint);
    if (slot.data == nullptr) return false;
    // Texts not reached before a failure must be null, or the clean-up would free stray pointers.
    std::memset(slot.data, 0, bytes);
    const uint32_t streamBytes = uint32_t(numElements) * kStreamElementBytes;
    switch (slot.format) {
    case qpINTUSERDATA:
        return in.Take(streamBytes, "elements run past the sub-chunk") &&
               QvStreamReadInt32(in.stream, static_cast<int32_t*>(slot.data), streamBytes);
    case qpREALUSERDATA:
        return in.Take(streamBytes, "elements run past the sub-chunk") &&
               QvStreamReadReal(in.stream, static_cast<float*>(slot.data), streamBytes);
    default: {
        char** texts = static_cast<char**>(slot.data);
        // Each text is checked against the remaining bytes by itself, as the test above covers
        // only the length fields.
        for (int32_t i = 0; i < numElements; ++i)
            if (!in.ReadText(&texts[i], "a text runs past the sub-chunk")) return false;
        return true;
    }
    }
}

// Reads into a list of its own and puts it in place only when the whole
// sub-chunk was read, so a bad record leaves the object's arrays as they were.
bool UserDataListStreamRead(QvStream* stream, int32_t length, QpUserDataList* list) {
    // A negative length is treated as an empty payload, so the first ReadInt fails.
    Payload in{stream, uint32_t(length < 0 ? 0 : length)};
    int32_t count = 0;
    if (!in.ReadInt(&count)) return false;
    // Bounds the slot allocation by the payload. A sub-chunk of 28 bytes has 24 left after the
    // count, enough for at most 2 arrays of 12 bytes.
    if (count < 0 || uint64_t(count) * kRecordHeadBytes > in.left)
        return in.Fail("the array count runs past the sub-chunk");
    QpUserDataList read{count, NewSlots(count)};
    // NewSlots also gives null for a count of 0, which is a valid, empty list and not a failure.
    if (count > 0 && read.userData == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!UserDataStreamRead(in, read.userData[i])) {
            UserDataListDestruct(&read);
            return false;
        }
    }
    // The old arrays go only now that nothing can fail any more. The slot array then passes to the
    // object's list, so read must not be destructed.
    UserDataListDestruct(list);
    *list = read;
    return true;
}

// --- Extension callbacks --------------------------------------------------

void* UserDataOpen(void* instance, int32_t, int32_t) {
    ++g_userData.numInstances;
    return instance;
}

void* UserDataClose(void* instance, int32_t, int32_t) {
    --g_userData.numInstances;
    return instance;
}

// The list memory holds nothing valid yet, so it is overwritten and not destructed. The other
// callbacks depend on this having run.
void* UserDataObjectConstruct(void* object, int32_t offset, int32_t) {
    *ListAt(object, offset) = QpUserDataList{0, nullptr};
    return object;
}

void* UserDataObjectDestruct(void* object, int32_t offset, int32_t) {
    UserDataListDestruct(ListAt(object, offset));
    return object;
}

// The destination must already be constructed, since its own arrays are freed first. If memory
// runs out, it is left with an empty list and null is returned.
void* UserDataObjectCopy(void* destination, const void* source, int32_t offset, int32_t) {
    QpUserDataList* to = ListAt(destination, offset);
    const QpUserDataList* from = ListAt(source, offset);
    UserDataListDestruct(to);
    if (from->numElements == 0) return destination;
    to->userData = NewSlots(from->numElements);
    if (to->userData == nullptr) return nullptr;
    // Set once the slots exist and before they are filled, so that the destruct on failure visits
    // all of them.
    to->numElements = from->numElements;
    for (int32_t i = 0; i < from->numElements; ++i) {
        if (!UserDataCopy(to->userData[i], from->userData[i])) {
            UserDataListDestruct(to);
            return nullptr;
        }
    }
    return destination;
}

// Null tells the caller that reading failed; the object then still has the arrays it had before.
QvStream* UserDataObjectStreamRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    return UserDataListStreamRead(stream, length, ListAt(object, offset)) ? stream : nullptr;
}

QvStream* UserDataObjectStreamWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    return UserDataListStreamWrite(stream, ListAt(object, offset));
}

int32_t UserDataObjectGetSize(const void* object, int32_t offset, int32_t) {
    return UserDataListGetSize(ListAt(object, offset));
}

// All seven object types register through functions of these two shapes, which lets one table and
// one loop attach them.
typedef int32_t (*RegisterFn)(int32_t, uint32_t, QvPluginConstructCB, QvPluginDestructCB, QvPluginCopyCB);
typedef int32_t (*RegisterStreamFn)(uint32_t, QvPluginReadCB, QvPluginWriteCB, QvPluginGetSizeCB);

struct Registration {
    RegisterFn extension;
    RegisterStreamFn stream;
};

// In attach order, one entry per ObjectKind.
const Registration kRegistrations[kNumKinds] = {
    {QpGeometryRegisterPlugin, QpGeometryRegisterPluginStream},
    {QpWorldSectorRegisterPlugin, QpWorldSectorRegisterPluginStream},
    {QvFrameRegisterPlugin, QvFrameRegisterPluginStream},
    {QvCameraRegisterPlugin, QvCameraRegisterPluginStream},
    {QpLightRegisterPlugin, QpLightRegisterPluginStream},
    {QpMaterialRegisterPlugin, QpMaterialRegisterPluginStream},
    {QvTextureRegisterPlugin, QvTextureRegisterPluginStream},
};

// Null until the type is attached. The public calls check for this before they touch an object's
// list.
QpUserDataList* ListOf(const void* object, ObjectKind kind) {
    const int32_t offset = g_userData.offsets[kind];
    return offset >= 0 ? ListAt(object, offset) : nullptr;
}

}  // namespace

// Stops at the first registration that fails. Types handled before it keep their offsets, and the
// others have none set by this call.
bool QpUserDataPluginAttach() {
    // Size 0: the engine instance gets no extra data, and the registration serves only to count
    // instances.
    if (QvEngineRegisterPlugin(0, qpUSERDATAPLUGINID, UserDataOpen, UserDataClose) < 0) return false;
    for (int32_t kind = 0; kind < kNumKinds; ++kind) {
        g_userData.offsets[kind] = -1;
        const int32_t offset = kRegistrations[kind].extension(sizeof(QpUserDataList), qpUSERDATAPLUGINID,
                                                              UserDataObjectConstruct, UserDataObjectDestruct,
                                                              UserDataObjectCopy);
        if (offset < 0) return false;
        if (kRegistrations[kind].stream(qpUSERDATAPLUGINID, UserDataObjectStreamRead, UserDataObjectStreamWrite,
                                        UserDataObjectGetSize) < 0)
            return false;
        // Stored only after both the extension and its stream callbacks are registered, so a type
        // that is half attached still counts as unattached.
        g_userData.offsets[kind] = offset;
    }
    return true;
}

// Strings also report 4, which is their length field in the stream and not their size in memory;
// MemoryElementBytes handles that difference.
int32_t QpUserDataGetFormatSize(QpUserDataFormat format) { return KnownFormat(format) ? 4 : 0; }

// The four calls of one object type; `word` is the object's name in reports.
#define QPUSERDATA_DEFINE(Prefix, Type, kind, word)                                                           \
    int32_t Prefix##AddUserDataArray(Type* word, const char* name, QpUserDataFormat format,                   \
                                     int32_t numElements) {                                                   \
        QVCHECK(word, -1);                                                                                    \
        QpUserDataList* list = ListOf(word, kind);                                                            \
        QVCHECK(list, -1);                                                                                    \
        return UserDataListAddElement(list, name, format, numElements);                                       \
    }                                                                                                         \
    Type* Prefix##RemoveUserDataArray(Type* word, int32_t index) {                                            \
        QVCHECK(word, nullptr);                                                                               \
        QpUserDataList* list = ListOf(word, kind);                                                            \
        QVCHECK(list, word);                                                                                  \
        UserDataListRemoveElement(list, index);                                                               \
        return word;                                                                                          \
    }                                                                                                         \
    int32_t Prefix##GetUserDataArrayCount(const Type* word) {                                                 \
        QVCHECK(word, 0);                                                                                     \
        return UserDataListGetNumElements(ListOf(word, kind));                                                \
    }                                                                                                         \
    QpUserDataArray* Prefix##GetUserDataArray(const Type* word, int32_t index) {                              \
        QVCHECK(word, nullptr);                                                                               \
        const QpUserDataList* list = ListOf(word, kind);                                                      \
        QVCHECK(list, nullptr);                                                                               \
        if (index < 0 || index >= list->numElements) return nullptr;                                          \
        return &list->userData[index];                                                                        \
    }

// Removing returns the object even when the index was refused. The array getter accepts any slot
// index, so it can return a free slot, with null data and the NA format, beyond the reported
// count. Its pointer refers to the slot, not to one particular array: a removal can put another
// array there, and an add that grows the list makes the pointer invalid.
QPUSERDATA_DEFINE(QpGeometry, QpGeometry, kGeometry, geometry)
QPUSERDATA_DEFINE(QpWorldSector, QpWorldSector, kSector, sector)
QPUSERDATA_DEFINE(QvFrame, QvFrame, kFrame, frame)
QPUSERDATA_DEFINE(QvCamera, QvCamera, kCamera, camera)
QPUSERDATA_DEFINE(QpLight, QpLight, kLight, light)
QPUSERDATA_DEFINE(QpMaterial, QpMaterial, kMaterial, material)
QPUSERDATA_DEFINE(QvTexture, QvTexture, kTexture, texture)
#undef QPUSERDATA_DEFINE

const char* QpUserDataArrayGetName(const QpUserDataArray* userData) {
    QVCHECK(userData, nullptr);
    // Null for an array that was added or read without a name. The text still belongs to the
    // array.
    return userData->name;
}

QpUserDataFormat QpUserDataArrayGetFormat(const QpUserDataArray* userData) {
    QVCHECK(userData, qpNAUSERDATAFORMAT);
    return userData->format;
}

int32_t QpUserDataArrayGetNumElements(const QpUserDataArray* userData) {
    QVCHECK(userData, 0);
    return userData->numElements;
}

// One check of the element accessors: the array, the index and the format.
#define QPUSERDATA_ELEMENT_CHECK(wanted, ...)                                                                 \
    QVCHECK(userData, __VA_ARGS__);                                                                           \
    QVCHECK(index >= 0 && index < userData->numElements, __VA_ARGS__);                                        \
    QVCHECK(userData->format == wanted && userData->data, __VA_ARGS__)

// A bad index or another format gives 0, which looks the same as a stored 0; callers that need to
// know check the format and count first.
int32_t QpUserDataArrayGetInt(const QpUserDataArray* userData, int32_t index) {
    QPUSERDATA_ELEMENT_CHECK(qpINTUSERDATA, 0);
    return static_cast<const int32_t*>(userData->data)[index];
}

float QpUserDataArrayGetReal(const QpUserDataArray* userData, int32_t index) {
    QPUSERDATA_ELEMENT_CHECK(qpREALUSERDATA, 0.0f);
    return static_cast<const float*>(userData->data)[index];
}

// Null stands for an element that was never set as well as for a refused request. The text belongs
// to the array and lasts until the element is set again or the array is released.
const char* QpUserDataArrayGetString(const QpUserDataArray* userData, int32_t index) {
    QPUSERDATA_ELEMENT_CHECK(qpSTRINGUSERDATA, nullptr);
    return static_cast<char* const*>(userData->data)[index];
}

// A wrong index or format leaves the array unchanged; integers are not converted for a real array.
void QpUserDataArraySetInt(QpUserDataArray* userData, int32_t index, int32_t value) {
    QPUSERDATA_ELEMENT_CHECK(qpINTUSERDATA);
    static_cast<int32_t*>(userData->data)[index] = value;
}

void QpUserDataArraySetReal(QpUserDataArray* userData, int32_t index, float value) {
    QPUSERDATA_ELEMENT_CHECK(qpREALUSERDATA);
    static_cast<float*>(userData->data)[index] = value;
}

// Stores its own copy, so the caller keeps ownership of text. Passing null clears the element.
void QpUserDataArraySetString(QpUserDataArray* userData, int32_t index, const char* text) {
    QPUSERDATA_ELEMENT_CHECK(qpSTRINGUSERDATA);
    char** texts = static_cast<char**>(userData->data);
    if (texts[index] != nullptr) QvFree(texts[index]);
    texts[index] = CopyText(text, kStringHint);
}
