// Binding action streams (validation and atoms), the dispatch loop, the
// value pushes and the brackets around every run.
#include "lumo/lumointerpreter.h"

#include <cstring>
#include <new>

#include "lumo/lumocontainers.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "lumo/lumowordrules.h"
#include "lumo/string/stringpool.h"

using namespace LumoStream;

namespace {

// The bound streams by first opcode, and the one found last: calls run the
// same few bodies over and over, so most finds are answered without the map.
struct BindingModule {
    std::map<const uint8_t*, LumoBoundStream*> streams;
    LumoBoundStream* last = nullptr;
};
BindingModule g_binding;

// A reference is pushed only after PushValue has resolved it; the kind is read
// directly because every push of every run comes through here.
bool IsReference(const LumoValue* value) {
    const uint32_t kind = value->getVtblIndex();
    return kind == LumoVFT_Lookup || kind == LumoVFT_Register;
}

void ReleaseNewValues() {
    if (gpReleaseAtEndVector && gpReleaseAtEndVector->GetNumValues() > 0) gpReleaseAtEndVector->ReleaseAll();
}

// Checks NUL-terminated texts of one byte range; every byte is scanned at
// most once per validation, however many operands name the same text.
class TextChecker {
public:
    TextChecker(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}

    bool Valid(uint32_t offset) {
        if (offset >= m_size) return false;
        auto next = m_known.upper_bound(offset);
        if (next != m_known.begin()) {
            auto prev = std::prev(next);
            if (offset <= prev->second) return true;
        }
        const uint32_t stop = next == m_known.end() ? m_size : next->first;
        uint32_t at = offset;
        while (at < stop && m_bytes[at] != 0) ++at;
        uint32_t nul;
        if (at < stop) {
            nul = at;
        } else if (next != m_known.end()) {
            nul = next->second;
            m_known.erase(next);
        } else {
            return false;
        }
        m_known[offset] = nul;
        return true;
    }

private:
    const uint8_t* m_bytes;
    uint32_t m_size;
    std::map<uint32_t, uint32_t> m_known;  // first offset -> its NUL
};

// One pass over a stored stream: every check of the binding, and the
// constant-file entries of its items in stream order.
class StreamValidator {
public:
    StreamValidator(const uint8_t* base, uint32_t size, const uint8_t* constants, uint32_t constantsSize)
        : m_base(base), m_size(size), m_constants(constants), m_constantsSize(constantsSize),
          m_texts(base, size), m_constantTexts(constants, constantsSize) {}

    // The fault's text, null when the stream is sound; *at gets its offset.
    const char* Run(uint32_t start, uint32_t firstConstant, uint32_t* at) {
        m_counter = firstConstant;
        uint32_t pos = start;
        for (;;) {
            *at = pos;
            if (pos >= m_size) return "the stream runs past the end of the image";
            const uint8_t op = m_base[pos];
            if (!IsLiveOpcode(op)) return "sGlobalTable[eAction].mCheckAlignment == eAction";
            starts.push_back(pos - start);
            ++pos;
            if (op == kEnd) break;
            const Operand operand = OperandOf(op);
            if (IsAligned(operand)) pos += AlignPadding(pos);
            const uint64_t need = OperandBytes(operand);
            if (uint64_t(pos) + need > m_size) return "the operand runs past the end of the image";
            *at = pos;
            if (const char* fault = Check(op, operand, pos)) return fault;
            pos += static_cast<uint32_t>(need);
        }
        end = pos;
        return nullptr;
    }

    std::vector<uint32_t> starts;     // opcode offsets from the stream start
    std::vector<uint32_t> items;      // constant-file entry of each item, in order
    uint32_t end = 0;

private:
    uint32_t Word(uint32_t at) const { return ReadU32(m_base + at); }

    bool TextOk(uint32_t offset) { return offset == 0 || (offset < kMaxOffset && m_texts.Valid(offset)); }
    bool Inside(uint64_t from, uint64_t bytes) const { return from + bytes <= m_size; }

    const char* Check(uint8_t op, Operand operand, uint32_t pos) {
        using namespace Function1Record;
        switch (operand) {
            case Operand::Text:
                return TextOk(Word(pos)) ? nullptr : "(unsigned)pData->szStringToBePushed < 0xfffff";
            case Operand::UrlPair:
                if (!TextOk(Word(pos))) return "(unsigned)pData->szUrl < 0xfffff";
                return TextOk(Word(pos + 4)) ? nullptr : "(unsigned)pData->szWin < 0xfffff";
            case Operand::ItemList: return CheckItems(Word(pos), Word(pos + 4));
            case Operand::WithLength:
                return Inside(uint64_t(pos) + 4, Word(pos)) ? nullptr : "the with-block runs past the end of the image";
            case Operand::Function1: {
                if (!TextOk(Word(pos + kName))) return "(unsigned)pData->szName < 0xfffff";
                const uint32_t count = Word(pos + kParamCount), params = Word(pos + kParams);
                if (count && (params == 0 || params >= kMaxOffset || !Inside(params, uint64_t(count) * 4)))
                    return "(unsigned)pData->aszParams < 0xfffff";
                for (uint32_t i = 0; i < count; ++i)
                    if (!TextOk(Word(params + 4 * i))) return "(unsigned)pData->aszParams[i] < 0xfffff";
                return Inside(uint64_t(pos) + 24, Word(pos + kBodyLength)) ? nullptr
                                                                            : "the function body runs past the end of the image";
            }
            case Operand::Function2: {
                using namespace Function2Record;
                if (!TextOk(Word(pos + Function2Record::kName))) return "(unsigned)pData->szName < 0xfffff";
                const uint32_t count = Word(pos + Function2Record::kParamCount);
                const uint32_t params = Word(pos + Function2Record::kParams);
                if (count && (params == 0 || params >= kMaxOffset || !Inside(params, uint64_t(count) * 8)))
                    return "(unsigned)pData->aszParams < 0xfffff";
                for (uint32_t i = 0; i < count; ++i)
                    if (!TextOk(Word(params + 8 * i + 4))) return "(unsigned)pData->aszParams[i].szParamName < 0xfffff";
                return Inside(uint64_t(pos) + 28, Word(pos + Function2Record::kBodyLength))
                           ? nullptr
                           : "the function body runs past the end of the image";
            }
            case Operand::Try: {
                const uint8_t flags = m_base[pos + TryRecord::kFlags];
                if (!(flags & TryRecord::kCatchInRegister) && !TextOk(Word(pos + TryRecord::kCaughtVarName)))
                    return "(unsigned)pData->szCaughtVarName < 0xfffff";
                const uint64_t blocks = uint64_t(Word(pos)) + Word(pos + 4) + Word(pos + 8);
                return Inside(uint64_t(pos) + 20, blocks) ? nullptr : "the try blocks run past the end of the image";
            }
            default: (void)op; return nullptr;
        }
    }

    const char* CheckItems(uint32_t count, uint32_t list) {
        if (count == 0) return nullptr;
        if (list == 0 || list >= kMaxOffset) return "(unsigned)pData->items.apItems < 0xfffff";
        if (!Inside(list, uint64_t(count) * 4)) return "the item list runs past the end of the image";
        if (m_constantsSize < kConstantTableWord + 4) return "the constant file has no constant table";
        const uint32_t table = ReadU32(m_constants + kConstantTableWord);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = Word(list + 4 * i);
            if (index != m_counter) return "nConstTableIndex == *pnCurrentConstantIndex";
            ++m_counter;
            const uint64_t entry = uint64_t(table) + uint64_t(index) * kConstantEntryBytes;
            if (entry + kConstantEntryBytes > m_constantsSize) return "the constant index is past the constant file";
            const uint32_t type = ReadU32(m_constants + entry);
            if (!IsValidConstantType(type)) return "pAtom";
            const uint32_t value = ReadU32(m_constants + entry + 4);
            if (type == kConstString && (value >= kMaxOffset || !m_constantTexts.Valid(value)))
                return "(unsigned)aConstantFile->aConstants[nConstTableIndex].szString < 0xfffff";
            items.push_back(static_cast<uint32_t>(entry));
        }
        return nullptr;
    }

