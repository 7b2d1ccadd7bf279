// XML documents, nodes and attribute sets: script values over the host's
// XML implementation, their member reads and writes, and their methods.
#include <cstdint>

#include "lumo/lumoarray.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/lumoxmlimpl.h"

LumoXmlImpl* gpLumoXmlImpl = nullptr;

// The factory is kept as a bare pointer and never deleted here, so whoever installs it keeps it
// alive while scripts can still create documents.
void LumoSetXmlImpl(LumoXmlImpl* pImpl) {
    if (pImpl) gpLumoXmlImpl = pImpl;
}

namespace {

// Ids of the XML keyword table.
enum XmlMember : int32_t {
    // Both id ranges must match the codes in gLumoXmlKeywords. Node ids run from 1 to 16 and index
    // g_nodeMethods directly; document ids start at 100, so a single comparison with
    // kNodeMemberEnd tells the two apart.
    kAppendChild = 1, kAttributes, kChildNodes, kCloneNode, kFirstChild, kHasChildNodes, kInsertBefore,
    kLastChild, kNextSibling, kNodeName, kNodeType, kNodeValue, kParentNode, kPreviousSibling, kRemoveNode,
    kToString, kNodeMemberEnd,
    kContentType = 100, kCreateElement, kCreateTextNode, kDocTypeDecl, kGetBytesTotal, kGetBytesLoaded,
    kIgnoreWhite, kLoad, kLoaded, kParseXml, kSend, kSendAndLoad, kStatus, kDocumentMemberEnd,
};
constexpr int32_t kDocumentBase = kContentType;

// One function object per method id, shared by all nodes. The slots of ids that GetXmlNodeMember
// answers as properties stay null.
LumoNativeFunction* g_nodeMethods[kNodeMemberEnd] = {};
// Indexed by id less kDocumentBase: kLoad is 107 and takes slot 7 of 13.
LumoNativeFunction* g_documentMethods[kDocumentMemberEnd - kDocumentBase] = {};

// Turns a failed creation into undefined. Member reads need this, because a null from them means
// "no such member" rather than "no value".
LumoValue* OrUndefined(LumoValue* value) { return value ? value : gpUndefinedValue; }

// A new string of the host's text; "null" when there is none.
LumoValue* TextOrNull(const char* text) { return OrUndefined(LumoNewString(text ? text : "null")); }

// Makes a fresh wrapper on each call, so reading the same relative twice gives two script objects
// over one host node. The wrapper does not own the node.
LumoValue* NewNode(LumoXmlImplNode* node) {
    return node ? OrUndefined(new XmlNode(LumoVFT_XmlNode, node)) : gpUndefinedValue;
}

// The kind is tested before the cast, since a script can call a method on an unrelated value. Null
// means either a wrong `this` or a wrapper without a host node.
LumoXmlImplNode* NodeOf(LumoValue* pThis) {
    return pThis && pThis->isXmlNode() ? static_cast<XmlNode*>(pThis)->mpImplNode : nullptr;
}
LumoXmlImplNode* DocumentOf(LumoValue* pThis) {
    return pThis && pThis->isXml() ? static_cast<LumoXml*>(pThis)->mpImplNode : nullptr;
}

// ---- node methods ----------------------------------------------------------

LumoValue* DoNothing(LumoValue*, int32_t) { return gpUndefinedValue; }

LumoValue* HasChildNodes(LumoValue* pThis, int32_t) {
    LumoXmlImplNode* node = NodeOf(pThis);
    return OrUndefined(LumoNewBoolean(node && node->HasChildNodes(0) != 0));
}

LumoValue* NodeToString(LumoValue* pThis, int32_t) {
    // A `this` of another kind gives undefined, while a node value that has lost its host node
    // gives the text "null".
    if (!pThis || !pThis->isXmlNode()) return gpUndefinedValue;
    LumoXmlImplNode* node = NodeOf(pThis);
    return TextOrNull(node ? node->NodeToString() : nullptr);
}

LumoNativeCallback NodeMethod(int32_t id) {
    switch (id) {
        case kHasChildNodes: return HasChildNodes;
        case kToString: return NodeToString;
        default: return DoNothing;  // appendChild, cloneNode, insertBefore, removeNode
    }
}

// ---- document methods --------------------------------------------------------

template <bool Total>
LumoValue* DocumentBytes(LumoValue* pThis, int32_t) {
    // A missing document counts as 0 bytes, for the total and the loaded count alike.
    LumoXmlImplNode* document = DocumentOf(pThis);
    const int32_t bytes = !document ? 0 : Total ? document->GetBytesTotal() : document->GetBytesLoaded();
    return OrUndefined(LumoNewInteger(bytes));
}

// Argument 0 of a document method when it is a string value; null otherwise.
LumoValue* TextArgument(int32_t nArgs) {
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    // Both the declared argument count and the real stack depth are checked before the peek. The
    // argument is only read, not popped.
    LumoValue* value = nArgs >= 1 && stack.GetSize() >= 1 ? stack.Peek(0) : nullptr;
    return value && value->isString() ? value : nullptr;
}

template <bool Load>
LumoValue* DocumentRequest(LumoValue* pThis, int32_t nArgs) {
    LumoValue* text = TextArgument(nArgs);
    LumoXmlImplNode* document = DocumentOf(pThis);
    if (!text || !document) return gpUndefinedValue;
    // The host gets a pointer into this local copy, valid only during the call; a load that goes
    // on afterwards needs its own copy of the URL.
    ZuString argument;
    text->ToText(&argument);
    if (Load)
        document->LoadDocument(argument.c_str());
    else
        document->ParseXml(argument.c_str());
    return gpUndefinedValue;
}

LumoValue* DocumentMethod(int32_t id) {
    // The slot is bound before the switch checks the id, so callers must pass a document id, 100
    // to 112. A node id would index before the array.
    LumoNativeFunction*& slot = g_documentMethods[id - kDocumentBase];
    switch (id) {
        case kGetBytesTotal: return LumoCachedMethod(slot, DocumentBytes<true>);
        case kGetBytesLoaded: return LumoCachedMethod(slot, DocumentBytes<false>);
        case kLoad: return LumoCachedMethod(slot, DocumentRequest<true>);
        case kParseXml: return LumoCachedMethod(slot, DocumentRequest<false>);
        default: return nullptr;
    }
}

// Builds a snapshot of the node's attributes, made anew on each read. A null result is turned into
// undefined by the caller.
XmlAttributes* NewAttributes(LumoXmlImplNode* node) {
    XmlAttributes* attributes = new XmlAttributes(LumoVFT_XmlAttributes, node);
    if (!attributes) return nullptr;
    LumoXmlAttribute pair;
    for (node->GetFirstAttribute(&pair); pair.name && pair.value; node->GetNextAttribute(&pair)) {
        const ZuString name(pair.name);
        // An attribute whose string cannot be created is left out, and the walk goes on.
        if (LumoValue* value = LumoNewString(pair.value)) attributes->SetMember(&name, value);
        // Clearing the pair ends the walk even if the host writes nothing when it runs out;
        // otherwise the last attribute would repeat forever.
        pair = LumoXmlAttribute{};
    }
    return attributes;
}

LumoValue* ChildNodes(LumoXmlImplNode* node) {
    LumoArray* children = CreateArray();
    if (!children) return gpUndefinedValue;
    // The host keeps the walk's position, so nothing in this loop may start another child walk on
    // the same node.
    for (LumoXmlImplNode* child = node->GetFirstChildIter(); child; child = node->GetNextChildIter())
        children->Push(NewNode(child));
    return children;
}

}  // namespace

