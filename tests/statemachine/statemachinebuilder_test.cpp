/*
 * Builds tables with StateMachineBuilder and inspects the finished memory image: the state array,
 * the null-terminated lists, the records and their data. A test adds states and their contents,
 * registers the table and looks it up again by the builder's name. Before it checks addresses it
 * has to call NoteBlock, which sets the range that ExpectInside and MessageIDs compare with. Other
 * tests cover tables that cannot be made, the replacement of a block, and a built table that
 * drives a real machine through the tree.
 */
#include "statemachine/statemachinebuilder.h"

#include <cstring>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/statemachine/smfixture.h"

namespace smtest {
namespace {

// Extends the state-machine fixture with a target that records reports and with helpers that
// register a table and walk its image. The helpers share blockStart and blockSize, which describe
// one image at a time.
class BuilderTest : public StateMachineTest {
protected:
    BuilderTest() { ReportAddTarget(1, &reports); }
    // This body runs before the members are destroyed, so ReportInit is called while the reports
    // target still exists.
    ~BuilderTest() override { ReportInit(); }

    // The machine name is the same for all tables registered here, so their machines log as
    // "Machine.<id>". The table id comes from the name given to the builder instead.
    bool Register(StateMachineBuilder& builder) {
        return builder.RegisterStateMachine(0x1001, &StateMachine::Create<LogA>, "Machine");
    }
    // Takes the builder's name, not "Machine", and gives null when nothing was registered under
    // it.
    const StateTable* Registered(const char* name) {
        return manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(name));
    }
    // Every address inside the image (lists, records, data, payloads) lies
    // inside the block that RecordingAllocator handed out for it.
    void ExpectInside(const void* p) const {
        // The range is half open: an address equal to blockStart + blockSize already fails.
        const auto* byte = static_cast<const uint8_t*>(p);
        EXPECT_TRUE(byte >= blockStart && byte < blockStart + blockSize) << p;
    }
    // Walks a list up to its null pointer and returns the ids in order, checking the list, its
    // records and their data on the way. Messages without data are allowed and have a null
    // m_pData.
    std::vector<uint32_t> MessageIDs(const MessageRecord* const* ppList) {
        std::vector<uint32_t> ids;
        ExpectInside(ppList);
        for (; *ppList != nullptr; ++ppList) {
            ExpectInside(*ppList);
            if ((*ppList)->m_pData != nullptr) ExpectInside((*ppList)->m_pData);
            ids.push_back((*ppList)->m_messageID);
        }
        return ids;
    }
    // The state array stands at the start of the block. The size is that of the latest recorded
    // allocation, so call this straight after registering, before a machine or another table takes
    // memory.
    void NoteBlock(const StateTable* pTable) {
        blockStart = reinterpret_cast<const uint8_t*>(pTable->m_pStateArr);
        blockSize = allocator.sizes.back();
    }

