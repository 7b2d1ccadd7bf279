/*
 * Checks the mark and sweep collector and its two heap dumps against small object graphs built by
 * hand. The tests link objects, flag some as roots, run a sweep or a dump, and compare the number
 * of allocated values or the printed text with what the graph should give. Values are also
 * reference counted, so the sweep matters for cycles, which counting alone cannot free. Root flags
 * set by a test are cleared before it gives up its references.
 */
#include "lumo/lumogc.h"

#include <gtest/gtest.h>

#include <string>

#include "lumo/cih.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostacks.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

class LumoGCTest : public test::LumoGlobalsTest {
protected:
    // An object with one reference held by the test.
    LumoObject* Held() {
        LumoObject* object = new LumoObject();
        object->AddRef();
        return object;
    }
    // The holder counts a reference to the target, so a value made with plain new lives on through
    // its holder's member.
    static void Link(LumoObject* from, const char* name, LumoValue* to) {
        const ZuString key(name);
        from->SetMember(&key, to);
    }
    // Start-up values are in the walk too, so a result means something only next to an earlier
    // count.
    static int32_t CountValues() {
        int32_t n = 0;
        for (void* v = gpGCPoolManager->FirstAllocated(); v; v = gpGCPoolManager->NextAllocated(v)) ++n;
        return n;
    }
};

TEST_F(LumoGCTest, SweepFreesAnUnrootedCycleAndKeepsWhatARootHolds) {
    LumoGC::Sweep();  // settle the start-up values
    player.ClearRecords();
    const int32_t before = CountValues();

    LumoObject* a = Held();
    LumoObject* b = Held();
    Link(a, "other", b);
    Link(b, "other", a);
    a->Release();
    b->Release();  // each still counted by the other

    LumoObject* root = Held();
    root->SetGCRoot(1);
    LumoObject* kept = new LumoObject();
    Link(root, "kept", kept);
    // The four are a, b, root and kept: the cycle has no outside reference left, yet a and b still
    // have a count of 1 each.
    EXPECT_EQ(CountValues(), before + 4);

    LumoGC::Sweep();
    EXPECT_EQ(CountValues(), before + 2);
    EXPECT_EQ(player.Printed(), "Lumo-GC---------------------- Sweeping of 2 objects\n");
    // Marks must be cleared again by the end of a sweep; a leftover mark could make a later sweep
    // keep a dead value.
    EXPECT_FALSE(root->getMarked());
    EXPECT_FALSE(kept->getMarked());

    player.ClearRecords();
    LumoGC::Sweep();
    EXPECT_EQ(player.Printed(), "");  // nothing deleted, nothing printed
    EXPECT_TRUE(player.asserts.empty());
    root->SetGCRoot(0);
    root->Release();
}

// A game object larger than any page class: its memory is the host's.
class LargeObject : public LumoExtObject {
public:
    LargeObject() : LumoExtObject(4) {}
    const char* GetName() override { return "large"; }
    void RegisterMethods() override {}
    uint8_t fields[512] = {};
};

TEST_F(LumoGCTest, ValuesAboveThePageClassesAreWalkedRootedAndSwept) {
    // The 512-byte array alone carries the class past 256 bytes; the next check compares with the
    // allocator's real limit and stops the test if the object would fit a page class.
    static_assert(sizeof(LargeObject) > 256);
    ASSERT_GT(sizeof(LargeObject), LumoValueGCAllocator::MaxValueSize());
    LumoGC::Sweep();
    player.ClearRecords();
    const int32_t before = CountValues();
    auto* rooted = new LargeObject();
    rooted->AddRef();
    rooted->SetGCRoot(1);
    LumoObject* member = new LumoObject();
    rooted->SetMember("member", member);
    // A cycle through a large object: counted, so only a sweep frees it.
    auto* lost = new LargeObject();
    // This reference holds the object only while the cycle is built; afterwards the owner member
    // of back keeps its count at 1.
    lost->AddRef();
    LumoObject* back = new LumoObject();
    lost->SetMember("member", back);
    Link(back, "owner", lost);
    lost->Release();
    // Releases are settled at a flush, so the count below shows that the cycle survives one and is
    // left for the sweep.
    player.Flush();
    EXPECT_EQ(CountValues(), before + 4);  // both objects and their members

    // A root above the page classes keeps what it holds; an unreachable one goes.
    LumoGC::Sweep();
    EXPECT_EQ(CountValues(), before + 2);
    EXPECT_EQ(rooted->GetMember("member"), member);
    EXPECT_EQ(player.Printed(), "Lumo-GC---------------------- Sweeping of 2 objects\n");
    rooted->SetGCRoot(0);
    rooted->Release();
}

