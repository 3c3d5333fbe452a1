/*
 * Presents one stored JSON document, read from redis through StoredField, as an editable Qt tree
 * of conditions, their groups and the elements in those groups. Model indexes carry raw pointers
 * to JSON values, and a row's kind, number and parent are worked out afresh from the JSON tree, so
 * no second structure has to be kept in step. loadExtension must succeed before anything can be
 * shown or edited. Edits change the JSON between the matching Qt begin and end calls or announce
 * dataChanged, then call changed(), which writes the document back when automatic writing is on.
 */
#include "DialplanExtensionModel.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"

#include "ConfigStore.h"
#include "DocumentWrite.h"
#include "MessageBox.h"
#include "qz_redis_json.h"

#include <cstring>

namespace {

// The groups of a condition, in the order the tree shows them.
const char *const kGroups[] = {"regex", "action", "anti-action", "condition"};
// Must equal the number of names in kGroups, because groupIndex loops up to it. The positions
// matter as well: kindOf treats 0 as the regex group and 3 as the condition group, so reordering
// the names means changing those numbers too.
constexpr int kGroupCount = 4;

// Longest text shown for a value of an unexpected shape.
constexpr int kPreviewChars = 120;

// Position of name in kGroups, or -1 for a name that is no group. A nullptr also gives -1, which
// lets kindOf pass on the result of arrayName without testing it first.
int groupIndex(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kGroupCount; ++i)
        if (std::strcmp(name, kGroups[i]) == 0)
            return i;
    return -1;
}

// Member name under which the object holding member keeps it; nullptr when
// member is not a member of an object.
const char *memberName(const qz_json_value *member)
{
    const qz_json_value *parent = qz_json_value_get_parent(member);
    return qz_json_value_get_type(parent) == QZ_JSON_OBJECT ? qz_json_value_get_name(member) : nullptr;
}

// Name of the array that holds element; nullptr when the array is not an
// object's member.
const char *arrayName(const qz_json_value *element)
{
    // Two steps up are needed: the parent of element must be an array, and that array must itself
    // be a member of an object. For an element of "action": [...] the result is "action"; for an
    // element of an array directly inside another array it is nullptr.
    const qz_json_value *array = qz_json_value_get_parent(element);
    if (qz_json_value_get_type(array) != QZ_JSON_ARRAY)
        return nullptr;
    return memberName(array);
}

QString typeName(const qz_json_value *value)
{
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_NULL:
        return QStringLiteral("null");
    case QZ_JSON_STRING:
        return QStringLiteral("string");
    case QZ_JSON_NUMBER:
    // Both numeric types get the same word, since the difference between them means nothing to the
    // reader of the tree.
    case QZ_JSON_INTEGER:
        return QStringLiteral("number");
    case QZ_JSON_OBJECT:
        return QStringLiteral("object");
    case QZ_JSON_ARRAY:
        return QStringLiteral("array");
    case QZ_JSON_BOOLEAN:
        return QStringLiteral("boolean");
    default:
        return QStringLiteral("unknown");
    }
}

QString compactText(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    // fromUtf8 makes its own copy, so the serializer's buffer can be released straight afterwards,
    // with the function made for it.
    const QString result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    return result;
}

// A member as the text a text cell shows: a string as it is, another scalar
// as its JSON text, nothing for an absent member.
QString memberText(const qz_json_object *object, const char *name)
{
    const qz_json_value *value = qz_json_object_get_value(object, name);
    if (!value)
        return QString();
    // Strings are taken without JSON quotes, so a stored "5" and a stored 5 both show as 5. The
    // fallback below serves numbers, booleans, null and containers.
    if (const char *text = qz_json_value_get_string(value))
        return QString::fromUtf8(text);
    return compactText(value);
}

void appendStrings(qz_json_array *array, const QStringList &texts)
{
    for (const QString &text : texts)
        qz_json_array_append_string(array, text.toUtf8().constData());
}

// Deepest nesting of containers a document may have (as the JSON parser reads).
constexpr int kMaxNesting = 2048;

// Whether container may take levels more containers below it.
bool roomFor(const qz_json_value *container, int levels)
{
    // Counts container itself and its ancestors up to the root. For the array "action" in a
    // top-level condition these are the root, the "condition" array, the condition and the array,
    // so above is 4, and with levels 1 the test is 5 <= 2048.
    int above = 0;
    for (const qz_json_value *v = container; v; v = qz_json_value_get_parent(v))
        ++above;
    return above + levels <= kMaxNesting;
}

// Changes only what the tree shows. The JSON member is still called "condition", so the returned
// text must not be used to look up a member.
const char *groupDisplay(const char *name)
{
    return std::strcmp(name, "condition") == 0 ? "nested-condition" : name;
}

}  // namespace

// A non-zero autoWrite makes changed() save after an edit. With 0, edits stay in memory until
// saveToRedis is called.
DialplanExtensionModel::DialplanExtensionModel(int autoWrite, QObject *parent)
    : QAbstractItemModel(parent)
    , m_autoWrite(autoWrite)
{
}

DialplanExtensionModel::~DialplanExtensionModel()
{
    // The model owns both trees: the document taken out of m_field with takeValue, and the wrapper
    // object that holds the application list.
    qz_json_value_free(m_root);
    qz_json_value_free(m_assist);
}

