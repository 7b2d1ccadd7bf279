/*
 * Pins down the life of a LumoValue: how it is counted, when it is destroyed and which kind tests
 * answer for it. A fresh value starts without references and normally waits on
 * gpReleaseAtEndVector, where player.Flush() destroys what is still unreferenced. AddRef and
 * Release move a count kept in the bitfield, and a deferred value that drops to 0 is parked on
 * that list if there is room. Broken limits do not stop a test: they leave assert texts in player,
 * which pile up in order until ClearRecords.
 */
#include "lumo/lumovalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

using test::LargeGCValue;
using test::SmallGCValue;
using test::TestPrimitive;

class LumoValueRecordTest : public test::LumoValueTest {
protected:
    // The counters are static and are not reset here, so the tests note the sum first and compare
    // differences.
    int Destroyed() const { return SmallGCValue::destroyed + LargeGCValue::destroyed; }
};

TEST_F(LumoValueRecordTest, HeaderIsTablePointerAndBitfieldPadded) {
    LumoValue* v = LumoNewInteger(5);
    // The offset of 8 is the size of the table pointer on a 64-bit build; a new field placed
    // before the bitfield would move it.
    EXPECT_EQ(reinterpret_cast<char*>(&v->mValueBitfield) - reinterpret_cast<char*>(v), 8);
    LumoValueBitfield bits = {};
    bits.mbIsAllocated = 1;
    bits.mnRefCount = 0xFFF;
    bits.mnVtblIndex = 0x7F;
    uint32_t word;
    // Copying the bytes shows where the compiler put the fields. The count fills bits 6 to 17 and
    // the kind bits 25 to 31, so the word is 0xFE03FFC1; the fields not set here stay 0 from the
    // initializer.
    std::memcpy(&word, &bits, sizeof word);
    EXPECT_EQ(word, 1u | (0xFFFu << 6) | (0x7Fu << 25));  // allocated is the lowest bit
    EXPECT_EQ(v->getRefCount(), 0u);
    EXPECT_TRUE(v->getIsDefined());
    EXPECT_TRUE(v->getDeferRelease());
    EXPECT_TRUE(v->IsReleaseAtEnd());
    EXPECT_EQ(v->getGCRoot(), 0u);
}

TEST_F(LumoValueRecordTest, FreshValuesLiveUntilTheFlushUnlessReferenced) {
    const int before = Destroyed();
    SmallGCValue* dropped = new SmallGCValue(LumoVFT_Object);
    SmallGCValue* kept = new SmallGCValue(LumoVFT_Object);
    kept->AddRef();
    kept->Release();  // back to 0, still listed: waits for the flush
    kept->AddRef();
    // Still two entries: the release of kept back to 0 did not list it a second time.
    EXPECT_EQ(gpReleaseAtEndVector->GetNumValues(), 2);
    player.Flush();
    // The flush destroys dropped, whose count is 0. It takes kept, whose count is 1, off the list
    // but leaves it alive.
    EXPECT_EQ(Destroyed() - before, 1);
    EXPECT_FALSE(kept->IsReleaseAtEnd());
    kept->Release();  // deferred again: parked on the list
    EXPECT_TRUE(kept->IsReleaseAtEnd());
    EXPECT_EQ(Destroyed() - before, 1);
    player.Flush();
    EXPECT_EQ(Destroyed() - before, 2);
    (void)dropped;
}

TEST_F(LumoValueRecordTest, DeferredReleaseWithAFullListDestroysAtOnce) {
    SmallGCValue* value = new SmallGCValue(LumoVFT_Object);
    value->AddRef();
    // The flush takes the referenced value off the list. The loop then fills the list with
    // integers, so the release below finds no room to park the value.
    player.Flush();
    while (!gpReleaseAtEndVector->IsFull()) LumoNewInteger(1);
    const int before = Destroyed();
    value->Release();
    EXPECT_EQ(Destroyed() - before, 1);
}

TEST_F(LumoValueRecordTest, PrototypeDiesWithItsLastReference) {
    LargeGCValue* proto = new LargeGCValue(LumoVFT_Prototype);
    // With deferral off the value is not on the list, so the release that brings its count to 0
    // destroys it without a flush.
    proto->setDeferRelease(false);  // as the prototype class builds itself
    EXPECT_FALSE(proto->IsReleaseAtEnd());
    EXPECT_EQ(gpReleaseAtEndVector->GetNumValues(), 0);
    const int before = Destroyed();
    proto->AddRef();
    proto->Release();
    EXPECT_EQ(Destroyed() - before, 1);
}

