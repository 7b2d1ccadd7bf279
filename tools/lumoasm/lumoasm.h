#pragma once

// Writes action streams and constant files in their stored form, for tests,
// fuzz seeds and benchmarks: one call per opcode family, operands aligned
// as the stream layout says, branch labels and record lengths patched when
// the image is finished, raw bytes for malformed input. Also reads them
// back as text (the disassembler) and assembles a small text form.

#include <cstdint>
#include <string>
#include <vector>

namespace lumoasm {

// One constant-file entry; `text` is used by strings only.
struct Constant {
    uint32_t type = 0;
    uint32_t value = 0;
    std::string text;

    static Constant Str(const std::string& text);
    static Constant Int(int32_t value);
    static Constant Float(float value);
    static Constant Bool(bool value);
    static Constant Undefined();
    static Constant Register(uint32_t index);
    static Constant Lookup(uint32_t index);
};

// The constant file: a 32-byte header whose word at 28 is the entry table's
// offset, the {type, value} entries, then the texts.
class ConstantFileBuilder {
public:
    uint32_t Add(const Constant& constant);
    uint32_t Count() const { return static_cast<uint32_t>(m_constants.size()); }
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<Constant> m_constants;
};

class ActionAssembler {
public:
    using Label = uint32_t;

    // Items of push and pool lists are added to `constants` in stream order.
    explicit ActionAssembler(ConstantFileBuilder& constants);

    // Offset of the next byte of code (streams start where this says).
    uint32_t Here() const { return static_cast<uint32_t>(m_code.size()); }

    ActionAssembler& Op(uint8_t opcode);                      // operand-less rows
    ActionAssembler& End() { return Op(0x00); }
    ActionAssembler& U32Op(uint8_t opcode, uint32_t operand); // 0x81, 0x87, 0x9F, 0x94
    ActionAssembler& TextOp(uint8_t opcode, const std::string& text);  // 0x8B, 0x8C, 0xA1, 0xA4-0xA7
    ActionAssembler& GetURL(const std::string& url, const std::string& window);
    ActionAssembler& Push(const std::vector<Constant>& items);
    ActionAssembler& ConstantPool(const std::vector<Constant>& items);
    ActionAssembler& IndexOp(uint8_t opcode, uint8_t index);  // 0xA2, 0xAE-0xB3
    ActionAssembler& PushConstantWide(uint16_t index);
    ActionAssembler& PushByte(int8_t value);
    ActionAssembler& PushShort(int16_t value);
    ActionAssembler& PushLong(int32_t value);
    ActionAssembler& PushFloat(float value);

    Label NewLabel();
    ActionAssembler& Bind(Label label);
    ActionAssembler& Branch(uint8_t opcode, Label label);  // 0x99, 0x9D, 0xB8
    ActionAssembler& BranchRaw(uint8_t opcode, int32_t offset);

    // Records whose lengths are patched by the matching End call.
    ActionAssembler& BeginFunction(const std::string& name, const std::vector<std::string>& params);
    ActionAssembler& BeginFunction2(const std::string& name, uint8_t registers, uint16_t preload,
                                    const std::vector<std::pair<uint32_t, std::string>>& params);
    ActionAssembler& EndFunction();
    ActionAssembler& BeginWith();
    ActionAssembler& EndWith();
    // flags: 1 catch, 2 finally, 4 caught value in `catchRegister`.
    ActionAssembler& BeginTry(uint8_t flags, uint8_t catchRegister, const std::string& caughtName);
    ActionAssembler& BeginCatch();
    ActionAssembler& BeginFinally();
    ActionAssembler& EndTry();

    ActionAssembler& Raw(const std::vector<uint8_t>& bytes);
    bool AllLabelsBound() const;

    // The image: code, then the texts and arrays; labels and data offsets
    // patched. `base` is where the stream will sit in a larger image (a
    // multiple of 4): every data offset is counted from that image's start.
    std::vector<uint8_t> Finish(uint32_t base = 0);

private:
    void Align();
    void Word(uint32_t value);
    void PatchWord(uint32_t at, uint32_t value);
    // A data-area offset written at `at`, rebased when the image is finished.
    void DataWord(uint32_t dataOffset);
    uint32_t DataText(const std::string& text);
    uint32_t DataWords(const std::vector<uint32_t>& words);
    ActionAssembler& ItemList(uint8_t opcode, const std::vector<Constant>& items);
    // A define record (the second form has a register word), its body length open.
    void DefineRecord(uint8_t opcode, const std::string& name, uint32_t params, const uint32_t* registers,
                      uint32_t array);
    void OpenLength(uint32_t wordAt, uint32_t from);
    void CloseLength();

    ConstantFileBuilder& m_constants;
    uint32_t m_nextIndex = 0;
    std::vector<uint8_t> m_code;
    std::vector<uint8_t> m_data;
    std::vector<uint32_t> m_dataWords;  // code offsets of words holding data offsets
    std::vector<uint32_t> m_dataInData; // data offsets of words holding data offsets
    std::vector<int64_t> m_labels;      // code offset, -1 while unbound
    std::vector<std::pair<uint32_t, Label>> m_branches;  // operand offset, label
    struct Open {
        uint32_t wordAt;
        uint32_t from;
    };
    std::vector<Open> m_open;
    std::vector<uint32_t> m_tryRecords;
};

// One line per action of the stream that starts at `start`, up to its end
// opcode; stops with a line naming the fault at a malformed byte.
std::string Disassemble(const std::vector<uint8_t>& image, uint32_t start);

// The text form: one action per line, "name operand...", '#' comments,
// "label:" lines. Operands: integers, "text" in quotes, @label, and push
// items i:7 f:1.5 s:"text" b:1 u r:2 l:0. "DefineFunction name param..."
// opens a function record whose body ends at an "EndFunction" line.
// Returns false with `error` set.
bool AssembleText(const std::string& source, std::vector<uint8_t>* image, std::vector<uint8_t>* constants,
                  std::string* error);

// The same text assembled onto the end of an assembler's stream (its
// constants in the assembler's pool); nothing is finished.
bool AssembleTextInto(const std::string& source, ActionAssembler& a, std::string* error);

// The row name of an opcode ("ActionPush"), or null for a dead one.
const char* OpcodeName(uint8_t opcode);

}  // namespace lumoasm