void DialplanExtensionModel::loadExtension(const QString &key, const QString &field)
{
    loadExtension(key, field.toUtf8());
}

void DialplanExtensionModel::loadExtension(const QString &keyText, const QByteArray &fieldBytes)
{
    // Copies first: the texts may be this model's own, cleared below.
    const QString key = keyText;
    const QByteArray field = fieldBytes;
    // The reset has to begin before the old tree is freed. Indexes handed out earlier point
    // straight into that tree, and the reset is what tells views and persistent indexes to drop
    // them.
    beginResetModel();
    qz_json_value_free(m_root);
    m_root = nullptr;
    qz_json_value_free(m_assist);
    m_assist = nullptr;
    m_key.clear();
    m_field.reset(QByteArray(), QByteArray());
    m_problem.clear();
    m_unsaved = false;

    bool readFailed = false;
    // With an empty key or field the model stays empty: no document, no application list and no
    // problem text.
    if (!key.isEmpty() && !field.isEmpty()) {
        m_key = key;
        m_field.reset(key.toUtf8(), field);
        // Only a document shown as it is stored can be edited: anything else
        // would be written back changed with the first edit.
        const StoredField::State state = m_field.read(StoredField::Object);
        // takeValue hands the tree to the model, which frees it at the next load or in the
        // destructor. In the other states m_root stays nullptr, which makes the tree empty and the
        // editing methods refuse, while m_problem keeps the reason.
        if (state == StoredField::Loaded)
            m_root = m_field.takeValue();
        else
            m_problem = m_field.problem();
        readFailed = state == StoredField::Unreachable;

        // The list for the application column is fetched even when the document itself could not
        // be loaded. If the reply has no "rows" array, m_assist stays an empty object and
        // applicationCandidates finds nothing to offer.
        m_assist = qz_json_value_init_object();
        qz_json_value *assist = qz_redis_command_json("hget cti_assist@%s application",
                                                      ConfigStore::hostKey().toUtf8().constData());
        qz_json_object *rowsHolder = qz_json_value_get_object(assist);
        if (qz_json_object_has_value_of_type(rowsHolder, "rows", QZ_JSON_ARRAY) == 1) {
            // Detaching moves the array out of the reply, so it survives the freeing of the reply
            // below. Until m_assist has accepted it nobody owns it, which is why a failed set has
            // to free it here.
            qz_json_value *rows = qz_json_object_detach(rowsHolder, "rows");
            if (qz_json_object_set_value(qz_json_value_get_object(m_assist), "application", rows) != 0)
                qz_json_value_free(rows);
        }
        qz_json_value_free(assist);
    }
    endResetModel();

    // The dialog waits until the reset has ended: a modal dialog runs its own event loop, and
    // views repainting in it must find a finished model. Only an unreachable store is reported
    // this way; other failures are left in m_problem.
    if (readFailed) {
        QString message = tr("Failed to read redis");
        if (!m_field.cause().isEmpty())
            message += tr(" cause:") + m_field.cause();
        MessageBox::warning(nullptr, QString(), message);
    }
}

QString DialplanExtensionModel::fieldText() const
{
    return m_field.displayName();
}

// Writes the whole document, not just the last change. Returns true only when the store took it.
// Without a document, or when it cannot be serialized, it returns false and leaves m_unsaved as it
// was.
bool DialplanExtensionModel::saveToRedis()
{
    if (!m_root)
        return false;
    char *printed = qz_json_serialize_to_string(m_root);
    if (!printed)
        return false;
    // The text is copied so that the serializer's buffer can be freed before the write, leaving a
    // single place that releases it.
    const QByteArray text(printed);
    qz_json_free_serialized_string(printed);
    // A refused write leaves the user's version on screen, marked unsaved.
    m_unsaved = writeDocument(m_field, text) != DocumentWrite::Stored;
    if (!m_unsaved)
        ActionReport::done(tr("saved %1").arg(m_field.displayName()));
    return !m_unsaved;
}

// Called by ensureGroup and insertElement before they touch the tree, so the message that nothing
// was added holds true.
void DialplanExtensionModel::refuseTooDeep() const
{
    MessageBox::warning(nullptr, QString(),
                        tr("Nothing was added: %1 would nest deeper than %2 levels, more than can be stored.")
                            .arg(m_field.displayName())
                            .arg(kMaxNesting));
}

// Last step of an edit, called after the rows or cells have been announced, so views are already
// consistent when the write starts. The result of saving is not passed on to the editing method; a
// refused write shows in m_unsaved.
void DialplanExtensionModel::changed()
{
    if (m_autoWrite)
        saveToRedis();
}

// ---------------------------------------------------------------- shape

qz_json_value *DialplanExtensionModel::node(const QModelIndex &index) const
{
    // An invalid index gives nullptr, and childCount and childAt read nullptr as the invisible
    // root. That is how the top level passes through the same code as the rows below it.
    return index.isValid() ? static_cast<qz_json_value *>(index.internalPointer()) : nullptr;
}

// May be an array, which is the normal case, a value of another shape, or nullptr when the
// document has no such member. Callers have to tell these apart.
qz_json_value *DialplanExtensionModel::topConditions() const
{
    return qz_json_object_get_value(qz_json_value_get_object(m_root), "condition");
}

