// Physics data as XML: a small reader of our own (elements, attributes,
// text, the five entities, comments and the declaration; nothing else) and
// the writer. Objects are turned into the binary member bytes, so one decoder
// checks and builds them whatever the format.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/physics/kitcodec.h"
#include "platform/physics/kitinternal.h"
#include "platform/physics/kitpacket.h"

namespace PhysicsKit {

namespace {

// ---- the document ----

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Joined from all the runs of text directly inside the element: "a", a child element, then "b"
    // gives "ab". The text of a child goes to the child's own node.
    std::string text;
    // Indexes into the parser's node vector, not pointers, because the vector may move its nodes
    // whenever a new one is added.
    std::vector<size_t> children;
    // Line of the start tag, kept so that errors found after parsing can still name a place in the
    // document.
    int line = 0;

    // Returns null when the attribute is absent, so callers can tell that from an empty value. The
    // pointer is good only while the node stays where it is.
    const std::string* Attribute(const char* key) const {
        for (const auto& a : attributes) {
            if (a.first == key) return &a.second;
        }
        return nullptr;
    }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// ASCII only: the bytes of a multi-byte UTF-8 character fall in none of these ranges, so such a
// character ends a name.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

// A single forward pass over the bytes from m_p to m_end. Each step leaves m_p after what it
// consumed, and returns false with `error` filled in when the document is refused. The nodes found
// up to then stay in the caller's vector, so they are to be used only after Parse returned true.
class Parser {
public:
    Parser(const char* text, size_t size, std::vector<Node>& nodes)
        : m_p(text), m_end(text + size), m_nodes(nodes) {}

