// The configuration-file page: the engine's configuration files of the
// current CTI domain, each edited either as a node tree (ConfigFileModel) or
// as its XML text, and the conversion from the first form to the second.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ConfigFilePage.h"

#include "ConfigFileModel.h"
#include "ConfigFileXml.h"
#include "ConfigStore.h"
#include "GeneralAttributeDelegate.h"
#include "KeyModel.h"
#include "MessageBox.h"
#include "qz_redis.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kConfigFileTable = QStringLiteral("cti_configfile");

QByteArray configFileKey()
{
    return ConfigStore::domainKey(kConfigFileTable).toUtf8();
}

// Reads field of the configuration-file hash as bytes; false when the field
// is missing or the read failed.
bool readConfigFile(const QByteArray &field, QByteArray *bytes)
{
    const QByteArray key = configFileKey();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "hget %b %b", key.constData(), static_cast<size_t>(key.size()),
                                         field.constData(), static_cast<size_t>(field.size()));
    const bool found = reply && reply->type == REDIS_REPLY_STRING;
    if (found)
        *bytes = QByteArray(reply->str, static_cast<int>(reply->len));
    if (reply)
        qz_redis_free_reply(context, reply);
    return found;
}

// Whether every line of text ends with CR LF (and there is at least one).
bool usesCrLf(const QString &text)
{
    const int lines = text.count(QLatin1Char('\n'));
    return lines > 0 && text.count(QStringLiteral("\r\n")) == lines;
}

}  // namespace

void OrvaneWidget::setupConfigFilePage()
{
    m_uiConfigFile.reset(new Ui::ConfigFilePage);
    Ui_ConfigFilePage &form = *m_uiConfigFile;
    form.setupUi(ui->page_config_file);

    m_configFileKeys = new KeyModel(kConfigFileTable, QString(), this);
    form.listView_Config_File_Name->setModel(m_configFileKeys);
    connect(form.listView_Config_File_Name->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OrvaneWidget::configFileNameCurrentChanged);

    m_configFileModel = new ConfigFileModel(1, this);
    QTreeView *tree = form.treeView_Config_File_Attribute;
    tree->setModel(m_configFileModel);
    tree->setItemDelegate(new GeneralAttributeDelegate(tree));
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A write refused because someone else changed the file shows the file
    // as it is stored now.
    connect(m_configFileModel, &ConfigFileModel::storedValueChanged, this, [this] {
        const QModelIndex current = m_uiConfigFile->listView_Config_File_Name->currentIndex();
        configFileNameCurrentChanged(current, current);
    });

    const auto wire = [this](QToolButton *button, void (OrvaneWidget::*slot)()) {
        connect(button, &QToolButton::clicked, this, slot);
    };
    wire(form.toolButton_Add_Config_File, &OrvaneWidget::addConfigFile);
    wire(form.toolButton_Del_Config_File, &OrvaneWidget::delConfigFile);
    wire(form.toolButton_Find_Config_File, &OrvaneWidget::findConfigFile);
    wire(form.toolButton_Add_Config_File_Brother, &OrvaneWidget::addBrotherConfigFileNode);
    wire(form.toolButton_Add_Config_File_Child, &OrvaneWidget::addChildConfigFileNode);
    wire(form.toolButton_Del_Config_File_Current_Sub_Item, &OrvaneWidget::delCurrentConfigFileNode);
    wire(form.toolButton_Up_Config_File_Sub_Item, &OrvaneWidget::upCurrentConfigFileNode);
    wire(form.toolButton_Down_Config_File_Sub_Item, &OrvaneWidget::downCurrentConfigFileNode);
    wire(form.toolButton_Convert_Xml_Config_File, &OrvaneWidget::convertXmlConfigFile);
    wire(form.toolButton_Submit_Xml_Config_File, &OrvaneWidget::submitXmlConfigFile);

    form.widget_Config_File_toolButton->hide();
    form.toolButton_Convert_Xml_Config_File->hide();
    form.toolButton_Submit_Xml_Config_File->hide();
}