// Derives the kind from the value's place in the tree and its JSON type. An object in
// "anti-action" has group index 2 and is a KindAction, just as one in "action" with index 1; a
// string in the same array is a KindBadElement. The root, the well-formed top-level list and
// members that are no group give KindNone.
DialplanExtensionModel::Kind DialplanExtensionModel::kindOf(const qz_json_value *value) const
{
    if (!value || value == m_root)
        return KindNone;
    const qz_json_value *parent = qz_json_value_get_parent(value);
    const qz_json_type parentType = qz_json_value_get_type(parent);
    const bool isObject = qz_json_value_get_type(value) == QZ_JSON_OBJECT;
    const bool isArray = qz_json_value_get_type(value) == QZ_JSON_ARRAY;
    if (parentType == QZ_JSON_OBJECT) {
        // A member: the top-level "condition" or a group of a condition.
        const char *name = memberName(value);
        // Directly below the root only "condition" matters, and only when it is not an array. As
        // an array it is the invisible root's own child list and gets no row, hence KindNone;
        // other root members are not shown in the tree.
        if (parent == m_root)
            return std::strcmp(name, "condition") == 0 && !isArray ? KindBadGroup : KindNone;
        if (groupIndex(name) < 0)
            return KindNone;
        return isArray ? KindGroup : KindBadGroup;
    }
    if (parentType == QZ_JSON_ARRAY) {
        const int group = groupIndex(arrayName(value));
        if (group < 0)
            return KindNone;
        if (!isObject)
            return KindBadElement;
        if (group == 0)
            return KindRegex;
        if (group == 3)
            return KindCondition;
        return KindAction;
    }
    return KindNone;
}

DialplanExtensionModel::Kind DialplanExtensionModel::kind(const QModelIndex &index) const
{
    return kindOf(node(index));
}

// Must agree with childAt and rowOf on which children exist and in which order, otherwise views
// ask for rows that childAt cannot supply.
int DialplanExtensionModel::childCount(const qz_json_value *value) const
{
    if (!m_root)
        return 0;
    if (!value) {
        const qz_json_value *top = topConditions();
        if (!top)
            return 0;
        const qz_json_array *array = qz_json_value_get_array(top);
        // A top-level "condition" that is no array is itself shown as the single row, so that the
        // user can see it and remove it.
        return array ? static_cast<int>(qz_json_array_get_count(array)) : 1;
    }
    switch (kindOf(value)) {
    case KindCondition: {
        const qz_json_object *object = qz_json_value_get_object(value);
        int count = 0;
        for (const char *group : kGroups)
            if (qz_json_object_has_value(object, group) == 1)
                ++count;
        return count;
    }
    case KindGroup:
        return static_cast<int>(qz_json_array_get_count(qz_json_value_get_array(value)));
    default:
        return 0;
    }
}

// Counterpart of rowOf: the row found here is the one rowOf gives back for the same value. A row
// outside the children of a condition, or any row of a kind without children, gives nullptr.
qz_json_value *DialplanExtensionModel::childAt(const qz_json_value *value, int row) const
{
    if (!m_root || row < 0)
        return nullptr;
    if (!value) {
        qz_json_value *top = topConditions();
        if (const qz_json_array *array = qz_json_value_get_array(top))
            return qz_json_array_get_value(array, static_cast<size_t>(row));
        return row == 0 ? top : nullptr;
    }
    switch (kindOf(value)) {
    case KindCondition: {
        const qz_json_object *object = qz_json_value_get_object(value);
        for (const char *group : kGroups) {
            qz_json_value *member = qz_json_object_get_value(object, group);
            // row is counted down only for groups that are present. With "action" and "condition"
            // stored and row 1, "action" lowers row to 0 and "condition" is returned. The order is
            // that of kGroups, not the order of the members in the JSON.
            if (member && row-- == 0)
                return member;
        }
        return nullptr;
    }
    case KindGroup:
        return qz_json_array_get_value(qz_json_value_get_array(value), static_cast<size_t>(row));
    default:
        return nullptr;
    }
}

int DialplanExtensionModel::rowOf(const qz_json_value *value) const
{
    const qz_json_value *parent = qz_json_value_get_parent(value);
    if (qz_json_value_get_type(parent) == QZ_JSON_ARRAY)
        return qz_json_value_index_of(parent, value);
    // Directly under the root the only value with a row is a misshapen "condition", and it is the
    // only one there.
    if (parent == m_root)
        return 0;
    const int group = groupIndex(memberName(value));
    const qz_json_object *object = qz_json_value_get_object(parent);
    int row = 0;
    // Counts the groups present ahead of this one. If "regex" is absent and "action" exists,
    // "condition" has index 3 and only "action" counts, so its row is 1.
    for (int i = 0; i < group; ++i)
        if (qz_json_object_has_value(object, kGroups[i]) == 1)
            ++row;
    return row;
}

// Gives an index in column 0, the column that has children. The root and the top-level "condition"
// map to the invalid index, Qt's sign for the invisible root, which is what insertElement needs as
// the parent for a new top-level condition.
QModelIndex DialplanExtensionModel::indexOf(qz_json_value *value) const
{
    if (!value || value == m_root || value == topConditions())
        return QModelIndex();
    return createIndex(rowOf(value), 0, value);
}

