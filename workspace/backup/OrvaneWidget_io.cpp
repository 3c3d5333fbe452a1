// The import/export page: whole tables to a backup file and back, and the
// phone-number attribution import.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ImportExportPage.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"
#include "Backup.h"
#include "BackupFile.h"
#include "DialplanExtensionModel.h"
#include "FileDialog.h"
#include "InputDialog.h"
#include "DocumentWrite.h"
#include "KeyModel.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "ProgressRunner.h"
#include "StoredField.h"

#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSaveFile>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QPushButton>

namespace {

// Only marked for translation here; tr() translates it at each use, when a translator can be
// installed. The context named here must be the class whose tr() is called, or the text is not
// found.
const char kJsonFilter[] = QT_TRANSLATE_NOOP("OrvaneWidget", "json file(*.json)");

} // namespace

void OrvaneWidget::setupImportExportPage()
{
    // setupUi creates the widgets below page_import_export, which is why checkedBackupGroups and
    // ioSelectAll can find the check boxes there by name.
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
    // The dialplan page comes from another form, so its buttons are looked up by object name; when
    // one is not found, its connection is left out.
    if (auto *button = ui->page_dialplan_extension->findChild<QToolButton *>(QStringLiteral("toolButton_Import_Dialplan")))
        connect(button, &QToolButton::clicked, this, &OrvaneWidget::importDialplan);
}

// Returns indexes into Backup::groups() in ascending order, which is the backup order, whatever
// order the boxes were ticked in. With the first and third box ticked the result is 0, 2. A group
// whose box is not on the page counts as unchecked.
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
    // Boxes are only ever set here, never cleared, so a second click changes nothing.
    for (const Backup::Group &group : Backup::groups()) {
        if (auto *box = ui->page_import_export->findChild<QCheckBox *>(QLatin1String(group.checkBox)))
            box->setChecked(true);
    }
}

namespace {

// A connection of its own for work off the GUI thread, to the server and
// database of the default one, with its login (ACL user, sentinels). The
// caller frees it.
qz_redis_context *workerConnection(QString *cause)
{
    // Only the login is taken from the default context; the work gets a context of its own, so the
    // two threads do not share one. On failure the result is null and cause holds the text to
    // show.
    qz_redis_context *current = qz_redis_default();
    if (!current) {
        *cause = QObject::tr("not connected");
        return nullptr;
    }
    qz_redis_login login;
    qz_redis_login_of(current, &login);
    // The one setting that departs from the default connection's login.
    login.timeout_ms = 5000;
    qz_redis_context *context = qz_redis_create_login(&login);
    // The error text is read from the failed context, so it has to become a QString of our own
    // before that context is freed.
    if (!qz_redis_is_connected(context)) {
        char buffer[1024];
        *cause = QString::fromUtf8(qz_redis_last_error(context, buffer));
        qz_redis_free(context);
        return nullptr;
    }
    return context;
}

QString number(int64_t value)
{
    // Uses the default locale, so 1234567 reads 1,234,567 in an English one. The cast settles the
    // overload, as int64_t may be a different type of the same size.
    return QLocale().toString(qlonglong(value));
}

QString fieldList(const QList<QByteArray> &names)
{
    // Every name counts; a long list is shown in part.
    constexpr int kShown = 20;
    // Of 23 names the first 20 are listed, followed by "and 3 more"; with 20 or fewer nothing is
    // added.
    QStringList shown;
    for (int i = 0; i < names.size() && i < kShown; ++i)
        shown << displayFieldName(names.at(i));
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QObject::tr(" and %1 more").arg(number(names.size() - kShown));
    return text;
}

// One line per table of an import that did not go through as a whole.
QString tableLine(const Backup::TableImport &table)
{
    using T = Backup::TableImport;
    const QString name = QString::fromUtf8(table.table);
    QString line;
    switch (table.outcome) {
    case T::Replaced:
        line = QObject::tr("%1: replaced, %Ln fields", nullptr, int(table.written)).arg(name);
        break;
    case T::Deleted:
        line = QObject::tr("%1: not in the file, deleted").arg(name);
        break;
    case T::Merged:
        // tr() fills %Ln with the size of the file's table, and the arg call then fills %1 and %2
        // in one pass, so a percent sign in the table's name is not taken for a placeholder. With
        // 5 of 7 fields written the line ends "5 of 7 fields written".
        line = QObject::tr("%1: %2 of %Ln fields written", nullptr, int(table.inFile)).arg(name, number(table.written));
        break;
    case T::Absent:
        line = QObject::tr("%1: not in the file, unchanged").arg(name);
        break;
    case T::Failed:
        line = QObject::tr("%1: not imported, the stored table is unchanged").arg(name);
        break;
    case T::Cancelled:
        line = QObject::tr("%1: cancelled, the stored table is unchanged").arg(name);
        break;
    }
    // The parts from here on are added whatever the outcome was: a merged table can list refused
    // fields, skipped members and the server's answer in one line.
    if (!table.failed.isEmpty())
        line += QObject::tr("; %Ln fields not written: %1", nullptr, table.failed.size()).arg(fieldList(table.failed));
    if (!table.skipped.isEmpty())
        line += QObject::tr("; %Ln members skipped (not text or not Base64): %1", nullptr, table.skipped.size())
                    .arg(fieldList(table.skipped));
    if (!table.cause.isEmpty())
        line += QObject::tr(" (%1)").arg(table.cause);
    return line;
}

} // namespace

