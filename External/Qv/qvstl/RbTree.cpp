// The red-black tree steps: successor and predecessor through parent words, the rotations, and
// the rebalancing after a link and after an unlink. The anchor's parent word is the root with
// colour bit 0; every root change goes through setRoot so that bit stays 0.
#include "External/Qv/qvstl/RbTree.h"

namespace qvstl
{
namespace
{

RbTreeNodeBase* rootOf(const RbTreeNodeBase* anchor)
{
    return anchor->parent();
}

void setRoot(RbTreeNodeBase* anchor, RbTreeNodeBase* root)
{
    anchor->setParent(root);
}

bool isNullOrBlack(const RbTreeNodeBase* n)
{
    return !n || n->isBlack();
}

} // namespace

RbTreeNodeBase* rbTreeSuccessor(const RbTreeNodeBase* node)
{
    RbTreeNodeBase* n = const_cast<RbTreeNodeBase*>(node);
    if (n->m_right)
        return rbTreeMinimum(n->m_right);
    RbTreeNodeBase* y = n->parent();
    while (n == y->m_right)
    {
        n = y;
        y = y->parent();
    }
    // Climbing from the rightmost root ends at the anchor with y = the root: n is then the anchor.
    return n->m_right == y ? n : y;
}

RbTreeNodeBase* rbTreePredecessor(const RbTreeNodeBase* node)
{
    RbTreeNodeBase* n = const_cast<RbTreeNodeBase*>(node);
    if (n->isRed() && n->parent()->parent() == n)
        return n->m_right; // the anchor: its right is the last node
    if (n->m_left)
        return rbTreeMaximum(n->m_left);
    RbTreeNodeBase* y = n->parent();
    while (n == y->m_left)
    {
        n = y;
        y = y->parent();
    }
    return y;
}

RbTreeNodeBase* rbTreeRotateLeft(RbTreeNodeBase* x, RbTreeNodeBase* root)
{
    RbTreeNodeBase* y = x->m_right;
    x->m_right = y->m_left;
    if (y->m_left)
        y->m_left->setParent(x);
    RbTreeNodeBase* xp = x->parent();
    y->setParent(xp);
    if (x == root)
        root = y;
    else if (x == xp->m_left)
        xp->m_left = y;
    else
        xp->m_right = y;
    y->m_left = x;
    x->setParent(y);
    return root;
}

RbTreeNodeBase* rbTreeRotateRight(RbTreeNodeBase* x, RbTreeNodeBase* root)
{
    RbTreeNodeBase* y = x->m_left;
    x->m_left = y->m_right;
    if (y->m_right)
        y->m_right->setParent(x);
    RbTreeNodeBase* xp = x->parent();
    y->setParent(xp);
    if (x == root)
        root = y;
    else if (x == xp->m_right)
        xp->m_right = y;
    else
        xp->m_left = y;
    y->m_right = x;
    x->setParent(y);
    return root;
}

void rbTreeInsertRebalance(RbTreeNodeBase* node, RbTreeNodeBase* parent, RbTreeNodeBase* anchor,
                           int side)
{
    node->m_parent = reinterpret_cast<uintptr_t>(parent); // red
    node->m_left = nullptr;
    node->m_right = nullptr;

    if (side != kRbTreeSideLeft)
    {
        parent->m_right = node;
        if (parent == anchor->m_right)
            anchor->m_right = node;
    }
    else
    {
        parent->m_left = node;
        if (parent == anchor)
        {
            setRoot(anchor, node);
            anchor->m_right = node;
        }
        else if (parent == anchor->m_left)
            anchor->m_left = node;
    }

    while (node != rootOf(anchor) && node->parent()->isRed())
    {
        RbTreeNodeBase* p = node->parent();
        RbTreeNodeBase* g = p->parent();
        if (p == g->m_left)
        {
            RbTreeNodeBase* u = g->m_right;
            if (u && u->isRed())
            {
                p->setBlack();
                u->setBlack();
                g->setRed();
                node = g;
            }
            else
            {
                if (node == p->m_right)
                {
                    node = p;
                    setRoot(anchor, rbTreeRotateLeft(node, rootOf(anchor)));
                }
                node->parent()->setBlack();
                g->setRed();
                setRoot(anchor, rbTreeRotateRight(g, rootOf(anchor)));
            }
        }
        else
        {
            RbTreeNodeBase* u = g->m_left;
            if (u && u->isRed())
            {
                p->setBlack();
                u->setBlack();
                g->setRed();
                node = g;
            }
            else
            {
                if (node == p->m_left)
                {
                    node = p;
                    setRoot(anchor, rbTreeRotateRight(node, rootOf(anchor)));
                }
                node->parent()->setBlack();
                g->setRed();
                setRoot(anchor, rbTreeRotateLeft(g, rootOf(anchor)));
            }
        }
    }
    rootOf(anchor)->setBlack();
}

void rbTreeEraseRebalance(RbTreeNodeBase* node, RbTreeNodeBase* anchor)
{
    RbTreeNodeBase* root = rootOf(anchor);
    RbTreeNodeBase* s = node;
    RbTreeNodeBase* child;
    if (!node->m_left)
        child = node->m_right;
    else if (!node->m_right)
        child = node->m_left;
    else
    {
        s = rbTreeMinimum(node->m_right);
        child = s->m_right;
    }

    RbTreeNodeBase* fixParent;
    bool removedBlack;
    if (s == node)
    {
        fixParent = node->parent();
        if (child)
            child->setParent(fixParent);
        if (node == root)
            setRoot(anchor, child);
        else if (fixParent->m_left == node)
            fixParent->m_left = child;
        else
            fixParent->m_right = child;

        if (anchor->m_left == node)
            anchor->m_left = node->m_right ? rbTreeMinimum(child) : fixParent;
        if (anchor->m_right == node)
            anchor->m_right = node->m_left ? rbTreeMaximum(child) : fixParent;
        removedBlack = node->isBlack();
    }
    else
    {
        node->m_left->setParent(s);
        s->m_left = node->m_left;
        if (s == node->m_right)
            fixParent = s;
        else
        {
            fixParent = s->parent();
            if (child)
                child->setParent(fixParent);
            fixParent->m_left = child;
            s->m_right = node->m_right;
            node->m_right->setParent(s);
        }
        RbTreeNodeBase* np = node->parent();
        if (node == root)
            setRoot(anchor, s);
        else if (np->m_left == node)
            np->m_left = s;
        else
            np->m_right = s;
        s->setParent(np);
        // Exchange colours: s takes node's place and colour; node carries s's colour away.
        const bool sBlack = s->isBlack();
        s->setColourOf(node);
        removedBlack = sBlack;
        if (sBlack)
            node->setBlack();
        else
            node->setRed();
    }

    if (!removedBlack)
        return;

    while (child != rootOf(anchor) && isNullOrBlack(child))
    {
        RbTreeNodeBase* q = fixParent;
        if (child == q->m_left)
        {
            RbTreeNodeBase* w = q->m_right;
            if (w->isRed())
            {
                w->setBlack();
                q->setRed();
                setRoot(anchor, rbTreeRotateLeft(q, rootOf(anchor)));
                w = q->m_right;
            }
            if (isNullOrBlack(w->m_left) && isNullOrBlack(w->m_right))
            {
                w->setRed();
                child = q;
                fixParent = q->parent();
            }
            else
            {
                if (isNullOrBlack(w->m_right))
                {
                    w->m_left->setBlack();
                    w->setRed();
                    setRoot(anchor, rbTreeRotateRight(w, rootOf(anchor)));
                    w = q->m_right;
                }
                w->setColourOf(q);
                q->setBlack();
                if (w->m_right)
                    w->m_right->setBlack();
                setRoot(anchor, rbTreeRotateLeft(q, rootOf(anchor)));
                break;
            }
        }
        else
        {
            RbTreeNodeBase* w = q->m_left;
            if (w->isRed())
            {
                w->setBlack();
                q->setRed();
                setRoot(anchor, rbTreeRotateRight(q, rootOf(anchor)));
                w = q->m_left;
            }
            if (isNullOrBlack(w->m_right) && isNullOrBlack(w->m_left))
            {
                w->setRed();
                child = q;
                fixParent = q->parent();
            }
            else
            {
                if (isNullOrBlack(w->m_left))
                {
                    w->m_right->setBlack();
                    w->setRed();
                    setRoot(anchor, rbTreeRotateLeft(w, rootOf(anchor)));
                    w = q->m_left;
                }
                w->setColourOf(q);
                q->setBlack();
                if (w->m_left)
                    w->m_left->setBlack();
                setRoot(anchor, rbTreeRotateRight(q, rootOf(anchor)));
                break;
            }
        }
    }
    if (child)
        child->setBlack();
}

namespace
{

// Black height of the subtree (nulls count 1), or -1 on a violation. Counts nodes.
int checkSubtree(const RbTreeNodeBase* n, const RbTreeNodeBase* parent, size_t& count)
{
    if (!n)
        return 1;
    if (n->parent() != parent)
        return -1;
    if (n->isRed() && ((n->m_left && n->m_left->isRed()) || (n->m_right && n->m_right->isRed())))
        return -1;
    ++count;
    const int left = checkSubtree(n->m_left, n, count);
    const int right = checkSubtree(n->m_right, n, count);
    if (left < 0 || right < 0 || left != right)
        return -1;
    return left + (n->isBlack() ? 1 : 0);
}

} // namespace

bool rbTreeValidate(const RbTreeNodeBase* anchor, size_t count)
{
    if (anchor->isBlack())
        return false;
    const RbTreeNodeBase* root = anchor->parent();
    if (!root)
        return count == 0 && anchor->m_left == anchor && anchor->m_right == anchor;
    if (!root->isBlack() || root->parent() != anchor)
        return false;
    size_t seen = 0;
    if (checkSubtree(root, anchor, seen) < 0 || seen != count)
        return false;
    RbTreeNodeBase* r = const_cast<RbTreeNodeBase*>(root);
    return anchor->m_left == rbTreeMinimum(r) && anchor->m_right == rbTreeMaximum(r);
}

} // namespace qvstl
