/*
 * Keeps a search tree in which the two subtrees of a node differ in height by at most one, so a
 * lookup walks a logarithmic path. Insert descends recursively and repairs each level on the way
 * back up; Erase unlinks a node and lets Rebalance climb from the lowest change to the root. Both
 * use rotations, which go through ReplaceChild to keep parent links and the root pointer right.
 * Nodes are relinked, never copied, so an iterator stays valid until its own key is erased or the
 * map is emptied.
 */
#pragma once

// An AVL tree map from signed 32-bit keys to values. Nodes come from the
// allocator the map was built over, with a private copy of its parameter chain.

#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/allocator.h"
#include "common/assert.h"

template <typename V>
class AvlMap {
public:
    struct Node {
        int32_t m_height;  // a leaf is 0; an absent child counts as -1
        Node* m_pParent;
        Node* m_pLeft;
        Node* m_pRight;
        int32_t m_key;
        V m_value;

        Node(int32_t key, const V& value, Node* pParent)
            : m_height(0), m_pParent(pParent), m_pLeft(nullptr), m_pRight(nullptr), m_key(key),
              m_value(value) {}
    };

    class iterator {
    public:
        iterator() : m_pEntry(nullptr) {}
        explicit iterator(Node* pEntry) : m_pEntry(pEntry) {}

        V& operator*() const {
            ZU_ASSERT(m_pEntry);
            // There is no value to hand out; going on would read through null.
            if (m_pEntry == nullptr) std::abort();
            return m_pEntry->m_value;
        }
        V* operator->() const { return &**this; }

        // To the in-order successor; the end stays the end.
        iterator& operator++() {
            if (m_pEntry == nullptr) return *this;
            if (m_pEntry->m_pRight != nullptr) {
                // With a right subtree, the successor is that subtree's leftmost node.
                Node* pNode = m_pEntry->m_pRight;
                while (pNode->m_pLeft != nullptr) pNode = pNode->m_pLeft;
                m_pEntry = pNode;
                return *this;
            }
            // Otherwise it is the nearest ancestor with a larger key. From the largest key the
            // climb runs off the root and gives null, which equals end().
            Node* pNode = m_pEntry->m_pParent;
            while (pNode != nullptr && pNode->m_key < m_pEntry->m_key) pNode = pNode->m_pParent;
            m_pEntry = pNode;
            return *this;
        }

        int32_t GetKey() const {
            ZU_ASSERT(m_pEntry);
            // The end reads as key 0, which is also a legal key, so only a comparison with end()
            // tells the two apart.
            return m_pEntry ? m_pEntry->m_key : 0;
        }
        Node* GetNode() const { return m_pEntry; }

        bool operator==(const iterator& other) const { return m_pEntry == other.m_pEntry; }
        bool operator!=(const iterator& other) const { return m_pEntry != other.m_pEntry; }

    private:
        Node* m_pEntry;
    };

    explicit AvlMap(IAllocator* pAllocator = GetDefaultAllocator(), AllocParam* pParams = nullptr)
        : m_pRoot(nullptr), m_count(0), m_allocator(pParams, pAllocator) {}

    ~AvlMap() { Clear(); }

    // A member-wise copy would share the nodes and free them twice.
    AvlMap(const AvlMap&) = delete;
    AvlMap& operator=(const AvlMap&) = delete;

    iterator Find(int32_t key) const {
        Node* pNode = m_pRoot;
        while (pNode != nullptr && pNode->m_key != key)
            pNode = key < pNode->m_key ? pNode->m_pLeft : pNode->m_pRight;
        return iterator(pNode);
    }

    // The node that holds the key (an existing key takes the new value), or
    // null when no node could be allocated.
    Node* Insert(int32_t key, const V& value) {
        if (m_pRoot == nullptr) {
            m_pRoot = NewNode(key, value, nullptr);
            return m_pRoot;
        }
        return InsertBelow(m_pRoot, key, value);
    }

