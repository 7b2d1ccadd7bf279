#pragma once

// Script functions as far as scopes and member lookup use them: the value a
// function was defined in, the scope it was defined in, the table size its
// last call's scope ended with, and the movie instance it belongs to. The
// current frame-stack scope of the running call and the register block that
// every call's register window lives in are module state here. The calls
// complete the kinds.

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
    LumoValue* GetCIH() const { return mpCIH; }
    // Takes a reference to the new value, drops the old one.
    void SetCIH(LumoValue* cih);
    LumoValue* GetParentAnim() const { return mpParentAnim; }
    uint16_t mnScopeHashSize = 0;

    // The running call's scope, counted; null while the call needs none.
    static LumoFrameStack* spCurrentFrameStack;
    // The function whose body runs now; null outside functions.
    static LumoScriptFunction* spCurrentFunction;
    // Replaces the current scope, moving the reference.
    static void SetCurrentFrameStack(LumoFrameStack* scope);

    // The register block: `size` slots of undefined, the first window empty.
    // It comes from the program's global heap, not the player's callbacks.
    static void InitRegisterBlock(int32_t size);
    // Asserts every window is closed and every slot undefined, then frees it.
    static void ShutdownRegisterBlock();
    // Opens a window after the used registers; returns the save point.
    static LumoValue** PushRegisterFrame();
    // Clears the window's registers and returns to the save point.
    static void PopRegisterFrame(LumoValue** pSaveBase);
    // Register nIndex of the window, uncounted; undefined (after a report)
    // past the window or the block.
    static LumoValue* GetRegister(uint32_t nIndex);
    // Stores with a reference; past the window: reported, nothing stored.
    static void SetRegister(uint32_t nIndex, LumoValue* pNewValue);

    static constexpr uint32_t MAX_REGISTERS_IN_FUNCTION = 256;
    static LumoValue** spRegBlockBase;
    static int32_t snRegisterBlockSize;
    static LumoValue** spRegBlockCurrentFrameBase;
    static int32_t snRegBlockCurrentFrameCount;

private:
    static bool RegisterInWindow(uint32_t nIndex);

    LumoValue* mpCIH = nullptr;     // counted
    LumoFrameStack* mpParentScope;  // counted
    LumoValue* mpParentAnim;        // not counted: the movie holds a zombie count for it
};
