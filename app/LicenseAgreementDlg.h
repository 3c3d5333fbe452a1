// The user agreement shown before the login. Once the user has accepted it
// with "不再提示" ticked, later starts skip it.
#ifndef ORVANE_APP_LICENSEAGREEMENTDLG_H
#define ORVANE_APP_LICENSEAGREEMENTDLG_H

#include <QDialog>
#include <QScopedPointer>
#include <QString>

namespace Ui {
class LicenseAgreementDlgClass;
}

class LicenseAgreementDlg : public QDialog
{
    Q_OBJECT

public:
    // The agreement is stored per short provider (organisation) and product
    // (application) in the platform's native settings.
    LicenseAgreementDlg(const QString &productName, const QString &fullProvider, const QString &shortProvider,
        QWidget *parent = nullptr);
    ~LicenseAgreementDlg() override;

    QString productName() const { return m_productName; }
    QString fullProvider() const { return m_fullProvider; }
    QString shortProvider() const { return m_shortProvider; }

public slots:
    // Ticked "不再提示": remember the acceptance; then close as accepted.
    void accept() override;
    int exec() override { return exec(false); }
    // 1 at once when the acceptance is stored and force_show is false;
    // otherwise shows the dialog (without the check box when forced) and
    // returns 1 for accepted, 0 for rejected.
    int exec(bool force_show);

private:
    const QScopedPointer<Ui::LicenseAgreementDlgClass> m_ui;
    QString m_productName;
    QString m_fullProvider;
    QString m_shortProvider;
};

#endif
