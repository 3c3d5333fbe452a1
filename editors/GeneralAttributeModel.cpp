/*
 * Binds a template tree to one JSON record kept in a Redis hash field and serves it to views as
 * two columns, name and value. setSourceBytes() loads the template, reads the record into m_value
 * and fills in missing defaults; data() then looks values up by the dotted path of a template
 * node. With m_autoWrite set, setData() changes m_value first and hands the single change to
 * writeChange(), which applies it to a freshly read record. Changes that fail to reach Redis wait
 * in m_pending and go along with the next write. Reads and writes pass through m_field, and a
 * write that meets a record changed since the read comes back as Conflict, so a read has to come
 * before a write.
 */
#include "GeneralAttributeModel.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"
#include "MessageBox.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QColor>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr int kValueColumn = 1;
// Largest magnitude a JSON number holds as an exact integer.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// Rounds of read, change and write before an edit gives up on a record
// that keeps changing under it.
constexpr int kWriteAttempts = 5;
// Stands in for a secret both in the tree's display and in the text handed to the log.
const char kMask[] = "******";

void warn(const QString &text)
{
    MessageBox::warning(nullptr, QString(), text);
}

// Compares the printed text, so two records that print their members in a different order count as
// different. A value that can't be serialized equals nothing, which makes the caller repaint
// rather than skip a change.
bool sameJson(const qz_json_value *a, const qz_json_value *b)
{
    char *left = qz_json_serialize_to_string(a);
    char *right = qz_json_serialize_to_string(b);
    const bool same = left && right && strcmp(left, right) == 0;
    qz_json_free_serialized_string(left);
    qz_json_free_serialized_string(right);
    return same;
}

// A text of exactly DisplayLimit UTF-16 units is returned whole; one unit more and just the first
// DisplayKeep units remain, followed by the dots.
QString shortened(const QString &text)
{
    if (text.size() <= GeneralAttributeModel::DisplayLimit)
        return text;
    return text.left(GeneralAttributeModel::DisplayKeep) + QStringLiteral("...");
}

// Numbers come in two JSON types with separate getters, so callers that pass this test still have
// to pick the getter by type.
bool isNumeric(const qz_json_value *value)
{
    const qz_json_type type = qz_json_value_get_type(value);
    return type == QZ_JSON_NUMBER || type == QZ_JSON_INTEGER;
}

// The default "value" text converted to the attribute's data type; nullptr
// when the type takes no text default.
qz_json_value *defaultFromText(QString text, const QString &type, const qz_json_object *descriptor)
{
    // The drawn number replaces the text before the type is looked at. A string attribute thus
    // stores its digits, and a boolean one becomes false just when 0 is drawn.
    if (text.compare(QLatin1String("random"), Qt::CaseInsensitive) == 0)
        text = QString::number(drawRandomDefault(descriptor));
    if (type == QLatin1String("boolean")) {
        // Any text other than an empty one, "0" or "false" in any case means true, so "FALSE"
        // gives false while "no" and "2" give true.
        const bool off = text.isEmpty() || text == QLatin1String("0")
                         || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
        return qz_json_value_init_boolean(!off);
    }
    if (type == QLatin1String("number")) {
        return qz_json_value_init_number(attributeNumberFromText(text));
    }
    if (type == QLatin1String("string"))
        return qz_json_value_init_string(text.toUtf8().constData());
    return nullptr;
}

}  // namespace

GeneralAttributeModel::GeneralAttributeModel(int autoWrite, QObject *parent)
    : DescriptorTreeModel(parent), m_autoWrite(autoWrite)
{
}

// The model owns the template, the record and the pending changes. A pending entry may be nullptr,
// which stands for a removal.
GeneralAttributeModel::~GeneralAttributeModel()
{
    qz_json_value_free(m_template);
    qz_json_value_free(m_value);
    for (qz_json_value *change : qAsConst(m_pending))
        qz_json_value_free(change);
}

// Encodes the field name as UTF-8. The byte version takes the name unchanged, so reload() can
// repeat a name that would not survive a trip through QString.
void GeneralAttributeModel::setSource(const QString &templateName, const QString &hashKey, const QString &fieldName)
{
    setSourceBytes(templateName, hashKey, fieldName.toUtf8());
}

