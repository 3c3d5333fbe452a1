#include "TreeSearch.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>

namespace {

QModelIndex nextSibling(const QModelIndex &index)
{
    if (!index.isValid())
        return QModelIndex();
    return index.sibling(index.row() + 1, 0);
}

// The next sibling of index, else of the nearest ancestor that has one; none
// at the end of the tree.
QModelIndex nextAfter(QModelIndex index)
{
    while (index.isValid()) {
        const QModelIndex sibling = nextSibling(index);
        if (sibling.isValid())
            return sibling;
        index = index.parent();
    }
    return QModelIndex();
}

// Where the search starts: the first child of the current node, else the
// node that follows its subtree (possibly none).
QModelIndex searchStart(const QAbstractItemModel *model, const QModelIndex &current)
{
    if (!current.isValid())
        return model->index(0, 0);
    const QModelIndex node = current.siblingAtColumn(0);
    if (model->rowCount(node) > 0)
        return model->index(0, 0, node);
    return nextAfter(node);
}

}  // namespace

QModelIndex findTreeNode(QAbstractItemView *view, const QString &text)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return QModelIndex();
    const QModelIndex first = model->index(0, 0);
    if (!first.isValid())
        return QModelIndex();

    QModelIndex start = searchStart(model, view->currentIndex());
    const Qt::MatchFlags flags = Qt::MatchContains | Qt::MatchRecursive;
    for (;;) {
        if (start.isValid()) {
            const QModelIndexList hits = model->match(start, Qt::EditRole, text, 1, flags);
            if (!hits.isEmpty()) {
                view->setCurrentIndex(hits.first());
                return hits.first();
            }
        }
        // The match covered start's later siblings and their subtrees; go on
        // after start's parent, and wrap to the top at the end of the tree.
        const QModelIndex parent = start.parent();
        if (parent.isValid()) {
            start = nextAfter(parent);
        } else if (start == first) {
            return QModelIndex();
        } else {
            start = first;
        }
    }
}