QModelIndex DialplanExtensionModel::index(int row, int column, const QModelIndex &parent) const
{
    // Children hang from column 0 only, in line with rowCount, so a parent index from another
    // column has none. Callers that start from an arbitrary cell have to move to column 0 first.
    if (!m_root || row < 0 || column < 0 || column >= ColumnCount || parent.column() > 0)
        return QModelIndex();
    qz_json_value *child = childAt(node(parent), row);
    // The cells of a row share one pointer and differ only in the column. The pointer is valid as
    // long as the JSON value lives, so code that frees a value must announce the removal of its
    // row.
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex DialplanExtensionModel::parent(const QModelIndex &child) const
{
    const qz_json_value *value = node(child);
    if (!value)
        return QModelIndex();
    qz_json_value *up = qz_json_value_get_parent(value);
    // Elements of the top-level array and a misshapen top-level "condition"
    // hang from the invisible root.
    if (!up || up == m_root || up == topConditions())
        return QModelIndex();
    return indexOf(up);
}

int DialplanExtensionModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return childCount(node(parent));
}

int DialplanExtensionModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant DialplanExtensionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnName:
        return tr("name");
    case ColumnField:
        return tr("field or application");
    case ColumnExpression:
        return tr("expression or data");
    case ColumnBreak:
        return QStringLiteral("break");
    case ColumnRequireNested:
        return QStringLiteral("require-nested");
    case ColumnInline:
        return QStringLiteral("inline");
    case ColumnDescription:
        return tr("description");
    default:
        return QVariant();
    }
}

// The one table of which cells can be edited. flags, cellValue, cellTemplate and setData all
// consult it, so a new column or kind must be entered here as well as in their switches. Groups
// and misshapen values are read-only throughout.
bool DialplanExtensionModel::isEditable(Kind kind, int column) const
{
    switch (kind) {
    case KindCondition:
        return column == ColumnField || column == ColumnExpression || column == ColumnBreak
               || column == ColumnRequireNested || column == ColumnDescription;
    case KindRegex:
        return column == ColumnField || column == ColumnExpression || column == ColumnDescription;
    case KindAction:
        return column == ColumnField || column == ColumnExpression || column == ColumnInline
               || column == ColumnDescription;
    default:
        return false;
    }
}

Qt::ItemFlags DialplanExtensionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (isEditable(kindOf(node(index)), index.column()))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant DialplanExtensionModel::cellValue(const qz_json_value *value, Kind kind, int column, int role) const
{
    const qz_json_object *object = qz_json_value_get_object(value);
    if (column == ColumnName) {
        switch (kind) {
        case KindCondition:
            return QStringLiteral("condition");
        case KindRegex:
        case KindAction:
            // Shown positions start at 1 and come from the current row, so inserting, removing or
            // moving an element changes the text of its neighbours; positionsChanged announces
            // that.
            return QString::number(rowOf(value) + 1);
        case KindGroup:
            return QString::fromLatin1(groupDisplay(memberName(value)));
        case KindBadElement:
            return QStringLiteral("%1 (%2)").arg(rowOf(value) + 1).arg(typeName(value));
        case KindBadGroup: {
            // The top level's own list is no nested condition.
            const bool top = qz_json_value_get_parent(value) == m_root;
            const char *name = memberName(value);
            return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(top ? name : groupDisplay(name)),
                                                 typeName(value));
        }
        default:
            return QVariant();
        }
    }
    if (kind == KindBadElement || kind == KindBadGroup) {
        // A misshapen value has no members to spread over the columns, so its JSON text goes into
        // one column and the others stay empty. Text over 120 characters is cut to 120 plus the
        // ellipsis.
        if (column != ColumnField)
            return QVariant();
        QString text = compactText(value);
        if (text.size() > kPreviewChars)
            text = text.left(kPreviewChars) + QStringLiteral("…");
        return text;
    }
    if (!isEditable(kind, column))
        return QVariant();
    switch (column) {
    case ColumnField:
        return memberText(object, kind == KindAction ? "application" : "field");
    case ColumnExpression:
        return memberText(object, kind == KindAction ? "data" : "expression");
    case ColumnBreak: {
        const QString text = memberText(object, "break");
        // An absent or empty "break" reads as "on-false". Nothing is written for it: setData sees
        // the same value and returns early when the user picks "on-false" in such a cell.
        return text.isEmpty() ? QStringLiteral("on-false") : text;
    }
    case ColumnRequireNested:
        // No display text for the two boolean columns; their state is available through the edit
        // role.
        if (role == Qt::DisplayRole)
            return QVariant();
        // Tested against 0, while "inline" below is tested against 1. A result that is neither
        // therefore gives true here and false there, so the two columns have opposite defaults.
        return qz_json_object_get_boolean(object, "require-nested") != 0;
    case ColumnInline:
        if (role == Qt::DisplayRole)
            return QVariant();
        return qz_json_object_get_boolean(object, "inline") == 1;
    case ColumnDescription:
        return memberText(object, "description");
    default:
        return QVariant();
    }
}

