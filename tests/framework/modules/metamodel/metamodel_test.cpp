/*
 * Builds metamodel blocks in memory, hands them to MetaModel::FixupPointers and checks what can be
 * read back or why a block is refused. RichModel describes one model with assets, variables,
 * attributes, parts and states; MetaModelBlock turns it into bytes, which the tests use whole or
 * spoil at known offsets. The fixture's Fix keeps the bytes in a member because the model is a
 * view into them. Error lines and failed asserts are recorded by two separate members, so a test
 * can tell a refused block from a misused accessor.
 */
#include "framework/modules/metamodel/metamodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/metamodelwriter.h"
#include "tests/support/recording.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr release the model through MetaModel::Destroy, so a failed assertion in a test
// doesn't leak it.
struct ModelDeleter {
    void operator()(MetaModel* p) const { MetaModel::Destroy(p); }
};
using ModelPtr = std::unique_ptr<MetaModel, ModelDeleter>;

// Two assets, two variables, states with predicates, attributes of every
// kind and a part of an unsupported type.
test::MMDesc RichModel() {
    // Parts, predicates and attributes refer to other records by their index in these lists, so
    // reordering a list changes what the states mean and what the tests below expect.
    test::MMDesc d;
    d.name = "door";
    d.path = "props\\door.mm";
    d.word = 0x1234;
    d.id[0] = 0xA1;
    d.id[3] = 0xD4;
    d.assets = {{"door_open", "props\\door_open.msh", "TOVU_MESH", {1, 2, 3, 4}},
                {"door_shut", "props\\door_shut.msh", "TOVU_MESH", {5, 6, 7, 8}}};
    // Types are 1 for bool, 2 for uint32_t, 4 for float, 8 for string and 16 for an asset. The
    // third field holds the raw value: float bits for "scale", and for "swap" the index of the
    // asset, here door_shut.
    d.variables = {{"open", 1}, {"distance", 4}};
    d.attributes = {{"sound", 8, 0, "creak"}, {"empty", 8, 0, ""}, {"hp", 2, 250}, {"scale", 4, test::FloatBits(1.5f)},
                    {"lit", 1, 1}, {"swap", 16, 1}};
    // Each part has a name, a part type and an asset index. Type 2 on "frame" is the unsupported
    // one.
    d.parts = {{"leaf", 0, 0}, {"frame", 2, 1}, {"slab", 0, 1}};
    // A state lists its part indices, its predicates as variable, operator and value, and its
    // attribute indices. "Open" thus needs open == true and distance < 20, while "Shut" has no
    // predicates.
    d.states = {{"Open", "MilestoneState", {0, 1}, {{0, 4, 1}, {1, 1, test::FloatBits(20.0f)}}, {0, 2, 3}},
                {"Shut", "MilestoneState", {2}, {}, {1, 4, 5}}};
    return d;
}

class MetaModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from a fresh report setup leaves the recording target as the one these tests
        // read.
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    // The target added in SetUp is a member of this fixture, so the report system is set up anew
    // before that member dies.
    void TearDown() override { ReportInit(); }

    // The block is kept in `block` so the view stays valid.
    ModelPtr Fix(const Bytes& bytes, const char* name = "door.mm") {
        // The next call overwrites these bytes, so a test should finish reading one model before
        // it fixes another.
        block = bytes;
        // An empty vector's data() may or may not be null, so null is passed explicitly.
        return ModelPtr(MetaModel::FixupPointers(block.empty() ? nullptr : block.data(),
                                                 static_cast<uint32_t>(block.size()), name));
    }
    std::string Reports() const { return reports.Text(); }

    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    Bytes block;
};

