#include "CredentialStore.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>

namespace {

// Runs a configured job to its end; the job is deleted by the caller.
void runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

CredentialStore::CredentialStore(const QString &service)
    : m_service(service)
{
}

bool CredentialStore::read(const QString &key, QString *value)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    m_error.clear();
    if (job.error() == QKeychain::NoError) {
        if (value)
            *value = job.textData();
        return true;
    }
    if (value)
        value->clear();
    if (job.error() == QKeychain::EntryNotFound)
        return true;
    m_error = job.errorString();
    return false;
}

bool CredentialStore::write(const QString &key, const QString &value)
{
    if (value.isEmpty())
        return remove(key);
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    runJob(job);
    m_error.clear();
    if (job.error() == QKeychain::NoError)
        return true;
    m_error = job.errorString();
    return false;
}

bool CredentialStore::remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    m_error.clear();
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    m_error = job.errorString();
    return false;
}
