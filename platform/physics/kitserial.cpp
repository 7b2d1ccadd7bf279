// Records, registries, the string pool and the memory streams of physics data.
#include "platform/physics/kitserial.h"

#include <cstring>
#include <new>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

const ClassInfo BvTreeCode::s_class = {"BvTreeCode", &ReferencedObject::s_class};
const ClassInfo FakeRigidBodyDeactivator::s_class = {"FakeRigidBodyDeactivator",
                                                     &ReferencedObject::s_class};
const ClassInfo ZeroVector::s_class = {"ZeroVector", &ReferencedObject::s_class};
const ClassInfo Packet::s_class = {"Packet", &ReferencedObject::s_class};
const ClassInfo PointerRegistry::s_class = {"PointerRegistry", &ReferencedObject::s_class};
const ClassInfo MemoryStreamReader::s_class = {"MemoryStreamReader", &StreamReader::s_class};
const ClassInfo MemoryStreamWriter::s_class = {"MemoryStreamWriter", &StreamWriter::s_class};

ZeroVector& ZeroVector::Get() {
    // Lives for the program; its count never reaches zero, so it is never freed.
    static ZeroVector zero;
    return zero;
}

// ---- records ----

size_t NativeSize(MemberType type, const ClassInfo* elementClass) {
    switch (type) {
        case kTypeBool: return sizeof(bool);
        case kTypeInt32:
        case kTypeEnum: return sizeof(int32_t);
        case kTypeUint32: return sizeof(uint32_t);
        case kTypeReal: return sizeof(float);
        case kTypeVector4: return sizeof(Vector4);
        case kTypeQuaternion: return sizeof(Quaternion);
        case kTypeRotation: return sizeof(Rotation);
        case kTypeTransform: return sizeof(Transform);
        case kTypePointer: return sizeof(ReferencedObject*);
        case kTypeArray: return sizeof(RecordArray);
        case kTypeStruct: return elementClass != nullptr ? elementClass->recordSize : 0;
        case kTypeString: return sizeof(char*);
        default: return 0;
    }
}

void AllocateArray(RecordArray& array, size_t count, size_t elementSize) {
    array.data = nullptr;
    array.size = int32_t(count);
    if (count == 0 || elementSize == 0) return;
    array.data = ::operator new(count * elementSize);
    std::memset(array.data, 0, count * elementSize);
}

namespace {

void FreeMembers(const ClassInfo& info, uint8_t* record, int depth);

void FreeValue(MemberType type, MemberType elementType, const ClassInfo* elementClass,
               uint8_t* at, int depth) {
    if (depth > 16) return;  // class records are ours; this only guards a cycle
    if (type == kTypeString) {
        char*& text = *reinterpret_cast<char**>(at);
        delete[] text;
        text = nullptr;
    } else if (type == kTypeStruct && elementClass != nullptr) {
        FreeMembers(*elementClass, at, depth + 1);
    } else if (type == kTypeArray) {
        RecordArray& array = *reinterpret_cast<RecordArray*>(at);
        if (array.data != nullptr && (elementType == kTypeString || elementType == kTypeStruct)) {
            const size_t step = NativeSize(elementType, elementClass);
            for (int32_t i = 0; i < array.size; ++i) {
                FreeValue(elementType, kTypeVoid, elementClass,
                          static_cast<uint8_t*>(array.data) + size_t(i) * step, depth + 1);
            }
        }
        ::operator delete(array.data);
        array.data = nullptr;
        array.size = 0;
    }
}

void FreeMembers(const ClassInfo& info, uint8_t* record, int depth) {
    for (int32_t i = 0; i < info.memberCount; ++i) {
        const ClassMember& m = info.members[i];
        FreeValue(m.type, m.elementType, m.elementClass, record + m.offset, depth);
    }
}

}  // namespace

void FreeRecord(const ClassInfo& info, void* record) {
    if (record != nullptr) FreeMembers(info, static_cast<uint8_t*>(record), 0);
}

RecordBuffer::RecordBuffer(const ClassInfo& info) : m_info(info) {
    m_record = ::operator new(info.recordSize > 0 ? info.recordSize : 1);
    std::memset(m_record, 0, info.recordSize);
    if (info.functions != nullptr) info.functions->constructRecord(m_record);
}