    const uint8_t* m_base;
    uint32_t m_size;
    const uint8_t* m_constants;
    uint32_t m_constantsSize;
    TextChecker m_texts;
    TextChecker m_constantTexts;
    uint32_t m_counter = 0;
};

// The atom of one validated constant-file entry, holding its reference.
LumoValue* MakeAtom(const uint8_t* constants, uint32_t entry) {
    const uint32_t type = ReadU32(constants + entry);
    const uint32_t value = ReadU32(constants + entry + 4);
    LumoValue* atom = nullptr;
    switch (type) {
        case kConstString: return StringPool::Intern(reinterpret_cast<const char*>(constants + value));
        case kConstUndefined: atom = gpUndefinedValue; break;
        case kConstRegister: atom = new LumoRegisterRef(value); break;
        case kConstBoolean: atom = LumoNewBoolean(value != 0); break;
        case kConstFloat: {
            float f;
            std::memcpy(&f, &value, sizeof f);
            atom = LumoNewFloat(f);
            break;
        }
        case kConstInteger: atom = LumoNewInteger(static_cast<int32_t>(value)); break;
        case kConstLookup: atom = new LumoLookupRef(value); break;
        default: break;
    }
    LUMO_CHECK(atom, nullptr);
    atom->AddRef();
    return atom;
}

// The decoded item of an atom; a failed atom (null) decodes as 0, which the
// push refuses as it refuses a null atom.
LumoSlot DecodedItem(LumoValue* atom) {
    if (!atom) return 0;
    const uint32_t kind = atom->getVtblIndex();
    if (kind == LumoVFT_Register)
        return (uintptr_t(static_cast<LumoRegisterRef*>(atom)->GetIndex()) << 32) | LumoItemSlots::kRegisterRef;
    if (kind == LumoVFT_Lookup)
        return (uintptr_t(static_cast<LumoLookupRef*>(atom)->GetIndex()) << 32) | LumoItemSlots::kLookupRef;
    if (const LumoSlot word = LumoSlots::Unboxed(atom)) return word;
    return LumoSlots::OfValue(atom);
}

void ReleaseAtom(LumoValue* atom) {
    if (!atom) return;
    if (atom->getVtblIndex() == LumoVFT_StringValue)
        StringPool::Release(atom->AsString());
    else
        atom->Release();
}

// The rows the run loop takes itself (see OwnRows), by number; 0 leaves
// the action to its handler.
enum OwnRow : uint8_t {
    kRowHandler, kRowEnd, kRowPush, kRowStoreRegister, kRowPop, kRowJump, kRowIf, kRowBranchIfFalse,
    kRowAdd, kRowSubtract, kRowMultiply, kRowEquals, kRowLess, kRowNot, kRowAdd2, kRowLess2, kRowEquals2,
    kRowIncrement, kRowDecrement, kRowBitAnd, kRowGetMember, kRowSetMember,
    // Rows whose next action binding saw: a register store then a pop, a
    // not then an if, a typed compare then a not followed by an if.
    kRowStoreRegisterThenPop, kRowNotThenIf, kRowLess2ThenNot,
    // A push whose items are all registers and decoded constants; and such
    // a push run together with the operator that follows it.
    kRowPushPlain, kRowPushThenAdd, kRowPushThenSubtract, kRowPushThenMultiply, kRowPushThenLess2,
    kRowPushThenAdd2, kRowPushThenBitAnd, kRowPushThenIncrement, kRowPushThenDecrement, kRowPushThenGetMember,
    // A return, which stops the run; a plain push whose last items are a
    // call's count and name, run with the call after it.
    kRowReturn, kRowPushThenCallFunction,
    kRowCount
};

constexpr uint8_t OwnRowOf(uint8_t op) {
    switch (op) {
        case kEnd: return kRowEnd;
        case kPush: return kRowPush;
        case kStoreRegister: return kRowStoreRegister;
        case kPop: return kRowPop;
        case kJump: return kRowJump;
        case kIf: return kRowIf;
        case kBranchIfFalse: return kRowBranchIfFalse;
        case 0x0A: return kRowAdd;
        case 0x0B: return kRowSubtract;
        case 0x0C: return kRowMultiply;
        case 0x0E: return kRowEquals;
        case 0x0F: return kRowLess;
        case 0x12: return kRowNot;
        case 0x47: return kRowAdd2;
        case 0x48: return kRowLess2;
        case 0x49: return kRowEquals2;
        case 0x50: return kRowIncrement;
        case 0x51: return kRowDecrement;
        case 0x60: return kRowBitAnd;
        case 0x4E: return kRowGetMember;
        case 0x4F: return kRowSetMember;
        case kReturn: return kRowReturn;
        default: return kRowHandler;
    }
}

// The decoded form of the validated action `at` bytes into the stream (the
// opcode starts are already marked).
void DecodeAction(const LumoBoundStream& bound, uint32_t at, LumoDecodedAction* action) {
    const uint8_t op = bound.pStart[at];
    action->nOffset = at;
    action->nOpcode = op;
    action->nRow = OwnRowOf(op);
    const uint32_t imageAt = static_cast<uint32_t>(bound.pStart - bound.pBase) + at + 1;
    const uint8_t* operand = bound.pBase + imageAt + AlignPadding(imageAt);
    switch (op) {
        case kPush:
            if (const LumoSlot* items = bound.ItemSlots(operand, &action->nWord1)) {
                action->nWord0 = static_cast<uint32_t>(items - bound.itemSlots);
                // Without a failed atom or a pool lookup the items need none
                // of their checks, which every run would otherwise repeat.
                bool plain = true;
                for (uint32_t i = 0; i < action->nWord1; ++i)
                    plain &= items[i] != 0 && (items[i] & LumoSlots::kTagMask) != LumoItemSlots::kLookupRef;
                if (plain) action->nRow = kRowPushPlain;
            }
            break;
        case kStoreRegister: action->nWord0 = ReadU32(operand); break;
        case kJump: case kIf: case kBranchIfFalse: {
            const uint8_t* target = operand + 4 + ReadS32(operand);
            action->nWord0 = bound.IsOpcodeStart(target)
                                 ? bound.opcodeStarts[static_cast<size_t>(target - bound.pStart)] - 1
                                 : LumoDecodedAction::kNoAction;
            break;
        }
        default: break;
    }
}

// Gives an action the row that goes straight on to its successor's, where
// one is written for the pair (the successor's own row already joined).
void JoinRows(LumoDecodedAction* action, const LumoDecodedAction& successor) {
    if (action->nRow == kRowStoreRegister && successor.nRow == kRowPop)
        action->nRow = kRowStoreRegisterThenPop;
    else if (action->nRow == kRowNot && successor.nRow == kRowIf)
        action->nRow = kRowNotThenIf;
    else if (action->nRow == kRowLess2 && successor.nRow == kRowNotThenIf)
        action->nRow = kRowLess2ThenNot;
    else if (action->nRow == kRowPushPlain)
        switch (successor.nRow) {
            case kRowAdd: action->nRow = kRowPushThenAdd; break;
            case kRowSubtract: action->nRow = kRowPushThenSubtract; break;
            case kRowMultiply: action->nRow = kRowPushThenMultiply; break;
            case kRowLess2: case kRowLess2ThenNot: action->nRow = kRowPushThenLess2; break;
            case kRowAdd2: action->nRow = kRowPushThenAdd2; break;
            case kRowBitAnd: action->nRow = kRowPushThenBitAnd; break;
            case kRowIncrement: action->nRow = kRowPushThenIncrement; break;
            case kRowDecrement: action->nRow = kRowPushThenDecrement; break;
            case kRowGetMember: action->nRow = kRowPushThenGetMember; break;
            case kRowHandler:
                if (successor.nOpcode == 0x3D) action->nRow = kRowPushThenCallFunction;
                break;
            default: break;
        }
}