    // Parses the whole document into nodes (node 0 is the root element).
    bool Parse(std::string& error) {
        // A UTF-8 byte order mark may come first. It has to go before the test for the
        // declaration, which would not match behind it.
        if (Starts("\xEF\xBB\xBF")) m_p += 3;
        SkipSpace();
        if (Starts("<?xml")) {
            const char* close = Find("?>");
            if (close == nullptr) return Error(error, "the declaration is not closed");
            Advance(close + 2);
        }
        if (!SkipMisc(error)) return false;
        // SkipMisc has already refused "<!" and "<?", so a '<' here starts a tag. An empty
        // document also ends up here, as Starts fails at the end of the input.
        if (!Starts("<")) return Error(error, "no root element");
        if (!Element(error)) return false;
        if (!SkipMisc(error)) return false;
        if (m_p != m_end) return Error(error, "text after the root element");
        return true;
    }

private:
    bool Error(std::string& error, const std::string& what) {
        error = "line " + std::to_string(m_line) + ": " + what;
        return false;
    }
    // The length is compared first, so a short remainder gives false and no byte past m_end is
    // read. The text comes with a size and needs no terminating zero.
    bool Starts(const char* s) const {
        const size_t n = std::strlen(s);
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }
    // Searches from m_p onwards without moving it. The caller moves with Advance, so that the line
    // breaks in between are counted.
    const char* Find(const char* s) const {
        const size_t n = std::strlen(s);
        for (const char* q = m_p; size_t(m_end - q) >= n; ++q) {
            if (std::memcmp(q, s, n) == 0) return q;
        }
        return nullptr;
    }
    // Keeps m_line in step with m_p. Code that moves m_p directly does so over characters that
    // cannot be a line break, or counts the line itself as Text does.
    void Advance(const char* to) {
        for (; m_p < to; ++m_p) {
            if (*m_p == '\n') ++m_line;
        }
    }
    void SkipSpace() {
        while (m_p < m_end && IsSpace(*m_p)) Advance(m_p + 1);
    }
    // Whitespace, comments; refuses what this reader does not read.
    bool SkipMisc(std::string& error) {
        for (;;) {
            SkipSpace();
            if (Starts("<!--")) {
                if (!Comment(error)) return false;
            } else if (Starts("<!DOCTYPE") || Starts("<!doctype")) {
                return Error(error, "a DTD is not read");
            } else if (Starts("<!") || Starts("<?")) {
                return Error(error, "markup that is not read (only elements, comments and the declaration)");
            } else {
                return true;
            }
        }
    }
    bool Comment(std::string& error) {
        const char* close = Find("-->");
        if (close == nullptr) return Error(error, "a comment is not closed");
        Advance(close + 3);
        return true;
    }
    bool Name(std::string& name, std::string& error) {
        const char* start = m_p;
        while (m_p < m_end && IsNameChar(*m_p)) ++m_p;
        if (m_p == start) return Error(error, "a name is missing");
        name.assign(start, m_p);
        return true;
    }
    // Appends text up to `stop` with the five entities replaced.
    bool Text(std::string& out, char stop, std::string& error) {
        // `stop` is '<' for element content and the opening quote for an attribute value. True is
        // also returned when the input runs out first, so the caller must compare m_p with m_end.
        // The stop character itself is not consumed.
        while (m_p < m_end && *m_p != stop) {
            if (*m_p == '&') {
                static const struct { const char* name; char c; } kEntities[] = {
                    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
                bool found = false;
                for (const auto& e : kEntities) {
                    // The match includes the semicolon. The replacement goes straight to `out` and
                    // is not scanned again, so "&amp;lt;" becomes the four characters "&lt;" and
                    // not '<'.
                    if (Starts(e.name)) {
                        out += e.c;
                        m_p += std::strlen(e.name);
                        found = true;
                        break;
                    }
                }
                // Character references such as "&#65;" end here too, as does a bare '&'.
                if (!found) return Error(error, "an entity other than the five of XML");
            } else if (stop != '<' && *m_p == '<') {
                return Error(error, "'<' in an attribute value");
            } else {
                if (*m_p == '\n') ++m_line;
                out += *m_p++;
            }
        }
        return true;
    }
    // Reads the start tag at m_p into a new node; `selfClosed` when it ends "/>".
    bool StartTag(size_t& index, bool& selfClosed, std::string& error) {
        ++m_p;  // '<'
        Node node;
        node.line = m_line;
        if (!Name(node.name, error)) return false;
        for (;;) {
            SkipSpace();
            if (m_p >= m_end) return Error(error, "a tag is not closed");
            // A '/' without '>' after it does not end the tag. It goes on to Name, which refuses
            // it because '/' is not a name character.
            if (*m_p == '>' || Starts("/>")) break;
            std::string key, value;
            if (!Name(key, error)) return false;
            SkipSpace();
            if (m_p >= m_end || *m_p != '=') return Error(error, "an attribute without a value");
            ++m_p;
            SkipSpace();
            if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return Error(error, "an attribute value without quotes");
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside unescaped.
            const char quote = *m_p++;
            if (!Text(value, quote, error)) return false;
            if (m_p >= m_end) return Error(error, "an attribute value is not closed");
            ++m_p;
            // This must come before the key is moved into the list, since the move leaves `key`
            // without a dependable value.
            if (node.Attribute(key.c_str()) != nullptr) return Error(error, "an attribute given twice");
            node.attributes.emplace_back(std::move(key), std::move(value));
        }
        // The loop above stopped at '>' or at "/>", so one character decides between them and
        // gives the length to skip.
        selfClosed = *m_p == '/';
        m_p += selfClosed ? 2 : 1;
        // The node is added only once its tag is complete. The first one added is the root, which
        // makes it node 0, and a parent always has a lower index than its children.
        index = m_nodes.size();
        m_nodes.push_back(std::move(node));
        return true;
    }
    // The element at m_p and all it holds, walked with a stack of open nodes.
    bool Element(std::string& error) {
        // Nodes whose end tag is still to come, innermost last. Using this instead of recursion
        // keeps the nesting of the document off the call stack. A self-closing root never enters
        // the stack, so the loop below does not run for it.
        std::vector<size_t> open;
        size_t index;
        bool selfClosed;
        if (!StartTag(index, selfClosed, error)) return false;
        if (!selfClosed) open.push_back(index);
        while (!open.empty()) {
            // Text returns at a '<' or at the end of the input, which the next line tells apart.
            // It appends, so content after a comment or a child continues the same string.
            if (!Text(m_nodes[open.back()].text, '<', error)) return false;
            if (m_p >= m_end) return Error(error, "element '" + m_nodes[open.back()].name + "' is not closed");
            if (Starts("<!--")) {
                if (!Comment(error)) return false;
            } else if (Starts("</")) {
                m_p += 2;
                std::string name;
                if (!Name(name, error)) return false;
                SkipSpace();
                if (m_p >= m_end || *m_p != '>') return Error(error, "an end tag is not closed");
                ++m_p;
                // End tags must match the innermost open element: for <a><b></a> the name is "a"
                // while the top of the stack is "b", and the document is refused.
                if (name != m_nodes[open.back()].name) {
                    return Error(error, "'</" + name + ">' closes '" + m_nodes[open.back()].name + "'");
                }
                open.pop_back();
            } else if (Starts("<!") || Starts("<?")) {
                return Error(error, Starts("<!DOCTYPE") ? "a DTD is not read" : "markup that is not read");
            } else {
                // Tested before the tag is read, so a self-closing child is refused at the limit
                // as well.
                if (int(open.size()) >= kMaxXmlDepth) return Error(error, "elements nest too deeply");
                if (!StartTag(index, selfClosed, error)) return false;
                // The parent is looked up again by index because StartTag has just added to
                // m_nodes, which may have moved every node.
                m_nodes[open.back()].children.push_back(index);
                if (!selfClosed) open.push_back(index);
            }
        }
        return true;
    }

    const char* m_p;
    const char* m_end;
    std::vector<Node>& m_nodes;
    int m_line = 1;
};

// ---- values from text ----

std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        // Whitespace at the end of the text brings the loop round once more with nothing to
        // collect. Without this test it would add an empty token.
        if (i > start) out.emplace_back(text, start, i - start);
    }
    return out;
}

std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && IsSpace(text[a])) ++a;
    while (b > a && IsSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

bool ParseFloat(const std::string& token, float& v) {
    // Without this an empty token would pass, since strtof stops where it started and that is also
    // the end of the token.
    if (token.empty()) return false;
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    v = std::strtof(token.c_str(), &end);
    // The whole token must be used up: "1.5x" stops at the 'x' and is refused. A number too large
    // for a float, such as "1e50", is refused instead of becoming infinity.
    return end == token.c_str() + token.size() && errno != ERANGE;
}

// Gives the 32 bits of the value, in two's complement for the signed types: "-1" as an int32
// becomes 0xFFFFFFFF. Base 0 lets the prefix choose the base, so "0x10" is 16 and "010" is 8.
// `bits` may be set even when the result is false, so use it only on true.
bool ParseInteger(const std::string& token, MemberType type, uint32_t& bits) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    if (type == kTypeUint32) {
        // strtoull accepts a minus sign and wraps the value round, so a large enough negative
        // number could come out inside the 32-bit range.
        if (token[0] == '-') return false;
        const unsigned long long v = std::strtoull(token.c_str(), &end, 0);
        if (v > 0xFFFFFFFFull) return false;
        bits = uint32_t(v);
    } else {
        const long long v = std::strtoll(token.c_str(), &end, 0);
        if (v < INT32_MIN || v > INT32_MAX) return false;
        bits = uint32_t(int32_t(v));
    }
    // Comes last because both branches share it: it catches trailing characters such as "12a" and
    // tokens with no digits at all.
    return errno == 0 && end == token.c_str() + token.size();
}

