/*
 * Collects the details of a Redis connection, keeps them as named profiles and opens the
 * connection. Ordinary fields live in QSettings under the group "login" and the server's name,
 * passwords in the credential store. switchServer() loads a profile into the form; connectRedis()
 * checks the form, saves it and calls connectTo(), either directly, with sentinels or through a
 * PlinkTunnel. On success connectTo() makes the context the default one and accepts the dialog.
 * For as long as the dialog exists after that, it passes on changes of the master through
 * masterMoved().
 */
#include "Login.h"

#include "CredentialStore.h"
#include "InputDialog.h"
#include "MessageBox.h"
#include "PlinkTunnel.h"
#include "qz_redis.h"
#include "qz_redis_sentinel.h"
#include "ui_Login.h"

#include <QPointer>
#include <QSettings>
#include <QSignalBlocker>

namespace {

// These strings are the storage format: changing a single letter makes saved profiles lose that
// value. The three password names also form the keys in the credential store.
const char kGroup[] = "login";
const char kLast[] = "last";
const char kRedisServer[] = "redis.server";
const char kRedisPort[] = "redis.port";
const char kRedisDb[] = "redis.db";
const char kRedisPassword[] = "redis.password";
const char kSshTunnel[] = "enabe_ssh_tunnel";
const char kRememberPassword[] = "enable.remember_password";
const char kSshServer[] = "ssh.server";
const char kSshPort[] = "ssh.port";
const char kSshUser[] = "ssh.usrname";
const char kSshPassword[] = "ssh.password";
// Beside the fields above: an ACL user name, and the sentinels that name the
// master (the server and port fields are then not used to connect).
const char kRedisUser[] = "redis.user";
const char kSentinel[] = "sentinel.enable";
const char kSentinelAddresses[] = "sentinel.addresses";
const char kSentinelMaster[] = "sentinel.master";
const char kSentinelPassword[] = "sentinel.password";

// The dialog that installed the default context, told of its master moving.
QPointer<Login> g_masterWatcher;

void tellMasterMoved(qz_redis_context *context, const char *host, unsigned port, void *)
{
    // Called with the context's lock held, maybe off the GUI thread: the
    // dialog hears of it through its event loop.
    const QString name = QString::fromUtf8(qz_redis_sentinel_master_name(qz_redis_sentinel_of(context)));
    const QString address = QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(port);
    if (Login *login = g_masterWatcher.data()) {
        // The lambda holds its own copies of both texts, because host need not stay valid after
        // the callback. With login as the context object, a call still queued is dropped when the
        // dialog is destroyed.
        QMetaObject::invokeMethod(
            login, [login, name, address] { emit login->masterMoved(name, address); }, Qt::QueuedConnection);
    }
}

// A decimal port number; 0 for anything else.
quint16 portOf(const QString &text)
{
    // The empty text, "12a", "-1" and "65536" all fail the conversion and become 0. A typed "0"
    // gives 0 as well, so callers need only one test for an unusable port.
    bool ok = false;
    const ushort port = text.toUShort(&ok, 10);
    return ok ? port : 0;
}

QString key(const char *name)
{
    return QLatin1String(name);
}

} // namespace

Login::Login(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Login)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QSettings settings;
    settings.beginGroup(key(kGroup));
    const QString last = settings.value(key(kLast)).toString();
    // childGroups() returns the direct subgroups of "login", one for each profile; the "last"
    // entry is a plain value and so is not listed.
    m_ui->comboBox_Redis_Server->addItems(settings.childGroups());
    settings.endGroup();

    if (!last.isEmpty()) {
        // The combo box is connected further down, so filling it has not loaded anything yet and
        // the profile must be loaded explicitly.
        switchServer(last);
    } else {
        // Adding items to an empty combo box selects the first one; -1 undoes that, so no profile
        // looks chosen while the fields are unfilled.
        m_ui->comboBox_Redis_Server->setCurrentIndex(-1);
        m_ui->groupBox_SSH->hide();
        m_ui->groupBox_Sentinel->hide();
    }

    connect(m_ui->pushButton_Connect, &QPushButton::clicked, this, &Login::connectRedis);
    connect(m_ui->pushButton_DeleteCfg, &QPushButton::clicked, this, &Login::deleteCfg);
    // For index -1 itemText() is empty, and switchServer() then resets the form.
    connect(m_ui->comboBox_Redis_Server, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int index) { switchServer(m_ui->comboBox_Redis_Server->itemText(index)); });
}

