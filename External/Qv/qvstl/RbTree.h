// The red-black tree steps shared by every ordered container, compiled once.
//
// A node base is three words: right, left and a parent word whose bit 0 is the node's colour
// (1 = black, 0 = red); node bases are at least 4-byte aligned, so bit 0 of an address is free.
// Every tree embeds an anchor node that holds no value and is the end position: anchor.right is
// the largest node, anchor.left the smallest (both the anchor itself when empty) and the anchor's
// parent word is the root (null when empty) with colour bit 0. The root's parent is the anchor;
// the root is always black and the anchor always red, which is how the anchor is recognised.
// Nothing here allocates or locks.
//
// Entry points: the shared tree steps rbTreeSuccessor, rbTreePredecessor, rbTreeRotateLeft,
// rbTreeRotateRight, rbTreeInsertRebalance, rbTreeEraseRebalance over three-word nodes (right,
// left, parent word with the colour in bit 0), and rbTreeValidate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvstl
{

struct RbTreeNodeBase
{
    RbTreeNodeBase* m_right;
    RbTreeNodeBase* m_left;
    uintptr_t m_parent; // parent address | colour bit

    RbTreeNodeBase* parent() const
    {
        return reinterpret_cast<RbTreeNodeBase*>(m_parent & ~uintptr_t(1));
    }
    bool isBlack() const { return (m_parent & 1) != 0; }
    bool isRed() const { return (m_parent & 1) == 0; }
    // Writes the parent and keeps this node's colour.
    void setParent(RbTreeNodeBase* p)
    {
        m_parent = reinterpret_cast<uintptr_t>(p) | (m_parent & 1);
    }
    void setBlack() { m_parent |= 1; }
    void setRed() { m_parent &= ~uintptr_t(1); }
    void setColourOf(const RbTreeNodeBase* other)
    {
        m_parent = (m_parent & ~uintptr_t(1)) | (other->m_parent & 1);
    }
};

enum RbTreeSide : int
{
    kRbTreeSideLeft = 0,
    kRbTreeSideRight = 1,
};

// Next node in order; the successor of the last node is the anchor.
RbTreeNodeBase* rbTreeSuccessor(const RbTreeNodeBase* node);
// Previous node; the predecessor of the anchor is the last node (non-empty trees only).
RbTreeNodeBase* rbTreePredecessor(const RbTreeNodeBase* node);
// Rotations return the root after the rotation; they never write the anchor.
RbTreeNodeBase* rbTreeRotateLeft(RbTreeNodeBase* node, RbTreeNodeBase* root);
RbTreeNodeBase* rbTreeRotateRight(RbTreeNodeBase* node, RbTreeNodeBase* root);
// Links a new node as the left (side 0) or right (side non-zero) child of parent and restores
// the red-black properties. A node inserted into an empty tree is linked left of the anchor.
void rbTreeInsertRebalance(RbTreeNodeBase* node, RbTreeNodeBase* parent, RbTreeNodeBase* anchor,
                           int side);
// Unlinks a node and restores the red-black properties; the caller frees the node.
void rbTreeEraseRebalance(RbTreeNodeBase* node, RbTreeNodeBase* anchor);

// Leftmost and rightmost node under a subtree root (not null).
inline RbTreeNodeBase* rbTreeMinimum(RbTreeNodeBase* node)
{
    while (node->m_left)
        node = node->m_left;
    return node;
}
inline RbTreeNodeBase* rbTreeMaximum(RbTreeNodeBase* node)
{
    while (node->m_right)
        node = node->m_right;
    return node;
}

// Checks every red-black property of the tree under the anchor and the anchor's links:
// root black with the anchor as parent, no red node with a red child, equal black counts on
// every path, parent links consistent, leftmost and rightmost right, and `count` nodes in all.
// Answers false on the first violation. For tests and debug checks.
bool rbTreeValidate(const RbTreeNodeBase* anchor, size_t count);

} // namespace qvstl
