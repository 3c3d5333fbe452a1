/*
 * Shows a JSON document as an editable Qt tree in which each column stands for one fixed member
 * name of the node objects. The JSON tree in m_root is the data itself: data() reads a cell from
 * it on request and setData() changes it in place. loadFile() fills it from a stored field and
 * keeps that field as the base of the next write, and saveToRedis() prints the whole tree and
 * hands it to writeDocument(). With autoWrite set, an accepted cell edit is saved before setData()
 * returns; otherwise it stays in memory until a save is asked for.
 */
#include "ConfigFileModel.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"
#include "DocumentWrite.h"
#include "MessageBox.h"

#include <cstring>

namespace {

// The position in this array is the column number, so the order must match kColumnDescriptors. The
// texts are the member names in the stored JSON as well as the headers; renaming one would hide
// the values of documents already stored.
const char *const kColumnKeys[ConfigFileModel::ColumnCount] = {
    "node_name",
    "first_attribute_name",
    "first_attribute_value",
    "second_attribute_name",
    "second_attribute_value",
    "custom_attribute",
    "description",
};

// Editor descriptors of columns 0, 1 and 3; the others get the delegate's
// default editor.
const char *const kColumnDescriptors[ConfigFileModel::ColumnCount] = {
    R"({"type":"string","input_type":"string","input_candidate":["list","node","X-PRE-PROCESS","param"]})",
    R"({"type":"string","input_type":"string","input_candidate":["name","cmd","type"]})",
    nullptr,
    R"({"type":"string","input_type":"string","input_candidate":["data","value","domain","default"]})",
    nullptr,
    nullptr,
    nullptr,
};

void warn(const QString &text)
{
    MessageBox::warning(nullptr, QString(), text);
}

// The QVariant kinds setData stores as numbers.
bool isNumber(const QVariant &value)
{
    // The switch runs on int because Float has only a QMetaType id, with no QVariant::Type
    // enumerator of its own.
    switch (static_cast<int>(value.type())) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Whether an editor's value is the value the cell shows: numbers of any
// kind by their value, everything else by kind and value.
bool sameValue(const QVariant &value, const QVariant &shown)
{
    if (isNumber(value) && isNumber(shown))
        return value.toDouble() == shown.toDouble();
    // The kind is compared too because QVariant's == may convert between kinds: without it,
    // replacing the number 5 by the string "5" would count as no change.
    return value.userType() == shown.userType() && value == shown;
}

}  // namespace

ConfigFileModel::ConfigFileModel(int autoWrite, QObject *parent)
    : DescriptorTreeModel(parent), m_autoWrite(autoWrite)
{
    // Columns without a descriptor text keep the null pointer from the member's initializer, which
    // data() answers with an empty QVariant.
    for (int column = 0; column < ColumnCount; ++column) {
        if (kColumnDescriptors[column])
            m_columnDescriptors[column] = qz_json_parse_string(kColumnDescriptors[column]);
    }
}

ConfigFileModel::~ConfigFileModel()
{
    for (qz_json_value *descriptor : m_columnDescriptors)
        qz_json_value_free(descriptor);
    qz_json_value_free(m_root);
}

const char *ConfigFileModel::columnKey(int column)
{
    return column >= 0 && column < ColumnCount ? kColumnKeys[column] : nullptr;
}

bool ConfigFileModel::loadFile(const QString &key, const QString &field)
{
    return loadFile(key, field.toUtf8());
}

bool ConfigFileModel::loadFile(const QString &key, const QByteArray &field)
{
    // The old tree is freed only inside the reset, so that views give up their indexes into it.
    // m_root is cleared before the read: a failed load then leaves an empty model and not a
    // dangling pointer.
    beginResetModel();
    qz_json_value_free(m_root);
    m_root = nullptr;
    m_key = key;
    m_field.reset(key.toUtf8(), field);
    if (m_field.isBound() && m_field.read(StoredField::Object) == StoredField::Loaded)
        m_root = m_field.takeValue();
    endResetModel();
    return m_root != nullptr;
}

int ConfigFileModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ConfigFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const qz_json_object *n = qz_json_value_get_object(node(index));
        const QVariant value = jsonScalarToVariant(qz_json_object_get_value(n, columnKey(index.column())));
        // Only the display text is cut: an 81-character string shows as 77 characters plus "...",
        // one of 80 in full. EditRole returns the whole string, otherwise an editor would save the
        // shortened one.
        if (role == Qt::DisplayRole && value.type() == QVariant::String) {
            const QString text = value.toString();
            if (text.size() > DisplayLimit)
                return text.left(DisplayKeep) + QStringLiteral("...");
        }
        return value;
    }
    case DescriptorRole: {
        qz_json_object *descriptor = qz_json_value_get_object(m_columnDescriptors[index.column()]);
        return descriptor ? QVariant::fromValue(static_cast<void *>(descriptor)) : QVariant();
    }
    default:
        return QVariant();
    }
}

