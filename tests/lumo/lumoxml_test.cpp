/*
 * Drives XML documents and nodes the way a script does, by member reads, writes and calls, on top
 * of a fake host that logs the operations it receives as text. The fixture installs the fake,
 * keeps the values the tests read, and on teardown releases them and expects no document to be
 * left. The tests compare results with the log, because many calls answer the same whether or not
 * they reached the host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumoclassforms.h"
#include "lumo/lumoxmlimpl.h"
#include "tests/lumo/lumobuiltins.h"
#include "tests/support/lumo_fake_xml.h"

namespace {

using Calls = std::vector<std::string>;

class LumoXmlTest : public test::LumoBuiltinsTest {
protected:
    // Members are constructed before this body runs, so the fake is complete when its address is
    // installed.
    LumoXmlTest() { LumoSetXmlImpl(&xml); }
    ~LumoXmlTest() override {
        // The order matters: the references go first, then Settle lets the documents die, and
        // destroying one still calls the host. Only then can the count be checked and the statics
        // and the global pointer be cleared.
        for (LumoValue* value : held) value->Release();
        Settle();
        EXPECT_EQ(xml.liveDocuments, 0);
        LumoXml::ReleaseStatics();
        ReleaseXmlNodeMethods();
        gpLumoXmlImpl = nullptr;
    }
    // A value the test keeps until its end.
    template <typename V>
    V* Hold(V* value) {
        // One reference per entry, given back by the destructor. A test that releases the held
        // values itself must also clear the list, or they are released twice.
        value->AddRef();
        held.push_back(value);
        return value;
    }
    LumoXml* Document(LumoValue* source) { return Hold(new LumoXml(source)); }
    // Null means that the object has no such native member, which differs from a member whose
    // value is undefined.
    LumoValue* Member(LumoValue* object, const char* name) {
        const ZuString key(name);
        LumoValue* value = object->GetNativeMember(object, &key);
        return value ? Hold(value) : nullptr;
    }
    std::string Read(LumoValue* object, const char* name) { return Describe(Member(object, name)); }
    static bool Write(LumoValue* object, const char* name, LumoValue* value) {
        const ZuString key(name);
        return object->SetNativeMember(&key, value);
    }
    // Where a node value points.
    static LumoXmlImplNode* Impl(LumoValue* node) { return static_cast<XmlNode*>(node)->mpImplNode; }

    test::LumoFakeXml xml;
    std::vector<LumoValue*> held;
};

TEST_F(LumoXmlTest, DocumentsAreMadeFromAStringValueOrEmpty) {
    Document(S("<menu/>"));
    // A number is not turned into text: 5 reaches the host as a null source, just as a missing
    // source does.
    Document(I(5));
    Document(nullptr);
    EXPECT_EQ(xml.calls, (Calls{"CreateDocument <menu/>", "CreateDocument (null)", "CreateDocument (null)"}));
    EXPECT_EQ(xml.liveDocuments, 3);
}

TEST_F(LumoXmlTest, DocumentMembersAskTheHostDocument) {
    xml.contentType = "text/xml";
    LumoXml* doc = Document(S("<menu><item/></menu>"));
    EXPECT_EQ(Read(doc, "contentType"), "String:text/xml");
    EXPECT_EQ(Read(doc, "docTypeDecl"), "String:null");
    EXPECT_EQ(Read(doc, "ignoreWhite"), "Boolean:false");
    EXPECT_EQ(Read(doc, "loaded"), "Boolean:false");
    EXPECT_EQ(Read(doc, "status"), "Integer:0");
    // Member reads are case-sensitive: "status" was answered above, "Status" is not.
    for (const char* name : {"createElement", "createTextNode", "send", "sendAndLoad", "Status", "other"})
        EXPECT_EQ(Member(doc, name), nullptr) << name;
    // Node members go through the node lookup.
    EXPECT_EQ(Read(doc, "firstChild"), "XmlNode:[object]");
    EXPECT_EQ(Read(Member(doc, "firstChild"), "nodeName"), "String:menu");

    EXPECT_EQ(Call(doc, "getBytesTotal"), "Integer:0");
    // A load without a string stops in the wrapper. Its answer is undefined, as it is for the good
    // load below, so only the log at the end tells them apart.
    EXPECT_EQ(Call(doc, "load", {I(3)}), "undefined");
    EXPECT_EQ(Call(doc, "load"), "undefined");
    EXPECT_EQ(Call(doc, "load", {S("menu.xml")}), "undefined");
    EXPECT_EQ(Read(doc, "loaded"), "Boolean:true");
    EXPECT_EQ(Call(doc, "parseXml", {S("<a><b/></a>")}), "undefined");
    EXPECT_EQ(Read(Member(Member(doc, "firstChild"), "firstChild"), "nodeName"), "String:b");
    // No second CreateDocument appears, so parseXml refills the existing document.
    EXPECT_EQ(xml.calls, (Calls{"CreateDocument <menu><item/></menu>", "LoadDocument menu.xml",
                                "ParseXml <a><b/></a>"}));
}

TEST_F(LumoXmlTest, WithoutAnImplementationADocumentIsEmptyAndAsksNothing) {
    // The fixture has already installed the fake, so the global is cleared by hand.
    gpLumoXmlImpl = nullptr;
    LumoSetXmlImpl(nullptr);  // a null installs nothing
    LumoXml* doc = Document(S("<menu/>"));
    EXPECT_EQ(player.AssertTexts(), test::Reported({"gpLumoXmlImpl"}));
    player.ClearRecords();
    EXPECT_EQ(doc->mpImplNode, nullptr);
    // Each read still gives a default of its usual kind: a null string, false or 0.
    EXPECT_EQ(Read(doc, "contentType"), "String:null");
    EXPECT_EQ(Read(doc, "docTypeDecl"), "String:null");
    EXPECT_EQ(Read(doc, "ignoreWhite"), "Boolean:false");
    EXPECT_EQ(Read(doc, "loaded"), "Boolean:false");
    EXPECT_EQ(Read(doc, "status"), "Integer:0");
    EXPECT_EQ(Read(doc, "firstChild"), "<null>");
    EXPECT_EQ(Read(doc, "nodeName"), "String:null");
    EXPECT_EQ(Read(doc, "childNodes"), "<null>");
    EXPECT_EQ(Call(doc, "getBytesLoaded"), "Integer:0");
    EXPECT_EQ(Call(doc, "parseXml", {S("<a/>")}), "undefined");
    EXPECT_EQ(xml.calls, Calls{});
    // Put back before the fixture's destructor releases the held document.
    LumoSetXmlImpl(&xml);
}

TEST_F(LumoXmlTest, NodeReadsMakeNewWrappersOverTheHostsNodes) {
    LumoXml* doc = Document(S("<menu a=\"1\" b=\"two\"><item/>hello<last/></menu>"));
    LumoValue* menu = Member(doc, "firstChild");
    LumoValue* again = Member(doc, "firstChild");
    // Wrapper pointers say nothing about identity; to learn whether two values are the same node,
    // compare what they point to.
    EXPECT_NE(menu, again);
    EXPECT_EQ(Impl(menu), Impl(again));
    EXPECT_EQ(Read(menu, "nodeType"), "Integer:1");
    EXPECT_EQ(Read(menu, "childNodes"), "Array:[object],[object],[object]");
    // The children are item, the text and last, so the text is the sibling after the first child.
    LumoValue* text = Member(Member(menu, "firstChild"), "nextSibling");
    EXPECT_EQ(Read(text, "nodeValue"), "String:hello");
    EXPECT_EQ(Read(text, "nodeName"), "String:null");
    EXPECT_EQ(Read(text, "nodeType"), "Integer:3");
    EXPECT_EQ(Read(Member(text, "previousSibling"), "nodeName"), "String:item");
    EXPECT_EQ(Read(Member(menu, "lastChild"), "nodeName"), "String:last");
    EXPECT_EQ(Read(Member(menu, "lastChild"), "nextSibling"), "undefined");
    EXPECT_EQ(Impl(Member(text, "parentNode")), Impl(menu));
    EXPECT_EQ(Call(menu, "hasChildNodes"), "Boolean:true");
    EXPECT_EQ(Call(Member(menu, "lastChild"), "hasChildNodes"), "Boolean:false");
    EXPECT_EQ(Call(menu, "toString"), "String:<menu a=\"1\" b=\"two\"><item/>hello<last/></menu>");
    for (const char* method : {"appendChild", "cloneNode", "insertBefore", "removeNode"})
        EXPECT_EQ(Call(menu, method, {menu}), "undefined") << method;
    // The node methods answer only for node values.
    EXPECT_EQ(Call(doc, "hasChildNodes"), "Boolean:false");
    EXPECT_EQ(Call(doc, "toString"), "undefined");

    LumoValue* attributes = Member(menu, "attributes");
    EXPECT_EQ(Read(attributes, "a"), "<null>");  // own members, not native ones
    ZuString pairs;
    attributes->ToVariablesText(&pairs);
    // The order of the pairs is left open, so only the length, 9 in either order, and one pair are
    // checked.
    EXPECT_EQ(std::string(pairs.c_str()).size(), std::string("a=1&b=two").size());
    EXPECT_NE(std::string(pairs.c_str()).find("b=two"), std::string::npos);
}

TEST_F(LumoXmlTest, AWrapperWithoutANodeReadsNullOrUndefined) {
    XmlNode* empty = Hold(new XmlNode(LumoVFT_XmlNode, nullptr));
    EXPECT_EQ(Read(empty, "nodeName"), "String:null");
    EXPECT_EQ(Read(empty, "nodeValue"), "String:null");
    for (const char* name : {"nodeType", "attributes", "childNodes", "firstChild", "parentNode"})
        EXPECT_EQ(Read(empty, name), "undefined") << name;
    EXPECT_EQ(Call(empty, "hasChildNodes"), "Boolean:false");
    EXPECT_EQ(Call(empty, "toString"), "String:null");
    EXPECT_EQ(Member(empty, "NodeName"), nullptr);
    // True means that the write was taken care of, not that anything changed: there is no node to
    // rename.
    EXPECT_TRUE(Write(empty, "nodeName", S("x")));
}

TEST_F(LumoXmlTest, WritesRenameAndSetNodesAndAttributesAndStoreNothing) {
    LumoXml* doc = Document(S("<menu x=\"0\">hi</menu>"));
    LumoValue* menu = Member(doc, "firstChild");
    LumoValue* text = Member(menu, "firstChild");
    EXPECT_TRUE(Write(menu, "nodeName", S("box")));
    // The write is accepted, but a number never reaches the host, so the name stays "box".
    EXPECT_TRUE(Write(menu, "NODENAME", I(7)));
    // Writes match names without regard to case, unlike reads.
    EXPECT_TRUE(Write(text, "NodeValue", S("there")));
    // An unknown member, and below it the document's own name, are accepted and dropped; neither
    // shows up in the log.
    EXPECT_TRUE(Write(menu, "score", S("1")));
    EXPECT_TRUE(Write(doc, "nodeName", S("root")));
    EXPECT_EQ(Read(menu, "nodeName"), "String:box");
    EXPECT_EQ(Read(text, "nodeValue"), "String:there");

    LumoValue* attributes = Member(menu, "attributes");
    EXPECT_TRUE(Write(attributes, "x", S("1")));
    EXPECT_TRUE(Write(attributes, "y", I(2)));
    EXPECT_TRUE(Write(attributes, "z", S("3")));
    const ZuString x("x"), z("z");
    // The attributes object keeps what it held when it was read. Writes go to the node alone, so x
    // is still "0" here, z is absent, and the new values appear only in the node's text.
    EXPECT_EQ(Describe(static_cast<LumoObject*>(attributes)->GetOwnMember(&x)), "String:0");
    EXPECT_EQ(static_cast<LumoObject*>(attributes)->GetOwnMember(&z), nullptr);
    EXPECT_EQ(Call(menu, "toString"), "String:<box x=\"1\" z=\"3\">there</box>");
    // The number for y was dropped. The double space in the third entry is the text node's empty
    // name.
    EXPECT_EQ(xml.calls, (Calls{"CreateDocument <menu x=\"0\">hi</menu>", "SetNodeName menu box",
                                "SetNodeValue  there", "SetAttribute box x=1", "SetAttribute box z=3"}));
}

TEST_F(LumoXmlTest, ADocumentIsDestroyedOnceAndItsNodeValuesDestroyNothing) {
    LumoXml* doc = new LumoXml(S("<a><b/></a>"));
    // Not passed to Hold, so the document outlives the emptying of the list below.
    doc->SetGCRoot(1);
    doc->AddRef();
    // Called only for its effect: two node wrappers are now held.
    Member(Member(doc, "firstChild"), "firstChild");
    for (LumoValue* value : held) value->Release();
    held.clear();
    Settle();
    EXPECT_EQ(xml.liveDocuments, 1);
    doc->SetGCRoot(0);
    doc->Release();
    Settle();
    // There is one destroy, for the document, and none for the two wrappers released earlier.
    EXPECT_EQ(xml.calls, (Calls{"CreateDocument <a><b/></a>", "DestroyNode <a><b/></a> 1"}));
    EXPECT_EQ(xml.liveDocuments, 0);
}

}  // namespace
