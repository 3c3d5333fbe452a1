// The login dialog: picks or types a Redis server, optionally through an SSH
// tunnel run by plink, and on success installs the connection as the default
// Redis context. Every server connected to is kept as a named profile in the
// settings group "login"; its passwords go to the system's credential store.
#ifndef ORVANE_APP_LOGIN_H
#define ORVANE_APP_LOGIN_H

#include <QDialog>
#include <QScopedPointer>
#include <QString>

#include <memory>

namespace Ui {
class Login;
}
class CredentialStore;
class PlinkTunnel;
struct qz_redis_sentinel;

class Login : public QDialog
{
    Q_OBJECT

public:
    explicit Login(QWidget *parent = nullptr);
    ~Login() override; // ends plink, and with it the tunnel

    // The tunnel of the last Connect with SSH, or nullptr.
    PlinkTunnel *tunnel() const { return m_tunnel.get(); }

    // Name under which the passwords are kept in the credential store.
    static QString credentialKey(const QString &profile, const char *name);
    // Profile names are settings groups and must stay flat: they may not
    // contain "/" or "\" (no server host name does).
    static bool isValidProfileName(const QString &name);
    // The short message for masterMoved.
    static QString masterMovedText(const QString &masterName, const QString &address);

signals:
    // A login through sentinels: the default context found the master at
    // another address after a fail-over (and moved there).
    void masterMoved(const QString &masterName, const QString &address);

public slots:
    void connectRedis();
    void deleteCfg();
    void switchServer(QString text);

private:
    QString readPassword(CredentialStore &store, const QString &profile, const char *name);
    void storePassword(
        CredentialStore &store, const QString &profile, const char *name, const QString &password, bool remember);
    void forgetPasswords(CredentialStore &store, const QString &profile);
    void credentialStoreFailed(const QString &reason);
    bool openTunnel(const QString &redisServer, quint16 redisPort, QString *host, quint16 *port);
    void connectTo(const QString &host, quint16 port, const QString &user, const QString &password, int db,
        const qz_redis_sentinel *sentinel);

    const QScopedPointer<Ui::Login> m_ui;
    std::unique_ptr<PlinkTunnel> m_tunnel;
    bool m_toldStoreMissing = false;
};

#endif
