/*
 * Copies the hashes of the CTI tables between Redis and a backup file, and loads tab-separated
 * pairs from a text file into one further hash. The list in groups() drives both directions:
 * callers pass the indexes of the checked groups, and tableKey() turns each table into its Redis
 * key. Export reads one hash at a time and writes its fields sorted. Import sends fields through a
 * HashWriter, whose own thread does the sending, either straight onto the stored table or into a
 * temporary key that is renamed over it at the end. Results are collected per table, so one
 * failing table does not stop the others, and a cancel is noticed between batches and tables.
 */
#include "Backup.h"

#include "BackupFile.h"

#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Backup {

// Start of the temporary keys that replaceTable() fills. The rest is a fresh UUID, a colon and the
// table's own key, so two imports of the same table never write into the same temporary hash.
const char kImportKeyPrefix[] = "orvane:import:";

namespace {

// The suffix is part of the name here: tableKey() adds no domain to a shared table.
const char kSharedTemplates[] = "cti_queue_dialer_task@template";
// One hash for the whole server; no CTI domain is appended to it.
const char kAttributionKey[] = "cti_phoneattribution";

// Attribution HSETs sent per round trip. Large enough that the round trips
// cost little next to the server's work, small enough to keep memory flat.
constexpr int kAttributionBatch = 4096;

// A key of our own lives at most this long, should the import be cut off
// before it can remove it (the connection lost for good, say).
constexpr long long kImportKeyLifetimeMs = 24LL * 3600 * 1000;

// Spelled out rather than left to isspace(), whose answer depends on the locale and which must not
// be given a negative char. The '\r' lets files with CRLF line ends through.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives 2 or -1, nothing else: a missing version, a version written as a string and a number such
// as 2.5 all give -1.
int backupVersion(const qz_json_value *document)
{
    const qz_json_value *version = qz_json_object_get_value(qz_json_value_get_object(document), "version");
    if (qz_json_value_get_type(version) != QZ_JSON_NUMBER)
        return -1;
    return qz_json_value_get_number(version) == 2 ? 2 : -1;
}

// The reply types that carry their content in str and len, so the caller may read those two
// members.
bool isText(const redisReply *reply)
{
    return reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS || reply->type == REDIS_REPLY_ERROR;
}

// Reads the state of the context, so it must run on the thread that is using the context at that
// moment. While a HashWriter is sending, that is the sending thread.
QString lastError(qz_redis_context *redis)
{
    char buffer[1024];
    return QString::fromUtf8(qz_redis_last_error(redis, buffer));
}

// Passes the length along, so the text need not end at a zero byte. The reply itself must not be
// null; callers turn to lastError() in that case.
QString replyCause(const redisReply *reply)
{
    const char *text = qz_redis_reply_str(reply);
    return text ? QString::fromUtf8(text, int(reply->len)) : QCoreApplication::translate("Backup", "unexpected reply");
}

// A reply to a command sent on its own; the caller frees it.
redisReply *commandArgv(qz_redis_context *redis, std::initializer_list<QByteArray> arguments)
{
    // The pointers refer to the byte arrays of the argument list, which live until this call
    // returns, long enough for the formatting below.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &argument : arguments) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    char *text = nullptr;
    const int length = qz_redis_format_command_argv(&text, int(argv.size()), argv.data(), lengths.data());
    // Null therefore stands both for a command that could not be formatted and for one that got no
    // answer; callers treat the two alike as a failure.
    if (length < 0)
        return nullptr;
    redisReply *reply = nullptr;
    qz_redis_pipeline_replies(redis, &text, &length, 1, &reply);
    qz_redis_free_command(text);
    return reply;
}

// The field name of a formatted "hset key field value": the third bulk string.
QByteArray fieldOfCommand(const char *text, int length)
{
    // Walks the protocol text by the announced lengths instead of searching for line ends, because
    // a key or field may itself contain '\n'. For
    // "*4\r\n$4\r\nhset\r\n$3\r\nkey\r\n$5\r\nfield\r\n", p starts at the '\n' after "*4\r".
    const char *end = text + length;
    const char *p = static_cast<const char *>(memchr(text, '\n', size_t(length)));
    for (int argument = 0; p && argument < 3; ++argument) {
        // p at the line end before "$<length>"
        ++p;
        // p + 1 steps over the '$'; strtol stops at the '\r'.
        const long size = strtol(p + 1, nullptr, 10);
        p = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        // The size is capped by the bytes left, so the copy stays inside the command text whatever
        // length was announced.
        if (argument == 2)
            return QByteArray(p + 1, int(std::min<long>(size, end - p - 1)));
        // With "$4\r\nhset\r\n", p is at the '\n' before "hset"; 1 + 4 + 1 moves it to the '\n'
        // after it, where the next round expects it.
        p += 1 + size + 1;  // the bytes and "\r"; p is at "\n" again
        if (p >= end)
            break;
    }
    return QByteArray();
}

// Writes fields into one hash in pipelined batches bounded by count and by
// bytes. The calling thread formats the commands while a thread of the
// writer's own sends the batch before, so that reading the file overlaps
// the server's work; at most two batches wait between them. Refused fields
// are listed; once a batch cannot be sent (the connection is gone) nothing
// more is sent. The context is used only by the sending thread until
// finish() returns.
class HashWriter
{
public:
    // Sends nothing and starts no thread yet; submit() starts the thread with the first batch. The
    // context and the progress object must outlive the writer.
    HashWriter(qz_redis_context *redis, const QByteArray &key, bool base64, WorkProgress *progress)
        : m_redis(redis), m_key(key), m_base64(base64), m_progress(progress)
    {
    }
    ~HashWriter()
    {
        // A std::thread that is still joinable when destroyed ends the program, so the thread is
        // joined here even if the owner never called finish(). A second finish() finds no batch
        // and no thread and does nothing more.
        finish();
        freeBatch(m_batch);
    }