TEST_F(MetaModelTest, TheBareHeaderLoadsAndAShorterBlockIsRefusedSilently) {
    // All counts and offsets are zero, so the smallest valid block is a header with just the
    // cookie and the version filled in.
    Bytes header(MetaModel::HEADER_SIZE, 0);
    test::SetLE32(header, test::MM_H_COOKIE, MetaModel::COOKIE);
    test::SetLE32(header, test::MM_H_VERSION, MM_VERSION);
    ModelPtr model = Fix(header);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), nullptr);
    EXPECT_EQ(model->GetNumStates(), 0u);
    EXPECT_EQ(model->GetNumVariables(), 0u);

    // One byte short of the header there is no complete cookie and version to judge, and the
    // loader answers null without a line in the report. A null block is treated the same, whatever
    // size is claimed for it.
    header.pop_back();
    EXPECT_EQ(Fix(header), nullptr);
    EXPECT_EQ(MetaModel::FixupPointers(nullptr, 100), nullptr);
    EXPECT_EQ(Reports(), "");
}

TEST_F(MetaModelTest, CookieAndVersionAreReported) {
    Bytes bytes = test::MetaModelBlock(RichModel());
    // Flipping the top bit is the smallest change to the cookie: the leading C in the reported
    // value was a 4.
    test::SetLE32(bytes, test::MM_H_COOKIE, MetaModel::COOKIE ^ 0x80000000u);
    EXPECT_EQ(Fix(bytes), nullptr);
    EXPECT_EQ(Reports(), "ERROR: Ill-formed MetaModel found with bogus cookie 0xCD4D646C\n");
    // The recorder accumulates, so it is emptied before the next exact comparison.
    reports.writes.clear();
    bytes = test::MetaModelBlock(RichModel());
    test::SetLE32(bytes, test::MM_H_VERSION, 4);
    EXPECT_EQ(Fix(bytes), nullptr);
    EXPECT_EQ(Reports(), "ERROR: MetaModel found with version 4. Expecting MM_VERSION 5\n");
}

