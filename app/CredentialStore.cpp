/*
 * Makes asynchronous QtKeychain jobs look like plain calls that return their result. read(),
 * write() and remove() each build a job with its key and pass it to run(), which waits in a local
 * event loop and copies the outcome into an Answer; the caller then decides which errors count as
 * success. m_timedOut is never reset, so after one timeout run() refuses later jobs without
 * starting them.
 */
#include "CredentialStore.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

// A copy of the job's outcome, needed because the job deletes itself once it has finished.
struct CredentialStore::Answer
{
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

CredentialStore::CredentialStore(const QString &service)
    : m_service(service)
{
}

// Starts job and waits for its end, at most answerTimeoutMs(). The job
// deletes itself when it ends: one that runs out of time is left running,
// because the store's late answer still reaches it, and goes when it ends.
bool CredentialStore::run(QKeychain::Job *job, Answer *answer)
{
    m_error.clear();
    if (m_timedOut) {
        // A job that is never started never finishes, so its automatic deletion would not happen.
        delete job;
        m_error = QObject::tr("The credential store did not answer within %1 seconds.").arg(answerTimeoutMs() / 1000);
        return false;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        answer->error = done->error();
        answer->errorString = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            answer->text = read->textData();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(answerTimeoutMs());
    job->start();
    // A job may finish inside start(). Its quit() then came before the loop ran and has no effect,
    // so exec() would wait for the whole timeout. User input is held back so that a click cannot
    // start another action during the wait.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (finished)
        return true;
    // The connection to the lambda goes with the loop; the job lives on.
    m_timedOut = true;
    m_error = QObject::tr("The credential store did not answer within %1 seconds.").arg(answerTimeoutMs() / 1000);
    return false;
}

bool CredentialStore::read(const QString &key, QString *value)
{
    // Cleared first, so a missing entry or a failure does not leave the caller's old text in
    // place.
    if (value)
        value->clear();
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    Answer answer;
    if (!run(job, &answer))
        return false;
    if (answer.error == QKeychain::NoError) {
        if (value)
            *value = answer.text;
        return true;
    }
    if (answer.error == QKeychain::EntryNotFound)
        return true;
    m_error = answer.errorString;
    return false;
}

bool CredentialStore::write(const QString &key, const QString &value)
{
    if (value.isEmpty())
        return remove(key);
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    Answer answer;
    if (!run(job, &answer))
        return false;
    if (answer.error == QKeychain::NoError)
        return true;
    m_error = answer.errorString;
    return false;
}

bool CredentialStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    Answer answer;
    if (!run(job, &answer))
        return false;
    if (answer.error == QKeychain::NoError || answer.error == QKeychain::EntryNotFound)
        return true;
    m_error = answer.errorString;
    return false;
}
