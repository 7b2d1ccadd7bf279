#pragma once

// Script functions as far as scopes and member lookup use them: the value a
// function was defined in, the scope it was defined in, the table size its
// last call's scope ended with, and the movie instance it belongs to. The
// current frame-stack scope of the running call and the register block that
// every call's register window lives in are module state here. The two
// defined kinds read their name, parameters and body from the define record
// in the bound stream; the constant pool they run with is the one the define
// action captured beside the image.

#include <cstdint>

#include "lumo/lumoactionstream.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostacks.h"

struct LumoBoundStream;

// What Enter saves and Leave restores; owned by the caller.
struct LumoCallSave {
    LumoFrameStack* scope = nullptr;
    LumoValue** regBase = nullptr;
};

class LumoScriptFunction : public LumoObject {
public:
    LumoScriptFunction(uint32_t kind, LumoFrameStack* parentScope, LumoValue* parentAnim);
    // A defined function: captures the context function's scope (made on
    // demand), binds to `cih` and, with `withPrototype`, gets a prototype
    // whose __proto__ is the Object prototype.
    LumoScriptFunction(uint32_t kind, LumoScriptFunction* contextFunction, LumoValue* cih, bool withPrototype);
    ~LumoScriptFunction() override;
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

    // The call protocol: Enter, SetArgument per parameter, run the code with
    // the pool, Leave. The base kind has no code and no parameters.
    virtual uint32_t GetNumParams() const { return 0; }
    virtual const uint8_t* GetCode() const { return nullptr; }
    virtual int32_t GetCodeLength() const { return 0; }
    virtual LumoConstantPool GetConstantPool() const { return {}; }
    // Every call enters and leaves, so the base steps are inline.
    virtual void Enter(LumoCallSave* save, LumoValue*) {
        save->scope = spCurrentFrameStack;
        spCurrentFrameStack = nullptr;
    }
    virtual void SetArgument(LumoValue*, uint32_t) {}
    virtual void Leave(LumoCallSave* save) {
        if (spCurrentFrameStack) LeaveScope();
        spCurrentFrameStack = save->scope;
    }
    // Creates the running call's frame stack when it has none.
    void EnsureScope();
    // A copy bound to a new CIH, sharing scope, prototype and definition;
    // kinds without a definition refuse (null, reported).
    virtual LumoScriptFunction* Clone(LumoValue* newCIH);
    // Before the stream is unbound: every function whose record lies in it
    // loses the record and reads as undefined, so a call of one yields
    // undefined and runs nothing.
    static void DetachFrom(LumoBoundStream* stream);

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
    // Every script call opens and closes one, so both are inline.
    static LumoValue** PushRegisterFrame() {
        LUMO_CHECK(spRegBlockBase, nullptr);
        LUMO_CHECK(spRegBlockCurrentFrameBase, nullptr);
        LumoValue** save = spRegBlockCurrentFrameBase;
        spRegBlockCurrentFrameBase += snRegBlockCurrentFrameCount;
        snRegBlockCurrentFrameCount = 0;
        return save;
    }
    // Clears the window's registers and returns to the save point.
    static void PopRegisterFrame(LumoValue** pSaveBase) {
        LUMO_CHECK(spRegBlockBase, );
        LUMO_CHECK(pSaveBase >= spRegBlockBase && pSaveBase <= spRegBlockCurrentFrameBase, );
        LumoSlot* const window = reinterpret_cast<LumoSlot*>(spRegBlockCurrentFrameBase);
        // A register never stored still holds undefined, which has nothing to drop.
        const LumoSlot undefined = LumoSlots::OfValue(gpUndefinedValue);
        for (int32_t i = 0; i < snRegBlockCurrentFrameCount; ++i) {
            const LumoSlot old = window[i];
            if (old == undefined) continue;
            window[i] = undefined;
            LumoSlots::Release(old);
        }
        snRegBlockCurrentFrameCount = static_cast<int32_t>(spRegBlockCurrentFrameBase - pSaveBase);
        spRegBlockCurrentFrameBase = pSaveBase;
    }
    // Register nIndex of the window, uncounted; undefined (after a report)
    // past the window or the block.
    static LumoValue* GetRegister(uint32_t nIndex);
    // Stores with a reference; past the window: reported, nothing stored.
    static void SetRegister(uint32_t nIndex, LumoValue* pNewValue);
    // The same on the register's slot as it lies (registers hold numbers
    // and booleans as words, as the operand stack does; GetRegister makes
    // the value object of a word on first read).
    static LumoSlot GetRegisterSlot(uint32_t nIndex) {
        if (!InWindow(nIndex) && !RegisterInWindow(nIndex)) return LumoSlots::OfValue(gpUndefinedValue);
        const LumoSlot slot = RegisterSlot(nIndex);
        LUMO_CHECK_MSG(slot, LumoSlots::OfValue(gpUndefinedValue), "spRegBlockCurrentFrameBase[nIndex]");
        return slot;
    }
    [[gnu::always_inline]] static void SetRegisterSlot(uint32_t nIndex, LumoSlot slot) {
        if (!InWindow(nIndex) && !RegisterInWindow(nIndex)) return;
        if (int32_t(nIndex) + 1 > snRegBlockCurrentFrameCount) snRegBlockCurrentFrameCount = int32_t(nIndex) + 1;
        const LumoSlot old = RegisterSlot(nIndex);
        LumoSlots::AddRef(slot);
        RegisterSlot(nIndex) = slot;
        LumoSlots::Release(old);
    }

