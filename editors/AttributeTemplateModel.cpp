/*
 * Edits an attribute template as a tree in which a row is a descriptor and a column is one of its
 * members, set out in a fixed column table. setTemplate reads both the file and the stored field,
 * shows the file when it holds a template, and keeps the stored field bound for later writes.
 * Which cells are open follows from the row's own members through isCellEditable, on which both
 * flags and data rely. setData changes the JSON in place and, with automatic writing on, calls
 * saveTemplate, which sends the same text to an existing file and to the stored field.
 */
#include "AttributeTemplateModel.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"
#include "DocumentWrite.h"
#include "MessageBox.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// One column of the tree. The header may differ from the member key: "edit" stands over
// "input_type".
struct Column {
    const char *header;
    const char *key;
    const char *descriptor;  // JSON text of the column descriptor, nullptr for none
};

// The position in this table is the column number. isCellEditable, headerData and the column
// constants below use these numbers directly, so moving or inserting an entry means changing them
// too.
const Column kColumns[AttributeTemplateModel::ColumnCount] = {
    {"name", "name", nullptr},
    {"display", "display", nullptr},
    {"editable", "editable", R"({"type":"boolean","input_type":"boolean"})"},
    {"type", "type", R"({"input_candidate":["boolean","number","string","object","array"],"input_selectonly":true})"},
    {"help", "help", nullptr},
    {"value", "value", R"({"type":"string","input_type":"string"})"},
    {"edit", "input_type",
     R"({"input_candidate":["string","integer","double","boolean","file","array","datetime","date","time","wday"],)"
     R"("input_selectonly":true})"},
    {"tristate", "input_tristate", R"({"type":"boolean","input_type":"boolean"})"},
    {"min", "input_min", R"({"type":"number","input_type":"double","restor":true})"},
    {"max", "input_max", R"({"type":"number","input_type":"double","restor":true})"},
    {"mask", "input_mask", nullptr},
    {"echomode", "input_echomode",
     R"({"type":"number","input_candidate":["Normal","NoEcho","Password","PasswordEchoOnEdit "],)"
     R"("input_selectonly":true})"},
    {"candidate", "input_candidate", R"({"type":"string","input_type":"array"})"},
    {"selectonly", "input_selectonly", R"({"type":"boolean","input_type":"boolean"})"},
    {"selectindex", "input_selectindex", R"({"type":"boolean","input_type":"boolean"})"},
    {"filter", "input_filter", nullptr},
    {"separator", "input_separator", nullptr},
    {"column", "input_column", nullptr},
};

constexpr int kDisplayLimit = 24;     // longer texts are shortened in the tree
constexpr int kDisplayKeep = 20;      // characters kept of a shortened text
constexpr int kMinColumn = 8;
constexpr int kMaxColumn = 9;
constexpr int kCandidateColumn = 12;

void warn(const QString &text)
{
    MessageBox::warning(nullptr, QString(), text);
}

bool isOneOf(const QString &value, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (value == QLatin1String(name))
            return true;
    }
    return false;
}

}  // namespace

AttributeTemplateModel::AttributeTemplateModel(int autoWrite, QObject *parent)
    : DescriptorTreeModel(parent), m_autoWrite(autoWrite)
{
    // Each model parses its own copies, because data() rewrites the "input_type" of the min and
    // max descriptors while the model is in use.
    for (int column = 0; column < ColumnCount; ++column) {
        if (kColumns[column].descriptor)
            m_columnDescriptors[column] = qz_json_parse_string(kColumns[column].descriptor);
    }
}

// The descriptor pointers handed out through DescriptorRole and the node pointers in the indexes
// are no longer valid after this.
AttributeTemplateModel::~AttributeTemplateModel()
{
    for (qz_json_value *descriptor : m_columnDescriptors)
        qz_json_value_free(descriptor);
    qz_json_value_free(m_root);
}

const char *AttributeTemplateModel::columnKey(int column)
{
    return column >= 0 && column < ColumnCount ? kColumns[column].key : nullptr;
}