void OrvaneWidget::reloadConfigFilePage()
{
    m_configFileKeys->reload();
    m_configFileModel->loadFile(QString(), QString());
}

void OrvaneWidget::showConfigFileForm(bool treeForm)
{
    Ui_ConfigFilePage &form = *m_uiConfigFile;
    form.plainTextEdit_Config_File->setVisible(!treeForm);
    form.treeView_Config_File_Attribute->setVisible(treeForm);
    form.widget_Config_File_toolButton->setVisible(treeForm);
    form.toolButton_Convert_Xml_Config_File->setVisible(treeForm);
    form.toolButton_Submit_Xml_Config_File->setVisible(!treeForm);
}

void OrvaneWidget::showConfigFileText(const QByteArray &bytes, bool exists)
{
    const QString text = QString::fromUtf8(bytes);
    m_configFileBase = bytes;
    m_configFileBaseExists = exists;
    m_configFileCrLf = usesCrLf(text);
    m_uiConfigFile->plainTextEdit_Config_File->setPlainText(text);
    showConfigFileForm(false);
}

void OrvaneWidget::configFileNameCurrentChanged(QModelIndex current, QModelIndex)
{
    if (!current.isValid()) {
        m_configFileModel->loadFile(QString(), QString());
        return;
    }
    const QString name = current.data(Qt::DisplayRole).toString();
    m_uiConfigFile->lineEdit_Config_File_Name->setText(name);
    if (m_configFileModel->loadFile(ConfigStore::domainKey(kConfigFileTable), name)) {
        showConfigFileForm(true);
        m_uiConfigFile->treeView_Config_File_Attribute->expandAll();
        return;
    }
    QByteArray bytes;
    const bool exists = readConfigFile(name.toUtf8(), &bytes);
    showConfigFileText(bytes, exists);
}

void OrvaneWidget::addConfigFile()
{
    QLineEdit *edit = m_uiConfigFile->lineEdit_Config_File_Name;
    const QString name = edit->text();
    if (name.isEmpty()) {
        edit->setFocus();
        return;
    }
    m_configFileKeys->addKey(name, QStringLiteral("{}"));
    findConfigFile();
}

void OrvaneWidget::delConfigFile()
{
    QLineEdit *edit = m_uiConfigFile->lineEdit_Config_File_Name;
    const QString name = edit->text();
    if (name.isEmpty()) {
        edit->setFocus();
        return;
    }
    if (MessageBox::question(this, QString(), QStringLiteral("Are you sure to delete %1 ?").arg(name),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_configFileKeys->removeKey(name);
}

void OrvaneWidget::findConfigFile()
{
    QLineEdit *edit = m_uiConfigFile->lineEdit_Config_File_Name;
    const QString name = edit->text();
    if (name.isEmpty()) {
        edit->setFocus();
        return;
    }
    if (m_configFileKeys->rowCount() == 0)
        return;
    // The whole name, in any case.
    const QModelIndexList hits =
        m_configFileKeys->match(m_configFileKeys->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchFixedString);
    if (!hits.isEmpty())
        m_uiConfigFile->listView_Config_File_Name->setCurrentIndex(hits.first());
}

void OrvaneWidget::addBrotherConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    const QModelIndex current = view->currentIndex().siblingAtColumn(0);
    const QModelIndex parent = current.isValid() ? current.parent() : QModelIndex();
    const int row = current.isValid() ? current.row() + 1 : 0;
    if (!m_configFileModel->addChildNode(parent, row))
        return;
    QModelIndex added = m_configFileModel->index(row, 0, parent);
    if (!added.isValid())
        added = m_configFileModel->index(0, 0);
    view->setCurrentIndex(added);
}

void OrvaneWidget::addChildConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    const QModelIndex current = view->currentIndex().siblingAtColumn(0);
    if (!m_configFileModel->addChildNode(current, m_configFileModel->rowCount(current)))
        return;
    if (current.isValid())
        view->expand(current);
    view->setCurrentIndex(m_configFileModel->index(m_configFileModel->rowCount(current) - 1, 0, current));
}