// Floats per element of a vector-like type (0: not one).
int FloatCount(MemberType type) {
    switch (type) {
        case kTypeReal: return 1;
        case kTypeVector4:
        case kTypeQuaternion: return 4;
        case kTypeRotation: return 12;
        case kTypeTransform: return 16;
        default: return 0;
    }
}

bool IsScalarInteger(MemberType type) {
    return type == kTypeInt32 || type == kTypeUint32 || type == kTypeEnum || type == kTypeBool;
}

// Appends one number. A vector takes one call per float, and the caller has already checked that
// the number of tokens fits the type.
bool EncodeToken(MemberType type, const std::string& token, ByteWriter& out) {
    // Must come before the integer branch, because IsScalarInteger is true for a bool as well and
    // would let in numbers other than 0 and 1.
    if (type == kTypeBool) {
        if (token == "true" || token == "1") return out.U32(1), true;
        if (token == "false" || token == "0") return out.U32(0), true;
        return false;
    }
    if (IsScalarInteger(type)) {
        uint32_t bits;
        if (!ParseInteger(token, type, bits)) return false;
        out.U32(bits);
        return true;
    }
    float v;
    if (!ParseFloat(token, v)) return false;
    out.F32(v);
    return true;
}

// Turns parsed elements into member bytes. It keeps a reference to the nodes and works with
// pointers into them, so the vector must outlive it and must not grow while it is in use.
class XmlObjectEncoder {
public:
    XmlObjectEncoder(const std::vector<Node>& nodes) : m_nodes(nodes) {}