// Drops all that belongs to the previous source, unsaved changes included, then loads the new one.
// Without a template, a hash key or a field name the model stays Unbound and m_value stays null,
// which makes setData() and saveValue() refuse.
void GeneralAttributeModel::setSourceBytes(
    const QString &templateName, const QString &hashKey, const QByteArray &fieldName)
{
    // Must come before the template is freed: model indexes resolve to nodes inside it, and views
    // may use them until they are told of the reset.
    beginResetModel();
    qz_json_value_free(m_template);
    m_template = nullptr;
    m_templateName = templateName;
    if (!templateName.isEmpty()) {
        QString name = templateName;
        m_template = loadAttributeTemplate(name);
    }

    // Unbinds the field first, so that an incomplete new source can't leave the model writing to
    // the old record.
    m_field.reset(QByteArray(), QByteArray());
    qz_json_value_free(m_value);
    m_value = nullptr;
    for (qz_json_value *change : qAsConst(m_pending))
        qz_json_value_free(change);
    m_pending.clear();
    m_loadState = Unbound;

    QString failure;
    if (m_template && !hashKey.isEmpty() && !fieldName.isEmpty()) {
        m_field.reset(hashKey.toUtf8(), fieldName);
        // Defaults are filled into the record as stored at the moment of the
        // write: a change made between the read and the write starts over.
        for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
            qz_json_value_free(m_value);
            m_value = readRecord(&m_loadState);
            // For every state but Loaded the record is null, so there is nothing to fill and no
            // default is written over a record that is missing or of another kind.
            if (m_loadState != Loaded)
                break;
            const bool changed
                = fillDefaults(QByteArray(), qz_json_value_get_object(m_template), qz_json_value_get_object(m_value));
            // Without automatic writing the defaults stay in m_value until saveValue() is called.
            if (!changed || !m_autoWrite)
                break;
            const WriteResult result = writeRecord(m_value, &failure);
            // Only a conflict is worth another round, because the next read fetches the newer
            // record. A failed write leaves the defaults in memory and its message is shown after
            // the reset.
            if (result != Conflict)
                break;
        }
    } else if (m_template) {
        m_value = nullptr;
    }
    endResetModel();

    // Reported after the reset so that a message box never runs an event
    // loop while the views hold no valid model state.
    if (!failure.isEmpty())
        warn(failure);
}

QString GeneralAttributeModel::loadProblem() const
{
    if (m_loadState == Unbound || m_loadState == Loaded)
        return QString();
    return m_field.problem();
}

// Replaces a record that is valid JSON but no object with one made of the template's defaults.
// Other load states are refused, so an unreadable or unreachable record is not overwritten here.
// The source is read again whatever the write returned, which brings m_value and m_loadState in
// line with what is stored; true means the defaults were written.
bool GeneralAttributeModel::replaceWithDefaults()
{
    if (m_loadState != NotObject || !m_template)
        return false;
    // Written only while the record holds what was shown.
    qz_json_value *fresh = qz_json_value_init_object();
    fillDefaults(QByteArray(), qz_json_value_get_object(m_template), qz_json_value_get_object(fresh));
    QString failure;
    const WriteResult result = writeRecord(fresh, &failure);
    qz_json_value_free(fresh);
    if (result == Failed)
        warn(failure);
    else if (result == Conflict)
        warn(tr("%1 was changed meanwhile; it has been read again.").arg(displayName()));
    reload();
    return result == Written;
}

