// The player's global values: start-up, class setup, registerClass, the
// collector's extra roots and the teardown.
#include "lumo/lumoglobals.h"

#include <initializer_list>
#include <new>

#include "lumo/lumo_stage.h"
#include "lumo/lumobuiltins.h"
#include "lumo/lumogc.h"
#include "lumo/lumohost.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"

// Builds the player's built-in values, hands scripts their classes through `_global`, and takes
// everything down again. StaticInit fills the slots and then runs InitClasses, which hangs the
// class functions on `_global`, so the global object has to exist first. Held and Rooted give a
// slot its own reference, and StaticShutdown gives it back; undefined and extern wait for
// DestroyPrimitives. In between, registerClass fills a table that belongs to no script value, so
// MarkExtraRoots has to report its contents to the collector.
LumoValue* gpExternValue = nullptr;
LumoObject* gpMathObject = nullptr;
LumoObject* gpKeyObject = nullptr;
LumoObject* gpStageObject = nullptr;
LumoGlobalObject* gpGlobalGlobalObject = nullptr;
LumoObject* gpGlobalExtensionObject = nullptr;
LumoValue* gpStringValue = nullptr;
LumoPrototype* gpObjectPrototype = nullptr;
LumoPrototype* gpMovieClipPrototype = nullptr;
LumoNativeFunction* gpRegisterClassFunction = nullptr;
LumoNativeHash* gpRegisteredClasses = nullptr;
LumoNativeFunction* gpGlobalFunctions[LumoGlobal_NumFunctions] = {};

// SC_object has to stay first: InitClasses walks this array in order and links each later class to
// the prototype made for SC_object, which is still null until that entry has been handled.
const int32_t kLumoClassNames[kLumoNumClasses] = {SC_object, SC_Array,      SC_Sound,     SC_Color,
                                                  SC_Date,   SC_TextFormat, SC_movieclip, SC_XML,
                                                  SC_LoadVars, SC_Error,    SC_string};

namespace {

constexpr int32_t kRegisteredClassesSize = 8;
const char kRegisteredPrefix[] = "Object.registerClass::";

// Class functions do nothing when called; `new` builds instances by class name.
LumoValue* ClassFunctionCallback(LumoValue*, int32_t) { return gpUndefinedValue; }

// Releases what waits in the release-at-end vector, and does nothing while there is no vector. A
// value that a slot means to keep needs its own reference before this runs.
void FlushReleaseList() {
    if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
}

// One reference held by the slot.
template <typename T>
T* Held(T* value) {
    // Adds no collector root; StaticInit roots the values it stores this way in a separate pass.
    if (value) value->AddRef();
    return value;
}

// A collector root and one reference held by the slot.
template <typename T>
T* Rooted(T* value) {
    // Null passes through, so a failed allocation leaves an empty slot, which is why StaticInit
    // tests each function before setting its callback.
    if (!value) return nullptr;
    value->SetGCRoot(1);
    value->AddRef();
    return value;
}

// Undoes Held or Rooted for an object slot. An empty slot is skipped, so a second call does
// nothing.
template <typename T>
void DropObject(T*& slot) {
    if (!slot) return;
    T* value = slot;
    // The slot is cleared before the value is taken apart, so code that reads the global during
    // the teardown finds null and not a half-destroyed object.
    slot = nullptr;
    value->DestroyGCPointers();
    value->Release();
}

// The context is cache-line aligned and general memory is not: its block
// is a line longer and the context starts at the first line inside it.
void* g_renderingContextBlock = nullptr;

// Answers null when the block can't be allocated. The context is built by placement new, so
// StaticShutdown runs its destructor by hand and then frees g_renderingContextBlock, not the
// context's own address, which may lie further in.
LumoRenderingContext* NewRenderingContext() {
    constexpr uintptr_t kAlign = alignof(LumoRenderingContext);
    g_renderingContextBlock = LumoAllocSized(static_cast<uint32_t>(sizeof(LumoRenderingContext) + kAlign - 1));
    if (!g_renderingContextBlock) return nullptr;
    // Rounds up to the next multiple of kAlign. With an alignment of 64, a block at 0x1010 becomes
    // 0x104F after adding 63, and the mask gives 0x1040. The shift is at most 63 bytes, just what
    // the allocation added.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(g_renderingContextBlock) + kAlign - 1) & ~(kAlign - 1);
    return new (reinterpret_cast<void*>(at)) LumoRenderingContext();
}

}  // namespace

