// The application object: carries the identifiers of the telephony host the
// main window works on, which every model reads when it builds a key.
#ifndef ORVANE_APP_ORVANEAPPLICATION_H
#define ORVANE_APP_ORVANEAPPLICATION_H

#include <QApplication>
#include <QString>

class OrvaneApplication : public QApplication
{
public:
    OrvaneApplication(int &argc, char **argv);
    ~OrvaneApplication() override;

    // The single instance, or nullptr when the running application object is
    // not an OrvaneApplication.
    static OrvaneApplication *instance();

    QString ctiDomain() const { return m_ctiDomain; }
    QString hostKey() const { return m_hostKey; }
    void setCtiDomain(const QString &domain) { m_ctiDomain = domain; }
    void setHostKey(const QString &key) { m_hostKey = key; }

    // Primary screen's logical dots per inch / 96, computed once.
    double scaleFactor = 1.0;

private:
    QString m_ctiDomain;
    QString m_hostKey;
};

#endif