void AttributeTemplateModel::setTemplate(const QString &name)
{
    // The reset has to begin before the old document is freed, since indexes held by views refer
    // to nodes inside it.
    beginResetModel();
    qz_json_value_free(m_root);
    m_root = nullptr;
    m_name = name;
    m_problem.clear();
    // The stored copy is read whatever is shown: it is the base of the next
    // write, which must not revert someone else's change to it.
    QString path = name;
    m_root = loadAttributeTemplateFile(path);
    if (!name.isEmpty()) {
        // The completed path is kept, so that saveTemplate looks at the same file that was tried
        // here.
        m_name = path;
        m_stored.reset("cti_template@" + currentCtiDomain().toUtf8(), attributeTemplateBaseName(path).toUtf8());
        const StoredField::State state = m_stored.read(StoredField::Object);
        // The stored value is shown only when no file supplied a template. A missing field is not
        // a problem, it just leaves the tree without a root; other failures are kept as text in
        // m_problem. When the file is shown, a failed read is not recorded there.
        if (!m_root && state == StoredField::Loaded)
            m_root = m_stored.takeValue();
        else if (!m_root && state != StoredField::Missing)
            m_problem = m_stored.problem();
    } else {
        // Without a name the field is left unbound, and saveTemplate then skips the stored write.
        m_stored.reset(QByteArray(), QByteArray());
    }
    endResetModel();
}

int AttributeTemplateModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// Decides cell by cell from the current members of the row, so one edit can open or close its
// neighbours. The order matters: an object is settled first, then a descriptor that is not
// editable, and only then does the input type count.
bool AttributeTemplateModel::isCellEditable(const QModelIndex &index) const
{
    const qz_json_object *d = qz_json_value_get_object(node(index));
    if (!d)
        return false;
    const int column = index.column();
    const QString type = descriptorType(d);
    // An object groups other descriptors, so just its name, display, type and help are open.
    if (type == QLatin1String("object"))
        return column == 0 || column == 1 || column == 3 || column == 4;
    // An absent "editable" counts as not editable. Column 2 is within this range, so the switch
    // itself can still be turned on.
    if (!descriptorIsTrue(d, "editable"))
        return column >= 0 && column <= 5;
    if (column >= 0 && column <= 6)
        return true;

    // From column 7 on the input type opens most cells: "integer" opens min and max but neither
    // mask nor echomode, and "array" opens candidate, filter, separator and column.
    const QString input = descriptorInputType(d);
    switch (column) {
    case 7:
        return input == QLatin1String("boolean");
    case 8:
    case 9:
        return isOneOf(input, {"integer", "double"});
    case 10:
    case 11:
        return input == QLatin1String("string");
    case 12:
        return isOneOf(input, {"string", "array"});
    case 13: {
        const char *candidates = qz_json_object_get_string(d, "input_candidate");
        return candidates && *candidates;
    }
    case 14:
        // Depends on the column before it: positions can be chosen only once the list is
        // select-only, and only for the data type "array", whatever the input type is.
        return descriptorIsTrue(d, "input_selectonly") && type == QLatin1String("array");
    case 15:
        return isOneOf(input, {"file", "array"});
    case 16:
    case 17:
        return input == QLatin1String("array");
    default:
        return false;
    }
}

Qt::ItemFlags AttributeTemplateModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isCellEditable(index))
        result |= Qt::ItemIsEditable;
    return result;
}

// What a cell shows and edits of its member: a scalar as itself; a candidate
// list stored as a JSON array as its texts joined with "," (the form the
// candidate editor edits), so that it is seen and left as it is.
QVariant AttributeTemplateModel::cellValue(int column, const qz_json_value *member)
{
    if (column == kCandidateColumn && qz_json_value_get_type(member) == QZ_JSON_ARRAY) {
        QStringList texts;
        const qz_json_array *array = qz_json_value_get_array(member);
        const size_t count = qz_json_array_get_count(array);
        for (size_t i = 0; i < count; ++i) {
            const char *text = qz_json_array_get_string(array, i);
            // Entries without text are left out of the joined form, so ["a","","b"] is shown as
            // "a,b".
            if (text && *text)
                texts.append(QString::fromUtf8(text));
        }
        return texts.join(QLatin1Char(','));
    }
    return jsonScalarToVariant(member);
}

