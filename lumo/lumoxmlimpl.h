#pragma once

// The host's XML implementation as the player calls it: a document factory
// and one node interface shared by documents and their nodes. The player
// never parses XML; a host that wants scripts to have documents installs a
// factory with LumoSetXmlImpl (the game installs none, so `new XML` then
// makes an empty document that calls nothing). Everything is called on the
// player's thread, synchronously; no call re-enters the player.
//
// The virtual functions are declared in the interfaces' slot order; the
// reserved slots are never called. Texts a call answers stay the host's
// and are read before the next call on the same node.

#include <cstdint>

// One attribute of a node; a null name or value ends an attribute walk.
struct LumoXmlAttribute {
    const char* name = nullptr;
    const char* value = nullptr;
};

class LumoXmlImplNode {
public:
    // Deletes the node; the player calls it (with 1) on documents only,
    // once, when the script's document value goes.
    virtual void DestroyNode(int32_t flags) = 0;
    virtual void Reserved1() {}
    // The first attribute, then each next one, into *out.
    virtual void GetFirstAttribute(LumoXmlAttribute* out) = 0;
    virtual void GetNextAttribute(LumoXmlAttribute* out) = 0;
    // Sets or adds the attribute.
    virtual void SetAttribute(const char* name, const char* value) = 0;
    // A walk over the children: the first child, then each next; null ends it.
    virtual LumoXmlImplNode* GetFirstChildIter() = 0;
    virtual LumoXmlImplNode* GetNextChildIter() = 0;
    virtual void Reserved7() {}
    virtual LumoXmlImplNode* GetFirstChild() = 0;
    // Non-zero when the node has children; called with 0.
    virtual int32_t HasChildNodes(int32_t flags) = 0;
    virtual void Reserved10() {}
    // Relatives: null when there is none.
    virtual LumoXmlImplNode* GetLastChild() = 0;
    virtual LumoXmlImplNode* GetNextSibling() = 0;
    // Name text, or null.
    virtual const char* GetNodeName() = 0;
    virtual void SetNodeName(const char* name) = 0;
    virtual int32_t GetNodeType() = 0;
    // Value text, or null.
    virtual const char* GetNodeValue() = 0;
    virtual void SetNodeValue(const char* value) = 0;
    virtual LumoXmlImplNode* GetParentNode() = 0;
    virtual LumoXmlImplNode* GetPreviousSibling() = 0;
    virtual void Reserved20() {}
    // The node as text, or null.
    virtual const char* NodeToString() = 0;
    // Document operations, called only on documents.
    virtual const char* GetContentType() = 0;
    virtual void Reserved23() {}
    virtual void Reserved24() {}
    virtual void Reserved25() {}
    virtual const char* GetDocTypeDecl() = 0;
    virtual void Reserved27() {}
    virtual int32_t GetBytesTotal() = 0;
    virtual int32_t GetBytesLoaded() = 0;
    virtual void Reserved30() {}
    // Non-zero when white space is ignored.
    virtual int32_t GetIgnoreWhite() = 0;
    // Starts loading the document from the URL.
    virtual void LoadDocument(const char* url) = 0;
    // Non-zero once loaded.
    virtual int32_t IsLoaded() = 0;
    // Replaces the document's content by the parsed text.
    virtual void ParseXml(const char* text) = 0;
    virtual void Reserved35() {}
    virtual void Reserved36() {}
    virtual int32_t GetStatus() = 0;

protected:
    // Nodes are deleted through DestroyNode only.
    ~LumoXmlImplNode() = default;
};

class LumoXmlImpl {
public:
    // A new document, owned by the caller: parsed from the text, or empty
    // for null; null when the host cannot make one.
    virtual LumoXmlImplNode* CreateDocument(const char* text) = 0;

protected:
    ~LumoXmlImpl() = default;
};

// The installed factory; null until a host installs one.
extern LumoXmlImpl* gpLumoXmlImpl;
// Installs the factory; null leaves the current one.
void LumoSetXmlImpl(LumoXmlImpl* pImpl);
