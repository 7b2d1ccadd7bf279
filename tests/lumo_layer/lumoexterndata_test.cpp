/*
 * Tests the table that lets a movie read and write C++ variables by name, and the callback object
 * that fills such a table and loads its movie. An entry holds a pointer to the variable and a
 * type, so SetValue parses text straight into the variable and GetValue builds a Lumo value from
 * what it holds now. The global extern entries work on the table last given to SetExternData.
 * Variables have to outlive their entries, since the table does not copy them.
 */
#include "lumo_layer/lumoexterndata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumo/lumocontainers.h"
#include "lumo/lumostring.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "tests/lumo_layer/lumolayerfixture.h"
#include "tests/support/configuration.h"

namespace {

// Records the calls the callback objects make on the module's input handler.
class RecordingInput : public LumoInputInterface {
public:
    // Updates and sticks are not logged, so the expected strings below cover only buttons and the
    // overall switch.
    void Update() override {}
    void Enable() override { calls += "on "; }
    void Disable() override { calls += "off "; }
    void EnableAllButtons() override { calls += "all "; }
    void DisableAllButtons() override { calls += "none "; }
    void EnableButton(uint32_t code) override { calls += "+" + std::to_string(code) + " "; }
    void DisableButton(uint32_t code) override { calls += "-" + std::to_string(code) + " "; }
    void EnableAllSticks() override {}
    void DisableAllSticks() override {}
    void EnableStick(uint32_t) override {}
    void DisableStick(uint32_t) override {}
    std::string calls;
};

class LumoExternDataTest : public test::LumoLayerTest {
protected:
    // Joins type and text, so a value of the wrong type fails even if it prints alike, as
    // Integer:0 and String:0 would.
    static std::string Describe(LumoValue* value) {
        if (value == nullptr) return "null";
        ZuString text;
        value->ToText(&text);
        return std::string(LumoGetTypeName(value)) + ":" + text.c_str();
    }
};

TEST_F(LumoExternDataTest, TheTestObjectsVariablesReadAndConvertByType) {
    LumoTestCallbackObject object;
    object.RegisterExterns();
    LumoExternData& data = object.GetExternData();
    EXPECT_EQ(data.GetCount(), 4u);
    EXPECT_EQ(Describe(data.GetValue("mInt")), "Integer:3");
    EXPECT_EQ(Describe(data.GetValue("mBool")), "Boolean:true");
    EXPECT_EQ(Describe(data.GetValue("mStr")), "String:Good");
    EXPECT_FLOAT_EQ(data.GetValue("mFloat")->ToFloat(), 3.14f);

    struct Case {
        const char* name;
        // Parsed by the variable's type: text without digits gives 0 for an integer, and
        // 99999999999 exceeds 32 bits and holds at 2147483647.
        const char* text;
        const char* read;
    };
    const Case cases[] = {
        {"mBool", "0", "Boolean:false"},
        {"mBool", "1x", "Boolean:true"},
        {"mBool", "true", "Boolean:false"},  // only a leading '1' means true
        {"mInt", "-17", "Integer:-17"},
        {"mInt", "abc", "Integer:0"},
        {"mInt", "99999999999", "Integer:2147483647"},
        {"mFloat", "2.5", "Float:2.500000"},
        {"mStr", "Bad", "String:Bad"},
        // The buffer holds 10 bytes: longer texts are cut to 9 characters.
        {"mStr", "Much longer than ten", "String:Much long"},
    };
    // The cases write to the same object in order, so the last values of mFloat and mStr remain
    // for the checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.text);
        data.SetValue(c.name, c.text);
        EXPECT_EQ(Describe(data.GetValue(c.name)), c.read);
    }
    // Reads the members directly, which proves that SetValue wrote to the object itself. 2.5 is
    // exact in binary, so plain equality is enough, unlike for 3.14.
    EXPECT_EQ(object.mFloat, 2.5f);
    EXPECT_STREQ(object.mStr, "Much long");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoExternDataTest, NamesAreShortAndUniqueAndTheCapacityIsChecked) {
    LumoExternData data(2);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(data.AddInt("seven77", &a));
    // Seven characters are the most a name may have; eight are refused, not cut, so two long names
    // cannot end up as one.
    EXPECT_FALSE(data.AddInt("eight888", &b));
    // The name alone decides: another variable under a name in use is refused too.
    EXPECT_FALSE(data.AddInt("seven77", &b));
    EXPECT_EQ(data.FindVariable("Seven77"), -1);  // exact case
    EXPECT_TRUE(data.AddInt("b", &b));
    EXPECT_TRUE(asserts.reports.empty());
    // Going past the capacity of 2 is reported, but the variable is still added.
    EXPECT_TRUE(data.AddInt("c", &c));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Trying to add to many variables to this ExternData.");
    }
    // Indices follow the order of adding and refused names use none: seven77 is 0, b is 1 and c is
    // 2.
    EXPECT_EQ(data.FindVariable("c"), 2);
    data.Clear();
    EXPECT_EQ(data.GetRecord("seven77"), nullptr);
}

