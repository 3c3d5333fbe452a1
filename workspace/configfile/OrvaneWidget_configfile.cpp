// The configuration-file page: the engine's configuration files of the
// current CTI domain, each edited either as a node tree (ConfigFileModel) or
// as its XML text, and the conversion from the first form to the second.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ConfigFilePage.h"

#include "ActionReport.h"
#include "ConfigFileModel.h"
#include "ConfigFileXml.h"
#include "ConfigStore.h"
#include "GeneralAttributeDelegate.h"
#include "KeyModel.h"
#include "DocumentWrite.h"
#include "MessageBox.h"
#include "ProblemLabel.h"
#include "StoredField.h"
#include "qz_json.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kConfigFileTable = QStringLiteral("cti_configfile");

// Whether bytes read back exactly from the text they decode to.
bool isPlainUtf8(const QByteArray &bytes)
{
    // Zero bytes are turned down first, so the answer does not hang on how the conversion below
    // treats them.
    if (bytes.contains('\0'))
        return false;
    const QString text = QString::fromUtf8(bytes);
    // Decoding replaces a bad byte with U+FFFD, which encodes as EF BF BD: a lone FF comes back as
    // three bytes and the comparison fails.
    return text.toUtf8() == bytes;
}

// The selected file's name as the bytes Redis holds.
QByteArray rowName(const QModelIndex &index)
{
    // The raw bytes come first because display text need not encode back to the stored name.
    // Convert and submit compare this result with the loaded field's name to tell whether the two
    // still match.
    QByteArray name = index.data(KeyModel::NameBytesRole).toByteArray();
    return name.isEmpty() ? index.data(Qt::DisplayRole).toString().toUtf8() : name;
}

