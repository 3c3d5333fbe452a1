// Base of the models that show a JSON node tree (an attribute template, a
// configuration file): every index carries its node (a JSON value of the
// document) as internal pointer, the rows under a node are the elements of
// its "children" array, and parent() walks up through the JSON tree. The
// structure edits (insert, remove, move up and down, each followed by the
// model's save) are done here for every such model.
#ifndef ORVANE_EDITORS_DESCRIPTORTREEMODEL_H
#define ORVANE_EDITORS_DESCRIPTORTREEMODEL_H

#include "qz_json.h"

#include <QAbstractItemModel>
#include <QString>

class DescriptorTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

protected:
    // The template document whose "children" are the top-level rows;
    // nullptr while the model shows no rows.
    virtual qz_json_value *descriptorRoot() const = 0;
    // Writes the document after a structure edit (as the model's rules say);
    // models that make no structure edits need none.
    virtual bool saveAfterChange() { return true; }
    qz_json_value *node(const QModelIndex &index) const;

    // Inserts element (taken over) at row of the children of parent (the
    // root for an invalid parent), creating the "children" array when it is
    // absent. Refused, with element freed and nothing announced, when the
    // children member is of another type or the document would nest deeper
    // than it can be stored; *refusal then says why.
    bool insertTreeNode(const QModelIndex &parent, int row, qz_json_value *element, QString *refusal);
    // Removes the node of index with everything under it.
    bool removeTreeNode(const QModelIndex &index);
    // Swaps the node of index with its neighbour step (-1 or 1) rows away.
    bool moveTreeNode(const QModelIndex &index, int step);
};

#endif
