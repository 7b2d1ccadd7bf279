// The vertex-program assembler for "xvs.1.1" text, and the splicer that
// joins assembled programs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/debugmon/debugmon.h"
#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/vertexprogram.h"
#include "platform/gfx/xgraphics.h"

namespace platform::gfx {

// There is no reference count: one call frees the buffer whatever other pointers to it remain, so
// each buffer handed out is released once.
uint32_t XGBUFFER::Release() {
    delete this;
    return 0;
}

namespace {

struct OpName {
    const char* name;
    VertexOp op;
};
// Nop has no entry, because Parser::Operation uses kVpNop as its sign that no name matched. Names
// are in lower case since Word() lowers what it reads.
constexpr OpName kOps[] = {
    {"mov", kVpMov},   {"add", kVpAdd},   {"mul", kVpMul},   {"mad", kVpMad},   {"dp3", kVpDp3},
    {"dp4", kVpDp4},   {"dph", kVpDph},   {"rcp", kVpRcp},   {"rsq", kVpRsq},   {"rcc", kVpRcc},
    {"lit", kVpLit},   {"min", kVpMin},   {"max", kVpMax},   {"slt", kVpSlt},   {"sge", kVpSge},
    {"expp", kVpExpp}, {"logp", kVpLogp}, {"dst", kVpDst},   {"arl", kVpArl},
};

// These read a single component of their source, which is why Parser::Operation gives them another
// default swizzle than the identity.
bool IsScalar(uint32_t op) {
    return op == kVpRcp || op == kVpRsq || op == kVpRcc || op == kVpExpp || op == kVpLogp;
}

struct OutputName {
    const char* name;
    uint32_t index;
};
// Lower case to match Word(), so oPos in the text is looked up as opos. Indices are those of
// VertexOutput: ot2 is 3 + 2 = 5.
constexpr OutputName kOutputs[] = {
    {"opos", kOutPos}, {"od0", kOutD0},     {"od1", kOutD1},     {"ot0", kOutT0},
    {"ot1", kOutT0 + 1}, {"ot2", kOutT0 + 2}, {"ot3", kOutT0 + 3}, {"ofog", kOutFog},
    {"opts", kOutPts},
};

// One parsed operation: its code, destination and up to three sources.
struct Operation {
    uint32_t op = kVpNop;
    // Packed as VpDest does, ready to be shifted into word 1.
    uint32_t dest = 0;
    // Packed as VpSource does. Entries past the operation's operand count stay 0, and Encode skips
    // them.
    uint32_t sources[3] = {};
};

// A cursor over one stripped line. The parsing methods return false on failure and may leave the
// cursor anywhere, so the caller drops the whole line then instead of trying another reading. pos_
// stays within 0..text_.size(), which the substr in TakeText relies on.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}
    // Set by Fail, which keeps the first message, so the most specific reason survives. Number
    // returns false without setting it; its callers supply the message.
    std::string error;

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool AtEnd() {
        SkipSpace();
        return pos_ >= text_.size();
    }
    bool Take(char c) {
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Compares case as written, unlike Word(); text in mixed case has to be tried in each
    // spelling.
    bool TakeText(std::string_view s) {
        SkipSpace();
        if (text_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }
    // A run of letters and digits, lowered.
    std::string Word() {
        SkipSpace();
        std::string w;
        while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])))
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
        return w;
    }
    // A signed decimal number; false when none is there or it is too long.
    bool Number(int64_t* out) {
        SkipSpace();
        // A sign may stand apart from its digits, so "- 5" reads as -5.
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
            negative = text_[pos_] == '-';
            ++pos_;
            SkipSpace();
        }
        size_t digits = 0;
        int64_t value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            // Nine digits at most keep the value below 10^9, so it cannot overflow here and fits
            // 32 bits after the callers' range checks.
            if (++digits > 9) return false;
            value = value * 10 + (text_[pos_++] - '0');
        }
        if (digits == 0) return false;
        *out = negative ? -value : value;
        return true;
    }

    bool Operation(struct Operation* out);

