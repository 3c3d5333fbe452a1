/*
 * Lists the field names of one Redis hash in two parallel lists, the shown text and the stored
 * bytes, which must stay in step row for row. Reloading rebuilds both from HKEYS inside a model
 * reset, while adding and removing send their command first and touch the rows only after an
 * integer reply. A removal finds its row by the shown text, but the command and the row's removal
 * go by the stored bytes. Additions and removals that fail end in a warning box.
 */
#include "KeyModel.h"

#include "AttributeTemplate.h"
#include "MessageBox.h"
#include "qz_redis.h"

#include <QApplication>
#include <QFont>

namespace {

constexpr int kKeyFontPoints = 15;

void warn(const QString &text)
{
    MessageBox::warning(nullptr, QString(), text);
}

void warnCommandFailed(const redisReply *reply)
{
    QString message = QCoreApplication::translate("KeyModel", "exec redis command failed");
    if (const char *cause = qz_redis_reply_str(reply))
        message += QCoreApplication::translate("KeyModel", " cause:") + QString::fromUtf8(cause);
    warn(message);
}

}  // namespace

KeyModel::KeyModel(const QString &table, const QString &suffix, QObject *parent)
    : QAbstractListModel(parent), m_table(table)
{
    reload(suffix);
}

QString KeyModel::tableKey() const
{
    return m_table + QLatin1Char('@') + m_suffix;
}

void KeyModel::reload(const QString &suffix)
{
    // Calling with no suffix goes back to the current domain; the suffix of an earlier call is not
    // kept.
    m_suffix = suffix.isEmpty() ? currentCtiDomain() : suffix;

    beginResetModel();
    m_keys.clear();
    m_names.clear();
    const QByteArray table = m_table.toUtf8();
    const QByteArray tail = m_suffix.toUtf8();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "HKEYS %s@%s", table.constData(), tail.constData());
    // With no reply, or one of another type such as an error, both lists stay empty.
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < reply->elements; ++i) {
            const redisReply *element = reply->element[i];
            if (element && element->type == REDIS_REPLY_STRING) {
                const QByteArray name(element->str, static_cast<int>(element->len));
                m_names.append(name);
                m_keys.append(displayFieldName(name));
            }
        }
    }
    if (reply)
        qz_redis_free_reply(context, reply);
    endResetModel();
}

bool KeyModel::addKey(const QString &name, const QString &value)
{
    const QByteArray key = tableKey().toUtf8();
    const QByteArray field = name.toUtf8();
    // Only a null value becomes {}; an empty but non-null one is stored as empty text.
    const QByteArray text = value.isNull() ? QByteArray("{}") : value.toUtf8();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "HSETNX %s %s %b", key.constData(), field.constData(),
                                         text.constData(), static_cast<size_t>(text.size()));
    bool added = false;
    // HSETNX answers 1 when it created the field and 0 when the field was there, whose value then
    // stays untouched. With 3 rows the new one becomes row 3, at the end, wherever a later HKEYS
    // may list it.
    if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1) {
        beginInsertRows(QModelIndex(), m_keys.size(), m_keys.size());
        m_keys.append(name);
        m_names.append(field);
        endInsertRows();
        added = true;
    } else if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0) {
        warn(tr("%1 already existed").arg(name));
    } else {
        warnCommandFailed(reply);
    }
    if (reply)
        qz_redis_free_reply(context, reply);
    return added;
}

bool KeyModel::removeKey(const QString &name)
{
    const int row = m_keys.indexOf(name);
    if (row < 0) {
        warn(tr("%1 does not exist").arg(name));
        return false;
    }
    const QByteArray key = tableKey().toUtf8();
    // A copy, not a reference: dropKey still compares with it after taking the entry out of
    // m_names.
    const QByteArray field = m_names.at(row);
    qz_redis_context *context = qz_redis_default();
    // %s stops at the first zero byte, so a name holding one has to go with its length.
    redisReply *reply = field.contains('\0')
        ? qz_redis_command(context, "hdel %s %b", key.constData(), field.constData(), static_cast<size_t>(field.size()))
        : qz_redis_command(context, "hdel %s %s", key.constData(), field.constData());
    // A reply of 0 counts too: the field was already gone from Redis, so its row goes as well.
    const bool removed = reply && reply->type == REDIS_REPLY_INTEGER;
    if (removed)
        dropKey(field);
    else
        warnCommandFailed(reply);
    if (reply)
        qz_redis_free_reply(context, reply);
    return removed;
}

void KeyModel::dropKey(const QByteArray &name)
{
    // Searches afresh after each removal, because the rows below move up by one.
    for (int row = m_names.indexOf(name); row >= 0; row = m_names.indexOf(name)) {
        beginRemoveRows(QModelIndex(), row, row);
        m_names.removeAt(row);
        m_keys.removeAt(row);
        endRemoveRows();
    }
}

int KeyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_keys.size();
}

QVariant KeyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_keys.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_keys.at(index.row());
    if (role == NameBytesRole)
        return m_names.at(index.row());
    if (role == Qt::FontRole) {
        QFont font = QApplication::font();
        font.setPointSize(kKeyFontPoints);
        font.setBold(true);
        return font;
    }
    return QVariant();
}