Login::~Login()
{
    // Only the dialog that is the current watcher removes the hook, so destroying another login
    // leaves it working. The QPointer still holds this object here, because it is cleared later,
    // in the destructor of QObject.
    if (g_masterWatcher == this)
        qz_redis_set_master_hook(nullptr, nullptr);
}

QString Login::masterMovedText(const QString &masterName, const QString &address)
{
    return tr("Redis fail-over: master \"%1\" is now %2").arg(masterName, address);
}

QString Login::credentialKey(const QString &profile, const char *name)
{
    return profile + QLatin1Char('/') + QLatin1String(name);
}

void Login::credentialStoreFailed(const QString &reason)
{
    // One warning per dialog: loading a profile can make three reads, and each failure would
    // otherwise open its own box.
    if (m_toldStoreMissing)
        return;
    m_toldStoreMissing = true;
    MessageBox::warning(this, QString(),
        tr("The system's credential store is not available, so passwords cannot be remembered.\n"
           "cause: %1")
            .arg(reason));
}

bool Login::isValidProfileName(const QString &name)
{
    // The name becomes a QSettings group, where "/" separates levels, as "\" does on Windows.
    // "a/b" would be stored as a group "b" inside "a", and childGroups() would list only "a".
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString Login::readPassword(CredentialStore &store, const QString &profile, const char *name)
{
    QString password;
    // After a failure the password is empty, since read() clears it first; the user can still type
    // it.
    if (!store.read(credentialKey(profile, name), &password))
        credentialStoreFailed(store.errorString());
    return password;
}

void Login::storePassword(
    CredentialStore &store, const QString &profile, const char *name, const QString &password, bool remember)
{
    // An empty password also goes to write(), which removes the entry, so clearing a field while
    // remember is on clears the stored password too. With remember off the password argument is
    // ignored.
    if (remember) {
        if (!store.write(credentialKey(profile, name), password))
            credentialStoreFailed(store.errorString());
    } else if (!store.remove(credentialKey(profile, name)) && store.timedOut()) {
        // A store that cannot be reached at all holds nothing; one that does
        // not answer may still hold the password.
        credentialStoreFailed(store.errorString());
    }
}

void Login::forgetPasswords(CredentialStore &store, const QString &profile)
{
    // A new kind of password must be added to this list, or deleting a profile would leave it in
    // the credential store.
    for (const char *name : { kRedisPassword, kSshPassword, kSentinelPassword })
        storePassword(store, profile, name, QString(), false);
}

void Login::switchServer(QString text)
{
    // An empty text means that no profile is chosen: the form returns to its defaults, and neither
    // the settings nor the credential store is read.
    if (text.isEmpty()) {
        m_ui->comboBox_Redis_Server->setEditText(QString());
        m_ui->lineEdit_Redis_Port->setText(QStringLiteral("6379"));
        m_ui->spinBox_Redis_DB->setValue(0);
        m_ui->lineEdit_Redis_Password->clear();
        m_ui->checkBox_SSH_Tunnel->setChecked(false);
        m_ui->checkBox_Remember_Password->setChecked(false);
        m_ui->groupBox_SSH->hide();
        m_ui->lineEdit_SSH_Server->clear();
        m_ui->lineEdit_SSH_Port->clear();
        m_ui->lineEdit_SSH_Username->clear();
        m_ui->lineEdit_SSH_Password->clear();
        m_ui->lineEdit_Redis_User->clear();
        m_ui->checkBox_Sentinel->setChecked(false);
        m_ui->groupBox_Sentinel->hide();
        m_ui->lineEdit_Sentinel_Addresses->clear();
        m_ui->lineEdit_Sentinel_Master->clear();
        m_ui->lineEdit_Sentinel_Password->clear();
        return;
    }

    QSettings settings;
    settings.beginGroup(key(kGroup));
    settings.beginGroup(text);

    const int index = m_ui->comboBox_Redis_Server->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        // Without the blocker the change of index would call switchServer() again for the same
        // profile.
        const QSignalBlocker blocker(m_ui->comboBox_Redis_Server);
        m_ui->comboBox_Redis_Server->setCurrentIndex(index);
    } else {
        // The text is not in the list, for example when "last" names a profile that has no group;
        // the stored server name is shown, or else the text itself.
        m_ui->comboBox_Redis_Server->setEditText(settings.value(key(kRedisServer), text).toString());
    }

    const bool tunnel = settings.value(key(kSshTunnel)).toBool();
    const bool remember = settings.value(key(kRememberPassword)).toBool();
    // Passing through toInt() puts a number in the field in every case: a missing value gives
    // 6379, while "abc" gives 0, which connectRedis() refuses.
    m_ui->lineEdit_Redis_Port->setText(QString::number(settings.value(key(kRedisPort), 6379).toInt()));
    m_ui->spinBox_Redis_DB->setValue(settings.value(key(kRedisDb), 0).toString().toInt(nullptr, 10));
    m_ui->checkBox_SSH_Tunnel->setChecked(tunnel);
    m_ui->groupBox_SSH->setVisible(tunnel);
    m_ui->checkBox_Remember_Password->setChecked(remember);
    m_ui->lineEdit_SSH_Server->setText(settings.value(key(kSshServer)).toString());
    m_ui->lineEdit_SSH_Port->setText(QString::number(settings.value(key(kSshPort), 22).toInt()));
    m_ui->lineEdit_SSH_Username->setText(settings.value(key(kSshUser)).toString());
    const bool sentinel = settings.value(key(kSentinel)).toBool();
    m_ui->lineEdit_Redis_User->setText(settings.value(key(kRedisUser)).toString());
    m_ui->checkBox_Sentinel->setChecked(sentinel);
    m_ui->groupBox_Sentinel->setVisible(sentinel);
    m_ui->lineEdit_Sentinel_Addresses->setText(settings.value(key(kSentinelAddresses)).toString());
    m_ui->lineEdit_Sentinel_Master->setText(settings.value(key(kSentinelMaster)).toString());
    // Without Remember Password the profile holds no passwords.
    CredentialStore store;
    // With remember off the store is not asked at all, so choosing such a profile never waits for
    // it.
    m_ui->lineEdit_Redis_Password->setText(remember ? readPassword(store, text, kRedisPassword) : QString());
    m_ui->lineEdit_SSH_Password->setText(remember ? readPassword(store, text, kSshPassword) : QString());
    m_ui->lineEdit_Sentinel_Password->setText(remember ? readPassword(store, text, kSentinelPassword) : QString());
}