    // Adds "PEXPIRE key lifetime" after the first field sent.
    void expireAfterFirstBatch() { m_expire = true; }

    // Queues one field; false (nothing queued) once sending failed or was cancelled.
    bool add(const std::string &name, const std::string &value)
    {
        // A cancel is noticed in submit(), so the add() that triggers it still returns true and
        // the next one returns false.
        if (stopped())
            return false;
        const char *bytes = value.data();
        size_t size = value.size();
        unsigned char *decoded = nullptr;
        if (m_base64) {
            // The decoder takes a C string, so a value with a zero byte inside would be cut there;
            // it is skipped like one that does not decode. True is returned because the fields
            // after it can still be written.
            if (memchr(value.data(), '\0', value.size()) || !(decoded = qz_base64_decode(value.c_str(), &size))) {
                skipped.append(QByteArray(name.data(), int(name.size())));
                return true;
            }
            bytes = reinterpret_cast<const char *>(decoded);
        }
        // The sizes go along with the pointers, so zero bytes in a field or value are kept.
        const char *argv[] = {"hset", m_key.constData(), name.data(), bytes};
        const size_t sizes[] = {4, size_t(m_key.size()), name.size(), size};
        char *command = nullptr;
        const int length = qz_redis_format_command_argv(&command, 4, argv, sizes);
        free(decoded);
        if (length < 0) {
            // The sending thread appends to the same list, hence the lock. The skipped list above
            // needs none, since only the calling thread touches it.
            std::lock_guard<std::mutex> lock(m_mutex);
            failed.append(QByteArray(name.data(), int(name.size())));
            return true;
        }
        m_batch.texts.push_back(command);
        m_batch.lengths.push_back(length);
        m_batch.bytes += length;
        // Whichever limit is reached first sends the batch: many small fields go out by count, a
        // few large audio values by bytes.
        if (int(m_batch.texts.size()) >= kBatchCommands || m_batch.bytes >= kBatchBytes)
            submit();
        return true;
    }

