/*
 * Keeps XML documents as trees of nodes in memory, built by a small parser and turned back into
 * text by Text. The node type decides what a node answers: 1 is an element with a name and
 * attributes, 3 is text with a value, 9 is the document at the root. Each node owns its children,
 * while CreateDocument hands its document to the caller, who ends it with DestroyNode. Changes and
 * document calls are logged in the owner's `calls`, so the owner has to outlive its nodes.
 */
#include "tests/support/lumo_fake_xml.h"

#include <cstring>

namespace test {

LumoFakeXmlNode::LumoFakeXmlNode(LumoFakeXml* owner_, LumoFakeXmlNode* parent_, int32_t type_, std::string name_)
    : owner(owner_), parent(parent_), type(type_), name(std::move(name_)) {}

// For documents from CreateDocument: it lowers the count raised there and deletes the node,
// whereas a child belongs to its parent's list. The text is logged first, while the tree still
// exists.
void LumoFakeXmlNode::DestroyNode(int32_t flags) {
    owner->calls.push_back("DestroyNode " + Text() + " " + std::to_string(flags));
    --owner->liveDocuments;
    delete this;
}

// Rewinds the node's single attribute cursor, so two walks over the same node at once would
// disturb each other.
void LumoFakeXmlNode::GetFirstAttribute(LumoXmlAttribute* out) {
    m_attribute = 0;
    GetNextAttribute(out);
}

void LumoFakeXmlNode::GetNextAttribute(LumoXmlAttribute* out) {
    *out = {};
    // Past the last attribute the record stays zeroed, and its null name marks the end. Otherwise
    // the pointers refer to the node's own strings and last until the attributes change.
    if (m_attribute >= attributes.size()) return;
    out->name = attributes[m_attribute].first.c_str();
    out->value = attributes[m_attribute].second.c_str();
    ++m_attribute;
}

void LumoFakeXmlNode::SetAttribute(const char* key, const char* text) {
    owner->calls.push_back("SetAttribute " + name + " " + key + "=" + text);
    // A known key is overwritten in place and keeps its position; a new one goes to the end.
    for (auto& attribute : attributes)
        if (attribute.first == key) {
            attribute.second = text;
            return;
        }
    attributes.emplace_back(key, text);
}

LumoXmlImplNode* LumoFakeXmlNode::GetFirstChildIter() {
    m_child = 0;
    return GetNextChildIter();
}

LumoXmlImplNode* LumoFakeXmlNode::GetNextChildIter() {
    return m_child < children.size() ? children[m_child++].get() : nullptr;
}

// Unlike GetFirstChildIter, this leaves the child cursor where it is.
LumoXmlImplNode* LumoFakeXmlNode::GetFirstChild() { return children.empty() ? nullptr : children.front().get(); }
int32_t LumoFakeXmlNode::HasChildNodes(int32_t) { return children.empty() ? 0 : 1; }
LumoXmlImplNode* LumoFakeXmlNode::GetLastChild() { return children.empty() ? nullptr : children.back().get(); }

LumoFakeXmlNode* LumoFakeXmlNode::Sibling(int32_t step) {
    if (!parent) return nullptr;
    auto& list = parent->children;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() != this) continue;
        // A step of -1 becomes the largest size_t and the sum wraps: index 2 gives 1, while index
        // 0 gives a huge value that fails the range check and yields null.
        const size_t next = i + static_cast<size_t>(step);
        return next < list.size() ? list[next].get() : nullptr;
    }
    return nullptr;
}

LumoXmlImplNode* LumoFakeXmlNode::GetNextSibling() { return Sibling(1); }
LumoXmlImplNode* LumoFakeXmlNode::GetPreviousSibling() { return Sibling(-1); }

const char* LumoFakeXmlNode::GetNodeName() { return type == 1 ? name.c_str() : nullptr; }
void LumoFakeXmlNode::SetNodeName(const char* text) {
    owner->calls.push_back("SetNodeName " + name + " " + text);
    name = text;
}
const char* LumoFakeXmlNode::GetNodeValue() { return type == 3 ? value.c_str() : nullptr; }
void LumoFakeXmlNode::SetNodeValue(const char* text) {
    owner->calls.push_back("SetNodeValue " + name + " " + text);
    value = text;
}

