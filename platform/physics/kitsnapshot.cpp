// Saving a world with everything it refers to, in dependency order.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/physics/kitinternal.h"
#include "platform/physics/kitpacket.h"
#include "platform/physics/kitworld.h"

namespace PhysicsKit {

namespace {

// The class whose record an object is written through: its own or the
// nearest it derives from that has one; null when none has.
const ClassInfo* StorableClass(const ReferencedObject& object) {
    for (const ClassInfo* c = &object.GetClass(); c != nullptr; c = c->parent)
        if (c->functions != nullptr) return c;
    return nullptr;
}

// One pointer of a record, and the array it sits in (null for a member).
struct Reference {
    ReferencedObject** slot;
    RecordArray* array;
};

// Every non-null pointer of a record of `info`: pointer members and arrays,
// inside inline and arrayed structs too. Struct nesting comes from the class
// records, never from data, so the walk is bounded by them.
void CollectReferences(const ClassInfo& info, uint8_t* record, std::vector<Reference>& out) {
    for (int32_t i = 0; i < info.memberCount; ++i) {
        const ClassMember& m = info.members[i];
        uint8_t* at = record + m.offset;
        if (m.type == kTypePointer) {
            auto** slot = reinterpret_cast<ReferencedObject**>(at);
            if (*slot != nullptr) out.push_back({slot, nullptr});
        } else if (m.type == kTypeStruct && m.elementClass != nullptr) {
            CollectReferences(*m.elementClass, at, out);
        } else if (m.type == kTypeArray) {
            auto& array = *reinterpret_cast<RecordArray*>(at);
            if (m.elementType == kTypePointer) {
                for (int32_t k = 0; k < array.size; ++k) {
                    ReferencedObject** slot = &array.As<ReferencedObject*>()[k];
                    if (*slot != nullptr) out.push_back({slot, &array});
                }
            } else if (m.elementType == kTypeStruct && m.elementClass != nullptr) {
                const size_t step = NativeSize(kTypeStruct, m.elementClass);
                for (int32_t k = 0; k < array.size; ++k)
                    CollectReferences(*m.elementClass, array.As<uint8_t>() + size_t(k) * step, out);
            }
        }
    }
}

// The nulls left by entries taken out of an array close up.
void Compact(RecordArray& array) {
    auto* items = array.As<ReferencedObject*>();
    int32_t kept = 0;
    for (int32_t k = 0; k < array.size; ++k)
        if (items[k] != nullptr) items[kept++] = items[k];
    array.size = kept;
}

enum class Mark : uint8_t { Open, Written, LeftOut };

// An object whose references are being written first.
struct Pending {
    const ReferencedObject* object;
    const ClassInfo* info;
    std::unique_ptr<RecordBuffer> record;
    std::vector<Reference> references;
    size_t next = 0;
    bool cyclic = false;
};

class WorldSaver {
public:
    WorldSaver(PacketWriter& writer, const World& world, std::vector<std::string>& skipped)
        : m_writer(writer), m_world(world), m_skipped(skipped) {}

    // Depth comes from the data (shapes within shapes): an explicit stack.
    bool Save(const char* worldName) {
        if (!Visit(m_world)) return false;
        while (!m_stack.empty()) {
            Pending& top = m_stack.back();
            if (top.next < top.references.size()) {
                const ReferencedObject* child = *top.references[top.next].slot;
                const auto it = m_marks.find(child);
                if (it == m_marks.end()) {
                    if (!Visit(*child)) return false;
                    continue;  // settled when it is popped; this reference is looked at again
                }
                if (it->second == Mark::Open) top.cyclic = true;
                ++top.next;
                continue;
            }
            Pending done = std::move(m_stack.back());
            m_stack.pop_back();
            if (!Finish(done, worldName)) return false;
        }
        return true;
    }

private:
    void LeaveOut(const ReferencedObject& object, const char* why) {
        m_marks[&object] = Mark::LeftOut;
        m_skipped.push_back(std::string(object.GetClass().name) + ": " + why);
    }

    std::string NextName(const ReferencedObject& object) {
        return std::string(object.GetClass().name) + "_" + std::to_string(++m_count);
    }

    // Writes what has no references at once; opens the rest.
    bool Visit(const ReferencedObject& object) {
        const ClassInfo& cls = object.GetClass();
        if (cls.IsA(BvTreeCode::s_class)) {
            const auto& code = static_cast<const BvTreeCode&>(object);
            const std::string name = NextName(object);
            if (!m_writer.WriteRaw(name.c_str(), kTreeCodeInfo, code.GetData(), code.GetSize())) return false;
            m_writer.AddExternal(name.c_str(), &object);
            m_marks[&object] = Mark::Written;
            return true;
        }
        // Named by the world only once the world is read, after whatever
        // refers to it.
        if (cls.IsA(RigidBody::s_class) && static_cast<const RigidBody&>(object).IsFixedBodyOfWorld()) {
            LeaveOut(object, "the world's fixed body");
            return true;
        }
        const ClassInfo* info = StorableClass(object);
        if (info == nullptr) {
            LeaveOut(object, "its class has no record");
            return true;
        }
        Pending pending{&object, info, std::make_unique<RecordBuffer>(*info), {}};
        info->functions->write(object, pending.record->Get());
        CollectReferences(*info, static_cast<uint8_t*>(pending.record->Get()), pending.references);
        m_marks[&object] = Mark::Open;
        m_stack.push_back(std::move(pending));
        return true;
    }

    // Every reference is settled: the object is written whole, or left out.
    bool Finish(Pending& done, const char* worldName) {
        const bool isWorld = done.object == &m_world;
        bool whole = !done.cyclic;
        for (const Reference& r : done.references) {
            if (m_marks[*r.slot] != Mark::LeftOut) continue;
            if (!isWorld) whole = false;
            *r.slot = nullptr;
        }
        if (!whole) {
            LeaveOut(*done.object, done.cyclic ? "it refers to itself" : "it refers to an object left out");
            return true;
        }
        for (const Reference& r : done.references)
            if (r.array != nullptr) Compact(*r.array);
        const std::string name = isWorld ? std::string(worldName) : NextName(*done.object);
        if (!m_writer.WriteRecord(name.c_str(), *done.info, done.record->Get(), *done.object)) return false;
        m_marks[done.object] = Mark::Written;
        return true;
    }

    PacketWriter& m_writer;
    const World& m_world;
    std::vector<std::string>& m_skipped;
    std::unordered_map<const ReferencedObject*, Mark> m_marks;
    std::vector<Pending> m_stack;
    uint32_t m_count = 0;
};

}  // namespace

bool WriteWorld(PacketWriter& writer, const World& world, const char* worldName, std::vector<std::string>& skipped) {
    KIT_CHECK(worldName != nullptr && *worldName != '\0', false, kReportBadArgument);
    return WorldSaver(writer, world, skipped).Save(worldName);
}

}  // namespace PhysicsKit
