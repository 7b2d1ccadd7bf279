#pragma once

// An XML implementation for the UI script engine's tests: documents parsed
// from a small form of XML (elements with quoted attributes, self-closing
// elements, text between tags; no entities, comments or declarations) into
// nodes the fake owns, and a log of the calls that make, change or destroy
// something. Node types: 1 element, 3 text, 9 document. A text it cannot
// parse gives a document with the nodes read so far and status -1.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumo/lumoxmlimpl.h"

namespace test {

class LumoFakeXml;

class LumoFakeXmlNode final : public LumoXmlImplNode {
public:
    LumoFakeXmlNode(LumoFakeXml* owner, LumoFakeXmlNode* parent, int32_t type, std::string name);

    void DestroyNode(int32_t flags) override;
    void GetFirstAttribute(LumoXmlAttribute* out) override;
    void GetNextAttribute(LumoXmlAttribute* out) override;
    void SetAttribute(const char* name, const char* value) override;
    LumoXmlImplNode* GetFirstChildIter() override;
    LumoXmlImplNode* GetNextChildIter() override;
    LumoXmlImplNode* GetFirstChild() override;
    int32_t HasChildNodes(int32_t flags) override;
    LumoXmlImplNode* GetLastChild() override;
    LumoXmlImplNode* GetNextSibling() override;
    const char* GetNodeName() override;
    void SetNodeName(const char* name) override;
    int32_t GetNodeType() override { return type; }
    const char* GetNodeValue() override;
    void SetNodeValue(const char* value) override;
    LumoXmlImplNode* GetParentNode() override { return parent; }
    LumoXmlImplNode* GetPreviousSibling() override;
    const char* NodeToString() override;
    const char* GetContentType() override;
    const char* GetDocTypeDecl() override;
    int32_t GetBytesTotal() override { return bytesTotal; }
    int32_t GetBytesLoaded() override { return bytesLoaded; }
    int32_t GetIgnoreWhite() override { return ignoreWhite; }
    void LoadDocument(const char* url) override;
    int32_t IsLoaded() override { return loaded; }
    void ParseXml(const char* text) override;
    int32_t GetStatus() override { return status; }

    // The element as text: <name a="v">children</name>, or the text itself.
    std::string Text() const;
    LumoFakeXmlNode* Sibling(int32_t step);

    LumoFakeXml* owner;
    LumoFakeXmlNode* parent;
    int32_t type;
    std::string name;   // elements
    std::string value;  // texts
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<LumoFakeXmlNode>> children;
    // Documents: what the document members answer (empty texts answer null).
    std::string contentType, docTypeDecl;
    int32_t bytesTotal = 0, bytesLoaded = 0, ignoreWhite = 0, loaded = 0, status = 0;

private:
    size_t m_attribute = 0;
    size_t m_child = 0;
    std::string m_text;  // the last NodeToString answer
};

class LumoFakeXml final : public LumoXmlImpl {
public:
    LumoXmlImplNode* CreateDocument(const char* text) override;

    // Parses the text into the document's children (replacing them).
    static void Parse(LumoFakeXmlNode* document, const char* text);

    // "CreateDocument <text or (null)>", "DestroyNode <document> <flags>",
    // "SetAttribute <node> <name>=<value>", "SetNodeName <node> <name>",
    // "SetNodeValue <node> <value>", "LoadDocument <url>", "ParseXml <text>".
    std::vector<std::string> calls;
    int32_t liveDocuments = 0;
    // Filled into every document it makes.
    std::string contentType;
};

}  // namespace test
