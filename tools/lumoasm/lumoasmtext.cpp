// The disassembler and the small text form of the action assembler.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "lumo/lumoactionstream.h"
#include "tools/lumoasm/lumoasm.h"

namespace lumoasm {

namespace {

using namespace LumoStream;

// Lists action bytes as readable text and turns a line-based text form back into action bytes.
// Disassemble walks an image from a start offset and uses the opcode table to learn how large each
// operand is. Going the other way, AssembleText owns the constant pool and the assembler, and
// AssembleTextInto feeds them one line at a time: Parser cuts out tokens, FindOpcode picks the
// action, and its operand kind decides which assembler call is made. Labels are bound by name over
// the whole source, so the finished bytes are taken only after the label check has passed.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Offset 0 stands for an empty text and is not read. An offset past the image also prints as "",
// and a text without a zero byte stops at the image end.
std::string TextAt(const std::vector<uint8_t>& image, uint32_t offset) {
    if (offset == 0) return "\"\"";
    std::string text = "\"";
    for (uint32_t at = offset; at < image.size() && image[at]; ++at) text += static_cast<char>(image[at]);
    return text + "\"";
}

}  // namespace

// Walks straight on without following branches and stops after the first end action. Texts and
// lists are found by their offset from the image start, so pass the whole image, not a slice
// beginning at the stream.
std::string Disassemble(const std::vector<uint8_t>& image, uint32_t start) {
    std::ostringstream out;
    uint32_t pos = start;
    while (pos < image.size()) {
        const uint8_t op = image[pos];
        const char* name = OpcodeName(op);
        out << Hex(pos) << ' ';
        // Without a table entry there is no operand size to step over, so the next opcode cannot
        // be found.
        if (!name) {
            out << "dead opcode " << Hex(op) << '\n';
            break;
        }
        out << name;
        ++pos;
        if (op == kEnd) {
            out << '\n';
            break;
        }
        const Operand operand = OperandOf(op);
        // The padding depends on the position after the opcode byte, so pos must already have
        // moved past it.
        if (IsAligned(operand)) pos += AlignPadding(pos);
        if (size_t(pos) + OperandBytes(operand) > image.size()) {
            out << " <operand past the end>\n";
            break;
        }
        const uint8_t* p = image.data() + pos;
        switch (operand) {
            case Operand::U32: case Operand::WithLength: out << ' ' << ReadU32(p); break;
            // The distance counts from the byte after the four-byte operand. With the operand at
            // 0x10, a value of 8 gives 0x10 + 4 + 8 = 0x1c, and -8 gives 0x0c.
            case Operand::Branch: out << ' ' << ReadS32(p) << " -> " << Hex(pos + 4 + ReadS32(p)); break;
            case Operand::Text: out << ' ' << TextAt(image, ReadU32(p)); break;
            case Operand::UrlPair: out << ' ' << TextAt(image, ReadU32(p)) << ' ' << TextAt(image, ReadU32(p + 4)); break;
            case Operand::ItemList: {
                const uint32_t count = ReadU32(p), list = ReadU32(p + 4);
                // Bounded by the image as well as by count: with 40 bytes, a list at 32 and a
                // count of 5, two entries print and the third, ending at 44, stops the loop.
                for (uint32_t i = 0; i < count && size_t(list) + 4 * i + 4 <= image.size(); ++i)
                    out << " #" << ReadU32(image.data() + list + 4 * i);
                break;
            }
            case Operand::Function1:
                out << ' ' << TextAt(image, ReadU32(p)) << " params " << ReadU32(p + 4) << " body "
                    << ReadU32(p + Function1Record::kBodyLength);
                break;
            case Operand::Function2:
                out << ' ' << TextAt(image, ReadU32(p)) << " params " << ReadU32(p + 4) << " body "
                    << ReadU32(p + Function2Record::kBodyLength);
                break;
            case Operand::Try: out << " try " << ReadU32(p) << " catch " << ReadU32(p + 4) << " finally " << ReadU32(p + 8); break;
            // Widened before printing, because a stream writes an eight-bit integer as a
            // character.
            case Operand::U8: out << ' ' << unsigned(p[0]); break;
            case Operand::S8: out << ' ' << int(int8_t(p[0])); break;
            case Operand::U16: out << ' ' << ReadU16(p); break;
            case Operand::S16: out << ' ' << int16_t(ReadU16(p)); break;
            case Operand::S32: out << ' ' << ReadS32(p); break;
            case Operand::F32: {
                float f;
                std::memcpy(&f, p, 4);
                out << ' ' << f;
                break;
            }
            case Operand::None: break;
        }
        out << '\n';
        pos += OperandBytes(operand);
    }
    return out.str();
}

namespace {

struct Parser {
    std::istringstream line;
    std::string error;

