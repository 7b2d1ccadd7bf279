#pragma once

// The interpreter's fixed-capacity stacks and its state slots. Storage is
// allocated once with the init parameters' capacities and never grows: a
// push past the capacity is refused with a report, a pop past the bottom
// reports and changes nothing. Single-threaded.

#include <cstdint>

#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

// The operand stack: owns one reference per entry pushed with Push.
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
    bool Push(LumoValue* value);
    bool PushNoAddRef(LumoValue* value);
    void Pop();
    void PopNoRelease();
    void PopN(int32_t nItems);
    void PopNIfAny(int32_t nItems);
    void PopNAndPush(int32_t nItems, LumoValue* value);
    // Entry nPos below the top (0 = top); null after a report when out of range.
    LumoValue* Peek(int32_t nPos) const;
    LumoValue* Top() const { return Peek(0); }
    // Removes the top and hands its reference to the caller; null when empty.
    LumoValue* PopTake();

private:
    void ReleaseTop(int32_t nItems);

    int32_t m_nElements = 0;
    int32_t m_nCapacity = 0;
    LumoValue** m_aElements = nullptr;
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
    bool Push(LumoValue* value);
    void Pop();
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

// Owns the records pushed on it.
class _LumoDebugStack {
public:
    _LumoDebugStack() = default;
    ~_LumoDebugStack();
    _LumoDebugStack(const _LumoDebugStack&) = delete;
    _LumoDebugStack& operator=(const _LumoDebugStack&) = delete;

    void Init(int32_t capacity);
    void Shutdown();
    int32_t GetSize() const { return m_nElements; }
    // False (reported; the record is freed) when full.
    bool Push(LumoDebugFrame* record);
    void Pop();
    LumoDebugFrame* Top() const { return m_nElements > 0 ? m_aElements[m_nElements - 1] : nullptr; }

private:
    int32_t m_nElements = 0;
    int32_t m_nCapacity = 0;
    LumoDebugFrame** m_aElements = nullptr;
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

// The interpreter's stack set and the slots its helpers use; the rest of its
// state arrives with the interpreter.
class LumoActionInterpreter {
public:
    void InitStacks(const LumoInitParms& parms);
    void ShutdownStacks();

    void SetThrownValue(LumoValue* value);
    LumoValue* GetThrownValue() const { return mpThrownValue; }
    bool HasThrownValue() const { return mpThrownValue != nullptr; }
    void ClearThrownValue();

    _LumoBasePtrStack stack;
    _LumoValuePtrStack thisStack;
    _LumoValuePtrStack contextStack;
    _LumoValuePtrStack withStack;
    uint32_t mnReserved = 0;
    _LumoDebugStack debugStack;
    int32_t mnStackFrameBase = 0;

private:
    LumoValue* mpThrownValue = nullptr;
};

extern LumoActionInterpreter gLumoActionInterpreter;