    static constexpr uint32_t MAX_REGISTERS_IN_FUNCTION = 256;
    static LumoValue** spRegBlockBase;
    static int32_t snRegisterBlockSize;
    static LumoValue** spRegBlockCurrentFrameBase;
    static int32_t snRegBlockCurrentFrameCount;

protected:
    // The copy Clone makes: the source's scope and links, the new CIH and its movie.
    LumoScriptFunction(const LumoScriptFunction* source, LumoValue* cih);

    // A local variable of the running call.
    void SetLocal(const char* name, LumoValue* value);
    // Leave's end of the running call's scope: its size kept for the next
    // call, its reference dropped.
    void LeaveScope();

    // The define record and the bound stream holding it (the defined kinds
    // only; kept here so that every kind has one record size); both null
    // once the stream has been unbound.
    const uint8_t* mpDefinition = nullptr;
    LumoBoundStream* mpStream = nullptr;

private:
    // The reporting test, and its quiet twin for the hot paths (the
    // reporting one runs when the quiet one fails).
    static bool RegisterInWindow(uint32_t nIndex);
    static bool InWindow(uint32_t nIndex) {
        return spRegBlockBase && nIndex < MAX_REGISTERS_IN_FUNCTION &&
               nIndex < uint32_t(snRegisterBlockSize - (spRegBlockCurrentFrameBase - spRegBlockBase));
    }
    static LumoSlot& RegisterSlot(uint32_t nIndex) {
        return reinterpret_cast<LumoSlot*>(spRegBlockCurrentFrameBase)[nIndex];
    }

    LumoValue* mpCIH = nullptr;     // counted
    LumoFrameStack* mpParentScope;  // counted
    LumoValue* mpParentAnim;        // counted, with one zombie count on the movie
};

inline LumoFrameStack* LumoFrameStack::GetDefiningScope(const LumoScriptFunction* ctx) {
    return ctx ? ctx->GetParentScope() : nullptr;
}

inline LumoFrameStack* LumoFrameStack::StartScope(const LumoScriptFunction* ctx) {
    LumoFrameStack* scope = LumoScriptFunction::spCurrentFrameStack;
    return scope ? scope : GetDefiningScope(ctx);
}

// What both define forms read from their record: the name, the parameter
// count, the body and the pool the define action captured.
class LumoDefinedFunction : public LumoScriptFunction {
public:
    LumoDefinedFunction(uint32_t kind, const uint8_t* record, LumoScriptFunction* contextFunction, LumoValue* cih);
    const char* GetName() const override;
    // Read from the record on every call, so they are inline for the call path.
    // Name and parameter count sit at the same offsets in both forms.
    uint32_t GetNumParams() const override {
        return LumoStream::ReadU32(mpDefinition + LumoStream::Function1Record::kParamCount);
    }
    const uint8_t* GetCode() const override {
        using LumoStream::Operand;
        return mpDefinition + LumoStream::OperandBytes(IsSecondForm() ? Operand::Function2 : Operand::Function1);
    }
    int32_t GetCodeLength() const override {
        using namespace LumoStream;
        return static_cast<int32_t>(
            ReadU32(mpDefinition + (IsSecondForm() ? Function2Record::kBodyLength : Function1Record::kBodyLength)));
    }
    LumoConstantPool GetConstantPool() const override {
        return mpStream ? *mpStream->DefinePoolSlot(mpDefinition) : LumoConstantPool{};
    }

protected:
    LumoDefinedFunction(const LumoDefinedFunction* source, LumoValue* cih) : LumoScriptFunction(source, cih) {}
    bool IsSecondForm() const { return getVtblIndex() == LumoVFT_ScriptFunction2; }
};