QVariant AttributeTemplateModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    const bool editable = isCellEditable(index);

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // A closed cell gives a dot for both roles, even if the descriptor holds a value for it;
        // the grey background below marks the same cells.
        if (!editable)
            return QStringLiteral(".");
        const qz_json_value *v =
            qz_json_object_get_value(qz_json_value_get_object(node(index)), columnKey(index.column()));
        QVariant result = cellValue(index.column(), v);
        // Only the display text is shortened. The edit role returns the full text, as an editor
        // would otherwise write the cut form back. A text of 24 characters is shown whole, one of
        // 25 as its first 20 and "...".
        if (role == Qt::DisplayRole && result.type() == QVariant::String) {
            const QString text = result.toString();
            if (text.size() > kDisplayLimit)
                return text.left(kDisplayKeep) + QStringLiteral("...");
        }
        return result;
    }
    case Qt::BackgroundRole:
        return editable ? QVariant() : QVariant(QColor(192, 192, 192));
    case DescriptorRole: {
        qz_json_value *descriptor = m_columnDescriptors[index.column()];
        if (!descriptor)
            return QVariant();
        // One min and one max descriptor serve every row, so the editor type is set again from the
        // row being asked about: an "integer" row gets an integer editor, a "file" row a string
        // one. The setting holds until the next request for that column.
        if (index.column() == kMinColumn || index.column() == kMaxColumn) {
            const QString input = descriptorInputType(qz_json_value_get_object(node(index)));
            const QByteArray bound = isOneOf(input, {"integer", "double"}) ? input.toLatin1() : QByteArray("string");
            qz_json_object_set_string(qz_json_value_get_object(descriptor), "input_type", bound.constData());
        }
        // The model keeps ownership. These descriptors carry no "later_delete", so
        // freeLaterDeleteDescriptor leaves them alone.
        return QVariant::fromValue(static_cast<void *>(qz_json_value_get_object(descriptor)));
    }
    default:
        return QVariant();
    }
}

// Writes one member and reports the whole row as changed. The incoming value is compared with what
// cellValue gives for the cell, the same form data() hands to the editor.
bool AttributeTemplateModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= ColumnCount)
        return false;
    qz_json_object *d = qz_json_value_get_object(node(index));
    const char *key = columnKey(index.column());
    const qz_json_value *current = qz_json_object_get_value(d, key);
    const QVariant shown = cellValue(index.column(), current);

    // Leaving an editor without a change must not rewrite the member: the
    // text of a number would turn into a string, and an empty editor over a
    // member the cell cannot show (an array default) would wipe it.
    if (shown.isValid() && value == shown)
        return true;
    // The member exists but has no form the cell can show, so a blank text means the user typed
    // nothing. An absent member does not stop here and is stored as an empty text.
    if (current && !shown.isValid() && value.type() == QVariant::String && value.toString().trimmed().isEmpty())
        return true;

    // Stays false when the index leads to no descriptor, which ends in the same warning as a
    // failed write.
    bool ok = false;
    if (d) {
        // The cast to int lets QMetaType::Float, which is not a QVariant::Type value, stand among
        // the case labels.
        switch (static_cast<int>(value.type())) {
        case QVariant::Invalid:
            // An invalid value removes the member. One that is already absent counts as success,
            // because there is nothing to remove.
            ok = !current || qz_json_object_remove(d, key) == 0;
            break;
        case QVariant::Bool:
            ok = qz_json_object_set_boolean(d, key, value.toBool()) == 0;
            break;
        case QVariant::Int:
        case QVariant::UInt:
        case QVariant::LongLong:
        case QVariant::ULongLong:
        case QVariant::Double:
        case QMetaType::Float:
            // Every numeric type is stored as a double, so integers beyond 2^53 may be rounded.
            ok = qz_json_object_set_number(d, key, value.toDouble()) == 0;
            break;
        case QVariant::String:
        case QVariant::ByteArray:
        case QVariant::Date:
        case QVariant::DateTime:
            ok = qz_json_object_set_string(d, key, value.toString().trimmed().toUtf8().constData()) == 0;
            // Texts are stored trimmed: " a " becomes "a". Dates arrive here as the ISO text
            // QVariant makes of them.
            break;
        default:
            ok = false;
            break;
        }
    }
    if (!ok) {
        warn(tr("Failed to write JSON"));
        return false;
    }

    // Other cells of the row may become editable or read-only.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
    // With automatic writing the result is that of the save. When the save fails, the change still
    // stays in the document in memory.
    return m_autoWrite ? saveTemplate() : true;
}