// Ends a run whose value could not be pushed as a thrown value would. A new
// value that nothing holds (and that a full new-value list did not take) is
// destroyed through its reference count rather than lost.
// A refused word entry has nothing to destroy (null).
void RefusedPush(LumoActionInterpreter* interpreter, LumoValue* refused) {
    if (refused && refused->getRefCount() == 0 && !refused->IsReleaseAtEnd()) {
        refused->AddRef();
        refused->Release();
    }
    if (interpreter->HasThrownValue()) return;
    LumoValue* text = LumoNewString("value stack full");
    interpreter->SetThrownValue(text ? text : gpUndefinedValue);
}

}  // namespace

LumoConstantPool LumoBoundStream::Items(const uint8_t* operand) const {
    LumoConstantPool pool;
    pool.count = ReadU32(operand);
    if (pool.count == 0 || atoms.empty()) return LumoConstantPool{};
    const uint32_t first = ReadU32(pBase + ReadU32(operand + 4));
    pool.items = atoms.data() + (first - nFirstConstant);
    return pool;
}

LumoConstantPool* LumoBoundStream::FindDefinePool(uint32_t offset) {
    pLastPool = &definePools[offset];
    nLastPoolRecord = offset;
    return pLastPool;
}

uint32_t gLumoUnboundStreams = 0;

bool LumoIsBoundPool(const LumoConstantPool& pool) {
    if (pool.count == 0) return true;
    for (const auto& [start, stream] : g_binding.streams) {
        const LumoValue* const* first = stream->atoms.data();
        if (pool.items >= first && pool.items < first + stream->atoms.size()) return true;
    }
    return false;
}

namespace {

// The stream found last when it holds the address; null otherwise.
[[gnu::always_inline]] inline LumoBoundStream* LastBoundStream(const uint8_t* at) {
    LumoBoundStream* last = g_binding.last;
    return last && at >= last->pStart && at < last->pEnd ? last : nullptr;
}

}  // namespace

LumoBoundStream* LumoFindBoundStream(const uint8_t* at) {
    if (LumoBoundStream* last = LastBoundStream(at)) return last;
    auto next = g_binding.streams.upper_bound(at);
    if (next == g_binding.streams.begin()) return nullptr;
    LumoBoundStream* stream = std::prev(next)->second;
    if (at >= stream->pEnd) return nullptr;
    g_binding.last = stream;
    return stream;
}

void LumoAbortRun(LumoActionContext* ctx, const char* fault) {
    LUMO_REPORT(fault);
    LumoDebugPrintf(0, "[LUMO] action stream at offset 0x%x: %s\n",
                    static_cast<uint32_t>(ctx->pInstruction - ctx->pStream->pBase), fault);
    ctx->bAbort = 1;
}

bool LumoMissingOperands(LumoActionContext* ctx) {
    LumoAbortRun(ctx, "nStackSizeCurrent >= nStackSizePre");
    return false;
}

const char* LumoReadTextOperand(LumoActionContext* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    ctx->pInstruction = at + 4;
    const uint32_t offset = ReadU32(at);
    return offset ? ctx->pStream->Text(offset) : "";
}

void LumoEndOfStatement(LumoActionInterpreter* pInterpreter) {
    if (pInterpreter->stack.GetSize() == 0) ReleaseNewValues();
}

void LumoActionInterpreter::Init(const LumoInitParms& parms) {
    InitStacks(parms);
    mnStackFrameBase = 0;
    mConstantPool = LumoConstantPool{};
    LumoScriptFunction::InitRegisterBlock(parms.iRegArraySize);
}

void LumoActionInterpreter::Shutdown() {
    ShutdownStacks();
    LumoScriptFunction::ShutdownRegisterBlock();
    mConstantPool = LumoConstantPool{};
}

bool LumoActionInterpreter::FixupStream(const uint8_t* aActionStream, const uint8_t* pBase, uint32_t nImageSize,
                                        const uint8_t* aConstantFile, uint32_t nConstantFileSize,
                                        uint32_t* pnCurrentConstantIndex) {
    LUMO_CHECK(aActionStream, false);
    LUMO_CHECK(pBase, false);
    LUMO_CHECK(aConstantFile, false);
    LUMO_CHECK(pnCurrentConstantIndex, false);
    const uint32_t start = static_cast<uint32_t>(aActionStream - pBase);
    auto refuse = [&](uint32_t at, const char* fault) {
        LUMO_REPORT(fault);
        LumoDebugPrintf(0, "[LUMO] FixupStream refused the action stream at offset 0x%x: fault at offset 0x%x: %s\n",
                        start, at, fault);
        return false;
    };
    if (aActionStream < pBase || uint64_t(aActionStream - pBase) >= nImageSize)
        return refuse(0, "the stream lies outside its image");
    if (g_binding.streams.count(aActionStream)) return refuse(start, "the stream is already bound");

    StreamValidator validator(pBase, nImageSize, aConstantFile, nConstantFileSize);
    uint32_t at = start;
    if (const char* fault = validator.Run(start, *pnCurrentConstantIndex, &at)) return refuse(at, fault);
    if (LumoFindBoundStream(aActionStream) || LumoFindBoundStream(pBase + validator.end - 1))
        return refuse(start, "the stream overlaps a bound stream");

    // The decoded form comes first, so running out of memory for it
    // refuses the stream before anything of it is made.
    const uint64_t slotBytes = uint64_t(validator.items.size()) * sizeof(LumoSlot);
    const uint64_t decodedBytes = slotBytes + uint64_t(validator.starts.size()) * sizeof(LumoDecodedAction);
    if (decodedBytes > UINT32_MAX || !gLumoFuncs.pfnMemAlloc) return refuse(start, "no memory for the decoded items");
    void* block = gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(decodedBytes));
    if (!block) return refuse(start, "no memory for the decoded items");
    auto* bound = new LumoBoundStream();
    bound->itemSlots = static_cast<LumoSlot*>(block);
    bound->nActions = static_cast<uint32_t>(validator.starts.size());
    bound->actions = reinterpret_cast<LumoDecodedAction*>(static_cast<uint8_t*>(block) + slotBytes);
    for (uint32_t i = 0; i < bound->nActions; ++i) new (&bound->actions[i]) LumoDecodedAction();
    bound->nDecodedBytes = static_cast<uint32_t>(decodedBytes);
    LumoSlot* const slots = bound->itemSlots;
    bound->pBase = pBase;
    bound->nImageSize = nImageSize;
    bound->pStart = aActionStream;
    bound->pEnd = pBase + validator.end;
    bound->nFirstConstant = *pnCurrentConstantIndex;
    bound->opcodeStarts.assign(validator.end - start, 0);
    for (uint32_t i = 0; i < bound->nActions; ++i) {
        const uint32_t s = validator.starts[i];
        bound->opcodeStarts[s] = i + 1;
        bound->hasMethodCalls |= LumoCallsMethod(aActionStream[s]);
    }
    bound->atoms.reserve(validator.items.size());
    ReleaseNewValues();
    for (size_t i = 0; i < validator.items.size(); ++i) {
        LumoValue* atom = MakeAtom(aConstantFile, validator.items[i]);
        bound->atoms.push_back(atom);
        slots[i] = DecodedItem(atom);
        if (i % 16 == 0) ReleaseNewValues();
    }
    ReleaseNewValues();
    // Actions decode after the atoms: a push's items are found through them.
    for (uint32_t i = 0; i < bound->nActions; ++i) DecodeAction(*bound, validator.starts[i], &bound->actions[i]);
    for (uint32_t i = bound->nActions; i-- > 1;) JoinRows(&bound->actions[i - 1], bound->actions[i]);
    *pnCurrentConstantIndex += static_cast<uint32_t>(validator.items.size());
    g_binding.streams[aActionStream] = bound;
    return true;
}