TEST_F(MetaModelTest, AccessorsReadTheBlockWithoutChangingIt) {
    const Bytes original = test::MetaModelBlock(RichModel());
    ModelPtr model = Fix(original);
    ASSERT_NE(model, nullptr);
    // Loading must not patch offsets into pointers in place: the block is still byte for byte what
    // was written.
    EXPECT_EQ(block, original);
    EXPECT_STREQ(model->GetName(), "door");
    EXPECT_STREQ(model->GetPath(), "props\\door.mm");
    EXPECT_EQ(model->GetWord(), 0x1234u);
    EXPECT_EQ(*model->GetId(), Guid(0xA1, 0, 0, 0xD4));

    ASSERT_EQ(model->GetNumAssets(), 2u);
    const MM_Asset shut = model->GetAsset(1);
    EXPECT_STREQ(shut.GetName(), "door_shut");
    EXPECT_STREQ(shut.GetTypeName(), "TOVU_MESH");
    EXPECT_EQ(shut.GetTypeHash(), CommonHash("TOVU_MESH"));
    EXPECT_EQ(*shut.GetResourceId(), Guid(5, 6, 7, 8));
    // The block names the resource and gives its id, but loading it doesn't fetch the resource.
    EXPECT_EQ(shut.GetResource(), nullptr);

    ASSERT_EQ(model->GetNumVariables(), 2u);
    EXPECT_STREQ(model->GetVariable(1).GetName(), "distance");
    // The literal pins the hash itself. Comparing with CommonHash would still pass if the hash
    // function changed and stopped matching stored blocks.
    EXPECT_EQ(model->GetVariable(1).GetNameHash(), 523425749u);
    EXPECT_EQ(model->GetVariable(1).GetType(), uint32_t{MM_TYPE_FLOAT});

    const MM_State open = model->GetState(0);
    EXPECT_STREQ(open.GetName(), "Open");
    EXPECT_EQ(open.GetStateClassId(), CommonHash("MilestoneState"));
    ASSERT_EQ(open.GetNumParts(), 2u);
    EXPECT_STREQ(open.GetPart(0).GetName(), "leaf");
    // Records are small views that compare equal when they stand for the same entry, so this shows
    // that the part's index led to the first asset.
    EXPECT_EQ(open.GetPart(0).GetAsset(), model->GetAsset(0));
    EXPECT_EQ(open.GetPart(1).GetPartType(), 2u);
    ASSERT_EQ(open.GetNumPredicates(), 2u);
    EXPECT_EQ(open.GetPredicate(1).GetVariable(), model->GetVariable(1));
    EXPECT_EQ(open.GetPredicate(1).GetOperator(), uint16_t{MM_OP_LESS});
    float f = 0;
    EXPECT_TRUE(open.GetPredicate(1).GetValue().GetFloat(f));
    EXPECT_EQ(f, 20.0f);

    // Attributes: a string, an empty string (no text), numbers, a bool, an asset.
    const char* text = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(open.GetAttribute(0).GetValue().GetString(text, length));
    EXPECT_STREQ(text, "creak");
    EXPECT_EQ(length, 5u);
    // text and length still hold "creak" and 5 from the read before, so null and 0 prove that an
    // empty string is written out as a successful result.
    EXPECT_TRUE(model->GetState(1).GetAttribute(0).GetValue().GetString(text, length));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    uint32_t u = 0;
    EXPECT_TRUE(open.GetAttribute(1).GetValue().GetUInt32(u));
    EXPECT_EQ(u, 250u);
    bool b = false;
    // Attribute numbers count within the state, not within the model: "Shut" lists {1, 4, 5}, so
    // its attribute 1 is "lit" and its attribute 2 is "swap".
    EXPECT_TRUE(model->GetState(1).GetAttribute(1).GetValue().GetBool(b));
    EXPECT_TRUE(b);
    MM_Asset asset;
    EXPECT_TRUE(model->GetState(1).GetAttribute(2).GetValue().GetAsset(asset));
    EXPECT_EQ(asset, shut);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(MetaModelTest, BadIndicesAssertWithTheMemberAndAnswerNullRecords) {
    ModelPtr model = Fix(test::MetaModelBlock(RichModel()));
    ASSERT_NE(model, nullptr);
    // The model has two states, so 2 is the first index past the end. GetPart(2) below tests the
    // same edge, and GetPredicate(0) an empty list.
    EXPECT_TRUE(model->GetState(2).IsNull());
    EXPECT_TRUE(model->GetVariable(9).IsNull());
    EXPECT_TRUE(model->GetState(0).GetPart(2).IsNull());
    EXPECT_TRUE(model->GetState(1).GetPredicate(0).IsNull());
    // Reading from a null record answers null without an assert of its own. The second
    // "m_stateArr" in the list below comes from GetState(2) alone.
    EXPECT_EQ(model->GetState(2).GetName(), nullptr);
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages, test::Reported({"m_stateArr", "u < m_nVariables", "idx < m_nParts", "idx < m_nPredicates",
                                        "m_stateArr"}));
}