QVariant DialplanExtensionModel::data(const QModelIndex &index, int role) const
{
    const qz_json_value *value = node(index);
    if (!value)
        return QVariant();
    const Kind kind = kindOf(value);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellValue(value, kind, index.column(), role);
    case Qt::ToolTipRole:
        if (kind == KindBadElement || kind == KindBadGroup)
            return tr("Unexpected %1 value: shown read-only and kept as stored").arg(typeName(value));
        return QVariant();
    // Each query of this role builds a new template, wrapped as a plain pointer that QVariant will
    // not free. Code that asks for the role without taking over the object leaks it.
    case TemplateRole:
        if (qz_json_object *descriptor = cellTemplate(index, kind))
            return QVariant::fromValue<void *>(descriptor);
        return QVariant();
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------- editors

QString DialplanExtensionModel::builtInHelp()
{
    return tr(
        "Equality <condition wday=\"1\">\n"
        "Range <condition wday=\"2-4\">\n"
        "List <condition wday=\"1,4\">\n"
        "Combination <condition wday=\"1-3,7\">\n"
        "The range operation can be used on times and dates as well <condition time-of-day=\"08:00:00-09:00:00\">\n"
        "The range operator for dates is \"~\", not \"-\" <condition date-time=\"2010-10-01 00:00:01~2010-10-15 "
        "23:59:59\">");
}

// One flat list in which the translated headings are entries of their own in front of their names.
// The "regex" entry is offered for conditions only, as cellTemplate passes withRegex for that kind
// alone.
QStringList DialplanExtensionModel::fieldCandidates(bool withRegex)
{
    static const QStringList callerProfile{
        "destination_number", "network_addr", "caller_id_number", "caller_id_name", "orig_caller_id_number",
        "orig_caller_id_name", "callee_id_number", "callee_id_name", "username", "dialplan", "ani", "aniii",
        "rdnis", "uuid", "source", "transfer_source", "context", "chan_name", "profile_index", "caller_ton",
        "caller_numplan", "destination_number_ton", "destination_number_numplan", "ani_ton", "ani_numplan",
        "rdnis_ton", "rdnis_numplan", "screen_bit", "privacy_hide_name", "privacy_hide_number",
        "profile_created_time", "created_time", "answered_time", "progress_time", "progress_media_time",
        "hungup_time", "transferred_time"};
    static const QStringList builtIn{"date-time", "time-of-day", "year", "mon", "mday", "hour", "minute",
                                     "wday", "week", "mweek", "yday", "minday", "tz-offset", "dst"};
    static const QStringList channelVariables{
        "${state}", "${state_number}", "${channel_name}", "${direction}", "${read_codec}", "${read_rate}",
        "${write_codec}", "${write_rate}", "${mailbox}", "${user_name}", "${domain_name}", "${record_stereo}",
        "${accountcode}", "${user_context}", "${effective_caller_id_name}", "${effective_caller_id_number}",
        "${caller_domain}", "${sip_received_ip}", "${sip_received_port}", "${sip_authorized}", "${sip_mailbox}",
        "${sip_auth_username}", "${sip_auth_realm}", "${sip_from_user}", "${sip_from_uri}", "${sip_from_host}",
        "${sip_from_user_stripped}", "${sip_from_tag}", "${sofia_profile_name}", "${sofia_profile_domain_name}",
        "${sip_full_route}", "${sip_full_via}", "${sip_full_from}", "${sip_full_to}", "${sip_req_params}",
        "${sip_req_user}", "${sip_req_uri}", "${sip_req_host}", "${sip_to_params}", "${sip_to_tag}",
        "${sip_to_user}", "${sip_to_uri}", "${sip_to_host}", "${sip_contact_params}", "${sip_contact_user}",
        "${sip_contact_port}", "${sip_contact_uri}", "${sip_contact_host}", "${sip_invite_domain}",
        "${sip_call_id}", "${sip_user_agent}", "${sip_via_host}", "${sip_via_port}", "${sip_via_rport}",
        "${presence_id}", "${sip_h_p-key-flags}", "${switch_r_sdp}", "${sip_redirect_contact_user_0}",
        "${sip_redirect_contact_host_0}", "${sip_h_referred-by}", "${sip_refer_to}", "${remote_media_ip}",
        "${remote_media_port}", "${endpoint_disposition}", "${dialed_ext}", "${transfer_ringback}",
        "${call_timeout}", "${hangup_after_bridge}", "${continue_on_fail}", "${dialed_user}", "${dialed_domain}",
        "${originate_disposition}", "${use_profile}", "${current_application}"};

    QStringList list;
    if (withRegex)
        list << tr("*** Regex ***") << QStringLiteral("regex");
    list << tr("*** Caller Profile ***") << callerProfile;
    // The help text is joined to the heading with a line break, so both form a single entry of the
    // list.
    list << tr("*** Built In ***") + QLatin1Char('\n') + builtInHelp() << builtIn;
    list << tr("*** Channel Variables ***") << channelVariables;
    return list;
}

// Builds one entry per named application from the rows fetched by loadExtension: the name, then
// description, syntax and ikey, each on its own line.
QStringList DialplanExtensionModel::applicationCandidates() const
{
    QStringList list;
    const qz_json_array *rows = qz_json_object_get_array(qz_json_value_get_object(m_assist), "application");
    const size_t count = qz_json_array_get_count(rows);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *row = qz_json_array_get_object(rows, i);
        const char *name = qz_json_object_get_string(row, "name");
        if (!name)
            continue;
        QStringList parts{QString::fromUtf8(name)};
        // A missing member adds an empty line instead of being skipped, so each part keeps its
        // line number. An application with only a name and a syntax gives the name, an empty line,
        // the syntax and another empty line.
        for (const char *member : {"description", "syntax", "ikey"})
            parts << QString::fromUtf8(qz_json_object_get_string(row, member));
        list << parts.join(QLatin1Char('\n'));
    }
    return list;
}