// Walks the template depth first and sets each missing attribute that has a default. The value
// argument is the root of the record at every depth; the position is carried by the dotted path
// alone, so child "b" of "a" is looked up as "a.b". Returns true when at least one member was
// added, which tells setSourceBytes() whether a write is due.
bool GeneralAttributeModel::fillDefaults(const QByteArray &path, qz_json_object *descriptor, qz_json_object *value)
{
    if (!descriptor || !value)
        return false;
    bool changed = false;
    const QString type = descriptorType(descriptor);
    // A node that groups others gets no value of its own; its members come from the defaults of
    // its children.
    if (type != QLatin1String("object") && !descriptorHasChildren(descriptor)) {
        expandWeekDayInput(descriptor);
        const qz_json_value *fallback = qz_json_object_get_value(descriptor, "value");
        const char *text = qz_json_value_get_string(fallback);
        const bool emptyText = text && !*text;
        // An empty text means no default, and the template root has no path to write to. A member
        // already in the record is kept whatever its value.
        if (fallback && !emptyText && !path.isEmpty()
            && qz_json_object_dothas_value(value, path.constData()) != 1) {
            // Text is converted to the attribute's type, while a default of another JSON type is
            // copied as it is: "5" on a number attribute becomes the number 5, but a plain 5 on a
            // string attribute stays a number.
            qz_json_value *converted = text ? defaultFromText(QString::fromUtf8(text), type, descriptor)
                                            : qz_json_value_deep_copy(fallback);
            // The record takes ownership only when the set succeeds; otherwise the value still
            // belongs to this method and has to be freed.
            if (converted && qz_json_object_dotset_value(value, path.constData(), converted) == 0)
                changed = true;
            else
                qz_json_value_free(converted);
        }
    }

    qz_json_array *children = descriptorChildren(descriptor);
    const size_t count = qz_json_array_get_count(children);
    for (size_t i = 0; i < count; ++i) {
        qz_json_object *child = qz_json_array_get_object(children, i);
        const char *name = qz_json_object_get_string(child, "name");
        // A descriptor without a name has no attribute to fill.
        if (!child || !name || !*name)
            continue;
        const QByteArray childPath = path.isEmpty() ? QByteArray(name) : path + '.' + QByteArray(name);
        // The call is made for each named child even after one has changed; putting it behind a
        // test of "changed" would leave later defaults out.
        if (fillDefaults(childPath, child, value))
            changed = true;
    }
    return changed;
}

// Writes m_value as a whole, unlike writeChange(), which merges a single change. On a conflict the
// reload discards the edits held in memory; after a failed write they stay in m_value and the call
// can be repeated.
bool GeneralAttributeModel::saveValue()
{
    if (!m_value || !m_field.isBound())
        return false;
    QString failure;
    const WriteResult result = writeRecord(m_value, &failure);
    if (result == Conflict) {
        warn(tr("%1 was changed by someone else. Nothing was written; it has been read again.").arg(displayName()));
        reload();
    } else if (result == Failed) {
        warn(failure);
    }
    return result == Written;
}

QString GeneralAttributeModel::displayName() const
{
    return m_field.displayName();
}

// The caller owns the returned record, which is null for every state but Loaded. The state goes to
// an argument rather than to m_loadState, so writeChange() can read again without altering what
// loadProblem() reports.
qz_json_value *GeneralAttributeModel::readRecord(LoadState *state)
{
    switch (m_field.read(StoredField::Object)) {
    case StoredField::Loaded:
        *state = Loaded;
        return m_field.takeValue();
    case StoredField::Missing:
        *state = Missing;
        break;
    case StoredField::OtherKind:
        *state = NotObject;
        break;
    case StoredField::NotJson:
        *state = NotJson;
        break;
    case StoredField::Unreadable:
        *state = Unreadable;
        break;
    case StoredField::Unread:
    case StoredField::Unreachable:
        *state = Unreachable;
        break;
    }
    return nullptr;
}

// Writes against the state m_field got from its last read and does not warn by itself. The failure
// text is set only together with Failed; on Conflict it is left alone, and the callers rely on
// that to tell the two apart.
GeneralAttributeModel::WriteResult GeneralAttributeModel::writeRecord(const qz_json_value *record, QString *failure)
{
    char *text = qz_json_serialize_to_string(record);
    if (!text) {
        *failure = tr("Failed to write JSON");
        return Failed;
    }
    const QByteArray printed(text);
    qz_json_free_serialized_string(text);
    // The record goes out in full, while the log gets a separate text with the secrets masked.
    switch (m_field.write(printed, traceText(record))) {
    case StoredField::Stored:
        ActionReport::done(tr("saved %1").arg(displayName()));
        return Written;
    case StoredField::Changed:
        return Conflict;
    case StoredField::Failed:
        break;
    }
    *failure = m_field.writeFailure();
    return Failed;
}

