#pragma once

// The model behind physics data: member types, member and support-function
// records of the class records, data records (native structs with native
// pointers), packets, the string pool, the name and pointer registries, and
// the memory stream reader the readers run over.
//
// Threads: main thread only, like the rest of the kit. Failures: lookups
// answer found or not found; registering a second object under one name is
// refused (false, reported).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics/kitbase.h"
#include "platform/physics/kitmath.h"

namespace PhysicsKit {

// ---- member types ----

// Types as the data numbers them; each has one native form in a record and
// one encoding in a stream (see docs/physics/data-format.md).
enum MemberType : int32_t {
    kTypeVoid = 0,
    kTypeBool = 1,        // bool
    kTypeInt32 = 7,       // int32_t
    kTypeUint32 = 8,      // uint32_t
    kTypeEnum = 9,        // int32_t
    kTypeReal = 11,       // float
    kTypeVector4 = 12,    // Vector4
    kTypeQuaternion = 13, // Quaternion
    kTypeRotation = 14,   // Rotation
    kTypeTransform = 16,  // Transform
    kTypePointer = 18,    // ReferencedObject* (no reference held by the record)
    kTypeArray = 19,      // RecordArray of the element type
    kTypeStruct = 21,     // the element class's record, inline
    kTypeString = 22,     // char*, owned by the record
};

struct ClassMember {
    const char* name;
    MemberType type;
    MemberType elementType;           // arrays only
    const ClassInfo* elementClass;    // pointer targets (null: any class), structs
    size_t offset;                    // offsetof in the record
};

// An array in a record: elements of its member's element type, owned by the
// record (freed by FreeRecord).
struct RecordArray {
    void* data = nullptr;
    int32_t size = 0;

    template <typename T>
    T* As() const { return static_cast<T*>(data); }
};

// The five support functions, in this order in every table.
struct ClassFunctions {
    // A new object from a record, holding its creation reference; null, with
    // the reason in `error`, when the record fails the class's own checks.
    ReferencedObject* (*create)(const void* record, std::string& error);
    // A default record built in place in recordSize bytes.
    void (*constructRecord)(void* memory);
    // Frees what a record owns (its arrays and strings).
    void (*destroyRecord)(void* record);
    // Fills a constructed record from a live object.
    void (*write)(const ReferencedObject& object, void* record);
    // Copies a record's values into an existing object, as far as the class
    // lets them change (a shape fixed at construction takes none).
    void (*apply)(ReferencedObject& object, const void* record);
    // The class's own checks on a record (an index past its vertices, say),
    // run before anything is created; null when there are none. Looks only
    // at whether a pointer is null, never through it.
    bool (*check)(const void* record, std::string& error);
};

// Native size of one member or array element of `type`.
size_t NativeSize(MemberType type, const ClassInfo* elementClass);
// Allocates an array of `count` zeroed elements (count 0: no block).
void AllocateArray(RecordArray& array, size_t count, size_t elementSize);
// Frees every array and string a record of `info` owns, members of inline
// and arrayed structs included, leaving them empty.
void FreeRecord(const ClassInfo& info, void* record);
// Support-function helpers shared by the class records: a default record
// built in place, a record's owned storage freed, and an array filled with
// a copy of `count` values.
template <typename R>
void ConstructRecord(void* memory) {
    new (memory) R();
}
template <const ClassInfo& I>
void DestroyRecord(void* record) {
    FreeRecord(I, record);
}
template <typename T>
void CopyToArray(RecordArray& array, const T* values, size_t count) {
    AllocateArray(array, count, sizeof(T));
    for (size_t i = 0; i < count; ++i) array.As<T>()[i] = values[i];
}

// A record of the class in its own zeroed storage, constructed by the class
// and destroyed (then freed) when the holder goes.
class RecordBuffer {
public:
    explicit RecordBuffer(const ClassInfo& info);
    ~RecordBuffer();
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    void* Get() const { return m_record; }

private:
    const ClassInfo& m_info;
    void* m_record;
};

// Sets `dst` to a copy of `text` (null or empty: null), freeing what it held.
void AssignString(char*& dst, const char* text);

// ---- objects that only data refers to ----

// Precomputed tree code from a raw packet: the data block it took over. Kept
// for its users, never used: the layer builds trees from collections.
class BvTreeCode : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    BvTreeCode(std::unique_ptr<uint8_t[]> data, uint32_t size)
        : m_data(std::move(data)), m_size(size) {}
    const uint8_t* GetData() const { return m_data.get(); }
    uint32_t GetSize() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size;
};

// The stand-ins that a read session registers before any data: a body
// deactivator that never deactivates (the session's own) and the zero vector
// (shared, never owned).
class FakeRigidBodyDeactivator : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassDeactivator)
};

class ZeroVector : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassSingleton)
public:
    // The one instance; it is never freed through its references.
    static ZeroVector& Get();
    const Vector4& Value() const { return m_value; }