TEST_F(LumoValueRecordTest, ReferenceCountSaturatesAndSticks) {
    LumoValue* v = LumoNewInteger(1);
    // One below the limit of 4095, the largest number the 12-bit count can hold. The first AddRef
    // reaches it silently; the second is reported and changes nothing.
    v->setRefCount(4094);
    v->AddRef();
    EXPECT_TRUE(player.asserts.empty());
    v->AddRef();
    EXPECT_EQ(v->getRefCount(), 4095u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"false"}));
    // References lost to the clamp cannot be counted down: the value leaks, reported.
    v->Release();
    EXPECT_EQ(v->getRefCount(), 4095u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"false", "nRefCount < LUMO_MAX_REFCOUNT"}));
    player.ClearRecords();
    v->setRefCount(5000);
    // A count set too high is clamped to the limit, not cut to its low 12 bits, which would give
    // 5000 - 4096 = 904.
    EXPECT_EQ(v->getRefCount(), 4095u);
    v->setRefCount(0);  // let the flush have it
}

// These two kinds sit at the full count of 4095 from the start. Unlike an ordinary value at that
// count, they take unbalanced AddRef and Release calls without a report.
TEST_F(LumoValueRecordTest, NoneAndExternNeverCount) {
    LumoNone* none = new LumoNone();
    LumoExtern* ext = new LumoExtern();
    EXPECT_FALSE(none->IsReleaseAtEnd());
    for (LumoValue* v : {static_cast<LumoValue*>(none), static_cast<LumoValue*>(ext)}) {
        v->AddRef();
        v->Release();
        v->Release();
        EXPECT_EQ(v->getRefCount(), 4095u);
    }
    EXPECT_TRUE(player.asserts.empty());
    // Release can never bring these down to 0, so the test has to destroy them itself.
    DestroyNow(none);
    DestroyNow(ext);
}

// The root count runs from 0 to 127. Adding at 127 and removing at 0 leave it as it was, and
// setting 128 is not clamped to 127; each of the three leaves its own assert text.
TEST_F(LumoValueRecordTest, CollectorRootsStayInRange) {
    LumoValue* v = LumoNewInteger(1);
    v->SetGCRoot(127);
    v->AddGCRoot();
    EXPECT_EQ(v->getGCRoot(), 127u);
    v->SetGCRoot(0);
    v->RemoveGCRoot();
    EXPECT_EQ(v->getGCRoot(), 0u);
    v->SetGCRoot(128);
    EXPECT_EQ(v->getGCRoot(), 0u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"mValueBitfield.mnGCRootCount < MAX_GCROOT",
                                                              "mValueBitfield.mnGCRootCount > 0",
                                                              "(nRoot >= 0) && (nRoot <= MAX_GCROOT)"}));
}

TEST_F(LumoValueRecordTest, DestroyingWithoutDroppingPointersIsReported) {
    TestPrimitive* v = new TestPrimitive(LumoVFT_Register);
    // A bare delete skips DestroyGCPointers, and the destructor reports that.
    delete v;
    EXPECT_EQ(player.AssertTexts(), test::Reported({"IsDestroyedGC() == true"}));
}

TEST_F(LumoValueRecordTest, CollectedValuesAreNeverArrays) {
    // The operators are called as plain functions, so no constructor runs. Both report, which
    // makes two texts, and the allocation still returns a block that has to be given back.
    void* block = LumoValue::operator new[](64);
    LumoValue::operator delete[](block);
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(2, "Garbage collected Objects should never be created in Arrays!!!")));
}

