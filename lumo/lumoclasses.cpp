// Object creation by class name or member, object and array literals,
// deletes, enumeration, extends, implements, instanceof and cast.
#include <cmath>

#include "lumo/cih.h"
#include "lumo/lumoarray.h"
#include "lumo/lumodate.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumostring.h"
#include "lumo/string/stringpool.h"

namespace {

using Interp = LumoActionInterpreter;
using Ctx = LumoActionContext;

// Marks a constructor's entry on the debug stack. It is a separate bit from the marks that
// function and method calls push, so the three kinds of entry stay distinct.
constexpr uint32_t kConstructorFrame = 0x10000000;

// The built-in classes `new` knows by name.
enum class BuiltIn { Sound, Array, String, TextFormat, Color, MovieClip, Xml, LoadVars, Error, Date, Other };

// Scans the table without regard to case, so "array" and "Array" both give Array. A name outside
// the table, such as a script's own class, gives Other and becomes a plain object.
BuiltIn ClassOf(const ZuString& name) {
    static constexpr struct {
        const char* name;
        BuiltIn kind;
    } kClasses[] = {
        {"Sound", BuiltIn::Sound}, {"Array", BuiltIn::Array}, {"String", BuiltIn::String},
        {"TextFormat", BuiltIn::TextFormat}, {"Color", BuiltIn::Color}, {"MovieClip", BuiltIn::MovieClip},
        {"XML", BuiltIn::Xml}, {"LoadVars", BuiltIn::LoadVars}, {"Error", BuiltIn::Error},
        {"Date", BuiltIn::Date},
    };
    for (const auto& c : kClasses)
        if (name.EqualsNoCase(c.name)) return c.kind;
    return BuiltIn::Other;
}

// Argument i of n (0 on top), or null when missing.
LumoValue* Argument(Interp* in, int32_t n, int32_t i) { return i < n ? in->stack.Peek(i) : nullptr; }
// The `missing` value stands in only for an argument that was not passed. One that was passed,
// even undefined, goes through ToNumber.
int32_t IntArgument(Interp* in, int32_t n, int32_t i, int32_t missing) {
    LumoValue* value = Argument(in, n, i);
    return value ? value->ToNumber() : missing;
}

// Fills the array from the arguments without popping them, since NewObject still hands them to the
// constructor. `new Array(3)` makes three slots, while `new Array(2.5)`, `new Array(-1)` and `new
// Array(1, 2)` store their arguments as elements.
LumoArray* NewArray(Interp* in, int32_t n) {
    LumoArray* array = CreateArray();
    if (!array) return nullptr;
    LumoValue* first = Argument(in, n, 0);
    // The test of n comes first because `first` is null without arguments. An infinite or NaN
    // float fails the fmod comparison, so it becomes an element and not a length.
    const bool sized = n == 1 && ((first->isInteger() && first->ToNumber() >= 0) ||
                                  (first->isFloat() && std::fmod(first->ToFloat(), 1.0f) == 0.0f &&
                                   first->ToFloat() >= 0.0f));
    if (!sized) {
        for (int32_t i = 0; i < n; ++i) array->SetElement(i, Argument(in, n, i));
        return array;
    }
    const float length = first->ToFloat();
    // Past the array limit `new Array(n)` gives an empty array: a script
    // number must not size an allocation without bound.
    if (length > float(LumoArray::kMaxLength)) {
        LUMO_REPORT("new Array: the length exceeds the array limit");
        return array;
    }
    // Setting the last slot is what sizes the array: a length of 3 sets index 2. A length of 0
    // must skip this, as the index would be -1. The limit test above also keeps the conversion to
    // int32_t in range.
    if (length >= 1.0f) array->SetElement(int32_t(length) - 1, gpUndefinedValue);
    return array;
}

// Makes the native record for `new`, reading the arguments where they lie on the stack and
// removing none. The caller must pop them or pass them on to the constructor, on success and on
// failure alike.
LumoValue* MakeBuiltIn(Interp* in, BuiltIn kind, LumoValue* context, LumoValue* withTarget, int32_t n) {
    switch (kind) {
        case BuiltIn::Sound:
            return new LumoSound(context && context->isCIH() ? static_cast<LumoCIH*>(context) : nullptr);
        case BuiltIn::Array: return NewArray(in, n);
        case BuiltIn::String: {
            ZuString text;
            // Only a single argument supplies the text; with none, or with two or more, the string
            // object wraps an empty string.
            if (n == 1) Argument(in, n, 0)->ToText(&text);
            LumoValue* wrapped = LumoNewString(text.c_str());
            return new LumoStringObject(wrapped ? wrapped : gpUndefinedValue);
        }
        case BuiltIn::TextFormat: {
            LumoValue* font = Argument(in, n, 0);
            LumoValue* size = Argument(in, n, 1);
            LumoValue* align = Argument(in, n, 8);
            return new LumoTextFormat(font ? font : gpUndefinedValue, size ? size->ToFloat() : -1.0f,
                                      IntArgument(in, n, 2, -1), IntArgument(in, n, 3, -1),
                                      IntArgument(in, n, 4, -1), IntArgument(in, n, 5, -1),
                                      IntArgument(in, n, 6, 0), IntArgument(in, n, 7, 0),
                                      align ? align : gpUndefinedValue, IntArgument(in, n, 9, -1),
                                      IntArgument(in, n, 10, -1), IntArgument(in, n, 11, -1),
                                      IntArgument(in, n, 12, -1));
        }
        case BuiltIn::Color: {
            LumoValue* target = Argument(in, n, 0);
            // A string is taken as a path and resolved to its target. Any other value is passed on
            // as it is, and no argument gives null.
            if (target && target->isString()) {
                ZuString path;
                target->ToText(&path);
                target = in->ResolveTargetPath(context, withTarget, path);
            }
            return new LumoScriptColour(target);
        }
        case BuiltIn::MovieClip: return new LumoMovieClip();
        case BuiltIn::Xml: return new LumoXml(n == 1 ? Argument(in, n, 0) : nullptr);
        case BuiltIn::LoadVars: return new LumoLoadVars();
        case BuiltIn::Error: {
            ZuString message;
            if (n == 1) Argument(in, n, 0)->ToText(&message);
            return new LumoError(n == 1 ? &message : nullptr);
        }
        case BuiltIn::Date:
            // Year, month, date, hours, minutes, seconds, milliseconds; a
            // missing one keeps the current value.
            return new LumoDate(IntArgument(in, n, 0, -1), IntArgument(in, n, 1, -1), IntArgument(in, n, 2, -1),
                                IntArgument(in, n, 3, -1), IntArgument(in, n, 4, -1), IntArgument(in, n, 5, -1),
                                IntArgument(in, n, 6, -1));
        case BuiltIn::Other: break;
    }
    return new LumoObject();
}

// Every kind `new` makes, and every function, is an object record.
LumoObject* AsObject(LumoValue* value) {
    // The cast rests on the order of the kind numbers. A kind added between the frame stack and
    // the display list head counts as an object record here, so it must derive from LumoObject or
    // be excluded as Extension is.
    const uint32_t kind = value ? value->getVtblIndex() : 0;
    const bool object = kind == LumoVFT_NativeFunction ||
                        (kind >= LumoVFT_FrameStack && kind < LumoVFT_DisplayListHead && kind != LumoVFT_Extension);
    return object ? static_cast<LumoObject*>(value) : nullptr;
}

// The class's `prototype`, made when missing (its constructor set when one is given).
LumoValue* EnsurePrototype(LumoValue* cls, LumoValue* constructor) {
    LumoNativeHash* table = cls->ContainsNativeHashVirtual() ? cls->GetPropertyTable() : nullptr;
    if (!table) return nullptr;
    // An existing prototype is returned untouched, even when a constructor was passed. That lets
    // the superclass constructor set by Extends survive later calls from NewObject.
    if (LumoValue* prototype = table->GetPrototypeLink()) return prototype;
    LumoPrototype* prototype = new LumoPrototype();
    if (!prototype) return nullptr;
    if (constructor) prototype->SetConstructor(constructor);
    table->SetPrototypeLink(prototype);
    return prototype;
}

// Pops the top value and keeps it alive until the holder goes.
struct PoppedValue {
    // The reference is taken before the pop because the stack's own reference may be the last one.
    // The stack must hold a value, which the actions check beforehand.
    explicit PoppedValue(Interp* in) : value(in->stack.Top()) {
        value->AddRef();
        in->Pop();
    }
    ~PoppedValue() { value->Release(); }
    // A copy would release the same reference a second time.
    PoppedValue(const PoppedValue&) = delete;
    PoppedValue& operator=(const PoppedValue&) = delete;
    LumoValue* value;
};

// Takes over the reference NewObject returned: Push adds one for the stack, then the caller's is
// released. A null object still pushes undefined, so the action leaves a result either way.
void PushCreated(Interp* in, LumoValue* object) {
    if (!object) {
        in->Push(gpUndefinedValue);
        return;
    }
    in->Push(object);
    object->Release();
}

}  // namespace