void OrvaneWidget::delCurrentConfigFileNode()
{
    const QModelIndex current = m_uiConfigFile->treeView_Config_File_Attribute->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    const QString name = current.data(Qt::DisplayRole).toString();
    if (MessageBox::question(this, QString(), QStringLiteral("Are you sure you want to delete %1?").arg(name),
                             QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        m_configFileModel->removeNode(current);
}

void OrvaneWidget::upCurrentConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    const QPersistentModelIndex current = view->currentIndex().siblingAtColumn(0);
    if (!current.isValid() || current.row() <= 0)
        return;
    if (m_configFileModel->moveNodeUp(current))
        view->setCurrentIndex(current);
}

void OrvaneWidget::downCurrentConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    const QPersistentModelIndex current = view->currentIndex().siblingAtColumn(0);
    if (!current.isValid() || current.row() + 1 >= m_configFileModel->rowCount(current.parent()))
        return;
    if (m_configFileModel->moveNodeDown(current))
        view->setCurrentIndex(current);
}

void OrvaneWidget::convertXmlConfigFile()
{
    const QModelIndex current = m_uiConfigFile->listView_Config_File_Name->currentIndex();
    if (!current.isValid())
        return;
    const QString name = current.data(Qt::DisplayRole).toString();
    QByteArray bytes;
    if (!readConfigFile(name.toUtf8(), &bytes) || bytes.contains('\0'))
        return;
    qz_json_value *root = qz_json_parse_string(bytes.constData());
    if (qz_json_value_get_type(root) != QZ_JSON_OBJECT) {
        qz_json_value_free(root);
        return;
    }
    QString text;
    QString error;
    const bool converted = ConfigFileXml::convert(root, name, &text, &error);
    qz_json_value_free(root);
    if (!converted) {
        MessageBox::warning(this, QString(), error);
        return;
    }
    m_configFileBase = bytes;
    m_configFileBaseExists = true;
    m_configFileCrLf = usesCrLf(text);
    m_uiConfigFile->plainTextEdit_Config_File->setPlainText(text);
    showConfigFileForm(false);
}

void OrvaneWidget::submitXmlConfigFile()
{
    QPlainTextEdit *edit = m_uiConfigFile->plainTextEdit_Config_File;
    const QModelIndex current = m_uiConfigFile->listView_Config_File_Name->currentIndex();
    if (edit->isHidden() || !current.isValid())
        return;
    // The editor keeps lines, not line ends: give back the ones it was shown.
    QString text = edit->toPlainText();
    if (m_configFileCrLf)
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = text.toUtf8();
    const QByteArray field = current.data(Qt::DisplayRole).toString().toUtf8();

    QString cause;
    switch (ConfigFileModel::writeField(configFileKey(), field, m_configFileBaseExists, m_configFileBase, bytes,
                                        &cause)) {
    case ConfigFileModel::WriteResult::Written:
        m_configFileBase = bytes;
        m_configFileBaseExists = true;
        return;
    case ConfigFileModel::WriteResult::Changed:
        MessageBox::warning(this, QString(),
                            QStringLiteral("%1 was changed or deleted by someone else since it was loaded: "
                                           "the text was not written and the file is loaded again.")
                                .arg(QString::fromUtf8(field)));
        configFileNameCurrentChanged(current, current);
        return;
    case ConfigFileModel::WriteResult::Failed:
        break;
    }
    QString message = QStringLiteral("Failed to write redis");
    if (!cause.isEmpty())
        message += QStringLiteral(" cause:") + cause;
    MessageBox::warning(this, QString(), message);
}