// ---- XmlNode -------------------------------------------------------------------

XmlNode::XmlNode(uint32_t kind, LumoXmlImplNode* node)
    : LumoObject(kind, LumoObject::kDefaultHashSize), mpImplNode(node) {}

XmlNode::~XmlNode() {
    mpImplNode = nullptr;
    mnReserved = 0;
}

// Only drops the pointer, as a plain node belongs to its host document. LumoXml overrides this to
// destroy what it owns.
void XmlNode::OnDestroy() {
    mpImplNode = nullptr;
    LumoObject::OnDestroy();
}

// Null says the name is no node member; undefined says it is one but has nothing to give.
// LumoXml::GetNativeMember tries its own names after either answer.
LumoValue* XmlNode::GetXmlNodeMember(const ZuString* name) {
    if (!name) return nullptr;
    const LumoKeyword* hit = gLumoXmlKeywords.Lookup(name->c_str(), name->GetLength());
    // Document codes must stop here: kLoad, 107, would otherwise reach the default case and index
    // far past the 17 entries of g_nodeMethods.
    if (!hit || hit->code >= kNodeMemberEnd) return nullptr;
    LumoXmlImplNode* n = mpImplNode;
    switch (hit->code) {
        case kAttributes: return n ? OrUndefined(NewAttributes(n)) : gpUndefinedValue;
        case kChildNodes: return n ? ChildNodes(n) : gpUndefinedValue;
        case kFirstChild: return NewNode(n ? n->GetFirstChild() : nullptr);
        case kLastChild: return NewNode(n ? n->GetLastChild() : nullptr);
        case kNextSibling: return NewNode(n ? n->GetNextSibling() : nullptr);
        case kPreviousSibling: return NewNode(n ? n->GetPreviousSibling() : nullptr);
        case kParentNode: return NewNode(n ? n->GetParentNode() : nullptr);
        case kNodeName: return TextOrNull(n ? n->GetNodeName() : nullptr);
        case kNodeValue: return TextOrNull(n ? n->GetNodeValue() : nullptr);
        case kNodeType: return n ? OrUndefined(LumoNewInteger(n->GetNodeType())) : gpUndefinedValue;
        default: return LumoCachedMethod(g_nodeMethods[hit->code], NodeMethod(hit->code));
    }
}

