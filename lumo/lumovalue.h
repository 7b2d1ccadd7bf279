#pragma once

// Script values: the record every datum of the UI scripts shares, the value
// kinds, reference counting with deferred release, collector roots, and the
// type tests and asserting accessors.
//
// A value is {virtual table, 32-bit bitfield}, padded to 16 bytes, with each
// kind's fields after it. New values are born with count 0 on the release
// list (`gpReleaseAtEndVector`) and die at its next flush unless something
// took a reference. Only the player's thread touches values.

#include <cstddef>
#include <cstdint>

#include "lumo/lumoplayer.h"

class ZuString;
class LumoNativeHash;
class LumoInteger;
class LumoBoolean;
class LumoFloat;
class LumoString;
class LumoValueVector;

enum LumoVFT : uint32_t {
    LumoVFT_xxx,
    LumoVFT_StringValue,
    LumoVFT_Property,
    LumoVFT_None,
    LumoVFT_Register,
    LumoVFT_Boolean,
    LumoVFT_Float,
    LumoVFT_Integer,
    LumoVFT_Lookup,
    LumoVFT_NativeFunction,
    LumoVFT_UNUSED,
    LumoVFT_Extern,
    LumoVFT_CharShapeInst,
    LumoVFT_CharSpriteInst,
    LumoVFT_CharButtonInst,
    LumoVFT_CharTextInst,
    LumoVFT_CharStaticTextInst,
    LumoVFT_CharMorphInst,
    LumoVFT_CharAnimationInst,
    LumoVFT_CharLevelInst,
    LumoVFT_FrameStack,
    LumoVFT_Sound,
    LumoVFT_Array,
    LumoVFT_Math,
    LumoVFT_Key,
    LumoVFT_Global,
    LumoVFT_ScriptColour,
    LumoVFT_Object,
    LumoVFT_Prototype,
    LumoVFT_Date,
    LumoVFT_MovieClip,
    LumoVFT_Mouse,
    LumoVFT_XmlNode,
    LumoVFT_Xml,
    LumoVFT_XmlAttributes,
    LumoVFT_LoadVars,
    LumoVFT_TextFormat,
    LumoVFT_Extension,
    LumoVFT_GlobalExtension,
    LumoVFT_Stage,
    LumoVFT_Message,
    LumoVFT_Error,
    LumoVFT_StringObject,
    LumoVFT_ScriptFunction1,
    LumoVFT_ScriptFunction2,
    LumoVFT_ScriptFunctionByteCode,
    LumoVFT_DisplayListHead,
    LumoVFT_NumVFTs
};
static_assert(LumoVFT_NumVFTs <= 63, "Number of VFT indexes must be expanded to fit the number of types");

constexpr int32_t MAX_GCROOT = 127;
constexpr uint32_t LUMO_MAX_REFCOUNT = 4095;

struct LumoValueBitfield {
    uint32_t mbIsAllocated : 1;
    uint32_t mbMarked : 1;
    uint32_t mbReleaseAtEnd : 1;
    uint32_t mbDestroyedGC : 1;
    uint32_t mbIsDefined : 1;
    uint32_t mbDeferRelease : 1;
    uint32_t mnRefCount : 12;
    uint32_t mnGCRootCount : 7;
    uint32_t mnVtblIndex : 7;
};
static_assert(sizeof(LumoValueBitfield) == 4, "the bitfield is one 32-bit word");

// The flush list of fresh and dropped values; created by the player's start-up.
extern LumoValueVector* gpReleaseAtEndVector;
// Raised by the collector while unreachable values drop their members.
extern bool gbInGCRelease;
// The None value; made by the player's global values.
extern LumoValue* gpUndefinedValue;

class LumoValue {
public:
    // Born defined, count 0, deferred; joins the release list except the
    // prototype and the first two script-function kinds.
    explicit LumoValue(uint32_t kind);
    // Never deferred and never on the release list (instance handles).
    LumoValue(uint32_t kind, int32_t unused);
    LumoValue(const LumoValue&) = delete;
    LumoValue& operator=(const LumoValue&) = delete;