void LumoActionInterpreter::UnfixupStream(const uint8_t* aActionStream, const uint8_t* pBase,
                                          uint32_t* pnCurrentConstantIndex) {
    auto found = g_binding.streams.find(aActionStream);
    LUMO_CHECK_MSG(found != g_binding.streams.end() && found->second->pBase == pBase, ,
                   "UnfixupStream: the stream is not bound");
    LumoBoundStream* bound = found->second;
    // Scripts may keep functions defined here past the stream (a movie
    // removed while its functions are held, a function copied to another
    // movie): they lose their record before it goes.
    if (bound->nFunctions != 0) LumoScriptFunction::DetachFrom(bound);
    g_binding.streams.erase(found);
    if (g_binding.last == bound) g_binding.last = nullptr;
    const LumoValue* const* first = bound->atoms.data();
    const LumoValue* const* last = first + bound->atoms.size();
    if (mConstantPool.items >= first && mConstantPool.items < last) mConstantPool = LumoConstantPool{};
    // A function defined while this stream's pool was in force keeps that
    // pool in its own stream's records.
    for (const auto& [start, other] : g_binding.streams)
        for (auto& [offset, pool] : other->definePools)
            if (pool.items >= first && pool.items < last) pool = LumoConstantPool{};
    ++gLumoUnboundStreams;
    for (size_t i = 0; i < bound->atoms.size(); ++i) {
        ReleaseAtom(bound->atoms[i]);
        if (i % 16 == 0) ReleaseNewValues();
    }
    ReleaseNewValues();
    if (pnCurrentConstantIndex) *pnCurrentConstantIndex += static_cast<uint32_t>(bound->atoms.size());
    gLumoFuncs.pfnMemFreeSize(bound->itemSlots, bound->nDecodedBytes);
    delete bound;
}

namespace {

inline LumoSlot ItemSlot(const LumoActionInterpreter* pInterpreter, LumoSlot item) {
    if (!LumoItemSlots::IsReference(item)) return item;
    const uint32_t index = LumoItemSlots::IndexOf(item);
    if ((item & LumoSlots::kTagMask) == LumoItemSlots::kRegisterRef) return LumoScriptFunction::GetRegisterSlot(index);
    const LumoConstantPool& pool = pInterpreter->mConstantPool;
    LumoValue* value = index < pool.count ? pool.items[index] : gpUndefinedValue;
    if (IsReference(value)) value = gpUndefinedValue;
    if (const LumoSlot word = LumoSlots::Unboxed(value)) return word;
    return LumoSlots::OfValue(value);
}

// The rows the run loop takes itself from their decoded actions, without a
// call through the table, whenever their operands let them finish as their
// handlers would: the pushes, register stores, pops and branches, and the
// operators on words. Each either does all its handler would (same stack,
// registers, reports and release-list drains) and answers the next action,
// or touches nothing and answers kHandler, leaving the action to its
// handler (which then reports missing operands, a full stack or a bad
// branch, or takes value operands). None throws, aborts or stops the run.
//
// Between handlers nothing but these rows moves the operand stack or the
// register window, so Enter reads them once and the rows keep the depth in
// a register: each row still writes the depth back as it changes it, so
// whatever a release calls sees the stack as it is, but no row waits on a
// load of what the row before it stored.
class OwnRows {
public:
    static constexpr uint32_t kHandler = LumoDecodedAction::kNoAction;
    enum class Take { Always, IfTrue, IfFalse };

    OwnRows(LumoActionInterpreter* in, const LumoBoundStream* stream) : m_in(in), m_stream(stream) {}

    [[gnu::always_inline]] void Enter() {
        Reenter();
        using F = LumoScriptFunction;
        m_registers = reinterpret_cast<LumoSlot*>(F::spRegBlockCurrentFrameBase);
        const uint32_t left = uint32_t(F::snRegisterBlockSize - (F::spRegBlockCurrentFrameBase - F::spRegBlockBase));
        m_window = !F::spRegBlockBase                            ? 0
                   : left < F::MAX_REGISTERS_IN_FUNCTION ? left
                                                         : F::MAX_REGISTERS_IN_FUNCTION;
    }

    // Enter's reads of the operand stack alone, for a return to the rows
    // when the register window is known to be unchanged.
    [[gnu::always_inline]] void Reenter() {
        _LumoBasePtrStack& stack = m_in->stack;
        m_elements = stack.RawSlots();
        m_depth = stack.GetSize();
        m_room = stack.GetCapacity();
        m_base = m_in->mnStackFrameBase;
    }

    [[gnu::always_inline]] uint32_t Push(const LumoDecodedAction& action, uint32_t k) {
        const uint32_t count = action.nWord1;
        if (count > uint32_t(m_room - m_depth)) return kHandler;
        const LumoSlot* items = m_stream->itemSlots + action.nWord0;
        for (uint32_t i = 0; i < count; ++i) {
            const LumoSlot item = items[i];
            if (item == 0) {
                LUMO_REPORT("item != 0");
                break;
            }
            const LumoSlot slot = (item & LumoSlots::kTagMask) == LumoItemSlots::kRegisterRef
                                      ? Register(LumoItemSlots::IndexOf(item))
                                      : ItemSlot(m_in, item);
            m_elements[m_depth] = slot;
            SetDepth(m_depth + 1);
            LumoSlots::AddRef(slot);
            if (i % 16 == 0) DrainNewValues();
        }
        return k + 1;
    }

    // The push of items that are registers or decoded constants: the same
    // stack, references and drains as Push, with no item to check.
    [[gnu::always_inline]] uint32_t PushPlain(const LumoDecodedAction& action, uint32_t k) {
        const uint32_t count = action.nWord1;
        if (count > uint32_t(m_room - m_depth)) return kHandler;
        const LumoSlot* items = m_stream->itemSlots + action.nWord0;
        // A reference count touches no stack, so the depth is written once,
        // and before a drain, whose releases may look at the stack.
        const int32_t depth = m_depth;
        LumoSlot* const out = m_elements + depth;
        for (uint32_t i = 0; i < count; ++i) {
            const LumoSlot slot = PlainSlot(items[i]);
            out[i] = slot;
            LumoSlots::AddRef(slot);
            if (i % 16 == 0 && HasNewValues()) {
                SetDepth(depth + int32_t(i) + 1);
                gpReleaseAtEndVector->ReleaseAll();
            }
        }
        SetDepth(depth + int32_t(count));
        return k + 1;
    }

    // Whether a plain push and the action after it may run as one step:
    // the second action may run here (budget left, before a bounded run's
    // length), no drain is due (its releases would run between the two)
    // and the push has room.
    [[gnu::always_inline]] bool PairMayRun(const LumoDecodedAction* actions, uint32_t k, uint32_t budgetLeft,
                                           uint32_t ownLimit) const {
        return actions[k].nWord1 <= uint32_t(m_room - m_depth) && budgetLeft != 0 &&
               actions[k + 1].nOffset < ownLimit && !HasNewValues();
    }

    // Pushes the first `count` items of a plain push at the depth `depth`
    // (the stack's depth is the caller's to set).
    [[gnu::always_inline]] void PushItems(const LumoSlot* items, uint32_t count, int32_t depth) {
        LumoSlot* const out = m_elements + depth;
        for (uint32_t i = 0; i < count; ++i) {
            const LumoSlot slot = PlainSlot(items[i]);
            out[i] = slot;
            LumoSlots::AddRef(slot);
        }
    }