// Answers true on every path, including unknown names and values that are not strings, which leave
// the host node untouched.
bool XmlNode::SetXmlNodeMember(const ZuString* name, LumoValue* value) {
    // A document shares this write but is never changed through it.
    LumoXmlImplNode* node = isXmlNode() ? mpImplNode : nullptr;
    if (!node || !name || !value || !value->isString()) return true;
    const bool rename = name->EqualsNoCase("NodeName");
    if (!rename && !name->EqualsNoCase("NodeValue")) return true;
    ZuString text;
    value->ToText(&text);
    if (rename)
        node->SetNodeName(text.c_str());
    else
        node->SetNodeValue(text.c_str());
    return true;
}

void ReleaseXmlNodeMethods() { LumoReleaseCachedMethods(g_nodeMethods, kNodeMemberEnd); }

// ---- LumoXml -------------------------------------------------------------------

LumoXml::LumoXml(LumoValue* source) : XmlNode(LumoVFT_Xml, nullptr) {
    LUMO_CHECK_MSG(gpLumoXmlImpl, , "gpLumoXmlImpl");
    ZuString text;
    // A source that is not a string, such as a number, is not converted: the document starts
    // empty.
    const bool parsed = source && source->isString();
    if (parsed) source->ToText(&text);
    mpImplNode = gpLumoXmlImpl->CreateDocument(parsed ? text.c_str() : nullptr);
}

void LumoXml::OnDestroy() {
    // The document must go before XmlNode::OnDestroy, which clears mpImplNode and would lose the
    // only pointer to it. Clearing the member first keeps a repeated call from destroying it
    // twice.
    if (LumoXmlImplNode* document = mpImplNode) {
        mpImplNode = nullptr;
        document->DestroyNode(1);
    }
    XmlNode::OnDestroy();
}

LumoValue* LumoXml::GetNativeMember(LumoValue* context, const ZuString* name) {
    if (!name) return nullptr;
    LumoValue* node = XmlNode::GetNativeMember(context, name);
    // An undefined node answer also falls through. A name like firstChild then reaches the default
    // case below, so the final answer is null.
    if (node && !node->isUndefined()) return node;
    const LumoKeyword* hit = gLumoXmlKeywords.Lookup(name->c_str(), name->GetLength());
    if (!hit) return nullptr;
    // Without a document nothing is asked of the host.
    LumoXmlImplNode* d = mpImplNode;
    switch (hit->code) {
        case kContentType: return TextOrNull(d ? d->GetContentType() : nullptr);
        case kDocTypeDecl: return TextOrNull(d ? d->GetDocTypeDecl() : nullptr);
        case kGetBytesTotal:
        case kGetBytesLoaded:
        case kLoad:
        // Methods are handed out even without a document; each callback checks for one when
        // called.
        case kParseXml: return DocumentMethod(hit->code);
        case kIgnoreWhite: return OrUndefined(LumoNewBoolean(d && d->GetIgnoreWhite() != 0));
        case kLoaded: return OrUndefined(LumoNewBoolean(d && d->IsLoaded() != 0));
        case kStatus: return OrUndefined(LumoNewInteger(d ? d->GetStatus() : 0));
        default: return nullptr;  // createElement, createTextNode, send, sendAndLoad and the node names
    }
}

void LumoXml::ReleaseStatics() {
    LumoReleaseCachedMethods(g_documentMethods, kDocumentMemberEnd - kDocumentBase);
}

// ---- XmlAttributes ---------------------------------------------------------------

XmlAttributes::XmlAttributes(uint32_t kind, LumoXmlImplNode* node)
    : LumoObject(kind, LumoObject::kDefaultHashSize), mpImplNode(node) {}

XmlAttributes::~XmlAttributes() { mpImplNode = nullptr; }

void XmlAttributes::OnDestroy() {
    mpImplNode = nullptr;
    LumoObject::OnDestroy();
}

// Writes string values through to the host node. Other values never reach it, yet the answer is
// still true.
bool XmlAttributes::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (isXmlAttributes() && mpImplNode && name && value && value->isString()) {
        ZuString text;
        value->ToText(&text);
        mpImplNode->SetAttribute(name->c_str(), text.c_str());
    }
    return true;
}
