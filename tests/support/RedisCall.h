// One command on the process's default Redis context (qz_redis), for tests
// that read back what a model stored without starting a redis-cli process.
// Header-only: include it only in tests that link orvane_base.
#ifndef ORVANE_TESTS_REDISCALL_H
#define ORVANE_TESTS_REDISCALL_H

#include "qz_redis.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The reply as text: the text of string, status and error replies, the
// number of an integer reply, the elements of an array joined with line
// feeds, an empty text for nil and "<no reply>" when nothing came back.
inline QString redisCall(const QStringList &arguments)
{
    QList<QByteArray> parts;
    for (const QString &argument : arguments)
        parts << argument.toUtf8();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = nullptr;
    switch (parts.size()) {
    case 1:
        reply = qz_redis_command(context, "%s", parts[0].constData());
        break;
    case 2:
        reply = qz_redis_command(context, "%s %s", parts[0].constData(), parts[1].constData());
        break;
    case 3:
        reply = qz_redis_command(context, "%s %s %s", parts[0].constData(), parts[1].constData(), parts[2].constData());
        break;
    case 4:
        reply = qz_redis_command(context, "%s %s %s %s", parts[0].constData(), parts[1].constData(),
                                 parts[2].constData(), parts[3].constData());
        break;
    default:
        return QStringLiteral("<unsupported>");
    }
    if (!reply)
        return QStringLiteral("<no reply>");
    QString text;
    if (reply->type == REDIS_REPLY_INTEGER) {
        text = QString::number(reply->integer);
    } else if (reply->type == REDIS_REPLY_ARRAY) {
        QStringList elements;
        for (size_t i = 0; i < reply->elements; ++i)
            elements << QString::fromUtf8(reply->element[i]->str, int(reply->element[i]->len));
        text = elements.join(QLatin1Char('\n'));
    } else if (reply->str) {
        text = QString::fromUtf8(reply->str, int(reply->len));
    }
    qz_redis_free_reply(context, reply);
    return text;
}

#endif
