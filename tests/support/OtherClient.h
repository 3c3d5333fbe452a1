// A second Redis client, as another administrator's program would be: its
// own plain hiredis connection, commands given as byte arguments (names that
// are not UTF-8, values holding zero bytes). Tests use it to change stored
// data between a page's read and its write.
#ifndef ORVANE_TESTS_OTHERCLIENT_H
#define ORVANE_TESTS_OTHERCLIENT_H

#include <QByteArray>
#include <QList>
#include <QString>

struct redisContext;

class OtherClient
{
public:
    OtherClient(const QString &host, quint16 port);
    ~OtherClient();
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool isConnected() const;
    // The reply as bytes: string, status and error texts, an integer's
    // digits, array elements joined with line feeds; null for nil and for
    // no reply (see lastWasNil()).
    QByteArray call(const QList<QByteArray> &arguments);
    bool lastWasNil() const { return m_nil; }
    bool lastWasError() const { return m_error; }

    // HGET as bytes: null when the field does not exist.
    QByteArray hget(const QByteArray &key, const QByteArray &field);

private:
    redisContext *m_context = nullptr;
    bool m_nil = false;
    bool m_error = false;
};

#endif
