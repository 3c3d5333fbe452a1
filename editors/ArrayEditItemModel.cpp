/*
 * Builds one JSON attribute descriptor per column spec and serves it to a delegate through a model
 * role. The constructor turns each spec into a descriptor and then fills in the shared filter and
 * candidates; the model owns the descriptors until its destructor frees them. data() answers the
 * descriptor role from the column alone and leaves every other role to QStandardItemModel.
 */
#include "ArrayEditItemModel.h"

#include "AttributeTemplate.h"

namespace {

// Data an item stores under this role is never seen through data(), which answers the role itself.
constexpr int kDescriptorRole = Qt::UserRole;

qz_json_value *weekDayDescriptor()
{
    qz_json_value *value = qz_json_value_init_object();
    qz_json_object *object = qz_json_value_get_object(value);
    qz_json_object_set_string(object, "type", "number");
    qz_json_object_set_string(object, "input_type", "string");
    qz_json_value *names = qz_json_value_init_array();
    for (const QString &name : weekDayNames())
        qz_json_array_append_string(qz_json_value_get_array(names), name.toUtf8().constData());
    qz_json_object_set_value(object, "input_candidate", names);
    qz_json_object_set_boolean(object, "input_selectonly", 1);
    qz_json_object_set_number(object, "value", -1);
    qz_json_object_set_boolean(object, "restor", 1);
    return value;
}

} // namespace

qz_json_value *ArrayEditItemModel::descriptorForSpec(const QString &spec)
{
    const QByteArray text = spec.toUtf8();
    qz_json_value *parsed = qz_json_parse_string(text.constData());
    if (qz_json_value_get_type(parsed) == QZ_JSON_OBJECT)
        return parsed;
    // Valid JSON that isn't an object falls through as well: the spec 12 becomes a plain attribute
    // whose input_type is "12".
    qz_json_value_free(parsed);

    if (spec == QLatin1String("wday"))
        return weekDayDescriptor();

    qz_json_value *value = qz_json_value_init_object();
    qz_json_object *object = qz_json_value_get_object(value);
    qz_json_object_set_string(object, "type", "string");
    qz_json_object_set_string(object, "input_type", text.constData());
    return value;
}

ArrayEditItemModel::ArrayEditItemModel(
    const QStringList &columnSpecs, const QStringList &candidates, const QString &filter, QObject *parent)
    : QStandardItemModel(0, columnSpecs.size(), parent)
{
    const QByteArray filterText = filter.toUtf8();
    const QByteArray candidateText = candidates.join(QLatin1Char(',')).toUtf8();
    m_descriptors.reserve(columnSpecs.size());
    for (const QString &spec : columnSpecs) {
        qz_json_value *value = descriptorForSpec(spec);
        qz_json_object *object = qz_json_value_get_object(value);
        // Keys the spec brings itself win, so a "wday" column keeps its day names whatever
        // candidates are passed.
        if (!filter.isEmpty() && !qz_json_object_has_value(object, "input_filter"))
            qz_json_object_set_string(object, "input_filter", filterText.constData());
        if (!candidates.isEmpty() && !qz_json_object_has_value(object, "input_candidate"))
            qz_json_object_set_string(object, "input_candidate", candidateText.constData());
        m_descriptors.append(value);
    }
}

ArrayEditItemModel::~ArrayEditItemModel()
{
    for (qz_json_value *value : qAsConst(m_descriptors))
        qz_json_value_free(value);
}

qz_json_object *ArrayEditItemModel::columnDescriptor(int column) const
{
    // The base model can grow wider than the specs when a longer row is inserted; such extra
    // columns have no descriptor.
    if (column < 0 || column >= m_descriptors.size())
        return nullptr;
    return qz_json_value_get_object(m_descriptors.at(column));
}

QVariant ArrayEditItemModel::data(const QModelIndex &index, int role) const
{
    if (role == kDescriptorRole) {
        if (!index.isValid() || index.model() != this)
            return QVariant();
        qz_json_object *descriptor = columnDescriptor(index.column());
        // The pointer is borrowed: it stays valid as long as the model lives.
        return descriptor ? QVariant::fromValue(static_cast<void *>(descriptor)) : QVariant();
    }
    return QStandardItemModel::data(index, role);
}
