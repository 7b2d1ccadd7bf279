#include "framework/toolkits/groupmanager/groupmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/core/entity/entityfixture.h"

namespace {

using test::EntityTest;
using GroupManagerTest = EntityTest;

TEST_F(GroupManagerTest, BadHandlesAndSecondJoinsAssertAndChangeNothing) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    const uint64_t before = e->GetGroupMask();
    test::RecordingAssertHandler asserts;
    for (int32_t handle : {-1, 64, int32_t{Entity::GROUP_ENTITY}}) groups->AddToGroup(e, handle);
    EXPECT_EQ(asserts.Expressions(),
              (std::vector<std::string>{"groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS",
                                        "groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS",
                                        "!IsGroupMember(entity, groupHandle)"}));
    EXPECT_EQ(e->GetGroupMask(), before);
    EXPECT_EQ(groups->GetGroupMembers(Entity::GROUP_ENTITY).size(), 1u);
    EXPECT_TRUE(groups->GetGroupMembers(64).empty());

    groups->RemoveFromAllGroups(e);
    groups->RemoveFromAllGroups(e);  // in no group: nothing to do
    for (int32_t handle = 0; handle < GroupManager::MAX_NUM_GROUPS; ++handle)
        EXPECT_FALSE(groups->IsGroupMember(e, handle)) << handle;
    EXPECT_TRUE(groups->GetGroupMembers(Entity::GROUP_ENTITY).empty());
}

}  // namespace