// Looks up the class, makes the native record, links it to the class's prototype and then runs the
// constructor on it. The nArgs arguments leave the stack on every path, including failures. The
// result is null or carries one reference the caller must release; an object is returned even when
// the constructor threw, so callers learn of that from HasThrownValue.
LumoValue* LumoActionInterpreter::NewObject(LumoValue* context, LumoValue* withTarget, const ZuString& className,
                                            int32_t nArgs, bool bCallConstructor) {
    LumoValue* constructor = GetVariable(context, withTarget, className, 1, true, false);
    if (!constructor || constructor->isUndefined() || !constructor->isConstructible()) {
        PopNIfAny(nArgs);
        return nullptr;
    }
    // The record's kind follows the name as written, not the value the lookup found.
    const BuiltIn kind = ClassOf(className);
    // A String object takes its prototype from the string class, whatever the name found.
    if (kind == BuiltIn::String && gpGlobalGlobalObject)
        if (LumoValue* stringClass = gpGlobalGlobalObject->GetOwnMember(&StringPool::GetString(SC_string)))
            constructor = stringClass;
    // Held until the end because the constructor may redefine or delete the name it was found
    // under.
    constructor->AddRef();
    LumoObject* object = AsObject(MakeBuiltIn(this, kind, context, withTarget, nArgs));
    if (!object) {
        PopNIfAny(nArgs);
        constructor->Release();
        return nullptr;
    }
    // This is the reference handed to the caller; it also keeps the object alive while its
    // constructor runs.
    object->AddRef();
    if (LumoValue* prototype = EnsurePrototype(constructor, constructor)) object->SetProto(prototype);
    // ThisStackCandidate turns away a value without this mark, so method calls on the new object
    // depend on it to enter the this stack. The class flag below is different: it lasts only for
    // construction and is cleared before the return.
    object->SetProtoOverridden(true);
    object->SetClassFlag(true);
    if (LumoObject* cls = AsObject(constructor); cls && (object->isObject() || object->isScriptFunction())) {
        // Interfaces are recorded on the class by ImplementsOp, and each new instance receives
        // them here.
        int32_t count = 0;
        if (LumoArray* interfaces = cls->GetInterfaces(&count)) object->SetInterfaces(interfaces, count);
    }
    if (!bCallConstructor) {
        PopNIfAny(nArgs);
    } else if (!contextStack.Push(object)) {
        // Too deep to run the constructor: the run ends as a thrown value ends it.
        PopNIfAny(nArgs);
        SetThrownValue(gpUndefinedValue);
    } else {
        const bool traced = debugStack.Push(className, kConstructorFrame, 0);
        CallFunction(object, constructor, nArgs);
        // The result of the constructor is discarded. After a throw, CallFunction has already cut
        // the stack back to below the arguments, so a pop here would take a value that belongs to
        // the caller.
        if (!HasThrownValue()) Pop();
        contextStack.Pop();
        if (traced) debugStack.Pop();
    }
    object->SetClassFlag(false);
    constructor->Release();
    return object;
}