TEST_F(LumoGCTest, AChainLongerThanTheCallStackAllowsIsMarkedAndSwept) {
    // Marking with one call frame per link would need 200000 nested calls here, so the mark phase
    // has to follow the chain without such recursion.
    constexpr int kLength = 200000;
    LumoObject* head = Held();
    head->SetGCRoot(1);
    LumoObject* at = head;
    for (int i = 0; i < kLength; ++i) {
        LumoObject* next = new LumoObject();
        Link(at, "next", next);
        at = next;
    }
    player.Flush();
    const int32_t withChain = CountValues();
    LumoGC::Sweep();
    EXPECT_EQ(CountValues(), withChain);  // all reachable
    head->SetGCRoot(0);
    head->Release();  // the head's own count goes; the chain is a plain tree now
    player.Flush();
    LumoGC::Sweep();
    EXPECT_EQ(CountValues(), withChain - kLength - 1);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoGCTest, SweepWithOperandsOnTheStackIsReported) {
    LumoValue* pushed = new LumoObject();
    pushed->SetGCRoot(1);  // rooted, so this test itself breaks no rule
    gLumoActionInterpreter.stack.Push(pushed);
    LumoGC::Sweep();
    // The flag comes off while the stack still holds the value, since the pointer may not be valid
    // after Pop.
    pushed->SetGCRoot(0);
    gLumoActionInterpreter.stack.Pop();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"gLumoActionInterpreter.stack.GetSize() == 0"}));
}

// Heap order is allocation order on a fresh page, so the test's values come
// after the start-up values and their serials are known from the count.
TEST_F(LumoGCTest, GraphDumpWritesNodesReferencesAndExtraRoots) {
    LumoGC::Sweep();
    const int32_t base = CountValues();
    const int32_t firstIndex = LumoGC::GetDumpCounter();
    // IDs are serials in heap order and PTR is the same number in hex: with base 20, object is 21
    // and 0x15, member 22 and 0x16. Both must therefore be allocated in this order right after the
    // count.
    LumoObject* object = Held();
    object->SetGCRoot(1);
    LumoObject* member = new LumoObject();
    Link(object, "child", member);
    // A player reference is not counted, so REFCOUNT stays 1; the dump shows it as an edge from
    // 4294967295, the largest 32-bit value, instead of a node's ID.
    stage.playerReferences.push_back({"movieRoot", object});
    player.ClearRecords();

    LumoGC::DumpObjectGraph("menu");
    const std::string dump = player.Printed();
    const std::string objectId = std::to_string(base + 1), memberId = std::to_string(base + 2);
    char objectPtr[16], memberPtr[16];
    std::snprintf(objectPtr, sizeof objectPtr, "0x%X", base + 1);
    std::snprintf(memberPtr, sizeof memberPtr, "0x%X", base + 2);
    EXPECT_EQ(dump.rfind("<DUMP NAME=\"menu\" INDEX=\"" + std::to_string(firstIndex) + "\" FORMAT=\"2\">\n", 0), 0u);
    EXPECT_NE(dump.find("<NODE ID=\"" + objectId + "\" PTR=\"" + objectPtr +
                        "\" TYPE=\"Object\" REFCOUNT=\"1\" GCROOT=\"TRUE\"/>\n"),
              std::string::npos);
    EXPECT_NE(dump.find("<NODE ID=\"" + memberId + "\" PTR=\"" + memberPtr +
                        "\" TYPE=\"Object\" REFCOUNT=\"1\" GCROOT=\"FALSE\"/>\n"),
              std::string::npos);
    EXPECT_NE(dump.find("<REFV2 FROM=\"" + objectId + "\" TO=\"" + memberId + "\" NAME=\"child\"/>\n"),
              std::string::npos);
    EXPECT_NE(dump.find("<REFV2 FROM=\"4294967295\" TO=\"" + objectId + "\" NAME=\"movieRoot\"/>\n"),
              std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 8), "</DUMP>\n");

    player.ClearRecords();
    LumoGC::DumpObjectGraph("menu");
    EXPECT_EQ(player.Printed().rfind("<DUMP NAME=\"menu\" INDEX=\"" + std::to_string(firstIndex + 1) + "\"", 0), 0u);
    stage.playerReferences.clear();
    object->SetGCRoot(0);
    object->Release();
}

