// Finding a node of an item view by (part of) its column-0 text.
#ifndef ORVANE_EDITORS_TREESEARCH_H
#define ORVANE_EDITORS_TREESEARCH_H

#include <QModelIndex>
#include <QString>

class QAbstractItemView;

// Searches the edit-role text of column 0 for text (contained, not case
// sensitive) after the current index: first its children, then the rest of
// the tree below it, wrapping around to the first top-level row once. The
// first match becomes the current index and is returned; without one the
// current index stays and an invalid index is returned.
QModelIndex findTreeNode(QAbstractItemView *view, const QString &text);

#endif