    test::RecordingReportTarget reports;
    // Until NoteBlock is called the range is empty and ExpectInside fails for every address.
    const uint8_t* blockStart = nullptr;
    uint32_t blockSize = 0;
};

TEST_F(BuilderTest, ABareStateHasOnlyItsHeaderAndEmptyListsAndNeverLeaves) {
    StateMachineBuilder builder("Bare", &allocator);
    builder.AddState("idle", 0);
    ASSERT_TRUE(Register(builder));
    const StateTable* pTable = Registered("Bare");
    ASSERT_NE(pTable, nullptr);
    NoteBlock(pTable);
    EXPECT_EQ(pTable->m_ownership, STATE_TABLE_OWNED);
    EXPECT_EQ(pTable->m_machineTypeID, 0x1001u);
    EXPECT_STREQ(pTable->m_pMachineName, "Machine");
    // One pointer in the state array, one record, and one null pointer to end each of the four
    // lists. The state's name takes no room in the block.
    EXPECT_EQ(blockSize, sizeof(void*) + sizeof(StateRecord) + 4 * sizeof(void*));

    const StateRecord* pState = pTable->m_pStateArr[0];
    EXPECT_STREQ(pState->m_pName, "idle");
    // The lists hold different record types, so they are viewed as plain pointer lists to share
    // one check. An empty list is still a valid address with a terminator, so code that walks it
    // needs no null test first.
    for (const void* const* list : {reinterpret_cast<const void* const*>(pState->m_ppTransitions),
                                    reinterpret_cast<const void* const*>(pState->m_ppEnterMessages),
                                    reinterpret_cast<const void* const*>(pState->m_ppUpdateMessages),
                                    reinterpret_cast<const void* const*>(pState->m_ppExitMessages)}) {
        ExpectInside(list);
        EXPECT_EQ(*list, nullptr);
    }
    StateMachine* pMachine = Root("Bare");
    for (int frame = 0; frame < 3; ++frame) tree.SendEvent(0, 1.0f, 0);
    EXPECT_EQ(pMachine->GetCurrentState(), 0u);
}

// Whatever the order of the calls, the enter list ends with the animation
// and then the children; the first animation stays, and its restart flag
// picks the message.
TEST_F(BuilderTest, TheEnterListEndsWithTheAnimationAndThenTheChildren) {
    // 200 shows that any value other than 0 asks for a restart, not just 1.
    for (uint8_t restart : {0, 1, 200}) {
        // The old manager has to go first: assigning directly would construct the new one while
        // the old one still exists. It also frees the previous round's table.
        manager.reset();
        manager = std::make_unique<StateMachineManager>(8, 8, &allocator);
        StateMachineBuilder builder("Anim", &allocator);
        StateBuilder* pState = builder.AddState("run", -1);
        // The calls are mixed on purpose: a child before the animation, a plain message between
        // the two animations, and another child before the last message.
        pState->AddChildStateMachine("LegsST", false);
        pState->AddUniqueEntry("Run", restart);
        pState->AddEnterMessage(20, 5);
        // The flag is the opposite of the first one: 0 gives 1, while 1 and 200 give 0. If the
        // second call changed the flag or the name, the checks below would notice.
        pState->AddUniqueEntry("Walk", 1 - (restart != 0));
        pState->AddChildStateMachine("ArmsST", false);
        pState->AddEnterMessage(21);
        ASSERT_TRUE(Register(builder));
        NoteBlock(Registered("Anim"));

        const MessageRecord* const* ppEnter = Registered("Anim")->m_pStateArr[0]->m_ppEnterMessages;
        const uint32_t animMessage = restart != 0 ? SM_MSG_PLAY_ANIM_RESTART : SM_MSG_PLAY_ANIM;
        // The plain messages keep the order of their calls, 20 then 21, and the two built entries
        // follow.
        EXPECT_EQ(MessageIDs(ppEnter), (std::vector<uint32_t>{20, 21, animMessage, SM_MSG_ADD_CHILDREN}));
        EXPECT_EQ(ppEnter[0]->m_pData->GetInt(), 5);
        EXPECT_EQ(ppEnter[1]->m_pData, nullptr);

        const MessageData* pAnim = ppEnter[2]->m_pData;
        ASSERT_EQ(pAnim->m_typeID, AnimateSMAnimData::c_AnimateSMAnimDataID);
        ExpectInside(pAnim->m_pPayload);
        EXPECT_STREQ(static_cast<const AnimateSMAnimData*>(pAnim->m_pPayload)->m_pAnimName, "Run");

        const MessageData* pAdd = ppEnter[3]->m_pData;
        ASSERT_EQ(pAdd->m_typeID, AddChildrenMessageData::c_AddChildrenMessageDataID);
        const auto* pChildren = static_cast<const AddChildrenMessageData*>(pAdd->m_pPayload);
        ExpectInside(pChildren->m_pTableIDs);
        EXPECT_EQ(pChildren->m_flags, 0);
        ASSERT_EQ(pChildren->m_count, 2);
        // Neither child table is registered. The image stores only ids derived from the names, so
        // a parent can be built without them.
        EXPECT_EQ(pChildren->m_pTableIDs[0], StateMachineManager::GetStateTableIDFromName("LegsST"));
        EXPECT_EQ(pChildren->m_pTableIDs[1], StateMachineManager::GetStateTableIDFromName("ArmsST"));
    }
    // The second animation is dropped without an assertion.
    EXPECT_TRUE(asserts.reports.empty());
}

// Exact, case-sensitive names; a later state of a shared name wins; an
// unknown name goes to the initial state.
TEST_F(BuilderTest, TargetsResolveByExactNameToTheLaterStateOrToStateZero) {
    StateMachineBuilder builder("Targets", &allocator);
    StateBuilder* pFirst = builder.AddState("start", -1);
    builder.AddState("twin", -1);
    builder.AddState("Twin", -1);
    builder.AddState("twin", -1);
    // pFirst is used after three more states were added, so a StateBuilder pointer has to survive
    // later AddState calls.
    for (const char* target : {"twin", "Twin", "nowhere", "start"}) pFirst->AddTransition(target, SM_COND_ALWAYS);
    ASSERT_TRUE(Register(builder));
    NoteBlock(Registered("Targets"));

    const TransitionRecord* const* ppTransitions = Registered("Targets")->m_pStateArr[0]->m_ppTransitions;
    std::vector<uint16_t> targets;
    for (; *ppTransitions != nullptr; ++ppTransitions) {
        ExpectInside(*ppTransitions);
        EXPECT_EQ((*ppTransitions)->m_flags, SM_TRANSITION_CONDITION);
        EXPECT_EQ((*ppTransitions)->m_condition, SM_COND_ALWAYS);
        EXPECT_EQ((*ppTransitions)->m_pData, nullptr);
        targets.push_back((*ppTransitions)->m_targetState);
    }
    // The states are numbered start 0, twin 1, Twin 2, twin 3. "twin" therefore gives 3 and "Twin"
    // gives 2; "nowhere" falls back to 0, the same number that "start" finds by name.
    EXPECT_EQ(targets, (std::vector<uint16_t>{3, 2, 0, 0}));
}

// Scalars sit in the value word; another type's bytes are copied at build
// time (the caller's buffer may change afterwards); a null pointer carries
// no data, whatever the type and size.
TEST_F(BuilderTest, ScalarsAreInlineAndOtherDataIsCopiedOrAbsent) {
    struct Payload {
        uint32_t a, b, c;
    } payload = {1, 2, 3};
    constexpr uint32_t kCustom = 0x12345678;
    StateMachineBuilder builder("Data", &allocator);
    StateBuilder* pState = builder.AddState("s", -1);
    pState->AddIntTransition("s", 9, -7);
    pState->AddFloatTransition("s", 10, 0.25f);
    pState->AddTransition("s", 11, &payload, kCustom, sizeof(payload));
    pState->AddTransition("s", 12, nullptr, kCustom, sizeof(payload));
    pState->AddUpdateMessage(30, 2.5f);
    // Messages take type, size and then the pointer, while AddTransition takes the pointer first.
    pState->AddUpdateMessage(31, kCustom, sizeof(payload), &payload);
    // The size of 4 is ignored because the pointer is null.
    pState->AddExitMessage(32, kCustom, 4, nullptr);
    pState->AddExitMessage(33, -1);
    ASSERT_TRUE(Register(builder));
    // Cleared after registering: an image that kept the caller's address would now read zeros
    // instead of 1, 2, 3.
    payload = {0, 0, 0};
    NoteBlock(Registered("Data"));

    const StateRecord* pRecord = Registered("Data")->m_pStateArr[0];
    const TransitionRecord* const* ppT = pRecord->m_ppTransitions;
    // Records keep the order of the calls, so index 0 to 3 match conditions 9 to 12.
    EXPECT_EQ(ppT[0]->m_pData->GetInt(), -7);
    EXPECT_EQ(ppT[1]->m_pData->GetFloat(), 0.25f);
    ASSERT_NE(ppT[2]->m_pData, nullptr);
    EXPECT_EQ(ppT[2]->m_pData->m_typeID, kCustom);
    ExpectInside(ppT[2]->m_pData->m_pPayload);
    const auto* pCopy = static_cast<const Payload*>(ppT[2]->m_pData->m_pPayload);
    EXPECT_EQ((std::vector<uint32_t>{pCopy->a, pCopy->b, pCopy->c}), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(ppT[3]->m_pData, nullptr);

    EXPECT_EQ(MessageIDs(pRecord->m_ppUpdateMessages), (std::vector<uint32_t>{30, 31}));
    EXPECT_EQ(pRecord->m_ppUpdateMessages[0]->m_pData->GetFloat(), 2.5f);
    EXPECT_EQ(static_cast<const Payload*>(pRecord->m_ppUpdateMessages[1]->m_pData->m_pPayload)->c, 3u);
    EXPECT_EQ(MessageIDs(pRecord->m_ppExitMessages), (std::vector<uint32_t>{32, 33}));
    EXPECT_EQ(pRecord->m_ppExitMessages[0]->m_pData, nullptr);
    EXPECT_EQ(pRecord->m_ppExitMessages[1]->m_pData->GetInt(), -1);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(BuilderTest, ChildrenThatDisagreeOnParentTransitionsAssertAndKeepTheFlag) {
    StateMachineBuilder builder("Mixed", &allocator);
    StateBuilder* pState = builder.AddState("s", -1);
    pState->AddChildStateMachine("A", true);
    // The first child set the flag to true. This one disagrees, which asserts, but the child is
    // added and the flag stays true.
    pState->AddChildStateMachine("B", false);
    // One state exists, so the expected number is 1 and 5 asserts. The -1 used elsewhere skips
    // this check.
    builder.AddState("late", 5);  // not the next number: asserted, appended anyway
    EXPECT_EQ(AssertTexts(), test::Reported({"m_childArr.empty() || flagSet == evalParentTrans",
                                                       "stateEnum < 0 || static_cast<size_t>(stateEnum) == m_states.size()"}));
    ASSERT_TRUE(Register(builder));
    const StateTable* pTable = Registered("Mixed");
    // The state has no other enter messages, so the entry that adds the children comes first.
    const MessageRecord* pAdd = pTable->m_pStateArr[0]->m_ppEnterMessages[0];
    const auto* pChildren = static_cast<const AddChildrenMessageData*>(pAdd->m_pData->m_pPayload);
    EXPECT_EQ(pChildren->m_flags, AddChildrenMessageData::EVAL_CHECKTRANS);
    ASSERT_EQ(pChildren->m_count, 2);
    EXPECT_EQ(pChildren->m_pTableIDs[0], StateMachineManager::GetStateTableIDFromName("A"));
    EXPECT_EQ(pChildren->m_pTableIDs[1], StateMachineManager::GetStateTableIDFromName("B"));
    EXPECT_STREQ(pTable->m_pStateArr[1]->m_pName, "late");
}

// A table that cannot be made registers nothing, not even its class, and
// says why; the builder's own memory is returned either way (the fixture
// checks for leaks).
TEST_F(BuilderTest, ATableWithoutStatesOrWithoutABlockRegistersNothing) {
    {
        StateMachineBuilder empty("Empty", &allocator);
        EXPECT_FALSE(Register(empty));
    }
    {
        StateMachineBuilder starved("Starved", &allocator);
        // The state and message are added before the allocator starts to refuse, so the failure
        // falls on registering and not on the builder's own storage.
        starved.AddState("s", -1)->AddEnterMessage(20, 1);
        allocator.refuse = true;
        EXPECT_FALSE(Register(starved));
        allocator.refuse = false;
    }
    EXPECT_EQ(Registered("Empty"), nullptr);
    EXPECT_EQ(Registered("Starved"), nullptr);
    // Both attempts used class 0x1001, so this also fails if the class is registered before the
    // table is known to be good.
    EXPECT_EQ(manager->FindCreateFunction(0x1001), nullptr);
    EXPECT_NE(reports.Text().find("state table Empty has no states"), std::string::npos) << reports.Text();
    EXPECT_NE(reports.Text().find("no memory for state table Starved"), std::string::npos) << reports.Text();
}

// Rebuilding a table replaces the owned block; the older one is freed then
// and the newer one with the manager (the fixture finds any block left).
TEST_F(BuilderTest, ARebuiltTableFreesTheBlockItReplaces) {
    for (const char* state : {"first", "second"}) {
        StateMachineBuilder builder("Again", &allocator);
        builder.AddState(state, -1);
        ASSERT_TRUE(Register(builder));
    }
    EXPECT_STREQ(Registered("Again")->m_pStateArr[0]->m_pName, "second");
    // Both builders are gone by now, so the one live block is the second image.
    EXPECT_EQ(allocator.live.size(), 1u);
}

// The image drives a machine: enter messages, then the child machines; the
// time transition and the interrupt condition read their inline data.
TEST_F(BuilderTest, ABuiltTableRunsAsAMachine) {
    {
        // The builder lives only in this scope; the registered table stays with the manager and is
        // still there when the parent creates its child.
        StateMachineBuilder kid("KidST", &allocator);
        kid.AddState("play", -1)->AddEnterMessage(11);
        ASSERT_TRUE(kid.RegisterStateMachine(0x1002, &StateMachine::Create<LogB>, "Kid"));
    }
    StateMachineBuilder builder("MumST", &allocator);
    StateBuilder* pWait = builder.AddState("wait", -1);
    // "watch" does not exist yet. Targets are kept by name and resolved later, so a transition may
    // point to a state added after it.
    pWait->AddFloatTransition("watch", SM_COND_TIME_IN_STATE, 0.5f);
    StateBuilder* pWatch = builder.AddState("watch", -1);
    // Added before message 12 but carried out after it, as the log at the end shows.
    pWatch->AddChildStateMachine("KidST", false);
    pWatch->AddEnterMessage(12);
    ASSERT_TRUE(Register(builder));

    StateMachine* pMum = Root("MumST");
    // The time is added after each walk and the test is strict: 0, then 0.5.
    tree.SendEvent(0, 0.5f, 0);
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(pMum->GetCurrentState(), 0u);
    // The third walk sees 1.0, which is above 0.5, and enters "watch".
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(pMum->GetCurrentState(), 1u);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Machine.12", "Machine made Kid", "Kid.11"}));
}

}  // namespace
}  // namespace smtest
