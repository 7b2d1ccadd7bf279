#include "locale/localemanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/hash.h"
#include "common/report.h"
#include "tools/localewriter/localewriter.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

using test::PutU32;
using test::WriteLhs;
using test::WriteLocaleFile;

// Hands out heap blocks of exactly the size asked, keeps count, and can refuse.
class CountingAllocator : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam*) override {
        ++allocs;
        if (failAlloc) return nullptr;
        void* block = ::operator new(size);
        live.insert(block);
        return block;
    }
    void Free(void* block, uint32_t size) override {
        ++frees;
        lastFreeSize = size;
        live.erase(block);
        ::operator delete(block);
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }

    int allocs = 0;
    int frees = 0;
    uint32_t lastFreeSize = 99;
    uint32_t refs = 0;
    bool failAlloc = false;
    std::set<void*> live;
};

std::string Str(const char* text) { return text ? text : "<null>"; }

// Three languages; the English table maps each English text to its string id,
// the second table maps arbitrary keys to ids.
std::vector<uint8_t> MenuResource(uint32_t version = 1) {
    const test::LocaleImage file = WriteLocaleFile({
        {"Start", "Options", "Quit", "Hello"},
        {"Demarrer", "Options FR", "Quitter", "Bonjour"},
        {"Starten", "Optionen", "Beenden", "Hallo"},
    });
    return WriteLhs(file.bytes,
                    {{CommonHash("Start"), 0}, {CommonHash("Options"), 1}, {CommonHash("Quit"), 2},
                     {0, 3}},  // key 0 is what an empty text would hash to
                    {{0x1000, 0}, {0x2000, 1}, {0x3000, 2}, {0x4000, 3}}, version);
}

class LocaleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Opened());
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    void TearDown() override { ReportInit(); }

    // Loads `bytes` as the resource named `name`, reading `size` bytes of it.
    void* Load(LocaleManager& manager, std::vector<uint8_t>& bytes, const char* name = "menu.lhs",
               uint32_t size = 0xFFFFFFFFu) {
        if (size == 0xFFFFFFFFu) size = static_cast<uint32_t>(bytes.size());
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        handlerData = 0xDEADBEEF;
        void* result = manager.Load(name, "LHS", "path", stream, size, &handlerData);
        QvStreamClose(stream, nullptr);
        return result;
    }

    test::EngineStreamModules engine;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    CountingAllocator allocator;
    uint32_t handlerData = 0;
};

TEST_F(LocaleManagerTest, LivesAsTheRegisteredSingletonHandlerOfLhs) {
    {
        LocaleManager manager(&allocator);
        EXPECT_EQ(allocator.refs, 1u);
        EXPECT_EQ(CResourceHandler::FindHandler("LHS"), &manager);
        EXPECT_EQ(CResourceHandler::FindHandler("lhs"), &manager);
        EXPECT_EQ(LocaleManager::GetSingletonPtr(), &manager);
        EXPECT_EQ(manager.GetString(0), nullptr);
        EXPECT_EQ(manager.GetStringFromEnglish("Start"), nullptr);
        EXPECT_EQ(manager.GetStringFromKey(0x1000), nullptr);
    }
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(CResourceHandler::FindHandler("LHS"), nullptr);
    EXPECT_EQ(LocaleManager::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LocaleManagerTest, LoadAnswersStringsInLanguageOneByIdEnglishAndKey) {
    LocaleManager manager(&allocator);
    std::vector<uint8_t> bytes = MenuResource();
    void* buffer = Load(manager, bytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(handlerData, bytes.size());
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), bytes.size()), 0);

    EXPECT_EQ(Str(manager.GetString(2)), "Quitter");
    EXPECT_EQ(Str(manager.GetStringFromEnglish("Options")), "Options FR");
    EXPECT_EQ(Str(manager.GetStringFromEnglish("OPTIONS")), "Options FR");  // the hash folds case
    EXPECT_EQ(manager.GetStringFromEnglish("Missing"), nullptr);
    EXPECT_EQ(manager.GetStringFromEnglish(""), nullptr);  // key 0 is present, but not hashed
    EXPECT_EQ(Str(manager.GetStringFromKey(0x4000)), "Bonjour");
    EXPECT_EQ(manager.GetStringFromKey(0x2001), nullptr);
    EXPECT_EQ(manager.GetString(4), nullptr);

    manager.SetLanguage(2);
    EXPECT_EQ(Str(manager.GetString(0)), "Starten");
    EXPECT_EQ(Str(manager.GetStringFromKey(0x2000)), "Optionen");
    EXPECT_TRUE(asserts.reports.empty());

    EXPECT_TRUE(manager.Unload("LHS", buffer));
    EXPECT_EQ(manager.GetString(0), nullptr);
    EXPECT_EQ(manager.GetStringFromKey(0x2000), nullptr);
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(allocator.lastFreeSize, 0u);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(LocaleManagerTest, KeySearchFindsEveryEntryOfALargeTable) {
    std::vector<std::vector<std::string>> languages(2);
    std::vector<std::pair<uint32_t, uint16_t>> english, keys;
    for (uint16_t i = 0; i < 61; ++i) {
        languages[0].push_back("s" + std::to_string(i));
        languages[1].push_back("t" + std::to_string(i));
        english.push_back({1000u * i + 7, i});
        keys.push_back({0xF0000000u + 3u * i, static_cast<uint16_t>(60 - i)});
    }
    std::vector<uint8_t> bytes = WriteLhs(WriteLocaleFile(languages).bytes, english, keys);
    LocaleManager manager(&allocator);
    void* buffer = Load(manager, bytes);
    ASSERT_NE(buffer, nullptr);
    for (uint16_t i = 0; i < 61; ++i) {
        EXPECT_EQ(Str(manager.GetStringFromKey(0xF0000000u + 3u * i)),
                  "t" + std::to_string(60 - i));
        EXPECT_EQ(manager.GetStringFromKey(0xF0000000u + 3u * i + 1), nullptr);
    }
    EXPECT_EQ(manager.GetStringFromKey(0), nullptr);
    EXPECT_EQ(manager.GetStringFromKey(0xFFFFFFFFu), nullptr);
    manager.Unload("LHS", buffer);
}

