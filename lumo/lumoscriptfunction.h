#pragma once

// Script functions as far as scopes and member lookup use them: the scope a
// function was defined in, the table size its last call's scope ended with,
// and the movie instance it belongs to. The current frame-stack scope of the
// running call is module state here. The interpreter completes the kinds.

#include <cstdint>

#include "lumo/lumoobject.h"

class LumoScriptFunction : public LumoObject {
public:
    LumoScriptFunction(uint32_t kind, LumoFrameStack* parentScope, LumoValue* parentAnim);
    void DestroyGCPointers() override;
    void MarkReferences() override;

    // The function's name for reports; null when it has none.
    virtual const char* GetName() const { return nullptr; }
    LumoFrameStack* GetParentScope() const { return mpParentScope; }
    LumoValue* GetParentAnim() const { return mpParentAnim; }
    uint16_t mnScopeHashSize = 0;

    // The running call's scope, counted; null while the call needs none.
    static LumoFrameStack* spCurrentFrameStack;
    // The function whose body runs now; null outside functions.
    static LumoScriptFunction* spCurrentFunction;
    // Replaces the current scope, moving the reference.
    static void SetCurrentFrameStack(LumoFrameStack* scope);

private:
    LumoFrameStack* mpParentScope;  // counted
    LumoValue* mpParentAnim;        // not counted: the movie holds a zombie count for it
};