    // Sends what is queued and waits for every answer; false when the
    // connection is gone or the work was cancelled.
    bool finish()
    {
        submit();
        {
            // Set under the lock so that the sending thread cannot test the flag, miss the
            // notification and then wait forever. Batches still queued are worked off before the
            // thread ends, and once it is joined the results can be read without locking.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        if (m_sender.joinable())
            m_sender.join();
        return !stopped();
    }

    // A field not sent because sending stopped.
    void abandon(const QByteArray &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed.append(name);
    }
    bool expireRefused() const { return m_expireRefused; }

    // Read these after finish().
    int64_t written = 0;
    // Both threads append here, under the mutex: the sending thread for refused or unsent fields,
    // the calling thread for those that could not be formatted or were abandoned.
    QList<QByteArray> failed;
    QList<QByteArray> skipped;
    QString cause;
    bool cancelled = false;

private:
    struct Batch {
        std::vector<char *> texts;
        std::vector<int> lengths;
        int64_t bytes = 0;
        // onReply() and send() use it to keep the PEXPIRE out of the counts and out of the failed
        // list.
        int expireAt = -1;  // position of the PEXPIRE, -1 for none
    };
    // What onReply() needs to match an answer to its command. Answers arrive in the order of the
    // commands, so counting them gives the position in the batch.
    struct Replies {
        HashWriter *writer;
        const Batch *batch;
        int index;
    };

    // The connection flag is atomic because the sending thread sets it; cancelled is a plain bool
    // because only the calling thread reads and writes it.
    bool stopped() const { return m_lost.load() || cancelled; }

    static void freeBatch(Batch &batch)
    {
        for (char *text : batch.texts)
            qz_redis_free_command(text);
        batch = Batch();
    }

    // Hands the queued batch to the sending thread (which lists its fields
    // as failed without sending them once the connection is gone). A cancel
    // drops it.
    void submit()
    {
        if (m_batch.texts.empty())
            return;
        // Only the batch being built is dropped. Batches already handed over are still sent, so
        // fields may go on being written for a moment after a cancel.
        if (cancelled || (m_progress && m_progress->isCancelled())) {
            cancelled = true;
            freeBatch(m_batch);
            return;
        }
        // The lifetime goes right after the key's first field, so that the
        // key never lives without it, however early the import is cut off.
        if (m_expire) {
            // Cleared at once, so that only the first batch of the writer carries a PEXPIRE.
            m_expire = false;
            char *expire = nullptr;
            const QByteArray lifetime = QByteArray::number(kImportKeyLifetimeMs);
            const char *argv[] = {"pexpire", m_key.constData(), lifetime.constData()};
            const size_t sizes[] = {7, size_t(m_key.size()), size_t(lifetime.size())};
            const int length = qz_redis_format_command_argv(&expire, 3, argv, sizes);
            if (length >= 0) {
                // The batch holds at least one HSET here, so begin() + 1 exists. Placed first, the
                // PEXPIRE would find no key and set no lifetime.
                m_batch.texts.insert(m_batch.texts.begin() + 1, expire);
                m_batch.lengths.insert(m_batch.lengths.begin() + 1, length);
                m_batch.expireAt = 1;
            }
        }
        // Started on the first batch, so a table without fields never creates a thread.
        if (!m_sender.joinable())
            m_sender = std::thread([this] { sendAll(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        // Holds back the reading of the file when the server is slower, which bounds the memory
        // used. The wait always ends, because the sending thread keeps taking batches even after
        // the connection is lost.
        m_changed.wait(lock, [this] { return m_queue.size() < 2; });
        m_queue.push_back(std::move(m_batch));
        // A move leaves plain numbers as they were. Without this reset the next batch would keep
        // expireAt at 1 and its second field would be taken for the PEXPIRE; its byte count would
        // also start too high.
        m_batch = Batch();
        lock.unlock();
        m_changed.notify_all();
    }

    // The sending thread: batch after batch, in order.
    void sendAll()
    {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                // Empty after the wait means closed as well, so everything handed over has been
                // dealt with.
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // The place in the queue is free as soon as the batch is taken, so submit() may go on
            // while this batch is being sent.
            m_changed.notify_all();
            send(batch);
            freeBatch(batch);
        }
    }

    void send(const Batch &batch)
    {
        const int count = int(batch.texts.size());
        // For HSET, PEXPIRE, HSET the count is 3 and fields is 2.
        const int fields = count - (batch.expireAt >= 0 ? 1 : 0);
        int read = 0;
        if (!m_lost.load()) {
            // The mutex must not be held during this call: onReply() locks it for a refusal, and a
            // std::mutex cannot be locked twice by the same thread.
            Replies replies{this, &batch, 0};
            read = qz_redis_pipeline_each(m_redis, batch.texts.data(), batch.lengths.data(), count, onReply, &replies);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (read < count) {
            // Only the batch that first finds the connection gone asks for the error, and a
            // refusal noted earlier stays as the cause.
            if (!m_lost.exchange(true) && cause.isEmpty())
                cause = lastError(m_redis);
            // Commands without an answer are listed as failed. If 2 of 3 answers came for HSET a,
            // PEXPIRE, HSET b, only b is listed; for a batch never sent, read is 0 and each of its
            // fields is.
            for (int i = read; i < count; ++i) {
                if (i != batch.expireAt)
                    failed.append(fieldOfCommand(batch.texts[size_t(i)], batch.lengths[size_t(i)]));
            }
        }
        // Unsent and refused fields count as well, since progress measures what has been dealt
        // with, not what was stored.
        if (m_progress)
            m_progress->add(fields);
    }

    static void onReply(const redisReply *reply, void *user)
    {
        auto *replies = static_cast<Replies *>(user);
        HashWriter *self = replies->writer;
        const Batch &batch = *replies->batch;
        const int index = replies->index++;
        // HSET answers 1 for a new field and 0 for one that was overwritten; both are written. No
        // lock is needed for the counter, as only this thread changes it before finish() returns.
        if (reply->type == REDIS_REPLY_INTEGER) {
            if (index != batch.expireAt)
                ++self->written;
            return;
        }
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // The first cause is kept; later ones are often only its consequences.
        if (self->cause.isEmpty())
            self->cause = replyCause(reply);
        if (index != batch.expireAt)
            self->failed.append(fieldOfCommand(batch.texts[size_t(index)], batch.lengths[size_t(index)]));
        else
            self->m_expireRefused = true;
    }

    qz_redis_context *m_redis;
    QByteArray m_key;
    bool m_base64;
    WorkProgress *m_progress;
    bool m_expire = false;
    // Belongs to the calling thread until submit() moves it into the queue.
    Batch m_batch;

    std::thread m_sender;
    // Guards m_queue, m_closed, failed, cause and m_expireRefused while the sending thread runs.
    std::mutex m_mutex;
    // Serves both directions: "a batch is there or the writer is closed" for the sending thread,
    // "there is room" for submit().
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    bool m_closed = false;
    std::atomic<bool> m_lost{false};
    bool m_expireRefused = false;
};

// Streams the file's table into the writer; false when the walk stopped
// early (sending failed or was cancelled).
bool writeFields(const BackupFile::Reader &file, const BackupFile::Reader::Member &member, HashWriter &writer)
{
    // Set at the first field that add() turns down. From then on the callback only lists names,
    // and returning false from it ends the walk.
    bool stopped = false;
    file.forEachField(member, [&](const std::string &name, const std::string *value) {
        if (stopped) {
            writer.abandon(QByteArray(name.data(), int(name.size())));
            return true;
        }
        if (!value) {
            writer.skipped.append(QByteArray(name.data(), int(name.size())));
            return true;
        }
        if (!writer.add(name, *value)) {
            stopped = true;
            // The rest of the table is walked only to list what was not sent,
            // unless the user cancelled.
            if (writer.cancelled)
                return false;
            writer.abandon(QByteArray(name.data(), int(name.size())));
        }
        return true;
    });
    // finish() has to come first: with the operands swapped, a stopped walk would leave the thread
    // running while the caller reads the results.
    return writer.finish() && !stopped;
}

// The answer is ignored. If the connection is gone, the lifetime set on a temporary key removes it
// later.
void deleteKey(qz_redis_context *redis, const QByteArray &key)
{
    qz_redis_free_reply(redis, commandArgv(redis, {"del", key}));
}

// Replaces the table with the file's member as a whole.
void replaceTable(qz_redis_context *redis, const BackupFile::Reader &file, const BackupFile::Reader::Member &member,
                  bool base64, TableImport *result, WorkProgress *progress)
{
    // The stored table stays untouched while the temporary key fills, so readers see either the
    // old table or the complete new one. For key "cti_acd@demo" the name is the prefix, a UUID and
    // ":cti_acd@demo".
    const QByteArray temporary = QByteArray(kImportKeyPrefix)
                                 + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ':' + result->key;
    HashWriter writer(redis, temporary, base64, progress);
    writer.expireAfterFirstBatch();
    const bool sent = writeFields(file, member, writer);
    result->skipped = writer.skipped;
    result->failed = writer.failed;
    // One refused field is enough to give up, and so is a refused lifetime. Skipped fields are
    // not: they are reported, and the rest still replaces the table.
    if (!sent || !writer.failed.isEmpty() || writer.expireRefused()) {
        // The table as a whole was not imported; the cause says why.
        result->failed.clear();
        deleteKey(redis, temporary);
        result->outcome = writer.cancelled ? TableImport::Cancelled : TableImport::Failed;
        result->cause = writer.cancelled ? QString() : writer.cause;
        return;
    }
    // The last point at which a cancel leaves the stored table as it was.
    if (progress && progress->isCancelled()) {
        deleteKey(redis, temporary);
        result->outcome = TableImport::Cancelled;
        return;
    }

    redisReply *reply = nullptr;
    // Redis keeps no empty hash, so without a written field the temporary key does not exist and
    // RENAME would answer with an error. DEL answers with an integer whether or not there was a
    // table, and both mean success.
    if (writer.written == 0) {
        // Nothing to rename: the new table is empty.
        reply = commandArgv(redis, {"del", result->key});
        const bool deleted = reply && reply->type == REDIS_REPLY_INTEGER;
        result->outcome = deleted ? TableImport::Replaced : TableImport::Failed;
        if (!deleted)
            result->cause = reply ? replyCause(reply) : lastError(redis);
        qz_redis_free_reply(redis, reply);
        return;
    }
    // One transaction: the rename and the end of the temporary key's lifetime.
    char *texts[4] = {};
    int lengths[4] = {};
    const char *multi[] = {"multi"};
    const char *rename[] = {"rename", temporary.constData(), result->key.constData()};
    // RENAME carries the remaining lifetime over to the new name. Without PERSIST the imported
    // table would vanish when the 24 hours are over, and outside a transaction a cut between the
    // two commands would have the same effect.
    const char *persist[] = {"persist", result->key.constData()};
    const char *exec[] = {"exec"};
    const size_t multiSizes[] = {5};
    const size_t renameSizes[] = {6, size_t(temporary.size()), size_t(result->key.size())};
    const size_t persistSizes[] = {7, size_t(result->key.size())};
    const size_t execSizes[] = {4};
    lengths[0] = qz_redis_format_command_argv(&texts[0], 1, multi, multiSizes);
    lengths[1] = qz_redis_format_command_argv(&texts[1], 3, rename, renameSizes);
    lengths[2] = qz_redis_format_command_argv(&texts[2], 2, persist, persistSizes);
    lengths[3] = qz_redis_format_command_argv(&texts[3], 1, exec, execSizes);
    redisReply *replies[4] = {};
    const int read = qz_redis_pipeline_replies(redis, texts, lengths, 4, replies);
    for (char *text : texts)
        qz_redis_free_command(text);
    const redisReply *executed = replies[3];
    // EXEC answers with one element per queued command, here two. An array alone does not prove
    // success, since Redis runs the remaining commands even when one fails, so the RENAME's own
    // status is checked.
    const bool renamed = read == 4 && executed && executed->type == REDIS_REPLY_ARRAY && executed->elements == 2
                         && executed->element[0]->type == REDIS_REPLY_STATUS;
    if (renamed) {
        result->outcome = TableImport::Replaced;
        result->written = writer.written;
    } else {
        result->outcome = TableImport::Failed;
        const redisReply *refusal = nullptr;
        // Takes the first error: if a command is refused while being queued, that answer names the
        // reason, and EXEC's later error only says that the transaction was dropped.
        for (const redisReply *reply : replies) {
            if (reply && reply->type == REDIS_REPLY_ERROR && !refusal)
                refusal = reply;
        }
        // An error of the RENAME itself appears only inside EXEC's array.
        if (executed && executed->type == REDIS_REPLY_ARRAY && executed->elements > 0
            && executed->element[0]->type == REDIS_REPLY_ERROR)
            refusal = executed->element[0];
        result->cause = refusal ? replyCause(refusal) : lastError(redis);
    }
    for (redisReply *reply : replies)
        qz_redis_free_reply(redis, reply);
    // After a successful rename the temporary name no longer exists.
    if (!renamed)
        deleteKey(redis, temporary);
}

// Writes the file's member over the stored table, field by field.
void mergeTable(qz_redis_context *redis, const BackupFile::Reader &file, const BackupFile::Reader::Member &member,
                bool base64, TableImport *result, WorkProgress *progress)
{
    // Writes directly to the live key, so no lifetime is set, and stored fields that the file does
    // not name remain. A break halfway leaves the fields written so far.
    HashWriter writer(redis, result->key, base64, progress);
    writeFields(file, member, writer);
    result->written = writer.written;
    result->failed = writer.failed;
    result->skipped = writer.skipped;
    result->cause = writer.cause;
    // The outcome depends on whether anything was stored. A cancel after 5000 written fields gives
    // Merged with written at 5000 and the cause "cancelled"; a cancel before the first gives
    // Cancelled. An empty table in the file also counts as Merged.
    if (writer.cancelled && writer.written == 0)
        result->outcome = TableImport::Cancelled;
    else if (writer.written == 0 && !writer.failed.isEmpty())
        result->outcome = TableImport::Failed;
    else
        result->outcome = TableImport::Merged;
    if (writer.cancelled && result->cause.isEmpty())
        result->cause = QCoreApplication::translate("Backup", "cancelled");
}

} // namespace

// The position in this list is the index that callers pass in checked, so a reordering changes
// what those indexes mean. The two flags of a table are base64 (binary values, encoded in the
// file) and shared (same key for each domain). The list is built once, so pointers to its tables
// stay valid.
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

// With domain "demo", "cti_acd" becomes "cti_acd@demo"; a shared name is used as it stands.
QByteArray tableKey(const Table &table, const QString &ctiDomain)
{
    if (table.shared)
        return QByteArray(table.name);
    return QByteArray(table.name) + '@' + ctiDomain.toUtf8();
}

// A table that cannot be read is named in failures and left out of the file, and the export goes
// on. A cancel is looked at between tables only, so a table is never cut off in the middle.
ExportResult exportTables(qz_redis_context *redis, const QVector<int> &checked, const QString &ctiDomain,
                          QIODevice &out, WorkProgress *progress)
{
    ExportResult result;
    const QByteArray domain = ctiDomain.toUtf8();
    QVector<const Table *> tables;
    // Goes by the order of the groups, so neither the order of checked nor a repeated index in it
    // changes the file.
    for (int index = 0; index < groups().size(); ++index) {
        if (checked.contains(index)) {
            for (const Table &table : groups().at(index).tables)
                tables.append(&table);
        }
    }

    // The sizes first, in one round trip, for the progress shown.
    if (progress && !tables.isEmpty()) {
        std::vector<char *> texts;
        std::vector<int> lengths;
        for (const Table *table : tables) {
            const QByteArray key = tableKey(*table, ctiDomain);
            const char *argv[] = {"hlen", key.constData()};
            const size_t sizes[] = {4, size_t(key.size())};
            char *text = nullptr;
            const int length = qz_redis_format_command_argv(&text, 2, argv, sizes);
            if (length < 0)
                continue;
            texts.push_back(text);
            lengths.push_back(length);
        }
        // The number of answers is not checked, since they feed only the progress total. A key
        // that is not a hash answers with an error and adds nothing.
        qz_redis_pipeline_each(
            redis, texts.data(), lengths.data(), int(texts.size()),
            [](const redisReply *reply, void *user) {
                if (reply->type == REDIS_REPLY_INTEGER)
                    static_cast<WorkProgress *>(user)->total.fetch_add(reply->integer);
            },
            progress);
        for (char *text : texts)
            qz_redis_free_command(text);
    }

    BackupFile::Writer writer(out);
    std::string encoded;
    for (const Table *table : tables) {
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            break;
        }
        // The shared templates' command keeps its two blanks: it is traced as written.
        redisReply *reply = table->shared
                                ? qz_redis_command(redis, "HGETALL  cti_queue_dialer_task@template")
                                : qz_redis_command(redis, "HGETALL %s@%s", table->name, domain.constData());
        // A key that does not exist answers with an empty array, not an error, so it ends up in
        // the file as an empty table. Importing that with cleanFirst removes the stored table.
        if (!reply || reply->type != REDIS_REPLY_ARRAY) {
            result.failures.append(table->shared ? QCoreApplication::translate("Backup", "export  cti_queue_dialer_task@template failed")
                                                 : QCoreApplication::translate("Backup", "export %1 failed").arg(QLatin1String(table->name)));
            qz_redis_free_reply(redis, reply);
            continue;
        }
        // Fields in byte order of their names, zero bytes and all.
        std::vector<size_t> order;
        order.reserve(reply->elements / 2);
        // HGETALL lists field and value in turn; order keeps the position of each field, so 6
        // elements give 0, 2 and 4.
        for (size_t i = 0; i + 1 < reply->elements; i += 2) {
            if (reply->element[i]->type == REDIS_REPLY_STRING && isText(reply->element[i + 1]))
                order.push_back(i);
        }
        const auto name = [reply](size_t i) { return reply->element[i]; };
        // Redis promises no order for hash fields; sorting makes equal tables come out equal.
        // memcmp does not stop at zero bytes, and where one name begins the other, the shorter
        // comes first: "ab" before "abc".
        std::sort(order.begin(), order.end(), [&name](size_t a, size_t b) {
            const redisReply *left = name(a);
            const redisReply *right = name(b);
            const int compared = memcmp(left->str, right->str, std::min(left->len, right->len));
            return compared != 0 ? compared < 0 : left->len < right->len;
        });

        writer.beginTable(table->name);
        for (size_t i : order) {
            const redisReply *field = reply->element[i];
            const redisReply *value = reply->element[i + 1];
            if (table->base64) {
                char *text = qz_base64_encode(value->str, value->len);
                writer.field(field->str, field->len, text, text ? strlen(text) : 0);
                free(text);
            } else {
                writer.field(field->str, field->len, value->str, value->len);
            }
        }
        writer.endTable();
        ++result.tables;
        // Counts the fields written, while the progress below takes all pairs of the reply so that
        // it matches the HLEN total.
        result.fields += int64_t(order.size());
        if (progress)
            progress->add(int64_t(reply->elements / 2));
        qz_redis_free_reply(redis, reply);
    }
    // finish() is called after a cancel too; its failure is then not reported, as the file is
    // incomplete anyway.
    if (!writer.finish() && !result.cancelled)
        result.failures.append(QCoreApplication::translate("Backup", "write failed: %1").arg(out.errorString()));
    return result;
}

Check checkDocument(const qz_json_value *document)
{
    if (!document)
        return Check::NotParsed;
    return backupVersion(document) == 2 ? Check::Ok : Check::VersionMismatch;
}

// Stricter than the outcomes alone: a Merged or Replaced table with a failed or skipped field
// makes the import incomplete. Absent and Deleted tables do not, and neither does an empty list of
// tables.
bool ImportResult::complete() const
{
    if (cancelled)
        return false;
    for (const TableImport &table : tables) {
        if (table.outcome == TableImport::Failed || table.outcome == TableImport::Cancelled
            || !table.failed.isEmpty() || !table.skipped.isEmpty())
            return false;
    }
    return true;
}

// Works in two passes: the first lists the tables and adds up the progress total, the second
// writes. Without cleanFirst each table is merged; with it, tables are replaced, or deleted if the
// file lacks them, apart from the shared one.
ImportResult importTables(qz_redis_context *redis, const BackupFile::Reader &file, const QVector<int> &checked,
                          const QString &ctiDomain, bool cleanFirst, WorkProgress *progress)
{
    ImportResult result;
    if (file.status() != BackupFile::Reader::Ok)
        return result;
    for (int index = 0; index < groups().size(); ++index) {
        if (!checked.contains(index))
            continue;
        for (const Table &table : groups().at(index).tables) {
            TableImport entry;
            entry.table = table.name;
            entry.key = tableKey(table, ctiDomain);
            const BackupFile::Reader::Member *member = file.member(table.name);
            if (member && member->type == BackupFile::Object) {
                entry.inFile = member->count;
                if (progress)
                    progress->total.fetch_add(member->count);
            }
            result.tables.append(entry);
        }
    }

    for (TableImport &entry : result.tables) {
        // Keeps looping after a cancel so that each remaining table is marked Cancelled instead of
        // keeping its initial outcome.
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            entry.outcome = TableImport::Cancelled;
            continue;
        }
        // Each entry was made from groups() above, so the search finds its table and the pointer
        // is not null afterwards.
        const Table *table = nullptr;
        for (const Group &group : groups()) {
            for (const Table &candidate : group.tables) {
                if (entry.table == candidate.name)
                    table = &candidate;
            }
        }
        // The shared table has the same key in each CTI domain, so replacing it would also remove
        // fields that other domains use. It is merged even with cleanFirst.
        const bool replace = cleanFirst && !table->shared;
        const BackupFile::Reader::Member *member = file.member(table->name);
        if (!member) {
            if (!replace) {
                entry.outcome = TableImport::Absent;
                continue;
            }
            // A checked table the file does not hold is deleted.
            redisReply *reply = commandArgv(redis, {"del", entry.key});
            // DEL answers 0 when there was nothing to delete; that counts as Deleted too.
            const bool deleted = reply && reply->type == REDIS_REPLY_INTEGER;
            entry.outcome = deleted ? TableImport::Deleted : TableImport::Failed;
            if (!deleted)
                entry.cause = reply ? replyCause(reply) : lastError(redis);
            qz_redis_free_reply(redis, reply);
            continue;
        }
        if (member->type != BackupFile::Object) {
            // Only an object is a table: anything else leaves the stored table alone.
            entry.outcome = TableImport::Failed;
            entry.cause = QCoreApplication::translate("Backup", "not a table in the file");
            continue;
        }
        if (replace)
            replaceTable(redis, file, *member, table->base64, &entry, progress);
        else
            mergeTable(redis, file, *member, table->base64, &entry, progress);
        // Covers a merge that was cancelled partway: its outcome is Merged, so only the progress
        // object still tells of the cancel.
        if (entry.outcome == TableImport::Cancelled || (progress && progress->isCancelled()))
            result.cancelled = true;
    }
    return result;
}

// Fields are set over whatever the hash holds; nothing is deleted first. Commands are sent on the
// calling thread, one batch at a time, and a refused entry is counted without stopping the rest.
AttributionResult importAttribution(qz_redis_context *redis, QIODevice &input, WorkProgress *progress)
{
    AttributionResult result;
    // Progress is counted in bytes of input here. A sequential device does not know its full size,
    // so no total is set for one.
    if (progress && !input.isSequential())
        progress->total.store(input.size());
    std::vector<char *> texts;
    std::vector<int> lengths;
    texts.reserve(kAttributionBatch);
    lengths.reserve(kAttributionBatch);
    int64_t batchBytes = 0;
    bool stopped = false;
    struct Counts {
        AttributionResult *result;
    } counts{&result};
    // Frees and clears the batch whether or not it was sent, so calling it after a stop just drops
    // the queued commands.
    const auto send = [&] {
        if (!stopped && !texts.empty()) {
            if (progress && progress->isCancelled()) {
                result.cancelled = true;
                stopped = true;
            } else {
                const int count = static_cast<int>(texts.size());
                const int read = qz_redis_pipeline_each(
                    redis, texts.data(), lengths.data(), count,
                    [](const redisReply *reply, void *user) {
                        AttributionResult *r = static_cast<Counts *>(user)->result;
                        if (reply->type == REDIS_REPLY_INTEGER) {
                            ++r->written;
                        } else {
                            ++r->refused;
                            if (r->cause.isEmpty())
                                r->cause = replyCause(reply);
                        }
                    },
                    &counts);
                // Fewer answers than commands means the connection failed; nothing more is sent,
                // and a refusal noted earlier stays as the cause.
                if (read < count) {
                    stopped = true;
                    if (result.cause.isEmpty())
                        result.cause = lastError(redis);
                }
            }
        }
        for (char *text : texts)
            qz_redis_free_command(text);
        texts.clear();
        lengths.clear();
        batchBytes = 0;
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
        // "a\tb" passes; "a" and "a\tb\tc" are ignored and not counted. "a\t" has lost its tab to
        // the trimming above and is ignored too. Blanks next to the inner tab stay part of the
        // field or value.
        if (!tab || tab == line || tab + 1 == line + length || memchr(tab + 1, '\t', line + length - tab - 1))
            return;
        // Counted before the check for a stop, so entries can be larger than written and refused
        // together.
        ++result.entries;
        if (stopped)
            return;
        const char *argv[] = {"hset", kAttributionKey, line, tab + 1};
        // sizeof includes the closing zero byte, which is not part of the key. strnlen is bounded
        // because the line lies in the read buffer and has no zero byte at its end.
        const size_t sizes[] = {4, sizeof kAttributionKey - 1, strnlen(line, size_t(tab - line)),
                                strnlen(tab + 1, size_t(line + length - tab - 1))};
        char *command = nullptr;
        const int commandLength = qz_redis_format_command_argv(&command, 4, argv, sizes);
        if (commandLength < 0)
            return;
        texts.push_back(command);
        lengths.push_back(commandLength);
        batchBytes += commandLength;
        if (static_cast<int>(texts.size()) == kAttributionBatch || batchBytes >= kBatchBytes)
            send();
    };

    // Lines are cut out of large reads rather than read one by one.
    std::vector<char> buffer(1 << 16);
    // The bytes from start up to filled are read but not yet cut into lines.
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
        // The last line may lack a line end; what is left in the buffer is then taken as a line.
        if (end) {
            if (start < filled)
                take(buffer.data() + start, filled - start);
            break;
        }
        if (progress) {
            progress->add(int64_t(start));
            if (progress->isCancelled())
                stopped = true;
        }
        // Moves the unfinished line to the front so that the next read continues it. The areas may
        // overlap, hence memmove. take() keeps no pointers into the buffer, as it formats the
        // command at once.
        memmove(buffer.data(), buffer.data() + start, filled - start);
        filled -= start;
        start = 0;
        // Still full means one line is longer than the buffer. Without more room the read would be
        // asked for 0 bytes, and its answer would be taken for the end of the input.
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        // After a stop no more is read, and 0 leads into the normal end of the loop.
        const qint64 read = stopped ? 0 : input.read(buffer.data() + filled, qint64(buffer.size() - filled));
        if (read <= 0)
            end = true;
        else
            filled += size_t(read);
    }
    // Sends the last, partly filled batch, or frees it if the import was stopped.
    send();
    // A cancel seen in the read loop sets only stopped, and send() then skips its own check, so
    // the result is marked here.
    if (progress && progress->isCancelled())
        result.cancelled = true;
    return result;
}

} // namespace Backup
