#pragma once

// Handles bound by name and CRC to the entries of subscribed definition
// files, and the three kinds of published interface reached through them:
// functions (called with an argument block), classes (instances with member
// data) and global variables (a 32-bit value that notifies on change).
//
// The `Fast` forms need the registry lock; each has a wrapper that takes it.
// Results: 0, or one of the negative codes below.

#include <cstdint>

#include "kori/korisystem.h"

namespace Kori {

constexpr int32_t kOutOfMemory = -1;
constexpr int32_t kUnbound = -3;
constexpr int32_t kNotImplemented = -4;
constexpr int32_t kNotFound = -5;
constexpr int32_t kNoEntry = -6;

// What a client asks for: an entry of this name and CRC, preferably in a
// file of this module.
struct InterfaceId {
    const char* name;
    int16_t moduleId;
    int16_t crc;
};

class Class;

using FunctionCallback = void (*)(void* arguments, uintptr_t user);
using ConstructorCallback = void (*)(Class* instance, void* memberData, uintptr_t user);
using MemberDataCallback = void (*)(void* memberData, uintptr_t user);
using DestructorCallback = void (*)(Class* instance, uintptr_t user);
using GlobalCallback = void (*)(uint32_t* value, uintptr_t user);

// An intrusive list node owned by whoever subscribes. A node is in at most
// one list at a time; the latest subscriber runs first.
struct Subscriber {
    Subscriber* next = nullptr;
    Subscriber* previous = nullptr;
    void (*callback)() = nullptr;
    uintptr_t user = 0;

    Subscriber() = default;
    template <class Callback>
    Subscriber(Callback function, uintptr_t userWord)
        : callback(reinterpret_cast<void (*)()>(function)), user(userWord) {}
    template <class Callback>
    Callback As() const {
        return reinterpret_cast<Callback>(callback);
    }
};

// The part the three handle kinds share: an entry and the key it had when
// bound. An unbound handle holds (null, kUnbound).
class InterfaceHandle {
public:
    EntryRecord* Entry() const { return m_entry; }
    int32_t Key() const { return m_key; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

protected:
    int32_t Bind(EntryKind kind, const InterfaceId& id);
    int32_t Check();

    EntryRecord* m_entry = nullptr;
    int32_t m_key = kUnbound;
};

class FunctionHandle : public InterfaceHandle {
public:
    static int32_t SetFast(FunctionHandle* handle, const InterfaceId& id);
    static int32_t Set(FunctionHandle* handle, const InterfaceId& id);
    static int32_t Valid(FunctionHandle* handle);
};

class ClassHandle : public InterfaceHandle {
public:
    static int32_t SetFast(ClassHandle* handle, const InterfaceId& id);
    static int32_t Set(ClassHandle* handle, const InterfaceId& id);
    static int32_t Valid(ClassHandle* handle);
};

class GlobalVariableHandle : public InterfaceHandle {
public:
    static int32_t SetFast(GlobalVariableHandle* handle, const InterfaceId& id);
    static int32_t Set(GlobalVariableHandle* handle, const InterfaceId& id);
    static int32_t Valid(GlobalVariableHandle* handle);
};

class Function {
public:
    static int32_t CallFast(FunctionHandle* handle, void* arguments);
    static int32_t SubscribeFast(FunctionHandle* handle, Subscriber* node);
    static int32_t UnsubscribeFast(FunctionHandle* handle, Subscriber* node);
    static int32_t Call(FunctionHandle* handle, void* arguments);
    static int32_t Subscribe(FunctionHandle* handle, Subscriber* node);
    static int32_t Unsubscribe(FunctionHandle* handle, Subscriber* node);
};

// An instance of a published class. It lives while references remain: the
// client's own, and one per member-data or destructor subscription.
class Class {
public:
    static int32_t CreateInstanceFast(ClassHandle* handle, void* memberData, Class** instance);
    static int32_t SetMemberDataFast(Class* instance, void* memberData);
    static int32_t ReleaseFast(Class* instance);
    static int32_t SubscribeConstructorFast(ClassHandle* handle, Subscriber* node);
    static int32_t UnsubscribeConstructorFast(ClassHandle* handle, Subscriber* node);
    static int32_t SubscribeMemberDataFast(Class* instance, Subscriber* node);
    static int32_t UnsubscribeMemberDataFast(Class* instance, Subscriber* node);
    static int32_t SubscribeDestructorFast(Class* instance, Subscriber* node);
    static int32_t UnsubscribeDestructorFast(Class* instance, Subscriber* node);

    static int32_t CreateInstance(ClassHandle* handle, void* memberData, Class** instance);
    static int32_t SetMemberData(Class* instance, void* memberData);
    static int32_t Release(Class* instance);
    static int32_t SubscribeConstructor(ClassHandle* handle, Subscriber* node);
    static int32_t UnsubscribeConstructor(ClassHandle* handle, Subscriber* node);
    static int32_t SubscribeMemberData(Class* instance, Subscriber* node);
    static int32_t UnsubscribeMemberData(Class* instance, Subscriber* node);
    static int32_t SubscribeDestructor(Class* instance, Subscriber* node);
    static int32_t UnsubscribeDestructor(Class* instance, Subscriber* node);

    static int32_t GetRefCount(Class* instance, int32_t* count);
    static int32_t AddRef(Class* instance);
    static int32_t DecRef(Class* instance);

    EntryRecord* entry;
    int32_t refCount;
    int32_t released;
    Subscriber* memberData;
    Subscriber* destructors;
};

class GlobalVariable {
public:
    static int32_t SetFast(GlobalVariableHandle* handle, const uint32_t* value);
    static int32_t SubscribeFast(GlobalVariableHandle* handle, Subscriber* node);
    static int32_t UnsubscribeFast(GlobalVariableHandle* handle, Subscriber* node);
    static int32_t Set(GlobalVariableHandle* handle, const uint32_t* value);
    static int32_t Subscribe(GlobalVariableHandle* handle, Subscriber* node);
    static int32_t Unsubscribe(GlobalVariableHandle* handle, Subscriber* node);
};

}  // namespace Kori