    bool Erase(int32_t key) {
        Node* pNode = Find(key).GetNode();
        if (pNode == nullptr) return false;
        Node* pLowest;  // the lowest node whose subtree changed
        if (pNode->m_pRight != nullptr) {
            Node* pNext = pNode->m_pRight;
            while (pNext->m_pLeft != nullptr) pNext = pNext->m_pLeft;
            if (pNext->m_pParent != pNode) {
                // Say 5 is erased, its right child is 8, 8's left child is 6 and 6's right child
                // is 7. The successor 6 leaves its place to 7, takes 8 as its right child and
                // moves to where 5 was. Rebalancing starts at 8, whose left side shrank.
                pLowest = pNext->m_pParent;
                pLowest->m_pLeft = pNext->m_pRight;
                if (pNext->m_pRight != nullptr) pNext->m_pRight->m_pParent = pLowest;
                pNext->m_pRight = pNode->m_pRight;
                pNode->m_pRight->m_pParent = pNext;
            } else {
                // The successor is the direct right child and keeps its own right subtree, so it
                // is itself the lowest changed node.
                pLowest = pNext;
            }
            // The successor was found by going left to the end, so its left link is free to take
            // this subtree.
            pNext->m_pLeft = pNode->m_pLeft;
            if (pNode->m_pLeft != nullptr) pNode->m_pLeft->m_pParent = pNext;
            ReplaceChild(pNode->m_pParent, pNode, pNext);
        } else {
            pLowest = pNode->m_pParent;
            // The left child moves up, or null when the node was a leaf.
            ReplaceChild(pNode->m_pParent, pNode, pNode->m_pLeft);
        }
        // Must come after the relinking. A successor that moved up still carries the height of its
        // old place until this climb reaches it.
        Rebalance(pLowest);
        FreeNode(pNode);
        // FreeNode leaves the count alone, although NewNode raises it, so each path that frees
        // nodes adjusts it.
        --m_count;
        return true;
    }

    void Clear() {
        FreeSubtree(m_pRoot);
        m_pRoot = nullptr;
        m_count = 0;
    }

    uint32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    iterator begin() const {
        Node* pNode = m_pRoot;
        while (pNode != nullptr && pNode->m_pLeft != nullptr) pNode = pNode->m_pLeft;
        return iterator(pNode);
    }
    iterator end() const { return iterator(); }

protected:
    static int32_t Height(const Node* pNode) { return pNode ? pNode->m_height : -1; }

    // Reads the children's stored heights, so those must be right first. A leaf gives 1 + max(-1,
    // -1) = 0.
    static void UpdateHeight(Node* pNode) {
        int32_t left = Height(pNode->m_pLeft);
        int32_t right = Height(pNode->m_pRight);
        pNode->m_height = 1 + (left > right ? left : right);
    }

    Node* NewNode(int32_t key, const V& value, Node* pParent) {
        IAllocator* pAllocator = m_allocator.GetAllocator();
        void* pNodeMem = pAllocator ? pAllocator->Alloc(sizeof(Node), m_allocator.Get()) : nullptr;
        ZU_ASSERT(pNodeMem);
        // Null is passed up before anything is linked, so a failed insert leaves the tree and the
        // count as they were.
        if (pNodeMem == nullptr) return nullptr;
        Node* pNode = new (pNodeMem) Node(key, value, pParent);
        ++m_count;
        return pNode;
    }

    void FreeNode(Node* pNode) {
        // The node was built by placement new in raw memory, so its destructor is called by hand
        // before the memory goes back.
        pNode->~Node();
        m_allocator.GetAllocator()->Free(pNode, 0);
    }

    void FreeSubtree(Node* pNode) {
        if (pNode == nullptr) return;
        // Both subtrees go before the node, because the links to them live in it.
        FreeSubtree(pNode->m_pLeft);
        FreeSubtree(pNode->m_pRight);
        FreeNode(pNode);
    }

    // Puts `pNew` where `pOld` hung below `pParent` (or at the root).
    void ReplaceChild(Node* pParent, Node* pOld, Node* pNew) {
        // The links inside pOld are not touched; the callers reset them or free the node.
        if (pNew != nullptr) pNew->m_pParent = pParent;
        if (pParent == nullptr)
            m_pRoot = pNew;
        else if (pParent->m_pLeft == pOld)
            pParent->m_pLeft = pNew;
        else
            pParent->m_pRight = pNew;
    }

    // Each rotation relinks the subtree into its parent and returns its new root.
    Node* RotateRight(Node* pNode) {
        Node* pPivot = pNode->m_pLeft;
        // Comes first, while the parent still points at pNode and pNode still knows its parent;
        // both are needed to find the slot.
        ReplaceChild(pNode->m_pParent, pNode, pPivot);
        pNode->m_pLeft = pPivot->m_pRight;
        if (pNode->m_pLeft != nullptr) pNode->m_pLeft->m_pParent = pNode;
        pPivot->m_pRight = pNode;
        pNode->m_pParent = pPivot;
        // pNode now hangs below the pivot, so its height is settled first. For the left chain
        // 3-2-1, node 3 drops to 0 and then pivot 2 becomes 1.
        UpdateHeight(pNode);
        UpdateHeight(pPivot);
        return pPivot;
    }

