#include "DescriptorTreeModel.h"

#include "AttributeTemplate.h"

qz_json_value *DescriptorTreeModel::node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<qz_json_value *>(index.internalPointer()) : nullptr;
}

QModelIndex DescriptorTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    qz_json_value *root = descriptorRoot();
    if (!root || !hasIndex(row, column, parent))
        return QModelIndex();
    qz_json_value *child = descriptorChildNode(parent.isValid() ? node(parent) : root, row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex DescriptorTreeModel::parent(const QModelIndex &child) const
{
    qz_json_value *up = descriptorParentNode(node(child), descriptorRoot());
    if (!up)
        return QModelIndex();
    return createIndex(descriptorNodeRow(up), 0, up);
}

int DescriptorTreeModel::rowCount(const QModelIndex &parent) const
{
    qz_json_value *root = descriptorRoot();
    if (!root || parent.column() > 0)
        return 0;
    return descriptorChildNodeCount(parent.isValid() ? node(parent) : root);
}