// With a property table on both sides, the class's prototype is sought from the object. Otherwise
// a value that is neither object nor script function matches on equal kind alone, so an integer
// matches another integer but not a string.
bool InstanceOf(LumoValue* object, LumoValue* cls) {
    if (object->ContainsNativeHashVirtual() && cls->ContainsNativeHashVirtual()) {
        LumoValue* prototype = cls->GetPropertyTable() ? cls->GetPropertyTable()->GetPrototypeLink() : nullptr;
        // A class whose prototype was never made has no instances to match, so the answer is
        // false.
        LUMO_CHECK_MSG(prototype && prototype->isPrototype(), false, "pFuncPrototype->isPrototype()");
        if (LumoObject* plain = AsObject(object)) return plain->IsInstanceOf(prototype);
        // Values that have a property table but are no LumoObject record are searched along their
        // prototype chain directly.
        return LumoWalkProtoChain(LumoNextProto(object), [&](LumoValue* p) { return p == prototype; });
    }
    if (!object->isScriptFunction() && !object->isObject()) return object->getVtblIndex() == cls->getVtblIndex();
    return false;
}

namespace LumoActions {

void NewObject(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    ZuString name;
    in->stack.Top()->ToText(&name);
    // The 2 leaves the name and the count itself out of the limit. With 5 entries in the frame and
    // a count of 9, n becomes 3; a negative count becomes 0.
    const int32_t n = LumoStackCount(in, in->stack.Peek(1), 2);
    in->PopN(2);
    PushCreated(in, in->NewObject(ctx->pCurrentContext, ctx->pCurWith, name, n, true));
}

// The stack holds the name, the object, the count and then the arguments. The object serves as the
// context in which the class name is looked up, and the holder keeps it alive until the
// constructor has run.
void NewMethod(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    ZuString name;
    in->stack.Top()->ToText(&name);
    in->Pop();
    PoppedValue object(in);
    const int32_t n = LumoStackCount(in, in->stack.Top(), 1);
    in->Pop();
    PushCreated(in, in->NewObject(object.value, ctx->pCurWith, name, n, true));
}

void InitArray(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    const int32_t n = LumoStackCount(in, in->stack.Top(), 1);
    in->Pop();
    LumoArray* array = CreateArray();
    // The top entry becomes element 0. The elements are stored before the pop, while the stack
    // still holds them.
    if (array)
        for (int32_t i = 0; i < n; ++i) array->SetElement(i, in->stack.Peek(i));
    in->PopN(n);
    in->Push(array ? static_cast<LumoValue*>(array) : gpUndefinedValue);
}

void InitObject(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    // Each member takes two entries, so the count is limited to whole pairs: with 7 entries in the
    // frame, (7 - 1) / 2 allows 3.
    const int32_t n = LumoStackCount(in, in->stack.Top(), 1, 2);
    in->Pop();
    // The constructor runs with no arguments while the pairs are still on the stack; its result is
    // popped again, so their positions hold for the loop below.
    LumoValue* object = in->NewObject(ctx->pCurrentContext, ctx->pCurWith, StringPool::GetString(SC_object), 0, true);
    if (LumoNativeHash* table = object && object->ContainsNativeHashVirtual() ? object->GetPropertyTable() : nullptr)
        for (int32_t i = 0; i < n; ++i) {
            ZuString name;
            // Pair i has its value at depth 2i and its name just beneath: for i = 1, depths 2 and
            // 3. The walk goes from the top down, so of two pairs with the same name the one
            // pushed first is stored last.
            in->stack.Peek(2 * i + 1)->ToText(&name);
            table->Set(&name, in->stack.Peek(2 * i));
        }
    in->PopN(2 * n);
    PushCreated(in, object);
}

void Delete(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    ZuString name;
    in->stack.Top()->ToText(&name);
    in->Pop();
    PoppedValue object(in);
    // Storing null through SetVariable is how a member is deleted. A value without a property
    // table is left alone, yet the action still answers 1.
    if (object.value->ContainsNativeHashVirtual())
        in->SetVariable(object.value, ctx->pCurWith, name, nullptr, true, true, false);
    in->Push(LumoNewInteger(1));
}

// The form without an object: the name is resolved from the current context and the with target.
// The answer is 1 whether or not anything was found.
void Delete2(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    ZuString name;
    in->stack.Top()->ToText(&name);
    in->Pop();
    in->SetVariable(ctx->pCurrentContext, ctx->pCurWith, name, nullptr, true, true, false);
    in->Push(LumoNewInteger(1));
}

void Enumerate(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    PoppedValue named(in);
    LumoValue* object = named.value;
    // A string operand names the variable to enumerate; any other value is enumerated itself.
    if (object->isString()) {
        ZuString name;
        object->ToText(&name);
        object = in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, name, 1, true, false);
    }
    // This undefined goes beneath the names and marks their end for the script's loop, which pops
    // names until it meets it. If the lookup found nothing, the marker is all that is pushed.
    if (!in->Push(gpUndefinedValue) || !object) return;
    // The walk stops at a prototype it has seen before, and when the stack is full.
    LumoWalkProtoChain(object, [&](LumoValue* p) {
        LumoNativeHash* table = p->ContainsNativeHashVirtual() ? p->GetPropertyTable() : nullptr;
        for (HashItem* item = table ? table->FirstEntry() : nullptr; item; item = table->NextEntry(item)) {
            // These two entries are links between objects, not members a script should see. Other
            // names are not compared across the chain, so one present on both an object and its
            // prototype is pushed twice.
            if (item->mKey.EqualsNoCase("__proto__") || item->mKey.EqualsNoCase("prototype")) continue;
            LumoValue* name = LumoNewString(item->mKey.c_str());
            if (!in->Push(name ? name : gpUndefinedValue)) return true;
        }
        return false;
    });
}

