// The robot flow page: flows are imported from JSON files and shown as text.
#include "OrvaneWidget_entity.h"

#include "ConfigStore.h"
#include "FileDialog.h"
#include "InputDialog.h"
#include "KeyModel.h"
#include "MessageBox.h"
#include "ProblemLabel.h"
#include "StoredField.h"
#include "qz_json.h"
#include "qz_redis.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextEdit>

// Parses and checks the file before asking for a name, and stores nothing until both succeed, so a
// cancel or a bad file leaves the list as it was. Each return after a successful parse has to free
// the document first.
void OrvaneWidget::addFlow()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), tr("json file(*.json)"));
    if (path.isEmpty())
        return;

    qz_json_value *document = qz_json_parse_file(QFile::encodeName(path).constData());
    if (!document) {
        MessageBox::warning(this, QString(), tr("JSON格式错误"));
        return;
    }
    if (!qz_json_object_get_object(qz_json_value_get_object(document), "flow")) {
        qz_json_value_free(document);
        MessageBox::warning(this, QString(), tr("不是有效的话术流程文件"));
        return;
    }

    bool ok = false;
    // baseName() stops at the first dot, so "sales.v2.json" suggests "sales".
    const QString name = InputDialog::getText(this, tr("rename"), tr("flow name:"),
                                              QLineEdit::Normal, QFileInfo(path).baseName(), &ok);
    if (!ok || name.isEmpty()) {
        qz_json_value_free(document);
        return;
    }

    char *text = qz_json_serialize_to_string_pretty(document);
    // fromUtf8() copies the text, so the serialized buffer and the document can both be released
    // before the name and value are used.
    const QString value = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(document);

    EntityPage &page = m_entityPages->flow;
    if (KeyModel *keys = page.keys())
        keys->addKey(name, value);
    // The search reads the name field, so the new name has to be in it before findFlow() runs.
    page.nameEdit->setText(name);
    findFlow();
}

void OrvaneWidget::delFlow()
{
    entityDel(m_entityPages->flow);
}

void OrvaneWidget::findFlow()
{
    entityFind(m_entityPages->flow);
}

void OrvaneWidget::updateFlow()
{
    entityUpdate(m_entityPages->flow);
}

void OrvaneWidget::flowCurrentChanged(QModelIndex current, QModelIndex)
{
    EntityPage &page = m_entityPages->flow;
    QTextEdit *content = m_entityPages->flowUi.textEdit_Flow_Content;
    if (!current.isValid()) {
        content->clear();
        showProblem(content, QString());
        return;
    }
    QString name = current.data(Qt::DisplayRole).toString();
    // The name ends at its first NUL; what follows is not shown in the name field.
    const int nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    page.nameEdit->setText(name);

    // The field is looked up by the bytes the model holds for it; the displayed name, encoded
    // again, is used only when there are none.
    QByteArray field = current.data(KeyModel::NameBytesRole).toByteArray();
    if (field.isEmpty())
        field = name.toUtf8();
    StoredField stored(ConfigStore::domainKey(page.table).toUtf8(), field);
    // The flow as the text it is, never as markup.
    const bool loaded = stored.read(StoredField::Text) == StoredField::Loaded;
    // A failed read empties the view, so the previous flow's text never stays under the new name.
    content->setPlainText(loaded ? QString::fromUtf8(stored.bytes()) : QString());
    showProblem(content, stored.problem());
}
