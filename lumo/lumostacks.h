#pragma once

// The interpreter's fixed-capacity stacks and its state slots. Storage is
// allocated once with the init parameters' capacities and never grows: a
// push past the capacity is refused with a report, a pop past the bottom
// reports and changes nothing. Single-threaded.

#include <cstdint>
#include <new>

#include "lumo/lumoslot.h"
#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

// The operand stack: owns one reference per value entry pushed with Push.
// Entries are slots: the interpreter's rows push numbers and booleans as
// words (PushSlot) and read them back as words (PeekSlot); every value read
// (Peek, Top, PopTake) hands out a value object, making it for a word entry
// on first read, which then replaces the word.
class _LumoBasePtrStack {
public:
    _LumoBasePtrStack() = default;
    ~_LumoBasePtrStack();
    _LumoBasePtrStack(const _LumoBasePtrStack&) = delete;
    _LumoBasePtrStack& operator=(const _LumoBasePtrStack&) = delete;

    void Init(int32_t capacity);
    void Shutdown();
    int32_t GetSize() const { return m_nElements; }
    // False (reported, nothing taken) when full.
    bool Push(LumoValue* value) { return PushSlot(LumoSlots::OfValue(value)); }
    bool PushNoAddRef(LumoValue* value) {
        LUMO_CHECK(m_nElements < m_nCapacity, false);
        m_aElements[m_nElements++] = LumoSlots::OfValue(value);
        return true;
    }
    void Pop() {
        if (m_nElements <= 0) return ReportPopEmpty();
        ReleaseTop(1);
    }
    void PopNoRelease();
    void PopN(int32_t nItems) {
        LUMO_CHECK(nItems >= 0, );
        if (nItems > m_nElements) return ReportPopTooMany();
        ReleaseTop(nItems);
    }
    void PopNIfAny(int32_t nItems) {
        if (nItems > 0) PopN(nItems);
    }
    void PopNAndPush(int32_t nItems, LumoValue* value) { PopNAndPushSlot(nItems, LumoSlots::OfValue(value)); }
    // Entry nPos below the top (0 = top); null after a report when out of range.
    LumoValue* Peek(int32_t nPos) const {
        LUMO_CHECK(m_nElements - nPos > 0 && nPos >= 0, nullptr);
        const LumoSlot slot = m_aElements[m_nElements - 1 - nPos];
        return LumoSlots::IsValue(slot) ? LumoSlots::AsValue(slot) : ValueAt(m_nElements - 1 - nPos);
    }
    LumoValue* Top() const { return Peek(0); }
    // Removes the top and hands its reference to the caller; null when empty.
    LumoValue* PopTake();

    // A counted copy of a slot (a value entry gains a reference). False
    // (reported, nothing taken) when full.
    bool PushSlot(LumoSlot slot) {
        LUMO_CHECK(m_nElements < m_nCapacity, false);
        m_aElements[m_nElements++] = slot;
        LumoSlots::AddRef(slot);
        return true;
    }
    // Entry nPos below the top as it lies; the undefined value's slot after a
    // report when out of range.
    LumoSlot PeekSlot(int32_t nPos) const {
        LUMO_CHECK(m_nElements - nPos > 0 && nPos >= 0, LumoSlots::OfValue(gpUndefinedValue));
        return m_aElements[m_nElements - 1 - nPos];
    }
    // Pops nItems and pushes the slot in their place (counted as PushSlot).
    void PopNAndPushSlot(int32_t nItems, LumoSlot slot) {
        LUMO_CHECK(nItems >= 0, );
        if (nItems > m_nElements) return ReportPopTooMany();
        // With nothing popped this is a push and needs a free slot.
        LUMO_CHECK(nItems > 0 || m_nElements < m_nCapacity, );
        // The reference comes first: the value may be one of those popped.
        LumoSlots::AddRef(slot);
        ReleaseTop(nItems);
        m_aElements[m_nElements++] = slot;
    }
    // Removes the top and hands the slot with its reference to the caller.
    LumoSlot PopTakeSlot();

    // The run loop's own rows work on the entries in place: they check the
    // depth once for a whole row, move the references themselves, and set
    // the size after each change.
    LumoSlot* RawSlots() const { return m_aElements; }
    int32_t GetCapacity() const { return m_nCapacity; }
    void SetRawSize(int32_t nElements) { m_nElements = nElements; }
    // Exchanges the two top entries.
    void SwapTop();

private:
    void ReleaseTop(int32_t nItems) {
        for (int32_t i = 0; i < nItems; ++i) {
            const LumoSlot slot = m_aElements[--m_nElements];
            m_aElements[m_nElements] = 0;
            LumoSlots::Release(slot);
        }
    }
    // The entry's value object, made for a word entry.
    LumoValue* ValueAt(int32_t index) const;
    static void ReportPopEmpty();
    static void ReportPopTooMany();

    int32_t m_nElements = 0;
    int32_t m_nCapacity = 0;
    LumoSlot* m_aElements = nullptr;
};

