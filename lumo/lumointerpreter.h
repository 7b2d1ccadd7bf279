#pragma once

// The action interpreter's run context, its opcode table and the bound
// streams behind FixupStream. A bound stream keeps everything the stored
// bytes cannot hold on a 64-bit host beside the image: the atoms of its item
// lists by constant number, where each opcode starts, and a pool slot per
// define record. The interpreter itself is declared in lumostacks.h.
// Player thread only.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "lumo/lumoactionstream.h"
#include "lumo/lumostacks.h"
#include "lumo/lumovaluepools.h"

// Register and constant-pool references, the atoms of constant kinds 4 and 8.
class LumoRegisterRef : public LumoPrimitive {
public:
    explicit LumoRegisterRef(uint32_t index) : LumoPrimitive(LumoVFT_Register), mnIndex(index) {}
    uint32_t GetIndex() const { return mnIndex; }

private:
    uint32_t mnIndex;
};

class LumoLookupRef : public LumoPrimitive {
public:
    explicit LumoLookupRef(uint32_t index) : LumoPrimitive(LumoVFT_Lookup), mnIndex(index) {}
    uint32_t GetIndex() const { return mnIndex; }

private:
    uint32_t mnIndex;
};

// The decoded form of a push item beside its atom: the atom's slot (a
// number or boolean as its word, any other value as its pointer) or, for a
// register or constant-pool reference, the index under one of these tags.
namespace LumoItemSlots {
constexpr uintptr_t kRegisterRef = 4;
constexpr uintptr_t kLookupRef = 5;
inline bool IsReference(LumoSlot s) { return (s & LumoSlots::kTagMask) >= kRegisterRef; }
inline uint32_t IndexOf(LumoSlot s) { return static_cast<uint32_t>(s >> 32); }
}  // namespace LumoItemSlots

// The slot a decoded push item pushes: a register's slot, a pool item (as
// its word when it is a number or boolean; undefined past the pool), or the
// item itself. A failed atom's item (0) is the caller's to refuse.
LumoSlot LumoItemSlot(const LumoActionInterpreter* pInterpreter, LumoSlot item);

// One action of a bound stream as the run loop reads it, made at binding:
// its place, its opcode and the operand of the rows the loop runs itself.
struct LumoDecodedAction {
    static constexpr uint32_t kNoAction = UINT32_MAX;
    uint32_t nOffset = 0;  // of the opcode, from the stream's first
    uint8_t nOpcode = 0;
    uint8_t nRow = 0;  // the run loop's own row for the opcode, 0 for its handler
    // Push: the first decoded item and the count. Register store: the
    // register. Branch: the target's action (kNoAction when the target is
    // no opcode of the stream, which the branch's handler reports).
    uint32_t nWord0 = 0;
    uint32_t nWord1 = 0;
};

class LumoFile;

// One relocated stream and the side state of its image.
struct LumoBoundStream {
    const uint8_t* pBase = nullptr;
    uint32_t nImageSize = 0;
    const uint8_t* pStart = nullptr;     // first opcode
    const uint8_t* pEnd = nullptr;       // one past the end opcode
    uint32_t nFirstConstant = 0;         // number of atoms[0]
    std::vector<LumoValue*> atoms;       // one per item, by constant number
    // Per stream byte: where an opcode starts, one more than its action's
    // number; 0 elsewhere.
    std::vector<uint32_t> opcodeStarts;
    std::map<uint32_t, LumoConstantPool> definePools;  // by record offset in the image
    // One decoded item per atom, then one decoded action per opcode, in one
    // block of host memory; the items share the atoms' references.
    LumoSlot* itemSlots = nullptr;
    LumoDecodedAction* actions = nullptr;
    uint32_t nActions = 0;
    uint32_t nDecodedBytes = 0;
    // Whether any action of the stream calls a method: only those read the
    // run's super.
    bool hasMethodCalls = false;
    // How many defined functions have their record here: those that scripts
    // still hold when the stream is unbound are detached from it.
    uint32_t nFunctions = 0;
    // The loader's file whose movie bound the stream (null for a stream
    // bound without one): a run of the stream holds it, so a script that
    // removes its own movie goes on running bound code and the movie goes
    // once the run is over.
    LumoFile* pFile = nullptr;

