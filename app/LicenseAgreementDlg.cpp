/*
 * Shows an agreement filled in with the provider's names and remembers its acceptance in the
 * native settings. exec() looks for the flag that accept() writes, so both must open the settings
 * with the same short provider and product name, or the dialog would return at every start.
 */
#include "LicenseAgreementDlg.h"

#include "ui_LicenseAgreementDlg.h"

#include <QSettings>

namespace {

const char kAcceptKey[] = "accept";

} // namespace

LicenseAgreementDlg::LicenseAgreementDlg(
    const QString &productName, const QString &fullProvider, const QString &shortProvider, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::LicenseAgreementDlgClass)
    , m_productName(productName)
    , m_fullProvider(fullProvider)
    , m_shortProvider(shortProvider)
{
    m_ui->setupUi(this);
    // The product's name is shown in the user's language; the agreement's
    // settings keep the name the dialog was given.
    const char *const knownName = QT_TRANSLATE_NOOP("LicenseAgreementDlg", "TavrelCTI接口客户端");
    const QString shownName = m_productName == QString::fromUtf8(knownName) ? tr(knownName) : m_productName;
    // windowTitle() still holds the form's own title here, so the product's name is put in front
    // of it.
    setWindowTitle(QStringLiteral("%1 %2").arg(shownName, windowTitle()));

    QString html = m_ui->textBrowser->toHtml();
    html.replace(QLatin1String("full_provider"), m_fullProvider, Qt::CaseSensitive);
    html.replace(QLatin1String("short_provider"), m_shortProvider, Qt::CaseSensitive);
    m_ui->textBrowser->setHtml(html);
}

LicenseAgreementDlg::~LicenseAgreementDlg() = default;

void LicenseAgreementDlg::accept()
{
    // Without the tick nothing is stored, and the acceptance holds for this run only.
    if (m_ui->checkBox->isChecked()) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, m_shortProvider, m_productName);
        settings.setValue(QLatin1String(kAcceptKey), true);
        settings.sync();
    }
    QDialog::accept();
}

int LicenseAgreementDlg::exec(bool force_show)
{
    if (!force_show) {
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, m_shortProvider, m_productName);
        // A missing key gives an invalid value, which toBool() turns into false, so the dialog is
        // shown.
        if (settings.value(QLatin1String(kAcceptKey)).toBool())
            return 1;
    } else {
        // Hiding the box does not change its tick, which accept() still reads.
        m_ui->checkBox->hide();
    }
    return QDialog::exec() == QDialog::Accepted ? 1 : 0;
}