// The first define form: named parameters, all locals.
class LumoScriptFunction1 final : public LumoDefinedFunction {
public:
    LumoScriptFunction1(const uint8_t* record, LumoScriptFunction* contextFunction, LumoValue* cih)
        : LumoDefinedFunction(LumoVFT_ScriptFunction1, record, contextFunction, cih) {}
    void SetArgument(LumoValue* value, uint32_t index) override;
    LumoScriptFunction* Clone(LumoValue* newCIH) override { return new LumoScriptFunction1(this, newCIH); }

private:
    LumoScriptFunction1(const LumoScriptFunction1* source, LumoValue* cih) : LumoDefinedFunction(source, cih) {}
};

// The second define form: parameters in registers or locals, preloads.
class LumoScriptFunction2 final : public LumoDefinedFunction {
public:
    static constexpr uint32_t kPreloadThis = 1u << 0, kPreloadArguments = 1u << 2, kPreloadSuper = 1u << 4,
                              kPreloadRoot = 1u << 6, kPreloadParent = 1u << 7, kPreloadGlobal = 1u << 8;

    LumoScriptFunction2(const uint8_t* record, LumoScriptFunction* contextFunction, LumoValue* cih)
        : LumoDefinedFunction(LumoVFT_ScriptFunction2, record, contextFunction, cih) {}
    // Every call enters and leaves, so both are inline; only the preloads
    // a record asks for are out of line.
    void Enter(LumoCallSave* save, LumoValue* pThis) override {
        LumoScriptFunction::Enter(save, pThis);
        save->regBase = PushRegisterFrame();
        const uint32_t flags = LumoStream::ReadU32(mpDefinition + LumoStream::Function2Record::kRegisters) >> 16;
        if (flags != 0) Preload(flags, pThis);
    }
    void SetArgument(LumoValue* value, uint32_t index) override;
    // The register parameter `index` goes to; 0 for a parameter kept as a
    // local (or none).
    uint32_t ArgumentRegister(uint32_t index) const {
        if (!mpStream || index >= GetNumParams()) return 0;
        return LumoStream::ReadU32(ParamEntry(index));
    }
    void Leave(LumoCallSave* save) override {
        LumoScriptFunction::Leave(save);
        PopRegisterFrame(save->regBase);
    }
    LumoScriptFunction* Clone(LumoValue* newCIH) override { return new LumoScriptFunction2(this, newCIH); }

private:
    LumoScriptFunction2(const LumoScriptFunction2* source, LumoValue* cih) : LumoDefinedFunction(source, cih) {}
    // The registers the record's flags preload, from register 1 on.
    void Preload(uint32_t flags, LumoValue* pThis);
    // The record's {register, name} entry of parameter `index` (the stream bound).
    const uint8_t* ParamEntry(uint32_t index) const {
        return mpStream->pBase + LumoStream::ReadU32(mpDefinition + LumoStream::Function2Record::kParams) + 8 * index;
    }
};

// A clip's load or unload actions run as a call: code (length -1 runs to
// the end action), the pool in force when it was made and a name; no
// parameters, no prototype, no copies.
class LumoScriptFunctionByteCode : public LumoScriptFunction {
public:
    LumoScriptFunctionByteCode(const uint8_t* code, int32_t codeLength, uint32_t constantCount,
                               LumoValue* const* constants, const char* name, LumoValue* cih,
                               LumoScriptFunction* contextFunction);
    const char* GetName() const override { return mpName; }
    const uint8_t* GetCode() const override { return mpCode; }
    int32_t GetCodeLength() const override { return mnCodeLength; }
    LumoConstantPool GetConstantPool() const override { return {mnConstantCount, mpConstants}; }
    void SetArgument(LumoValue* value, uint32_t index) override;
    LumoScriptFunction* Clone(LumoValue* newCIH) override;

private:
    const uint8_t* mpCode;
    int32_t mnCodeLength;
    const char* mpName;
    uint32_t mnConstantCount;
    LumoValue* const* mpConstants;
};

static_assert(sizeof(LumoScriptFunction1) == sizeof(LumoScriptFunction) &&
              sizeof(LumoScriptFunction2) == sizeof(LumoScriptFunction));