private:
    // Returns false so that a caller can record the reason and leave in one statement.
    bool Fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
    bool Destination(uint32_t op, uint32_t* out);
    bool Source(uint32_t* out);
    bool ConstantIndex(uint32_t* out);
    bool Letters(uint32_t* components, uint32_t* count);

    std::string_view text_;
    size_t pos_ = 0;
};

// Component letters after a dot: up to four of x, y, z, w.
bool Parser::Letters(uint32_t* components, uint32_t* count) {
    *count = 0;
    // The bound is 5, not 4, so that a fifth letter enters the loop and is reported, before
    // anything is stored past the caller's four entries.
    while (pos_ < text_.size() && *count < 5) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
        const char* at = std::strchr("xyzw", c);
        // strchr also finds the terminating zero of "xyzw", so a zero character has to be ruled
        // out separately.
        if (c == 0 || at == nullptr) break;
        if (*count == 4) return Fail("more than four components");
        components[(*count)++] = static_cast<uint32_t>(at - "xyzw");
        ++pos_;
    }
    if (*count == 0) return Fail("a component list needs x, y, z or w");
    // Catches what the loop stopped at: ".xyq" is an error as a whole rather than ".xy" followed
    // by stray text.
    if (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])))
        return Fail("unknown component letter");
    return true;
}

// Reads a register with an optional write mask and packs it by VpDest. For example r3.xz has file
// 0, index 3 and mask 1 | 4 = 5, giving 3 << 2 | 5 << 7 = 652. The operation is needed because
// a0.x and arl restrict each other.
bool Parser::Destination(uint32_t op, uint32_t* out) {
    const std::string name = Word();
    uint32_t file = kVpTemporary, index = 0;
    if (name == "a0") {
        file = kVpAddress;
    } else if (name.size() >= 2 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        const std::string digits = name.substr(1);
        // Two digits at most, all checked, so stoul below can neither throw nor overflow.
        if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
            return Fail("unknown register " + name);
        index = static_cast<uint32_t>(std::stoul(digits));
        if (index == kVpPositionReadBack) return Fail("r12 reads back oPos and cannot be written");
        if (index >= kVpTemporaries) return Fail("unknown register " + name);
    } else if (!name.empty() && name[0] == 'v') {
        return Fail("cannot write to input " + name);
    } else if (!name.empty() && name[0] == 'c') {
        return Fail("cannot write to a constant");
    } else {
        bool found = false;
        for (const OutputName& o : kOutputs)
            if (name == o.name) {
                file = kVpOutput, index = o.index, found = true;
            }
        if (!found) return Fail("unknown destination register '" + name + "'");
    }
    // No mask means all four components. The dot has to follow the name directly, since no blanks
    // are skipped here.
    uint32_t mask = 0xF;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        uint32_t comps[4], count;
        if (!Letters(comps, &count)) return false;
        mask = 0;
        int last = -1;
        for (uint32_t i = 0; i < count; ++i) {
            // Strictly rising order also rejects a repeated letter: .yx and .xx both fail.
            if (static_cast<int>(comps[i]) <= last) return Fail("a write mask lists x, y, z, w in order");
            last = static_cast<int>(comps[i]);
            mask |= 1u << comps[i];
        }
    }
    if (file == kVpAddress) {
        // A bare a0 fails here too, because its default mask is 0xF.
        if (mask != 1) return Fail("a0 is written as a0.x");
        if (op != kVpMov && op != kVpArl) return Fail("only mov and arl write a0.x");
    } else if (op == kVpArl) {
        return Fail("arl writes a0.x");
    }
    *out = VpDest(file, index, mask);
    return true;
}

