#include "Backup.h"

#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QIODevice>

#include <cstring>
#include <vector>

namespace Backup {

namespace {

const char kSharedTemplates[] = "cti_queue_dialer_task@template";
const char kAttributionKey[] = "cti_phoneattribution";

// Attribution HSETs sent per round trip. Large enough that the round trips
// cost little next to the server's work, small enough to keep memory flat.
constexpr int kAttributionBatch = 4096;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int backupVersion(const qz_json_value *document)
{
    const qz_json_value *version = qz_json_object_get_value(qz_json_value_get_object(document), "version");
    if (qz_json_value_get_type(version) != QZ_JSON_NUMBER)
        return -1;
    return qz_json_value_get_number(version) == 2 ? 2 : -1;
}

} // namespace

const QVector<Group> &groups()
{
    static const QVector<Group> all = {
        {"checkBox_io_audiofile", "放音文件", 0, 0,
         {{"cti_audiofile_info", false, false}, {"cti_audiofile_data", true, false}}},
        {"checkBox_io_sip", "SIP", 0, 1, {{"cti_sip_profile", false, false}}},
        {"checkBox_io_user", "分机", 1, 0, {{"cti_exten", false, false}}},
        {"checkBox_io_gateway", "网关", 0, 2, {{"cti_gateway", false, false}}},
        {"checkBox_io_dialplan", "拨号方案和呼叫路由", 1, 1,
         {{"cti_dialplan_extension", false, false},
          {"cti_dialplan_context", false, false},
          {"cti_dialplan_context_order", false, false}}},
        {"checkBox_io_line", "线路和线路组", 1, 2, {{"cti_line", false, false}, {"cti_line_group", false, false}}},
        {"checkBox_io_acd", "排队", 2, 0, {{"cti_acd", false, false}}},
        {"checkBox_io_queuedialer", "队列外呼", 2, 1,
         {{kSharedTemplates, false, true}, {"cti_queue_dialer_task", false, false}}},
        {"checkBox_io_scheduledialer", "定时外呼", 2, 2, {{"cti_schedule_dialer_config", false, false}}},
        {"checkBox_io_flow", "话术流程", 0, 3, {{"cti_robot_flow", false, false}}},
        {"checkBox_io_qc", "实时质检", 1, 3, {{"cti_rt_call_qc_keyword", false, false}}},
        {"checkBox_io_configfile", "配置文件", 2, 3,
         {{"cti_configfile", false, false}, {"cti_cdr_history", false, false}}},
        {"checkBox_io_template", "配置模板", 3, 0, {{"cti_template", false, false}}},
    };
    return all;
}

QByteArray tableKey(const Table &table, const QString &ctiDomain)
{
    if (table.shared)
        return QByteArray(table.name);
    return QByteArray(table.name) + '@' + ctiDomain.toUtf8();
}

qz_json_value *exportTables(const QVector<int> &checked, const QString &ctiDomain, QStringList *failures)
{
    qz_json_value *document = qz_json_value_init_object();
    qz_json_object *root = qz_json_value_get_object(document);
    qz_json_object_set_number(root, "version", 2);
    const QByteArray domain = ctiDomain.toUtf8();
    for (int index = 0; index < groups().size(); ++index) {
        if (!checked.contains(index))
            continue;
        for (const Table &table : groups().at(index).tables) {
            // The shared templates' command keeps its two blanks: it is traced as written.
            const bool loaded = table.shared
                                    ? qz_redis_load_json(root, false, table.name, "HGETALL  cti_queue_dialer_task@template")
                                    : qz_redis_load_json(root, table.base64, table.name, "HGETALL %s@%s", table.name,
                                                         domain.constData());
            if (!loaded) {
                if (failures)
                    failures->append(table.shared ? QStringLiteral("export  cti_queue_dialer_task@template failed")
                                                  : QStringLiteral("export %1 failed").arg(QLatin1String(table.name)));
                continue;
            }
            qz_json_object_sort(qz_json_object_get_object(root, table.name), 0, 0);
        }
    }
    return document;
}

Check checkDocument(const qz_json_value *document)
{
    if (!document)
        return Check::NotParsed;
    return backupVersion(document) == 2 ? Check::Ok : Check::VersionMismatch;
}

void importTables(const qz_json_value *document, const QVector<int> &checked, const QString &ctiDomain,
                  bool cleanFirst)
{
    if (checkDocument(document) != Check::Ok)
        return;
    qz_json_object *root = qz_json_value_get_object(document);
    for (int index = 0; index < groups().size(); ++index) {
        if (!checked.contains(index))
            continue;
        for (const Table &table : groups().at(index).tables) {
            const QByteArray key = tableKey(table, ctiDomain);
            if (cleanFirst && !table.shared)
                qz_redis_free_reply(qz_redis_default(), qz_redis_command(qz_redis_default(), "DEL %b", key.constData(),
                                                                         static_cast<size_t>(key.size())));
            // Only an object is a table; a string here would replace the whole
            // hash with a plain string key.
            if (qz_json_object_has_value_of_type(root, table.name, QZ_JSON_OBJECT) == 1)
                qz_redis_save_json(root, table.base64, table.name, key.constData());
        }
    }
}

AttributionResult importAttribution(QIODevice &input)
{
    AttributionResult result;
    std::vector<char *> texts;
    std::vector<int> lengths;
    texts.reserve(kAttributionBatch);
    lengths.reserve(kAttributionBatch);
    bool failed = false;
    const auto send = [&] {
        if (!failed && !texts.empty()) {
            const int count = static_cast<int>(texts.size());
            const int read = qz_redis_pipeline(qz_redis_default(), texts.data(), lengths.data(), count);
            result.replies += read;
            failed = read < count;
        }
        for (char *text : texts)
            qz_redis_free_command(text);
        texts.clear();
        lengths.clear();
    };

    // One entry per line: blanks around the line removed, then exactly two
    // non-empty parts between tabs. A part ends at a zero byte, as a C string would.
    const auto take = [&](const char *line, size_t length) {
        while (length > 0 && isBlank(*line)) {
            ++line;
            --length;
        }
        while (length > 0 && isBlank(line[length - 1]))
            --length;
        const char *tab = static_cast<const char *>(memchr(line, '\t', length));
        if (!tab || tab == line || tab + 1 == line + length || memchr(tab + 1, '\t', line + length - tab - 1))
            return;
        const char *argv[] = {"hset", kAttributionKey, line, tab + 1};
        const size_t sizes[] = {4, sizeof kAttributionKey - 1, strnlen(line, size_t(tab - line)),
                                strnlen(tab + 1, size_t(line + length - tab - 1))};
        char *command = nullptr;
        const int commandLength = qz_redis_format_command_argv(&command, 4, argv, sizes);
        ++result.entries;
        if (commandLength < 0)
            return;
        texts.push_back(command);
        lengths.push_back(commandLength);
        if (static_cast<int>(texts.size()) == kAttributionBatch)
            send();
    };

    // Lines are cut out of large reads rather than read one by one.
    std::vector<char> buffer(1 << 16);
    size_t start = 0;
    size_t filled = 0;
    bool end = false;
    for (;;) {
        const char *newline = static_cast<const char *>(memchr(buffer.data() + start, '\n', filled - start));
        if (newline) {
            take(buffer.data() + start, size_t(newline - buffer.data()) - start);
            start = size_t(newline - buffer.data()) + 1;
            continue;
        }
        if (end) {
            if (start < filled)
                take(buffer.data() + start, filled - start);
            break;
        }
        memmove(buffer.data(), buffer.data() + start, filled - start);
        filled -= start;
        start = 0;
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        const qint64 read = input.read(buffer.data() + filled, qint64(buffer.size() - filled));
        if (read <= 0)
            end = true;
        else
            filled += size_t(read);
    }
    send();
    return result;
}

} // namespace Backup
