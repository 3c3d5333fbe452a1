// An SSH port-forwarding tunnel run by PuTTY's plink: -L from a free local
// port to the Redis server as the SSH server sees it. plink's messages decide
// whether the tunnel came up; its host-key question is handed to the caller.
#ifndef ORVANE_APP_PLINKTUNNEL_H
#define ORVANE_APP_PLINKTUNNEL_H

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryFile;

class PlinkTunnel
{
public:
    struct Endpoint
    {
        QString sshServer;
        quint16 sshPort = 22;
        QString sshUser;
        QString sshPassword;
        QString redisServer; // as the SSH server resolves it
        quint16 redisPort = 6379;
    };

    enum Outcome {
        Open, // plink runs and has gone quiet: the tunnel is up
        StartFailed, // plink could not be started
        Aborted, // plink reported an error ("error" in its output)
        WrongPassword, // plink mentioned the password
        UnknownOutput, // plink said something this class does not know
        Ended, // plink ended without a message that explains it
    };

    // Asked with plink's host-key question; returns the answer to send
    // (an empty answer is sent as "n").
    using HostKeyQuestion = std::function<QString(const QString &question)>;

    PlinkTunnel();
    ~PlinkTunnel(); // ends plink, and with it the tunnel
    PlinkTunnel(const PlinkTunnel &) = delete;
    PlinkTunnel &operator=(const PlinkTunnel &) = delete;

    // How plink gets the SSH password through -pwfile. A pipe ("/dev/fd/N",
    // inherited by plink alone) never puts it on a disk; where a process
    // cannot name an inherited descriptor by path, a file that only the user
    // can read holds it until plink has read it.
    enum PasswordChannel { Pipe, File };
    static PasswordChannel defaultPasswordChannel();
    void setPasswordChannel(PasswordChannel channel) { m_channel = channel; }
    // Temporary password files of this program left by a run that was killed
    // before plink read them: older than staleAfterSeconds, they are removed
    // before every tunnel that uses a file.
    static QString passwordFilePattern(); // directory and name prefix
    static const int staleAfterSeconds = 120;

    // "plink" (with the executable's own suffix, e.g. plink.exe) in the
    // directory of applicationFilePath when it exists there, else plink on
    // PATH, else the name next to the executable (which then fails to start).
    static QString findProgram(const QString &applicationFilePath);

    // Starts plink and follows its messages until it goes quiet for
    // quietMs or decides the outcome. Blocks the calling thread meanwhile.
    Outcome open(const Endpoint &endpoint, const HostKeyQuestion &askHostKey);

    quint16 localPort() const { return m_localPort; }
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    // plink's message that decided the outcome (trimmed).
    QString output() const { return m_output; }
    bool isRunning() const;
    void kill();

private:
    class Process;
    QString readBurst();
    bool handOverPassword(const QString &password, QString *argument);
    void dropPasswordFile();
    static void removeStalePasswordFiles();

    std::unique_ptr<Process> m_processOwner;
    QProcess &m_process;
    PasswordChannel m_channel;
    std::unique_ptr<QTemporaryFile> m_passwordFile;
    QString m_program;
    QStringList m_arguments;
    QString m_output;
    quint16 m_localPort = 0;
    int m_startMs = 30000; // for plink to start
    int m_quietMs = 10000; // silence after which the tunnel counts as open
};

#endif
