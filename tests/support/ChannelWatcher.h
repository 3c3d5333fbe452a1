// A plain hiredis subscriber to one channel, read without blocking the test
// for longer than asked: what the server side of a channel sees.
#ifndef ORVANE_TESTS_CHANNELWATCHER_H
#define ORVANE_TESTS_CHANNELWATCHER_H

#include <QByteArray>
#include <QList>

class ChannelWatcher
{
public:
    ChannelWatcher(quint16 port, const QByteArray &channel);
    ~ChannelWatcher();
    ChannelWatcher(const ChannelWatcher &) = delete;
    ChannelWatcher &operator=(const ChannelWatcher &) = delete;

    // True once the server confirmed the subscription (done in the constructor).
    bool isSubscribed() const { return m_ok; }
    // The next message, waiting up to waitMs; a null array when none came.
    QByteArray next(int waitMs);
    // Every message that arrives within waitMs.
    QList<QByteArray> drain(int waitMs);

private:
    struct redisContext *m_context = nullptr;
    bool m_ok = false;
};

#endif