// The index inside c[...]: a sum of whole numbers, with a0.x at most once.
bool Parser::ConstantIndex(uint32_t* out) {
    // The sum is checked against the register range at the end, not term by term, so c[100 - 10]
    // is accepted as c[90].
    int64_t sum = 0;
    bool relative = false;
    bool first = true;
    while (true) {
        SkipSpace();
        bool negative = false;
        // The first term has no operator before it; a leading minus, as in c[-96], is taken by
        // Number. Since "]" is looked for from the second round on, an empty c[] fails for want of
        // a number.
        if (!first) {
            if (Take(']')) break;
            if (Take('+')) {
            } else if (Take('-')) {
                negative = true;
            } else {
                return Fail("a constant index is a sum of numbers and a0.x");
            }
        }
        first = false;
        SkipSpace();
        // TakeText compares case, hence the four spellings. This comes before Number because a
        // term starting with a letter is no number.
        if (TakeText("a0.x") || TakeText("A0.x") || TakeText("a0.X") || TakeText("A0.X")) {
            if (relative || negative) return Fail("a0.x is added once to a constant index");
            relative = true;
            continue;
        }
        int64_t n;
        if (!Number(&n)) return Fail("a constant index is a sum of numbers and a0.x");
        sum += negative ? -n : n;
        // Stops the running sum long before int64_t could overflow, however many terms the line
        // holds.
        if (sum < -(int64_t{1} << 32) || sum > (int64_t{1} << 32))
            return Fail("constant index out of range");
    }
    // With a0.x this checks the fixed part alone; the sum with a0.x is known when the program
    // runs, where an index outside the file reads 0. The bias then makes the stored index
    // non-negative: c[-96] is stored as 0 and c[-37] as 59.
    if (sum < kVertexConstantFirst || sum >= kVertexConstantFirst + kVertexConstantCount)
        return Fail("constant index " + std::to_string(sum) + " is outside -96..95");
    *out = static_cast<uint32_t>(sum + kVpConstantBias) << 2 | kVpConstant |
           (relative ? kVpRelative : 0);
    return true;
}

// Reads an optional minus, a register and an optional swizzle, and packs them as VpSource does.
// Constants are split off first on the raw text, because Word() would stop at the bracket of
// c[...].
bool Parser::Source(uint32_t* out) {
    const bool negate = Take('-');
    SkipSpace();
    uint32_t encoded = 0;
    if (pos_ < text_.size() && (text_[pos_] == 'c' || text_[pos_] == 'C')) {
        ++pos_;
        if (Take('[')) {
            if (!ConstantIndex(&encoded)) return false;
        } else {
            int64_t n;
            // Requiring a digit here keeps Number from accepting a sign, so a negative index needs
            // brackets: c[-5], not c-5. That is why the lower bound needs no check below.
            if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                !Number(&n))
                return Fail("unknown source register");
            if (n >= kVertexConstantFirst + kVertexConstantCount)
                return Fail("constant index " + std::to_string(n) + " is outside -96..95");
            encoded = static_cast<uint32_t>(n + kVpConstantBias) << 2 | kVpConstant;
        }
    } else {
        const std::string name = Word();
        // A name of at most three characters leaves one or two digits, so stoul cannot throw.
        if (name.size() >= 2 && (name[0] == 'r' || name[0] == 'v') &&
            name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() <= 3) {
            const uint32_t index = static_cast<uint32_t>(std::stoul(name.substr(1)));
            // Index 12 is allowed here, unlike in Destination: r12 can be read but not written.
            if (name[0] == 'r' && index > kVpPositionReadBack) return Fail("unknown register " + name);
            if (name[0] == 'v' && index >= kVertexRegisterCount) return Fail("unknown register " + name);
            encoded = (name[0] == 'r' ? kVpTemporary : kVpInput) | index << 2;
        } else if (!name.empty() && name[0] == 'o') {
            return Fail("cannot read output " + name + " (r12 reads back oPos)");
        } else {
            return Fail("unknown source register '" + name + "'");
        }
    }
    uint32_t swizzle = kVpIdentitySwizzle;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        uint32_t comps[4], count;
        if (!Letters(comps, &count)) return false;
        swizzle = 0;
        // The last letter named fills the remaining components: .xy becomes x, y, y, y, which is 0
        // | 1 << 2 | 1 << 4 | 1 << 6 = 0x54. A single letter spreads over all four.
        for (uint32_t i = 0; i < 4; ++i) swizzle |= comps[i < count ? i : count - 1] << (2 * i);
    }
    *out = encoded | swizzle << kVpSwizzleShift | (negate ? kVpNegate : 0);
    return true;
}

