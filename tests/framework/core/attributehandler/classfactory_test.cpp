/*
 * Checks the class factory, a static registry that maps a class name to a create function and a
 * size. Create looks up the name, runs the function and then hands the packet to the new object's
 * HandleAttributes. The small handlers here write each step to g_log, so comparing one string
 * checks both the calls and their order. The registry outlives a single test, so the fixture shuts
 * it down after each one.
 */
#include "framework/core/attributehandler/classfactory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/report.h"
#include "framework/core/attributehandler/attributehandler.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tests/support/recording.h"

namespace {

std::string g_log;

// An attribute handler that logs its construction and packet application.
// It is not registered anywhere, so no sim manager is needed.
class Logged : public CAttributeHandler {
public:
    explicit Logged(const char* tag) : m_tag(tag) { g_log += std::string("new:") + tag + " "; }
    void HandleAttributes(const AttributePacket*) override { g_log += std::string("attr:") + m_tag + " "; }
    const char* m_tag;
};

// Gives one create function per character, each with its own tag. The tag has to be static because
// Logged keeps only the pointer.
template <char Tag>
CAttributeHandler* Make(const AttributePacket*) {
    static const char tag[2] = {Tag, 0};
    return new Logged(tag);
}
CAttributeHandler* MakeNull(const AttributePacket*) {
    g_log += "null ";
    return nullptr;
}
CAttributeHandler* MakeThrowing(const AttributePacket*) { throw std::runtime_error("constructor"); }

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &reports);
        g_log.clear();
    }
    void TearDown() override {
        CClassFactory::Shutdown();
        ReportInit();
    }
    // Creates and destroys; "" when nothing was made.
    static std::string CreateLog(const char* name) {
        g_log.clear();
        // The class name inside kPacket is "A" whatever name is passed: the lookup goes by the
        // argument alone. The result may be null, which delete accepts.
        CAttributeHandler* p = CClassFactory::Create(name, test::AsPacket(kPacket));
        delete p;
        return g_log;
    }
    // Counts exact matches of the text for this one name, so warnings about other names or with
    // another code are left out.
    size_t Warnings(const char* name) const {
        const std::string text = std::string(name) + " is not registered on this target and so cannot be created.\n";
        size_t n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text == text && (r.code & 0xFF00FF) == 0x20000;
        return n;
    }

    static inline const std::vector<uint8_t> kPacket = test::AttributePacketBuilder().Create("A").Build();
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
};

TEST_F(ClassFactoryTest, TheFirstRegistrationWinsAndCreateRunsTheFunctionThenHandleAttributes) {
    CClassFactory::Register("A", Make<'1'>, 40);
    // The second registration is ignored as a whole: size 40 and the first function both stay.
    CClassFactory::Register("A", Make<'2'>, 80);
    EXPECT_EQ(CClassFactory::GetClassSize("A"), 40u);
    EXPECT_EQ(CreateLog("A"), "new:1 attr:1 ");

    // Unregister and register again: the new registration holds.
    CClassFactory::Unregister("A");
    EXPECT_FALSE(CClassFactory::IsRegistered("A"));
    CClassFactory::Register("A", Make<'2'>, 80);
    EXPECT_EQ(CClassFactory::GetClassSize("A"), 80u);
    EXPECT_EQ(CreateLog("A"), "new:2 attr:2 ");
    EXPECT_TRUE(reports.writes.empty());
}

TEST_F(ClassFactoryTest, NamesMatchExactlyByteByByte) {
    CClassFactory::Register("Entity", Make<'E'>, 104);
    CClassFactory::Register("entity", Make<'e'>, 8);
    // A different pointer with the same text finds the entry.
    const std::string sameText = "Entity";
    EXPECT_EQ(CreateLog(sameText.c_str()), "new:E attr:E ");
    EXPECT_EQ(CreateLog("entity"), "new:e attr:e ");
    EXPECT_EQ(CClassFactory::GetClassSize("ENTITY"), 0u);
    EXPECT_FALSE(CClassFactory::IsRegistered("Entity "));
    CClassFactory::Unregister("nothing");  // ignored
    EXPECT_TRUE(CClassFactory::IsRegistered("Entity"));
}

TEST_F(ClassFactoryTest, UnregisteredNamesWarnOnEveryCallAndNullFunctionsQuietlyYieldNothing) {
    // Two misses give two warnings; the factory does not fall silent after the first.
    EXPECT_EQ(CClassFactory::Create("Ghost", test::AsPacket(kPacket)), nullptr);
    EXPECT_EQ(CClassFactory::Create("Ghost", test::AsPacket(kPacket)), nullptr);
    EXPECT_EQ(Warnings("Ghost"), 2u);

    reports.writes.clear();
    // A name with a null function still counts as registered, so nothing is made and no warning
    // appears.
    CClassFactory::Register("Quiet", nullptr, 12);
    CClassFactory::Register("Empty", MakeNull, 12);
    EXPECT_EQ(CreateLog("Quiet"), "");
    EXPECT_EQ(CreateLog("Empty"), "null ") << "no HandleAttributes on a null object";
    EXPECT_TRUE(reports.writes.empty());

    // A throwing create function passes its exception on.
    CClassFactory::Register("Throws", MakeThrowing, 12);
    EXPECT_THROW(CClassFactory::Create("Throws", test::AsPacket(kPacket)), std::runtime_error);
}

TEST_F(ClassFactoryTest, ShutdownEmptiesTheRegistryAndTheFirstRegistrarToGoRunsIt) {
    {
        // Locals are destroyed in reverse order, so second goes first and takes "A" out along with
        // its own "B". The end of first then meets a registry that is already empty.
        ClassRegistrar first("A", Make<'1'>, 40);
        ClassRegistrar second("B", Make<'2'>, 40);
        EXPECT_TRUE(CClassFactory::IsRegistered("A"));
        EXPECT_TRUE(CClassFactory::IsRegistered("B"));
    }
    for (const char* name : {"A", "B"}) {
        EXPECT_FALSE(CClassFactory::IsRegistered(name));
        EXPECT_EQ(CClassFactory::GetClassSize(name), 0u);
        EXPECT_EQ(CClassFactory::Create(name, test::AsPacket(kPacket)), nullptr);
        // The one warning comes from Create; the IsRegistered and GetClassSize queries add none.
        EXPECT_EQ(Warnings(name), 1u);
    }
    // Still usable.
    CClassFactory::Register("A", Make<'3'>, 4);
    EXPECT_EQ(CreateLog("A"), "new:3 attr:3 ");
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
