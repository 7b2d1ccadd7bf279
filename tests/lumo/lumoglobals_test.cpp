/*
 * Checks how the script globals are wired after setup: the class functions with their prototypes
 * and links, and the registerClass function with the table it fills. The fixture reads a class as
 * a member of gpGlobalGlobalObject and calls gpRegisterClassFunction directly over the
 * interpreter's value stack, so no action stream is involved. The last test leaves script-made
 * values behind on purpose and relies on what runs after its body to judge them.
 */
#include "lumo/lumoglobals.h"

#include <gtest/gtest.h>

#include "lumo/lumo_stage.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

class LumoGlobalsSetupTest : public test::LumoGlobalsTest {
protected:
    LumoValue* ClassFunction(int32_t name) { return gpGlobalGlobalObject->GetOwnMember(&StringPool::GetString(name)); }

    // Calls registerClass with the arguments, the first on top of the stack.
    bool Register(std::initializer_list<LumoValue*> args) {
        _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
        // Pushing from last to first puts args[0] on top: for {name, function} the function goes
        // in first and the name ends above it.
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) stack.Push(*it);
        LumoValue* result = gpRegisterClassFunction->Call(nullptr, static_cast<int32_t>(args.size()));
        // The caller takes its arguments off again, so a test that calls this several times starts
        // each call at the same depth.
        stack.PopN(static_cast<int32_t>(args.size()));
        return result->AsBoolean()->GetValue();
    }
};

TEST_F(LumoGlobalsSetupTest, ClassFunctionsHaveTheirPrototypesAndLinks) {
    for (int32_t name : kLumoClassNames) {
        LumoValue* function = ClassFunction(name);
        ASSERT_NE(function, nullptr) << StringPool::GetString(name).c_str();
        EXPECT_TRUE(function->isNativeFunction());
        LumoNativeHash* table = function->GetPropertyTable();
        ASSERT_NE(table->GetPrototypeLink(), nullptr);
        EXPECT_TRUE(table->GetPrototypeLink()->isPrototype());
        // An exact count, so rooting a function or its prototype twice fails here just as
        // forgetting to root it does.
        EXPECT_EQ(function->getGCRoot(), 1u);
        EXPECT_EQ(table->GetPrototypeLink()->getGCRoot(), 1u);
        EXPECT_EQ(table->GetProtoLink(), name == SC_object ? nullptr : gpObjectPrototype);
    }
    EXPECT_EQ(ClassFunction(SC_object)->GetPropertyTable()->GetPrototypeLink(), gpObjectPrototype);
    EXPECT_EQ(ClassFunction(SC_movieclip)->GetPropertyTable()->GetPrototypeLink(), gpMovieClipPrototype);
    EXPECT_EQ(gpObjectPrototype->GetPropertyTable()->GetProtoLink(), nullptr);
    EXPECT_EQ(gpObjectPrototype->GetPropertyTable()->GetPrototypeLink(), nullptr);
    // Called as a function a class does nothing.
    EXPECT_EQ(static_cast<LumoNativeFunction*>(ClassFunction(SC_Array))->Call(nullptr, 0), gpUndefinedValue);
    EXPECT_TRUE(gpUndefinedValue->isUndefined());
    EXPECT_EQ(gpLumoRenderingContext->mMatrix.m[0], 1.0f);
    EXPECT_EQ(gpLumoRenderingContext->mColourTransform.m[0], 1.0f);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoGlobalsSetupTest, RegisterClassStoresRemovesAndRefusesWrongCalls) {
    LumoValue* name = LumoNewString("Symbol1");
    LumoValue* function = ClassFunction(SC_Array);
    EXPECT_FALSE(Register({name}));
    EXPECT_FALSE(Register({name, function, function}));
    EXPECT_FALSE(Register({LumoNewInteger(3), function}));
    // Too few arguments, too many, and a name that is not a string: none of the three refused
    // calls creates the table, which first exists after a registration that succeeds.
    EXPECT_EQ(gpRegisteredClasses, nullptr);  // nothing changed

    EXPECT_TRUE(Register({name, function}));
    ASSERT_NE(gpRegisteredClasses, nullptr);
    const ZuString symbol("symbol1");  // table names ignore case
    EXPECT_EQ(gpRegisteredClasses->Lookup(&symbol), function);

    // The registered class is a collector root reported with its prefix.
    static std::vector<std::string> names;
    // The visitor below captures nothing, so it can reach the list only because the list is
    // static; a static also outlives the test, hence the clear.
    names.clear();
    gpReferenceVisitor = [](LumoValue* from, LumoValue*, const char* n) {
        if (!from) names.push_back(n);
    };
    MarkExtraRoots();
    // The visitor is global: left in place, later marking would go on appending to the list.
    gpReferenceVisitor = nullptr;
    EXPECT_EQ(names, std::vector<std::string>{"Object.registerClass::Symbol1"});

    // Undefined as the class removes the entry and still answers true.
    EXPECT_TRUE(Register({name, gpUndefinedValue}));
    EXPECT_EQ(gpRegisteredClasses->Lookup(&symbol), nullptr);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoGlobalsSetupTest, PlainObjectsAnswerRegisterClassExactly) {
    LumoObject* object = new LumoObject();
    const ZuString exact("registerClass"), other("RegisterClass");
    // The name must match in case here, unlike the lookup in the class table above.
    EXPECT_EQ(object->GetNativeMember(object, &exact), gpRegisterClassFunction);
    EXPECT_EQ(object->GetNativeMember(object, &other), nullptr);
}

TEST_F(LumoGlobalsSetupTest, ShutdownAfterScriptsStoredValuesLeavesNothing) {
    const ZuString name("kept");
    LumoObject* object = new LumoObject();
    // The object holds a reference to itself, so dropping the outside references alone never
    // brings its count to zero.
    object->SetMember(&name, object);  // a cycle through _global's member
    gpGlobalGlobalObject->SetMember(&name, object);
    ClassFunction(SC_Array)->GetPropertyTable()->Set(&name, LumoNewString("text"));
    EXPECT_TRUE(player.asserts.empty());
    // The fixture's shutdown and the test player's memory check do the rest.
}

}  // namespace