    bool IsOpcodeStart(const uint8_t* at) const {
        return at >= pStart && at < pEnd && opcodeStarts[static_cast<size_t>(at - pStart)] != 0;
    }
    const char* Text(uint32_t offset) const { return reinterpret_cast<const char*>(pBase + offset); }
    // The atoms of an item list whose operand starts at `operand`.
    LumoConstantPool Items(const uint8_t* operand) const;
    // The decoded items of the same list (null when it has none).
    const LumoSlot* ItemSlots(const uint8_t* operand, uint32_t* count) const {
        *count = LumoStream::ReadU32(operand);
        if (*count == 0 || atoms.empty()) {
            *count = 0;
            return nullptr;
        }
        return itemSlots + (LumoStream::ReadU32(pBase + LumoStream::ReadU32(operand + 4)) - nFirstConstant);
    }
    // The pool a define record captures when its action runs (read by
    // calls, so the slot found last is answered inline).
    LumoConstantPool* DefinePoolSlot(const uint8_t* record) {
        const uint32_t offset = static_cast<uint32_t>(record - pBase);
        return offset == nLastPoolRecord ? pLastPool : FindDefinePool(offset);
    }
    LumoConstantPool* FindDefinePool(uint32_t offset);
    // The slot found last: calls of one function ask for the same record in
    // a row, and the map's slots stay where they are until it goes.
    uint32_t nLastPoolRecord = UINT32_MAX;
    LumoConstantPool* pLastPool = nullptr;
};

// The bound stream that holds the address; null when none does.
LumoBoundStream* LumoFindBoundStream(const uint8_t* at);
// How many streams have been unbound so far: a caller that kept a copy of
// a constant pool across a run asks LumoIsBoundPool only when it changed.
// Every call asks twice, so the count is read inline.
extern uint32_t gLumoUnboundStreams;
inline uint32_t LumoUnboundStreamCount() { return gLumoUnboundStreams; }
// Whether the pool's items are atoms of a stream still bound; the empty
// pool is.
bool LumoIsBoundPool(const LumoConstantPool& pool);

// What the movie runtime says about each run.
struct LumoActionsInfo {
    LumoValue* pContext = nullptr;
    LumoValue* pObject = nullptr;
    const char* szName = "";
    uint32_t nKind = 0;
    // The same name as a string its caller keeps, so that a frame run many
    // times a frame shares it instead of building one each time; null for none.
    const ZuString* pName = nullptr;
};

// The state of one RunStream, handed to every action handler.
struct LumoActionContext {
    const uint8_t* pInstruction = nullptr;
    LumoValue* pCurrentContext = nullptr;
    LumoValue* pCurWith = nullptr;  // counted
    const uint8_t* pRemoveWithAt = nullptr;
    LumoValue* pSuper = nullptr;
    uint8_t bStop = 0;
    void* pAnimation = nullptr;
    // The stream being run, and whether a fault ended the run.
    LumoBoundStream* pStream = nullptr;
    uint8_t bAbort = 0;
};

using LumoActionHandler = void (*)(LumoActionInterpreter* pInterpreter, LumoActionContext* pContext);

struct LumoActionRow {
    int32_t mCheckAlignment;  // the row's own opcode when live, -1 when dead
    LumoActionHandler mHandler;
};

// One row per opcode 0x00 to 0xB8, built at compile time.
struct LumoActionTable {
    LumoActionRow rows[LumoStream::kTableSize];
    constexpr const LumoActionRow& operator[](uint32_t op) const { return rows[op]; }
};
extern const LumoActionTable sGlobalTable;
// The same handlers by every byte value: a dead opcode's row ends the run
// with the same report as a failed row check, so the loop needs no check.
extern const std::array<LumoActionHandler, 256> sDispatchTable;
// Whether the opcode's action calls a method (and so reads the run's super).
bool LumoCallsMethod(uint8_t op);

// Operand reads of the handlers: step over alignment padding, then the operand.
inline const uint8_t* LumoAlignOperand(const LumoActionContext* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->pInstruction - ctx->pStream->pBase);
    return ctx->pInstruction + LumoStream::AlignPadding(at);
}

// Ends the run after a report; the loop stops before the next opcode.
void LumoAbortRun(LumoActionContext* ctx, const char* fault);