TEST_F(MetaModelTest, ABadBlockIsRefusedNamingItAndTheField) {
    const Bytes good = test::MetaModelBlock(RichModel());
    // The table positions are read from the block's header, so the cases below don't depend on
    // where the writer puts the tables.
    const uint32_t states = test::GetLE32(good, test::MM_H_STATES);
    const uint32_t parts = test::GetLE32(good, test::MM_H_PARTS);
    const uint32_t attributes = test::GetLE32(good, test::MM_H_ATTRIBUTES);
    const uint32_t predicates = test::GetLE32(good, test::MM_H_PREDICATES);
    const uint32_t partArr = test::GetLE32(good, states + 4);
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Pairs an edit that spoils one thing with the field name the error must contain.
    struct Case {
        const char* field;
        std::function<void(Bytes&)> spoil;
    };
    // The edits cover tables past the end or misaligned (parts + 2), counts too large, pointers
    // that are null, and pointers inside the block but into the wrong table or the middle of a
    // record (parts + 4). The count 0x40000000 is chosen for its size: times four bytes per entry
    // it is 2^32, which wraps to 0 in 32 bits and would slip past a careless bounds check.
    const Case cases[] = {
        {"m_stateArr", [&](Bytes& b) { test::SetLE32(b, test::MM_H_STATES, size - 8); }},
        {"part table", [&](Bytes& b) { test::SetLE32(b, test::MM_H_PARTS, parts + 2); }},
        {"variable table", [&](Bytes& b) { test::SetLE16(b, test::MM_H_COUNTS + 4, 0xFFFF); }},
        {"m_pName", [&](Bytes& b) { test::SetLE32(b, test::MM_H_NAME, size + 4); }},
        {"m_pPartArr[idx]", [&](Bytes& b) { test::SetLE32(b, partArr, 0); }},
        {"m_pPartArr[idx]", [&](Bytes& b) { test::SetLE32(b, partArr, parts + 4); }},
        {"m_pPartArr", [&](Bytes& b) { test::SetLE32(b, states + 8, 0x40000000); }},
        {"m_pAttributeArr[idx]", [&](Bytes& b) { test::SetLE32(b, test::GetLE32(b, states + 20), parts); }},
        {"m_nPredicates", [&](Bytes& b) { test::SetLE16(b, states + 24, 3); }},
        {"m_predicateArr", [&](Bytes& b) { test::SetLE32(b, states + 16, 0); }},
        {"m_pVariable", [&](Bytes& b) { test::SetLE32(b, predicates + 8, attributes); }},
        {"m_pAsset", [&](Bytes& b) { test::SetLE32(b, parts + 8, 0); }},
        {"asset value", [&](Bytes& b) { test::SetLE32(b, attributes + 5 * 16, parts); }},
        {"string value", [&](Bytes& b) { test::SetLE32(b, attributes + 4, size); }},
        // The last text loses its zero byte: nothing after its start ends it.
        {"m_pAssetName", [&](Bytes& b) { b.back() = 'x'; test::SetLE32(b, 76, size - 1); }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so one edit can't hide or cause the error of the next.
        Bytes bad = good;
        c.spoil(bad);
        reports.writes.clear();
        EXPECT_EQ(Fix(bad, "bad.mm"), nullptr) << c.field;
        const std::string text = Reports();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("ERROR: MetaModel bad.mm: ", 0), 0u) << text;
        // The colon before and the bracket after the name keep "m_pPartArr" from being satisfied
        // by "m_pPartArr[idx]".
        EXPECT_NE(text.find(std::string(": ") + c.field + " ("), std::string::npos) << c.field << ": " << text;
    }
}

TEST_F(MetaModelTest, ComparisonsFollowTheOperatorTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row: operator, and whether it holds for (1 vs 2), (2 vs 2), (3 vs 2).
    const struct {
        uint16_t op;
        bool less, equal, greater;
    } rows[] = {{0, false, false, true}, {1, true, false, false}, {2, false, true, true},
                {3, true, true, false},  {4, false, true, false}, {5, true, false, true}};
    for (const auto& r : rows) {
        // The same table is run for unsigned, float and bool values, so the overloads can't drift
        // apart.
        EXPECT_EQ(MM_Compare(r.op, 1u, 2u), r.less) << r.op;
        EXPECT_EQ(MM_Compare(r.op, 2u, 2u), r.equal) << r.op;
        // As a signed number 0xFFFFFFFF would be -1 and less than 2. It has to count as greater.
        EXPECT_EQ(MM_Compare(r.op, 0xFFFFFFFFu, 2u), r.greater) << r.op;  // unsigned
        EXPECT_EQ(MM_Compare(r.op, -1.0f, 2.0f), r.less) << r.op;
        EXPECT_EQ(MM_Compare(r.op, 2.0f, 2.0f), r.equal) << r.op;
        EXPECT_EQ(MM_Compare(r.op, 3.0f, 2.0f), r.greater) << r.op;
        EXPECT_EQ(MM_Compare(r.op, true, true), r.equal) << r.op;
        EXPECT_EQ(MM_Compare(r.op, true, false), r.greater) << r.op;
        // With a NaN on either side only "!=" holds.
        EXPECT_EQ(MM_Compare(r.op, nan, 2.0f), r.op == MM_OP_NOT_EQUAL) << r.op;
        EXPECT_EQ(MM_Compare(r.op, 2.0f, nan), r.op == MM_OP_NOT_EQUAL) << r.op;
    }
    // Checked before the bad operator is tried, to show that the six known ones and the NaN cases
    // raise nothing.
    EXPECT_TRUE(asserts.reports.empty());
    // Operator 6 is the first past the table; it asserts and the comparison counts as not holding.
    EXPECT_FALSE(MM_Compare(6, 1u, 1u));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].message, "Unknown predicate operator!"); }
}