QVariant AttributeTemplateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kColumns[section].header);
    if (role == Qt::ToolTipRole) {
        if (section == 4)
            return tr("ToolTips");
        if (section == 5)
            return tr("Default Values");
    }
    return QVariant();
}

// The outcome of the save is not passed on; saveTemplate itself warns when the file cannot be
// written.
bool AttributeTemplateModel::saveAfterChange()
{
    if (m_autoWrite)
        saveTemplate();
    return true;
}

bool AttributeTemplateModel::insertNode(const QModelIndex &parent, int row)
{
    if (!m_root)
        return false;
    // An invalid parent stands for the top level, where a node may be added whenever a template is
    // loaded. Any other parent must say "object"; one without a "type" is refused.
    if (parent.isValid()
        && descriptorText(qz_json_value_get_object(node(parent.siblingAtColumn(0))), "type").toLower()
               != QLatin1String("object")) {
        warn(tr("Only object can add child nodes"));
        return false;
    }
    QString refusal;
    // The new node has no "type", which descriptorType reads as "string", so it takes no children
    // until its type is set to "object".
    if (!insertTreeNode(parent, row, qz_json_parse_string(R"({"name":"new","restor":true})"), &refusal)) {
        warn(refusal);
        return false;
    }
    return true;
}

void AttributeTemplateModel::removeNode(const QModelIndex &index)
{
    removeTreeNode(index);
}

// The offset counts rows: -1 here, 1 in moveNodeDown; both share moveTreeNode.
bool AttributeTemplateModel::moveNodeUp(const QModelIndex &index)
{
    return moveTreeNode(index, -1);
}

bool AttributeTemplateModel::moveNodeDown(const QModelIndex &index)
{
    return moveTreeNode(index, 1);
}

bool AttributeTemplateModel::saveTemplate()
{
    char *text = qz_json_serialize_to_string_pretty(m_root);
    if (!text)
        return false;

    // The local file takes precedence when the template is loaded again, so
    // a failure to rewrite it is reported like a failed Redis write.
    const bool hasFile = QFileInfo(m_name).isFile();
    bool fileWritten = false;
    if (hasFile) {
        QFile file(m_name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const qint64 length = static_cast<qint64>(strlen(text));
            fileWritten = file.write(text, length) == length;
            // flush() stands first so that it runs even after a short write. QFile buffers, so a
            // full count from write() does not yet show that the system accepted the data.
            fileWritten = file.flush() && fileWritten;
            file.close();
        }
        if (!fileWritten)
            warn(tr("Failed to write file ") + m_name);
    }

    // Copies the text, so the serializer's buffer can be released before the stored write starts.
    const QByteArray printed(text);
    qz_json_free_serialized_string(text);
    const bool stored = m_stored.isBound() && writeDocument(m_stored, printed) == DocumentWrite::Stored;
    if (stored)
        ActionReport::done(tr("saved %1").arg(m_stored.displayName()));
    // The file decides when there is one: file written but stored write failed gives true, the
    // reverse gives false. Without a file the stored write decides.
    return hasFile ? fileWritten : stored;
}