void Login::deleteCfg()
{
    QComboBox *combo = m_ui->comboBox_Redis_Server;
    const QString text = combo->currentText();
    if (text.isEmpty())
        return;
    // Only a listed profile can be deleted; for a name that was merely typed, the form and the
    // settings stay as they are.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    {
        // Removing the current item can select a neighbour, and the signal would load that profile
        // into the form.
        const QSignalBlocker blocker(combo);
        combo->removeItem(index);
        combo->setCurrentIndex(-1);
    }
    // The blocked signals did not reset the form, so this is done by hand. text is a copy and
    // still names the profile to remove.
    switchServer(QString());

    QSettings settings;
    settings.beginGroup(key(kGroup));
    // Older versions kept a name with "/" as nested groups ("a/b" as the
    // profile "b" inside "a"): their passwords go with the group too.
    QStringList profiles { text };
    settings.beginGroup(text);
    // The keys must be read before remove() below, since the names of nested profiles can be found
    // only in them.
    for (const QString &entry : settings.allKeys()) {
        // connectRedis() writes redis.server into each profile, so that key marks one. With text
        // "a", the entry "b/redis.server" loses the 13 characters of the suffix and adds "a/b".
        // The profile's own "redis.server" has no slash in front and does not match; it is already
        // in the list.
        const QString suffix = QLatin1Char('/') + key(kRedisServer);
        if (entry.endsWith(suffix))
            profiles << text + QLatin1Char('/') + entry.chopped(suffix.size());
    }
    settings.endGroup();
    // Emptied whichever profile it named, so the next login dialog starts with none selected.
    settings.setValue(key(kLast), QString());
    // Removes the whole group, including any groups nested inside it.
    settings.remove(text);
    settings.endGroup();

    // One store object serves all profiles. If the store hangs, the first call waits 5 seconds and
    // the rest fail at once; separate objects for two profiles with three passwords each would
    // wait 30 seconds.
    CredentialStore store;
    for (const QString &profile : profiles)
        forgetPasswords(store, profile);
}

