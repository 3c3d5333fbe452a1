// Asking again until the answer comes, for servers that change state on
// their own (a fail-over, a replica catching up).
#ifndef ORVANE_TEST_RETRY_UNTIL_H
#define ORVANE_TEST_RETRY_UNTIL_H

#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <functional>

// Runs action until it answers expected (or timeoutMs passes) and returns
// its last answer; each call is made once, as a command sent by hand.
inline QString retryUntil(const std::function<QString()> &action, const QString &expected, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QString answer = action();
    while (answer != expected && clock.elapsed() < timeoutMs) {
        QTest::qWait(100);
        answer = action();
    }
    return answer;
}

#endif