    // The next token: a word, or a quoted text with its quotes.
    bool Next(std::string* token) {
        line >> std::ws;
        if (line.peek() == EOF) return false;
        token->clear();
        // The quotes are put back so that Unquote can recognise the token, and a missing closing
        // quote is supplied. There is no escape for a quote inside the text.
        if (line.peek() == '"') {
            line.get();
            char c;
            while (line.get(c) && c != '"') *token += c;
            *token = "\"" + *token + "\"";
            return true;
        }
        // A push item's quoted text stays one token: s:"two words".
        char c;
        while (line.get(c)) {
            if (std::isspace(static_cast<unsigned char>(c))) break;
            *token += c;
            if (c == '"') {
                while (line.get(c) && c != '"') *token += c;
                *token += '"';
            }
        }
        // A token is never empty here: a quoted one has at least its two quotes, and a bare one
        // its first non-blank character. Callers rely on this when they look at word.back().
        return true;
    }
};

std::string Unquote(const std::string& token) {
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') return token.substr(1, token.size() - 2);
    return token;
}

// Takes "u" alone, or a type letter, a colon and a value: i:0x10 gives the integer 16. A wrong
// form returns false, while a bad number throws and is caught in AssembleTextInto.
bool ParseItem(const std::string& token, Constant* out) {
    if (token == "u") {
        *out = Constant::Undefined();
        return true;
    }
    // At least one character must follow the colon, so an empty text is written s:"".
    if (token.size() < 3 || token[1] != ':') return false;
    const std::string value = token.substr(2);
    switch (token[0]) {
        case 'i': *out = Constant::Int(static_cast<int32_t>(std::stol(value, nullptr, 0))); return true;
        case 'f': *out = Constant::Float(std::stof(value)); return true;
        case 's': *out = Constant::Str(Unquote(value)); return true;
        case 'b': *out = Constant::Bool(value != "0"); return true;
        case 'r': *out = Constant::Register(static_cast<uint32_t>(std::stoul(value))); return true;
        case 'l': *out = Constant::Lookup(static_cast<uint32_t>(std::stoul(value))); return true;
        default: return false;
    }
}

// Accepts the full table name or the name without its first six characters, so every table name
// needs at least six. The lowest matching opcode wins, and 0xFF means no match.
uint8_t FindOpcode(const std::string& name) {
    for (uint32_t op = 0; op < kTableSize; ++op) {
        const char* full = OpcodeName(static_cast<uint8_t>(op));
        if (full && (name == full || name == full + 6)) return static_cast<uint8_t>(op);
    }
    return 0xFF;
}

}  // namespace

// Appends to the caller's assembler without finishing it. On failure the actions of earlier lines
// stay in it, and error is set only then.
bool AssembleTextInto(const std::string& source, ActionAssembler& a, std::string* error) {
    // The first mention of a name, in a branch or at its placement, creates the label, which lets
    // a branch point forward. The map lasts for one call.
    std::map<std::string, ActionAssembler::Label> labels;
    auto label = [&](const std::string& name) {
        auto found = labels.find(name);
        if (found != labels.end()) return found->second;
        return labels[name] = a.NewLabel();
    };
    std::istringstream lines(source);
    std::string text;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, text)) {
        ++number;
        bool quoted = false;
        // Cuts a comment at the first # outside quotes, so s:"a#b" survives whole.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            if (text[i] == '#' && !quoted) {
                text.resize(i);
                break;
            }
        }
        Parser p{std::istringstream(text), {}};
        std::string word;
        if (!p.Next(&word)) continue;
        // "loop:" places the label that a branch names as @loop. The rest of the line is not read,
        // so the next action goes on its own line.
        if (word.back() == ':') {
            a.Bind(label(word.substr(0, word.size() - 1)));
            continue;
        }
        // "EndFunction" closes the body a "DefineFunction name param..." opened.
        if (word == "EndFunction") {
            a.EndFunction();
            continue;
        }
        const uint8_t op = FindOpcode(word);
        if (op == 0xFF) return fail("unknown action " + word);
        std::vector<std::string> args;
        for (std::string arg; p.Next(&arg);) args.push_back(arg);
        // Handled before the operand switch because the body comes from the following lines: this
        // opens the function, and EndFunction closes it.
        if (OperandOf(op) == Operand::Function1) {
            if (args.empty()) return fail("DefineFunction needs a name");
            std::vector<std::string> params;
            for (size_t i = 1; i < args.size(); ++i) params.push_back(Unquote(args[i]));
            a.BeginFunction(Unquote(args[0]), params);
            continue;
        }
        // The number conversions throw on bad text, and args.at(0) throws when the operand is
        // missing. Both end as one error that carries the line number.
        try {
            switch (OperandOf(op)) {
                case Operand::None: a.Op(op); break;
                case Operand::U32: a.U32Op(op, static_cast<uint32_t>(std::stoul(args.at(0), nullptr, 0))); break;
                case Operand::Branch:
                    // @name is resolved through the label map; anything else is a raw byte
                    // distance such as -12.
                    if (args.at(0)[0] == '@')
                        a.Branch(op, label(args[0].substr(1)));
                    else
                        a.BranchRaw(op, static_cast<int32_t>(std::stol(args[0], nullptr, 0)));
                    break;
                case Operand::Text: a.TextOp(op, Unquote(args.at(0))); break;
                case Operand::UrlPair: a.GetURL(Unquote(args.at(0)), Unquote(args.at(1))); break;
                case Operand::ItemList: {
                    std::vector<Constant> items;
                    for (const std::string& arg : args) {
                        Constant c;
                        if (!ParseItem(arg, &c)) return fail("bad item " + arg);
                        items.push_back(c);
                    }
                    // Any list action other than kPush is written as a constant pool.
                    if (op == kPush)
                        a.Push(items);
                    else
                        a.ConstantPool(items);
                    break;
                }
                case Operand::U8: a.IndexOp(op, static_cast<uint8_t>(std::stoul(args.at(0), nullptr, 0))); break;
                case Operand::S8: a.PushByte(static_cast<int8_t>(std::stol(args.at(0), nullptr, 0))); break;
                case Operand::U16: a.PushConstantWide(static_cast<uint16_t>(std::stoul(args.at(0), nullptr, 0))); break;
                case Operand::S16: a.PushShort(static_cast<int16_t>(std::stol(args.at(0), nullptr, 0))); break;
                case Operand::S32: a.PushLong(static_cast<int32_t>(std::stol(args.at(0), nullptr, 0))); break;
                case Operand::F32: a.PushFloat(std::stof(args.at(0))); break;
                // WithLength, Function2 and Try operands end here, although Disassemble can list
                // them.
                default: return fail(word + " has a record: the text form does not write records");
            }
        } catch (const std::exception&) {
            return fail("bad or missing operand of " + word);
        }
    }
    // Known only once the whole source is read, so the message carries the last line's number.
    if (!a.AllLabelsBound()) return fail("a branch names a label that is never placed");
    return true;
}

// Both outputs are written only on success; on failure they keep their old contents.
bool AssembleText(const std::string& source, std::vector<uint8_t>* image, std::vector<uint8_t>* constants,
                  std::string* error) {
    ConstantFileBuilder pool;
    ActionAssembler a(pool);
    if (!AssembleTextInto(source, a, error)) return false;
    *image = a.Finish();
    *constants = pool.Bytes();
    return true;
}

}  // namespace lumoasm
