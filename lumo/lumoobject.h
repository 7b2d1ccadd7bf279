#pragma once

// Script objects: a value record followed by a member table and a flags word.
// Plain objects, prototypes, frame-stack scopes, the global object and the
// small built-in kinds (MovieClip class object, LoadVars, TextFormat, Error,
// String object) live here, with interfaces, the prototype-chain test and the
// local-variable scopes of running functions.
//
// Objects come from the collected value allocator, counted. Every member and
// link holds one reference; the collector walks them through MarkReferences.
// Player thread only; failures are development assertions with the stated
// fallback.

#include <cstdint>

#include "lumo/lumonativehash.h"
#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

class LumoArray;
class LumoScriptFunction;

class LumoObject : public LumoGCValue {
public:
    static constexpr int32_t kDefaultHashSize = 8;
    static constexpr uint32_t kInterfaceCountMask = 0xFF;
    static constexpr uint32_t kProtoOverriddenBit = 1u << 8;
    static constexpr uint32_t kClassBit = 1u << 9;

    explicit LumoObject(uint32_t kind = LumoVFT_Object, int32_t hashSize = kDefaultHashSize);
    ~LumoObject() override;

    LumoNativeHash* GetPropertyTable() override { return &mHash; }
    bool ContainsNativeHashVirtual() override { return true; }
    bool GetProtoOverridden() override { return (mnFlags & kProtoOverriddenBit) != 0; }
    void SetProtoOverridden(bool overridden) override;
    // Plain objects answer only "registerClass" (exactly) with its native function.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    void DestroyGCPointers() override;
    void MarkReferences() override;

    LumoValue* GetOwnMember(const ZuString* name) const { return mHash.Lookup(name); }
    bool SetMember(const ZuString* name, LumoValue* value) { return mHash.Set(name, value); }
    void SetProto(LumoValue* value);
    void SetClassFlag(bool on);
    bool GetClassFlag() const { return (mnFlags & kClassBit) != 0; }
    uint32_t GetFlags() const { return mnFlags; }

    void SetInterfaces(LumoArray* interfaces, int32_t count);
    // The interface array and its count; null when the count is 0.
    LumoArray* GetInterfaces(int32_t* count);
    // Whether the prototype lies on the __proto__ chain or among the interfaces.
    bool IsInstanceOf(const LumoValue* prototype);

protected:
    LumoNativeHash mHash;
    uint32_t mnFlags = 0;
};

// A class's prototype; keeps the constructor of its superclass.
class LumoPrototype : public LumoObject {
public:
    LumoPrototype();
    void DestroyGCPointers() override;
    void MarkReferences() override;
    LumoValue* GetConstructor() const { return mpConstructor; }
    void SetConstructor(LumoValue* constructor);

private:
    LumoValue* mpConstructor = nullptr;  // "__constructor__", counted
};

// The local variables of one running call, chained to the defining scope.
class LumoFrameStack : public LumoObject {
public:
    static constexpr int32_t kDefaultScopeHashSize = 4;
    LumoFrameStack(LumoFrameStack* parent, int32_t hashSize = kDefaultScopeHashSize);
    void DestroyGCPointers() override;
    void MarkReferences() override;
    LumoFrameStack* GetParentScope() const { return mpParentScope; }

    // The scope operations of a running function ctx (null outside one).
    static LumoFrameStack* CreateScope(LumoScriptFunction* ctx);
    static void DefineLocal(LumoScriptFunction* ctx, const ZuString* name, LumoValue* value);
    static bool SetIfDefined(LumoScriptFunction* ctx, const ZuString* name, LumoValue* value);
    static LumoValue* LookupScoped(LumoScriptFunction* ctx, const ZuString* name);
    static bool HasLocal(LumoScriptFunction* ctx, const ZuString* name);
    // The scope ctx was defined in, and the innermost scope the lookups of
    // ctx search (null when none is open). Every call by name asks the
    // second, so both are inline, in lumoscriptfunction.h, where a function
    // is complete.
    static inline LumoFrameStack* GetDefiningScope(const LumoScriptFunction* ctx);
    static inline LumoFrameStack* StartScope(const LumoScriptFunction* ctx);

private:
    LumoFrameStack* mpParentScope;  // counted
};

// `_global`: its reads and writes give way to the global extension object.
class LumoGlobalObject : public LumoObject {
public:
    static constexpr int32_t kGlobalHashSize = 11;
    LumoGlobalObject();
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
};

