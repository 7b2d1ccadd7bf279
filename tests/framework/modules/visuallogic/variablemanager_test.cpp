/*
 * Runs the variable manager through declaration, naming, watching, dictionary loading and saving,
 * with a table of eight variables so that its limits are easy to reach. Dictionaries enter through
 * a memory stream and the resource handler's Load, while saved state passes through byte blocks
 * under one storage key. Results are read back from values and names, from the recorded reports
 * and asserts, and from a log string that watchers append to. The fixture keeps the registry alive
 * around the manager and at the end requires that all memory has been returned.
 */
#include "framework/modules/visuallogic/variablemanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/variabledictionarywriter.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kKey = VariableManager::PERSISTENT_STORAGE_KEY;

// Logs "name=value" and answers `leave`; runs `action` first.
class Watcher : public IVariableWatcher {
public:
    // The log is borrowed and may be shared by several watchers, which is what makes their calling
    // order visible.
    Watcher(std::string name, std::string* log, bool leave = false)
        : m_name(std::move(name)), m_log(log), m_leave(leave) {}
    // Answering true asks the manager to drop this watcher from the variable. The entry is logged
    // before the action runs, so it comes ahead of anything the action causes.
    bool OnVariableChanged(int32_t, uint32_t value) override {
        *m_log += m_name + "=" + std::to_string(value) + " ";
        if (action) action();
        return m_leave;
    }
    std::function<void()> action;

private:
    std::string m_name;
    std::string* m_log;
    bool m_leave;
};

// Builds a fresh manager with room for eight variables for each test; the tests on a full table
// depend on that number.
class VariableManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ReportInit();
        ReportAddTarget(0, &reports);
        registry = std::make_unique<PersistableRegistry>(&allocator);
        variables = std::make_unique<VariableManager>(&allocator, 8, 40);
    }
    void TearDown() override {
        variables.reset();
        registry.reset();
        // Checked after both objects are gone, so any block they failed to give back to the
        // allocator fails the test.
        EXPECT_TRUE(allocator.live.empty());
        ReportInit();
    }

    // Loads the packet as the resource manager would, from a memory stream.
    void LoadDictionary(const Bytes& packet, uint32_t size) {
        // The block only points at the packet's bytes, so the packet must outlive the stream. The
        // const is cast away for the block's pointer type; the stream is opened for reading.
        QvMemoryBlock block = {const_cast<uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        uint32_t handlerData = 0;
        // The manager returns itself as the loaded resource and passes the size back as handler
        // data. This holds for refused dictionaries too, as the tests of bad packets go through
        // here, so a failure can be seen only in the reports and the table.
        EXPECT_EQ(variables->Load("level.dict", "VariableDictionary", "", stream, size, &handlerData),
                  variables.get());
        EXPECT_EQ(handlerData, size);
        QvStreamClose(stream, nullptr);
    }
    void LoadDictionary(const Bytes& packet) { LoadDictionary(packet, static_cast<uint32_t>(packet.size())); }
    std::string Reports() const {
        return reports.Text();
    }
    std::vector<std::string> Asserts() const {
        std::vector<std::string> out;
        for (const test::RecordedAssert& a : asserts.reports) out.push_back(a.message);
        return out;
    }
    // Every declared variable as "name:value", in handle order.
    std::string Declared(const std::vector<uint32_t>& ids) const {
        std::string out;
        for (uint32_t id : ids) {
            // Looked up with FindHandle so that listing does not declare anything. An undeclared
            // id shows as "-", and a declared one without a name as ":7".
            const int32_t h = variables->FindHandle(id);
            out += h < 0 ? std::string("-") : std::string(variables->GetName(h)) + ":" + std::to_string(variables->GetValue(h));
            out += " ";
        }
        return out;
    }

    test::EngineStreamModules modules;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    std::unique_ptr<PersistableRegistry> registry;
    std::unique_ptr<VariableManager> variables;
    std::string log;
};