class TestFunction : public LumoScriptFunction {
public:
    explicit TestFunction(LumoValue* anim) : LumoScriptFunction(LumoVFT_ScriptFunction1, nullptr, anim) {}
    const char* GetName() const override { return "onPress"; }
};

TEST_F(LumoGCTest, ExternalReferenceDumpNamesWhoHoldsTheMoviesFunctions) {
    LumoGC::Sweep();
    // The count comes before GetLevel(0), which adds the level value; swapping the two would shift
    // the expected serials by one.
    const int32_t base = CountValues();
    LumoCIH* level = stage.GetLevel(0);
    LumoCIH* movie = new LumoCIH(LumoVFT_CharAnimationInst, ZuString("menuClip"), level);
    movie->AddRef();
    stage.movieNames[movie] = "menu";
    TestFunction* function = new TestFunction(movie);
    LumoObject* holder = Held();
    holder->SetGCRoot(1);
    Link(holder, "handler", function);
    stage.playerReferences.push_back({"timer", function});
    player.ClearRecords();

    LumoGC::DumpExternalReferences(movie);
    // base+1 is level 0, then the movie, the function and the holder.
    const std::string m = std::to_string(base + 2), f = std::to_string(base + 3), h = std::to_string(base + 4);
    char fPtr[16], hPtr[16];
    std::snprintf(fPtr, sizeof fPtr, "0x%X", base + 3);
    std::snprintf(hPtr, sizeof hPtr, "0x%X", base + 4);
    // The function is listed because it belongs to movie, followed by who holds it: holder through
    // its member handler, and the player's timer entry. Only the link from holder is counted,
    // hence REFCOUNT 1. With base 20, f is 23 and fPtr is 0x17.
    EXPECT_EQ(player.Printed(), "<EXTERNAL_REF_DUMP NAME=\"menu.uix\" ID=\"" + m + "\" DISCRIPTION=\"menuClip\">\n"
                                "\t\t<REFNODE ID=\"" + f + "\" PTR=\"" + fPtr +
                                    "\" TYPE=\"ScriptFunction1\" REFCOUNT=\"1\" GCROOT=\"FALSE\" DISCRIPTION=\"onPress\">\n"
                                "\t\t  <REF ID=\"" + h + "\" PTR=\"" + hPtr +
                                    "\" TYPE=\"Object\" REFCOUNT=\"1\" GCROOT=\"TRUE\" DISCRIPTION=\"handler\">\n"
                                "\t\t  <REF FROM=\"4294967295\" TO=\"" + f + "\" NAME=\"timer\"/>\n"
                                "\t\t</REFNODE>\n"
                                "</EXTERNAL_REF_DUMP>\n");
    stage.playerReferences.clear();
    holder->SetGCRoot(0);
    holder->Release();
    movie->Release();
}

}  // namespace
