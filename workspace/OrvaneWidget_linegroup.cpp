// The line group page, with the upgrade of records of the older layout
// ("line" members "1" and "2" instead of "G1" and "G2").
#include "OrvaneWidget_entity.h"

#include "ConfigStore.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QListView>

namespace {

// Moves the non-empty string member from to the member to of line; true when moved.
bool moveLine(qz_json_object *line, const char *from, const char *to)
{
    const char *text = qz_json_object_get_string(line, from);
    if (!text || !*text)
        return false;
    if (qz_json_object_set_string(line, to, text) != 0)
        return false;
    qz_json_object_remove(line, from);
    return true;
}

}  // namespace

void OrvaneWidget::addLineGroup()
{
    entityAdd(m_entityPages->lineGroup);
}

void OrvaneWidget::delLineGroup()
{
    entityDel(m_entityPages->lineGroup);
}

void OrvaneWidget::findLineGroup()
{
    entityFind(m_entityPages->lineGroup);
}

void OrvaneWidget::updateLineGroup()
{
    entityUpdate(m_entityPages->lineGroup);
}

void OrvaneWidget::linegroupCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->lineGroup, current);
}

void OrvaneWidget::upgradeLineGroup()
{
    const QByteArray key = ConfigStore::domainKey(QStringLiteral("cti_line_group")).toUtf8();
    qz_redis_context *context = qz_redis_default();
    redisReply *names = qz_redis_command(context, "HKEYS %b", key.constData(), size_t(key.size()));
    if (!names)
        return;
    if (names->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < names->elements; ++i) {
            const redisReply *name = names->element[i];
            if (!name || name->type != REDIS_REPLY_STRING)
                continue;
            qz_json_value *record =
                qz_redis_command_json("hget %b %b", key.constData(), size_t(key.size()), name->str, name->len);
            qz_json_object *line = qz_json_object_get_object(qz_json_value_get_object(record), "line");
            const bool movedFirst = moveLine(line, "1", "G1");
            const bool movedSecond = moveLine(line, "2", "G2");
            if (movedFirst || movedSecond) {
                if (char *text = qz_json_serialize_to_string(record)) {
                    if (redisReply *reply = qz_redis_command(context, "HSET %b %b %s", key.constData(),
                                                             size_t(key.size()), name->str, name->len, text))
                        qz_redis_free_reply(context, reply);
                    qz_json_free_serialized_string(text);
                }
            }
            qz_json_value_free(record);
        }
    }
    qz_redis_free_reply(context, names);

    // The record on show was read before the upgrade; read it again so an
    // edit does not write the old layout back.
    const QModelIndex current = m_entityPages->lineGroup.list->currentIndex();
    if (current.isValid())
        linegroupCurrentChanged(current, current);
}