// Parses one operation and leaves the cursor behind its last source, so the caller can look for
// "||" or the end of the line. The type is written "struct Operation" because inside the class the
// plain name means this method.
bool Parser::Operation(struct Operation* out) {
    const std::string name = Word();
    out->op = kVpNop;
    for (const OpName& o : kOps)
        if (name == o.name) out->op = o.op;
    if (out->op == kVpNop) return Fail("unknown instruction '" + name + "'");
    if (!Destination(out->op, &out->dest)) return false;
    for (uint32_t i = 0; i < VertexOpOperands(out->op); ++i) {
        if (!Take(',')) return Fail("'" + name + "' takes " +
                                    std::to_string(VertexOpOperands(out->op)) + " sources");
        if (!Source(&out->sources[i])) return false;
        // A scalar operation reads one component: w unless a swizzle names it.
        const uint32_t swizzle = out->sources[i] >> kVpSwizzleShift & 0xFF;
        // 0xFF selects w four times. The test sees the packed swizzle, so a written .xyzw counts
        // as none given.
        if (IsScalar(out->op) && swizzle == kVpIdentitySwizzle)
            out->sources[i] = (out->sources[i] & ~(0xFFu << kVpSwizzleShift)) | 0xFFu << kVpSwizzleShift;
    }
    return true;
}

// Places operations into one slot, sharing equal sources.
bool Encode(const Operation* ops, uint32_t count, uint32_t words[4], std::string* error) {
    // One pool of three source slots serves both operations, so `used` runs on from the first to
    // the second.
    uint32_t slots[3] = {};
    uint32_t used = 0;
    words[0] = words[1] = 0;
    const uint32_t opShift[2] = {0, kVpSecondOpShift};
    const uint32_t operandShift[2] = {kVpOperandShift, kVpSecondOperandShift};
    for (uint32_t k = 0; k < count; ++k) {
        words[0] |= ops[k].op << opShift[k];
        words[1] |= ops[k].dest << (kVpDestBits * k);
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t pick = kVpNoSlot;
            if (i < VertexOpOperands(ops[k].op)) {
                for (uint32_t s = 0; s < used && pick == kVpNoSlot; ++s)
                    if (slots[s] == ops[k].sources[i]) pick = s;
                if (pick == kVpNoSlot) {
                    if (used == 3) {
                        *error = "the paired instructions read more than three sources";
                        return false;
                    }
                    slots[used] = ops[k].sources[i];
                    pick = used++;
                }
            }
            // Each operand field is 2 bits wide, and operands the operation lacks get kVpNoSlot.
            // For "mov oPos, v0" alone, with its one operand in slot 0, word 0 ends as 0x3FF001.
            words[0] |= pick << (operandShift[k] + 2 * i);
        }
    }
    // An absent second operation keeps code 0, which is nop. 3 * 0x15 = 63 sets its three operand
    // fields to "none" at once; left at 0 they would name slot 0.
    for (uint32_t k = count; k < 2; ++k)
        words[0] |= (kVpNoSlot * 0x15u) << operandShift[k];
    // Three slots of 21 bits take 63 of the 64 bits; slot 1 straddles words 2 and 3, which is why
    // they are built as one value.
    const uint64_t packed = uint64_t{slots[0]} | uint64_t{slots[1]} << kVpSourceBits |
                            uint64_t{slots[2]} << (2 * kVpSourceBits);
    std::memcpy(words + 2, &packed, 8);
    return true;
}

// Appends two instructions: r1.x = rcc(oPos.w), then oPos.xyz = oPos.xyz * r1.x + c[-37], with
// oPos read back through r12. They take separate slots because a pair reads its sources before
// either writes, so mad would see the old r1.x. Whatever the program left in r1.x is overwritten,
// and mask 0x7 leaves oPos.w as it was.
void Epilogue(std::vector<uint32_t>& program) {
    Operation rcc;
    rcc.op = kVpRcc;
    rcc.dest = VpDest(kVpTemporary, 1, 0x1);
    rcc.sources[0] = VpSource(kVpTemporary, kVpPositionReadBack, 0xFF);
    Operation mad;
    mad.op = kVpMad;
    mad.dest = VpDest(kVpOutput, kOutPos, 0x7);
    mad.sources[0] = VpSource(kVpTemporary, kVpPositionReadBack);
    mad.sources[1] = VpSource(kVpTemporary, 1, 0x00);
    mad.sources[2] = VpSource(kVpConstant, static_cast<uint32_t>(-37 + int32_t{kVpConstantBias}));
    for (const Operation* op : {&rcc, &mad}) {
        uint32_t words[4];
        std::string unused;
        // Cannot fail: a lone operation has at most three sources, which always fit the three
        // slots.
        Encode(op, 1, words, &unused);
        program.insert(program.end(), words, words + 4);
    }
}

