/*
 * Exercises C++ objects that scripts find by name. A FlowObject puts its native functions in its
 * own members, registration stores it in gpGlobalExtensionObject under the string from GetName,
 * and assembled bytecode looks up that name and calls the functions on it. Tests share the global
 * table, so the fixture takes the name out again after each one.
 */
#include "lumo/lumoextobject.h"

#include <gtest/gtest.h>

#include "lumo/lumoglobals.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

// A game-side object with fields of its own and two methods.
class FlowObject : public LumoExtObject {
public:
    FlowObject() : LumoExtObject(8) {}
    const char* GetName() override { return "gameflow"; }
    void RegisterMethods() override {
        SetMember("add", NewNativeFunction(Add));
        SetMember("isNull", NewNativeFunction(IsNull));
    }
    static LumoValue* Add(LumoValue* pThis, int32_t nArgs) {
        if (nArgs < 2) return GetUndefined();
        // Keeps the receiver so a test can compare its address; no reference is taken, so this
        // does not keep the object alive.
        sLastThis = pThis;
        return LumoNewInteger(GetParameter(0)->ToNumber() + GetParameter(1)->ToNumber());
    }
    static LumoValue* IsNull(LumoValue*, int32_t nArgs) {
        // A script null arrives here as a null pointer, so the answer for it is true; with no
        // argument at all the result is undefined instead.
        return nArgs < 1 ? GetUndefined() : LumoNewBoolean(GetParameter(0) == nullptr);
    }
    static inline LumoValue* sLastThis = nullptr;
    // Makes the class larger than LumoExtObject, so a size taken from the base would not match
    // sizeof(FlowObject).
    int64_t game[6] = {};
};

class LumoExtObjectTest : public test::LumoInterpreterTest {
protected:
    // The global extension table keeps its storage once it held a member.
    LumoExtObjectTest() {
        {
            // The inner block destroys name before Rebaseline runs, so the baseline covers the
            // table's storage but not this string.
            const ZuString name("gameflow");
            gpGlobalExtensionObject->SetMember(&name, gpUndefinedValue);
            gpGlobalExtensionObject->SetMember(&name, nullptr);
        }
        Rebaseline();
    }
    ~LumoExtObjectTest() override {
        const ZuString name("gameflow");
        gpGlobalExtensionObject->SetMember(&name, nullptr);
    }
    LumoValue* Root() { return stage.GetLevel(0); }

    // Hands back a plain pointer without a reference: the table entry is what keeps the object
    // alive.
    FlowObject* Registered() {
        auto* flow = new FlowObject();
        EXPECT_TRUE(LumoRegisterExtObject(flow));
        return flow;
    }
    static void CallFlow(ActionAssembler& a, const char* method, std::vector<Constant> args) {
        // The first argument must end up nearest the top, so the list is reversed, then the count
        // and the object name follow: {2, 3} is pushed as 3, 2, 2, "gameflow".
        std::vector<Constant> items(args.rbegin(), args.rend());
        items.push_back(Constant::Int(int32_t(args.size())));
        items.push_back(Constant::Str("gameflow"));
        a.Push(items).Op(0x1C).Push({Constant::Str(method)}).Op(0x52);
    }
};

TEST_F(LumoExtObjectTest, TheObjectKeepsTheSizeOfItsGameClassAndFreesItWhole) {
    const auto before = gLumoMemStats;
    auto* flow = new FlowObject();
    EXPECT_EQ(flow->GetAllocationSize(), sizeof(FlowObject));
    EXPECT_EQ(LumoGetSizeOfLumoValue(flow), sizeof(FlowObject));
    EXPECT_EQ(gLumoMemStats.mnGCAllocBytes - before.mnGCAllocBytes, sizeof(FlowObject));
    EXPECT_TRUE(flow->ContainsNativeHashVirtual());
    // A new object starts at zero references, so Release needs this one to drop.
    flow->AddRef();
    flow->Release();  // destroyed at the flush, through the deleting destructor
}

TEST_F(LumoExtObjectTest, ScriptsFindItByNameAndRunItsMethodsOnIt) {
    FlowObject* flow = Registered();
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        CallFlow(a, "add", {Constant::Int(2), Constant::Int(3)});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:5");
    EXPECT_EQ(FlowObject::sLastThis, flow);

    LumoProgram& q = Assemble([&](ActionAssembler& a) {
        a.Op(0x75);
        a.Push({Constant::Int(1), Constant::Str("gameflow")}).Op(0x1C).Push({Constant::Str("isNull")}).Op(0x52);
        a.End();
    });
    EXPECT_EQ(Result(q, Root()), "Boolean:true");
}

TEST_F(LumoExtObjectTest, ScriptWritesOnlyAddMembersWhileSetMemberReplacesAndRemoves) {
    FlowObject* flow = Registered();
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The member add already exists, so this write is ignored and the call below still gives 4
        // + 5 = 9; in the same way fresh keeps 2 rather than 3.
        a.Push({Constant::Str("gameflow")}).Op(0x1C).Push({Constant::Str("add"), Constant::Int(1)}).Op(0x4F);
        a.Push({Constant::Str("gameflow")}).Op(0x1C).Push({Constant::Str("fresh"), Constant::Int(2)}).Op(0x4F);
        a.Push({Constant::Str("gameflow")}).Op(0x1C).Push({Constant::Str("fresh"), Constant::Int(3)}).Op(0x4F);
        CallFlow(a, "add", {Constant::Int(4), Constant::Int(5)});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:9");
    EXPECT_EQ(Describe(flow->GetMember("fresh")), "Integer:2");
    flow->SetMember("fresh", LumoNewInteger(7));
    EXPECT_EQ(Describe(flow->GetMember("fresh")), "Integer:7");
    flow->SetMember("fresh", nullptr);
    EXPECT_EQ(flow->GetMember("fresh"), nullptr);
    flow->InsertMember("more", LumoNewInteger(1));
    flow->InsertMember("more", LumoNewInteger(2));
    EXPECT_EQ(Describe(flow->GetMember("more")), "Integer:1");
}

TEST_F(LumoExtObjectTest, ASecondObjectUnderATakenNameIsRefused) {
    FlowObject* first = Registered();
    auto* second = new FlowObject();
    // The refused object gets no owner from the table, so the test holds its own reference and
    // frees it at the end.
    second->AddRef();
    EXPECT_FALSE(LumoRegisterExtObject(second));
    EXPECT_EQ(player.AssertTexts(), test::Reported({"NULL == gpGlobalExtensionObject->Lookup(&sObjName)"}));
    player.ClearRecords();
    const ZuString name("gameflow");
    EXPECT_EQ(gpGlobalExtensionObject->GetOwnMember(&name), first);
    second->Release();
}

TEST_F(LumoExtObjectTest, VariablesAreReachedThroughTheHelpers) {
    EXPECT_TRUE(LumoExtObject::SetVariable(Root(), "score", LumoNewInteger(12)));
    EXPECT_EQ(Describe(LumoExtObject::GetVariable(Root(), "score")), "Integer:12");
    EXPECT_EQ(LumoExtObject::GetVariable(Root(), "missing"), nullptr);
    LumoObject* object = LumoNewObject(4);
    EXPECT_TRUE(object->isObject());
}

}  // namespace