TEST_F(MetaModelTest, TypeAndOperatorNames) {
    EXPECT_STREQ(MM_Value::GetTypeName(1), "bool");
    EXPECT_STREQ(MM_Value::GetTypeName(2), "uint32_t");
    EXPECT_STREQ(MM_Value::GetTypeName(4), "float_t");
    EXPECT_STREQ(MM_Value::GetTypeName(8), "string_t");
    EXPECT_STREQ(MM_Value::GetTypeName(16), "MM_Asset*");
    const char* ops[] = {">", "<", ">=", "<=", "==", "!="};
    for (uint16_t op = 0; op < 6; ++op) EXPECT_STREQ(MM_Predicate::GetOperatorName(op), ops[op]);
    EXPECT_TRUE(asserts.reports.empty());
    // Types are single bits, so 3 is not one of them even though it lies between two that are.
    EXPECT_EQ(MM_Value::GetTypeName(3), nullptr);
    EXPECT_EQ(MM_Predicate::GetOperatorName(9), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Unrecognized valuetype in MM_Value: 3\n");
        EXPECT_EQ(asserts.reports[1].message, "Unknown predicate operator 9");
    }
}

TEST_F(MetaModelTest, DumpWritesEveryLine) {
    ModelPtr model = Fix(test::MetaModelBlock(RichModel()));
    ASSERT_NE(model, nullptr);
    model->Dump();
    // The text is compared whole, so tabs, order and number formats all count. Values are printed
    // by type, with the float bits coming out as 20 and 1.5. The empty string, which has no text
    // pointer, prints as #ILLEGAL#, and the unsupported part gets no path.
    EXPECT_EQ(Reports(),
              "MetaModel: \"door\" : \"props\\door.mm\"\n"
              "\t2 States\n"
              "\t\t0 : \"Open\" : 2 parts : 2 predicates\n"
              "\t\t\tPredicate 0 : var \"open\" : type bool : value true : Operator ==\n"
              "\t\t\tPredicate 1 : var \"distance\" : type float_t : value 20 : Operator <\n"
              "\t\t\tAttribute 0 : var \"sound\" : type string_t : value creak\n"
              "\t\t\tAttribute 1 : var \"hp\" : type uint32_t : value 250\n"
              "\t\t\tAttribute 2 : var \"scale\" : type float_t : value 1.5\n"
              "\t\t\tPart 0 : \"leaf\" : type Model : path \"props\\door_open.msh\"\n"
              "\t\t\tPart 1 : \"frame\" : type UNSUPPORTED\n"
              "\t\t1 : \"Shut\" : 1 parts : 0 predicates\n"
              "\t\t\tAttribute 0 : var \"empty\" : type string_t : value #ILLEGAL#\n"
              "\t\t\tAttribute 1 : var \"lit\" : type bool : value true\n"
              "\t\t\tAttribute 2 : var \"swap\" : type MM_Asset* : value (Asset: TOVU_MESH : door_shut, path "
              "props\\door_shut.msh)\n"
              "\t\t\tPart 0 : \"slab\" : type Model : path \"props\\door_shut.msh\"\n");
}

}  // namespace