std::string_view StripComment(std::string_view line) {
    const size_t semicolon = line.find(';');
    const size_t slashes = line.find("//");
    // npos is the largest size_t, so the minimum is whichever marker comes first, or npos when the
    // line has neither. Trimming afterwards also removes the carriage return of a CRLF line.
    const size_t cut = std::min(semicolon, slashes);
    if (cut != std::string_view::npos) line = line.substr(0, cut);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    return line;
}

// Copies the bytes into a new buffer that belongs to the caller, who frees it with Release().
XGBUFFER* MakeBuffer(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    return new XGBUFFER(std::vector<uint8_t>(p, p + size));
}

}  // namespace

// Turns the text into one header word followed by four words per instruction, line by line, and
// stops at the first error. On success *compiled gets the program; on failure *errors gets a
// zero-terminated message and *compiled stays null. *constants and *listing come back null in
// either case. Any of the four may be null itself.
HRESULT XGAssembleShader(const char* fileName, const void* source, uint32_t length, uint32_t flags,
                         XGBUFFER** constants, XGBUFFER** compiled, XGBUFFER** errors,
                         XGBUFFER** listing) {
    if (constants != nullptr) *constants = nullptr;
    if (listing != nullptr) *listing = nullptr;
    if (compiled != nullptr) *compiled = nullptr;
    if (errors != nullptr) *errors = nullptr;
    const std::string file = fileName != nullptr && *fileName != 0 ? fileName : "(text)";
    uint32_t lineNumber = 0;
    auto fail = [&](const std::string& what) {
        const std::string text = file + "(" + std::to_string(lineNumber) + "): error: " + what;
        debugmon::OutputString(("gfx: " + text + "\n").c_str());
        if (errors != nullptr) *errors = MakeBuffer(text.c_str(), text.size() + 1);
        return D3DERR_INVALIDCALL;
    };
    if (source == nullptr && length != 0) return fail("no text");
    if ((flags & ~(XGASSEMBLE_ACCEPTED | XGASSEMBLE_SCREENSPACE)) != 0)
        return fail("unknown flags");
    std::string_view text(static_cast<const char*>(source), length);
    // Text handed over with its terminating zero ends there.
    text = text.substr(0, text.find('\0'));
    // Without XGASSEMBLE_SCREENSPACE the last slots are kept free for what Epilogue appends.
    const uint32_t limit =
        kProgramSlots - ((flags & XGASSEMBLE_SCREENSPACE) ? 0 : kVertexEpilogueInstructions);
    // Word 0 is held for the header, which needs the final instruction count. Hence the "size() -
    // 1" wherever instructions are counted.
    std::vector<uint32_t> program(1, 0);
    bool header = false;
    size_t start = 0;
    // "<=" lets empty text make one round, and start = end + 1 passes size() after the last line,
    // which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        const std::string_view line = StripComment(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (!header) {
            // Compared exactly and in lower case, after comments and blanks are stripped; empty
            // and comment lines may come before it.
            if (line != "xvs.1.1") return fail("the text does not start with xvs.1.1");
            header = true;
            continue;
        }
        Operation ops[2];
        uint32_t count = 0;
        Parser parser(line);
        while (true) {
            // Checked before parsing, so a third operation after a second "||" is refused before
            // it could be written past ops[1].
            if (count == 2) return fail("at most two instructions pair");
            if (!parser.Operation(&ops[count])) return fail(parser.error);
            ++count;
            if (parser.AtEnd()) break;
            if (!parser.TakeText("||")) return fail("unexpected text after the instruction");
        }
        // Unpacks the VpDest fields: same file, same register and a common mask bit. r0.xy with
        // r0.yz fails (3 & 6 = 2), while r0.x with r0.y passes.
        if (count == 2 && (ops[0].dest & 3) == (ops[1].dest & 3) &&
            (ops[0].dest >> 2 & 0x1F) == (ops[1].dest >> 2 & 0x1F) &&
            ((ops[0].dest >> 7) & (ops[1].dest >> 7) & 0xF) != 0)
            return fail("paired instructions write the same component");
        // Counts the slots already stored, before this one is added. A paired line takes one slot,
        // so it counts once.
        if ((program.size() - 1) / kWordsPerInstruction >= limit)
            return fail("more than " + std::to_string(kProgramSlots) + " instructions");
        uint32_t words[4];
        std::string why;
        if (!Encode(ops, count, words, &why)) return fail(why);
        program.insert(program.end(), words, words + 4);
    }
    if (!header) return fail("the text does not start with xvs.1.1");
    if (!(flags & XGASSEMBLE_SCREENSPACE)) Epilogue(program);
    const uint32_t instructions = static_cast<uint32_t>((program.size() - 1) / kWordsPerInstruction);
    // Reached with XGASSEMBLE_SCREENSPACE alone; otherwise the epilogue makes even a text of just
    // the header line a program.
    if (instructions == 0) return fail("the program has no instructions");
    // Has to follow Epilogue, or the machine would stop before the appended instructions. The flag
    // sits in word 0 of the last slot: with 3 instructions that is program[9].
    program[1 + (instructions - 1) * kWordsPerInstruction] |= kVpLast;
    program[0] = VertexProgramHeader(instructions);
    if (compiled != nullptr) *compiled = MakeBuffer(program.data(), program.size() * 4);
    return D3D_OK;
}