void LumoValue::StaticInit() {
    // Comes first because native callbacks, such as the class functions' own, answer with this
    // value.
    gpUndefinedValue = new LumoNone();
    gpLumoRenderingContext = NewRenderingContext();
    gpExternValue = new LumoExtern();
    gpExternValue->SetGCRoot(1);
    gpMathObject = Held(new LumoMathObj());
    gpKeyObject = Held(new LumoKeyObj());
    gpStageObject = Held(new LumoStageObj());
    gpGlobalGlobalObject = Held(new LumoGlobalObject());
    gpGlobalExtensionObject = Held(new LumoObject(LumoVFT_GlobalExtension));
    // Held took only a reference, so the roots are set here, before InitClasses puts anything on
    // `_global`.
    for (LumoValue* object : std::initializer_list<LumoValue*>{gpMathObject, gpKeyObject, gpStageObject,
                                                                gpGlobalGlobalObject, gpGlobalExtensionObject})
        if (object) object->SetGCRoot(1);
    gpStringValue = Rooted(LumoNewString());
    gpRegisteredClasses = nullptr;
    InitClasses();
    // The functions start without a callback; the lines below attach each one by its enum index,
    // so a new LumoGlobalFunction entry needs its own line here.
    for (LumoNativeFunction*& function : gpGlobalFunctions) function = Rooted(new LumoNativeFunction(nullptr));
    if (gpGlobalFunctions[LumoGlobal_isNaN]) gpGlobalFunctions[LumoGlobal_isNaN]->SetCallback(LumoIsNaNCallback);
    if (gpGlobalFunctions[LumoGlobal_Boolean]) gpGlobalFunctions[LumoGlobal_Boolean]->SetCallback(LumoBooleanCallback);
    if (gpGlobalFunctions[LumoGlobal_setInterval]) gpGlobalFunctions[LumoGlobal_setInterval]->SetCallback(LumoSetIntervalCallback);
    if (gpGlobalFunctions[LumoGlobal_clearInterval])
        gpGlobalFunctions[LumoGlobal_clearInterval]->SetCallback(LumoClearIntervalCallback);
    if (gpGlobalFunctions[LumoGlobal_escape]) gpGlobalFunctions[LumoGlobal_escape]->SetCallback(LumoEscapeCallback);
    if (gpGlobalFunctions[LumoGlobal_unescape]) gpGlobalFunctions[LumoGlobal_unescape]->SetCallback(LumoUnescapeCallback);
    FlushReleaseList();
}

// Works in two passes: the first puts a function for each name on `_global`, the second fetches it
// back and gives it a prototype. It needs gpGlobalGlobalObject to be set.
void LumoValue::InitClasses() {
    FlushReleaseList();
    LUMO_CHECK(gpGlobalGlobalObject != nullptr, );
    for (int32_t name : kLumoClassNames) {
        LumoNativeFunction* function = new LumoNativeFunction(ClassFunctionCallback);
        if (function) gpGlobalGlobalObject->SetMember(&StringPool::GetString(name), function);
    }
    for (int32_t name : kLumoClassNames) {
        const ZuString& className = StringPool::GetString(name);
        LumoValue* function = gpGlobalGlobalObject->GetOwnMember(&className);
        LumoPrototype* prototype = new LumoPrototype();
        // A class whose function or prototype could not be made is passed over, and the rest are
        // still set up.
        if (!function || !prototype) continue;
        LumoNativeHash* table = function->GetPropertyTable();
        // PrototypeLink ties the function to the prototype its class offers; the ProtoLink set
        // below ties it to the Object prototype. SC_object gets only the first, as it is the end
        // of the chain.
        table->SetPrototypeLink(prototype);
        if (name == SC_object)
            gpObjectPrototype = prototype;
        else
            table->SetProtoLink(gpObjectPrototype);
        if (name == SC_movieclip) gpMovieClipPrototype = prototype;
        function->SetGCRoot(1);
        prototype->SetGCRoot(1);
    }
    gpRegisterClassFunction = Rooted(new LumoNativeFunction(LumoRegisterClassCallback));
    FlushReleaseList();
}

