#pragma once

// The values every script reaches without defining them: the undefined and
// extern values, Math, Key, Stage, `_global`, the global extension object,
// the "String" value, the six global functions, the eleven class functions
// with their prototypes, and the classes registered for library symbols.
// Created by LumoValue::StaticInit and taken apart by StaticShutdown and
// DestroyPrimitives. Each slot is null outside the player's life.

#include <cstdint>

#include "lumo/lumovalue.h"

class LumoNativeHash;
class LumoObject;
class LumoGlobalObject;
class LumoNativeFunction;
class LumoPrototype;

extern LumoValue* gpExternValue;
extern LumoObject* gpMathObject;
extern LumoObject* gpKeyObject;
extern LumoObject* gpStageObject;
extern LumoGlobalObject* gpGlobalGlobalObject;
extern LumoObject* gpGlobalExtensionObject;
extern LumoValue* gpStringValue;
extern LumoPrototype* gpObjectPrototype;
extern LumoPrototype* gpMovieClipPrototype;
extern LumoNativeFunction* gpRegisterClassFunction;
// Symbol name -> class function; null until the first registration.
extern LumoNativeHash* gpRegisteredClasses;

enum LumoGlobalFunction : int32_t {
    LumoGlobal_setInterval,
    LumoGlobal_clearInterval,
    LumoGlobal_escape,
    LumoGlobal_unescape,
    LumoGlobal_isNaN,
    LumoGlobal_Boolean,
    LumoGlobal_NumFunctions
};
extern LumoNativeFunction* gpGlobalFunctions[LumoGlobal_NumFunctions];

// The class names of the class functions in `_global`, in creation order.
constexpr int32_t kLumoNumClasses = 11;
extern const int32_t kLumoClassNames[kLumoNumClasses];

// Object.registerClass(symbol name, class function): true when stored or removed.
LumoValue* LumoRegisterClassCallback(LumoValue* pThis, int32_t nArgs);

// Passes the player object's references and the registered classes to the
// global reference visitor.
void MarkExtraRoots();