namespace {

// Collects the paths of nodes whose echo mode is any number but 0. This is wider than the masking
// in data() and maskSecrets(), which begins above 1: mode 1 puts a path into the set, yet its
// value is still displayed.
void collectSecretPaths(const qz_json_value *node, const QByteArray &path, QSet<QByteArray> *paths)
{
    const qz_json_value *echo = qz_json_object_get_value(qz_json_value_get_object(node), "input_echomode");
    if (isNumeric(echo) && !path.isEmpty()) {
        const bool secret = qz_json_value_get_type(echo) == QZ_JSON_INTEGER ? qz_json_value_get_integer(echo) != 0
                                                                            : qz_json_value_get_number(echo) != 0;
        if (secret)
            paths->insert(path);
    }
    const int count = descriptorChildNodeCount(node);
    for (int i = 0; i < count; ++i) {
        const qz_json_value *child = descriptorChildNode(node, i);
        const char *name = qz_json_object_get_string(qz_json_value_get_object(child), "name");
        // A node without a name has no path, so its whole subtree is left out, as in
        // fillDefaults().
        if (name && *name)
            collectSecretPaths(child, path.isEmpty() ? QByteArray(name) : path + '.' + QByteArray(name), paths);
    }
}

}  // namespace

// The paths are dotted and relative to the record, such as "a.b". The template root can't appear
// among them because its path is empty.
QSet<QByteArray> GeneralAttributeModel::secretPaths(const qz_json_value *templateRoot)
{
    QSet<QByteArray> paths;
    collectSecretPaths(templateRoot, QByteArray(), &paths);
    return paths;
}

// Overwrites the secrets in the given record, so it must be handed a copy and never m_value or a
// record about to be written.
void GeneralAttributeModel::maskSecrets(const qz_json_value *node, const QByteArray &path, qz_json_object *record) const
{
    const qz_json_object *descriptor = qz_json_value_get_object(node);
    if (!descriptor)
        return;
    const qz_json_value *echo = qz_json_object_get_value(descriptor, "input_echomode");
    if (isNumeric(echo) && !path.isEmpty()) {
        const double mode = qz_json_value_get_type(echo) == QZ_JSON_INTEGER
            ? static_cast<double>(qz_json_value_get_integer(echo))
            : qz_json_value_get_number(echo);
        const qz_json_value *member = qz_json_object_dotget_value(record, path.constData());
        // A missing member is not added, so the trace shows no attribute the record lacks. An
        // object is left in place because replacing it with text would hide its other members; its
        // children are masked by their own descriptors.
        if (mode > 1 && member && qz_json_value_get_type(member) != QZ_JSON_OBJECT)
            qz_json_object_dotset_string(record, path.constData(), kMask);
    }
    const int count = descriptorChildNodeCount(node);
    for (int i = 0; i < count; ++i) {
        const qz_json_value *child = descriptorChildNode(node, i);
        const char *name = qz_json_object_get_string(qz_json_value_get_object(child), "name");
        if (!name || !*name)
            continue;
        maskSecrets(child, path.isEmpty() ? QByteArray(name) : path + '.' + QByteArray(name), record);
    }
}

QByteArray GeneralAttributeModel::traceText(const qz_json_value *record) const
{
    // The log shows what the tree shows: values behind "******" stay masked.
    qz_json_value *masked = qz_json_value_deep_copy(record);
    // Starts at the children of the template root, since the root itself stands for the record and
    // has no name in a path.
    const int count = descriptorChildNodeCount(m_template);
    for (int i = 0; i < count; ++i) {
        const qz_json_value *child = descriptorChildNode(m_template, i);
        const char *name = qz_json_object_get_string(qz_json_value_get_object(child), "name");
        if (name && *name)
            maskSecrets(child, QByteArray(name), qz_json_value_get_object(masked));
    }
    char *text = qz_json_serialize_to_string(masked);
    QByteArray trace = "hset " + m_field.key() + ' ' + m_field.name() + ' ' + QByteArray(text ? text : "");
    qz_json_free_serialized_string(text);
    qz_json_value_free(masked);
    return trace;
}

// Reads the current source again; unsaved changes are lost. The names are copied first because
// setSourceBytes() resets m_field before it uses its arguments.
void GeneralAttributeModel::reload()
{
    const QString templateName = m_templateName;
    const QString key = QString::fromUtf8(m_field.key());
    const QByteArray field = m_field.name();
    setSourceBytes(templateName, key, field);
}

