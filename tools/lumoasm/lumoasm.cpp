// The action assembler, the constant-file builder, the disassembler and the text form.
#include "tools/lumoasm/lumoasm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "lumo/lumoactionstream.h"

namespace lumoasm {

namespace {

// Builds action streams and the constant files they index. An assembler collects opcodes and
// operands in one buffer and texts and arrays in a second one, and notes where a word depends on a
// place not yet known. Record lengths are filled in when their body closes; branch distances and
// data offsets wait for Finish, which joins the two buffers. Pushed items go into a shared
// ConstantFileBuilder, and the stream holds just their indexes, so an image belongs together with
// the bytes of that builder.
void PutWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    // Grows the buffer with zeros when the word reaches past its end, which lets AppendWord write
    // at the current size. The sum is made in size_t so that it does not wrap at 32 bits.
    if (bytes.size() < size_t(at) + 4) bytes.resize(size_t(at) + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

void AppendWord(std::vector<uint8_t>& bytes, uint32_t value) { PutWord(bytes, static_cast<uint32_t>(bytes.size()), value); }

struct NamedOp {
    uint8_t op;
    const char* name;
};

constexpr NamedOp kNames[] = {
    {0x00, "ActionEnd"}, {0x04, "ActionNextFrame"}, {0x05, "ActionPreviousFrame"}, {0x06, "ActionPlay"},
    {0x07, "ActionStop"}, {0x08, "ActionToggleQuality"}, {0x09, "ActionStopSounds"}, {0x0A, "ActionAdd"},
    {0x0B, "ActionSubtract"}, {0x0C, "ActionMultiply"}, {0x0D, "ActionDivide"}, {0x0E, "ActionEquals"},
    {0x0F, "ActionLess"}, {0x10, "ActionAnd"}, {0x11, "ActionOr"}, {0x12, "ActionNot"},
    {0x13, "ActionStringEquals"}, {0x14, "ActionStringLength"}, {0x15, "ActionStringExtract"},
    {0x17, "ActionPop"}, {0x18, "ActionToInteger"}, {0x1C, "ActionGetVariable"}, {0x1D, "ActionSetVariable"},
    {0x20, "ActionSetTarget2"}, {0x21, "ActionStringAdd"}, {0x22, "ActionGetProperty"},
    {0x23, "ActionSetProperty"}, {0x24, "ActionCloneSprite"}, {0x25, "ActionRemoveSprite"},
    {0x26, "ActionTrace"}, {0x27, "ActionStartDrag"}, {0x28, "ActionEndDrag"}, {0x29, "ActionStringLess"},
    {0x2A, "ActionThrow"}, {0x2B, "ActionCastOp"}, {0x2C, "ActionImplementsOp"}, {0x30, "ActionRandomNumber"},
    {0x31, "ActionMBStringLength"}, {0x32, "ActionCharToAscii"}, {0x33, "ActionAsciiToChar"},
    {0x34, "ActionGetTime"}, {0x35, "ActionMBStringExtract"}, {0x36, "ActionMBCharToAscii"},
    {0x37, "ActionMBAsciiToChar"}, {0x3A, "ActionDelete"}, {0x3B, "ActionDelete2"}, {0x3C, "ActionDefineLocal"},
    {0x3D, "ActionCallFunction"}, {0x3E, "ActionReturn"}, {0x3F, "ActionModulo"}, {0x40, "ActionNewObject"},
    {0x41, "ActionDefineLocal2"}, {0x42, "ActionInitArray"}, {0x43, "ActionInitObject"}, {0x44, "ActionTypeOf"},
    {0x45, "ActionTargetPath"}, {0x46, "ActionEnumerate"}, {0x47, "ActionAdd2"}, {0x48, "ActionLess2"},
    {0x49, "ActionEquals2"}, {0x4A, "ActionToNumber"}, {0x4B, "ActionToString"}, {0x4C, "ActionPushDuplicate"},
    {0x4D, "ActionStackSwap"}, {0x4E, "ActionGetMember"}, {0x4F, "ActionSetMember"}, {0x50, "ActionIncrement"},
    {0x51, "ActionDecrement"}, {0x52, "ActionCallMethod"}, {0x53, "ActionNewMethod"}, {0x54, "ActionInstanceOf"},
    {0x55, "ActionEnumerate2"}, {0x56, "ActionPushStringThis"}, {0x58, "ActionPushStringGlobal"},
    {0x59, "ActionPushZero"}, {0x5A, "ActionPushOne"}, {0x5B, "ActionCallFunctionPop"},
    {0x5C, "ActionCallFunctionSetVariable"}, {0x5D, "ActionCallMethodPop"}, {0x5E, "ActionCallMethodSetVariable"},
    {0x60, "ActionBitAnd"}, {0x61, "ActionBitOr"}, {0x62, "ActionBitXor"}, {0x63, "ActionBitLShift"},
    {0x64, "ActionBitRShift"}, {0x65, "ActionBitURShift"}, {0x66, "ActionStrictEquals"}, {0x67, "ActionGreater"},
    {0x69, "ActionExtends"}, {0x70, "ActionPushThis"}, {0x71, "ActionPushGlobal"},
    {0x72, "ActionPushZeroSetVariable"}, {0x73, "ActionPushTrue"}, {0x74, "ActionPushFalse"},
    {0x75, "ActionPushUndefined"}, {0x76, "ActionPushUndefined2"}, {0x81, "ActionGotoFrame"},
    {0x83, "ActionGetURL"}, {0x87, "ActionStoreRegister"}, {0x88, "ActionConstantPool"},
    {0x8A, "ActionWaitForFrame"}, {0x8B, "ActionSetTarget"}, {0x8C, "ActionGoToLabel"},
    {0x8E, "ActionDefineFunction2"}, {0x8F, "ActionTry"}, {0x94, "ActionWith"}, {0x96, "ActionPush"},
    {0x99, "ActionJump"}, {0x9A, "ActionGetURL2"}, {0x9B, "ActionDefineFunction"}, {0x9D, "ActionIf"},
    {0x9E, "ActionCall"}, {0x9F, "ActionGotoFrame2"}, {0xA1, "ActionPushString"}, {0xA2, "ActionPushConstant"},
    {0xA3, "ActionPushConstantWide"}, {0xA4, "ActionGetVariableString"}, {0xA5, "ActionGetMemberString"},
    {0xA6, "ActionSetVariableString"}, {0xA7, "ActionSetMemberString"}, {0xAE, "ActionGetVariableConstant"},
    {0xAF, "ActionGetMemberConstant"}, {0xB0, "ActionCallFunctionConstantPop"},
    {0xB1, "ActionCallFunctionConstantSetVariable"}, {0xB2, "ActionCallMethodConstantPop"},
    {0xB3, "ActionCallMethodConstantSetVariable"}, {0xB4, "ActionPushFloat"}, {0xB5, "ActionPushByte"},
    {0xB6, "ActionPushShort"}, {0xB7, "ActionPushLong"}, {0xB8, "ActionBranchIfFalse"},
};

}  // namespace

// A linear scan, so the rows need no order; an opcode without a row, such as 0x16, gives null.
const char* OpcodeName(uint8_t opcode) {
    for (const NamedOp& n : kNames)
        if (n.op == opcode) return n.name;
    return nullptr;
}

// The value stays 0 here because a text's offset is known only once Bytes lays out the file.
Constant Constant::Str(const std::string& text) { return Constant{LumoStream::kConstString, 0, text}; }
Constant Constant::Int(int32_t value) { return Constant{LumoStream::kConstInteger, static_cast<uint32_t>(value), {}}; }
// Keeps the bit pattern, not a rounded number: 1.5 is stored as 0x3FC00000.
Constant Constant::Float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Constant{LumoStream::kConstFloat, bits, {}};
}
Constant Constant::Bool(bool value) { return Constant{LumoStream::kConstBoolean, value ? 1u : 0u, {}}; }
Constant Constant::Undefined() { return Constant{LumoStream::kConstUndefined, 0, {}}; }
Constant Constant::Register(uint32_t index) { return Constant{LumoStream::kConstRegister, index, {}}; }
Constant Constant::Lookup(uint32_t index) { return Constant{LumoStream::kConstLookup, index, {}}; }

// Equal constants are not merged: adding one twice gives two entries with two indexes.
uint32_t ConstantFileBuilder::Add(const Constant& constant) {
    m_constants.push_back(constant);
    return Count() - 1;
}

std::vector<uint8_t> ConstantFileBuilder::Bytes() const {
    constexpr uint32_t kHeader = 32;
    std::vector<uint8_t> bytes(kHeader, 0);
    PutWord(bytes, LumoStream::kConstantTableWord, kHeader);
    // The texts start after the last entry, so their offsets can be written while the entries are
    // still being appended. This needs kConstantEntryBytes to match the two words appended per
    // constant: with 8 bytes each, two constants put the first text at 32 + 16 = 48.
    uint32_t textAt = kHeader + Count() * LumoStream::kConstantEntryBytes;
    std::vector<uint8_t> texts;
    for (const Constant& c : m_constants) {
        AppendWord(bytes, c.type);
        if (c.type == LumoStream::kConstString) {
            AppendWord(bytes, textAt + static_cast<uint32_t>(texts.size()));
            texts.insert(texts.end(), c.text.begin(), c.text.end());
            // The closing zero gives even an empty text a byte and an offset of its own.
            texts.push_back(0);
        } else {
            AppendWord(bytes, c.value);
        }
    }
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

// Counting starts at the builder's present size, so a builder that already holds entries can be
// used. From then on the indexes are counted here, so nothing else may add to that builder until
// this assembler has added its last item. The builder is held by reference and has to outlive the
// assembler.
ActionAssembler::ActionAssembler(ConstantFileBuilder& constants)
    : m_constants(constants), m_nextIndex(constants.Count()) {}

// Pads relative to the start of this stream, which is why the base given to Finish has to be a
// multiple of 4.
void ActionAssembler::Align() {
    while (m_code.size() % 4) m_code.push_back(0);
}

void ActionAssembler::Word(uint32_t value) { AppendWord(m_code, value); }
void ActionAssembler::PatchWord(uint32_t at, uint32_t value) { PutWord(m_code, at, value); }

// The position is noted before the word is written, as Here() moves on with it. Finish adds the
// start of the data area to the words noted here.
void ActionAssembler::DataWord(uint32_t dataOffset) {
    m_dataWords.push_back(Here());
    Word(dataOffset);
}

uint32_t ActionAssembler::DataText(const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(m_data.size());
    m_data.insert(m_data.end(), text.begin(), text.end());
    m_data.push_back(0);
    return at;
}

// Texts end at any length, so the array is padded to a multiple of 4 first: after the 5 bytes of
// "play" and its zero it starts at 8.
uint32_t ActionAssembler::DataWords(const std::vector<uint32_t>& words) {
    while (m_data.size() % 4) m_data.push_back(0);
    const uint32_t at = static_cast<uint32_t>(m_data.size());
    for (uint32_t w : words) AppendWord(m_data, w);
    return at;
}

ActionAssembler& ActionAssembler::Op(uint8_t opcode) {
    m_code.push_back(opcode);
    return *this;
}

ActionAssembler& ActionAssembler::U32Op(uint8_t opcode, uint32_t operand) {
    Op(opcode);
    Align();
    Word(operand);
    return *this;
}

// At the start of a stream the opcode takes byte 0, zeros fill 1 to 3, and the word with the
// text's offset lies at 4.
ActionAssembler& ActionAssembler::TextOp(uint8_t opcode, const std::string& text) {
    Op(opcode);
    Align();
    DataWord(DataText(text));
    return *this;
}

ActionAssembler& ActionAssembler::GetURL(const std::string& url, const std::string& window) {
    Op(LumoStream::kGetURL);
    Align();
    DataWord(DataText(url));
    DataWord(DataText(window));
    return *this;
}

// Writes the item count and the offset of an array of constant indexes. With 3 constants in the
// builder, pushing two items writes count 2 and an array holding 3 and 4.
ActionAssembler& ActionAssembler::ItemList(uint8_t opcode, const std::vector<Constant>& items) {
    std::vector<uint32_t> indexes;
    for (const Constant& c : items) {
        m_constants.Add(c);
        indexes.push_back(m_nextIndex++);
    }
    Op(opcode);
    Align();
    Word(static_cast<uint32_t>(items.size()));
    // An empty list gets a plain 0; through DataWord it would be rebased by Finish and point at
    // the data area.
    if (items.empty())
        Word(0);
    else
        DataWord(DataWords(indexes));
    return *this;
}

ActionAssembler& ActionAssembler::Push(const std::vector<Constant>& items) { return ItemList(LumoStream::kPush, items); }
ActionAssembler& ActionAssembler::ConstantPool(const std::vector<Constant>& items) {
    return ItemList(LumoStream::kConstantPool, items);
}

// The index follows the opcode directly, without padding.
ActionAssembler& ActionAssembler::IndexOp(uint8_t opcode, uint8_t index) {
    Op(opcode);
    m_code.push_back(index);
    return *this;
}

ActionAssembler& ActionAssembler::PushConstantWide(uint16_t index) {
    Op(LumoStream::kPushConstantWide);
    m_code.push_back(static_cast<uint8_t>(index));
    m_code.push_back(static_cast<uint8_t>(index >> 8));
    return *this;
}

ActionAssembler& ActionAssembler::PushByte(int8_t value) {
    Op(LumoStream::kPushByte);
    m_code.push_back(static_cast<uint8_t>(value));
    return *this;
}

ActionAssembler& ActionAssembler::PushShort(int16_t value) {
    Op(LumoStream::kPushShort);
    m_code.push_back(static_cast<uint8_t>(value));
    // The value is turned unsigned before the shift, so -2 is stored as FE FF, low byte first.
    m_code.push_back(static_cast<uint8_t>(uint16_t(value) >> 8));
    return *this;
}

// The four bytes follow the opcode unaligned, unlike the operand of U32Op; PushFloat does the
// same.
ActionAssembler& ActionAssembler::PushLong(int32_t value) {
    Op(LumoStream::kPushLong);
    Word(static_cast<uint32_t>(value));
    return *this;
}

ActionAssembler& ActionAssembler::PushFloat(float value) {
    Op(LumoStream::kPushFloat);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(bits);
    return *this;
}

// A label is an index into m_labels, so it is valid only for the assembler that made it.
ActionAssembler::Label ActionAssembler::NewLabel() {
    m_labels.push_back(-1);
    return static_cast<Label>(m_labels.size() - 1);
}

// An unknown label makes at() throw, and binding a label again replaces its earlier place.
ActionAssembler& ActionAssembler::Bind(Label label) {
    m_labels.at(label) = Here();
    return *this;
}

// The label may be bound before or after this call, since the distance is worked out in Finish.
// Until then the operand is 0.
ActionAssembler& ActionAssembler::Branch(uint8_t opcode, Label label) {
    Op(opcode);
    Align();
    m_branches.emplace_back(Here(), label);
    Word(0);
    return *this;
}

// The offset goes in as given and Finish leaves it alone, so it can point where no label could.
ActionAssembler& ActionAssembler::BranchRaw(uint8_t opcode, int32_t offset) {
    Op(opcode);
    Align();
    Word(static_cast<uint32_t>(offset));
    return *this;
}

void ActionAssembler::OpenLength(uint32_t wordAt, uint32_t from) { m_open.push_back(Open{wordAt, from}); }

// Closes the innermost open length, so records have to end in the reverse order of their opening,
// and one must be open. The length is the number of bytes added since OpenLength's `from`.
void ActionAssembler::CloseLength() {
    const Open open = m_open.back();
    m_open.pop_back();
    PatchWord(open.wordAt, Here() - open.from);
}

ActionAssembler& ActionAssembler::BeginFunction(const std::string& name, const std::vector<std::string>& params) {
    std::vector<uint32_t> names;
    for (const std::string& p : params) names.push_back(DataText(p));
    const uint32_t array = params.empty() ? 0 : DataWords(names);
    // The array's elements are data offsets too, so they need rebasing like the words in the code.
    // With an empty data area and the parameters "a" and "bc", the texts lie at 0 and 2, the array
    // at 8, and the words at 8 and 12 are noted.
    for (size_t i = 0; i < params.size(); ++i) m_dataInData.push_back(array + 4 * uint32_t(i));
    DefineRecord(LumoStream::kDefineFunction, name, uint32_t(params.size()), nullptr, array);
    return *this;
}

void ActionAssembler::DefineRecord(uint8_t opcode, const std::string& name, uint32_t params,
                                   const uint32_t* registers, uint32_t array) {
    Op(opcode);
    Align();
    DataWord(DataText(name));
    Word(params);
    if (registers) Word(*registers);
    // 0 can stand for no array because a real one never has that offset: the parameter names are
    // stored before it, at least one byte each.
    if (array)
        DataWord(array);
    else
        Word(0);
    // The length's place is kept while a 0 holds it. Counting starts after the two stored pool
    // words, so the length covers the body alone.
    const uint32_t length = Here();
    Word(0);
    Word(LumoStream::kStoredPoolCount);
    Word(LumoStream::kStoredPoolItems);
    OpenLength(length, Here());
}

ActionAssembler& ActionAssembler::BeginFunction2(const std::string& name, uint8_t registers, uint16_t preload,
                                                 const std::vector<std::pair<uint32_t, std::string>>& params) {
    std::vector<uint32_t> words;
    for (const auto& [reg, text] : params) {
        words.push_back(reg);
        words.push_back(DataText(text));
    }
    const uint32_t array = params.empty() ? 0 : DataWords(words);
    // Only the second word of each pair is a data offset; the register number before it must stay
    // as it is. For two parameters with the array at 8, the words at 12 and 20 are noted.
    for (size_t i = 0; i < params.size(); ++i) m_dataInData.push_back(array + 8 * uint32_t(i) + 4);
    // The register count takes the low byte and the preload bits the high half: 4 and 0x2A give
    // 0x002A0004.
    const uint32_t registerWord = uint32_t(registers) | uint32_t(preload) << 16;
    DefineRecord(LumoStream::kDefineFunction2, name, uint32_t(params.size()), &registerWord, array);
    return *this;
}

ActionAssembler& ActionAssembler::EndFunction() {
    CloseLength();
    return *this;
}

ActionAssembler& ActionAssembler::BeginWith() {
    Op(LumoStream::kWith);
    Align();
    // The body starts right after the length word, so a body of 6 bytes stores 6.
    const uint32_t at = Here();
    Word(0);
    OpenLength(at, Here());
    return *this;
}

ActionAssembler& ActionAssembler::EndWith() {
    CloseLength();
    return *this;
}

// The calls go BeginTry, then BeginCatch and BeginFinally as wanted, then EndTry. The flags are
// stored as given and not derived from those calls, so the caller keeps the two in agreement.
ActionAssembler& ActionAssembler::BeginTry(uint8_t flags, uint8_t catchRegister, const std::string& caughtName) {
    Op(LumoStream::kTry);
    Align();
    const uint32_t record = Here();
    // Zeros reserve the whole record, so the length of a part that is never begun stays 0.
    for (int i = 0; i < 5; ++i) Word(0);
    m_code[record + LumoStream::TryRecord::kFlags] = flags;
    m_code[record + LumoStream::TryRecord::kCatchRegister] = catchRegister;
    if (!(flags & LumoStream::TryRecord::kCatchInRegister)) {
        // Cuts the record back to the name's place so that DataWord can append the offset there
        // and note it for rebasing. This relies on the name being the record's last word. With the
        // value caught in a register, the reserved 0 stays and is not rebased.
        m_code.resize(record + LumoStream::TryRecord::kCaughtVarName);
        DataWord(DataText(caughtName));
    }
    // A stack, so that a try nested in another's body patches its own record until its EndTry.
    m_tryRecords.push_back(record);
    OpenLength(record, Here());
    return *this;
}

ActionAssembler& ActionAssembler::BeginCatch() {
    // Ends the try body before the catch body starts at the same offset; the catch length is the
    // record's second word, and the finally length its third.
    CloseLength();
    OpenLength(m_tryRecords.back() + 4, Here());
    return *this;
}

// Closes whichever body is open, so it works after BeginCatch or straight after BeginTry.
ActionAssembler& ActionAssembler::BeginFinally() {
    CloseLength();
    OpenLength(m_tryRecords.back() + 8, Here());
    return *this;
}

ActionAssembler& ActionAssembler::EndTry() {
    CloseLength();
    m_tryRecords.pop_back();
    return *this;
}

// Nothing is aligned or noted for patching, so the bytes reach the image unchanged.
ActionAssembler& ActionAssembler::Raw(const std::vector<uint8_t>& bytes) {
    m_code.insert(m_code.end(), bytes.begin(), bytes.end());
    return *this;
}

// To be asked before Finish, which takes an unbound label's -1 as if it were a place in the code.
bool ActionAssembler::AllLabelsBound() const {
    for (int64_t at : m_labels)
        if (at < 0) return false;
    return true;
}

// Works on copies of the code and data, so the assembler's own words stay unrebased and a second
// call with another base starts from the same values.
std::vector<uint8_t> ActionAssembler::Finish(uint32_t base) {
    std::vector<uint8_t> image = m_code;
    while (image.size() % 4) image.push_back(0);
    // Taken after the padding, which keeps arrays aligned in the image: 10 bytes of code become
    // 12, and with a base of 0x100 the data starts at 0x10C.
    const uint32_t dataBase = base + static_cast<uint32_t>(image.size());
    std::vector<uint8_t> data = m_data;
    for (uint32_t at : m_dataInData) {
        uint32_t word;
        std::memcpy(&word, data.data() + at, 4);
        PutWord(data, at, word + dataBase);
    }
    for (uint32_t at : m_dataWords) {
        uint32_t word;
        std::memcpy(&word, image.data() + at, 4);
        PutWord(image, at, word + dataBase);
    }
    for (const auto& [at, label] : m_branches) {
        const int64_t target = m_labels.at(label);
        // Distances count from the byte after the operand and so do not depend on base. An operand
        // at 4 with its label at 20 stores 12; with its label at 0 it stores -8.
        PutWord(image, at, static_cast<uint32_t>(target - int64_t(at + 4)));
    }
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

}  // namespace lumoasm