TEST_F(LocaleManagerTest, LanguageSetBeforeLoadingAppliesToTheLoadedLocale) {
    LocaleManager manager(&allocator);
    manager.SetLanguage(0);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "m_pLocale");
    }

    std::vector<uint8_t> bytes = MenuResource();
    void* buffer = Load(manager, bytes);
    EXPECT_EQ(Str(manager.GetString(3)), "Hello");

    asserts.reports.clear();
    manager.SetLanguage(-1);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "langID >= 0");
    }
    EXPECT_EQ(Str(manager.GetString(3)), "Hello");
    manager.Unload("LHS", buffer);
}

TEST_F(LocaleManagerTest, OtherVersionPrintsTheErrorAndKeepsOnlyStringsById) {
    test::RecordingDebugMonitor monitor;
    LocaleManager manager(&allocator);
    std::vector<uint8_t> bytes = MenuResource(2);
    void* buffer = Load(manager, bytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(monitor.output, "ERROR: LocaleManager expected version 1 but found version 2\n");
    EXPECT_EQ(Str(manager.GetString(1)), "Options FR");
    EXPECT_EQ(manager.GetStringFromEnglish("Start"), nullptr);
    EXPECT_EQ(manager.GetStringFromKey(0x1000), nullptr);
    manager.Unload("LHS", buffer);
}

TEST_F(LocaleManagerTest, EmptyResourceAnswersNullWithoutReading) {
    LocaleManager manager(&allocator);
    std::vector<uint8_t> bytes = MenuResource();
    EXPECT_EQ(Load(manager, bytes, "menu.lhs", 0), nullptr);
    EXPECT_EQ(handlerData, 0u);
    EXPECT_EQ(allocator.allocs, 0);
}

TEST_F(LocaleManagerTest, FailedReadAssertsFreesTheBufferAndKeepsTheLocale) {
    LocaleManager manager(&allocator);
    std::vector<uint8_t> good = MenuResource();
    void* buffer = Load(manager, good);
    ASSERT_NE(buffer, nullptr);

    std::vector<uint8_t> shortBytes = MenuResource();
    // The stream holds fewer bytes than the resource claims.
    QvMemoryBlock block = {shortBytes.data(), static_cast<uint32_t>(shortBytes.size() - 5)};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    uint32_t data = 7;
    EXPECT_EQ(manager.Load("short.lhs", "LHS", "", stream,
                           static_cast<uint32_t>(shortBytes.size()), &data),
              nullptr);
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(data, 0u);

    allocator.failAlloc = true;
    EXPECT_EQ(Load(manager, good, "nomem.lhs"), nullptr);

    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    for (const test::RecordedAssert& report : asserts.reports)
        EXPECT_EQ(report.expression, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    EXPECT_EQ(allocator.live.size(), 1u);  // only the buffer in use
    EXPECT_EQ(Str(manager.GetString(0)), "Demarrer");
    manager.Unload("LHS", buffer);
}

TEST_F(LocaleManagerTest, DamagedResourceIsRefusedByNameAndTheLocaleInUseStays) {
    LocaleManager manager(&allocator);
    std::vector<uint8_t> good = MenuResource();
    void* buffer = Load(manager, good);
    ASSERT_NE(buffer, nullptr);
    const size_t n = 4;
    const uint32_t localeAt = static_cast<uint32_t>(12 + 16 * n);

    struct Case {
        const char* fault;
        void (*damage)(std::vector<uint8_t>&, uint32_t localeAt);
    } cases[] = {
        {"too few for the header", [](auto& b, uint32_t) { b.resize(11); }},
        {"two key tables of 1000 entries", [](auto& b, uint32_t) { PutU32(b, 4, 1000); }},
        {"two key tables of 536870912 entries",
         [](auto& b, uint32_t) { PutU32(b, 4, 0x20000000u); }},
        {"locale file offset", [](auto& b, uint32_t) { PutU32(b, 0, 0xFFFFFFF0u); }},
        {"not a locale header", [](auto& b, uint32_t) { PutU32(b, 0, 12); }},
        {"language 2: string 3 is not terminated", [](auto& b, uint32_t) { b.back() = '!'; }},
        {"language 0: table offset",
         [](auto& b, uint32_t at) { PutU32(b, at + 16, 0x7FFFFFFFu); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = MenuResource();
        c.damage(bytes, localeAt);
        reports.writes.clear();
        EXPECT_EQ(Load(manager, bytes, "level2.lhs"), nullptr) << c.fault;
        EXPECT_EQ(handlerData, 0u);
        ASSERT_EQ(reports.writes.size(), 1u) << c.fault;
        const std::string& text = reports.writes[0].text;
        EXPECT_NE(text.find("level2.lhs"), std::string::npos) << text;
        EXPECT_NE(text.find(c.fault), std::string::npos) << text;
        EXPECT_EQ(Str(manager.GetStringFromEnglish("Quit")), "Quitter") << c.fault;
    }

    // Thousands of languages sharing one table whose last string is cut.
    std::vector<uint8_t> shared = test::WriteSharedTableFile(4000, 4000);
    shared.pop_back();
    reports.writes.clear();
    std::vector<uint8_t> resource = test::WriteLhs(shared, {{1, 0}}, {{2, 0}});
    EXPECT_EQ(Load(manager, resource, "shared.lhs"), nullptr);
    ASSERT_EQ(reports.writes.size(), 1u);
    EXPECT_NE(reports.writes[0].text.find("shared.lhs refused: language 0: string 3999 is not "
                                          "terminated"),
              std::string::npos)
        << reports.writes[0].text;
    EXPECT_EQ(Str(manager.GetStringFromEnglish("Quit")), "Quitter");
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(allocator.live.size(), 1u);
    manager.Unload("LHS", buffer);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(LocaleManagerTest, ANewLoadReplacesTheLocaleAndUnloadingTheOldOneLeavesIt) {
    LocaleManager manager(&allocator);
    std::vector<uint8_t> first = MenuResource();
    const test::LocaleImage otherFile = WriteLocaleFile({{"A"}, {"B"}});
    std::vector<uint8_t> second = WriteLhs(otherFile.bytes, {{CommonHash("A"), 0}}, {{1, 0}});

    void* oldBuffer = Load(manager, first);
    void* newBuffer = Load(manager, second);
    ASSERT_NE(newBuffer, nullptr);
    EXPECT_EQ(Str(manager.GetString(0)), "B");

    EXPECT_TRUE(manager.Unload("LHS", oldBuffer));
    EXPECT_EQ(Str(manager.GetString(0)), "B");
    EXPECT_EQ(Str(manager.GetStringFromEnglish("A")), "B");
    EXPECT_TRUE(manager.Unload("LHS", newBuffer));
    EXPECT_EQ(manager.GetString(0), nullptr);
    EXPECT_TRUE(allocator.live.empty());
}

}  // namespace
