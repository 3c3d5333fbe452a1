/*
 * Maps the rows of an item model onto a JSON document and edits its structure in place. Lookups go
 * from an index to its JSON node through the internal pointer, with the document root standing in
 * for the invalid index, so no second tree has to be kept in step. An edit first checks that it
 * can be done, then changes the "children" array between Qt's begin and end notices, and saves
 * last, so that the save sees the finished array.
 */
#include "DescriptorTreeModel.h"

#include "AttributeTemplate.h"

qz_json_value *DescriptorTreeModel::node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<qz_json_value *>(index.internalPointer()) : nullptr;
}

QModelIndex DescriptorTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    qz_json_value *root = descriptorRoot();
    // hasIndex asks rowCount and columnCount, so row is known to be in range before it picks a
    // child.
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
    // Parents sit in column 0, matching rowCount, which gives children to that column alone.
    return createIndex(descriptorNodeRow(up), 0, up);
}

int DescriptorTreeModel::rowCount(const QModelIndex &parent) const
{
    qz_json_value *root = descriptorRoot();
    // The invalid index has column -1, so the top level passes this test.
    if (!root || parent.column() > 0)
        return 0;
    return descriptorChildNodeCount(parent.isValid() ? node(parent) : root);
}

namespace {

// Deepest nesting of containers a document may have (as the JSON parser reads).
constexpr int kMaxNesting = 2048;

// Counts value itself as well as its ancestors, so the document root gives 1.
int levelsAbove(const qz_json_value *value)
{
    int levels = 0;
    for (const qz_json_value *v = value; v; v = qz_json_value_get_parent(v))
        ++levels;
    return levels;
}

}  // namespace

bool DescriptorTreeModel::insertTreeNode(const QModelIndex &parent, int row, qz_json_value *element, QString *refusal)
{
    qz_json_value *ownerValue = parent.isValid() ? node(parent.siblingAtColumn(0)) : descriptorRoot();
    qz_json_object *owner = qz_json_value_get_object(ownerValue);
    qz_json_value *existing = qz_json_object_get_value(owner, "children");
    // The owner, a new "children" array when there is none, and the element.
    const int below = existing ? 1 : 2;
    QString why;
    if (!owner || (existing && qz_json_value_get_type(existing) != QZ_JSON_ARRAY))
        why = tr("Failed to write JSON");
    else if (levelsAbove(ownerValue) + below > kMaxNesting)
        why = tr("Nothing was added: the document would nest deeper than %1 levels, more than can be stored.")
                  .arg(kMaxNesting);
    if (!why.isEmpty()) {
        qz_json_value_free(element);
        if (refusal)
            *refusal = why;
        return false;
    }
    if (!existing) {
        qz_json_value *children = qz_json_value_init_array();
        if (qz_json_object_set_value(owner, "children", children) != 0) {
            qz_json_value_free(children);
            qz_json_value_free(element);
            if (refusal)
                *refusal = tr("Failed to write JSON");
            return false;
        }
    }
    qz_json_array *children = qz_json_object_get_array(owner, "children");
    const int count = static_cast<int>(qz_json_array_get_count(children));
    // A row past the end appends and a negative one goes first: with 3 children, 9 becomes 3 and
    // -1 becomes 0.
    row = qBound(0, row, count);
    const QModelIndex parentIndex = parent.isValid() ? parent.siblingAtColumn(0) : QModelIndex();
    beginInsertRows(parentIndex, row, row);
    // Checked above: the array takes it.
    if (qz_json_array_insert_value(children, static_cast<size_t>(row), element) != 0)
        qz_json_value_free(element);
    endInsertRows();
    saveAfterChange();
    return true;
}

bool DescriptorTreeModel::removeTreeNode(const QModelIndex &index)
{
    qz_json_value *target = node(index);
    qz_json_array *children = qz_json_value_get_array(qz_json_value_get_parent(target));
    if (!target || !children)
        return false;
    // Taken while target is still in the array; afterwards its row can no longer be found.
    const int row = descriptorNodeRow(target);
    beginRemoveRows(index.parent(), row, row);
    qz_json_array_remove(children, static_cast<size_t>(row));
    endRemoveRows();
    saveAfterChange();
    return true;
}

bool DescriptorTreeModel::moveTreeNode(const QModelIndex &index, int step)
{
    qz_json_value *target = node(index);
    qz_json_array *children = qz_json_value_get_array(qz_json_value_get_parent(target));
    if (!target || !children)
        return false;
    const int row = descriptorNodeRow(target);
    const int other = row + step;
    if (other < 0 || other >= static_cast<int>(qz_json_array_get_count(children)))
        return false;
    const QModelIndex parentIndex = index.parent();
    // Qt wants the destination as the row before which the moved one lands, counted before the
    // move: row 1 going down needs 3, row 3 going up needs 2. Passing row + 1 would mean no move
    // at all, and beginMoveRows would refuse it.
    if (!beginMoveRows(parentIndex, row, row, parentIndex, step > 0 ? row + 2 : row - 1))
        return false;
    qz_json_array_swap(children, static_cast<size_t>(row), static_cast<size_t>(other));
    endMoveRows();
    saveAfterChange();
    return true;
}