// A reference-counted value stack.
class _LumoValuePtrStack {
public:
    _LumoValuePtrStack() = default;
    ~_LumoValuePtrStack();
    _LumoValuePtrStack(const _LumoValuePtrStack&) = delete;
    _LumoValuePtrStack& operator=(const _LumoValuePtrStack&) = delete;

    void Init(int32_t capacity);
    void Shutdown();
    // Every call pushes and pops its context here, so both are inline.
    bool Push(LumoValue* value) {
        LUMO_CHECK(m_nElements < m_nSize, false);
        m_aElements[m_nElements++] = value;
        LumoSlots::AddRef(LumoSlots::OfValue(value));
        return true;
    }
    void Pop() {
        LUMO_CHECK(size() > 0, );
        LumoValue* value = m_aElements[--m_nElements];
        m_aElements[m_nElements] = nullptr;
        LumoSlots::Release(LumoSlots::OfValue(value));
    }
    int32_t size() const { return m_nElements; }
    LumoValue* Peek(int32_t nPos) const;
    LumoValue* PopTake();
    // Pops and releases every entry.
    void Empty();

private:
    int32_t m_nElements = 0;
    int32_t m_nSize = 0;
    LumoValue** m_aElements = nullptr;
};

// One debug frame: a name and two words whose meaning is the interpreter's.
struct LumoDebugFrame {
    ZuString name;
    uint32_t nWord0;
    uint32_t nWord1;

    // Records live in counted general memory.
    static LumoDebugFrame* New(const ZuString& name, uint32_t word0, uint32_t word1);
    static void Free(LumoDebugFrame* frame);
};

// Holds its frames in place, so a call's frame costs no allocation.
class _LumoDebugStack {
public:
    _LumoDebugStack() = default;
    ~_LumoDebugStack();
    _LumoDebugStack(const _LumoDebugStack&) = delete;
    _LumoDebugStack& operator=(const _LumoDebugStack&) = delete;

    void Init(int32_t capacity);
    void Shutdown();
    int32_t GetSize() const { return m_nElements; }
    // False (reported) when full.
    bool Push(const ZuString& name, uint32_t word0, uint32_t word1) {
        if (m_nElements >= m_nCapacity) return Full();
        new (&m_aElements[m_nElements++]) LumoDebugFrame{name, word0, word1};
        return true;
    }
    // Copies the record and frees it, kept or not.
    bool Push(LumoDebugFrame* record);
    // Every call pops its frame, so the pop is inline.
    void Pop() {
        LUMO_CHECK(m_nElements > 0, );
        m_aElements[--m_nElements].~LumoDebugFrame();
    }
    LumoDebugFrame* Top() const { return m_nElements > 0 ? &m_aElements[m_nElements - 1] : nullptr; }

private:
    bool Full();

    int32_t m_nElements = 0;
    int32_t m_nCapacity = 0;
    LumoDebugFrame* m_aElements = nullptr;
};

// The relocated try action: two code lengths, a flags byte, then the blocks.
struct LumoTryRecord {
    static constexpr uint32_t kFlagsOffset = 12;
    static constexpr uint32_t kCodeOffset = 20;
    static uint32_t Length(const uint8_t* record, uint32_t which);
    static bool TryHasFlag0(const uint8_t* record) { return (record[kFlagsOffset] & 1) != 0; }
    static bool TryHasFlag1(const uint8_t* record) { return (record[kFlagsOffset] & 2) != 0; }
    static const uint8_t* FirstBlock(const uint8_t* record) { return record + kCodeOffset; }
    static const uint8_t* SecondBlock(const uint8_t* record) { return FirstBlock(record) + Length(record, 0); }
    static const uint8_t* ThirdBlock(const uint8_t* record) { return SecondBlock(record) + Length(record, 1); }
};

struct LumoInitParms;
struct LumoActionContext;
struct LumoActionsInfo;
struct LumoBoundStream;
class LumoCIH;

// A constant pool in force: `count` atoms owned by a bound stream.
struct LumoConstantPool {
    uint32_t count = 0;
    LumoValue* const* items = nullptr;
};

// The one action interpreter: its stacks, the constant pool in force, the
// thrown value and the frame base of the running stream. Streams are bound
// once (FixupStream) and then run any number of times (RunStream); the
// stream's bytes are only read. Player thread only.
class LumoActionInterpreter {
public:
    // Stacks with the init parameters' sizes, then the register block.
    void Init(const LumoInitParms& parms);
    void Shutdown();
    void InitStacks(const LumoInitParms& parms);
    void ShutdownStacks();

    void SetThrownValue(LumoValue* value);
    LumoValue* GetThrownValue() const { return mpThrownValue; }
    bool HasThrownValue() const { return mpThrownValue != nullptr; }
    bool hasThrownValue() const { return HasThrownValue(); }
    void ClearThrownValue();

