// Script functions' scope fields and the running call's scope.
#include "lumo/lumoscriptfunction.h"

#include "lumo/lumogc.h"

LumoFrameStack* LumoScriptFunction::spCurrentFrameStack = nullptr;
LumoScriptFunction* LumoScriptFunction::spCurrentFunction = nullptr;

LumoScriptFunction::LumoScriptFunction(uint32_t kind, LumoFrameStack* parentScope, LumoValue* parentAnim)
    : LumoObject(kind), mpParentScope(parentScope), mpParentAnim(parentAnim) {
    if (mpParentScope) mpParentScope->AddRef();
}

void LumoScriptFunction::DestroyGCPointers() {
    LumoFrameStack* scope = mpParentScope;
    mpParentScope = nullptr;
    if (scope) scope->Release();
    LumoObject::DestroyGCPointers();
}

void LumoScriptFunction::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpParentScope) LumoVisitReference(this, mpParentScope, "ParentScope");
}

void LumoScriptFunction::SetCurrentFrameStack(LumoFrameStack* scope) {
    LumoFrameStack* old = spCurrentFrameStack;
    spCurrentFrameStack = scope;
    if (old) old->Release();
}
