/*
 * Puts the containers, pointer helpers, functors and allocator adapter through normal use, then
 * through misuse and refused memory, checking that a failed call leaves the structure as it was.
 * Small subclasses expose protected state, so the tests can check blocks, tree shape and ring
 * slots as well as results. A recording allocator logs requests, frees and references and can be
 * told to refuse, while a recording assert handler collects the expressions that failed. Expected
 * reports pass through test::Reported, because the library's assertions follow the build's
 * configuration and may report nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "common/avlmap.h"
#include "common/functor.h"
#include "common/hashtable.h"
#include "common/linkedlist.h"
#include "common/queue.h"
#include "common/recoverptr.h"
#include "common/safeptr.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using TestAllocator = test::RecordingAllocator;

// Counts live instances, so a destroyed (or leaked) object shows.
struct Tracked {
    // Shared by all tests in the process, so a test that relies on the count sets it to zero
    // before creating its first object.
    static int live;
    int id;
    explicit Tracked(int i) : id(i) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// ---------------------------------------------------------------- HashTable

class InspectableHashTable : public HashTable<Tracked> {
public:
    using HashTable<Tracked>::HashTable;
    // Walks the table's own chain of entry blocks, since the number of blocks shows when the pool
    // grew and when it gave its memory back.
    int Blocks() const {
        int n = 0;
        for (Block* b = m_pBlocks; b != nullptr; b = b->pNext) ++n;
        return n;
    }
    bool HasBins() const { return m_bins != nullptr; }
};

// The tests pass their keys to Add explicitly, such as 7 for the object with id 1, so lookups do
// not depend on this result. The constructor still wants a function and asserts on null.
uint32_t HashById(const Tracked* t) { return static_cast<uint32_t>(t->id); }

TEST(HashTableTest, AddResultsAndOwnership) {
    Tracked::live = 0;
    {
        InspectableHashTable table(113, HashById);
        Tracked* first = new Tracked(1);
        Tracked* rival = new Tracked(2);
        Tracked* ownedRival = new Tracked(3);
        Tracked kept(4);

        EXPECT_EQ(table.Add(7, first, true), InspectableHashTable::ADD_OK);
        // The same object again changes nothing, even when owned.
        EXPECT_EQ(table.Add(7, first, true), InspectableHashTable::ADD_ALREADY_PRESENT);
        EXPECT_EQ(table.GetNumEntries(), 1u);
        // Three objects on the heap and kept on the stack. A second owned Add of the same object
        // must not count as a rival, or first would be destroyed while the table still points to
        // it.
        EXPECT_EQ(Tracked::live, 4);
        // Another object under the key: not owned is left alone, owned is destroyed.
        EXPECT_EQ(table.Add(7, rival, false), InspectableHashTable::ADD_KEY_IN_USE);
        EXPECT_EQ(Tracked::live, 4);
        // Passing true hands the object over whatever the result, so ownedRival is gone after this
        // call and must not be used, although the table never held it.
        EXPECT_EQ(table.Add(7, ownedRival, true), InspectableHashTable::ADD_KEY_IN_USE);
        EXPECT_EQ(Tracked::live, 3);
        EXPECT_EQ(table.Find(7), first);

        // 7 and 7 + 113 share a bin.
        EXPECT_EQ(table.Add(7 + 113, &kept), InspectableHashTable::ADD_OK);  // not owned
        EXPECT_EQ(table.Find(7 + 113), &kept);
        EXPECT_EQ(table.Find(7 + 226), nullptr);

        EXPECT_EQ(table.Remove(7), InspectableHashTable::REM_OK);  // owned: destroyed
        // The two left are rival, which the table never took, and kept, which it only points to.
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(table.Remove(7), InspectableHashTable::REM_NOT_FOUND);
        EXPECT_EQ(table.Find(7), nullptr);
        EXPECT_EQ(table.Find(7 + 113), &kept);
        EXPECT_EQ(table.Remove(7 + 113), InspectableHashTable::REM_OK);  // not owned: kept
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_TRUE(table.IsEmpty());
        // Added as not owned and refused, so it is still the test's to free.
        delete rival;
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(HashTableTest, EntriesComeFromBlocksOf52AndAreReused) {
    Tracked::live = 0;
    // Five bins for 53 entries force several keys into one bin, so the finds and removes below
    // have to walk chains. The number of bins does not limit the number of entries.
    InspectableHashTable table(5, HashById);
    std::vector<Tracked*> objects;
    for (int i = 0; i < 53; ++i) objects.push_back(new Tracked(i));

    // Blocks are made on demand: an unused table has none, the first 52 entries fill one, and the
    // 53rd needs a second.
    EXPECT_EQ(table.Blocks(), 0);
    for (int i = 0; i < 52; ++i) ASSERT_EQ(table.Add(i, objects[i], true), 0);
    EXPECT_EQ(table.Blocks(), 1);
    ASSERT_EQ(table.Add(52, objects[52], true), 0);
    EXPECT_EQ(table.Blocks(), 2);

    // Removed entries go back to the pool, not to the heap.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(table.Remove(i), 0);
    // The new keys 100 to 109 stay clear of the surviving 10 to 52. Ten entries out and ten in
    // bring the count back to 53.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(table.Add(100 + i, new Tracked(i), true), 0);
    EXPECT_EQ(table.Blocks(), 2);
    EXPECT_EQ(table.GetNumEntries(), 53u);
    for (int i = 10; i < 53; ++i) EXPECT_EQ(table.Find(i), objects[i]);

    // Clear destroys the owned objects and returns every block; the table stays usable.
    table.Clear();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(table.Blocks(), 0);
    EXPECT_TRUE(table.IsEmpty());
    Tracked again(1);
    EXPECT_EQ(table.Add(1, &again, false), 0);
    EXPECT_EQ(table.Find(1), &again);
    // again was declared after the table and so is destroyed before it. Clearing here drops the
    // entry while its object still exists.
    table.Clear();
}

TEST(HashTableTest, RefusesWhatItCannotHold) {
    test::RecordingAssertHandler handler;
    Tracked::live = 0;
    {
        InspectableHashTable table(113, HashById);
        EXPECT_EQ(table.Add(1, nullptr, false), InspectableHashTable::ADD_FAILED);
        EXPECT_EQ(handler.Expressions(), test::Reported({"pObj"}));
        EXPECT_TRUE(table.IsEmpty());
    }
    handler.reports.clear();
    {
        // No bins: every operation answers as for an empty table.
        InspectableHashTable table(0, nullptr);
        // The constructor reports both bad arguments and still leaves an object that can be called
        // and destroyed.
        EXPECT_EQ(handler.Expressions(), test::Reported({"m_hashFunc", "m_numBins > 0"}));
        EXPECT_EQ(table.Add(1, new Tracked(1), true), InspectableHashTable::ADD_FAILED);
        EXPECT_EQ(Tracked::live, 0);  // handed over, so destroyed
        EXPECT_EQ(table.Find(1), nullptr);
        EXPECT_EQ(table.Remove(1), InspectableHashTable::REM_NOT_FOUND);
    }
    handler.reports.clear();
    {
        // Bins its allocator refuses, and bins no 32-bit request can hold,
        // which are refused without asking.
        test::RecordingAllocator refusing;
        refusing.refuse = true;
        // 113 pointers fit a 32-bit byte count, so the allocator is asked once and refuses.
        // 0xFFFFFFFF pointers would overflow that count and could wrap to a small request, so the
        // table gives up before asking.
        for (uint32_t bins : {113u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(bins);
            handler.reports.clear();
            // The allocator keeps its log over both passes, so each pass counts only the requests
            // made after this point.
            const size_t asked = refusing.sizes.size();
            InspectableHashTable table(bins, HashById, &refusing);
            EXPECT_FALSE(table.HasBins());
            EXPECT_EQ(handler.Expressions(), test::Reported({"m_bins"}));
            EXPECT_EQ(refusing.sizes.size() - asked, bins == 113u ? 1u : 0u);
            Tracked t(1);
            EXPECT_EQ(table.Add(1, &t, false), InspectableHashTable::ADD_FAILED);
            EXPECT_EQ(table.Find(1), nullptr);
        }
        EXPECT_EQ(refusing.sizes.front(), 113u * sizeof(void*));
    }
    handler.reports.clear();
    {
        // Its first entry block refused: the add fails and an owned object
        // goes; the bins and the next block come from the same allocator and
        // go back to it.
        test::RecordingAllocator allocator;
        // Requests are counted from 0: the bins are request 0 and are served, and from request 1,
        // the first entry block, on the allocator refuses.
        allocator.refuseFrom = 1;
        {
            InspectableHashTable table(113, HashById, &allocator);
            ASSERT_TRUE(table.HasBins());
            EXPECT_EQ(table.Add(1, new Tracked(1), true), InspectableHashTable::ADD_FAILED);
            EXPECT_EQ(Tracked::live, 0);
            EXPECT_EQ(handler.Expressions(), test::Reported({"pEntry"}));
            // Puts the limit out of reach, so the next Add gets its block. The failed attempt must
            // have left the table able to ask again.
            allocator.refuseFrom = SIZE_MAX;
            Tracked t(2);
            EXPECT_EQ(table.Add(2, &t, false), InspectableHashTable::ADD_OK);
            EXPECT_EQ(table.Find(2), &t);
            // One allocation for the bins and one for the entry block. The object t is the test's
            // own and does not come from here.
            EXPECT_EQ(allocator.live.size(), 2u);
            table.Clear();
            EXPECT_EQ(allocator.live.size(), 1u);  // the bins stay until the table goes
        }
        EXPECT_TRUE(allocator.live.empty());
    }
}

// ---------------------------------------------------------------- AvlMap

class InspectableAvlMap : public AvlMap<int> {
public:
    using AvlMap<int>::AvlMap;
    Node* Root() const { return m_pRoot; }

    // Checks order, parent links, heights and balance; gives the subtree height.
    int Check(const Node* n, const Node* parent, int64_t lo, int64_t hi) const {
        // An empty subtree counts as -1, so a leaf gets 1 + max(-1, -1) = 0, the height the map
        // stores for it.
        if (n == nullptr) return -1;
        EXPECT_EQ(n->m_pParent, parent);
        EXPECT_GT(n->m_key, lo);
        EXPECT_LT(n->m_key, hi);
        // Each step down narrows the open interval: the left subtree must stay below this key and
        // the right one above it. This catches a key that suits its parent but lies on the wrong
        // side of a higher node.
        int l = Check(n->m_pLeft, n, lo, n->m_key);
        int r = Check(n->m_pRight, n, n->m_key, hi);
        EXPECT_LE(l - r, 1);
        EXPECT_GE(l - r, -1);
        EXPECT_EQ(n->m_height, 1 + (l > r ? l : r));
        return n->m_height;
    }
    // The limits are 64 bits wide so that they lie outside the 32-bit keys the tests use, and even
    // the smallest or largest of those passes the strict comparisons.
    void Validate() const { Check(m_pRoot, nullptr, INT64_MIN, INT64_MAX); }
};

TEST(AvlMapTest, AscendingInsertsRotateAndEqualKeyReplaces) {
    InspectableAvlMap map;
    map.Insert(1, 10);
    map.Insert(2, 20);
    map.Insert(3, 30);
    ASSERT_NE(map.Root(), nullptr);
    // Inserted in order, 1, 2, 3 would form a chain. At node 1 the left height is -1 and the right
    // is 1, a difference of 2, so a left rotation lifts 2 to the root with two leaves of height 0.
    EXPECT_EQ(map.Root()->m_key, 2);
    EXPECT_EQ(map.Root()->m_height, 1);
    EXPECT_EQ(map.Root()->m_pLeft->m_height, 0);
    map.Validate();

    auto* node = map.Insert(3, 33);
    // The value is replaced inside the existing node, so the node pointer stays the same and the
    // size stays 3.
    EXPECT_EQ(node, map.Find(3).GetNode());
    EXPECT_EQ(map.Size(), 3u);
    EXPECT_EQ(*map.Find(3), 33);
    EXPECT_TRUE(map.Find(4) == map.end());
}

TEST(AvlMapTest, MatchesOrderedMapUnderMixedInsertsAndErases) {
    InspectableAvlMap map;
    std::map<int32_t, int> model;
    // A fixed seed makes a failing sequence repeat exactly. The generator drops its low 8 bits
    // because in one with a power-of-two modulus these have very short periods, which would show
    // in the remainders taken below.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        // Keys on both sides of zero: they compare as signed numbers.
        int32_t key = static_cast<int32_t>(next() % 400) - 200;
        if (next() % 3 != 0) {
            ASSERT_NE(map.Insert(key, round), nullptr);
            model[key] = round;
        } else {
            // The key may well be absent. The map then has to answer false just as the model's
            // erase count of 0 does.
            EXPECT_EQ(map.Erase(key), model.erase(key) == 1);
        }
        // A check walks the whole tree, so it runs on rounds 0, 97, 194 and so on, and once more
        // after the loop.
        if (round % 97 == 0) map.Validate();
    }
    map.Validate();
    ASSERT_EQ(map.Size(), model.size());
    auto m = model.begin();
    // Both containers are walked in step, so this checks the iterator's ascending order as well as
    // the contents.
    for (auto it = map.begin(); it != map.end(); ++it, ++m) {
        ASSERT_NE(m, model.end());
        EXPECT_EQ(it.GetKey(), m->first);
        EXPECT_EQ(*it, m->second);
    }
    EXPECT_EQ(m, model.end());
    // Erase everything, rebalancing all the way.
    for (const auto& kv : model) ASSERT_TRUE(map.Erase(kv.first));
    // The erase loop runs over the model and not over the map, so no iterator points into the tree
    // that is being changed.
    EXPECT_EQ(map.Root(), nullptr);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_FALSE(map.Erase(0));
}

TEST(AvlMapTest, NodesComeFromItsAllocatorWithACopiedChain) {
    TestAllocator allocator;
    {
        AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16);
        InspectableAvlMap map(&allocator, &align);
        EXPECT_EQ(allocator.refs, 1u);
        // Taken after construction, so that only Insert is measured: one request, of the size of
        // one node.
        size_t before = allocator.sizes.size();
        map.Insert(5, 1);
        ASSERT_EQ(allocator.sizes.size(), before + 1);
        EXPECT_EQ(allocator.sizes.back(), sizeof(InspectableAvlMap::Node));
        // The map asks with its own copy of the chain, not the caller's record.
        EXPECT_NE(allocator.heads.back(), &align);
        EXPECT_EQ(allocator.chains.back(),
                  (std::vector<std::pair<uint32_t, uintptr_t>>{{2u, 16u}}));
        map.Insert(6, 2);
        EXPECT_TRUE(map.Erase(5));
        // The map frees a node with size 0, so an allocator serving it must be able to find the
        // block's size by itself.
        EXPECT_EQ(allocator.freeSizes.back(), 0u);
    }
    // The last node and the chain copy went back; the reference was released.
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.refs, 0u);
}

TEST(AvlMapTest, RefusedNodeLeavesTheMapAsItWas) {
    test::RecordingAssertHandler handler;
    TestAllocator allocator;
    InspectableAvlMap map(&allocator);
    map.Insert(1, 1);
    map.Insert(2, 2);
    allocator.refuse = true;
    EXPECT_EQ(map.Insert(3, 3), nullptr);
    EXPECT_EQ(handler.Expressions(), test::Reported({"pNodeMem"}));
    // The new node is obtained before anything is linked, or at least a refusal leaves no trace:
    // size, order and balance are as after the second insert.
    EXPECT_EQ(map.Size(), 2u);
    EXPECT_TRUE(map.Find(3) == map.end());
    map.Validate();
    // An existing key still takes its new value without a node.
    EXPECT_NE(map.Insert(2, 22), nullptr);
    EXPECT_EQ(*map.Find(2), 22);

    // The same refusal with no root yet: the first insert must not leave a root behind.
    InspectableAvlMap empty(&allocator);
    EXPECT_EQ(empty.Insert(1, 1), nullptr);
    EXPECT_EQ(empty.Root(), nullptr);
    EXPECT_TRUE(empty.begin() == empty.end());
}

// ---------------------------------------------------------------- Queue

// An element whose array storage is always refused, as by a heap with
// nothing left: the queue allocates through the element type's nothrow
// array allocation, so this is where a test can make it fail.
struct Unplaceable {
    int v = 0;
    // It has to be noexcept: only then does the new expression test the result for null and skip
    // the constructors. Otherwise it would construct elements at a null address.
    static void* operator new[](size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete[](void*) noexcept {}
};

class InspectableQueue : public Queue<int> {
public:
    using Queue<int>::Queue;
    // Reads the raw array without the ring's wrapping, so a test can see where an element was
    // really stored.
    int Slot(int i) const { return m_arr[i]; }
    bool HasStorage() const { return m_arr != nullptr; }
};

TEST(QueueTest, RingOfThreeWrapsAndRefusesWhenFull) {
    test::RecordingAssertHandler handler;
    InspectableQueue queue(3);
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push(1));
    EXPECT_TRUE(queue.Push(2));
    EXPECT_TRUE(queue.Push(3));
    EXPECT_TRUE(handler.reports.empty());

    EXPECT_FALSE(queue.Push(4));
    EXPECT_EQ(handler.Expressions(), test::Reported({"m_size < m_maxsize"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.Slot(i), i + 1);  // nothing overwritten

    int out = 0;
    EXPECT_TRUE(queue.Pop(out));
    EXPECT_EQ(out, 1);
    // The pop moved the head to slot 1 with two elements left, so the new one goes to (1 + 2) % 3
    // = 0, the slot just freed. Reading still gives 2, 3, 5.
    EXPECT_TRUE(queue.Push(5));
    EXPECT_EQ(queue.Slot(0), 5);
    for (int expected : {2, 3, 5}) {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_TRUE(queue.Empty());
}

TEST(QueueTest, PopOnEmptyAndQueuesWithoutStorageTouchNothing) {
    test::RecordingAssertHandler handler;
    InspectableQueue queue(2);
    // A value the queue never held, so a failed Pop that wrote to its output would show.
    int out = 77;
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out, 77);
    EXPECT_EQ(handler.Expressions(), test::Reported({"!Empty ()"}));

    handler.reports.clear();
    InspectableQueue none(0);
    EXPECT_FALSE(none.HasStorage());
    EXPECT_FALSE(none.Push(1));
    EXPECT_FALSE(none.Pop(out));
    EXPECT_EQ(out, 77);
    // Two reports each from the constructor, Push and Pop, in that order. Size 0 means both full
    // and empty, so either operation is refused before it reaches the null array.
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"maxsize > 0", "m_arr", "m_arr", "m_size < m_maxsize",
                                        "m_arr", "!Empty ()"}));

    // Storage the heap cannot give: the element's own array allocation refuses.
    handler.reports.clear();
    Queue<Unplaceable> refused(4);
    EXPECT_EQ(handler.Expressions(), test::Reported({"m_arr"}));
    // The capacity falls to 0 and not the 4 asked for, so the ordinary full and empty checks also
    // keep Push and Pop away from the missing storage.
    EXPECT_EQ(refused.Capacity(), 0);
    EXPECT_FALSE(refused.Push(Unplaceable{1}));
    Unplaceable held{77};
    EXPECT_FALSE(refused.Pop(held));
    EXPECT_EQ(held.v, 77);
    EXPECT_EQ(refused.At(0), nullptr);
}

// ---------------------------------------------------------------- DoubleInternalLinkedList

struct ListNode {
    int id;
    ListNode* next = nullptr;
    ListNode* prev = nullptr;
    explicit ListNode(int i) : id(i) {}
    // The list keeps its links inside the elements and reaches them through these four accessors.
    // It allocates nothing and owns no node, which is why the tests can link objects on the stack.
    ListNode* GetNext() const { return next; }
    ListNode* GetPrev() const { return prev; }
    void SetNext(ListNode* n) { next = n; }
    void SetPrev(ListNode* p) { prev = p; }
};

using NodeList = DoubleInternalLinkedList<ListNode>;

// Returns the ids from head to tail and checks the back links and the tail on the way, so each
// comparison with Ids tests the whole structure.
std::vector<int> Ids(const NodeList& list) {
    std::vector<int> ids;
    const ListNode* last = nullptr;
    for (ListNode* n = list.GetHead(); n != nullptr; n = n->next) {
        EXPECT_EQ(n->prev, last);  // back links agree with forward links
        last = n;
        ids.push_back(n->id);
    }
    EXPECT_EQ(list.GetTail(), last);
    return ids;
}

TEST(DoubleInternalLinkedListTest, LinksAndUnlinksAtEveryPosition) {
    NodeList list;
    ListNode a(1), b(2), c(3), d(4);
    list.PushBack(&b);
    list.PushFront(&a);
    list.PushBack(&d);
    list.InsertAfter(&c, &b);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3, 4}));
    // Find answers a position counted from 0, so the third node gives 2, and -1 means not in the
    // list.
    EXPECT_EQ(list.Find(&c), 2);
    EXPECT_EQ(list.Count(), 4u);

    list.Remove(&c);  // middle
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 4}));
    // A removed node must come out with both links null, since the list refuses to insert one that
    // still has any. This is what lets c go in again below.
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.prev, nullptr);
    EXPECT_EQ(list.Find(&c), -1);
    list.InsertAfter(&c, &d);  // after the tail: the tail moves
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 4, 3}));

    EXPECT_EQ(list.PopFront(), &a);
    EXPECT_EQ(a.next, nullptr);
    list.Remove(&c);  // tail
    list.Remove(&b);  // head
    EXPECT_EQ(Ids(list), std::vector<int>{4});
    list.Remove(&d);  // the only node empties both ends
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.PopFront(), nullptr);

    list.PushBack(&a);
    list.PushBack(&b);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // a pointed to b before the Clear, so this shows that Clear resets the links of the nodes and
    // not just the list's two ends.
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(b.prev, nullptr);
}

TEST(DoubleInternalLinkedListTest, MisuseLeavesTheListIntact) {
    test::RecordingAssertHandler handler;
    NodeList list;
    ListNode a(1), b(2), stranger(9);

    list.Remove(&a);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    // In a configuration without reports the vector is empty, so reading its first element has to
    // be compiled out there, not merely expected to differ.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "0 != mpHead");
        EXPECT_EQ(handler.reports[0].message,
                  "List is empty.  Check this with DoubleInternalLinkedList<T>::IsEmpty().");
    }

    list.PushBack(&a);
    list.PushBack(&b);
    handler.reports.clear();
    // A node with links is in some list already.
    list.PushFront(&b);
    list.PushBack(&a);
    // b is the tail and has only a previous link, a is the head and has only a next link, so each
    // push trips a different half of the test.
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"!pNodeToInsert->GetPrev()", "!pNodeToInsert->GetNext()"}));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));

    handler.reports.clear();
    // stranger has no links, so it could only be in the list as its head, and that comparison is
    // the one that fails.
    list.Remove(&stranger);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "mpHead == pNodeToRemove");
        EXPECT_EQ(handler.reports[0].message, "This node is not in the list");
    }
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));

    handler.reports.clear();
    list.InsertAfter(&stranger, nullptr);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "pNodeToInsertAfter");
        EXPECT_EQ(handler.reports[0].message, "Node to insert after is NULL");
    }
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));

    // The only node of a list has no links, but pushing it again would loop.
    NodeList single;
    ListNode only(5);
    single.PushBack(&only);
    handler.reports.clear();
    single.PushBack(&only);
    EXPECT_EQ(handler.reports.size(), test::Reported(1));
    EXPECT_EQ(Ids(single), std::vector<int>{5});
    // The nodes were declared after their lists and are destroyed first, so both lists let go of
    // them while they still exist.
    single.Clear();
    list.Clear();
}

// ---------------------------------------------------------------- SafePtr

struct Target : SafePtrTarget {
    int value = 0;
};

// The target part lies behind another part, as in the framework's objects.
struct Padding {
    virtual ~Padding() = default;
    // Together with the virtual destructor this gives the first base a size, so the SafePtrTarget
    // part of Offset does not start at the object's own address.
    char bytes[24] = {};
};
struct Offset : Padding, SafePtrTarget {
    int value = 7;
};

TEST(SafePtrTest, TargetDeathEmptiesEveryPointer) {
    auto* target = new Target;
    SafePtr<Target> one(target);
    SafePtr<Target> two(one);
    std::vector<SafePtr<Target>> copies(3, one);
    EXPECT_EQ(two.Get(), target);
    EXPECT_EQ(copies[2]->value, 0);
    // The pointers know nothing of this delete. The target's destructor has to walk its list and
    // empty each of them, including the copies inside the vector.
    delete target;
    EXPECT_EQ(one.Get(), nullptr);
    EXPECT_EQ(two.Get(), nullptr);
    for (const auto& p : copies) EXPECT_EQ(static_cast<Target*>(p), nullptr);
    two = one;  // both empty: no list to touch
    EXPECT_EQ(two.GetTarget(), nullptr);
}

TEST(SafePtrTest, PointersJoinAndLeaveTheirTargetsLists) {
    Target a, b;
    SafePtr<Target> keep(&a);
    {
        SafePtr<Target> gone(&a);
        // A new pointer goes in at the front, so the list's first element is the latest to join,
        // with keep behind it.
        EXPECT_EQ(a.GetSafePtrList(), &gone);
    }
    // The survivor is the whole list.
    EXPECT_EQ(a.GetSafePtrList(), &keep);

    keep = &b;  // re-pointing leaves a's list for b's
    EXPECT_EQ(a.GetSafePtrList(), nullptr);
    EXPECT_EQ(b.GetSafePtrList(), &keep);
    auto& same = keep;  // through a reference: the self-assignment is the point
    keep = same;        // self-assignment changes nothing
    EXPECT_EQ(b.GetSafePtrList(), &keep);
    EXPECT_TRUE(keep == &b);

    // A copy of an object is a new target: the pointers stay with the original.
    Target copy(b);
    EXPECT_EQ(copy.GetSafePtrList(), nullptr);
    EXPECT_EQ(keep.Get(), &b);

    keep.Clear();
    EXPECT_EQ(b.GetSafePtrList(), nullptr);
    keep.Release();  // releasing an empty one does nothing
    EXPECT_EQ(keep.Get(), nullptr);
}

TEST(SafePtrTest, TypedPointerConvertsAcrossThePartsOffset) {
    Offset obj;
    SafePtr<Offset> p(&obj);
    // Compared as void pointers on purpose: typed ones would be converted to a common type, offset
    // included, and compare equal.
    EXPECT_NE(static_cast<void*>(p.GetTarget()), static_cast<void*>(&obj));
    EXPECT_EQ(p.Get(), &obj);
    EXPECT_EQ(p->value, 7);
    SafePtr<Offset> empty(nullptr);
    // Null needs its own path in both directions, since adding or subtracting the part's offset
    // would turn it into a bad non-null address.
    EXPECT_EQ(empty.GetTarget(), nullptr);
    EXPECT_EQ(empty.Get(), nullptr);
}

TEST(SafePtrTest, RemovingAStrangerLeavesTheListIntact) {
    test::RecordingAssertHandler handler;
    Target t;
    SafePtr<Target> member(&t);
    SafePtrBase stranger;
    t.RemoveSafePtr(&stranger);
    // The walk along the list ends without meeting stranger. It has to stop there with a report
    // and leave member linked.
    EXPECT_EQ(handler.Expressions(), test::Reported({"pIter->m_pNext == pBase"}));
    EXPECT_EQ(t.GetSafePtrList(), &member);
}

// ---------------------------------------------------------------- Singleton

class Manager : public Singleton<Manager> {
public:
    int value = 3;
};

TEST(SingletonTest, RegistersOneInstanceAtATime) {
    test::RecordingAssertHandler handler;
    EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
    {
        Manager first;
        EXPECT_EQ(&Manager::GetSingleton(), &first);
        EXPECT_EQ(Manager::GetSingletonPtr(), &first);
        EXPECT_TRUE(handler.reports.empty());
        {
            Manager second;
            EXPECT_EQ(handler.Expressions(), test::Reported({"!s_pSingleton"}));
            // The assertion does not prevent the registration: the later instance takes the slot
            // from the first.
            EXPECT_EQ(Manager::GetSingletonPtr(), &second);
        }
        // The destructor of second empties the slot and does not bring first back, although first
        // is still alive.
        EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
        handler.reports.clear();
    }
    // The first one died with none registered.
    EXPECT_EQ(handler.Expressions(), test::Reported({"s_pSingleton"}));
    EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
}

// ---------------------------------------------------------------- RecoverPtr

TEST(RecoverPtrTest, OffsetsRoundTripAndNullStaysNull) {
    // The array itself starts on 16 bytes, so offset 48, a multiple of 16, also gives an address
    // that meets the alignment asked for below.
    alignas(16) uint8_t image[64] = {};
    // Offset 0 stands for null in both directions, so an object at the very start of an image
    // cannot be referred to: its offset would come back as null.
    EXPECT_EQ(RecoverPtr::ToOffset(nullptr, image), 0u);
    EXPECT_EQ(RecoverPtr::ToOffset(image + 40, image), 40u);

    ImageView view(image, sizeof(image));
    EXPECT_EQ(RecoverPtr::Recover(0, view), nullptr);
    EXPECT_EQ(RecoverPtr::Recover(40, view), image + 40);
    EXPECT_EQ(RecoverPtr::Recover(48, view, 16, 16), image + 48);

    // Five bytes, so the terminator is copied along with the four letters. RecoverText needs to
    // find it inside the image.
    std::memcpy(image + 20, "name", 5);
    EXPECT_STREQ(RecoverPtr::RecoverText(20, view), "name");
    EXPECT_EQ(RecoverPtr::RecoverText(0, view), nullptr);
}

TEST(RecoverPtrTest, BadOffsetsGiveNullWithAnAssertion) {
    test::RecordingAssertHandler handler;
    alignas(16) uint8_t image[64] = {};
    ImageView view(image, sizeof(image));
    struct Case {
        uint32_t offset, length, alignment;
    };
    // The image has 64 bytes. 60 + 8 = 68 runs past it, and 0xFFFFFFF0 + 32 would be 16 in 32 bits
    // and seem to fit, so the sum must not be formed that way. 18 leaves 2 when divided by 4.
    const Case cases[] = {
        {64, 1, 1},           // one past the end
        {60, 8, 1},           // starts inside, runs past the end
        {0xFFFFFFF0u, 32, 1}, // offset + length wraps in 32 bits
        {18, 4, 4},           // misaligned
    };
    for (const Case& c : cases) {
        handler.reports.clear();
        EXPECT_EQ(RecoverPtr::Recover(c.offset, view, c.length, c.alignment), nullptr)
            << c.offset;
        EXPECT_EQ(handler.reports.size(), test::Reported(1)) << c.offset;
    }
    // A default view has no bytes, so even a small offset lies outside it.
    EXPECT_EQ(RecoverPtr::Recover(4, ImageView()), nullptr);

    // A text without its terminator inside the image.
    std::memset(image + 56, 'x', 8);
    handler.reports.clear();
    // Bytes 56 to 63 are all 'x', so the search reaches the end of the image without a terminator
    // and must stop there. Offset 200 already starts outside.
    EXPECT_EQ(RecoverPtr::RecoverText(56, view), nullptr);
    EXPECT_EQ(RecoverPtr::RecoverText(200, view), nullptr);
    EXPECT_EQ(handler.reports.size(), test::Reported(2));

    handler.reports.clear();
    // The pointer lies 8 bytes before the base. As an unsigned offset that would be a huge number,
    // so the answer is 0, the same as for null.
    EXPECT_EQ(RecoverPtr::ToOffset(image, image + 8), 0u);
    EXPECT_EQ(handler.Expressions(), test::Reported({"ptrToOffset >= ptrBase"}));
}

// ---------------------------------------------------------------- Functors

class Counter {
public:
    int total = 0;
    virtual ~Counter() = default;
    void Bump() { ++total; }
    bool Named(const char* name) { return std::strcmp(name, "map") == 0; }
    int Add2(int a, int b) { return total += a + b; }
    int Add3(int a, int b, int c) const { return a + b + c + total; }
    virtual int Virt() { return 1; }
};
class Derived : public Counter {
public:
    int Virt() override { return 2; }
};

bool g_called = false;
// The assignment is also the return value, so one call both leaves its mark and answers true.
bool Plain() { return g_called = true; }

TEST(FunctorTest, CallsTheBoundMethodOrFunction) {
    Counter c;
    VoidFunctor<> bump(&c, &Counter::Bump);
    bump();
    bump();
    EXPECT_EQ(c.total, 2);

    UnaryFunctor<bool, const char*> named(&c, &Counter::Named);
    EXPECT_TRUE(named("map"));
    EXPECT_FALSE(named("menu"));

    BinaryFunctor<int, int, int> add2(&c, &Counter::Add2);
    // The calls build on each other through total: two bumps made it 2, so 2 + 3 + 4 = 9, and add3
    // then gives 1 + 2 + 3 + 9 = 15.
    EXPECT_EQ(add2(3, 4), 9);
    const Counter& cc = c;
    TernaryFunctor<int, int, int, int> add3(&cc, &Counter::Add3);
    EXPECT_EQ(add3(1, 2, 3), 15);

    // A virtual method dispatches on the bound object.
    Derived d;
    // The object is bound as its base type and the method is named through the base, so the 2 can
    // only come from virtual dispatch at the call.
    VoidFunctor<int> virt(static_cast<Counter*>(&d), &Counter::Virt);
    EXPECT_EQ(virt(), 2);

    VoidFunctor<bool> plain(&Plain);
    EXPECT_TRUE(static_cast<bool>(plain));
    EXPECT_TRUE(plain());
    EXPECT_TRUE(g_called);
}

TEST(FunctorTest, UnboundFunctorCallsNothing) {
    test::RecordingAssertHandler handler;
    VoidFunctor<bool> empty;
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_FALSE(empty());
    VoidFunctor<bool> nullFunction(static_cast<bool (*)()>(nullptr));
    EXPECT_FALSE(nullFunction());
    // A valid method with a null object counts as unbound, so the call gives the zero value of the
    // return type and Add2 never runs.
    BinaryFunctor<int, int, int> noObject(static_cast<Counter*>(nullptr), &Counter::Add2);
    EXPECT_FALSE(static_cast<bool>(noObject));
    EXPECT_EQ(noObject(1, 2), 0);
    // One report for each of the three calls. Converting a functor to bool only asks whether it is
    // bound and reports nothing.
    EXPECT_EQ(handler.reports.size(), test::Reported(3));

    // Emptying a bound functor by assignment.
    Counter c;
    VoidFunctor<> bump(&c, &Counter::Bump);
    EXPECT_TRUE(static_cast<bool>(bump));
    bump = VoidFunctor<>();
    EXPECT_FALSE(static_cast<bool>(bump));
}

// ---------------------------------------------------------------- StlIAllocatorAdapter

TEST(StlIAllocatorAdapterTest, ContainersAllocateThroughTheAllocator) {
    TestAllocator allocator;
    {
        AllocParam name(Zu::Allocator::ALLOC_PARAM_NAME, "nodes");
        AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 8);
        AllocParam& chain = name.Chain(align);  // align, name
        StlIAllocatorAdapter<int> adapter(&allocator, &chain);
        EXPECT_EQ(allocator.refs, 1u);

        std::vector<int, StlIAllocatorAdapter<int>> vec(adapter);
        vec.push_back(1);
        // An empty vector makes room for a single element on its first push, so the request is one
        // int.
        EXPECT_EQ(allocator.sizes.back(), sizeof(int));
        EXPECT_NE(allocator.heads.back(), &chain);  // the adapter's own copy
        EXPECT_EQ(allocator.chains.back(),
                  (std::vector<std::pair<uint32_t, uintptr_t>>{
                      {2u, 8u}, {1u, reinterpret_cast<uintptr_t>("nodes")}}));

        // Rebound copies (the list's nodes) share the allocator and the chain.
        std::list<int, StlIAllocatorAdapter<int>> list(adapter);
        list.push_back(5);
        EXPECT_EQ(allocator.chains.back().size(), 2u);
        // The adapter and the copies inside both containers each hold a reference. How many copies
        // a container keeps is up to the standard library, hence a lower bound and not an exact
        // count.
        EXPECT_GT(allocator.refs, 2u);

        std::map<int, int, std::less<int>, StlIAllocatorAdapter<std::pair<const int, int>>> map{
            StlIAllocatorAdapter<std::pair<const int, int>>(adapter)};
        map[3] = 4;
        EXPECT_EQ(map.at(3), 4);

        StlIAllocatorAdapter<double> other(&allocator);
        // Equality looks only at the allocator behind the adapter: these two differ in element
        // type and in chain, yet either could free what the other allocated.
        EXPECT_TRUE(adapter == other);
        TestAllocator second;
        StlIAllocatorAdapter<int> elsewhere(&second);
        EXPECT_TRUE(adapter != elsewhere);

        size_t frees = allocator.freeSizes.size();
        // The vector has room for one element, so the second push moves to a larger block and
        // frees the old one. The first free logged after the mark is that block, with the size of
        // one int.
        vec.push_back(2);  // grows: the old block goes back with its size
        ASSERT_GT(allocator.freeSizes.size(), frees);
        EXPECT_EQ(allocator.freeSizes[frees], sizeof(int));

        // Without a chain every request carries one empty record.
        std::vector<int, StlIAllocatorAdapter<int>> plain{StlIAllocatorAdapter<int>(&allocator)};
        plain.push_back(1);
        EXPECT_EQ(allocator.chains.back(),
                  (std::vector<std::pair<uint32_t, uintptr_t>>{{0u, 0u}}));
    }
    // Checked outside the inner scope, once the containers and adapters are gone and have dropped
    // their references.
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(StlIAllocatorAdapterTest, RefusalThrowsAndLeavesTheContainerAsItWas) {
    test::RecordingAssertHandler handler;
    TestAllocator allocator;
    StlIAllocatorAdapter<int> adapter(&allocator);
    std::vector<int, StlIAllocatorAdapter<int>> vec(adapter);
    vec.push_back(1);
    allocator.refuse = true;
    // Standard containers do not test for null, so the adapter has to turn a refusal into an
    // exception. The vector asks for the larger block before it gives up the old one, so the first
    // element survives.
    EXPECT_THROW(vec.push_back(2), std::bad_alloc);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0], 1);

    StlIAllocatorAdapter<int> none(nullptr);
    EXPECT_THROW(none.allocate(1), std::bad_alloc);
    // Both reports come from the adapter without an allocator, one from its constructor and one
    // from allocate. The refusal further up adds none, as running out of memory is signalled by
    // the exception alone.
    EXPECT_EQ(handler.Expressions(), test::Reported({"pAllocator", "m_pAllocator"}));
}

}  // namespace