    // Validates the stream at `aActionStream` inside the image [pBase, pBase +
    // nImageSize) and binds it: its texts, item lists and records are checked
    // against the image and the constant file, and an atom is made for each
    // item, numbered from *pnCurrentConstantIndex (which advances). A stream
    // failing a check is reported with its offset and the fault and refused
    // (false): nothing is bound and the counter stays. The bytes are never written.
    bool FixupStream(const uint8_t* aActionStream, const uint8_t* pBase, uint32_t nImageSize,
                     const uint8_t* aConstantFile, uint32_t nConstantFileSize, uint32_t* pnCurrentConstantIndex);
    // Releases the stream's atoms and advances the counter over its items.
    void UnfixupStream(const uint8_t* aActionStream, const uint8_t* pBase, uint32_t* pnCurrentConstantIndex);
    // Runs a bound stream: nLength >= 0 bytes (leaves one value), -1 to its
    // end (leaves none, with the context-stack push), another negative value
    // to its end without that push. Returns the byte after the last opcode read.
    const uint8_t* RunStream(const uint8_t* aActionStream, LumoValue* pCurrentContext, int32_t nLength,
                             void* pAnimation);
    // The most actions one outermost run (with every stream it calls) may
    // take before it is ended with a report, so a script that never stops
    // cannot hang the frame. The default is far above what any screen's
    // scripts do in a frame; tests set a small one.
    static constexpr uint32_t kDefaultActionBudget = 1u << 26;
    void SetActionBudget(uint32_t nActions) { mnActionBudget = nActions; }

    // A lookup reference pushes the pool item, a register reference the
    // register's value, anything else itself. False when the stack refused it.
    bool PushValue(LumoValue* pValue);
    // A defined number or boolean as its word, any other value as itself.
    bool PushUnboxed(LumoValue* pValue);
    // A counted copy of a slot; false when the stack refused it (the run
    // then ends as a thrown value would).
    bool PushSlot(LumoSlot slot) { return stack.PushSlot(slot) || RefusedSlot(slot); }
    bool Push(LumoValue* pValue);
    bool PushNoAddRef(LumoValue* pValue);
    void Pop() { stack.Pop(); }
    void PopN(int32_t n) { stack.PopN(n); }
    void PopNIfAny(int32_t n) { stack.PopNIfAny(n); }
    void PopNoRelease() { stack.PopNoRelease(); }
    void PopNAndPush(int32_t n, LumoValue* pValue) { stack.PopNAndPush(n, pValue); }

    // Brackets of every run of actions; the mark is the register frame to close.
    LumoValue** BeginActions();
    LumoValue** BeginNamedActions(const LumoActionsInfo& info);
    void EndActions(const char* name, LumoValue** mark);
    void EndNamedActions(LumoValue** mark, const LumoActionsInfo& info);

    // Path and variable operations of the running scripts.
    LumoValue* SplitPath(LumoValue* context, LumoValue* withTarget, const ZuString& name, ZuString* leaf,
                         bool* absolute);
    LumoValue* ResolveTargetPath(LumoValue* context, LumoValue* withTarget, const ZuString& path);
    LumoValue* ResolveTarget(LumoValue* context, LumoValue* withTarget, LumoValue* value);
    // Calls a native or script function with the nArgs values on top of the
    // stack (argument 0 on top) and leaves its result in their place; any
    // other value gives undefined. Nothing is left when a value was thrown.
    // The function is held for its run, so it may drop its own name.
    void CallFunction(LumoValue* pThis, LumoValue* pFunction, int32_t nArgs);
    // A new object of the class found under the name (built-in classes by
    // name, letter case ignored), its prototype linked and, with
    // bCallConstructor, its constructor run on the nArgs arguments on top of
    // the stack, which are consumed either way. One reference is the
    // caller's; null when the name finds no constructor.
    LumoValue* NewObject(LumoValue* context, LumoValue* withTarget, const ZuString& className, int32_t nArgs,
                         bool bCallConstructor);

    LumoValue* GetVariable(LumoValue* context, LumoValue* withTarget, const ZuString& name, int32_t flag,
                           bool bSearchLocals, bool bPlainName);
    bool SetVariable(LumoValue* context, LumoValue* withTarget, const ZuString& name, LumoValue* value,
                     bool bDirect, bool bSearchLocals, bool bPlainName);
    void BuildTargetPath(LumoCIH* clip, ZuString* text, bool bDots);
    void GetTargetPath(LumoCIH* clip, ZuString* text);
    void GetTargetPathDots(LumoCIH* clip, ZuString* text);
    void CloneSprite(LumoValue* context, LumoValue* withTarget, LumoValue* source, LumoValue* name,
                         int32_t depth, LumoValue* initObject = nullptr);

    _LumoBasePtrStack stack;
    _LumoValuePtrStack thisStack;
    _LumoValuePtrStack contextStack;
    _LumoValuePtrStack withStack;
    uint32_t mnReserved = 0;
    _LumoDebugStack debugStack;
    LumoConstantPool mConstantPool;
    int32_t mnStackFrameBase = 0;

private:
    // Ends the run after a refused push; false.
    bool RefusedSlot(LumoSlot slot);

    LumoValue* mpThrownValue = nullptr;
    uint32_t mnActionBudget = kDefaultActionBudget;
    uint32_t mnActionsRun = 0;
    int32_t mnRunDepth = 0;
};

extern LumoActionInterpreter gLumoActionInterpreter;