// One dataChanged signal covers rows under a single parent, so each level is announced by a call
// of its own. Children hang below column 0. Unlike a reset this keeps the views' selection and
// expanded rows.
void GeneralAttributeModel::emitAllChanged(const QModelIndex &parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0, parent), index(rows - 1, 1, parent));
    for (int row = 0; row < rows; ++row)
        emitAllChanged(index(row, 0, parent));
}

// Applies one change to the record as stored now, so that edits made elsewhere to other members
// survive. If the tree was loaded from {"a":1,"b":2}, b has since become 3 and the user sets a to
// 5, then {"a":5,"b":3} is written. A null change removes the member. The change stays the
// caller's; copies are stored. Returns true only once the record is written.
bool GeneralAttributeModel::writeChange(const QByteArray &path, const qz_json_value *change)
{
    const QString changedMeanwhile
        = tr("%1 was changed by someone else in a way this edit cannot be applied to. "
                         "Nothing was written; it has been read again.")
              .arg(displayName());
    QString failure;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        LoadState state = Unbound;
        qz_json_value *stored = readRecord(&state);
        // An unreachable server says nothing about the record, so the change is kept as pending
        // below. In the other states the record can't take the change, and the reload drops it.
        if (state == Unreachable) {
            failure = tr("Failed to write redis");
            if (!m_field.cause().isEmpty())
                failure += tr(" cause:") + m_field.cause();
            break;
        }
        if (state != Loaded) {
            qz_json_value_free(stored);
            warn(state == Missing ? tr("%1 was deleted by someone else. Nothing was written.")
                                        .arg(displayName())
                                  : changedMeanwhile);
            reload();
            return false;
        }
        // Earlier changes that could not be written go along, then this one.
        qz_json_object *root = qz_json_value_get_object(stored);
        bool applied = true;
        auto apply = [&](const QByteArray &at, const qz_json_value *value) {
            if (!value) {
                // A member that is already gone counts as removed, so a repeated removal does not
                // fail.
                if (qz_json_object_dothas_value(root, at.constData()) == 1)
                    applied = applied && qz_json_object_dotremove(root, at.constData()) == 0;
                return;
            }
            qz_json_value *copy = qz_json_value_deep_copy(value);
            if (qz_json_object_dotset_value(root, at.constData(), copy) != 0) {
                qz_json_value_free(copy);
                applied = false;
            }
        };
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            // An older pending value for the same path is superseded by this change and must not
            // be written.
            if (it.key() != path)
                apply(it.key(), it.value());
        }
        apply(path, change);
        // The changes go in together or not at all: one that doesn't fit stops the write before
        // anything is stored.
        if (!applied) {
            qz_json_value_free(stored);
            warn(changedMeanwhile);
            reload();
            return false;
        }
        const WriteResult result = writeRecord(stored, &failure);
        if (result == Conflict) {
            qz_json_value_free(stored);
            continue;
        }
        if (result == Written) {
            // Rows change on screen only where the stored record differed.
            const bool same = m_pending.isEmpty() && sameJson(m_value, stored);
            qz_json_value_free(m_value);
            // Ownership of the record passes to the model here, so this path must not free it as
            // the others do.
            m_value = stored;
            for (qz_json_value *pending : qAsConst(m_pending))
                qz_json_value_free(pending);
            m_pending.clear();
            if (!same)
                emitAllChanged();
            return true;
        }
        qz_json_value_free(stored);
        break;
    }
    if (failure.isEmpty()) {
        // Changed again on every attempt: give up and show what is stored.
        warn(changedMeanwhile);
        reload();
        return false;
    }
    // Kept, marked as unsaved, and written again with the next write.
    if (qz_json_value *old = m_pending.take(path))
        qz_json_value_free(old);
    m_pending.insert(path, change ? qz_json_value_deep_copy(change) : nullptr);
    emitAllChanged();
    warn(failure);
    return false;
}

int GeneralAttributeModel::columnCount(const QModelIndex &) const
{
    return 2;
}

