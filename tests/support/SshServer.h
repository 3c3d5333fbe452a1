// A real OpenSSH server for tests: its own host key, configuration and PID
// file in a temporary directory, listening on a free loopback port, and a
// throwaway user with a random password that only this server lets in.
// Creating the user needs root; elsewhere start() fails with a reason that
// the test prints when it skips.
#ifndef ORVANE_TESTS_SSHSERVER_H
#define ORVANE_TESTS_SSHSERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SshServer
{
public:
    SshServer();
    ~SshServer(); // stops sshd and removes the user
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Empty when this machine can run the fixture, else why not.
    static QString unavailableReason();

    bool start();
    void stop();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString errorText() const { return m_error; }
    QString log() const; // what sshd said so far

private:
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray());
    bool waitUntilReady(int timeoutMs);
    void removeUser();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_error;
    bool m_userCreated = false;
};

#endif