void Extends(Interp* in, Ctx* ctx) {
    LUMO_ASSERT_MSG(in->stack.GetSize() >= 2, "pInterpreter->stack.GetSize() >= 2");
    if (!LumoHasOperands(in, ctx, 2)) return;
    LumoValue* superClass = in->stack.Peek(0);
    LumoValue* subClass = in->stack.Peek(1);
    if (superClass->ContainsNativeHashVirtual() && subClass->isScriptFunction()) {
        // No constructor is passed for either class: the subclass prototype gets its own just
        // below, and a superclass prototype made here stays without one.
        LumoValue* superPrototype = EnsurePrototype(superClass, nullptr);
        LumoValue* subPrototype = EnsurePrototype(subClass, nullptr);
        if (subPrototype && subPrototype->isPrototype()) {
            // The subclass prototype names the superclass as its constructor, because CallMethod
            // turns a prototype into its constructor for a super call. Naming the subclass here
            // would make that call run the subclass again.
            static_cast<LumoPrototype*>(subPrototype)->SetConstructor(superClass);
            superClass->SetProtoOverridden(true);
            subClass->SetProtoOverridden(true);
            // Member lookup then goes from an instance to the subclass prototype and on to the
            // superclass prototype.
            static_cast<LumoPrototype*>(subPrototype)->SetProto(superPrototype);
        } else {
            LUMO_REPORT("pSubPrototype->isPrototype() && \"Object Extending has invalid prototype object!\"");
        }
    } else {
        LumoDebugPrintf(0, "--LumoWarning-- Actionscript is attempting to use invalid objects in Extends Opcode.");
    }
    in->PopN(2);
}