    // The members of `info` from the children of `node`, defaults for those
    // missing, in class order.
    bool Members(const ClassInfo& info, const Node& node, ByteWriter& out, int depth, std::string& error) {
        if (depth > kMaxRecordDepth) return (error = "structs nest too deeply", false);
        // One slot per class member, null while not given. Filling the slots first and writing
        // afterwards frees the document from the class order: with members a, b and elements b, a,
        // the bytes are still a then b.
        std::vector<const Node*> given(size_t(info.memberCount), nullptr);
        for (size_t c : node.children) {
            const Node& child = m_nodes[c];
            int32_t i = 0;
            while (i < info.memberCount && child.name != info.members[i].name) ++i;
            if (i == info.memberCount) {
                error = "line " + std::to_string(child.line) + ": unknown member '" + child.name + "' of " + info.name;
                return false;
            }
            if (given[size_t(i)] != nullptr) {
                error = "line " + std::to_string(child.line) + ": member '" + child.name + "' given twice";
                return false;
            }
            given[size_t(i)] = &child;
        }
        RecordBuffer defaults(info);
        for (int32_t i = 0; i < info.memberCount; ++i) {
            const ClassMember& m = info.members[i];
            const Node* n = given[size_t(i)];
            if (n == nullptr) {
                // A class of just this one member makes EncodeRecord write that member alone. The
                // copied member keeps its offset and the record size stays that of the full class,
                // so it still refers to its place in `defaults`.
                ClassMember one = m;
                ClassInfo single{info.name, nullptr, info.recordSize, &one, 1};
                if (!EncodeRecord(single, defaults.Get(), out, NullNames, nullptr, error)) return false;
                continue;
            }
            if (!Member(m, *n, out, depth, error)) {
                // A fault inside a nested struct already has its line from the inner call of
                // Members. That line is nearer to the fault than this one, so it is kept.
                if (error.compare(0, 5, "line ") != 0) {
                    error = "line " + std::to_string(n->line) + ": member '" + m.name + "': " + error;
                }
                return false;
            }
        }
        return true;
    }

private:
    // Name lookup for encoding defaults, where there is no writer to ask. A null pointer gets the
    // empty name; a pointer to an object reports failure.
    static bool NullNames(const void*, const ReferencedObject* object, std::string& name) {
        name.clear();
        return object == nullptr;
    }