    // A plain push and the operator after it as one step, when the
    // operator's operands are words: the push's last items, or for a push
    // of one item below a binary operator, that item and the stack's top.
    // The operator's word rule takes them straight from the items. Answers
    // the action after the operator, or kHandler (nothing touched) when the
    // push must run alone: the pair may not run as one (PairMayRun), an
    // operand is a value or an empty register (which reports), or the rule
    // declines.
    template <uint32_t Operands, typename Rule>
    [[gnu::always_inline]] uint32_t PushThen(const LumoDecodedAction* actions, uint32_t k, uint32_t budgetLeft,
                                             uint32_t ownLimit, Rule rule) {
        const LumoDecodedAction& action = actions[k];
        const uint32_t count = action.nWord1;
        if (count == 0 || !PairMayRun(actions, k, budgetLeft, ownLimit)) return kHandler;
        const LumoSlot* items = m_stream->itemSlots + action.nWord0;
        const LumoSlot top = QuietWord(items[count - 1]);
        if (!top) return kHandler;
        // Operands taken from the items; the rest lie on the stack.
        const uint32_t taken = count < Operands ? count : Operands;
        const uint32_t fromStack = Operands - taken;
        LumoSlot result = 0;
        if constexpr (Operands == 2) {
            LumoSlot below = 0;
            if (fromStack == 0)
                below = QuietWord(items[count - 2]);
            else if (m_depth - m_base >= 1 && !LumoSlots::IsValue(m_elements[m_depth - 1]))
                below = m_elements[m_depth - 1];
            if (!below || !rule(below, top, &result)) return kHandler;
        } else {
            result = rule(top);
        }
        // A word taken from the stack holds no reference to drop.
        const int32_t depth = m_depth - int32_t(fromStack);
        PushItems(items, count - taken, depth);
        m_elements[depth + int32_t(count - taken)] = result;
        SetDepth(depth + int32_t(count - taken) + 1);
        return k + 2;
    }

    // A plain push and the member read after it as one step, when the
    // object and the name are the push's last items and values, and the
    // read is one GetMember takes itself: the two are never pushed, so
    // they take no references.
    [[gnu::always_inline]] uint32_t PushThenGetMember(const LumoDecodedAction* actions, uint32_t k,
                                                      uint32_t budgetLeft, uint32_t ownLimit) {
        const LumoDecodedAction& action = actions[k];
        const uint32_t count = action.nWord1;
        if (count < 2 || !PairMayRun(actions, k, budgetLeft, ownLimit)) return kHandler;
        const LumoSlot* items = m_stream->itemSlots + action.nWord0;
        const LumoSlot object = QuietSlot(items[count - 2]), name = QuietSlot(items[count - 1]);
        if (!object || !name || !LumoSlots::IsValue(object) || !LumoSlots::IsValue(name)) return kHandler;
        LumoValue* member = LumoSiteMember(m_stream->pStart + actions[k + 1].nOffset, LumoSlots::AsValue(object),
                                           LumoSlots::AsValue(name));
        if (!member) return kHandler;
        const int32_t depth = m_depth;
        PushItems(items, count - 2, depth);
        const LumoSlot slot = MemberSlot(member);
        LumoSlots::AddRef(slot);
        m_elements[depth + int32_t(count - 2)] = slot;
        SetDepth(depth + int32_t(count - 2) + 1);
        return k + 2;
    }

    // A plain push and the call action after it as one step, when the
    // push's last items are the call's count (a word) and its name (a
    // constant value): the push's other items are pushed and the two are
    // handed to the call instead, so they take no references. False, with
    // nothing touched, when the push must run alone.
    [[gnu::always_inline]] bool PushForCall(const LumoDecodedAction* actions, uint32_t k, uint32_t budgetLeft,
                                            uint32_t ownLimit, LumoValue** name, LumoSlot* count) {
        const LumoDecodedAction& action = actions[k];
        const uint32_t items = action.nWord1;
        if (items < 2 || !PairMayRun(actions, k, budgetLeft, ownLimit)) return false;
        const LumoSlot* slots = m_stream->itemSlots + action.nWord0;
        const LumoSlot nameItem = slots[items - 1], countSlot = QuietWord(slots[items - 2]);
        if (!countSlot || !LumoSlots::IsValue(nameItem)) return false;
        PushItems(slots, items - 2, m_depth);
        SetDepth(m_depth + int32_t(items - 2));
        *name = LumoSlots::AsValue(nameItem);
        *count = countSlot;
        return true;
    }

    [[gnu::always_inline]] uint32_t StoreRegister(const LumoDecodedAction& action, uint32_t k) {
        if (m_depth - m_base < 1) return kHandler;
        const uint32_t index = action.nWord0;
        const LumoSlot slot = m_elements[m_depth - 1];
        if (index >= m_window) {
            LumoScriptFunction::SetRegisterSlot(index, slot);
            return k + 1;
        }
        int32_t& used = LumoScriptFunction::snRegBlockCurrentFrameCount;
        if (int32_t(index) + 1 > used) used = int32_t(index) + 1;
        const LumoSlot old = m_registers[index];
        LumoSlots::AddRef(slot);
        m_registers[index] = slot;
        LumoSlots::Release(old);
        return k + 1;
    }

    [[gnu::always_inline]] uint32_t Pop(uint32_t k) {
        const int32_t depth = m_depth;
        if (depth <= m_base) return kHandler;
        PopTop();
        if (depth == 1) DrainNewValues();
        return k + 1;
    }

    [[gnu::always_inline]] uint32_t Branch(const LumoDecodedAction& action, uint32_t k, Take take) {
        bool taken = true;
        if (take != Take::Always) {
            // A value's conversion is its handler's to make, once.
            if (m_depth - m_base < 1) return kHandler;
            const LumoSlot top = m_elements[m_depth - 1];
            if (LumoSlots::IsValue(top)) return kHandler;
            taken = LumoSlots::ToBoolean(top) == (take == Take::IfTrue);
        }
        if (taken && action.nWord0 == LumoDecodedAction::kNoAction) return kHandler;
        if (take != Take::Always) PopTop();
        if (m_depth == 0) DrainNewValues();
        return taken ? action.nWord0 : k + 1;
    }

    // The operators take number and boolean values (a member's, a call's
    // result) by their words, as their handlers do, and release them.
    template <typename Rule>
    [[gnu::always_inline]] uint32_t Binary(uint32_t k, Rule rule) {
        if (m_depth - m_base < 2) return kHandler;
        const LumoSlot a = m_elements[m_depth - 2], b = m_elements[m_depth - 1];
        LumoSlot result = 0;
        if (!LumoSlots::IsValue(a) && !LumoSlots::IsValue(b)) {
            if (!rule(a, b, &result)) return kHandler;
            m_elements[m_depth - 1] = 0;
            m_elements[m_depth - 2] = result;
            SetDepth(m_depth - 1);
            return k + 1;
        }
        const LumoSlot wordA = WordOf(a), wordB = WordOf(b);
        if (!wordA || !wordB || !rule(wordA, wordB, &result)) return kHandler;
        PopTop();
        PopTop();
        PushWord(result);
        return k + 1;
    }

    template <typename Rule>
    [[gnu::always_inline]] uint32_t Unary(uint32_t k, Rule rule) {
        if (m_depth - m_base < 1) return kHandler;
        const LumoSlot a = m_elements[m_depth - 1];
        if (!LumoSlots::IsValue(a)) {
            m_elements[m_depth - 1] = rule(a);
            return k + 1;
        }
        const LumoSlot word = WordOf(a);
        if (!word) return kHandler;
        PopTop();
        PushWord(rule(word));
        return k + 1;
    }

