#pragma once

// Extension objects: native objects the game derives from LumoExtObject,
// fills with native methods and registers by name; scripts find them before
// `_global` and call their methods like any other. The class records the
// size it was allocated with, since each game class has its own. The inline
// helpers are what the game's native methods use to read arguments, build
// values and reach script variables. Player thread only.
//
// Allocation: operator new records the size in one player-wide word and the
// constructor, which must run right after it, takes the word; a
// construction that finds no recorded size is reported.

#include <cstddef>
#include <cstdint>

#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"

class LumoScreen;

class LumoExtObject : public LumoGCValue {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);

    explicit LumoExtObject(int32_t capacity);
    ~LumoExtObject() override;

    LumoNativeHash* GetPropertyTable() override { return mpPropertyTable; }
    bool ContainsNativeHashVirtual() override { return true; }
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // A script write never replaces a member: the name is added only when absent.
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    void DestroyGCPointers() override;
    bool IsCollectable() override { return true; }
    void MarkReferences() override;

    // The name it is registered under, and the registration of its methods.
    virtual const char* GetName() = 0;
    virtual void RegisterMethods() = 0;
    // The UI layer's screens answer themselves, so that a native method can
    // tell a screen argument from any other object.
    virtual LumoScreen* AsScreen() { return nullptr; }

    uint32_t GetAllocationSize() const { return mnAllocationSize; }
    // The same read from the record's bytes, valid also while the allocator
    // frees it after its destructor ran.
    static uint32_t AllocationSizeOf(const LumoValue* value);

    // Inserts, replaces, or removes the member when the value is null.
    void SetMember(const char* name, LumoValue* value);

    // Argument iParam of a native method (0 on top); null when undefined.
    static LumoValue* GetParameter(int32_t iParam) {
        LUMO_ASSERT(iParam >= 0);
        if (iParam < 0) return nullptr;
        LumoValue* value = gLumoActionInterpreter.stack.Peek(iParam);
        return value && value->getIsDefined() ? value : nullptr;
    }
    static LumoValue* GetUndefined() { return gpUndefinedValue; }
    static LumoNativeFunction* NewNativeFunction(LumoNativeCallback callback) {
        return new LumoNativeFunction(callback);
    }
    static LumoValue* GetVariable(LumoValue* context, const char* name) {
        LumoValue* value = gLumoActionInterpreter.GetVariable(context, nullptr, ZuString(name), 1, true, false);
        return value && !value->isUndefined() ? value : nullptr;
    }
    static bool SetVariable(LumoValue* context, const char* name, LumoValue* value) {
        return gLumoActionInterpreter.SetVariable(context, nullptr, ZuString(name), value, true, true, false);
    }
    LumoValue* GetMember(const char* name) const {
        const ZuString key(name);
        return mpPropertyTable ? mpPropertyTable->Lookup(&key) : nullptr;
    }
    void InsertMember(const char* name, LumoValue* value) {
        const ZuString key(name);
        if (mpPropertyTable) mpPropertyTable->SetIfAbsent(&key, value);
    }

private:
    LumoNativeHash* mpPropertyTable = nullptr;
    uint32_t mnAllocationSize;
};

// A new plain object with a property table of that capacity.
inline LumoObject* LumoNewObject(int32_t capacity = 8) { return new LumoObject(LumoVFT_Object, capacity); }

// Adds the object's methods and stores it under its name in the global
// extension object; a name already taken is refused (false, reported).
bool LumoRegisterExtObject(LumoExtObject* pExtObject);