    bool Value(MemberType type, const ClassInfo* cls, const Node& n, ByteWriter& out, int depth,
               std::string& error) {
        if (type == kTypePointer) {
            // A name may stand on a line of its own, so the space around it is dropped. The text
            // of a string member is content and is kept as it is.
            return out.String(Trim(n.text)) || (error = "a name is too long", false);
        }
        if (type == kTypeString) return out.String(n.text) || (error = "a string is too long", false);
        if (type == kTypeStruct) {
            // Each struct level adds one to the depth, which Members checks first. This bounds the
            // recursion between Members, Member and Value.
            return cls != nullptr && Members(*cls, n, out, depth + 1, error);
        }
        const std::vector<std::string> tokens = Tokens(n.text);
        const size_t want = IsScalarInteger(type) ? 1 : size_t(FloatCount(type));
        if (want == 0) return (error = "a member of a type that cannot be stored", false);
        // The count must match exactly: a vector needs 4 numbers, and neither 3 nor 5 are
        // accepted.
        if (tokens.size() != want) return (error = "expected " + std::to_string(want) + " numbers", false);
        for (const std::string& t : tokens) {
            if (!EncodeToken(type, t, out)) return (error = "bad number '" + t + "'", false);
        }
        return true;
    }

    // Arrays come in two forms, each starting with a 32-bit element count in the bytes. Pointers,
    // strings and structs are <item> children; numbers and vectors are one flat list of tokens.
    // The two forms are those WriteMembers produces.
    bool Member(const ClassMember& m, const Node& n, ByteWriter& out, int depth, std::string& error) {
        if (m.type != kTypeArray) {
            if (!n.children.empty() && m.type != kTypeStruct) return (error = "unexpected elements", false);
            return Value(m.type, m.elementClass, n, out, depth, error);
        }
        const MemberType e = m.elementType;
        if (e == kTypePointer || e == kTypeString || e == kTypeStruct) {
            out.U32(uint32_t(n.children.size()));
            for (size_t c : n.children) {
                const Node& item = m_nodes[c];
                if (item.name != "item") return (error = "an array element is not <item>", false);
                if (!Value(e, m.elementClass, item, out, depth, error)) return false;
            }
            return true;
        }
        if (!n.children.empty()) return (error = "unexpected elements", false);
        const std::vector<std::string> tokens = Tokens(n.text);
        const size_t per = IsScalarInteger(e) ? 1 : size_t(FloatCount(e));
        // This must stay ahead of the remainder below, which would otherwise divide by zero.
        if (per == 0) return (error = "an array of a type that cannot be stored", false);
        // For vectors of 4 floats, 8 tokens make 2 elements, while 6 leave a remainder of 2 and
        // are refused. Empty text has 0 tokens and gives an empty array.
        if (tokens.size() % per != 0) return (error = "numbers are not a whole number of elements", false);
        out.U32(uint32_t(tokens.size() / per));
        for (const std::string& t : tokens) {
            if (!EncodeToken(e, t, out)) return (error = "bad number '" + t + "'", false);
        }
        return true;
    }

    const std::vector<Node>& m_nodes;
};

// Whitespace may stand anywhere, even between the two digits of a byte. Empty text is valid and
// gives no bytes. On false, `out` may already hold the bytes read before the fault.
bool HexBytes(const std::string& text, std::vector<uint8_t>& out) {
    // The first digit of the current byte, or -1 when none is waiting. For "4f" it holds 4, then 4
    // * 16 + 15 = 79 is added.
    int high = -1;
    for (char c : text) {
        if (IsSpace(c)) continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    // A digit still waiting means an odd number of digits, and the text is refused.
    return high < 0;
}

}  // namespace

// ---- the reader ----

struct XmlPacketReader::Document {
    // One packet ready to hand out. It owns its strings and bytes, since the nodes they came from
    // are gone once the constructor returns.
    struct Item {
        Packet::Type type;
        std::string name, info;
        std::vector<uint8_t> data;
    };
    std::vector<Item> items;
};