RecordBuffer::~RecordBuffer() {
    if (m_info.functions != nullptr) {
        m_info.functions->destroyRecord(m_record);
    } else {
        FreeRecord(m_info, m_record);
    }
    ::operator delete(m_record);
}

void AssignString(char*& dst, const char* text) {
    delete[] dst;
    dst = nullptr;
    if (text == nullptr || *text == '\0') return;
    const size_t n = std::strlen(text);
    dst = new char[n + 1];
    std::memcpy(dst, text, n + 1);
}

// ---- string pool ----

const char* StringPool::Intern(const std::string& text) {
    return m_texts.insert(text).first->c_str();
}

// ---- registries ----

PointerRegistry::~PointerRegistry() {
    // Later entries may hold references on earlier ones: let go newest first.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->owned) it->object->RemoveReference();
    }
}

bool PointerRegistry::Register(const char* name, ReferencedObject* object, bool owned) {
    KIT_CHECK(name != nullptr && *name != '\0', false, kReportBadArgument);
    KIT_CHECK(object != nullptr, false, kReportNullObject);
    KIT_CHECK(m_byName.find(name) == m_byName.end(), false, kReportBadArgument);
    if (owned) object->AddReference();
    m_byName.emplace(name, m_entries.size());
    m_byObject.emplace(object, m_entries.size());
    m_entries.push_back(Entry{name, object, owned});
    return true;
}

bool PointerRegistry::Find(const char* name, ReferencedObject*& object) const {
    object = nullptr;
    if (name == nullptr) return false;
    const auto it = m_byName.find(name);
    if (it == m_byName.end()) return false;
    object = m_entries[it->second].object;
    return true;
}

const char* PointerRegistry::GetName(const ReferencedObject* object) const {
    const auto it = m_byObject.find(object);
    return it != m_byObject.end() ? m_entries[it->second].name.c_str() : nullptr;
}

void PointerRegistry::GetOwnObjects(std::vector<ReferencedObject*>& out) const {
    for (const Entry& e : m_entries) {
        if (e.owned) out.push_back(e.object);
    }
}

void PointerRegistry::GetAllObjects(std::vector<ReferencedObject*>& out) const {
    for (const Entry& e : m_entries) out.push_back(e.object);
}

std::string FixedBodyName(const char* worldName) {
    return std::string(worldName != nullptr ? worldName : "") + "_FIXED_RIGID_BODY";
}

NameRegistry::NameRegistry() {
    NestedAllocations nested;  // a registry that could not hold objects would be of no use
    m_objects = new PointerRegistry();
}

NameRegistry::~NameRegistry() { m_objects->RemoveReference(); }

bool NameRegistry::RegisterClass(const ClassInfo& info) {
    KIT_CHECK(info.functions != nullptr && info.recordSize > 0, false, kReportBadArgument);
    const auto it = m_classes.find(info.name);
    if (it != m_classes.end()) {
        KIT_CHECK(it->second == &info, false, kReportBadArgument);
        return true;
    }
    m_classes.emplace(info.name, &info);
    return true;
}

const ClassInfo* NameRegistry::FindClass(const char* name) const {
    if (name == nullptr) return nullptr;
    const auto it = m_classes.find(name);
    return it != m_classes.end() ? it->second : nullptr;
}

bool NameRegistry::RegisterObject(const char* name, ReferencedObject* object, bool owned) {
    if (!m_objects->Register(name, object, owned)) return false;
    if (object->GetClass().IsA(World::s_class)) {
        RigidBody* fixed = static_cast<World*>(object)->GetFixedBody();
        if (fixed != nullptr) m_objects->Register(FixedBodyName(name).c_str(), fixed, owned);
    }
    return true;
}

// ---- streams ----

size_t MemoryStreamReader::Read(void* buffer, size_t bytes) {
    const size_t n = bytes < RemainingSize() ? bytes : RemainingSize();
    if (n > 0) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

size_t MemoryStreamWriter::Write(const void* buffer, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    m_data.insert(m_data.end(), p, p + bytes);
    return bytes;
}

}  // namespace PhysicsKit