// kind, then the tests expected true for a defined value of that kind.
TEST_F(LumoValueRecordTest, TypeTestsByKind) {
    using Test = bool (LumoValue::*)() const;
    // A kind absent from the list must answer false, so a test that accepts too much fails as
    // surely as one that accepts too little.
    struct Named {
        const char* name;
        Test test;
        std::vector<uint32_t> kinds;
    };
    const Named tests[] = {
        {"isXmlNode", &LumoValue::isXmlNode, {32}},   {"isXml", &LumoValue::isXml, {33}},
        {"isXmlAttributes", &LumoValue::isXmlAttributes, {34}},
        {"isLoadVars", &LumoValue::isLoadVars, {35}}, {"isNone", &LumoValue::isNone, {3}},
        {"isLookup", &LumoValue::isLookup, {8}},      {"isRegister", &LumoValue::isRegister, {4}},
        {"isBoolean", &LumoValue::isBoolean, {5}},    {"isFloat", &LumoValue::isFloat, {6}},
        {"isInteger", &LumoValue::isInteger, {7}},    {"isNativeFunction", &LumoValue::isNativeFunction, {9}},
        {"isString", &LumoValue::isString, {1, 42}},  {"isScriptFunction", &LumoValue::isScriptFunction, {43, 44, 45}},
        {"isExtern", &LumoValue::isExtern, {11}},     {"isFrameStack", &LumoValue::isFrameStack, {20}},
        {"isSound", &LumoValue::isSound, {21}},       {"isArray", &LumoValue::isArray, {22}},
        {"isMath", &LumoValue::isMath, {23}},         {"isKey", &LumoValue::isKey, {24}},
        {"isScriptColour", &LumoValue::isScriptColour, {26}}, {"isObject", &LumoValue::isObject, {27}},
        {"isPrototype", &LumoValue::isPrototype, {28}}, {"isDate", &LumoValue::isDate, {29}},
        {"isMovieClip", &LumoValue::isMovieClip, {30}}, {"isTextFormat", &LumoValue::isTextFormat, {36}},
        {"isStage", &LumoValue::isStage, {39}},
        {"isConstructible", &LumoValue::isConstructible, {1, 9, 21, 22, 26, 27, 29, 30, 33, 35, 36, 41, 42, 43, 44}},
    };
    TestPrimitive* v = new TestPrimitive(LumoVFT_Integer);
    for (const Named& t : tests) {
        for (uint32_t kind = 1; kind < LumoVFT_NumVFTs; ++kind) {
            // One object plays all the kinds, because the tests go by this index and not by the
            // C++ class. Renumbering the kinds therefore breaks the lists above.
            v->mValueBitfield.mnVtblIndex = kind;
            const bool expected = std::find(t.kinds.begin(), t.kinds.end(), kind) != t.kinds.end();
            EXPECT_EQ((v->*t.test)(), expected) << t.name << " of kind " << kind;
        }
    }
    for (uint32_t kind = 1; kind < LumoVFT_NumVFTs; ++kind) {
        v->mValueBitfield.mnVtblIndex = kind;
        EXPECT_EQ(v->isCIH(), kind >= 12 && kind <= 19) << kind;
        EXPECT_EQ(v->isButtonInst(), kind == 14) << kind;
    }
    // An instance whose thing has gone: only the undefined-tolerant tests and
    // the kind-only tests still answer for it.
    v->setIsDefined(false);
    v->mValueBitfield.mnVtblIndex = LumoVFT_CharButtonInst;
    EXPECT_FALSE(v->isCIH());
    // Passing true accepts an instance that is no longer defined; without it isCIH turns the same
    // value down.
    EXPECT_TRUE(v->isCIH(true));
    EXPECT_TRUE(v->isButtonInst(true));
    EXPECT_TRUE(v->isUndefined());
    v->mValueBitfield.mnVtblIndex = LumoVFT_Integer;
    EXPECT_FALSE(v->isInteger());
    // An accessor whose kind test fails returns null and reports the name of that test. The plain
    // isInteger() call above adds no text.
    EXPECT_EQ(v->AsInteger(), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isInteger()"}));
    v->mValueBitfield.mnVtblIndex = LumoVFT_Xml;
    EXPECT_TRUE(v->isXml());
    EXPECT_TRUE(v->isConstructible());
    DestroyNow(v);
}

TEST_F(LumoValueRecordTest, AccessorsReturnTheirClass) {
    LumoValue* i = LumoNewInteger(-7);
    LumoValue* b = LumoNewBoolean(true);
    LumoValue* f = LumoNewFloat(0.5f);
    LumoValue* s = LumoNewString("text");
    EXPECT_EQ(i->AsInteger()->GetValue(), -7);
    EXPECT_TRUE(b->AsBoolean()->GetValue());
    EXPECT_EQ(f->AsFloat()->GetValue(), 0.5f);
    EXPECT_STREQ(s->AsString()->GetText().c_str(), "text");
    // The wrong accessor gives null instead of converting: the integer -7 is not offered as a
    // float.
    EXPECT_EQ(i->AsFloat(), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isFloat()"}));
}

}  // namespace