// All the work is done here: the document is parsed, then each packet is encoded and checked
// before the reader becomes valid. One bad packet therefore means that no packets are handed out
// at all, not even those before it.
XmlPacketReader::XmlPacketReader(StreamReader* stream, ReadSession& session, const char* source)
    : PacketReader(stream, session, source) {
    if (!LoadBytes()) return;
    std::vector<Node> nodes;
    std::string error;
    Parser parser(reinterpret_cast<const char*>(m_bytes), m_byteCount, nodes);
    if (!parser.Parse(error)) {
        // An index of -1 marks a failure of the document as a whole; failures of a single packet
        // pass its position, counted from 0.
        Fail(-1, nullptr, error);
        return;
    }
    // Node 0 exists, as Parse succeeds only after it has read a root element.
    const Node& root = nodes[0];
    if (root.name != "physics") {
        Fail(-1, nullptr, "the root element is <" + root.name + ">, not <physics>: not physics data of this "
                          "format (data in the physics kit's own format is not read)");
        return;
    }
    const std::string* version = root.Attribute("version");
    if (version == nullptr || *version != "1") {
        Fail(-1, nullptr, "unknown format version '" + (version != nullptr ? *version : std::string()) + "'");
        return;
    }
    if (root.children.size() > kMaxPacketCount) {
        Fail(-1, nullptr, "more than 65535 packets");
        return;
    }
    auto* document = new Document();
    XmlObjectEncoder encoder(nodes);
    int index = 0;
    for (size_t c : root.children) {
        const Node& n = nodes[c];
        const std::string* name = n.Attribute("name");
        const std::string nameText = name != nullptr ? *name : std::string();
        Document::Item item;
        if (n.name == "object") {
            const std::string* cls = n.Attribute("class");
            const ClassInfo* info = cls != nullptr ? session.GetClasses().FindClass(cls->c_str()) : nullptr;
            ByteWriter bytes;
            if (cls == nullptr) {
                Fail(index, nameText.c_str(), "an object without a class");
            } else if (info == nullptr) {
                Fail(index, nameText.c_str(), "unknown class '" + *cls + "'");
            } else if (!encoder.Members(*info, n, bytes, 0, error)) {
                Fail(index, nameText.c_str(), error);
            } else if (CheckObject(nameText.c_str(), cls->c_str(), bytes.Get().data(), uint32_t(bytes.Size()), index)) {
                item = Document::Item{Packet::OBJECT, nameText, *cls, std::move(bytes.Get())};
            }
        } else if (n.name == "raw") {
            const std::string* info = n.Attribute("info");
            const std::string* encoding = n.Attribute("encoding");
            if (encoding == nullptr || *encoding != "hex") {
                Fail(index, nameText.c_str(), "a raw packet's encoding is not \"hex\"");
            } else if (!HexBytes(n.text, item.data) || !n.children.empty()) {
                Fail(index, nameText.c_str(), "a raw packet's text is not hex bytes");
            } else {
                item.type = Packet::RAW;
                item.name = nameText;
                item.info = info != nullptr ? *info : std::string();
                // Only raw packets with this info have their name checked. A refusal must show in
                // m_error, as the call gives nothing back here.
                if (item.info == kTreeCodeInfo) CheckRawName(nameText.c_str(), index);
            }
        } else {
            Fail(index, nameText.c_str(), "unknown element <" + n.name + ">");
        }
        // The single exit for the failures of both packet kinds above. The document has not been
        // given to m_document yet, so it has to be deleted here.
        if (!m_error.empty()) {
            delete document;
            return;
        }
        document->items.push_back(std::move(item));
        ++index;
    }
    m_document = document;
    m_valid = true;
}

XmlPacketReader::~XmlPacketReader() { delete m_document; }

// Hands out the packets in document order, and null at the end or when the document was refused.
// The new packet belongs to the caller.
Packet* XmlPacketReader::ReadPacket() {
    if (!m_valid || m_document == nullptr || m_next >= m_document->items.size()) return nullptr;
    MemoryOperation operation(kMemoryClassStream, "reading a packet");
    if (!operation) {
        // Reported before m_next moves on, so the packet is not counted as read.
        Fail(int(m_next), nullptr, "the physics memory is exhausted");
        return nullptr;
    }
    Document::Item& item = m_document->items[m_next++];
    StringPool& pool = m_session.GetStringPool();
    // At least one byte is allocated, so an empty packet still has a block of its own while its
    // size stays 0. The copy is skipped then, because data() of an empty vector may be null.
    std::unique_ptr<uint8_t[]> block(new uint8_t[item.data.empty() ? 1 : item.data.size()]);
    if (!item.data.empty()) std::memcpy(block.get(), item.data.data(), item.data.size());
    return new Packet(item.type, pool.Intern(item.name), pool.Intern(item.info), std::move(block),
                      uint32_t(item.data.size()));
}