TEST_F(VariableManagerTest, ItServesItsResourceTypeAndStorageKeyWhileItLives) {
    // The handler is found in lower case here and asked for in mixed case below, so letter case
    // does not matter to the lookup.
    EXPECT_EQ(CResourceHandler::FindHandler("variabledictionary"), variables.get());
    EXPECT_EQ(registry->FindPersistable(kKey), variables.get());
    EXPECT_EQ(&VariableManager::GetSingleton(), variables.get());
    // Destroying the manager must take it out of both lists, or they would keep pointers to a dead
    // object.
    variables.reset();
    EXPECT_EQ(CResourceHandler::FindHandler("VariableDictionary"), nullptr);
    EXPECT_EQ(registry->GetNumPersistables(), 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(VariableManagerTest, DeclarationAndNames) {
    // Id 0 stands for no variable: even GetHandle, which declares unknown ids, answers -1 and uses
    // up no record, so 0x10 still gets handle 0.
    EXPECT_EQ(variables->GetHandle(0), -1);
    EXPECT_EQ(variables->FindHandle(0), -1);
    EXPECT_EQ(variables->FindHandle(0x10), -1);
    EXPECT_EQ(variables->GetHandle(0x10), 0);
    EXPECT_EQ(variables->GetHandle(0x20), 1);
    EXPECT_EQ(variables->GetHandle(0x10), 0);
    EXPECT_EQ(variables->GetValue(0), 0u);

    variables->SetName(0, "");
    EXPECT_STREQ(variables->GetName(0), "");
    variables->SetName(0, "door");
    // A second naming is reported even when the name is the same, and the first name stays.
    // Setting the empty name earlier counted as no naming, so "door" was accepted without a
    // report.
    variables->SetName(0, "door");
    variables->SetName(0, "gate");
    EXPECT_STREQ(variables->GetName(0), "door");
    EXPECT_STREQ(variables->GetName(-1), "<invalid>");
    EXPECT_EQ(Reports(),
              "Trying to set two different names for variable 0x00000010: 'door' and 'door'.\n"
              "Trying to set two different names for variable 0x00000010: 'door' and 'gate'.\n");
    variables->DumpVariable(0);
    EXPECT_THAT(Reports(), HasSubstr("Variable \"door\": handle = 0, id = 16, value = 0\n"));
    EXPECT_TRUE(asserts.reports.empty());

    // Past the used records: names assert; a full table asserts and answers -1.
    EXPECT_STREQ(variables->GetName(5), "<invalid>");
    // Six more ids, 0x30 to 0x35, fill the eight records, which leaves no room for 0x99.
    for (uint32_t id = 0x30; id < 0x36; ++id) EXPECT_GE(variables->GetHandle(id), 0);
    EXPECT_EQ(variables->GetHandle(0x99), -1);
    EXPECT_EQ(Asserts(), test::Reported({"handle < m_nUsed", "m_nUsed < m_nVariable"}));

    variables->Reset();
    EXPECT_EQ(variables->FindHandle(0x10), -1);
    // Reset makes the records available again and handles start over at 0, so handles obtained
    // before it must not be used afterwards.
    EXPECT_EQ(variables->GetHandle(0x99), 0);
}

TEST_F(VariableManagerTest, Watchers) {
    const int32_t h = variables->GetHandle(0x10);
    // "once" and "late" answer true and leave after one call; "stays" remains on the list.
    Watcher once("once", &log, true), stays("stays", &log), late("late", &log, true);
    variables->AddWatcher(h, &once, false);
    variables->AddWatcher(h, &stays, false);
    variables->AddWatcher(h, &stays, false);  // already there
    // Appended during the walk, and called in it.
    stays.action = [&] { variables->AddWatcher(h, &late, false); };
    variables->SetValue(h, 1);
    // Without this the second change would add "late" again and log it a second time.
    stays.action = nullptr;
    variables->SetValue(h, 1);  // unchanged, still notified
    // The first change calls once, stays and the newly added late; the first and last then leave,
    // so the second change reaches stays alone. Adding stays twice gave it one call per change.
    EXPECT_EQ(log, "once=1 stays=1 late=1 stays=1 ");

    // Call-now: a watcher whose condition holds fires once and is not added.
    log.clear();
    Watcher now("now", &log, true), later("later", &log);
    // The variable is 1 at this point, so both calls log that value at once. "now" answers true
    // and is not kept; "later" answers false and is placed behind "stays".
    variables->AddWatcher(h, &now, true);
    variables->AddWatcher(h, &later, true);
    variables->SetValue(h, 2);
    EXPECT_EQ(log, "now=1 later=1 stays=2 later=2 ");

    log.clear();
    variables->RemoveWatcher(h, &stays);
    variables->SetValue(h, 3);
    EXPECT_EQ(log, "later=3 ");

    // A watcher that clears its own list mid-walk ends the walk safely.
    log.clear();
    Watcher clearer("clearer", &log);
    clearer.action = [&] { variables->ClearWatchers(h); };
    variables->AddWatcher(h, &clearer, false);
    variables->AddWatcher(h, &stays, false);
    variables->SetValue(h, 4);
    variables->SetValue(h, 5);
    // At 4 the list is later, clearer, stays. The clearing happens before stays is reached, so it
    // is not called, and at 5 nobody is left.
    EXPECT_EQ(log, "later=4 clearer=4 ");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(VariableManagerTest, DictionariesDeclareWhatIsNotDeclaredYet) {
    // Declared ahead of the dictionary: its value 7 has to survive the dictionary's 200, and it
    // stays without a name.
    const int32_t early = variables->GetHandle(0x20);
    variables->SetValue(early, 7);
    // An entry is id, persistent flag, value, name. The entry with id 0 is skipped, and the second
    // entry for 0x10 does not replace the first.
    LoadDictionary(test::VariableDictionary({{0x10, 1, 100, "alpha"}, {0x20, 1, 200, "beta"}, {0, 0, 5, "zero"},
                                             {0x30, 0, 300, "gamma"}, {0x10, 0, 999, "again"}}));
    EXPECT_EQ(Declared({0x10, 0x20, 0x30}), "alpha:100 :7 gamma:300 ");
    // Only alpha is persistent: the earlier declaration kept beta's flags.
    EXPECT_EQ(variables->PersistableGetSize(kKey), 12u);
    EXPECT_TRUE(Reports().empty()) << Reports();
}

TEST_F(VariableManagerTest, ADictionaryStopsWhereTheTableIsFull) {
    std::vector<test::VariableEntry> entries;
    // Ten entries meet eight records. Entries are counted from 0 in the report, so "entry 8" is
    // the ninth, the first that does not fit; those before it stay declared.
    for (uint32_t i = 1; i <= 10; ++i) entries.push_back({i, 0, i, "v" + std::to_string(i)});
    LoadDictionary(test::VariableDictionary(entries));
    EXPECT_EQ(Declared({1, 8, 9, 10}), "v1:1 v8:8 - - ");
    EXPECT_THAT(Reports(), HasSubstr("VariableDictionary level.dict: the table of 8 variables is full at entry 8"));
    EXPECT_EQ(Asserts(), test::Reported({"m_nUsed < m_nVariable"}));
}

TEST_F(VariableManagerTest, BadDictionariesAreReportedAndDeclareNothing) {
    // A variable declared beforehand shows that a refused dictionary leaves the existing table as
    // it was.
    variables->GetHandle(0x77);
    const Bytes good = test::VariableDictionary({{0x10, 0, 1, "alpha"}, {0x20, 0, 2, "beta"}});
    Bytes huge = good;
    huge[4] = 0x01;  // count 0x20000001: 16 x count wraps to 16 in 32 bits
    huge[7] = 0x20;
    Bytes longTable = good;
    longTable[8] = 0xFF;
    struct Case {
        const char* what;
        Bytes packet;
        const char* report;
    };
    // Offset 6 is outside when the names are just "alpha" and its zero byte, six bytes in all. In
    // the good packet offset 6 is where "beta" begins, and overwriting the last byte takes away
    // the zero that ends it.
    const Case cases[] = {
        {"count wraps", huge, "do not fit the"},
        {"table past packet", longTable, "do not fit the"},
        {"offset outside", test::VariableDictionary({{0x10, 0, 1, "alpha"}, {0x20, 0, 2, "", 6}}), "outside the 6-byte"},
        {"no zero byte", [&] { Bytes b = good; b.back() = 'x'; return b; }(), "names offset 6 outside"},
        {"short header", Bytes(good.begin(), good.begin() + 10), "ends inside its header"},
        {"short body", Bytes(good.begin(), good.end() - 1), "do not fit the"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a report left by an earlier one cannot satisfy the check.
        reports.writes.clear();
        LoadDictionary(c.packet);
        EXPECT_THAT(Reports(), HasSubstr(c.report)) << c.what;
        EXPECT_THAT(Reports(), HasSubstr("VariableDictionary level.dict:")) << c.what;
        EXPECT_EQ(Declared({0x77, 0x10, 0x20}), ":0 - - ") << c.what;
    }
    // A packet larger than the size it is loaded with is refused too.
    reports.writes.clear();
    // The stream still holds the whole packet; it is the size argument, one byte less, that sets
    // the limit.
    LoadDictionary(good, static_cast<uint32_t>(good.size() - 1));
    EXPECT_THAT(Reports(), HasSubstr("do not fit the"));
}

TEST_F(VariableManagerTest, SaveAndRestore) {
    variables->SetValue(variables->GetHandle(0x100), 10);  // declared by a behaviour: not persistent
    LoadDictionary(test::VariableDictionary({{0x200, 1, 50, "p1"}, {0x201, 0, 51, "t"}, {0x202, 1, 52, "p2"},
                                             {0x203, 0, 53, "t2"}, {0x204, 1, 54, "p3"}}));
    // 4 bytes of count and 3 persistent variables of 8 bytes each make 28.
    ASSERT_EQ(variables->PersistableGetSize(kKey), 28u);
    EXPECT_EQ(variables->PersistableGetSize(1), 0u);

    // Four extra bytes hold a pattern that shows any write beyond the 28 allowed.
    Bytes block(28 + 4, 0xEE);
    variables->PersistableSave(kKey, block.data(), 28);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 28),
              test::PersistentVariables({{0x200, 50}, {0x202, 52}, {0x204, 54}}));
    EXPECT_EQ(block[28], 0xEE);
    // A short buffer gets what fits, and the count of it.
    Bytes small(13, 0xEE);
    // 12 bytes have room for the count and one variable. The count written is then 1 and not 3, so
    // the short block remains readable on its own.
    variables->PersistableSave(kKey, small.data(), 12);
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 12), test::PersistentVariables({{0x200, 50}}));
    EXPECT_EQ(small[12], 0xEE);

    const int32_t p1 = variables->FindHandle(0x200);
    Watcher watcher("p1", &log);
    // Put in place before the refused blocks, so the empty log later proves that none of them set
    // the value, not even to the same number.
    variables->AddWatcher(p1, &watcher, false);
    struct Case {
        Bytes data;
        const char* report;
    };
    // 27 bytes fall one short of what a count of 3 needs, and two bytes cannot hold the count
    // itself. An empty block is passed over without a report.
    const Case refused[] = {
        {Bytes(block.begin(), block.begin() + 27),
         "[VariableManager::PersistableRestore] Malformed persistent packet. Ignoring\n"},
        {Bytes{1, 0}, "[VariableManager::PersistableRestore] Unexpected end of data in middle of header.\n"},
        {Bytes{}, ""},
    };
    for (const Case& c : refused) {
        reports.writes.clear();
        // Restoring answers true even for a block it ignores, so the return value says nothing
        // about whether values were applied.
        EXPECT_TRUE(variables->PersistableRestore(kKey, c.data.data(), static_cast<uint32_t>(c.data.size()), 0));
        EXPECT_EQ(Reports(), c.report);
    }
    // Another key's block is not read at all.
    const Bytes other = test::PersistentVariables({{0x200, 1}});
    EXPECT_TRUE(variables->PersistableRestore(1, other.data(), static_cast<uint32_t>(other.size()), 0));
    EXPECT_EQ(variables->GetValue(p1), 50u);
    EXPECT_EQ(log, "");

    reports.writes.clear();
    // The unknown id stands in the middle on purpose: it is reported and skipped, and the entry
    // after it is still applied. A restored value notifies watchers as an ordinary change does.
    const Bytes saved = test::PersistentVariables({{0x200, 5}, {0x999, 1}, {0x204, 6}});
    EXPECT_TRUE(variables->PersistableRestore(kKey, saved.data(), static_cast<uint32_t>(saved.size()), 0));
    EXPECT_EQ(Declared({0x200, 0x204}), "p1:5 p3:6 ");
    EXPECT_EQ(log, "p1=5 ");
    EXPECT_EQ(Reports(), "[VariableManager::PersistableRestore] Could not find variable 0x00000999... ignoring.\n");
}

}  // namespace