// Unchanged values return true before anything is touched, so closing an editor without a change
// causes no write. Otherwise the kind of the QVariant decides the JSON type stored, and a kind not
// listed here, or a node that is not an object, ends in the warning.
bool ConfigFileModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= ColumnCount)
        return false;
    qz_json_object *n = qz_json_value_get_object(node(index));
    const char *key = columnKey(index.column());
    const qz_json_value *current = qz_json_object_get_value(n, key);
    const QVariant shown = jsonScalarToVariant(current);

    if (sameValue(value, shown))
        return true;
    // An editor left empty over a member the cell cannot show (an object or
    // an array) keeps the member.
    if (current && !shown.isValid() && value.type() == QVariant::String && value.toString().trimmed().isEmpty())
        return true;

    bool ok = false;
    if (n) {
        // An invalid QVariant means "no value" and removes the member; one that is already absent
        // counts as success.
        if (!value.isValid()) {
            ok = !current || qz_json_object_remove(n, key) == 0;
        } else if (value.type() == QVariant::Bool) {
            ok = qz_json_object_set_boolean(n, key, value.toBool()) == 0;
        } else if (isNumber(value)) {
            ok = qz_json_object_set_number(n, key, value.toDouble()) == 0;
        } else if (value.type() == QVariant::String || value.type() == QVariant::ByteArray
                   || value.type() == QVariant::Date || value.type() == QVariant::DateTime) {
            // Text loses its outer blanks before it is stored: " param " becomes "param".
            ok = qz_json_object_set_string(n, key, value.toString().trimmed().toUtf8().constData()) == 0;
        }
    }
    if (!ok) {
        warn(tr("Failed to write JSON"));
        return false;
    }
    emit dataChanged(index, index);
    // When the save fails the result is false, but the edit stays in the tree and views have
    // already been told of it.
    return m_autoWrite ? saveToRedis() : true;
}

QVariant ConfigFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(kColumnKeys[section]);
}

Qt::ItemFlags ConfigFileModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Something stored where a node belongs (a string in "children") is
    // shown empty and cannot be edited.
    if (qz_json_value_get_object(node(index)))
        result |= Qt::ItemIsEditable;
    return result;
}

// Without a loaded document there is nothing to insert into, and the call fails silently; a
// refused insertion shows the reason given by insertTreeNode().
bool ConfigFileModel::addChildNode(const QModelIndex &parent, int position)
{
    if (!m_root)
        return false;
    QString refusal;
    if (!insertTreeNode(parent, position, qz_json_value_init_object(), &refusal)) {
        warn(refusal);
        return false;
    }
    return true;
}

bool ConfigFileModel::removeNode(const QModelIndex &index)
{
    return removeTreeNode(index);
}

bool ConfigFileModel::moveNodeUp(const QModelIndex &index)
{
    return moveTreeNode(index, -1);
}

bool ConfigFileModel::moveNodeDown(const QModelIndex &index)
{
    return moveTreeNode(index, 1);
}

// Without autoWrite this reports success, so a change that was not written still counts as
// accepted.
bool ConfigFileModel::saveAfterChange()
{
    return m_autoWrite ? saveToRedis() : true;
}

bool ConfigFileModel::saveToRedis()
{
    if (!m_root)
        return false;
    char *printed = qz_json_serialize_to_string(m_root);
    if (!printed) {
        warn(tr("Failed to write JSON"));
        return false;
    }
    // The text is copied so that the library's buffer can be released here, ahead of the early
    // return below.
    const QByteArray text(printed);
    qz_json_free_serialized_string(printed);
    // A refused write leaves the user's tree on screen.
    if (writeDocument(m_field, text) != DocumentWrite::Stored)
        return false;
    ActionReport::done(tr("saved %1").arg(m_field.displayName()));
    return true;
}
