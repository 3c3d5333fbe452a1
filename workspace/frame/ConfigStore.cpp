/*
 * Builds the keys, host records and change notices for a host's configuration. Nothing is cached:
 * ctiDomain() and hostKey() ask the application object on each call, and the key builders join the
 * answer to a table name through key(). Notices are serialized from a JSON object and then
 * shortened by cutUtf8().
 */
#include "ConfigStore.h"

#include "OrvaneApplication.h"

namespace ConfigStore {

QString templateSuffix()
{
    return QStringLiteral("template");
}

QString allTarget()
{
    return QStringLiteral("all");
}

QString ctiDomain()
{
    const OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->ctiDomain() : QString();
}

QString hostKey()
{
    const OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->hostKey() : QString();
}

QString key(const QString &table, const QString &suffix)
{
    return table + QLatin1Char('@') + suffix;
}

QString domainKey(const QString &table)
{
    // Without an application object the suffix is empty, so "cti_exten" gives "cti_exten@".
    return key(table, ctiDomain());
}

QString hostKeyKey(const QString &table)
{
    return key(table, hostKey());
}

QVector<HostRecord> decodeHosts(const qz_json_object *hosts)
{
    QVector<HostRecord> records;
    const size_t count = qz_json_object_get_count(hosts);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *record = qz_json_value_get_object(qz_json_object_get_value_at(hosts, i));
        const char *ctiDomain = qz_json_object_get_string(record, "Cti-Domain");
        // Only a null pointer skips the member; an empty "Cti-Domain" string still makes a record.
        if (!ctiDomain)
            continue;
        HostRecord host;
        host.name = QString::fromUtf8(qz_json_object_get_name(hosts, i));
        host.ctiDomain = QString::fromUtf8(ctiDomain);
        host.domain = QString::fromUtf8(qz_json_object_get_string(record, "Domain"));
        host.ctiVersion = QString::fromUtf8(qz_json_object_get_string(record, "Cti-Version"));
        records.append(host);
    }
    return records;
}

QString hostItemText(const HostRecord &host)
{
    // The multi-argument arg() fills all places in one pass, so a "%2" inside a domain is not
    // replaced in turn.
    return QStringLiteral("%1-%2<%3>").arg(host.domain, host.name, host.ctiDomain);
}

QString hostKeyOf(const QString &name, const QString &ctiDomain, const QString &ctiVersion)
{
    return ctiVersion.isEmpty() ? ctiDomain : name;
}

QByteArray cutUtf8(const QByteArray &text, int maxBytes)
{
    if (maxBytes < 0)
        maxBytes = 0;
    if (text.size() <= maxBytes)
        return text;
    // The text is longer than maxBytes here, so at(end) is in range. With "a€" (bytes 61 E2 82 AC)
    // and a limit of 2, end steps from 82 back to E2 and the result is "a".
    int end = maxBytes;
    // Step back over continuation bytes so the first dropped byte starts a character.
    while (end > 0 && (static_cast<unsigned char>(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

QByteArray changeNotice(const QString &table, const QString &key)
{
    qz_json_value *notice = qz_json_value_init_object();
    qz_json_object *object = qz_json_value_get_object(notice);
    qz_json_object_set_string(object, "type", "config_change");
    qz_json_object_set_string(object, "table", table.toUtf8().constData());
    qz_json_object_set_string(object, "key", key.toUtf8().constData());
    char *text = qz_json_serialize_to_string(notice);
    // The copy must be made before the serialized buffer is freed.
    QByteArray result(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(notice);
    return cutUtf8(result, MaxNoticeBytes);
}

} // namespace ConfigStore