    virtual void AddRef();
    virtual void Release();
    virtual void Destroy();
    virtual LumoNativeHash* GetPropertyTable();
    virtual bool ContainsNativeHashVirtual();
    virtual bool GetProtoOverridden();
    virtual void SetProtoOverridden(bool overridden);
    virtual LumoValue* GetNativeMember(LumoValue* context, const ZuString* name);
    virtual bool SetNativeMember(const ZuString* name, LumoValue* value);
    virtual void Delete();
    virtual void OnDestroy();
    virtual void DestroyGCPointers();
    virtual bool IsCollectable() = 0;
    virtual void MarkReferences() = 0;
    virtual ~LumoValue();

    // Collected values come from the value allocator, counted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);
    // Collected values are never made in arrays: reported, then host memory.
    static void* operator new[](size_t size) noexcept;
    static void operator delete[](void* p);

    uint32_t getRefCount() const { return mValueBitfield.mnRefCount; }
    void setRefCount(uint32_t count);
    uint32_t getVtblIndex() const { return mValueBitfield.mnVtblIndex; }
    void setVtblIndex(uint32_t kind);
    bool getIsDefined() const { return mValueBitfield.mbIsDefined; }
    void setIsDefined(bool defined) { mValueBitfield.mbIsDefined = defined; }
    bool getMarked() const { return mValueBitfield.mbMarked; }
    void setMarked(bool marked) { mValueBitfield.mbMarked = marked; }
    uint32_t getGCRoot() const { return mValueBitfield.mnGCRootCount; }
    void SetGCRoot(int32_t nRoot);
    void AddGCRoot();
    void RemoveGCRoot();
    bool IsReleaseAtEnd() const { return mValueBitfield.mbReleaseAtEnd; }
    void setReleaseAtEnd() { mValueBitfield.mbReleaseAtEnd = 1; }
    void clearReleaseAtEnd() { mValueBitfield.mbReleaseAtEnd = 0; }
    bool IsDestroyedGC() const { return mValueBitfield.mbDestroyedGC; }
    void setDestroyedGC() { mValueBitfield.mbDestroyedGC = 1; }
    void clearDestroyedGC() { mValueBitfield.mbDestroyedGC = 0; }
    bool getDeferRelease() const { return mValueBitfield.mbDeferRelease; }
    void setDeferRelease(bool defer) { mValueBitfield.mbDeferRelease = defer; }
    bool getIsAllocated() const { return mValueBitfield.mbIsAllocated; }

    // Type tests on a live value; a caller holding a pointer that may be null
    // tests it first. Every action asks them, so they are inline.
    bool isXmlNode() const { return KindIs(LumoVFT_XmlNode); }
    bool isXml() const { return KindIs(LumoVFT_Xml); }
    bool isXmlAttributes() const { return KindIs(LumoVFT_XmlAttributes); }
    bool isLoadVars() const { return KindIs(LumoVFT_LoadVars); }
    bool isNone() const { return KindIs(LumoVFT_None); }
    bool isUndefined() const {
        LUMO_ASSERT(getVtblIndex() < LumoVFT_NumVFTs);
        return !getIsDefined();
    }
    bool isLookup() const { return DefinedKindIs(LumoVFT_Lookup); }
    bool isRegister() const { return DefinedKindIs(LumoVFT_Register); }
    bool isBoolean() const { return DefinedKindIs(LumoVFT_Boolean); }
    bool isFloat() const { return DefinedKindIs(LumoVFT_Float); }
    bool isInteger() const { return DefinedKindIs(LumoVFT_Integer); }
    bool isNativeFunction() const { return DefinedKindIs(LumoVFT_NativeFunction); }
    bool isString() const { return DefinedKindIs(LumoVFT_StringValue) || DefinedKindIs(LumoVFT_StringObject); }
    bool isScriptFunction() const {
        return getIsDefined() && getVtblIndex() >= LumoVFT_ScriptFunction1 &&
               getVtblIndex() <= LumoVFT_ScriptFunctionByteCode;
    }
    bool isExtern() const { return DefinedKindIs(LumoVFT_Extern); }
    bool isFrameStack() const { return DefinedKindIs(LumoVFT_FrameStack); }
    bool isSound() const { return DefinedKindIs(LumoVFT_Sound); }
    bool isArray() const { return DefinedKindIs(LumoVFT_Array); }
    bool isMath() const { return DefinedKindIs(LumoVFT_Math); }
    bool isKey() const { return DefinedKindIs(LumoVFT_Key); }
    bool isScriptColour() const { return DefinedKindIs(LumoVFT_ScriptColour); }
    bool isObject() const { return DefinedKindIs(LumoVFT_Object); }
    bool isPrototype() const { return DefinedKindIs(LumoVFT_Prototype); }
    bool isDate() const { return DefinedKindIs(LumoVFT_Date); }
    bool isMovieClip() const { return DefinedKindIs(LumoVFT_MovieClip); }
    bool isTextFormat() const { return DefinedKindIs(LumoVFT_TextFormat); }
    bool isStage() const { return DefinedKindIs(LumoVFT_Stage); }
    // Every run asks this of its context, so it is inline.
    bool isCIH(bool bUndefOK = false) const {
        return getVtblIndex() >= LumoVFT_CharShapeInst && getVtblIndex() <= LumoVFT_CharLevelInst &&
               (bUndefOK || getIsDefined());
    }
    bool isButtonInst(bool bUndefOK = false) const;
    bool isConstructible() const;