TEST_F(LumoExternDataTest, UnknownNamesAndTypesAreReported) {
    LumoExternData data(4);
    int32_t value = 5;
    // Adding does not check the type. That 4 is unknown shows only on use, where a write leaves
    // the variable alone.
    ASSERT_TRUE(data.AddVariable("odd", LumoExternData::Value{.pInt = &value}, 4));
    data.SetValue("odd", "9");
    EXPECT_EQ(value, 5);
    // Both an unknown type and an unknown name read as Integer 0, not null, so the caller still
    // gets a value.
    EXPECT_EQ(Describe(data.GetValue("odd")), "Integer:0");
    EXPECT_EQ(Describe(data.GetValue("none")), "Integer:0");
    data.SetValue("none", "1");
    std::vector<std::string> messages;
    for (const auto& r : asserts.reports) messages.push_back(r.message);
    // Four calls give three reports: the two on the odd type produce one between them, and the
    // missing name produces one for the read and one for the write.
    EXPECT_EQ(messages, test::Reported({
                            "Expected to find the var type for this extern variable.",
                            "Lumo Extern Variable not found.",
                            "Unable to find the exteranl variable while attempting to give it a new value.",
                        }));
}

TEST_F(LumoExternDataTest, TheExternEntriesServeTheActiveTable) {
    LumoExternCallbacks externs;
    LumoTestCallbackObject object;
    object.RegisterExterns();
    // Without an active table a read gives null and a write is dropped, unlike an unknown name in
    // a table, which reads as Integer 0.
    EXPECT_EQ(gLumoFuncs.pfnGetExternVariable("mInt"), nullptr);
    gLumoFuncs.pfnSetExternVariable("mInt", "8");
    EXPECT_EQ(object.mInt, 3);
    externs.SetExternData(&object.GetExternData());
    gLumoFuncs.pfnSetExternVariable("mInt", "8");
    EXPECT_EQ(Describe(gLumoFuncs.pfnGetExternVariable("mInt")), "Integer:8");
    // The object is declared after externs and so destroyed first; detaching its table means no
    // pointer to it is left behind.
    externs.SetExternData(nullptr);
    EXPECT_EQ(gLumoFuncs.pfnGetExternVariable("mInt"), nullptr);
}

TEST_F(LumoExternDataTest, ACallbackObjectLoadsItsMovieAndUnloadsEverything) {
    RecordingInput input;
    module->SetInputHandler(&input);
    // Drops whatever was logged while the handler was being set, so the next comparison covers
    // Load alone.
    input.calls.clear();
    LumoTestCallbackObject object;
    EXPECT_STREQ(object.GetMovieName(), "geometry_all");
    object.Load();
    // Order counts: the blanket disable comes first, as it would undo the single enables if it
    // came after them, and input as a whole is switched on last.
    EXPECT_EQ(input.calls, "none +14 +15 +1 +2 on ");
    EXPECT_EQ(object.GetExternData().GetCount(), 4u);
    LumoUpdate(0);
    // The host's log is read after one update, so this does not claim that Load itself reaches the
    // host.
    EXPECT_EQ(host->CallsOf("LoadAnimation"), std::vector<std::string>{"LoadAnimation geometry_all"});

    input.calls.clear();
    object.Unload();
    EXPECT_EQ(input.calls, "none off ");
    // Unload empties the table as well, so no entry still points at the object's members.
    EXPECT_EQ(object.GetExternData().GetCount(), 0u);
    // The handler is a local of this test, so the module has to let go of it before the function
    // returns.
    module->ClearInputHandler();
}

TEST(LumoExternDataNoAllocatorTest, WithoutTheUiAllocatorEveryVariableIsRefused) {
    test::RecordingAssertHandler asserts;
    LumoExternData data(4);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "LumoAuxMemory needs an allocator before LumoExternData can be instanced");
    }
    int32_t value = 0;
    // With no storage to hold it, even a short, unused name is refused, and the lookup below
    // answers -1 as for any missing name.
    EXPECT_FALSE(data.AddInt("a", &value));
    EXPECT_EQ(data.FindVariable("a"), -1);
}

}  // namespace