// A new template marked for one use: the receiver frees it; nullptr for
// cells that are not edited.
qz_json_object *DialplanExtensionModel::cellTemplate(const QModelIndex &index, Kind kind) const
{
    const int column = index.column();
    if (!isEditable(kind, column))
        return nullptr;
    qz_json_value *value = qz_json_value_init_object();
    qz_json_object *descriptor = qz_json_value_get_object(value);
    if (column == ColumnRequireNested || column == ColumnInline) {
        qz_json_object_set_string(descriptor, "type", "boolean");
        qz_json_object_set_string(descriptor, "input_type", "boolean");
        qz_json_object_set_string(descriptor, "alignment", "center");
        markOneUseDescriptor(value);
        return descriptor;
    }
    qz_json_object_set_string(descriptor, "type", "string");
    qz_json_object_set_string(descriptor, "input_type", "string");
    markOneUseDescriptor(value);

    QStringList candidates;
    bool selectOnly = false;
    if (column == ColumnField) {
        if (kind == KindAction)
            candidates = applicationCandidates();
        else
            candidates = fieldCandidates(kind == KindCondition);
    } else if (column == ColumnExpression) {
        // The choices depend on the neighbouring cell: once the condition's field is "regex", its
        // expression is picked from any, all and xor. For another field the expression is free
        // text without candidates.
        if (kind == KindCondition && index.siblingAtColumn(ColumnField).data(Qt::EditRole).toString()
                                         == QLatin1String("regex")) {
            candidates = QStringList{QStringLiteral("any"), QStringLiteral("all"), QStringLiteral("xor")};
            selectOnly = true;
        }
    } else if (column == ColumnBreak) {
        candidates = QStringList{QStringLiteral("on-false"), QStringLiteral("on-true"), QStringLiteral("always"),
                                 QStringLiteral("never")};
        selectOnly = true;
    }
    if (!candidates.isEmpty()) {
        qz_json_value *array = qz_json_value_init_array();
        appendStrings(qz_json_value_get_array(array), candidates);
        // The descriptor takes the array over, so freeing the descriptor frees the candidates with
        // it.
        qz_json_object_set_value(descriptor, "input_candidate", array);
    }
    if (selectOnly)
        qz_json_object_set_boolean(descriptor, "input_selectonly", 1);
    return descriptor;
}

// ---------------------------------------------------------------- changes

bool DialplanExtensionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    // Returning false for an unchanged value keeps an editor that is closed without a change from
    // causing a write. This comparison also covers shown defaults, which have no stored member to
    // compare with.
    if (value == data(index, role))
        return false;
    qz_json_value *target = node(index);
    const Kind kind = kindOf(target);
    const int column = index.column();
    if (!isEditable(kind, column))
        return false;
    // The editable kinds are all objects by kindOf's rules, so after the check above the target
    // has members to set.
    qz_json_object *object = qz_json_value_get_object(target);

    const char *member = nullptr;
    switch (column) {
    case ColumnField:
        member = kind == KindAction ? "application" : "field";
        break;
    case ColumnExpression:
        member = kind == KindAction ? "data" : "expression";
        break;
    case ColumnBreak:
        member = "break";
        break;
    case ColumnRequireNested:
        member = "require-nested";
        break;
    case ColumnInline:
        member = "inline";
        break;
    case ColumnDescription:
        member = "description";
        break;
    default:
        return false;
    }

    // Read before the member is overwritten, because conditionFieldDataChanged has to report the
    // value from before the edit.
    const QVariant olddata = data(index, Qt::EditRole);
    if (column == ColumnRequireNested || column == ColumnInline) {
        const bool on = value.toBool();
        if (qz_json_object_get_boolean(object, member) == (on ? 1 : 0))
            return false;
        if (qz_json_object_set_boolean(object, member, on) != 0)
            return false;
    } else {
        // Text is stored trimmed and always as a JSON string: entering " park " stores "park", and
        // a number edited in a text cell becomes a string. Clearing a cell stores an empty string
        // and does not remove the member.
        const QByteArray text = value.toString().trimmed().toUtf8();
        // Blanks around an unchanged value are no change either.
        const char *stored = qz_json_object_get_string(object, member);
        if (stored && text == stored)
            return false;
        if (qz_json_object_set_string(object, member, text.constData()) != 0)
            return false;
    }

    emit dataChanged(index, index);
    // The field of a condition decides which expressions cellTemplate offers, so a change of it
    // gets a signal of its own with the old and the new value.
    if (kind == KindCondition && column == ColumnField)
        emit conditionFieldDataChanged(index, olddata, data(index, Qt::EditRole));
    changed();
    return true;
}

// "continue" belongs to the root and has no cell, so no dataChanged is sent. The write follows
// even if the value is the same as before.
void DialplanExtensionModel::setContinue(bool on)
{
    if (!m_root)
        return;
    qz_json_object_set_boolean(qz_json_value_get_object(m_root), "continue", on);
    changed();
}

