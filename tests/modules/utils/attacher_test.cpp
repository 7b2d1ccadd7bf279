// The attacher: tags of up to 63 characters, resolving once after spawning,
// and the attach, detach and toggle messages.
#include "modules/utils/attacher.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/modules/sentient/sentientfixture.h"

namespace {

using test::AttributePacketBuilder;
using test::TestCharacter;

// These match the GUIDs that the fixture gives to entity 2 and character 1, so an attacher naming
// them finds what Make(2) and MakeCharacter(1, ...) create.
const Guid kChild(0xE, 0, 0, 2);
const Guid kParent(0xE, 0, 0, 1);

class AttacherTest : public test::SentientTest {
protected:
    void SetUp() override {
        SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseToolkitCharacter(0.0f);
        if (HasFatalFailure()) return;
        // The class and the three message names have to be registered before a packet that names
        // them is created.
        CClassFactory::Register("Attacher", CreateFromPacket<Attacher>, sizeof(Attacher));
        CEventHandler::RegisterMsg(attach, "attach", nullptr);
        CEventHandler::RegisterMsg(detach, "detach", nullptr);
        CEventHandler::RegisterMsg(toggle, "toggle", nullptr);
    }
    void TearDown() override {
        // The ids are members of this fixture, so they are unregistered before it goes away.
        for (CEventId* id : {&attach, &detach, &toggle}) CEventHandler::UnRegisterMsg(*id);
        SentientTest::TearDown();
    }
    // Builds an attacher from an attribute packet: slots 0 to 2 name its messages, 3 and 4 hold
    // the child's GUID and tag, 5 and 6 the parent's. Give each attacher in a test its own n,
    // since n forms the GUID it is found by. The result is null if creation failed.
    Attacher* MakeAttacher(uint32_t n, const Guid& child, const std::string& childTag, const Guid& parent,
                           const std::string& parentTag) {
        AttributePacketBuilder b;
        b.Create("Attacher").Instance(Guid(0xA7, 0, 0, n)).CreationFlags(1);
        b.Section("Attacher").Text(0, "attach").Text(1, "detach").Text(2, "toggle");
        b.Command(3, &child, sizeof child).Command(5, &parent, sizeof parent);
        b.Text(4, childTag.c_str()).Text(6, parentTag.c_str());
        Create(b);
        auto* a = Find<Attacher>(Guid(0xA7, 0, 0, n));
        // Resolving happens on this message, sent by hand here, so the child and parent must
        // already exist when MakeAttacher is called.
        if (a != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, a);
        return a;
    }
    static void Send(CEventId& id) { CEventHandler::SendMsg(CMsg(id, uintptr_t{0})); }

    CEventId attach, detach, toggle;
};

TEST_F(AttacherTest, TagsHoldAtMost63Characters) {
    // One length on each side of the limit: the 63 characters are kept whole, while the 64 are
    // refused outright and leave an empty tag, not a shortened one.
    const std::string ok(63, 't'), tooLong(64, 't');
    Attacher* a = MakeAttacher(1, kChild, ok, kParent, tooLong);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->GetChildTag()), ok);
    EXPECT_STREQ(a->GetParentTag(), "");
    EXPECT_TRUE(Reported("Attacher tagname " + tooLong + " exceeds 64 characters.\n"));
    guidstr_t text;
    // No entity was made in this test, so the child lookup fails and reports the GUID.
    EXPECT_TRUE(Reported(std::string("m_childGuid: ") + kChild.ToString(text).c_str() + "\n"));
}

TEST_F(AttacherTest, AttachDetachAndToggleAtTheResolvedFrames) {
    TestCharacter* parent = MakeCharacter(1, {0, 0, 0});
    Entity* child = Make(2);
    ASSERT_TRUE(parent && child);
    // Resolved now; a tag the child lacks means the child as a whole.
    Attacher* a = MakeAttacher(1, kChild, "nosuchtag", kParent, "r_handTAG");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetChild(), child);
    EXPECT_EQ(a->GetParent(), parent);
    EXPECT_EQ(a->GetChildFrame(), FrameQuery{Entity::FRAMEQUERY_OWN});
    FrameQuery hand = 0;
    // The expected frame is asked of the parent itself, so the test does not depend on where the
    // model keeps that tag.
    parent->QueryFrame(hand, "r_handTAG");
    EXPECT_EQ(a->GetParentFrame(), hand);
    EXPECT_FALSE(a->IsLinkedToMsg(iMsgPostSpawnInitialize)) << "resolved once";

    // From unbound, the four messages give bound, unbound, bound, unbound: toggle looks at the
    // child's present binding.
    Send(attach);
    EXPECT_EQ(child->GetBindParent(), parent);
    Send(toggle);
    EXPECT_FALSE(child->HasBindParent());
    Send(toggle);
    EXPECT_EQ(child->GetBindParent(), parent);
    Send(detach);
    EXPECT_FALSE(child->HasBindParent());
    // Attach over another parent replaces it.
    Entity* other = Make(3);
    ASSERT_NE(other, nullptr);
    // Bound by hand to a third entity, so the attach below meets a binding that the attacher did
    // not make.
    child->SetBindParent(other, Entity::FRAMEQUERY_OWN, Entity::FRAMEQUERY_OWN);
    Send(attach);
    EXPECT_EQ(child->GetBindParent(), parent);
}

TEST_F(AttacherTest, MissingEntitiesLeaveTheMessagesIdle) {
    Entity* child = Make(2);
    ASSERT_NE(child, nullptr);
    // A null parent GUID names nothing; the parent is never looked for.
    Attacher* a = MakeAttacher(1, kChild, "", Guid(0, 0, 0, 0), "");
    ASSERT_NE(a, nullptr);
    // The child is resolved even though the parent is not; each side is looked up by itself.
    EXPECT_EQ(a->GetChild(), child);
    EXPECT_EQ(a->GetParent(), nullptr);
    Send(attach);
    Send(toggle);  // unbound, no parent: nothing
    EXPECT_FALSE(child->HasBindParent());
    // Bound elsewhere, the toggle unbinds even without a parent.
    Entity* other = Make(3);
    ASSERT_NE(other, nullptr);
    child->SetBindParent(other, Entity::FRAMEQUERY_OWN, Entity::FRAMEQUERY_OWN);
    Send(toggle);
    EXPECT_FALSE(child->HasBindParent());
    // A child GUID that names no entity.
    Attacher* none = MakeAttacher(2, Guid(0xE, 0, 0, 77), "", kParent, "");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetChild(), nullptr);
    // Nothing is left to compare here: the test passes if the message gets through an attacher
    // that has no child.
    Send(attach);
}

}  // namespace