// ---- the writer ----

namespace {

// Replaces the same five characters that Parser::Text restores, so names and strings survive
// writing and reading. A null text gives an empty string, which makes null and empty look alike in
// the document.
std::string Escape(const char* text) {
    std::string out;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        switch (*p) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p;
        }
    }
    return out;
}

void Floats(std::string& out, const float* f, int n) {
    for (int i = 0; i < n; ++i) {
        // Testing `out` as well lets a second call continue the list of the first, as the
        // transform case in ValueText needs.
        if (i > 0 || !out.empty()) out += ' ';
        out += FormatFloat(f[i]);
    }
}

// The text of one value of a numeric or vector type.
std::string ValueText(MemberType type, const uint8_t* at) {
    std::string s;
    switch (type) {
        case kTypeBool: return *reinterpret_cast<const bool*>(at) ? "true" : "false";
        case kTypeInt32:
        case kTypeEnum: return std::to_string(*reinterpret_cast<const int32_t*>(at));
        case kTypeUint32: return std::to_string(*reinterpret_cast<const uint32_t*>(at));
        case kTypeReal: return FormatFloat(*reinterpret_cast<const float*>(at));
        case kTypeVector4:
        case kTypeQuaternion: Floats(s, reinterpret_cast<const float*>(at), 4); return s;
        case kTypeRotation: Floats(s, reinterpret_cast<const float*>(at), 12); return s;
        case kTypeTransform: {
            const auto& t = *reinterpret_cast<const Transform*>(at);
            // Reads 12 floats from the first one on, which relies on the columns lying one after
            // another with 4 floats each.
            Floats(s, &t.rotation.col[0].x, 12);
            Floats(s, &t.translation.x, 4);
            return s;
        }
        default: return s;
    }
}

bool WriteMembers(const ClassInfo& info, const uint8_t* record, const PacketWriter& names,
                  const std::string& indent, std::string& out, int depth, std::string& error);

// Writes one element named `tag`, which is the member's name or "item" inside an array. On failure
// `out` is left with an unfinished element, so the caller must throw the text away.
bool WriteValue(MemberType type, const ClassInfo* cls, const uint8_t* at, const PacketWriter& names,
                const std::string& indent, const char* tag, std::string& out, int depth, std::string& error) {
    out += indent + "<" + tag + ">";
    if (type == kTypePointer) {
        std::string name;
        // Pointers are stored as names, so the object pointed to has to be written before the one
        // that refers to it.
        if (!names.NameOf(*reinterpret_cast<ReferencedObject* const*>(at), name)) {
            error = "refers to an object that has not been written";
            return false;
        }
        out += Escape(name.c_str());
    } else if (type == kTypeString) {
        out += Escape(*reinterpret_cast<char* const*>(at));
    } else if (type == kTypeStruct) {
        out += "\n";
        if (cls == nullptr || !WriteMembers(*cls, at, names, indent + "  ", out, depth + 1, error)) return false;
        out += indent;
    } else {
        out += ValueText(type, at);
    }
    out += std::string("</") + tag + ">\n";
    return true;
}