// Joins programs into one by laying their instructions end to end under a new header. The
// instructions are copied as they stand, so an epilogue in an earlier part runs before the parts
// after it. outputWords counts 32-bit words, whereas *outputSize is in bytes.
HRESULT XGSpliceVertexShaders(uint32_t* output, uint32_t outputWords, uint32_t* outputSize,
                              uint32_t* totalInstructions, const uint32_t* const* programs,
                              uint32_t count, uint32_t /*flags*/) {
    auto fail = [](const char* what) {
        debugmon::OutputString((std::string("gfx: splice: ") + what + "\n").c_str());
        return D3DERR_INVALIDCALL;
    };
    if (output == nullptr || (programs == nullptr && count != 0)) return fail("no output");
    // 64 bits wide, so neither the sum of the counts nor the size computed from it can wrap. All
    // parts are checked before the first write, so a failed call leaves the output untouched.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (programs[i] == nullptr || programs[i][0] >> kVertexProgramTagShift != kVertexProgramTag)
            return fail("a part is not a vertex program");
        total += programs[i][0] & kVertexProgramCountMask;
    }
    if (total == 0 || total > kProgramSlots) return fail("the parts hold 1 to 136 instructions in all");
    if (1 + total * kWordsPerInstruction > outputWords) return fail("the output is too small");
    uint32_t* at = output + 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = programs[i][0] & kVertexProgramCountMask;
        // memcpy requires that no part overlaps the output.
        std::memcpy(at, programs[i] + 1, size_t{n} * kWordsPerInstruction * 4);
        // Each part brings its own last mark; left in place, the first one would end the run
        // there. The mark is set again on the final slot below, which exists because total is at
        // least 1.
        for (uint32_t k = 0; k < n; ++k) at[k * kWordsPerInstruction] &= ~kVpLast;
        at += size_t{n} * kWordsPerInstruction;
    }
    *(at - kWordsPerInstruction) |= kVpLast;
    output[0] = VertexProgramHeader(static_cast<uint32_t>(total));
    // Three instructions give (1 + 12) * 4 = 52 bytes.
    if (outputSize != nullptr) *outputSize = static_cast<uint32_t>((1 + total * 4) * 4);
    if (totalInstructions != nullptr) *totalInstructions = static_cast<uint32_t>(total);
    return D3D_OK;
}

}  // namespace platform::gfx