// Whether n values lie above the frame base; otherwise the run ends after a report.
bool LumoMissingOperands(LumoActionContext* ctx);
inline bool LumoHasOperands(LumoActionInterpreter* pInterpreter, LumoActionContext* ctx, int32_t n) {
    return pInterpreter->stack.GetSize() - pInterpreter->mnStackFrameBase >= n || LumoMissingOperands(ctx);
}

// A count read from the stack for values lying `below` entries under the top,
// `valuesEach` per counted item: below 0 counts 0, past what the frame holds
// is cut after a report.
int32_t LumoStackCount(LumoActionInterpreter* pInterpreter, LumoValue* count, int32_t below, int32_t valuesEach = 1);
// The same for a count read as a stack slot, so a count word is never boxed.
int32_t LumoStackCount(LumoActionInterpreter* pInterpreter, LumoSlot count, int32_t below, int32_t valuesEach = 1);

// The text an aligned text operand names ("" for none); steps over the operand.
const char* LumoReadTextOperand(LumoActionContext* ctx);

// The value a plain object's member lookup finds for a string name, as the
// access site (its opcode) last found it or now finds it: own table, then
// the prototype chain. Null when the general rules must decide (another
// kind of object or name, a link or keyword name, an absent member).
LumoValue* LumoSiteMember(const uint8_t* site, LumoValue* object, LumoValue* name);
// Stores the value into a plain object's own member that the site finds (as
// LumoSiteMember finds it); false, with nothing stored, when the general
// rules must decide (the member is absent, inherited or no plain one).
bool LumoSiteStoreMember(const uint8_t* site, LumoValue* object, LumoValue* name, LumoValue* value);
// The same for a number or boolean word, made its value object as it is
// stored (or written into the member's own number where only the member
// holds it).
bool LumoSiteStoreMemberWord(const uint8_t* site, LumoValue* object, LumoValue* name, LumoSlot word);
// The same for a variable of a run with no with-target: a plain name (no
// path) on a plain-object context while no local scope is open.
LumoValue* LumoSiteVariable(const uint8_t* site, LumoValue* context, LumoValue* name);

// Releases the new-value list when it holds values and the stack is empty.
void LumoEndOfStatement(LumoActionInterpreter* pInterpreter);

// Whether the object is an instance of the class: its prototype on the
// object's chain or among its interfaces; values without tables by kind.
bool InstanceOf(LumoValue* object, LumoValue* cls);

// Operators, comparisons and conversions (also used by the handlers).
bool LumoIsNotANumber(LumoValue* value);
LumoValue* LumoIsNaNCallback(LumoValue* pThis, int32_t nArgs);
LumoValue* LumoBooleanCallback(LumoValue* pThis, int32_t nArgs);

