// Binding handles and running the subscribers of published interfaces.
#include "kori/koriinterface.h"

#include <cstdio>

namespace Kori {
namespace {

// Guards the Fast methods, which touch shared lists without locking. It only tests that the lock
// count is at least 1, so the caller must have called System::Lock first.
void RequireLock(const char* operation) {
    if (System::LockCount() < 1) KORI_ABORT("%s - CALLED IN UNLOCKED STATE.", operation);
}

// Runs a Fast method between Lock and Unlock, so the lock count test inside it passes. Arguments
// are taken by value, so an InterfaceId is copied while handles, nodes and instances travel as
// pointers.
template <class Fn, class... Args>
int32_t Locked(Fn fn, Args... args) {
    System::Lock();
    const int32_t result = fn(args...);
    System::Unlock();
    return result;
}

// Links the caller's own node at the head without copying it. The node must stay in place until it
// is removed, and it can be in one list at a time because it has a single pair of links.
// Subscribers therefore run newest first: after inserting A then B, the order is B, A.
void Insert(Subscriber*& head, Subscriber* node) {
    node->previous = nullptr;
    node->next = head;
    if (head != nullptr) head->previous = node;
    head = node;
}

// Unlinks in constant time. A node with no previous link moves the head only if it is the head, so
// a node that is in no list and has null links changes nothing.
void Remove(Subscriber*& head, Subscriber* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else if (head == node)
        head = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    // Cleared links let the node be removed again harmlessly or inserted elsewhere. They also mean
    // a list walk cannot read next from a node once it is removed.
    node->next = node->previous = nullptr;
}

struct Table {
    EntryRecord* entries;
    uint16_t count;
};

// Functions, classes and globals sit in separate arrays of each definition record, so one search
// can serve all three kinds.
Table TableOf(const DefinitionRecord* file, EntryKind kind) {
    switch (kind) {
        case EntryKind::kFunction: return {file->Functions(), file->functionCount};
        case EntryKind::kClass: return {file->Classes(), file->classCount};
        case EntryKind::kGlobal: break;
    }
    return {file->Globals(), file->globalCount};
}

// Returns the first match in definition list order, or null. With sameModule, only records of the
// id's module are searched; without matchCrc, a name match is enough.
EntryRecord* Find(EntryKind kind, const InterfaceId& id, bool sameModule, bool matchCrc) {
    for (DefinitionRecord* file = System::FirstDefinition(); file != nullptr; file = file->next) {
        if (sameModule && file->moduleId != id.moduleId) continue;
        const Table table = TableOf(file, kind);
        for (uint16_t i = 0; i < table.count; ++i) {
            EntryRecord& entry = table.entries[i];
            if ((!matchCrc || entry.crc == id.crc) && entry.name == id.name) return &entry;
        }
    }
    return nullptr;
}

// Frees the instance when the last reference goes, so callers must not touch it afterwards. The
// client holds one reference and each member data or destructor subscription holds another: with
// one of each the count is 3, and the block goes only after all three are dropped.
int32_t DropReference(Class* instance) {
    if (--instance->refCount < 0) {
        KORI_ABORT("Kori::Class::DecRefInline - REFCOUNT < 0 (%i).", instance->refCount);
        return 0;  // nothing is freed twice
    }
    if (instance->refCount == 0) System::FreeFast(instance);
    return 0;
}

}  // namespace

// Handles made with new come from the System heap, so they must be deleted through the matching
// operator below.
void* InterfaceHandle::operator new(size_t size) { return System::AllocFast(static_cast<uint32_t>(size)); }
void InterfaceHandle::operator delete(void* block) { System::FreeFast(block); }

// The three handle kinds share one binding and one check, and their texts
// name them all as "*Handle".
int32_t InterfaceHandle::Bind(EntryKind kind, const InterfaceId& id) {
    // A null name is replaced before the search and the messages, so the string formatting never
    // receives a null pointer.
    const char* name = id.name != nullptr ? id.name : "";
    const InterfaceId wanted{name, id.moduleId, id.crc};
    // An entry in the id's own module wins. Other modules are tried only when it has none with the
    // same name and CRC.
    EntryRecord* entry = Find(kind, wanted, true, true);
    if (entry == nullptr) entry = Find(kind, wanted, false, true);
    if (entry != nullptr) {
        m_entry = entry;
        // The handle keeps a copy of the key to notice later changes of the entry. Negative values
        // of m_key are read as error codes, so an entry key must stay below 0x80000000 to count as
        // bound.
        m_key = static_cast<int32_t>(entry->key);
        return 0;
    }
    char text[256];
    // This third search ignores the CRC and serves only the message: it tells an interface with
    // another CRC from one that is absent. The entry it finds is never bound, and the handle keeps
    // its earlier state.
    if (const EntryRecord* other = Find(kind, wanted, false, false))
        std::snprintf(text, sizeof text,
                      "[Kori::*Handle::Set] Interface \"%s\" is incompatible (KORI CRC: %i client CRC: %i).", name,
                      other->crc, id.crc);
    else
        std::snprintf(text, sizeof text, "[Kori::*Handle::Set] Interface \"%s\" (CRC %i) not present in system.\n",
                      name, id.crc);
    if (System::GetUnmatchedInterfaceBehaviour() == 1)
        KORI_ABORT("%s", text);
    else
        std::printf("%s\n", text);
    return kNotFound;
}

// Compares the copied key with the entry's present one. If a handle was bound at key 7 and the
// entry now has key 8, the handle drops its entry and must be bound again. The entry record is
// read here, so its memory must outlast the handles bound to it.
int32_t InterfaceHandle::Check() {
    if (m_key < 0) return m_key;
    if (m_entry == nullptr) return kNoEntry;
    if (static_cast<uint32_t>(m_key) != m_entry->key) {
        std::printf("[Kori::*Handle::Valid] Expired.\n");
        m_entry = nullptr;
        m_key = kUnbound;
        return kUnbound;
    }
    return 0;
}

int32_t FunctionHandle::SetFast(FunctionHandle* handle, const InterfaceId& id) {
    RequireLock("Kori::FunctionHandle::SetFast");
    return handle->Bind(EntryKind::kFunction, id);
}
int32_t FunctionHandle::Set(FunctionHandle* handle, const InterfaceId& id) {
    return Locked(SetFast, handle, id);
}
int32_t FunctionHandle::Valid(FunctionHandle* handle) { return handle->Check(); }

int32_t ClassHandle::SetFast(ClassHandle* handle, const InterfaceId& id) {
    RequireLock("Kori::ClassHandle::SetFast");
    return handle->Bind(EntryKind::kClass, id);
}
int32_t ClassHandle::Set(ClassHandle* handle, const InterfaceId& id) { return Locked(SetFast, handle, id); }
int32_t ClassHandle::Valid(ClassHandle* handle) { return handle->Check(); }

int32_t GlobalVariableHandle::SetFast(GlobalVariableHandle* handle, const InterfaceId& id) {
    RequireLock("Kori::GlobalVariableHandle::SetFast");
    return handle->Bind(EntryKind::kGlobal, id);
}
int32_t GlobalVariableHandle::Set(GlobalVariableHandle* handle, const InterfaceId& id) {
    return Locked(SetFast, handle, id);
}
int32_t GlobalVariableHandle::Valid(GlobalVariableHandle* handle) {
    return handle->Check();
}

// Runs the subscribers with the lock held, all on the same arguments block, so each sees what
// earlier ones wrote there. A function with no subscribers answers kNotImplemented.
int32_t Function::CallFast(FunctionHandle* handle, void* arguments) {
    RequireLock("Kori::Function::CallFast");
    if (const int32_t valid = FunctionHandle::Valid(handle); valid < 0) return valid;
    Subscriber* node = handle->Entry()->subscribers;
    if (node == nullptr) return kNotImplemented;
    while (node != nullptr) {
        // Read before the callback, because a callback may unsubscribe its own node. Remove clears
        // node->next, so reading it afterwards would end the walk early.
        Subscriber* next = node->next;
        node->As<FunctionCallback>()(arguments, node->user);
        node = next;
    }
    return 0;
}
int32_t Function::SubscribeFast(FunctionHandle* handle, Subscriber* node) {
    RequireLock("Kori::Function::SubscribeFast");
    if (const int32_t valid = FunctionHandle::Valid(handle); valid < 0) return valid;
    Insert(handle->Entry()->subscribers, node);
    return 0;
}
// The handle must still be valid: with an expired one this returns before Remove, and the node
// stays linked.
int32_t Function::UnsubscribeFast(FunctionHandle* handle, Subscriber* node) {
    RequireLock("Kori::Function::UnsubscribeFast");
    if (const int32_t valid = FunctionHandle::Valid(handle); valid < 0) return valid;
    Remove(handle->Entry()->subscribers, node);
    return 0;
}
int32_t Function::Call(FunctionHandle* handle, void* arguments) { return Locked(CallFast, handle, arguments); }
int32_t Function::Subscribe(FunctionHandle* handle, Subscriber* node) { return Locked(SubscribeFast, handle, node); }
int32_t Function::Unsubscribe(FunctionHandle* handle, Subscriber* node) {
    return Locked(UnsubscribeFast, handle, node);
}

// The output is null on every failure and set only after all callbacks have run. Unlike a function
// call, creation succeeds even when the class has no constructor subscribers.
int32_t Class::CreateInstanceFast(ClassHandle* handle, void* memberData, Class** instance) {
    RequireLock("Kori::Class::CreateInstanceFast");
    *instance = nullptr;
    if (const int32_t valid = ClassHandle::Valid(handle); valid < 0) return valid;
    auto* created = static_cast<Class*>(System::AllocFast(sizeof(Class)));
    if (created == nullptr) return kOutOfMemory;
    // The block comes raw from the allocator, so each field is set here. This must precede the
    // constructors, since they may subscribe to the new instance, which changes its lists and
    // raises its count above the client's 1.
    created->entry = handle->Entry();
    created->refCount = 1;
    created->released = 0;
    created->memberData = nullptr;
    created->destructors = nullptr;
    for (Subscriber* node = handle->Entry()->subscribers; node != nullptr;) {
        Subscriber* next = node->next;
        node->As<ConstructorCallback>()(created, memberData, node->user);
        node = next;
    }
    // Runs after the constructors so that member data subscribers they added receive the initial
    // data too.
    SetMemberDataFast(created, memberData);
    *instance = created;
    return 0;
}

// The pointer is only handed to the subscribers. The instance does not store it, so a later
// subscriber learns nothing of it until the next call.
int32_t Class::SetMemberDataFast(Class* instance, void* memberData) {
    RequireLock("Kori::Class::SetMemberDataFast");
    for (Subscriber* node = instance->memberData; node != nullptr;) {
        Subscriber* next = node->next;
        node->As<MemberDataCallback>()(memberData, node->user);
        node = next;
    }
    return 0;
}

int32_t Class::ReleaseFast(Class* instance) {
    RequireLock("Kori::Class::ReleaseFast");
    // A second release would run the destructors again and drop a reference
    // the client no longer has.
    if (instance->released > 0) {
        KORI_ABORT("Kori::Class::Release - Release() MAY ONLY BE CALLED ONCE.");
        return 0;
    }
    // Marked before the destructors run, so a destructor that calls Release again meets the check
    // above instead of starting a second round.
    ++instance->released;
    // A destructor unsubscribing itself drops its own reference, never the
    // client's, so the instance outlives this loop.
    for (Subscriber* node = instance->destructors; node != nullptr;) {
        Subscriber* next = node->next;
        node->As<DestructorCallback>()(instance, node->user);
        node = next;
    }
    // Drops the client's reference. Subscriptions still in place keep the instance allocated until
    // they are removed.
    return DropReference(instance);
}

int32_t Class::SubscribeConstructorFast(ClassHandle* handle, Subscriber* node) {
    RequireLock("Kori::Class::SubscribeConstructorFast");
    if (const int32_t valid = ClassHandle::Valid(handle); valid < 0) return valid;
    Insert(handle->Entry()->subscribers, node);
    return 0;
}
int32_t Class::UnsubscribeConstructorFast(ClassHandle* handle, Subscriber* node) {
    RequireLock("Kori::Class::UnsubscribeConstructorFast");
    if (const int32_t valid = ClassHandle::Valid(handle); valid < 0) return valid;
    Remove(handle->Entry()->subscribers, node);
    return 0;
}
// The added reference keeps the instance, and with it the list head, alive while the node is
// linked.
int32_t Class::SubscribeMemberDataFast(Class* instance, Subscriber* node) {
    RequireLock("Kori::Class::SubscribeMemberDataFast");
    Insert(instance->memberData, node);
    ++instance->refCount;
    return 0;
}
// Call once per subscription: the reference is dropped whether or not the node was linked. The
// instance may be freed by this call.
int32_t Class::UnsubscribeMemberDataFast(Class* instance, Subscriber* node) {
    RequireLock("Kori::Class::UnsubscribeMemberDataFast");
    Remove(instance->memberData, node);
    return DropReference(instance);
}
int32_t Class::SubscribeDestructorFast(Class* instance, Subscriber* node) {
    RequireLock("Kori::Class::SubscribeDestructorFast");
    Insert(instance->destructors, node);
    ++instance->refCount;
    return 0;
}
int32_t Class::UnsubscribeDestructorFast(Class* instance, Subscriber* node) {
    RequireLock("Kori::Class::UnsubscribeDestructorFast");
    Remove(instance->destructors, node);
    return DropReference(instance);
}

int32_t Class::CreateInstance(ClassHandle* handle, void* memberData, Class** instance) {
    return Locked(CreateInstanceFast, handle, memberData, instance);
}
int32_t Class::SetMemberData(Class* instance, void* memberData) {
    return Locked(SetMemberDataFast, instance, memberData);
}
int32_t Class::Release(Class* instance) { return Locked(ReleaseFast, instance); }
int32_t Class::SubscribeConstructor(ClassHandle* handle, Subscriber* node) {
    return Locked(SubscribeConstructorFast, handle, node);
}
int32_t Class::UnsubscribeConstructor(ClassHandle* handle, Subscriber* node) {
    return Locked(UnsubscribeConstructorFast, handle, node);
}
int32_t Class::SubscribeMemberData(Class* instance, Subscriber* node) {
    return Locked(SubscribeMemberDataFast, instance, node);
}
int32_t Class::UnsubscribeMemberData(Class* instance, Subscriber* node) {
    return Locked(UnsubscribeMemberDataFast, instance, node);
}
int32_t Class::SubscribeDestructor(Class* instance, Subscriber* node) {
    return Locked(SubscribeDestructorFast, instance, node);
}
int32_t Class::UnsubscribeDestructor(Class* instance, Subscriber* node) {
    return Locked(UnsubscribeDestructorFast, instance, node);
}

int32_t Class::GetRefCount(Class* instance, int32_t* count) {
    *count = instance->refCount;
    return 0;
}
// AddRef and DecRef neither take nor check the lock. Each AddRef needs its own DecRef, separate
// from the single Release.
int32_t Class::AddRef(Class* instance) {
    ++instance->refCount;
    return 0;
}
int32_t Class::DecRef(Class* instance) { return DropReference(instance); }

// Subscribers hear only of changes, judged on the whole 32-bit value. With 5 stored, setting 5
// calls nobody, while setting 6 stores it first and then calls each subscriber.
int32_t GlobalVariable::SetFast(GlobalVariableHandle* handle, const uint32_t* value) {
    RequireLock("Kori::GlobalVariable::SetFast");
    if (const int32_t valid = GlobalVariableHandle::Valid(handle); valid < 0) return valid;
    EntryRecord* entry = handle->Entry();
    if (*value == entry->value) return 0;
    entry->value = *value;
    for (Subscriber* node = entry->subscribers; node != nullptr;) {
        Subscriber* next = node->next;
        // Callbacks get a pointer to the stored value itself. If one of them sets the variable
        // again, the remaining subscribers of this walk see the newer value.
        node->As<GlobalCallback>()(&entry->value, node->user);
        node = next;
    }
    return 0;
}
int32_t GlobalVariable::SubscribeFast(GlobalVariableHandle* handle, Subscriber* node) {
    RequireLock("Kori::GlobalVariable::SubscribeFast");
    if (const int32_t valid = GlobalVariableHandle::Valid(handle); valid < 0) return valid;
    Insert(handle->Entry()->subscribers, node);
    // The new subscriber is called at once with the current value, so it need not wait for a
    // change. This happens inside Subscribe, so whatever user refers to must be ready beforehand.
    node->As<GlobalCallback>()(&handle->Entry()->value, node->user);
    return 0;
}
int32_t GlobalVariable::UnsubscribeFast(GlobalVariableHandle* handle, Subscriber* node) {
    RequireLock("Kori::GlobalVariable::UnsubscribeFast");
    if (const int32_t valid = GlobalVariableHandle::Valid(handle); valid < 0) return valid;
    Remove(handle->Entry()->subscribers, node);
    return 0;
}
int32_t GlobalVariable::Set(GlobalVariableHandle* handle, const uint32_t* value) {
    return Locked(SetFast, handle, value);
}
int32_t GlobalVariable::Subscribe(GlobalVariableHandle* handle, Subscriber* node) {
    return Locked(SubscribeFast, handle, node);
}
int32_t GlobalVariable::Unsubscribe(GlobalVariableHandle* handle, Subscriber* node) {
    return Locked(UnsubscribeFast, handle, node);
}

}  // namespace Kori