// Views ask this for each cell they paint, so the usual case of nothing pending returns before a
// path is built.
bool GeneralAttributeModel::isUnsaved(const QModelIndex &index) const
{
    if (m_pending.isEmpty())
        return false;
    QByteArray path;
    return descriptorAttributePath(node(index), m_template, &path) && m_pending.contains(path);
}

// Looks the attribute up by its dotted path and gives it the matching Qt type; an array comes back
// as its JSON text. Missing members, null and objects give an invalid variant. A limit of 0 or
// less returns the full text. With a positive limit the result may still be longer than the limit,
// and the caller has to shorten it.
QVariant GeneralAttributeModel::attributeValue(const QModelIndex &index, int limit) const
{
    QByteArray path;
    if (!descriptorAttributePath(node(index), m_template, &path))
        return QVariant();
    const qz_json_value *member = qz_json_object_dotget_value(qz_json_value_get_object(m_value), path.constData());
    switch (qz_json_value_get_type(member)) {
    case QZ_JSON_STRING: {
        const char *text = qz_json_value_get_string(member);
        if (limit <= 0)
            return QString::fromUtf8(text);
        // Only the beginning is decoded for display: a view asks many times,
        // and a value of many megabytes would cost that much each time. At
        // most 4 bytes a character, so limit + 1 characters need at most
        // 4 * (limit + 1) bytes; the cut may split the last one, which the
        // caller's shortening drops.
        const size_t want = 4 * (static_cast<size_t>(limit) + 1);
        // Stops one byte past the wanted length, enough to tell a fitting text from a longer one
        // without scanning it all. With a limit of 100, 404 bytes are wanted: a text of 404 bytes
        // is decoded whole, one of 405 is cut to 404.
        const size_t length = strnlen(text, want + 1);
        if (length <= want)
            return QString::fromUtf8(text, static_cast<int>(length));
        return QString::fromUtf8(text, static_cast<int>(want));
    }
    case QZ_JSON_NUMBER:
        return qz_json_value_get_number(member);
    case QZ_JSON_BOOLEAN:
        return qz_json_value_get_boolean(member) == 1;
    case QZ_JSON_INTEGER:
        return static_cast<qlonglong>(qz_json_value_get_integer(member));
    case QZ_JSON_ARRAY: {
        char *text = qz_json_serialize_to_string(member);
        const QString result = QString::fromUtf8(text);
        qz_json_free_serialized_string(text);
        return result;
    }
    default:
        return QVariant();
    }
}

// The tool tip is answered before the columns are told apart, so both show the help text, but the
// note about a failed write appears on the value alone.
QVariant GeneralAttributeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    qz_json_object *d = qz_json_value_get_object(node(index));

    if (role == Qt::ToolTipRole) {
        const char *help = qz_json_object_get_string(d, "help");
        if (index.column() == kValueColumn && isUnsaved(index)) {
            const QString unsaved = tr("unsaved: the write failed");
            return help ? QString::fromUtf8(help) + QLatin1Char('\n') + unsaved : unsaved;
        }
        return help ? QVariant(QString::fromUtf8(help)) : QVariant();
    }

    if (index.column() == 0) {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        QString label = descriptorText(d, "display");
        if (label.isEmpty())
            label = descriptorText(d, "name");
        return label.isEmpty() ? tr("<unknown>") : label;
    }

    if (index.column() != kValueColumn)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        if (descriptorInputType(d) == QLatin1String("boolean"))
            return QString();
        const QVariant result = attributeValue(index, DisplayLimit);
        const qz_json_value *echo = qz_json_object_get_value(d, "input_echomode");
        // An empty value is not masked, so the tree still tells a secret that is set from one that
        // is not. The mask applies to display only; EditRole returns the real value.
        if (isNumeric(echo) && !result.toString().isEmpty()) {
            const double mode = qz_json_value_get_type(echo) == QZ_JSON_INTEGER
                                    ? static_cast<double>(qz_json_value_get_integer(echo))
                                    : qz_json_value_get_number(echo);
            if (mode > 1)
                return QString::fromLatin1(kMask);
        }
        // A huge value would freeze the view that measures it: the tree shows
        // its beginning, the editor all of it.
        if (result.type() == QVariant::String)
            return shortened(result.toString());
        return result;
    }
    case Qt::ForegroundRole:
        return isUnsaved(index) ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::EditRole:
        return attributeValue(index);
    case DescriptorRole:
        // The pointer leads into m_template and dies with it, so it must not be kept across a
        // reload or a change of source.
        return QVariant::fromValue(static_cast<void *>(d));
    default:
        return QVariant();
    }
}

