// The import/export page: whole tables to a backup file and back, and the
// phone-number attribution import.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ImportExportPage.h"

#include "Backup.h"
#include "DialplanExtensionModel.h"
#include "FileDialog.h"
#include "InputDialog.h"
#include "KeyModel.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"

#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kJsonFilter = QStringLiteral("json file(*.json)");

QString currentCtiDomain()
{
    const OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->ctiDomain() : QString();
}

} // namespace

void OrvaneWidget::setupImportExportPage()
{
    m_uiImportExport.reset(new Ui::ImportExportPage);
    m_uiImportExport->setupUi(ui->page_import_export);
    connect(m_uiImportExport->pushButton_io_selectall, &QPushButton::clicked, this, &OrvaneWidget::ioSelectAll);
    connect(m_uiImportExport->pushButton_io_export, &QPushButton::clicked, this, &OrvaneWidget::exportConfig);
    connect(m_uiImportExport->pushButton_io_import, &QPushButton::clicked, this, &OrvaneWidget::importConfig);
    connect(m_uiImportExport->pushButton_io_import_phone_attribution, &QPushButton::clicked, this,
            &OrvaneWidget::importPhoneAttribution);

    // The dialplan extension page's two buttons that move one extension
    // through a file of the backup format.
    if (auto *button = ui->page_dialplan_extension->findChild<QToolButton *>(QStringLiteral("toolButton_Export_Dialplan")))
        connect(button, &QToolButton::clicked, this, &OrvaneWidget::exportDialplan);
    if (auto *button = ui->page_dialplan_extension->findChild<QToolButton *>(QStringLiteral("toolButton_Import_Dialplan")))
        connect(button, &QToolButton::clicked, this, &OrvaneWidget::importDialplan);
}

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
    for (const QString &failure : failures)
        MessageBox::warning(this, QString(), failure);
    const int written = qz_json_serialize_to_file_pretty(document, QFile::encodeName(path).constData());
    qz_json_value_free(document);
    if (written != 0)
        MessageBox::warning(this, QString(), QStringLiteral("Failed to write %1").arg(path));
}

void OrvaneWidget::importConfig()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    if (MessageBox::warning(this, QString(),
                            QStringLiteral("An existing configuration will be replaced or deleted. "
                                           "Are you sure you want to continue?"),
                            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    qz_json_value *document = qz_json_parse_file(QFile::encodeName(path).constData());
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
    Backup::importTables(document, checkedBackupGroups(), currentCtiDomain(),
                         m_uiImportExport->radioButton_io_import_before_clean->isChecked());
    qz_json_value_free(document);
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
    const Backup::AttributionResult result = Backup::importAttribution(file);
    MessageBox::information(this, QString(),
                            QStringLiteral("paragraph:%1 succeed:%2").arg(result.entries).arg(result.replies));
}

void OrvaneWidget::exportDialplan()
{
    auto *nameEdit = ui->page_dialplan_extension->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name"));
    const QString name = nameEdit ? nameEdit->text() : QString();
    if (name.isEmpty()) {
        MessageBox::warning(this, QString(), QStringLiteral("请先选择要导出的拨号方案"));
        return;
    }
    const QString path = FileDialog::getSaveFileName(this, QString(), name + QStringLiteral(".json"), kJsonFilter);
    if (path.isEmpty())
        return;

    qz_json_value *document = qz_json_value_init_object();
    qz_json_object *root = qz_json_value_get_object(document);
    qz_json_object_set_number(root, "version", 2);
    qz_json_object_set_value(root, "cti_dialplan_extension", qz_json_value_init_object());
    const QByteArray field = name.toUtf8();
    const bool loaded = qz_redis_load_json(qz_json_object_get_object(root, "cti_dialplan_extension"), false,
                                           field.constData(), "HGET cti_dialplan_extension@%s %s",
                                           currentCtiDomain().toUtf8().constData(), field.constData());
    // A missing extension answers nil, which loads nothing.
    if (!loaded) {
        MessageBox::warning(this, QString(), QStringLiteral("export cti_dialplan_extension failed"));
    } else if (qz_json_serialize_to_file_pretty(document, QFile::encodeName(path).constData()) != 0) {
        MessageBox::warning(this, QString(), QStringLiteral("Failed to write %1").arg(path));
    }
    qz_json_value_free(document);
}

void OrvaneWidget::importDialplan()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    qz_json_value *document = qz_json_parse_file(QFile::encodeName(path).constData());
    QString refusal;
    const qz_json_object *extensions = nullptr;
    switch (Backup::checkDocument(document)) {
    case Backup::Check::NotParsed:
        refusal = QStringLiteral("读取文件失败");
        break;
    case Backup::Check::VersionMismatch:
        refusal = QStringLiteral("版本不匹配");
        break;
    case Backup::Check::Ok:
        extensions = qz_json_object_get_object(qz_json_value_get_object(document), "cti_dialplan_extension");
        if (!extensions)
            refusal = QStringLiteral("格式不正确");
        break;
    }
    if (!refusal.isEmpty()) {
        MessageBox::warning(this, QString(), refusal);
        qz_json_value_free(document);
        return;
    }

    QStringList names;
    for (size_t i = 0; i < qz_json_object_get_count(extensions); ++i)
        names << QString::fromUtf8(qz_json_object_get_name(extensions, i));
    bool ok = false;
    const QString name = InputDialog::getItem(this, QString(), QStringLiteral("请选择要导入的名字："), names, 0, false, &ok);
    if (!ok || name.isEmpty()) {
        qz_json_value_free(document);
        return;
    }
    // Taken by its whole name, so names with "." are not read as paths.
    const QByteArray field = name.toUtf8();
    const char *text = qz_json_value_get_string(qz_json_object_get_value(extensions, field.constData()));
    if (!text) {
        qz_json_value_free(document);
        return;
    }
    redisReply *reply = qz_redis_command(qz_redis_default(), "hset cti_dialplan_extension@%s %s %s",
                                         currentCtiDomain().toUtf8().constData(), field.constData(), text);
    qz_json_value_free(document);
    if (!reply || reply->type != REDIS_REPLY_INTEGER) {
        const char *cause = qz_redis_reply_str(reply);
        MessageBox::warning(this, QString(),
                            cause ? QStringLiteral("Failed to write redis cause:") + QString::fromUtf8(cause)
                                  : QStringLiteral("Failed to write redis"));
        qz_redis_free_reply(qz_redis_default(), reply);
        return;
    }
    qz_redis_free_reply(qz_redis_default(), reply);

    QWidget *page = ui->page_dialplan_extension;
    if (auto *list = page->findChild<QListView *>(QStringLiteral("listView_Dialplan_Extension_Name"))) {
        if (auto *keys = qobject_cast<KeyModel *>(list->model()))
            keys->reload();
    }
    if (auto *tree = page->findChild<QTreeView *>(QStringLiteral("treeView_Dialplan_Extension"))) {
        if (auto *model = qobject_cast<DialplanExtensionModel *>(tree->model()))
            model->loadExtension(QString(), QString());
    }
    if (auto *nameEdit = page->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name")))
        nameEdit->setText(name);
    findDialplanExtension();
}