    // A plain object's member that the site's cache or a look finds; other
    // objects, names and misses go to the handler.
    [[gnu::always_inline]] uint32_t GetMember(const LumoDecodedAction& action, uint32_t k) {
        if (m_depth - m_base < 2) return kHandler;
        const LumoSlot object = m_elements[m_depth - 2], name = m_elements[m_depth - 1];
        if (!LumoSlots::IsValue(object) || !LumoSlots::IsValue(name)) return kHandler;
        LumoValue* member =
            LumoSiteMember(m_stream->pStart + action.nOffset, LumoSlots::AsValue(object), LumoSlots::AsValue(name));
        if (!member) return kHandler;
        // The reference comes first: the member may be one of those popped.
        const LumoSlot slot = MemberSlot(member);
        LumoSlots::AddRef(slot);
        PopTop();
        PopTop();
        m_elements[m_depth] = slot;
        SetDepth(m_depth + 1);
        return k + 1;
    }

    // A plain object's own member that the site finds takes the value (a
    // word made its value object first, as the handler makes it).
    [[gnu::always_inline]] uint32_t SetMember(const LumoDecodedAction& action, uint32_t k) {
        if (m_depth - m_base < 3) return kHandler;
        const LumoSlot object = m_elements[m_depth - 3], name = m_elements[m_depth - 2];
        if (!LumoSlots::IsValue(object) || !LumoSlots::IsValue(name)) return kHandler;
        const uint8_t* site = m_stream->pStart + action.nOffset;
        const LumoSlot value = m_elements[m_depth - 1];
        if (!(LumoSlots::IsValue(value)
                  ? LumoSiteStoreMember(site, LumoSlots::AsValue(object), LumoSlots::AsValue(name),
                                        LumoSlots::AsValue(value))
                  : LumoSiteStoreMemberWord(site, LumoSlots::AsValue(object), LumoSlots::AsValue(name), value)))
            return kHandler;
        PopTop();
        PopTop();
        PopTop();
        if (m_depth == 0) DrainNewValues();
        return k + 1;
    }

private:
    [[gnu::always_inline]] static bool HasNewValues() {
        return gpReleaseAtEndVector && gpReleaseAtEndVector->GetNumValues() > 0;
    }
    [[gnu::always_inline]] static void DrainNewValues() {
        if (HasNewValues()) gpReleaseAtEndVector->ReleaseAll();
    }
    [[gnu::always_inline]] void SetDepth(int32_t depth) {
        m_depth = depth;
        m_in->stack.SetRawSize(depth);
    }
    // The top entry goes and its reference with it, as the stack's Pop does.
    [[gnu::always_inline]] void PopTop() {
        const LumoSlot slot = m_elements[m_depth - 1];
        m_elements[m_depth - 1] = 0;
        SetDepth(m_depth - 1);
        LumoSlots::Release(slot);
    }
    // An entry as a word: its own word, or that of a number or boolean
    // value; 0 for any other value.
    [[gnu::always_inline]] static LumoSlot WordOf(LumoSlot s) { return LumoSlots::IsValue(s) ? LumoSlots::Unboxed(LumoSlots::AsValue(s)) : s; }
    [[gnu::always_inline]] void PushWord(LumoSlot word) {
        m_elements[m_depth] = word;
        SetDepth(m_depth + 1);
    }
    // What a plain item pushes: a register's slot (which reports as any
    // read does past the window or empty) or the decoded constant.
    [[gnu::always_inline]] LumoSlot PlainSlot(LumoSlot item) const {
        return (item & LumoSlots::kTagMask) == LumoItemSlots::kRegisterRef ? Register(LumoItemSlots::IndexOf(item))
                                                                            : item;
    }
    // What a plain item pushes when that needs no report: 0 for a
    // register past the window or empty.
    [[gnu::always_inline]] LumoSlot QuietSlot(LumoSlot item) const {
        if ((item & LumoSlots::kTagMask) != LumoItemSlots::kRegisterRef) return item;
        const uint32_t index = LumoItemSlots::IndexOf(item);
        return index < m_window ? m_registers[index] : 0;
    }
    // The same when it is a word; 0 for a value too.
    [[gnu::always_inline]] LumoSlot QuietWord(LumoSlot item) const {
        const LumoSlot slot = QuietSlot(item);
        return LumoSlots::IsValue(slot) ? 0 : slot;
    }
    // A member as the stack holds it: a number or boolean as its word, as
    // any number on the stack is; another value as itself.
    [[gnu::always_inline]] static LumoSlot MemberSlot(LumoValue* member) {
        const LumoSlot word = LumoSlots::Unboxed(member);
        return word ? word : LumoSlots::OfValue(member);
    }
    // A register of the window as the item pushes it; past the window (or
    // an empty slot) the register block reports as it does for any read.
    [[gnu::always_inline]] LumoSlot Register(uint32_t index) const {
        if (index < m_window)
            if (const LumoSlot slot = m_registers[index]) return slot;
        return LumoScriptFunction::GetRegisterSlot(index);
    }

    LumoActionInterpreter* m_in;
    const LumoBoundStream* m_stream;
    LumoSlot* m_elements = nullptr;
    int32_t m_depth = 0;
    int32_t m_room = 0;
    int32_t m_base = 0;
    LumoSlot* m_registers = nullptr;
    uint32_t m_window = 0;
};

}  // namespace

LumoSlot LumoItemSlot(const LumoActionInterpreter* pInterpreter, LumoSlot item) { return ItemSlot(pInterpreter, item); }

