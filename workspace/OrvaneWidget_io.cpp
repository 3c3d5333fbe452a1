// The import/export page: whole tables to a backup file and back, and the
// phone-number attribution import.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "pages/ui_ImportExportPage.h"

#include "Backup.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"

#include "qz_json.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kJsonFilter = QStringLiteral("json file(*.json)");

// Gives an empty domain when there is no application instance, so export and import can call it
// without a check of their own.
QString currentCtiDomain()
{
    const OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->ctiDomain() : QString();
}

} // namespace

void OrvaneWidget::setupImportExportPage()
{
    // Must run before importConfig, which reads a radio button through m_uiImportExport. The form
    // is built into page_import_export, and that is why the check boxes are later searched for
    // beneath that widget.
    m_uiImportExport.reset(new Ui::ImportExportPage);
    m_uiImportExport->setupUi(ui->page_import_export);
    connect(m_uiImportExport->pushButton_io_selectall, &QPushButton::clicked, this, &OrvaneWidget::ioSelectAll);
    connect(m_uiImportExport->pushButton_io_export, &QPushButton::clicked, this, &OrvaneWidget::exportConfig);
    connect(m_uiImportExport->pushButton_io_import, &QPushButton::clicked, this, &OrvaneWidget::importConfig);
    connect(m_uiImportExport->pushButton_io_import_phone_attribution, &QPushButton::clicked, this,
            &OrvaneWidget::importPhoneAttribution);
}

// Returns positions in Backup::groups(), in ascending order, for exportTables and importTables.
// Each group names its check box by object name, and a group whose box is not on the page counts
// as unchecked.
QVector<int> OrvaneWidget::checkedBackupGroups() const
{
    QVector<int> checked;
    const QVector<Backup::Group> &groups = Backup::groups();
    for (int i = 0; i < groups.size(); ++i) {
        const auto *box = ui->page_import_export->findChild<QCheckBox *>(QLatin1String(groups.at(i).checkBox));
        if (box && box->isChecked())
            checked.append(i);
    }
    return checked;
}

// Only ticks boxes and never clears one, so a second click changes nothing.
void OrvaneWidget::ioSelectAll()
{
    for (const Backup::Group &group : Backup::groups()) {
        if (auto *box = ui->page_import_export->findChild<QCheckBox *>(QLatin1String(group.checkBox)))
            box->setChecked(true);
    }
}

void OrvaneWidget::exportConfig()
{
    const QString path = FileDialog::getSaveFileName(this, QString(), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    QStringList failures;
    qz_json_value *document = Backup::exportTables(checkedBackupGroups(), currentCtiDomain(), &failures);
    // Failures do not stop the export: each one is shown, and then the document is written with
    // whatever it holds.
    for (const QString &failure : failures)
        MessageBox::warning(this, QString(), failure);
    // The JSON library takes a C string, so encodeName turns the path into the encoding the file
    // system uses.
    const int written = qz_json_serialize_to_file_pretty(document, QFile::encodeName(path).constData());
    // The document belongs to this method and is freed whether or not the write succeeded; the
    // outcome was kept in written for the warning below.
    qz_json_value_free(document);
    if (written != 0)
        MessageBox::warning(this, QString(), QStringLiteral("Failed to write %1").arg(path));
}

void OrvaneWidget::importConfig()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    // Asked before the file is even read. An answer other than Yes, closing the dialog included,
    // leaves the configuration as it is.
    if (MessageBox::warning(this, QString(),
                            QStringLiteral("An existing configuration will be replaced or deleted. "
                                           "Are you sure you want to continue?"),
                            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    qz_json_value *document = qz_json_parse_file(QFile::encodeName(path).constData());
    // The document is checked as a whole before importTables runs, so a file of the wrong version
    // changes nothing.
    switch (Backup::checkDocument(document)) {
    case Backup::Check::NotParsed:
        MessageBox::warning(this, QString(), QStringLiteral("load json file failed"));
        return;
    case Backup::Check::VersionMismatch:
        MessageBox::warning(this, QString(), QStringLiteral("Version mismatch"));
        qz_json_value_free(document);
        return;
    case Backup::Check::Ok:
        break;
    }
    // The check boxes serve the import as well as the export: the groups ticked on the page are
    // passed on, together with the current domain.
    Backup::importTables(document, checkedBackupGroups(), currentCtiDomain(),
                         m_uiImportExport->radioButton_io_import_before_clean->isChecked());
    qz_json_value_free(document);
    // Reached only after an import; a cancelled or rejected one returns earlier and leaves the
    // widget as it was.
    reload();
}

void OrvaneWidget::importPhoneAttribution()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("text file(*.txt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The device is passed already open for reading, and QFile closes it when this method returns.
    // Both counts go into the message, so a difference between entries and replies is visible to
    // the user.
    const Backup::AttributionResult result = Backup::importAttribution(file);
    MessageBox::information(this, QString(),
                            QStringLiteral("paragraph:%1 succeed:%2").arg(result.entries).arg(result.replies));
}
