// Base of the models that show an attribute template as a tree: every index
// carries its descriptor node (a JSON value of the template) as internal
// pointer, the rows under a node are the elements of its "children" array,
// and parent() walks up through the JSON tree.
#ifndef ORVANE_EDITORS_DESCRIPTORTREEMODEL_H
#define ORVANE_EDITORS_DESCRIPTORTREEMODEL_H

#include "qz_json.h"

#include <QAbstractItemModel>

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
    qz_json_value *node(const QModelIndex &index) const;
};

#endif