const uint8_t* LumoActionInterpreter::RunStream(const uint8_t* aActionStream, LumoValue* pCurrentContext,
                                                int32_t nLength, void* pAnimation) {
    // Every call's body starts here, mostly in the stream run last.
    LumoBoundStream* bound = LastBoundStream(aActionStream);
    if (!bound) bound = LumoFindBoundStream(aActionStream);
    if (!bound || !bound->IsOpcodeStart(aActionStream)) {
        LUMO_REPORT("RunStream: the stream is not bound");
        if (nLength >= 0) PushNoAddRef(gpUndefinedValue);
        return aActionStream;
    }
    // The stream and its image stay until the run has done with them. Held
    // by hand: with a LumoFilePtr alive across the loop below, each action
    // of the loop took more instructions, and every script call paid for
    // its construction and release out of line, held or not.
    LumoFile* const hold = bound->pFile;
    if (hold) hold->AddRef();
    if (nLength == -1) contextStack.Push(pCurrentContext ? pCurrentContext : gpUndefinedValue);

    LumoActionContext ctx;
    ctx.pInstruction = aActionStream;
    ctx.pCurrentContext = pCurrentContext;
    ctx.pAnimation = pAnimation;
    ctx.pStream = bound;
    // Finding super for a clip asks the clip, so that stays as it was; other
    // contexts answer it without a side effect, and only method calls use it.
    if (bound->hasMethodCalls || (pCurrentContext && pCurrentContext->isCIH()))
        ctx.pSuper = GetVariable(pCurrentContext, nullptr, StringPool::GetString(SC_super), 1, true, false);

    const int32_t savedBase = mnStackFrameBase;
    mnStackFrameBase = stack.GetSize();
    if (mnRunDepth++ == 0) mnActionsRun = 0;
    const uint8_t* const first = bound->pStart;
    const uint8_t* const last = bound->pEnd;
    const uint32_t* const starts = bound->opcodeStarts.data();
    const uintptr_t span = uintptr_t(last - first);
    // A bounded run stops once it reads past its length; others never do.
    const uint8_t* const limit = nLength >= 0 && nLength < last - aActionStream ? aActionStream + nLength : last;
    OwnRows own(this, bound);
    const LumoDecodedAction* const actions = bound->actions;
    // Bounded runs end at the first action at or past this offset.
    const uint32_t limitOffset = static_cast<uint32_t>(limit - first);
    // The next action, kept out of the context between handlers so that the
    // loop's own rows read it from a register.
    const uint8_t* ip = aActionStream;
    while (!HasThrownValue() && !ctx.bAbort) {
        LUMO_ASSERT_MSG(!ctx.pRemoveWithAt || ip <= ctx.pRemoveWithAt,
                        "!context.pRemoveWithAt || context.pInstruction <= context.pRemoveWithAt");
        if (ctx.pRemoveWithAt && ip == ctx.pRemoveWithAt) {
            if (ctx.pCurWith) ctx.pCurWith->Release();
            ctx.pCurWith = nullptr;
            ctx.pRemoveWithAt = nullptr;
        }
        // Only bytes that the binding checked as opcodes are run: a record
        // length that skips into an operand ends the run instead.
        // One unsigned compare covers both ends: an address below the
        // stream wraps past its span.
        const uintptr_t offset = uintptr_t(ip) - uintptr_t(first);
        if (offset >= span || starts[offset] == 0) {
            ctx.pInstruction = ip;
            LumoAbortRun(&ctx, "the next action is not an opcode of the stream");
            break;
        }
        // Once the outermost run has spent its budget every nested run ends
        // at its next action, so the whole call chain unwinds.
        if (mnActionsRun >= mnActionBudget) {
            ctx.pInstruction = ip;
            if (mnActionsRun++ == mnActionBudget) LumoAbortRun(&ctx, "the script ran too many actions without ending");
            ctx.bAbort = 1;
            break;
        }
        ++mnActionsRun;
        const uint8_t eAction = *ip++;
        if (ctx.bStop) break;
        if (ip > limit) {
            PushNoAddRef(gpUndefinedValue);
            break;
        }
        if (eAction == kEnd) {
            if (nLength >= 0) PushNoAddRef(gpUndefinedValue);
            break;
        }
        LUMO_ASSERT_MSG(pCurrentContext == nullptr || pCurrentContext->getRefCount() > 0,
                        "pCurrentContext == NULL || pCurrentContext->getRefCount() > 0");
        // The loop's own rows follow each other from their decoded actions,
        // each with its own jump to the next (which predicts far better
        // than one shared jump). An own row leaves no thrown value, abort or
        // stop, and its next action is an opcode: only the with-block end,
        // the budget, the bounded length and a value thrown while releasing
        // are left to check, which the full checks at the loop's head take
        // whenever they might apply.
        static const void* const kRows[kRowCount] = {
            &&row_handler, &&row_end, &&row_push, &&row_store_register, &&row_pop, &&row_jump, &&row_if,
            &&row_branch_if_false, &&row_add, &&row_subtract, &&row_multiply, &&row_equals, &&row_less,
            &&row_not, &&row_add2, &&row_less2, &&row_equals2, &&row_increment, &&row_decrement, &&row_bit_and,
            &&row_get_member, &&row_set_member, &&row_store_register_then_pop, &&row_not_then_if, &&row_less2_then_not, &&row_push_plain,
            &&row_push_then_add, &&row_push_then_subtract, &&row_push_then_multiply, &&row_push_then_less2,
            &&row_push_then_add2, &&row_push_then_bit_and, &&row_push_then_increment, &&row_push_then_decrement,
            &&row_push_then_get_member, &&row_return, &&row_push_then_call_function};
        uint32_t k = starts[offset] - 1;
        uint32_t next = 0;
        // A pending with-block end sends every action to the full checks;
        // the budget left is counted here and written back on leaving.
        const uint32_t ownLimit = ctx.pRemoveWithAt ? 0 : limitOffset;
        uint32_t budgetLeft = mnActionBudget - mnActionsRun;
// A row, then the checks of the next action and a jump to its row: through
// the table, or straight to `then` where binding saw which action follows.
#define LUMO_OWN_ROW_THEN(row, call, then)                                                         \
    row:                                                                                           \
        next = call;                                                                               \
        if (next == OwnRows::kHandler) goto row_handler;                                           \
        k = next;                                                                                  \
        if (actions[k].nOffset >= ownLimit || budgetLeft == 0 || HasThrownValue()) goto row_head;  \
        --budgetLeft;                                                                              \
        goto then;
#define LUMO_OWN_ROW(row, call) LUMO_OWN_ROW_THEN(row, call, *kRows[actions[k].nRow])
// A push and the action after it as one step, which counts both against
// the budget; or the push alone when the pair cannot run together.
#define LUMO_PUSH_PAIR(row, call)                                                                  \
    row:                                                                                           \
        next = call;                                                                               \
        if (next == OwnRows::kHandler) goto row_push_plain;                                        \
        --budgetLeft;                                                                              \
        k = next;                                                                                  \
        if (actions[k].nOffset >= ownLimit || budgetLeft == 0 || HasThrownValue()) goto row_head;  \
        --budgetLeft;                                                                              \
        goto* kRows[actions[k].nRow];
#define LUMO_PUSH_THEN(row, operands, rule) \
    LUMO_PUSH_PAIR(row, (own.PushThen<operands>(actions, k, budgetLeft, ownLimit, rule)))
        // The first action, already counted.
        own.Enter();
    row_dispatch:
        goto* kRows[actions[k].nRow];
        {
            namespace R = LumoWordRules;
            using Take = OwnRows::Take;
            LUMO_OWN_ROW(row_push, own.Push(actions[k], k))
            LUMO_OWN_ROW(row_push_plain, own.PushPlain(actions[k], k))
            LUMO_OWN_ROW(row_store_register, own.StoreRegister(actions[k], k))
            LUMO_OWN_ROW(row_pop, own.Pop(k))
            LUMO_OWN_ROW(row_jump, own.Branch(actions[k], k, Take::Always))
            LUMO_OWN_ROW(row_if, own.Branch(actions[k], k, Take::IfTrue))
            LUMO_OWN_ROW(row_branch_if_false, own.Branch(actions[k], k, Take::IfFalse))
            LUMO_OWN_ROW(row_add, own.Binary(k, R::Arithmetic<R::Plus>))
            LUMO_OWN_ROW(row_subtract, own.Binary(k, R::Arithmetic<R::Minus>))
            LUMO_OWN_ROW(row_multiply, own.Binary(k, R::Arithmetic<R::Times>))
            LUMO_OWN_ROW(row_equals, own.Binary(k, R::Equals))
            LUMO_OWN_ROW(row_less, own.Binary(k, R::Less))
            LUMO_OWN_ROW(row_not, own.Unary(k, R::Not))
            LUMO_OWN_ROW(row_add2, own.Binary(k, R::Add2))
            LUMO_OWN_ROW(row_less2, own.Binary(k, R::Less2))
            LUMO_OWN_ROW(row_equals2, own.Binary(k, R::Equals2))
            LUMO_OWN_ROW(row_increment, own.Unary(k, R::StepBy<1>))
            LUMO_OWN_ROW(row_decrement, own.Unary(k, R::StepBy<-1>))
            LUMO_OWN_ROW(row_bit_and, own.Binary(k, R::BitAnd))
            LUMO_OWN_ROW(row_get_member, own.GetMember(actions[k], k))
            LUMO_OWN_ROW(row_set_member, own.SetMember(actions[k], k))
            LUMO_OWN_ROW_THEN(row_store_register_then_pop, own.StoreRegister(actions[k], k), row_pop)
            LUMO_OWN_ROW_THEN(row_not_then_if, own.Unary(k, R::Not), row_if)
            LUMO_OWN_ROW_THEN(row_less2_then_not, own.Binary(k, R::Less2), row_not_then_if)
            LUMO_PUSH_THEN(row_push_then_add, 2, R::Arithmetic<R::Plus>)
            LUMO_PUSH_THEN(row_push_then_subtract, 2, R::Arithmetic<R::Minus>)
            LUMO_PUSH_THEN(row_push_then_multiply, 2, R::Arithmetic<R::Times>)
            LUMO_PUSH_THEN(row_push_then_less2, 2, R::Less2)
            LUMO_PUSH_THEN(row_push_then_add2, 2, R::Add2)
            LUMO_PUSH_THEN(row_push_then_bit_and, 2, R::BitAnd)
            LUMO_PUSH_THEN(row_push_then_increment, 1, R::StepBy<1>)
            LUMO_PUSH_THEN(row_push_then_decrement, 1, R::StepBy<-1>)
            LUMO_PUSH_PAIR(row_push_then_get_member, own.PushThenGetMember(actions, k, budgetLeft, ownLimit))
        }
#undef LUMO_PUSH_THEN
#undef LUMO_PUSH_PAIR
#undef LUMO_OWN_ROW
#undef LUMO_OWN_ROW_THEN
    row_head:
        mnActionsRun = mnActionBudget - budgetLeft;
        ip = first + actions[k].nOffset;
        continue;
    row_end:
        mnActionsRun = mnActionBudget - budgetLeft;
        ip = first + actions[k].nOffset + 1;
        if (nLength >= 0) PushNoAddRef(gpUndefinedValue);
        break;
    row_push_then_call_function: {
        // The push ran (counted); the call is counted and runs as its
        // handler would, then the loop's head takes the next action.
        LumoValue* name = nullptr;
        LumoSlot count = 0;
        if (!own.PushForCall(actions, k, budgetLeft, ownLimit, &name, &count)) goto row_push_plain;
        --budgetLeft;
        ++k;
        mnActionsRun = mnActionBudget - budgetLeft;
        ip = first + actions[k].nOffset + 1;
        ctx.pInstruction = ip;
        LumoActions::CallFunctionNamed(this, &ctx, name, count);
        ip = ctx.pInstruction;
        LUMO_ASSERT_MSG(stack.GetSize() >= mnStackFrameBase, "nStackSizeCurrent >= nStackSizePre");
        // The action after the call goes straight to its row when the head
        // would find nothing else to do. The pair ran, so no with-block end
        // was pending, and a call sets none, nor this run's abort or stop;
        // what the call may have changed is a thrown value, the budget
        // (nested runs count into it) and the operand stack. It closed the
        // register windows it opened, so the rows' window still holds. The
        // call is never a stream's last action (the end action is), and
        // the next action is the one the call left the run at.
        if (HasThrownValue() || mnActionsRun >= mnActionBudget) continue;
        ++k;
        if (actions[k].nOffset >= ownLimit || first + actions[k].nOffset != ip) continue;
        ++mnActionsRun;
        budgetLeft = mnActionBudget - mnActionsRun;
        own.Reenter();
        goto row_dispatch;
    }
    row_return:
        // A stopped run ends at the loop's head, which counts the next
        // action and reads its opcode first; taken here when the head would
        // find nothing else to do (no with-block end, the next action an
        // opcode, budget left).
        mnActionsRun = mnActionBudget - budgetLeft;
        ip = first + actions[k].nOffset + 1;
        ctx.bStop = 1;
        if (const uintptr_t after = uintptr_t(ip) - uintptr_t(first);
            ctx.pRemoveWithAt || after >= span || starts[after] == 0 || mnActionsRun >= mnActionBudget)
            continue;
        ++mnActionsRun;
        ++ip;
        break;
    row_handler:
        mnActionsRun = mnActionBudget - budgetLeft;
        ip = first + actions[k].nOffset + 1;
        ctx.pInstruction = ip;
        sDispatchTable[actions[k].nOpcode](this, &ctx);
        ip = ctx.pInstruction;
        LUMO_ASSERT_MSG(stack.GetSize() >= mnStackFrameBase, "nStackSizeCurrent >= nStackSizePre");
    }
    ctx.pInstruction = ip;

    const int32_t depth = stack.GetSize();
    if (nLength >= 0 && depth > mnStackFrameBase)
        stack.PopN(depth - mnStackFrameBase - 1);
    else if (depth > mnStackFrameBase)
        stack.PopN(depth - mnStackFrameBase);
    mnStackFrameBase = savedBase;
    --mnRunDepth;
    if (nLength == -1) contextStack.Pop();
    if (ctx.pCurWith) ctx.pCurWith->Release();
    const int32_t after = stack.GetSize();
    if (after == 0 || (after == 1 && stack.PeekSlot(0) == LumoSlots::OfValue(gpUndefinedValue))) ReleaseNewValues();
    const uint8_t* const end = ctx.pInstruction;
    if (hold) hold->Release();
    return end;
}

