#include "vandre/src/plcore/qvlink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The link sits after other fields, so finding the owner needs its offset.
struct Member {
    char name;
    QvLink link;
};

std::string Walk(QvLink* head) {
    std::string names;
    for (QvLink* at = head->next; at != head; at = at->next) names += QvLinkOwner(at, &Member::link)->name;
    return names;
}

TEST(QvLink, MembersRunNewestFirstAndARemovedLinkHasNullEnds) {
    QvLink head;
    QvLinkInitHead(&head);
    EXPECT_TRUE(QvLinkListEmpty(&head));
    Member a{'a', {}}, b{'b', {}}, c{'c', {}};
    QvLinkClear(&a.link);
    EXPECT_FALSE(QvLinkInList(&a.link));
    for (Member* m : {&a, &b, &c}) QvLinkAddHead(&head, &m->link);
    EXPECT_EQ(Walk(&head), "cba");
    EXPECT_TRUE(QvLinkInList(&b.link));

    QvLinkRemove(&b.link);
    EXPECT_EQ(Walk(&head), "ca");
    EXPECT_EQ(b.link.next, nullptr);
    EXPECT_EQ(b.link.prev, nullptr);
    EXPECT_FALSE(QvLinkInList(&b.link));
    // A second removal of a link in no list touches nothing.
    QvLinkRemove(&b.link);
    EXPECT_EQ(Walk(&head), "ca");

    QvLinkRemove(&c.link);
    QvLinkRemove(&a.link);
    EXPECT_TRUE(QvLinkListEmpty(&head));
    EXPECT_EQ(head.prev, &head);
}

}  // namespace