// A value cell can be edited unless "editable" is false or the node has children. With a "type"
// given, anything but "object" is editable by default; without one, "editable" has to be true
// explicitly.
Qt::ItemFlags GeneralAttributeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() != kValueColumn)
        return result;
    const qz_json_object *d = qz_json_value_get_object(node(index));
    if (!d || descriptorIsFalse(d, "editable") || descriptorHasChildren(d))
        return result;
    const char *type = qz_json_object_get_string(d, "type");
    const bool editable = type ? QString::fromUtf8(type).compare(QLatin1String("object"), Qt::CaseInsensitive) != 0
                               : descriptorIsTrue(d, "editable");
    return editable ? result | Qt::ItemIsEditable : result;
}

// Converts the editor's value to the attribute's type and stores it in m_value. True means the
// edit was accepted, not that it reached Redis: a failed write is reported by writeChange() and
// does not alter the result.
bool GeneralAttributeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != kValueColumn || !m_value)
        return false;

    const QVariant current = attributeValue(index);
    // Editors commit often, so an equal value ends here and causes no write.
    if (value == current)
        return true;
    // An editor left empty over a missing attribute changes nothing either.
    if (!current.isValid() && value.type() == QVariant::String && value.toString().trimmed().isEmpty())
        return true;

    QByteArray path;
    if (!descriptorAttributePath(node(index), m_template, &path)) {
        warn(tr("Can't find a name"));
        return false;
    }

    qz_json_object *root = qz_json_value_get_object(m_value);
    const qz_json_object *d = qz_json_value_get_object(node(index));
    const QString type = descriptorType(d);
    const bool present = qz_json_object_dothas_value(root, path.constData()) == 1;
    bool ok = false;
    bool changed = true;

    // An invalid value removes the attribute, and for arrays a null one does too.
    if (!value.isValid() || (type == QLatin1String("array") && value.isNull())) {
        // Removing a missing member leaves nothing to write.
        changed = present;
        ok = !present || qz_json_object_dotremove(root, path.constData()) == 0;
    } else if (type == QLatin1String("string")) {
        ok = qz_json_object_dotset_string(root, path.constData(), value.toString().trimmed().toUtf8().constData())
             == 0;
    } else if (type == QLatin1String("number")) {
        ok = qz_json_object_dotset_number(root, path.constData(), value.toDouble()) == 0;
    } else if (type == QLatin1String("boolean")) {
        ok = qz_json_object_dotset_boolean(root, path.constData(), value.toBool()) == 0;
    } else if (type == QLatin1String("array")) {
        qz_json_value *array = qz_json_parse_string(value.toString().trimmed().toUtf8().constData());
        // Text that doesn't parse to an array is refused and the old value stays. The parsed value
        // is freed here in every case where the record did not take it over.
        ok = qz_json_value_get_type(array) == QZ_JSON_ARRAY
             && qz_json_object_dotset_value(root, path.constData(), array) == 0;
        if (!ok)
            qz_json_value_free(array);
    }

    // Also reached for a type that none of the branches above handles, since ok starts as false.
    if (!ok) {
        warn(tr("Failed to write JSON"));
        return false;
    }
    if (!changed)
        return true;
    // Sent before the write, so the row shows the new value at once; if the write then fails and
    // the change is kept, the row turns red.
    emit dataChanged(index, index);
    if (m_autoWrite) {
        // The change, not the whole record as loaded, is what gets written.
        const qz_json_value *member = qz_json_object_dotget_value(root, path.constData());
        // Has to be a copy: writeChange() may free m_value, and both root and member point into
        // it. Neither may be used after that call. A member that is gone gives nullptr, which
        // stands for a removal.
        qz_json_value *change = member ? qz_json_value_deep_copy(member) : nullptr;
        writeChange(path, change);
        qz_json_value_free(change);
    }
    return true;
}

QVariant GeneralAttributeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Name");
    if (section == 1)
        return tr("Value");
    return QVariant();
}