private:
    ZeroVector() = default;
    Vector4 m_value;
};

// ---- packets ----

// One unit of a stream: an object (its class name as info and its member
// bytes as data) or raw bytes with an info text.
class Packet : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    enum Type : int32_t { RAW = 1, OBJECT = 2 };
    Packet(Type type, const char* name, const char* info, std::unique_ptr<uint8_t[]> data,
           uint32_t size)
        : m_type(type), m_name(name), m_info(info), m_data(std::move(data)), m_size(size) {}
    Type GetType() const { return m_type; }
    // Texts of the reader's string pool: valid while the pool lives.
    const char* GetName() const { return m_name; }
    const char* GetInfo() const { return m_info; }
    uint32_t GetSize() const { return m_size; }
    const uint8_t* GetData() const { return m_data.get(); }
    // Hands the data block over; the packet holds none afterwards.
    std::unique_ptr<uint8_t[]> DetachData() { return std::move(m_data); }

private:
    Type m_type;
    const char* m_name;
    const char* m_info;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size;
};

// Keeps one copy of every text given to it, for as long as it lives.
class StringPool {
public:
    const char* Intern(const std::string& text);

private:
    std::unordered_set<std::string> m_texts;
};

// ---- registries ----

// Name to object. An owned entry holds a reference on its object; an external
// one does not. Entries keep the order they were added in.
class PointerRegistry : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    PointerRegistry() = default;
    ~PointerRegistry() override;
    // Refused (false, reported) for an empty name, a null object or a name
    // already registered.
    bool Register(const char* name, ReferencedObject* object, bool owned);
    // True and the object when the name is registered; false and null otherwise.
    bool Find(const char* name, ReferencedObject*& object) const;
    // The name an object is registered under, or null.
    const char* GetName(const ReferencedObject* object) const;
    // The owned objects, in order.
    void GetOwnObjects(std::vector<ReferencedObject*>& out) const;
    // Every entry's object, in order.
    void GetAllObjects(std::vector<ReferencedObject*>& out) const;
    // Entries by index, in order (for writing a registry back out).
    size_t GetEntryCount() const { return m_entries.size(); }
    const char* GetEntryName(size_t i) const { return m_entries[i].name.c_str(); }
    ReferencedObject* GetEntryObject(size_t i) const { return m_entries[i].object; }
    bool IsEntryOwned(size_t i) const { return m_entries[i].owned; }

private:
    struct Entry {
        std::string name;
        ReferencedObject* object;
        bool owned;
    };
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_byName;
    std::unordered_map<const ReferencedObject*, size_t> m_byObject;  // its first entry
};

// Class records by name, and named objects (a pointer registry of its own).
class NameRegistry {
public:
    NameRegistry();
    ~NameRegistry();
    NameRegistry(const NameRegistry&) = delete;
    NameRegistry& operator=(const NameRegistry&) = delete;
    // Refused (false, reported) for a class without a data record or a name
    // already taken by another record.
    bool RegisterClass(const ClassInfo& info);
    const ClassInfo* FindClass(const char* name) const;
    // A named object (owned: the registry holds a reference). A world also
    // registers its fixed body under the world's name + "_FIXED_RIGID_BODY".
    bool RegisterObject(const char* name, ReferencedObject* object, bool owned);
    PointerRegistry& GetObjects() { return *m_objects; }

private:
    std::unordered_map<std::string, const ClassInfo*> m_classes;
    PointerRegistry* m_objects;
};

// Registers the layer's classes (shapes, body, phantoms, filter, world,
// constraints) by name, then the static classes below.
void RegisterLayerClasses(NameRegistry& registry);

// Classes defined above the layer that every registry must know (an action of
// the game that physics data may hold). A static object adds its class before
// main and removes it at exit; adding a record twice keeps one entry.
void AddStaticClass(const ClassInfo& info);
void RemoveStaticClass(const ClassInfo& info);

// The name a world's fixed body is registered under.
std::string FixedBodyName(const char* worldName);

// ---- streams ----

// Reads a caller's buffer in place: the buffer is neither copied nor freed
// and must outlive the reader.
class MemoryStreamReader : public StreamReader {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    MemoryStreamReader(const void* buffer, size_t size)
        : m_data(static_cast<const uint8_t*>(buffer)), m_size(buffer != nullptr ? size : 0) {}
    size_t Read(void* buffer, size_t bytes) override;
    // Valid when it has a buffer with data in it.
    bool IsOk() const override { return m_data != nullptr && m_size > 0; }
    // The bytes not yet read, for readers that parse in place.
    const uint8_t* Remaining() const { return m_data + m_position; }
    size_t RemainingSize() const { return m_size - m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// A writer into memory, for tools and tests.
class MemoryStreamWriter : public StreamWriter {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    size_t Write(const void* buffer, size_t bytes) override;
    void Flush() override {}
    bool IsOk() const override { return true; }
    const std::vector<uint8_t>& GetData() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

}  // namespace PhysicsKit