void Login::connectRedis()
{
    const QString server = m_ui->comboBox_Redis_Server->currentText();
    const quint16 port = portOf(m_ui->lineEdit_Redis_Port->text());
    const int db = m_ui->spinBox_Redis_DB->value();
    const QString password = m_ui->lineEdit_Redis_Password->text();
    const bool sshTunnel = m_ui->checkBox_SSH_Tunnel->isChecked();
    const bool remember = m_ui->checkBox_Remember_Password->isChecked();
    const QString user = m_ui->lineEdit_Redis_User->text();
    const bool useSentinel = m_ui->checkBox_Sentinel->isChecked();
    const QString sentinelAddresses = m_ui->lineEdit_Sentinel_Addresses->text();
    const QString sentinelMaster = m_ui->lineEdit_Sentinel_Master->text();
    const QString sentinelPassword = m_ui->lineEdit_Sentinel_Password->text();

    // Nothing is saved until the checks down to the creation of the sentinel have passed. An empty
    // server or an unusable port only receives the focus, without a message.
    if (server.isEmpty()) {
        m_ui->comboBox_Redis_Server->setFocus();
        return;
    }
    if (port == 0) {
        m_ui->lineEdit_Redis_Port->setFocus();
        return;
    }
    if (!isValidProfileName(server)) {
        MessageBox::warning(this, QString(),
            tr("The server name \"%1\" contains \"/\" or \"\\\"; a server is a host name or an address.").arg(server));
        m_ui->comboBox_Redis_Server->setFocus();
        return;
    }
    // The sentinels name the master by its own address, which the tunnel
    // (one forwarded port) does not reach: the two are not combined.
    if (useSentinel && sshTunnel) {
        MessageBox::warning(this, QString(),
            tr("Sentinel and the SSH tunnel cannot be used together: the sentinels name the master by its own "
               "address, which the tunnel does not forward. Turn one of them off."));
        m_ui->checkBox_Sentinel->setFocus();
        return;
    }
    // Frees the sentinel on every return below; connectTo() receives a plain pointer and does not
    // take ownership.
    std::unique_ptr<qz_redis_sentinel, void (*)(qz_redis_sentinel *)> sentinel(nullptr, qz_redis_sentinel_free);
    if (useSentinel) {
        char cause[512] = "";
        // The temporary byte arrays live until the end of this statement, so their pointers stay
        // valid during the call.
        sentinel.reset(qz_redis_sentinel_create(sentinelAddresses.toUtf8().constData(),
            sentinelMaster.toUtf8().constData(), sentinelPassword.toUtf8().constData(), 1000, cause, sizeof cause));
        if (!sentinel) {
            MessageBox::warning(this, QString(), tr("Sentinel: %1").arg(QString::fromUtf8(cause)));
            // The cause is only text, so the field is chosen by a simple rule: the master name if
            // it is empty, otherwise the addresses.
            if (sentinelMaster.isEmpty())
                m_ui->lineEdit_Sentinel_Master->setFocus();
            else
                m_ui->lineEdit_Sentinel_Addresses->setFocus();
            return;
        }
    }

    // The profile is saved before the connection is tried, so the settings survive a failed
    // attempt.
    QSettings settings;
    settings.beginGroup(key(kGroup));
    // Written before the profile's own group is opened, because the constructor reads it directly
    // under "login".
    settings.setValue(key(kLast), server);
    settings.beginGroup(server);
    settings.setValue(key(kRedisServer), server);
    settings.setValue(key(kRedisPort), port);
    settings.setValue(key(kRedisDb), db);
    settings.setValue(key(kSshTunnel), sshTunnel);
    settings.setValue(key(kRememberPassword), remember);
    // A profile without an ACL user or sentinels keeps its old form.
    if (user.isEmpty())
        settings.remove(key(kRedisUser));
    else
        settings.setValue(key(kRedisUser), user);
    if (useSentinel) {
        settings.setValue(key(kSentinel), true);
        settings.setValue(key(kSentinelAddresses), sentinelAddresses);
        settings.setValue(key(kSentinelMaster), sentinelMaster);
    } else {
        for (const char *name : { kSentinel, kSentinelAddresses, kSentinelMaster })
            settings.remove(key(name));
    }
    // Passwords live in the credential store only.
    settings.remove(key(kRedisPassword));
    settings.remove(key(kSshPassword));
    settings.remove(key(kSentinelPassword));
    settings.sync();
    CredentialStore store;
    storePassword(store, server, kRedisPassword, password, remember);
    // When sentinels are off their password is removed even with remember on, in step with the
    // sentinel keys removed above.
    storePassword(store, server, kSentinelPassword, sentinelPassword, remember && useSentinel);
    // Without Remember Password nothing of the profile stays remembered,
    // whether or not this connection uses SSH.
    if (!remember)
        storePassword(store, server, kSshPassword, QString(), false);

    // Adds the server to the list if it is new. Without the blocker, selecting it would call
    // switchServer(), which reloads the form while connecting and would empty password fields that
    // are not remembered.
    auto addProfile = [this, &server] {
        QComboBox *combo = m_ui->comboBox_Redis_Server;
        if (combo->findText(server, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            const QSignalBlocker blocker(combo);
            combo->addItem(server);
            combo->setCurrentIndex(combo->count() - 1);
        }
    };

    if (!sshTunnel) {
        addProfile();
        connectTo(server, port, user, password, db, sentinel.get());
        return;
    }

    const QString sshServer = m_ui->lineEdit_SSH_Server->text();
    const quint16 sshPort = portOf(m_ui->lineEdit_SSH_Port->text());
    const QString sshUser = m_ui->lineEdit_SSH_Username->text();
    const QString sshPassword = m_ui->lineEdit_SSH_Password->text();
    // The common part of the profile is already saved at this point; leaving here or at the next
    // three checks keeps its stored SSH values as they were.
    if (sshServer.isEmpty()) {
        m_ui->lineEdit_SSH_Server->setFocus();
        return;
    }
    if (sshPort == 0) {
        m_ui->lineEdit_SSH_Port->setFocus();
        return;
    }
    if (sshUser.isEmpty()) {
        m_ui->lineEdit_SSH_Username->setFocus();
        return;
    }
    if (sshPassword.isEmpty()) {
        m_ui->lineEdit_SSH_Password->setFocus();
        return;
    }
    // The settings object is still inside the profile's group, so these values join the fields
    // saved above.
    settings.setValue(key(kSshServer), sshServer);
    settings.setValue(key(kSshPort), sshPort);
    settings.setValue(key(kSshUser), sshUser);
    settings.sync();
    // Reached only with the tunnel on, so connecting without it while remember is on leaves an SSH
    // password stored earlier in place.
    if (remember)
        storePassword(store, server, kSshPassword, sshPassword, true);
    addProfile();

    PlinkTunnel::Endpoint endpoint;
    endpoint.sshServer = sshServer;
    endpoint.sshPort = sshPort;
    endpoint.sshUser = sshUser;
    endpoint.sshPassword = sshPassword;
    endpoint.redisServer = server;
    endpoint.redisPort = port;

    // The old tunnel is destroyed first; with reset(new PlinkTunnel) alone, the new object would
    // be built while the old one still existed.
    m_tunnel.reset();
    m_tunnel.reset(new PlinkTunnel);
    // Questions that arise while the tunnel opens are put to the user here; cancelling the input
    // returns an empty text.
    const PlinkTunnel::Outcome outcome = m_tunnel->open(endpoint, [this](const QString &question) {
        return InputDialog::getText(this, tr("please input"), question);
    });
    switch (outcome) {
    case PlinkTunnel::Open:
        connectTo(QStringLiteral("127.0.0.1"), m_tunnel->localPort(), user, password, db, nullptr);
        return;
    case PlinkTunnel::StartFailed:
        MessageBox::warning(this, QString(),
            tr("Start PLINK failed command %1")
                .arg((QStringList { m_tunnel->program() } + m_tunnel->arguments()).join(QLatin1Char(' '))));
        return;
    case PlinkTunnel::Aborted:
        MessageBox::warning(this, tr("PLINK Abort"), m_tunnel->output());
        return;
    case PlinkTunnel::WrongPassword:
        MessageBox::warning(this, QString(), tr("ssh wrong password"));
        return;
    case PlinkTunnel::UnknownOutput:
        MessageBox::warning(this, tr("unknown error"), m_tunnel->output());
        return;
    case PlinkTunnel::Ended:
        MessageBox::warning(this, QString(), tr("PLINK Abort"));
        return;
    }
}

void Login::connectTo(const QString &host, quint16 port, const QString &user, const QString &password, int db,
    const qz_redis_sentinel *sentinel)
{
    // login stores only pointers, so the bytes need named arrays that live until the context has
    // been created; pointers into temporaries would already be invalid.
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // The braces set every member not assigned below to zero.
    qz_redis_login login {};
    login.host = hostBytes.constData();
    login.port = port;
    login.user = userBytes.constData();
    login.password = passwordBytes.constData();
    login.db = db;
    login.timeout_ms = 1000;
    login.sentinel = sentinel;
    qz_redis_context *context = qz_redis_create_login(&login);
    if (qz_redis_is_connected(context)) {
        // The context is not freed on this path, because it stays in use as the default one.
        qz_redis_set_default(context);
        if (sentinel) {
            // Set before the hook is registered, so the first callback already finds its dialog.
            g_masterWatcher = this;
            qz_redis_set_master_hook(tellMasterMoved, nullptr);
        }
        accept();
        return;
    }
    char buffer[1024] = { 0 };
    // A null context cannot be asked for its error; that case and an empty error text both get the
    // general message below.
    QString cause = context ? QString::fromUtf8(qz_redis_last_error(context, buffer)) : QString();
    if (cause.isEmpty())
        cause = tr("Unknown cause of error");
    // accept() is not called on this path, so the dialog stays open for another try.
    MessageBox::warning(this, tr("redis connect failed"), cause);
    // cause holds its own copy of the error text, so the context can go now.
    qz_redis_free(context);
}