void OrvaneWidget::showIoStatus(const QString &text)
{
    m_uiImportExport->label_io_status->setText(text);
}

// Path, file and connection are settled first, so that their failures are shown before any work
// starts. The export then runs under ProgressRunner, and its result is looked at after the run.
void OrvaneWidget::exportConfig()
{
    const QString path = FileDialog::getSaveFileName(this, QString(), QString(), tr(kJsonFilter));
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing backup
    // at this path survives a cancel, a failed write and the early returns below.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        MessageBox::warning(this, QString(), tr("Failed to write %1: %2").arg(path, file.errorString()));
        return;
    }
    QString cause;
    qz_redis_context *redis = workerConnection(&cause);
    if (!redis) {
        MessageBox::warning(this, QString(), tr("Failed to connect redis cause:%1").arg(cause));
        return;
    }
    // The boxes and the domain are read before the run, because widgets may be used on the GUI
    // thread only.
    const QVector<int> checked = checkedBackupGroups();
    const QString domain = currentCtiDomain();
    WorkProgress progress;
    Backup::ExportResult result;
    // The lambda holds references to locals, so run() must not return before the work has ended:
    // right after it the connection is freed and result is read.
    ProgressRunner::run(this, tr("Exporting to %1").arg(name), tr("%1 of %2 fields"), &progress,
                        [&] { result = Backup::exportTables(redis, checked, domain, file, &progress); });
    qz_redis_free(redis);
    if (result.cancelled) {
        // Drops what was written so far, which is no complete JSON document after a cancel.
        file.cancelWriting();
        showIoStatus(tr("export cancelled, %1 not written").arg(name));
        return;
    }
    // commit() also fails when an earlier write to the file failed, so errors met during the
    // export come out here.
    if (!file.commit()) {
        MessageBox::warning(this, QString(), tr("Failed to write %1: %2").arg(path, file.errorString()));
        return;
    }
    showIoStatus(tr("exported %1 tables, %2 fields to %3").arg(number(result.tables), number(result.fields), name));
    // A table that could not be read does not undo the export: the file is kept with the others,
    // and the warning names those left out.
    if (result.failures.isEmpty())
        ActionReport::done(tr("exported %n tables to %1", nullptr, int(result.tables)).arg(name));
    if (!result.failures.isEmpty())
        MessageBox::warning(this, QString(), result.failures.join(QLatin1Char('\n')));
}