// The stack holds the class, the count and then the interfaces. Every path past the operand check
// pops all n + 2 entries, even when the class is invalid or the array could not be made.
void ImplementsOp(Interp* in, Ctx* ctx) {
    LUMO_ASSERT_MSG(in->stack.GetSize() > 2, "pInterpreter->stack.GetSize() > 2");
    if (!LumoHasOperands(in, ctx, 2)) return;
    LumoValue* cls = in->stack.Peek(0);
    const int32_t n = LumoStackCount(in, in->stack.Peek(1), 2);
    if (!cls->isScriptFunction() && !cls->isNativeFunction()) {
        LUMO_REPORT("pObject->isScriptFunction() || pObject->isNativeFunction()");
        LumoDebugPrintf(0, "Implements Opcode attempting to mess with invalid object.");
        in->PopN(n + 2);
        return;
    }
    LUMO_ASSERT_MSG(n > 0, "nInterfaces > 0");
    LumoArray* interfaces = CreateArray();
    if (interfaces) {
        for (int32_t i = 0; i < n; ++i) {
            LumoValue* face = in->stack.Peek(i + 2);
            if (!face->ContainsNativeHashVirtual()) {
                LUMO_REPORT("pTemp->ContainsNativeHashVirtual()");
                continue;
            }
            // The interface is passed as constructor, so a prototype made here for the first time
            // points back to it. Prototypes are listed, not the interfaces themselves, since
            // InstanceOf also tests against a class's prototype.
            LumoValue* prototype = EnsurePrototype(face, face);
            interfaces->Push(prototype ? prototype : gpUndefinedValue);
        }
        // The array's own length is used, not n, because entries without a property table were
        // skipped.
        if (LumoObject* object = AsObject(cls)) object->SetInterfaces(interfaces, interfaces->GetLength());
    }
    in->PopN(n + 2);
}

namespace {

// With fewer than two operands every value of the frame gives way to one undefined.
bool HasTwoOperands(Interp* in, const char* assertion) {
    // Counts from the frame base, so values of an outer frame are neither used nor popped. With a
    // stack size of 7 and a base of 6, the one entry is replaced by undefined.
    if (in->stack.GetSize() - in->mnStackFrameBase >= 2) return true;
    LUMO_REPORT(assertion);
    in->PopN(in->stack.GetSize() - in->mnStackFrameBase);
    in->Push(gpUndefinedValue);
    return false;
}

}  // namespace

void InstanceOf(Interp* in, Ctx*) {
    if (!HasTwoOperands(
            in, "false && \"[LUMO] Actionscript InstanceOf Op did not find enough parameters. Check Script code.\""))
        return;
    // The leading :: is required: inside this namespace the plain name means the action itself.
    // The test runs before the pop, while the stack still holds both operands.
    const bool result = ::InstanceOf(in->stack.Peek(0), in->stack.Peek(1));
    LumoValue* value = LumoNewBoolean(result);
    in->PopNAndPush(2, value ? value : gpUndefinedValue);
}

// A cast converts nothing: it gives back the same object when the instance test passes and
// undefined when it fails.
void CastOp(Interp* in, Ctx*) {
    if (!HasTwoOperands(in,
                        "false && \"[LUMO] Actionscript Cast Op did not find enough parameters. Check Script code.\""))
        return;
    LumoValue* object = in->stack.Peek(0);
    in->PopNAndPush(2, ::InstanceOf(object, in->stack.Peek(1)) ? object : gpUndefinedValue);
}

}  // namespace LumoActions