// Handlers of the row families, defined beside their rules.
namespace LumoActions {
void Add(LumoActionInterpreter*, LumoActionContext*);
void Subtract(LumoActionInterpreter*, LumoActionContext*);
void Multiply(LumoActionInterpreter*, LumoActionContext*);
void Divide(LumoActionInterpreter*, LumoActionContext*);
void Equals(LumoActionInterpreter*, LumoActionContext*);
void Less(LumoActionInterpreter*, LumoActionContext*);
void And(LumoActionInterpreter*, LumoActionContext*);
void Or(LumoActionInterpreter*, LumoActionContext*);
void Not(LumoActionInterpreter*, LumoActionContext*);
void StringEquals(LumoActionInterpreter*, LumoActionContext*);
void StringLength(LumoActionInterpreter*, LumoActionContext*);
void StringExtract(LumoActionInterpreter*, LumoActionContext*);
void ToInteger(LumoActionInterpreter*, LumoActionContext*);
void StringAdd(LumoActionInterpreter*, LumoActionContext*);
void RandomNumber(LumoActionInterpreter*, LumoActionContext*);
void AsciiToChar(LumoActionInterpreter*, LumoActionContext*);
void Modulo(LumoActionInterpreter*, LumoActionContext*);
void TypeOf(LumoActionInterpreter*, LumoActionContext*);
void Add2(LumoActionInterpreter*, LumoActionContext*);
void Less2(LumoActionInterpreter*, LumoActionContext*);
void Equals2(LumoActionInterpreter*, LumoActionContext*);
void ToNumber(LumoActionInterpreter*, LumoActionContext*);
void ToString(LumoActionInterpreter*, LumoActionContext*);
void Increment(LumoActionInterpreter*, LumoActionContext*);
void Decrement(LumoActionInterpreter*, LumoActionContext*);
void BitAnd(LumoActionInterpreter*, LumoActionContext*);
void BitOr(LumoActionInterpreter*, LumoActionContext*);
void BitXor(LumoActionInterpreter*, LumoActionContext*);
void BitLShift(LumoActionInterpreter*, LumoActionContext*);
void BitRShift(LumoActionInterpreter*, LumoActionContext*);
void StrictEquals(LumoActionInterpreter*, LumoActionContext*);
void Greater(LumoActionInterpreter*, LumoActionContext*);

void NextFrame(LumoActionInterpreter*, LumoActionContext*);
void PreviousFrame(LumoActionInterpreter*, LumoActionContext*);
void Play(LumoActionInterpreter*, LumoActionContext*);
void Stop(LumoActionInterpreter*, LumoActionContext*);
void GetVariable(LumoActionInterpreter*, LumoActionContext*);
void SetVariable(LumoActionInterpreter*, LumoActionContext*);
void SetTarget2(LumoActionInterpreter*, LumoActionContext*);
void GetProperty(LumoActionInterpreter*, LumoActionContext*);
void SetProperty(LumoActionInterpreter*, LumoActionContext*);
void CloneSprite(LumoActionInterpreter*, LumoActionContext*);
void RemoveSprite(LumoActionInterpreter*, LumoActionContext*);
void StartDrag(LumoActionInterpreter*, LumoActionContext*);
void EndDrag(LumoActionInterpreter*, LumoActionContext*);
void DefineLocal(LumoActionInterpreter*, LumoActionContext*);
void DefineLocal2(LumoActionInterpreter*, LumoActionContext*);
void TargetPath(LumoActionInterpreter*, LumoActionContext*);
void GetMember(LumoActionInterpreter*, LumoActionContext*);
void SetMember(LumoActionInterpreter*, LumoActionContext*);
void GotoFrame(LumoActionInterpreter*, LumoActionContext*);
void SetTarget(LumoActionInterpreter*, LumoActionContext*);
void GoToLabel(LumoActionInterpreter*, LumoActionContext*);
void Call(LumoActionInterpreter*, LumoActionContext*);
void GotoFrame2(LumoActionInterpreter*, LumoActionContext*);
void DefineFunction(LumoActionInterpreter*, LumoActionContext*);
void DefineFunction2(LumoActionInterpreter*, LumoActionContext*);
void CallFunction(LumoActionInterpreter*, LumoActionContext*);
// The call action with its name and count given, not on the stack (the
// run loop takes them from the push before the call).
void CallFunctionNamed(LumoActionInterpreter*, LumoActionContext*, LumoValue* name, LumoSlot count);
void CallFunctionPop(LumoActionInterpreter*, LumoActionContext*);
void CallFunctionSetVariable(LumoActionInterpreter*, LumoActionContext*);
void CallMethod(LumoActionInterpreter*, LumoActionContext*);
void CallMethodPop(LumoActionInterpreter*, LumoActionContext*);
void CallMethodSetVariable(LumoActionInterpreter*, LumoActionContext*);
void With(LumoActionInterpreter*, LumoActionContext*);
void NewObject(LumoActionInterpreter*, LumoActionContext*);
void NewMethod(LumoActionInterpreter*, LumoActionContext*);
void InitArray(LumoActionInterpreter*, LumoActionContext*);
void InitObject(LumoActionInterpreter*, LumoActionContext*);
void Delete(LumoActionInterpreter*, LumoActionContext*);
void Delete2(LumoActionInterpreter*, LumoActionContext*);
void Enumerate(LumoActionInterpreter*, LumoActionContext*);
void Extends(LumoActionInterpreter*, LumoActionContext*);
void ImplementsOp(LumoActionInterpreter*, LumoActionContext*);
void InstanceOf(LumoActionInterpreter*, LumoActionContext*);
void CastOp(LumoActionInterpreter*, LumoActionContext*);
void GetURL(LumoActionInterpreter*, LumoActionContext*);
void GetURL2(LumoActionInterpreter*, LumoActionContext*);
void Try(LumoActionInterpreter*, LumoActionContext*);
}  // namespace LumoActions
