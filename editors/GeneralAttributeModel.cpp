#include "GeneralAttributeModel.h"

#include "AttributeTemplate.h"
#include "MessageBox.h"
#include "qz_redis_json.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr int kValueColumn = 1;
// Largest magnitude a JSON number holds as an exact integer.
constexpr double kExactIntegerLimit = 9007199254740992.0;

void warn(const QString &text)
{
    MessageBox::warning(nullptr, QString(), text);
}

bool isNumeric(const qz_json_value *value)
{
    const qz_json_type type = qz_json_value_get_type(value);
    return type == QZ_JSON_NUMBER || type == QZ_JSON_INTEGER;
}

// The default "value" text converted to the attribute's data type; nullptr
// when the type takes no text default.
qz_json_value *defaultFromText(QString text, const QString &type, const qz_json_object *descriptor)
{
    if (text.compare(QLatin1String("random"), Qt::CaseInsensitive) == 0)
        text = QString::number(drawRandomDefault(descriptor));
    if (type == QLatin1String("boolean")) {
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

GeneralAttributeModel::~GeneralAttributeModel()
{
    qz_json_value_free(m_template);
    qz_json_value_free(m_value);
}

void GeneralAttributeModel::setSource(const QString &templateName, const QString &hashKey, const QString &fieldName)
{
    beginResetModel();
    qz_json_value_free(m_template);
    m_template = nullptr;
    if (!templateName.isEmpty()) {
        QString name = templateName;
        m_template = loadAttributeTemplate(name);
    }

    m_hashKey.clear();
    m_fieldName.clear();
    qz_json_value_free(m_value);
    m_value = nullptr;

    if (m_template && !hashKey.isEmpty() && !fieldName.isEmpty()) {
        m_hashKey = hashKey;
        m_fieldName = fieldName;
        const QByteArray key = hashKey.toUtf8();
        const QByteArray field = fieldName.toUtf8();
        qz_json_value *stored = qz_redis_command_json("hget %s %s", key.constData(), field.constData());
        if (qz_json_value_get_type(stored) == QZ_JSON_OBJECT) {
            m_value = stored;
        } else if (stored) {
            qz_json_value_free(stored);
            m_value = qz_json_value_init_object();
        }
    }

    bool changed = false;
    if (m_template && m_value)
        changed = fillDefaults(QByteArray(), qz_json_value_get_object(m_template), qz_json_value_get_object(m_value));
    endResetModel();

    // Written after the reset so that a failure message never runs an event
    // loop while the views hold no valid model state.
    if (changed && m_autoWrite)
        saveValue();
}

bool GeneralAttributeModel::fillDefaults(const QByteArray &path, qz_json_object *descriptor, qz_json_object *value)
{
    if (!descriptor || !value)
        return false;
    bool changed = false;
    const QString type = descriptorType(descriptor);
    if (type != QLatin1String("object") && !descriptorHasChildren(descriptor)) {
        expandWeekDayInput(descriptor);
        const qz_json_value *fallback = qz_json_object_get_value(descriptor, "value");
        const char *text = qz_json_value_get_string(fallback);
        const bool emptyText = text && !*text;
        if (fallback && !emptyText && !path.isEmpty()
            && qz_json_object_dothas_value(value, path.constData()) != 1) {
            qz_json_value *converted = text ? defaultFromText(QString::fromUtf8(text), type, descriptor)
                                            : qz_json_value_deep_copy(fallback);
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
        if (fillDefaults(childPath, child, value))
            changed = true;
    }
    return changed;
}

bool GeneralAttributeModel::saveValue()
{
    char *text = qz_json_serialize_to_string(m_value);
    if (!text)
        return false;
    const QByteArray key = m_hashKey.toUtf8();
    const QByteArray field = m_fieldName.toUtf8();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "hset %s %s %s", key.constData(), field.constData(), text);
    qz_json_free_serialized_string(text);

    const bool stored = reply && reply->type == REDIS_REPLY_INTEGER;
    if (!stored) {
        QString message = QStringLiteral("Failed to write redis");
        if (const char *cause = qz_redis_reply_str(reply))
            message += QStringLiteral(" cause:") + QString::fromUtf8(cause);
        warn(message);
    }
    if (reply)
        qz_redis_free_reply(context, reply);
    return stored;
}

int GeneralAttributeModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant GeneralAttributeModel::attributeValue(const QModelIndex &index) const
{
    QByteArray path;
    if (!descriptorAttributePath(node(index), m_template, &path))
        return QVariant();
    const qz_json_value *member = qz_json_object_dotget_value(qz_json_value_get_object(m_value), path.constData());
    switch (qz_json_value_get_type(member)) {
    case QZ_JSON_STRING:
        return QString::fromUtf8(qz_json_value_get_string(member));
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

QVariant GeneralAttributeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    qz_json_object *d = qz_json_value_get_object(node(index));

    if (role == Qt::ToolTipRole) {
        const char *help = qz_json_object_get_string(d, "help");
        return help ? QVariant(QString::fromUtf8(help)) : QVariant();
    }

    if (index.column() == 0) {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        QString label = descriptorText(d, "display");
        if (label.isEmpty())
            label = descriptorText(d, "name");
        return label.isEmpty() ? QStringLiteral("<unknown>") : label;
    }

    if (index.column() != kValueColumn)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        if (descriptorInputType(d) == QLatin1String("boolean"))
            return QString();
        const QVariant result = attributeValue(index);
        const qz_json_value *echo = qz_json_object_get_value(d, "input_echomode");
        if (isNumeric(echo) && !result.toString().isEmpty()) {
            const double mode = qz_json_value_get_type(echo) == QZ_JSON_INTEGER
                                    ? static_cast<double>(qz_json_value_get_integer(echo))
                                    : qz_json_value_get_number(echo);
            if (mode > 1)
                return QStringLiteral("******");
        }
        return result;
    }
    case Qt::EditRole:
        return attributeValue(index);
    case DescriptorRole:
        return QVariant::fromValue(static_cast<void *>(d));
    default:
        return QVariant();
    }
}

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

bool GeneralAttributeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != kValueColumn || !m_value)
        return false;

    const QVariant current = attributeValue(index);
    if (value == current)
        return true;
    // An editor left empty over a missing attribute changes nothing either.
    if (!current.isValid() && value.type() == QVariant::String && value.toString().trimmed().isEmpty())
        return true;

    QByteArray path;
    if (!descriptorAttributePath(node(index), m_template, &path)) {
        warn(QStringLiteral("Can't find a name"));
        return false;
    }

    qz_json_object *root = qz_json_value_get_object(m_value);
    const qz_json_object *d = qz_json_value_get_object(node(index));
    const QString type = descriptorType(d);
    const bool present = qz_json_object_dothas_value(root, path.constData()) == 1;
    bool ok = false;
    bool changed = true;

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
        ok = qz_json_value_get_type(array) == QZ_JSON_ARRAY
             && qz_json_object_dotset_value(root, path.constData(), array) == 0;
        if (!ok)
            qz_json_value_free(array);
    }

    if (!ok) {
        warn(QStringLiteral("Failed to write JSON"));
        return false;
    }
    if (!changed)
        return true;
    emit dataChanged(index, index);
    if (m_autoWrite)
        saveValue();
    return true;
}

QVariant GeneralAttributeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("Name");
    if (section == 1)
        return QStringLiteral("Value");
    return QVariant();
}