std::string LumoFakeXmlNode::Text() const {
    if (type == 3) return value;
    std::string inner;
    for (const auto& child : children) inner += child->Text();
    // A document contributes just its children's text, without a tag of its own.
    if (type == 9) return inner;
    std::string open = "<" + name;
    for (const auto& [key, text] : attributes) open += " " + key + "=\"" + text + "\"";
    // An element without inner text is written in the short form, so <a></a> comes back as <a/>.
    // Values are written as stored, with no escaping.
    return inner.empty() ? open + "/>" : open + ">" + inner + "</" + name + ">";
}

const char* LumoFakeXmlNode::NodeToString() {
    // Held in the node so the returned pointer stays valid until the next NodeToString on it.
    m_text = Text();
    return m_text.c_str();
}

const char* LumoFakeXmlNode::GetContentType() { return contentType.empty() ? nullptr : contentType.c_str(); }
const char* LumoFakeXmlNode::GetDocTypeDecl() { return docTypeDecl.empty() ? nullptr : docTypeDecl.c_str(); }

void LumoFakeXmlNode::LoadDocument(const char* url) {
    // Nothing is fetched: the request is logged, `loaded` is set and the children stay as they
    // were.
    owner->calls.push_back(std::string("LoadDocument ") + url);
    loaded = 1;
}

void LumoFakeXmlNode::ParseXml(const char* text) {
    owner->calls.push_back(std::string("ParseXml ") + text);
    LumoFakeXml::Parse(this, text);
}

LumoXmlImplNode* LumoFakeXml::CreateDocument(const char* text) {
    calls.push_back(std::string("CreateDocument ") + (text ? text : "(null)"));
    auto* document = new LumoFakeXmlNode(this, nullptr, 9, "#document");
    document->contentType = contentType;
    // Null text skips the parser and leaves the document without children.
    if (text) Parse(document, text);
    ++liveDocuments;
    return document;
}

void LumoFakeXml::Parse(LumoFakeXmlNode* document, const char* text) {
    // Replaces the old tree, so pointers to its nodes are dead after this.
    document->children.clear();
    document->status = 0;
    LumoFakeXmlNode* open = document;
    // Adds under whichever element is open at the time of the call. Nodes are held by pointer, so
    // the result stays valid when the list grows.
    auto add = [&](int32_t type, std::string name) {
        open->children.push_back(std::make_unique<LumoFakeXmlNode>(document->owner, open, type, std::move(name)));
        return open->children.back().get();
    };
    const char* p = text;
    while (*p) {
        if (*p != '<') {
            const char* end = std::strchr(p, '<');
            if (!end) end = p + std::strlen(p);
            add(3, "")->value.assign(p, end);
            p = end;
            continue;
        }
        if (p[1] == '/') {
            const char* end = std::strchr(p, '>');
            // A closing tag must match the innermost open element: <a></b> stops here with text
            // left over.
            if (!end || open == document || std::string(p + 2, end) != open->name) break;
            open = open->parent;
            p = end + 1;
            continue;
        }
        const char* q = ++p;
        while (*q && *q != ' ' && *q != '>' && *q != '/') ++q;
        LumoFakeXmlNode* element = add(1, std::string(p, q));
        while (*q == ' ') {
            const char* key = ++q;
            while (*q && *q != '=') ++q;
            // The first test also catches the end of the text, so q[1] is read only after a real
            // '='.
            if (q[0] != '=' || q[1] != '"') break;
            const char* valueStart = q + 2;
            const char* valueEnd = std::strchr(valueStart, '"');
            if (!valueEnd) break;
            element->attributes.emplace_back(std::string(key, q), std::string(valueStart, valueEnd));
            q = valueEnd + 1;
        }
        if (q[0] == '/' && q[1] == '>') {
            p = q + 2;
        } else if (q[0] == '>') {
            open = element;
            p = q + 1;
        } else {
            break;
        }
    }
    // Leftover text or an element still open means failure. <a x="1">hi</a> ends back at the
    // document with status 0, while <a> alone leaves a open and gives -1. Nodes built before the
    // stop are kept.
    if (*p || open != document) document->status = -1;
}

}  // namespace test