// The MovieClip class object.
class LumoMovieClip : public LumoObject {
public:
    LumoMovieClip() : LumoObject(LumoVFT_MovieClip) {}
};

// A LoadVars object: its own members are the variables it sends and the
// ones it loads; the methods are shared by every instance (lumobuiltins.cpp).
class LumoLoadVars : public LumoObject {
public:
    LumoLoadVars() : LumoObject(LumoVFT_LoadVars) {}
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // Releases the shared methods; the player's shutdown calls it.
    static void ReleaseStatics();
    uint32_t mbLoaded = 0;
};

class LumoError : public LumoObject {
public:
    // The message "Error", or the one given; the name is always "Error".
    explicit LumoError(const ZuString* message = nullptr);
    // "message", "name" and "toString"; writes of "message" and "name" set the texts.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    static void ReleaseStatics();
    ZuString mMessage;
    ZuString mName;
};

// A string primitive wrapped as an object.
class LumoStringObject : public LumoObject {
public:
    explicit LumoStringObject(LumoValue* wrapped);
    ~LumoStringObject() override;
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    LumoValue* GetWrapped() const { return mpWrapped; }

private:
    LumoValue* mpWrapped;  // counted
};

// A set of optional text attributes; an unset attribute reads as undefined.
struct LumoTextFormatData {
    static constexpr int32_t kAlignLeft = 0;
    static constexpr int32_t kAlignRight = 1;
    static constexpr int32_t kAlignCenter = 2;
    static constexpr int32_t kAlignUnset = 3;
    static constexpr uint32_t kBold = 1u << 0, kBoldSet = 1u << 16;
    static constexpr uint32_t kItalic = 1u << 4, kItalicSet = 1u << 20;
    static constexpr uint32_t kUnderline = 1u << 8, kUnderlineSet = 1u << 24;

    // Font and align are script values; bold, italic and underline are 0
    // (given, false), 1 (given, true) or anything else (unset).
    void Init(LumoValue* font, float size, int32_t color, int32_t bold, int32_t italic, int32_t underline,
              int32_t url, int32_t target, LumoValue* align, int32_t leftMargin, int32_t rightMargin,
              int32_t indent, int32_t leading);

    ZuString font;
    float size = -1.0f;
    int32_t color = -1;
    int32_t align = kAlignUnset;
    uint32_t style = 0;
    int32_t indent = -1;
    int32_t leftMargin = -1;
    int32_t rightMargin = -1;
};

// A TextFormat object: its record's attributes are its properties
// (lumotextformat.cpp). Six names it does not hold (blockIndent, bullet,
// leading, tabStops, target, url) are accepted and dropped on assignment and
// reported on reading.
class LumoTextFormat : public LumoObject {
public:
    LumoTextFormat(LumoValue* font, float size, int32_t color, int32_t bold, int32_t italic, int32_t underline,
                   int32_t url, int32_t target, LumoValue* align, int32_t leftMargin, int32_t rightMargin,
                   int32_t indent, int32_t leading);
    // A set attribute as a new value, an unset one as undefined; null for
    // any other name.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // True (handled) for the sixteen property names; texts that name no
    // setting leave the attribute as it was.
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    LumoTextFormatData mData;
};

// The value after `value` on a __proto__ chain: its table's link, null for a
// value without a table.
inline LumoValue* LumoNextProto(LumoValue* value) {
    LumoNativeHash* table = value->ContainsNativeHashVirtual() ? value->GetPropertyTable() : nullptr;
    return table ? table->GetProtoLink() : nullptr;
}

// Calls visit(p) for each value of the __proto__ chain that begins at `first`
// until visit answers true (then true). Scripts can link a chain into a loop:
// a second cursor at twice the pace meets the first inside it, and one more
// turn of the loop from there visits every value the walk has not seen.
template <typename Visit>
bool LumoWalkProtoChain(LumoValue* first, Visit visit) {
    LumoValue* slow = first;
    LumoValue* fast = first;
    while (slow) {
        if (visit(slow)) return true;
        slow = LumoNextProto(slow);
        for (int i = 0; i < 2 && fast; ++i) fast = LumoNextProto(fast);
        if (slow && slow == fast) {
            LumoValue* q = slow;
            do {
                if (visit(q)) return true;
                q = LumoNextProto(q);
            } while (q && q != slow);
            return false;
        }
    }
    return false;
}
