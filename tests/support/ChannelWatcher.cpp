/*
 * Subscribes to one Redis channel over a blocking hiredis connection, yet bounds each wait by
 * polling the socket before reading it. The constructor connects and consumes the confirmation,
 * next() parses buffered replies before it waits for more bytes, and drain() repeats next() until
 * its time is spent.
 */
#include "ChannelWatcher.h"

#include <QElapsedTimer>

#include <hiredis.h>
#include <poll.h>

#include <cstring>

ChannelWatcher::ChannelWatcher(quint16 port, const QByteArray &channel)
{
    m_context = redisConnect("127.0.0.1", port);
    if (!m_context || m_context->err)
        return;
    // %b takes a pointer and a size_t length, hence the cast: the argument is variadic and gets no
    // conversion.
    auto *reply = static_cast<redisReply *>(
        redisCommand(m_context, "SUBSCRIBE %b", channel.constData(), size_t(channel.size())));
    m_ok = reply && reply->type == REDIS_REPLY_ARRAY;
    if (reply)
        freeReplyObject(reply);
}

ChannelWatcher::~ChannelWatcher()
{
    if (m_context)
        redisFree(m_context);
}

QByteArray ChannelWatcher::next(int waitMs)
{
    if (!m_ok)
        return QByteArray();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        void *raw = nullptr;
        // This parses what is already buffered and leaves the socket alone; a null raw means no
        // complete reply yet.
        if (redisGetReplyFromReader(m_context, &raw) != REDIS_OK)
            return QByteArray();
        if (raw) {
            auto *reply = static_cast<redisReply *>(raw);
            QByteArray message;
            // A published message has three parts: kind, channel and payload. Subscription
            // confirmations also have three, so the kind decides.
            const bool isMessage = reply->type == REDIS_REPLY_ARRAY && reply->elements == 3
                && std::strcmp(reply->element[0]->str, "message") == 0;
            // Taking the length from the reply keeps zero bytes in the payload.
            if (isMessage)
                message = QByteArray(reply->element[2]->str, int(reply->element[2]->len));
            freeReplyObject(reply);
            if (isMessage)
                return message;
            continue;
        }
        // The deadline is checked after parsing, so a buffered message is returned even with
        // waitMs 0.
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            return QByteArray();
        pollfd fd{m_context->fd, POLLIN, 0};
        if (::poll(&fd, 1, int(left)) > 0 && redisBufferRead(m_context) != REDIS_OK)
            return QByteArray();
    }
}

QList<QByteArray> ChannelWatcher::drain(int waitMs)
{
    QList<QByteArray> messages;
    QElapsedTimer clock;
    clock.start();
    // Each call gets only the remaining time: with waitMs 100 and a message after 30 ms, the next
    // wait is at most 70.
    for (qint64 left = waitMs; left > 0; left = waitMs - clock.elapsed()) {
        const QByteArray message = next(int(left));
        if (message.isNull())
            break;
        messages << message;
    }
    return messages;
}
