// Asks the maker's update service whether a newer version exists and tells
// the user the answer. Built once by the main window; deletes itself when
// the answer has been handled. A required update ends the application.
#ifndef ORVANE_APP_CHECKUPDATA_H
#define ORVANE_APP_CHECKUPDATA_H

#include <QByteArray>
#include <QMessageBox>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class CheckUpdata : public QMessageBox
{
    Q_OBJECT

public:
    // Sends the request at once; with no update URL configured it only
    // schedules its own deletion.
    explicit CheckUpdata(QWidget *mainWindow);
    ~CheckUpdata() override;

    // ORVANE_UPDATE_URL from the environment when set (even empty), else
    // the one the program was built with. Empty: no check.
    static QUrl updateUrl();
    // The request body: the identity document, indented JSON in Base64.
    static QByteArray requestBody();

public slots:
    void replyFinished(QNetworkReply *reply);

private:
    QNetworkAccessManager *m_manager = nullptr;
};

#endif