bool DialplanExtensionModel::isContinue() const
{
    return qz_json_object_get_boolean(qz_json_value_get_object(m_root), "continue") == 1;
}

// Returns the condition's array called name, creating it if absent. nullptr means that index is
// not on an object, that the member exists but is no array and is left alone, or that the nesting
// limit forbids it. It does not call changed(), as insertElement does so once the first element is
// in.
qz_json_value *DialplanExtensionModel::ensureGroup(const QModelIndex &condition, const char *name)
{
    qz_json_object *object = qz_json_value_get_object(node(condition));
    if (!object)
        return nullptr;
    if (qz_json_value *existing = qz_json_object_get_value(object, name))
        return qz_json_value_get_type(existing) == QZ_JSON_ARRAY ? existing : nullptr;
    // The group and the element that goes into it.
    if (!roomFor(node(condition), 2)) {
        refuseTooDeep();
        return nullptr;
    }
    int row = 0;
    // Same count as in rowOf, done before the member exists, so the announced row is the one rowOf
    // will give for the new group.
    for (int i = 0; i < groupIndex(name); ++i)
        if (qz_json_object_has_value(object, kGroups[i]) == 1)
            ++row;
    // The index may come from any cell of the condition's row, but rows can only be inserted below
    // column 0.
    beginInsertRows(condition.siblingAtColumn(0), row, row);
    qz_json_value *array = qz_json_value_init_array();
    qz_json_object_set_value(object, name, array);
    endInsertRows();
    return array;
}

// Column 0 of the elements of a regex, action or anti-action array shows their
// positions: rows first to last of parent show new ones.
void DialplanExtensionModel::positionsChanged(const QModelIndex &parent, int first, int last)
{
    // Nothing to refresh, for instance after an element was appended or the last one removed.
    if (first > last)
        return;
    const QModelIndex top = index(first, 0, parent);
    const Kind kind = kindOf(node(top));
    if (kind != KindRegex && kind != KindAction && kind != KindBadElement)
        return;
    emit dataChanged(top, index(last, 0, parent), {Qt::DisplayRole, Qt::EditRole});
}

// Inserts an empty object into array and returns its index, or an invalid index if array is no
// array or the nesting limit is reached. All the add methods end here, so the limit, the row
// signals and the write are handled in one place.
QModelIndex DialplanExtensionModel::insertElement(qz_json_value *array, int position)
{
    qz_json_array *elements = qz_json_value_get_array(array);
    if (!elements)
        return QModelIndex();
    if (!roomFor(array, 1)) {
        refuseTooDeep();
        return QModelIndex();
    }
    const int count = static_cast<int>(qz_json_array_get_count(elements));
    // Positions out of range are moved to the nearest end: with 3 elements, -1 becomes 0 and 99
    // becomes 3, which appends.
    position = qBound(0, position, count);
    const QModelIndex parent = indexOf(array);
    beginInsertRows(parent, position, position);
    qz_json_value *element = qz_json_value_init_object();
    if (qz_json_array_insert_value(elements, static_cast<size_t>(position), element) != 0)
        qz_json_value_free(element);  // checked above: not reached
    endInsertRows();
    // count is the size before the insertion and so the last row after it. Inserting at 1 into 3
    // elements shifts the old rows 1 and 2 to 2 and 3, and exactly those are refreshed.
    positionsChanged(parent, position + 1, count);
    changed();
    return index(position, 0, parent);
}

// The index may be a condition, whose group is created on demand, the group itself, or an element
// already in it. The name must match: asking for "action" on a row of "anti-action" adds nothing.
// position counts within the group and is not relative to index.
QModelIndex DialplanExtensionModel::addToGroup(const QModelIndex &index, int position, const char *name)
{
    qz_json_value *value = node(index);
    if (!value)
        return QModelIndex();
    const Kind kind = kindOf(value);
    qz_json_value *target = nullptr;
    if (kind == KindCondition) {
        target = ensureGroup(index, name);
    } else if (kind == KindGroup) {
        if (std::strcmp(memberName(value), name) == 0)
            target = value;
    } else if (kind == KindRegex || kind == KindAction || kind == KindBadElement) {
        qz_json_value *group = qz_json_value_get_parent(value);
        // The kindOf test rules out a misshapen element of the top-level list: its parent array
        // has no row and is KindNone, so nothing can be added through it here.
        if (kindOf(group) == KindGroup && std::strcmp(memberName(group), name) == 0)
            target = group;
    }
    return target ? insertElement(target, position) : QModelIndex();
}

QModelIndex DialplanExtensionModel::addRegex(const QModelIndex &index, int position)
{
    return addToGroup(index, position, "regex");
}

QModelIndex DialplanExtensionModel::addAction(const QModelIndex &index, int position)
{
    return addToGroup(index, position, "action");
}

QModelIndex DialplanExtensionModel::addAntiAction(const QModelIndex &index, int position)
{
    return addToGroup(index, position, "anti-action");
}

