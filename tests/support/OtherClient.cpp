/*
 * Sends Redis commands one at a time over a blocking hiredis connection and turns each reply into
 * bytes. The constructor connects, call() sends a command and converts its reply, and hget() goes
 * through call(). Both flags are reset at the start of call(), so they describe the latest command
 * alone.
 */
#include "OtherClient.h"

#include <hiredis/hiredis.h>

#include <vector>

OtherClient::OtherClient(const QString &host, quint16 port)
{
    // Two seconds, for connecting and then for each read or write.
    const timeval timeout{2, 0};
    m_context = redisConnectWithTimeout(host.toUtf8().constData(), port, timeout);
    if (m_context && !m_context->err)
        redisSetTimeout(m_context, timeout);
}

OtherClient::~OtherClient()
{
    if (m_context)
        redisFree(m_context);
}

bool OtherClient::isConnected() const
{
    return m_context && !m_context->err;
}

QByteArray OtherClient::call(const QList<QByteArray> &arguments)
{
    m_nil = false;
    m_error = false;
    if (!isConnected()) {
        m_error = true;
        return QByteArray();
    }
    // These pointers lead into arguments; the separate lengths let zero bytes through.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &argument : arguments) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    auto *reply = static_cast<redisReply *>(
        redisCommandArgv(m_context, int(argv.size()), argv.data(), lengths.data()));
    // After a failed read or write hiredis keeps the error in the context, so later calls stop at
    // isConnected().
    if (!reply) {
        m_error = true;
        return QByteArray();
    }
    QByteArray text;
    switch (reply->type) {
    case REDIS_REPLY_NIL:
        m_nil = true;
        break;
    case REDIS_REPLY_INTEGER:
        text = QByteArray::number(qlonglong(reply->integer));
        break;
    case REDIS_REPLY_ARRAY:
        // Empty but not null, which keeps an empty array apart from nil. Elements without text
        // leave their place empty: a, nil, b gives "a\n\nb".
        text = QByteArray("");
        for (size_t i = 0; i < reply->elements; ++i) {
            if (i)
                text += '\n';
            if (reply->element[i]->str)
                text += QByteArray(reply->element[i]->str, int(reply->element[i]->len));
        }
        break;
    case REDIS_REPLY_ERROR:
        m_error = true;
        text = QByteArray(reply->str, int(reply->len));
        break;
    default:
        text = QByteArray(reply->str ? reply->str : "", int(reply->len));
        break;
    }
    freeReplyObject(reply);
    return text;
}

QByteArray OtherClient::hget(const QByteArray &key, const QByteArray &field)
{
    return call({"HGET", key, field});
}