// Whether every line of text ends with CR LF (and there is at least one).
bool usesCrLf(const QString &text)
{
    // A line feed without a carriage return spoils the match: "a\r\nb\n" counts 2 against 1 and
    // gives false. The last line may lack its end: "a\r\nb" counts 1 and 1 and gives true.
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
    // setModel gives the view a new selection model, so this connection must follow it.
    connect(form.listView_Config_File_Name->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OrvaneWidget::configFileNameCurrentChanged);

    m_configFileModel = new ConfigFileModel(1, this);
    QTreeView *tree = form.treeView_Config_File_Attribute;
    tree->setModel(m_configFileModel);
    tree->setItemDelegate(new GeneralAttributeDelegate(tree));
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Selecting the current file again reads it again.
    connect(form.listView_Config_File_Name, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A click on the row that is already current raises no currentChanged, so the slot is
        // called directly. It ignores its second argument, so the same index can be passed twice.
        if (index == m_uiConfigFile->listView_Config_File_Name->currentIndex())
            configFileNameCurrentChanged(index, index);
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
    // Nothing of the previous host's files stays on screen.
    m_configFileKeys->reload();
    m_configFileModel->loadFile(QString(), QString());
    clearConfigFilePage();
}

void OrvaneWidget::clearConfigFilePage()
{
    Ui_ConfigFilePage &form = *m_uiConfigFile;
    form.lineEdit_Config_File_Name->clear();
    form.plainTextEdit_Config_File->clear();
    form.plainTextEdit_Config_File->setReadOnly(false);
    showProblem(form.plainTextEdit_Config_File, QString());
    showConfigFileForm(true);
    // showConfigFileForm(true) has just shown these two, so hiding them must come after it: the
    // empty tree stays visible without buttons to act on it.
    form.toolButton_Convert_Xml_Config_File->hide();
    form.widget_Config_File_toolButton->hide();
}

// Switches between the two forms with one flag, so that exactly one of tree and editor is shown,
// each with its own buttons. submitXmlConfigFile relies on this when it takes a hidden editor to
// mean that there is no text to submit.
void OrvaneWidget::showConfigFileForm(bool treeForm)
{
    Ui_ConfigFilePage &form = *m_uiConfigFile;
    form.plainTextEdit_Config_File->setVisible(!treeForm);
    form.treeView_Config_File_Attribute->setVisible(treeForm);
    form.widget_Config_File_toolButton->setVisible(treeForm);
    form.toolButton_Convert_Xml_Config_File->setVisible(treeForm);
    form.toolButton_Submit_Xml_Config_File->setVisible(!treeForm);
}

void OrvaneWidget::showConfigFileText(const QString &text, const QString &problem)
{
    Ui_ConfigFilePage &form = *m_uiConfigFile;
    // Taken from the text before the editor gets it, since the document keeps no line ends.
    // submitXmlConfigFile reads the flag to put them back.
    m_configFileCrLf = usesCrLf(text);
    form.plainTextEdit_Config_File->setPlainText(text);
    // What cannot be shown as it is stored is not written back.
    form.plainTextEdit_Config_File->setReadOnly(!problem.isEmpty());
    showConfigFileForm(false);
    form.toolButton_Submit_Xml_Config_File->setEnabled(problem.isEmpty());
    showProblem(form.plainTextEdit_Config_File, problem);
}

// Tries the file as a tree first. When loadFile returns false, the state and bytes it left in the
// stored field decide what the text editor shows and whether it can be edited.
void OrvaneWidget::configFileNameCurrentChanged(QModelIndex current, QModelIndex)
{
    if (!current.isValid()) {
        m_configFileModel->loadFile(QString(), QString());
        clearConfigFilePage();
        return;
    }
    // Delete and find work on this line edit, so selecting a file also makes it their target.
    m_uiConfigFile->lineEdit_Config_File_Name->setText(current.data(Qt::DisplayRole).toString());
    if (m_configFileModel->loadFile(ConfigStore::domainKey(kConfigFileTable), rowName(current))) {
        showProblem(m_uiConfigFile->plainTextEdit_Config_File, QString());
        showConfigFileForm(true);
        m_uiConfigFile->treeView_Config_File_Attribute->expandAll();
        return;
    }
    const StoredField &field = m_configFileModel->storedField();
    switch (field.state()) {
    case StoredField::Missing:
    case StoredField::Unreachable:
        showConfigFileText(QString(), field.problem());
        if (field.state() == StoredField::Unreachable)
            MessageBox::warning(this, QString(), tr("Failed to read redis cause:") + field.cause());
        return;
    default:
        break;
    }
    // Any other text is edited as text, as long as it is text.
    const QByteArray &bytes = field.bytes();
    // Both branches show the same decoded text and differ only in the problem. With bytes that do
    // not survive decoding, a submit would store replacement characters over the original bytes,
    // so that text gets a problem and is locked.
    if (isPlainUtf8(bytes))
        showConfigFileText(QString::fromUtf8(bytes), QString());
    else
        showConfigFileText(QString::fromUtf8(bytes),
                           tr("%1 holds bytes that are not UTF-8 text, so it is shown read-only (undecodable bytes "
                              "as replacement characters).")
                               .arg(field.displayName()));
}

void OrvaneWidget::addConfigFile()
{
    QLineEdit *edit = m_uiConfigFile->lineEdit_Config_File_Name;
    const QString name = edit->text();
    if (name.isEmpty()) {
        edit->setFocus();
        return;
    }
    const bool added = m_configFileKeys->addKey(name, QStringLiteral("{}"));
    // Runs after a failed add too, so a listed file with the typed name becomes current either
    // way.
    findConfigFile();
    if (added)
        ActionReport::done(tr("added %1").arg(name));
}

void OrvaneWidget::delConfigFile()
{
    QLineEdit *edit = m_uiConfigFile->lineEdit_Config_File_Name;
    const QString name = edit->text();
    if (name.isEmpty()) {
        edit->setFocus();
        return;
    }
    // The name comes from the line edit, not from the list's selection, and No is the default
    // button, so pressing Enter at once deletes nothing.
    if (MessageBox::question(this, QString(), tr("Are you sure to delete %1 ?").arg(name),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (m_configFileKeys->removeKey(name))
        ActionReport::done(tr("deleted %1").arg(name));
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
    // Making the row current loads the file through configFileNameCurrentChanged. match was asked
    // for one hit, so of names that differ only in case the upper row wins.
    if (!hits.isEmpty())
        m_uiConfigFile->listView_Config_File_Name->setCurrentIndex(hits.first());
}

void OrvaneWidget::addBrotherConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    const QModelIndex current = view->currentIndex().siblingAtColumn(0);
    const QModelIndex parent = current.isValid() ? current.parent() : QModelIndex();
    // With row 2 current the new node goes to row 3 under the same parent; without a current node
    // it becomes the first at top level.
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
    // An invalid current index stands for the root, so the node is then appended at top level. The
    // children are counted again afterwards to find it: with 3 of them it goes in as row 3, and 4
    // - 1 selects it.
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
    if (MessageBox::question(this, QString(), tr("Are you sure you want to delete %1?").arg(name),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes)
        m_configFileModel->removeNode(current);
}

void OrvaneWidget::upCurrentConfigFileNode()
{
    QTreeView *view = m_uiConfigFile->treeView_Config_File_Attribute;
    // A persistent index follows its node through a move the model announces: a node moved from
    // row 2 to row 1 is selected again at row 1. A plain index would still say row 2.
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
    // The last sibling has nowhere to go: with 3 siblings, row 2 gives 2 + 1 >= 3 and returns.
    if (!current.isValid() || current.row() + 1 >= m_configFileModel->rowCount(current.parent()))
        return;
    if (m_configFileModel->moveNodeDown(current))
        view->setCurrentIndex(current);
}

void OrvaneWidget::convertXmlConfigFile()
{
    const QModelIndex current = m_uiConfigFile->listView_Config_File_Name->currentIndex();
    StoredField &field = m_configFileModel->storedField();
    // The loaded field must belong to the file current in the list, or one file's document would
    // be shown under another's name.
    if (!current.isValid() || rowName(current) != field.name())
        return;
    // The file as stored now becomes the base of the XML text's submit.
    if (field.read(StoredField::Object) != StoredField::Loaded) {
        MessageBox::warning(this, QString(), field.problem());
        return;
    }
    // takeValue hands the tree over to this method, which frees it right after the conversion,
    // before looking at the result, so that the failure path does not leak it.
    qz_json_value *root = field.takeValue();
    QString text;
    QString error;
    const bool converted = ConfigFileXml::convert(root, field.displayName(), &text, &error);
    qz_json_value_free(root);
    if (!converted) {
        MessageBox::warning(this, QString(), error);
        return;
    }
    // Nothing is stored yet; the new text reaches the store only through submitXmlConfigFile. A
    // failed conversion returns earlier and leaves the tree form in place.
    showConfigFileText(text, QString());
}

void OrvaneWidget::submitXmlConfigFile()
{
    QPlainTextEdit *edit = m_uiConfigFile->plainTextEdit_Config_File;
    const QModelIndex current = m_uiConfigFile->listView_Config_File_Name->currentIndex();
    StoredField &field = m_configFileModel->storedField();
    if (edit->isHidden() || edit->isReadOnly() || !current.isValid() || rowName(current) != field.name())
        return;
    // The editor keeps lines, not line ends: give back the ones it was shown.
    QString text = edit->toPlainText();
    // A text the engine could not read goes only when the user says so.
    const ConfigFileXml::WellFormed check = ConfigFileXml::checkWellFormed(text);
    if (!check.ok) {
        const QTextBlock block = edit->document()->findBlockByLineNumber(int(check.line - 1));
        if (block.isValid()) {
            QTextCursor cursor(block);
            // A block's length includes its separator, so length - 1 is the end of the line: for
            // 10 characters and column 20, min(19, 10) stops at 10 instead of running into the
            // next line.
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                                qMin(int(check.column - 1), block.length() - 1));
            // Set before the question, so the user sees the place and is still there after
            // answering No.
            edit->setTextCursor(cursor);
        }
        if (MessageBox::question(this, QString(),
                                 tr("%1 is not well-formed XML: line %2, column %3: %4\n\nSubmit it anyway?")
                                     .arg(field.displayName())
                                     .arg(check.line)
                                     .arg(check.column)
                                     .arg(check.reason),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    // toPlainText separates lines with a line feed alone, so this replacement cannot double a
    // carriage return.
    if (m_configFileCrLf)
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // A refused write keeps the typed text (and its undo) as it is.
    if (writeDocument(field, text.toUtf8(), this) == DocumentWrite::Stored)
        ActionReport::done(tr("submitted %1").arg(field.displayName()));
}