bool LumoActionInterpreter::PushValue(LumoValue* pValue) {
    LUMO_CHECK(pValue, false);
    const uint32_t kind = pValue->getVtblIndex();
    if (kind == LumoVFT_Lookup) {
        const uint32_t index = static_cast<LumoLookupRef*>(pValue)->GetIndex();
        LumoValue* item = index < mConstantPool.count ? mConstantPool.items[index] : gpUndefinedValue;
        if (IsReference(item)) item = gpUndefinedValue;
        return PushUnboxed(item);
    }
    if (kind == LumoVFT_Register)
        return PushSlot(LumoScriptFunction::GetRegisterSlot(static_cast<LumoRegisterRef*>(pValue)->GetIndex()));
    return PushUnboxed(pValue);
}

bool LumoActionInterpreter::PushUnboxed(LumoValue* pValue) {
    if (const LumoSlot word = LumoSlots::Unboxed(pValue)) return PushSlot(word);
    return Push(pValue);
}

bool LumoActionInterpreter::RefusedSlot(LumoSlot slot) {
    RefusedPush(this, LumoSlots::IsValue(slot) ? LumoSlots::AsValue(slot) : nullptr);
    return false;
}

bool LumoActionInterpreter::Push(LumoValue* pValue) {
    LUMO_CHECK(pValue, false);
    LUMO_CHECK_MSG(!IsReference(pValue), false, "pValue->isLookup() == false && pValue->isRegister() == false");
    if (stack.Push(pValue)) return true;
    RefusedPush(this, pValue);
    return false;
}

bool LumoActionInterpreter::PushNoAddRef(LumoValue* pValue) {
    LUMO_CHECK(pValue, false);
    LUMO_CHECK_MSG(!IsReference(pValue), false, "pValue->isLookup() == false && pValue->isRegister() == false");
    if (stack.PushNoAddRef(pValue)) return true;
    RefusedPush(this, pValue);
    return false;
}

LumoValue** LumoActionInterpreter::BeginActions() {
    LUMO_ASSERT_MSG(!hasThrownValue(), "!hasThrownValue()");
    return LumoScriptFunction::PushRegisterFrame();
}

LumoValue** LumoActionInterpreter::BeginNamedActions(const LumoActionsInfo& info) {
    LUMO_ASSERT_MSG(!hasThrownValue(), "!hasThrownValue()");
    debugStack.Push(info.pName ? *info.pName : ZuString(info.szName ? info.szName : ""), info.nKind, 0);
    return LumoScriptFunction::PushRegisterFrame();
}

void LumoActionInterpreter::EndActions(const char* name, LumoValue** mark) {
    if (LumoValue* thrown = mpThrownValue) {
        ZuString text;
        thrown->ToText(&text);
        LumoDebugPrintf(0, "<WARNING> Actionscript un-caught exception encountered during \"%s\"\n",
                        name ? name : "");
        LumoDebugPrintf(0, "<WARNING> Actionscript error message: \"%s\"\n", text.c_str());
        ClearThrownValue();
    }
    if (mark) LumoScriptFunction::PopRegisterFrame(mark);
}

void LumoActionInterpreter::EndNamedActions(LumoValue** mark, const LumoActionsInfo& info) {
    EndActions(info.szName, mark);
    if (debugStack.GetSize() > 0) debugStack.Pop();
}
