// Passwords in the system's credential store (Secret Service on Linux,
// Keychain on macOS, Credential Manager on Windows) through QtKeychain.
// Every call waits for its job in a local event loop, so callers get the
// answer synchronously, but never longer than answerTimeoutMs(): a store
// that does not answer (a hung Secret Service) makes the call fail with a
// reason that says so, and every later call on the same object fails at once.
// Nothing is ever written anywhere else: when the store cannot be reached the
// call fails with the store's reason.
#ifndef ORVANE_APP_CREDENTIALSTORE_H
#define ORVANE_APP_CREDENTIALSTORE_H

#include <QString>

namespace QKeychain {
class Job;
}

class CredentialStore
{
public:
    explicit CredentialStore(const QString &service = QStringLiteral("Orvane"));

    QString service() const { return m_service; }

    // True with the stored text, or with an empty text when nothing is stored
    // under key; false when the store failed (see errorString()).
    bool read(const QString &key, QString *value);
    // Stores value under key; an empty value removes the entry.
    bool write(const QString &key, const QString &value);
    // Removes the entry; a missing entry is no failure.
    bool remove(const QString &key);

    // The store's reason for the last failure.
    QString errorString() const { return m_error; }
    // True once a call on this object ran out of time.
    bool timedOut() const { return m_timedOut; }

    // How long one call waits for the store.
    static int answerTimeoutMs() { return 5000; }

private:
    struct Answer;
    bool run(QKeychain::Job *job, Answer *answer);

    QString m_service;
    QString m_error;
    bool m_timedOut = false;
};

#endif