bool WriteMembers(const ClassInfo& info, const uint8_t* record, const PacketWriter& names,
                  const std::string& indent, std::string& out, int depth, std::string& error) {
    // Counts in the same way as XmlObjectEncoder::Members, from 0 at the object, so the two sides
    // stop at the same struct depth.
    if (depth > kMaxRecordDepth) return (error = "structs nest too deeply", false);
    for (int32_t i = 0; i < info.memberCount; ++i) {
        const ClassMember& m = info.members[i];
        const uint8_t* at = record + m.offset;
        if (m.type != kTypeArray) {
            if (!WriteValue(m.type, m.elementClass, at, names, indent, m.name, out, depth, error)) return false;
            continue;
        }
        const RecordArray& array = *reinterpret_cast<const RecordArray*>(at);
        // The distance between elements in memory, used to find element k at data + k * step.
        const size_t step = NativeSize(m.elementType, m.elementClass);
        const uint8_t* data = static_cast<const uint8_t*>(array.data);
        const MemberType e = m.elementType;
        if (e == kTypePointer || e == kTypeString || e == kTypeStruct) {
            out += indent + "<" + m.name + ">\n";
            for (int32_t k = 0; k < array.size; ++k) {
                if (!WriteValue(e, m.elementClass, data + size_t(k) * step, names, indent + "  ", "item", out,
                                depth, error)) {
                    return false;
                }
            }
            out += indent + "</" + m.name + ">\n";
        } else {
            // Elements are separated by the same space as the floats inside them, so 2 vectors of
            // 4 floats become 8 numbers in a row. The reader finds the borders again from the
            // element type.
            std::string text;
            for (int32_t k = 0; k < array.size; ++k) {
                if (k > 0) text += ' ';
                text += ValueText(e, data + size_t(k) * step);
            }
            out += indent + "<" + m.name + ">" + text + "</" + m.name + ">\n";
        }
    }
    return true;
}

}  // namespace

// The root element opened here is closed by Finish. Its name and version are the ones
// XmlPacketReader insists on, so both sides have to change together.
XmlPacketWriter::XmlPacketWriter(StreamWriter* stream)
    : PacketWriter(stream), m_text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<physics version=\"1\">\n") {}

bool XmlPacketWriter::WriteRecord(const char* name, const ClassInfo& info, const void* record,
                                  const ReferencedObject& object) {
    KIT_CHECK(name != nullptr && *name != '\0' && record != nullptr, false, kReportBadArgument);
    // The object is built in a string of its own and joined to m_text only when complete, so a
    // failed record leaves no broken markup in the document.
    std::string text = "  <object class=\"" + Escape(info.name) + "\" name=\"" + Escape(name) + "\">\n";
    std::string error;
    if (!WriteMembers(info, static_cast<const uint8_t*>(record), *this, "    ", text, 0, error)) {
        KIT_WARN_MSG(kReportBadArgument, (std::string(name) + ": " + error).c_str());
        return false;
    }
    m_text += text + "  </object>\n";
    // Only now may later records refer to this object. After a failure it stays unknown, and
    // records pointing at it fail too.
    NoteWritten(name, object);
    return true;
}

bool XmlPacketWriter::WriteRaw(const char* name, const char* info, const void* data, uint32_t size) {
    KIT_CHECK(name != nullptr && info != nullptr && (data != nullptr || size == 0), false, kReportBadArgument);
    static const char kHex[] = "0123456789abcdef";
    m_text += "  <raw name=\"" + Escape(name) + "\" info=\"" + Escape(info) + "\" encoding=\"hex\">";
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) {
        // Breaks the line after every 32 bytes, which is 64 digits; HexBytes skips the breaks and
        // the indent. With size 0 the element holds only whitespace and reads back as no bytes.
        if (i % 32 == 0) m_text += "\n    ";
        m_text += kHex[p[i] >> 4];
        m_text += kHex[p[i] & 15];
    }
    m_text += "\n  </raw>\n";
    return true;
}

// Nothing reaches the stream before this call, as the records only gather in m_text. Call it once,
// after the last record: a second call would add another end tag and write the whole text again.
bool XmlPacketWriter::Finish() {
    m_text += "</physics>\n";
    if (m_stream == nullptr) return false;
    m_stream->Write(m_text.data(), m_text.size());
    m_stream->Flush();
    return m_stream->IsOk();
}

}  // namespace PhysicsKit