    Node* RotateLeft(Node* pNode) {
        Node* pPivot = pNode->m_pRight;
        ReplaceChild(pNode->m_pParent, pNode, pPivot);
        // The pivot's left subtree holds keys between pNode and the pivot, so it fits on pNode's
        // right.
        pNode->m_pRight = pPivot->m_pLeft;
        if (pNode->m_pRight != nullptr) pNode->m_pRight->m_pParent = pNode;
        pPivot->m_pLeft = pNode;
        pNode->m_pParent = pPivot;
        UpdateHeight(pNode);
        UpdateHeight(pPivot);
        return pPivot;
    }

    // For a left child that leans right. With 3 on top, 1 to its left and 2 to the right of 1, the
    // first rotation makes the chain 3-2-1 and the second puts 2 on top.
    Node* RotateLeftRight(Node* pNode) {
        RotateLeft(pNode->m_pLeft);
        return RotateRight(pNode);
    }

    Node* RotateRightLeft(Node* pNode) {
        RotateRight(pNode->m_pRight);
        return RotateLeft(pNode);
    }

    // Returns the node that holds the key, not the root of the subtree. Rotations relink
    // themselves into the parent, so a caller sees the new child by reading its own link again.
    Node* InsertBelow(Node* pNode, int32_t key, const V& value) {
        Node* pResult;
        if (key < pNode->m_key) {
            if (pNode->m_pLeft == nullptr) {
                pResult = NewNode(key, value, pNode);
                if (pResult == nullptr) return nullptr;
                pNode->m_pLeft = pResult;
            } else {
                pResult = InsertBelow(pNode->m_pLeft, key, value);
                if (pResult == nullptr) return nullptr;
            }
            if (Height(pNode->m_pLeft) - Height(pNode->m_pRight) == 2) {
                // The key tells which grandchild grew. Adding 1 to 3-2 lands left of 2 and takes
                // one rotation; adding 2 to 3-1 lands right of 1 and takes two.
                if (key < pNode->m_pLeft->m_key)
                    RotateRight(pNode);
                else
                    RotateLeftRight(pNode);
                // The rotation has already set the heights, so the update at the bottom is
                // skipped.
                return pResult;
            }
        } else if (key > pNode->m_key) {
            if (pNode->m_pRight == nullptr) {
                pResult = NewNode(key, value, pNode);
                if (pResult == nullptr) return nullptr;
                pNode->m_pRight = pResult;
            } else {
                pResult = InsertBelow(pNode->m_pRight, key, value);
                if (pResult == nullptr) return nullptr;
            }
            if (Height(pNode->m_pRight) - Height(pNode->m_pLeft) == 2) {
                if (key > pNode->m_pRight->m_key)
                    RotateLeft(pNode);
                else
                    RotateRightLeft(pNode);
                return pResult;
            }
        } else {
            pNode->m_value = value;
            return pNode;
        }
        UpdateHeight(pNode);
        return pResult;
    }

    void Rebalance(Node* pNode) {
        while (pNode != nullptr) {
            int32_t diff = Height(pNode->m_pLeft) - Height(pNode->m_pRight);
            if (diff == 2) {
                Node* pLeft = pNode->m_pLeft;
                // Unlike after an insert, the two grandchildren can be equally high here; such a
                // tie takes the single rotation.
                if (Height(pLeft->m_pRight) > Height(pLeft->m_pLeft))
                    pNode = RotateLeftRight(pNode);
                else
                    pNode = RotateRight(pNode);
            } else if (diff == -2) {
                Node* pRight = pNode->m_pRight;
                if (Height(pRight->m_pLeft) > Height(pRight->m_pRight))
                    pNode = RotateRightLeft(pNode);
                else
                    pNode = RotateLeft(pNode);
            } else {
                ZU_ASSERT(diff > -2);
                ZU_ASSERT(diff < 2);
                UpdateHeight(pNode);
            }
            // After a rotation pNode is the subtree's new root, so the climb goes on from the
            // right parent.
            pNode = pNode->m_pParent;
        }
    }

    Node* m_pRoot;
    uint32_t m_count;
    TVPContainer m_allocator;
};