    // Conversions; every kind has a result and unreadable text reads as 0.
    int32_t ToNumber();
    float ToFloat();
    bool ToBoolean();
    void ToText(ZuString* out);
    // The text and its zero into a buffer of `size` bytes, cut to fit; false when cut.
    bool ToTextBuffer(char* buffer, uint32_t size);
    // The own members as name=value pairs joined by "&" (the links left out).
    void ToVariablesText(ZuString* out);
    // The same from the members named with a leading '_' that are no native functions.
    void ToUnderscoreVariablesText(ZuString* out);
    // The value of a name seen from this context (or the with-target): scope
    // keywords, the prototype chain, the global extension object, `_global`.
    LumoValue* LookupMember(const ZuString* name, LumoValue* withTarget = nullptr);
    // Whether the value's prototype chain leads to the MovieClip class's prototype.
    static bool IsMovieClipDescendant(LumoValue* value);

    // The player's global values: made before any movie runs, taken apart at shutdown.
    static void StaticInit();
    static void InitClasses();
    static void StaticShutdown();
    static void DestroyPrimitives();

    // Asserting accessors for the classes that exist; null when the test fails.
    // AsString is the one way from a value that answers isString to its
    // string value: a String object gives the string it wraps.
    LumoInteger* AsInteger();
    LumoBoolean* AsBoolean();
    LumoFloat* AsFloat();
    LumoString* AsString();

    LumoValueBitfield mValueBitfield;

protected:
    // Keeps the header at 16 bytes so every kind's fields start after it.
    uint32_t mnHeaderPad = 0;

private:
    void Init(uint32_t kind, bool deferRelease);
    bool KindIs(uint32_t kind) const {
        LUMO_ASSERT(getVtblIndex() < LumoVFT_NumVFTs);
        return getVtblIndex() == kind;
    }
    bool DefinedKindIs(uint32_t kind) const { return getVtblIndex() == kind && getIsDefined(); }
};

// Values the collector never walks; their memory is counted general memory.
class LumoPrimitive : public LumoValue {
public:
    using LumoValue::LumoValue;
    bool IsCollectable() override { return false; }
    void MarkReferences() override {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);
};

// Values the collector owns; their memory comes from the value allocator.
class LumoGCValue : public LumoValue {
public:
    explicit LumoGCValue(uint32_t kind);
    LumoGCValue(uint32_t kind, int32_t unused);
    bool IsCollectable() override { return true; }
};

// The undefined value and the extern value never count references.
class LumoNone : public LumoPrimitive {
public:
    LumoNone();
    void AddRef() override {}
    void Release() override {}
};

class LumoExtern : public LumoPrimitive {
public:
    LumoExtern();
    void AddRef() override {}
    void Release() override {}
    // Hands the value's text to the host's pfnSetExternVariable; always handled.
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Where the bitfield word sits in a value; the value allocator keeps a free
// item's size there and its next link in the table slot.
constexpr uint32_t kLumoValueBitfieldOffset = offsetof(LumoValue, mValueBitfield);
#pragma GCC diagnostic pop
static_assert(kLumoValueBitfieldOffset == sizeof(void*), "the bitfield follows the table pointer");
static_assert(sizeof(LumoValue) == 16, "a value header is 16 bytes");

// The allocation size of each kind; 0 for kinds with no class yet or none at
// all. A kind's class sets its entry when it lands.
extern uint32_t gLumoValueSizes[LumoVFT_NumVFTs];