void OrvaneWidget::importConfig()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), tr(kJsonFilter));
    if (path.isEmpty())
        return;
    // No is the default button, so pressing Enter by habit changes nothing. The question comes
    // before a connection is made and before anything is written.
    if (MessageBox::warning(this, QString(),
                            tr("An existing configuration will be replaced or deleted. "
                                           "Are you sure you want to continue?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString cause;
    qz_redis_context *redis = workerConnection(&cause);
    if (!redis) {
        MessageBox::warning(this, QString(), tr("Failed to connect redis cause:%1").arg(cause));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const QVector<int> checked = checkedBackupGroups();
    const QString domain = currentCtiDomain();
    const bool cleanFirst = m_uiImportExport->checkBox_io_import_before_clean->isChecked();
    // Declared outside the lambda because its status is needed after the run, to tell a refused
    // file from an import that went wrong.
    BackupFile::Reader file;
    WorkProgress progress;
    Backup::ImportResult result;
    ProgressRunner::run(this, tr("Importing %1").arg(name), tr("%1 of %2 fields"), &progress, [&] {
        // open() checks the whole file before the first table is written, so a broken file or one
        // of another version changes nothing in Redis. That check can take long for a large file,
        // hence the look at the cancel flag before the import starts.
        if (file.open(path) == BackupFile::Reader::Ok && !progress.isCancelled())
            result = Backup::importTables(redis, file, checked, domain, cleanFirst, &progress);
    });
    qz_redis_free(redis);
    // Looked at before result, which is still empty for a refused file and could not tell the
    // reason.
    switch (file.status()) {
    case BackupFile::Reader::NotParsed:
        MessageBox::warning(this, QString(), tr("load json file failed"));
        return;
    case BackupFile::Reader::VersionMismatch:
        MessageBox::warning(this, QString(), tr("Version mismatch"));
        return;
    case BackupFile::Reader::Ok:
        break;
    }

    int tables = 0;
    int64_t fields = 0;
    QStringList lines;
    for (const Backup::TableImport &table : result.tables) {
        // A deleted table counts as well, since the stored data changed. Absent, failed and
        // cancelled ones stay out of both sums but still get their line: one replaced, one deleted
        // and one failed table give a count of 2 and three lines.
        if (table.outcome == Backup::TableImport::Replaced || table.outcome == Backup::TableImport::Merged
            || table.outcome == Backup::TableImport::Deleted) {
            ++tables;
            fields += table.written;
        }
        lines << tableLine(table);
    }
    // Done for complete, partial and cancelled imports alike, because tables written before a
    // failure or a cancel stay written.
    reload();
    const QString summary = tr("imported %1 tables, %2 fields from %3").arg(number(tables), number(fields), name);
    // complete() decides first; the cancelled flag matters only for an import that left something
    // out.
    if (result.complete()) {
        showIoStatus(summary);
        ActionReport::done(tr("imported %n tables from %1", nullptr, int(tables)).arg(name));
        return;
    }
    if (result.cancelled) {
        showIoStatus(tr("import cancelled: ") + summary);
        MessageBox::information(this, QString(), tr("Import cancelled.") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
        return;
    }
    showIoStatus(tr("import incomplete: ") + summary);
    MessageBox::warning(this, QString(), tr("The import did not write everything.") + QLatin1Char('\n')
                                             + lines.join(QLatin1Char('\n')));
}

void OrvaneWidget::importPhoneAttribution()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), tr("text file(*.txt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString cause;
    qz_redis_context *redis = workerConnection(&cause);
    if (!redis) {
        MessageBox::warning(this, QString(), tr("Failed to connect redis cause:%1").arg(cause));
        return;
    }
    WorkProgress progress;
    Backup::AttributionResult result;
    // The bar counts bytes of input and not entries, because the number of entries is known only
    // once the file has been read to its end.
    ProgressRunner::run(this, tr("Importing %1").arg(QFileInfo(path).fileName()), tr("%1 of %2 bytes"), &progress,
                        [&] { result = Backup::importAttribution(redis, file, &progress); });
    qz_redis_free(redis);
    // entries counts the lines that have the right form, written those the server stored. Lines of
    // another form appear in neither number.
    const QString counts = tr("paragraph:%1 succeed:%2").arg(result.entries).arg(result.written);
    // Entries stored before the cancel stay stored; the counts say how many, and no warning about
    // the difference follows.
    if (result.cancelled) {
        showIoStatus(tr("cancelled: ") + counts);
        return;
    }
    showIoStatus(counts);
    // Equal counts, 0 and 0 included, are reported as done. With 1000 entries and 990 stored the
    // warning below speaks of 10 and gives the cause.
    if (result.written == result.entries)
        ActionReport::done(tr("imported %n entries from %1", nullptr, int(result.written)).arg(QFileInfo(path).fileName()));
    if (result.written != result.entries)
        MessageBox::warning(this, QString(),
                            counts + QLatin1Char('\n')
                                + tr("%n entries not stored: %1", nullptr, int(result.entries - result.written)).arg(result.cause));
}

void OrvaneWidget::exportDialplan()
{
    // The name field decides what is exported, not the selection in the list; when the field is
    // not found the name counts as empty and the export ends with the warning.
    auto *nameEdit = ui->page_dialplan_extension->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name"));
    const QString name = nameEdit ? nameEdit->text() : QString();
    if (name.isEmpty()) {
        MessageBox::warning(this, QString(), tr("请先选择要导出的拨号方案"));
        return;
    }
    const QString path = FileDialog::getSaveFileName(this, QString(), name + QStringLiteral(".json"), tr(kJsonFilter));
    if (path.isEmpty())
        return;

    // The selected extension under its stored name's bytes; a typed name as text.
    QByteArray field = name.toUtf8();
    if (auto *list = ui->page_dialplan_extension->findChild<QListView *>(QStringLiteral("listView_Dialplan_Extension_Name"))) {
        const QModelIndex current = list->currentIndex();
        // The row's bytes are used only while it shows the very name in the field. A stored name
        // that is not valid UTF-8 would not survive the way through QString, and the lookup would
        // then miss it.
        if (current.isValid() && current.data(Qt::DisplayRole).toString() == name)
            field = current.data(KeyModel::NameBytesRole).toByteArray();
    }
    // The extensions of a domain are fields of one key, with the domain behind the @;
    // importDialplan builds the same key.
    StoredField stored("cti_dialplan_extension@" + currentCtiDomain().toUtf8(), field);
    // The file holds the stored text as it is; a zero byte cannot travel in it.
    if (stored.read(StoredField::Text) != StoredField::Loaded || stored.bytes().contains('\0') || field.contains('\0')) {
        MessageBox::warning(this, QString(), tr("export cti_dialplan_extension failed"));
        return;
    }
    // Builds the shape importDialplan reads back: version 2 and one table, here with a single
    // field.
    qz_json_value *document = qz_json_value_init_object();
    qz_json_object *root = qz_json_value_get_object(document);
    qz_json_object_set_number(root, "version", 2);
    qz_json_value *extensions = qz_json_value_init_object();
    // These pointers end at the first zero byte, so a name or text that contains one would be cut
    // short; both were checked for that above.
    qz_json_object_set_string(qz_json_value_get_object(extensions), field.constData(), stored.bytes().constData());
    qz_json_object_set_value(root, "cti_dialplan_extension", extensions);
    if (qz_json_serialize_to_file_pretty(document, QFile::encodeName(path).constData()) != 0)
        MessageBox::warning(this, QString(), tr("Failed to write %1").arg(path));
    else
        ActionReport::done(tr("exported %1 to %2").arg(stored.displayName(), QFileInfo(path).fileName()));
    qz_json_value_free(document);
}

void OrvaneWidget::importDialplan()
{
    const QString path = FileDialog::getOpenFileName(this, QString(), QString(), tr(kJsonFilter));
    if (path.isEmpty())
        return;
    // extensions and text below point into this document, so it must be freed on each way out, but
    // only after their last use.
    qz_json_value *document = qz_json_parse_file(QFile::encodeName(path).constData());
    QString refusal;
    const qz_json_object *extensions = nullptr;
    // Also takes the null of a failed parse, which it answers with NotParsed, so no separate test
    // is needed here.
    switch (Backup::checkDocument(document)) {
    case Backup::Check::NotParsed:
        refusal = tr("读取文件失败");
        break;
    case Backup::Check::VersionMismatch:
        refusal = tr("版本不匹配");
        break;
    case Backup::Check::Ok:
        // A document of the right version may still lack this table; that is refused as a wrong
        // format and not as a wrong version.
        extensions = qz_json_object_get_object(qz_json_value_get_object(document), "cti_dialplan_extension");
        if (!extensions)
            refusal = tr("格式不正确");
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
    const QString name = InputDialog::getItem(this, QString(), tr("请选择要导入的名字："), names, 0, false, &ok);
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
    // Copied because text points into the document, which is freed on the next line.
    const QByteArray imported(text);
    qz_json_value_free(document);
    StoredField stored("cti_dialplan_extension@" + currentCtiDomain().toUtf8(), field);
    // The stored text decides what happens next: a missing extension is written at once, one equal
    // to the file's also without a question, and a different one only after a Yes.
    const StoredField::State state = stored.read(StoredField::Text);
    // Without an answer from the server it is unknown whether an extension would be overwritten,
    // so the import stops before the question.
    if (state == StoredField::Unreachable) {
        MessageBox::warning(this, QString(), tr("Failed to read redis cause:") + stored.cause());
        return;
    }
    // An extension of that name is replaced only when the user says so.
    if (state != StoredField::Missing && stored.bytes() != imported
        && MessageBox::question(this, QString(),
                                tr("%1 exists. Replace it with the one in the file?").arg(stored.displayName()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // Any other answer ends the import here, so the report and the refresh of the page follow only
    // a text that was stored.
    if (writeDocument(stored, imported, this) != DocumentWrite::Stored)
        return;
    ActionReport::done(tr("imported %1 from %2").arg(stored.displayName(), QFileInfo(path).fileName()));

    QWidget *page = ui->page_dialplan_extension;
    if (auto *list = page->findChild<QListView *>(QStringLiteral("listView_Dialplan_Extension_Name"))) {
        // Read again so that an extension the import has added can show up in the list.
        if (auto *keys = qobject_cast<KeyModel *>(list->model()))
            keys->reload();
    }
    if (auto *tree = page->findChild<QTreeView *>(QStringLiteral("treeView_Dialplan_Extension"))) {
        if (auto *model = qobject_cast<DialplanExtensionModel *>(tree->model()))
            model->loadExtension(QString(), QString());
    }
    if (auto *nameEdit = page->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name")))
        nameEdit->setText(name);
    // Comes last because it gets no argument: by now the list is reloaded and the name field holds
    // the imported name.
    findDialplanExtension();
}