// Adds a condition to the list that holds the one at index, or to the top-level list for an
// invalid index. position counts from the start of that list. A top-level "condition" that is no
// array is not replaced, and nothing is added.
QModelIndex DialplanExtensionModel::addBrotherCondition(const QModelIndex &index, int position)
{
    if (!m_root)
        return QModelIndex();
    if (!index.isValid()) {
        qz_json_object *root = qz_json_value_get_object(m_root);
        qz_json_value *top = topConditions();
        if (!top) {
            // The invisible root's own list: no row to announce.
            top = qz_json_value_init_array();
            qz_json_object_set_value(root, "condition", top);
        }
        return insertElement(top, position);
    }
    qz_json_value *value = node(index);
    if (kindOf(value) != KindCondition)
        return QModelIndex();
    return insertElement(qz_json_value_get_parent(value), position);
}

// Adds a condition below the one at index, or into the nested condition group if index is on that
// group. Rows of other kinds give an invalid index.
QModelIndex DialplanExtensionModel::addChildCondition(const QModelIndex &index, int position)
{
    qz_json_value *value = node(index);
    const Kind kind = kindOf(value);
    if (kind == KindCondition)
        return insertElement(ensureGroup(index, "condition"), position);
    if (kind == KindGroup && std::strcmp(memberName(value), "condition") == 0)
        return insertElement(value, position);
    return QModelIndex();
}

// Removes member from object and frees it, keeping the order of the other
// members as stored.
void DialplanExtensionModel::removeMember(qz_json_value *object, const qz_json_value *member)
{
    qz_json_object *members = qz_json_value_get_object(object);
    const size_t count = qz_json_object_get_count(members);
    // The names are copied before anything is detached, so the loops below do not depend on the
    // object's own storage while it is being emptied.
    QList<QByteArray> names;
    for (size_t i = 0; i < count; ++i)
        names << QByteArray(qz_json_object_get_name(members, i));
    // All members are taken out and put back in their old order, leaving out the one to remove,
    // which is recognised by its pointer. Removing "action" from field, action, expression leaves
    // field, expression. In between the object is empty, so this must run between beginRemoveRows
    // and endRemoveRows.
    QList<qz_json_value *> values;
    for (const QByteArray &name : names)
        values << qz_json_object_detach(members, name.constData());
    for (int i = 0; i < names.size(); ++i) {
        if (values[i] == member)
            qz_json_value_free(values[i]);
        else if (qz_json_object_set_value(members, names[i].constData(), values[i]) != 0)
            qz_json_value_free(values[i]);
    }
}

bool DialplanExtensionModel::removeNode(const QModelIndex &index)
{
    qz_json_value *value = node(index);
    if (!value)
        return false;
    qz_json_value *container = qz_json_value_get_parent(value);
    // Parent and row are worked out while the value is still in the tree; afterwards its pointer
    // may no longer be used.
    const QModelIndex parent = index.parent();
    const int row = rowOf(value);
    if (qz_json_value_get_type(container) == QZ_JSON_ARRAY) {
        beginRemoveRows(parent, row, row);
        qz_json_array_remove(qz_json_value_get_array(container), static_cast<size_t>(row));
        endRemoveRows();
        // Later elements have moved up by one. After removing row 1 of 4 the row count is 3, so
        // rows 1 to 2 are refreshed. Groups carry names instead of positions and need no such
        // step.
        positionsChanged(parent, row, rowCount(parent) - 1);
    } else if (qz_json_value_get_type(container) == QZ_JSON_OBJECT) {
        beginRemoveRows(parent, row, row);
        removeMember(container, value);
        endRemoveRows();
    } else {
        return true;
    }
    changed();
    return true;
}

// Swaps the element with the one before it and returns its new index. Groups cannot be moved,
// since their order is fixed by kGroups, and the first element stays where it is.
QModelIndex DialplanExtensionModel::moveNodeUp(const QModelIndex &index)
{
    qz_json_value *value = node(index);
    qz_json_value *container = qz_json_value_get_parent(value);
    if (!value || qz_json_value_get_type(container) != QZ_JSON_ARRAY)
        return QModelIndex();
    const int row = rowOf(value);
    if (row <= 0)
        return QModelIndex();
    const QModelIndex parent = index.parent();
    if (!beginMoveRows(parent, row, row, parent, row - 1))
        return QModelIndex();
    qz_json_array_swap(qz_json_value_get_array(container), static_cast<size_t>(row), static_cast<size_t>(row - 1));
    endMoveRows();
    positionsChanged(parent, row - 1, row);
    changed();
    return this->index(row - 1, 0, parent);
}

QModelIndex DialplanExtensionModel::moveNodeDown(const QModelIndex &index)
{
    qz_json_value *value = node(index);
    qz_json_value *container = qz_json_value_get_parent(value);
    if (!value || qz_json_value_get_type(container) != QZ_JSON_ARRAY)
        return QModelIndex();
    const int row = rowOf(value);
    const QModelIndex parent = index.parent();
    if (row + 1 >= rowCount(parent))
        return QModelIndex();
    // Qt wants the destination as the row in front of which the element lands, counted before the
    // move. To go from row 1 to row 2 it must land in front of row 3, hence row + 2; row + 1 would
    // mean no move, and beginMoveRows would refuse it.
    if (!beginMoveRows(parent, row, row, parent, row + 2))
        return QModelIndex();
    qz_json_array_swap(qz_json_value_get_array(container), static_cast<size_t>(row), static_cast<size_t>(row + 1));
    endMoveRows();
    // The two swapped rows have exchanged their positions, and both show them in column 0.
    positionsChanged(parent, row, row + 1);
    changed();
    return this->index(row + 1, 0, parent);
}