void LumoValue::StaticShutdown() {
    if (gpRegisteredClasses) {
        // The table came from LumoAllocSized and placement new, so it takes an explicit destructor
        // call and LumoFreeSized in place of delete.
        gpRegisteredClasses->~LumoNativeHash();
        LumoFreeSized(gpRegisteredClasses);
        gpRegisteredClasses = nullptr;
    }
    DropObject(gpGlobalExtensionObject);
    DropObject(gpGlobalGlobalObject);
    DropObject(gpMathObject);
    DropObject(gpKeyObject);
    DropObject(gpStageObject);
    if (LumoValue* text = gpStringValue) {
        gpStringValue = nullptr;
        // The string value takes its own path: root off, then the slot's reference released,
        // without the DestroyGCPointers call that DropObject makes.
        text->SetGCRoot(0);
        text->Release();
    }
    if (gpLumoRenderingContext) {
        gpLumoRenderingContext->~LumoRenderingContext();
        LumoFreeSized(g_renderingContextBlock);
        g_renderingContextBlock = nullptr;
        gpLumoRenderingContext = nullptr;
    }
    for (LumoNativeFunction*& function : gpGlobalFunctions) DropObject(function);
    DropObject(gpRegisterClassFunction);
    LumoReleaseBuiltinStatics();
    // The class functions and prototypes went with `_global`; the collector frees them.
    gpObjectPrototype = nullptr;
    // InitClasses stored both prototype pointers without AddRef, so clearing them needs no
    // Release.
    gpMovieClipPrototype = nullptr;
}

// StaticShutdown leaves these two values alive, so undefined can still be handed out while the
// other objects go. They end through Destroy, not Release.
void LumoValue::DestroyPrimitives() {
    if (gpUndefinedValue) gpUndefinedValue->Destroy();
    gpUndefinedValue = nullptr;
    if (gpExternValue) gpExternValue->Destroy();
    gpExternValue = nullptr;
}

LumoValue* LumoRegisterClassCallback(LumoValue*, int32_t nArgs) {
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    // The first argument is on top of the stack, so Peek(0) is the symbol name and Peek(1) the
    // class function. Any argument count but two leaves the name null and answers false.
    LumoValue* name = nArgs == 2 && stack.GetSize() >= 2 ? stack.Peek(0) : nullptr;
    // A plain string names the class; a String object does not.
    LumoString* symbol = name && name->getVtblIndex() == LumoVFT_StringValue && !name->isUndefined() ? name->AsString()
                                                                                                    : nullptr;
    if (!symbol) return LumoNewBoolean(false);
    LumoValue* classFunction = stack.Peek(1);
    if (!gpRegisteredClasses) {
        void* memory = LumoAllocSized(sizeof(LumoNativeHash));
        if (!memory) return LumoNewBoolean(false);
        gpRegisteredClasses = new (memory) LumoNativeHash(kRegisteredClassesSize);
    }
    // An undefined or null class is stored as a null entry, which takes the symbol's registration
    // away; the answer is still true.
    gpRegisteredClasses->Set(&symbol->GetText(), classFunction && !classFunction->isNone() ? classFunction : nullptr);
    return LumoNewBoolean(true);
}

void MarkExtraRoots() {
    LumoGetStageServices().VisitPlayerReferences();
    if (gpPool) gpPool->VisitReferences();
    // The table hangs on no script value, so a class function that nothing else refers to would be
    // swept without this visit. There is no referrer to name, hence the null and the prefix.
    if (gpRegisteredClasses) gpRegisteredClasses->VisitReferencesWithPrefix(nullptr, kRegisteredPrefix);
}
