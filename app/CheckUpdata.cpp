/*
 * Posts a description of the program and its machine to the configured URL as soon as the object
 * is built, and turns the reply into a message box, silence or the end of the application. The
 * constructor starts the request, and the manager's finished signal leads to replyFinished(),
 * which schedules the object's deletion on every path. The object must therefore live on the heap,
 * and an event loop must run for the reply to arrive.
 */
#include "CheckUpdata.h"

#include "MessageBox.h"
#include "qz_util.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>
#include <QVariantMap>

#ifndef ORVANE_UPDATE_URL
#define ORVANE_UPDATE_URL ""
#endif

CheckUpdata::CheckUpdata(QWidget *mainWindow)
    : QMessageBox(mainWindow)
{
    const QUrl url = updateUrl();
    if (url.isEmpty()) {
        deleteLater();
        return;
    }
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &CheckUpdata::replyFinished);
    m_manager->post(QNetworkRequest(url), requestBody());
}

CheckUpdata::~CheckUpdata() = default;

QUrl CheckUpdata::updateUrl()
{
    const QString text = qEnvironmentVariableIsSet("ORVANE_UPDATE_URL") ? qEnvironmentVariable("ORVANE_UPDATE_URL")
                                                                        : QStringLiteral(ORVANE_UPDATE_URL);
    // After trimming, a value made only of blanks counts as empty, so the constructor sends
    // nothing.
    return QUrl(text.trimmed());
}

QByteArray CheckUpdata::requestBody()
{
    QVariantMap request;
    request.insert(QStringLiteral("organization"), QCoreApplication::organizationName());
    request.insert(QStringLiteral("domain"), QCoreApplication::organizationDomain());
    request.insert(QStringLiteral("product"), QCoreApplication::applicationName());
    request.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    request.insert(QStringLiteral("os"), QSysInfo::prettyProductName());
    request.insert(QStringLiteral("machineHostName"), QSysInfo::machineHostName());
    request.insert(QStringLiteral("machineUniqueId"), QString::fromLatin1(QSysInfo::machineUniqueId()));
    request.insert(QStringLiteral("boottime"), static_cast<qint64>(qz_machine_boot_time()));
    return QJsonDocument::fromVariant(request).toJson(QJsonDocument::Indented).toBase64();
}

void CheckUpdata::replyFinished(QNetworkReply *reply)
{
    const QByteArray body = reply ? reply->readAll() : QByteArray();
    // A null reply or an empty body gives a null document, whose object is empty; the last branch
    // below then reports the failure.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromBase64(body));
    const QJsonObject answer = document.object();
    const QString update = answer.value(QLatin1String("update")).toString();

    bool quit = false;
    if (document.isObject() && update.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
        // force counts only beside an update of "yes": update "yes" with force "YES" ends the
        // application, while update "no" with force "yes" does nothing.
        quit = answer.value(QLatin1String("force")).toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        setIcon(quit ? QMessageBox::Warning : QMessageBox::Information);
        setText(answer.value(QLatin1String("info")).toString());
        MessageBox::exec(*this);
    } else if (document.isObject() && update.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0) {
        // Up to date: nothing to say.
    } else {
        // Also reached by a valid JSON object whose update is missing or is neither yes nor no.
        setIcon(QMessageBox::Critical);
        setText(tr("检查更新失败，请先检查网络设置！"));
        MessageBox::exec(*this);
    }

    if (reply)
        reply->deleteLater();
    // Deletion is deferred because this slot runs inside a signal of m_manager, which is a child
    // of this object.
    deleteLater();
    if (quit)
        QCoreApplication::exit(0);
}
