// The audio page: the prompt library of the current CTI domain as a tree of
// folders and files ("cti_audiofile_info@" + domain), the prompts' samples
// ("cti_audiofile_data@" + domain), upload with conversion to 8 kHz mono,
// listening and the change notice. Files are converted on a worker thread
// behind a progress dialog with Cancel.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_AudioFilePage.h"

#include "ActionReport.h"
#include "AudioNames.h"
#include "AudioWav.h"
#include "ConfigStore.h"
#include "FileDialog.h"
#include "InputDialog.h"
#include "MessageBox.h"
#include "StoredField.h"
#include "Play.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"
#include "qz_util.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QStandardItemModel>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>

namespace {

// Compared with the "type" member of stored entries in addEntry and delAudioFile. The JSON texts
// built in addAudioFile and addAudioFileDir spell the same two words out, so a change here has to
// be made there too.
const QString kTypeFile = QStringLiteral("file");
const QString kTypeFolder = QStringLiteral("folder");

// Item data of column 0: 0 for a folder, 1 for a file.
constexpr int kKindRole = Qt::UserRole + 1;
// An item without kind data also reads as 0 through toInt(), so isFolder takes it for a folder.
// For this reason the kind is always asked of the column-0 item, the one that row() marks.
constexpr int kFolder = 0;
constexpr int kFile = 1;

// Stored prompts: silence below this amplitude, voice at least this long.
constexpr int kTrimThreshold = 100;
// At kTelephonyRate 20 ms are 160 samples.
constexpr int kTrimMinMs = 20;

// The largest value the server stores when its own limit cannot be read
// (Redis' default proto-max-bulk-len).
constexpr quint64 kDefaultMaxBulk = quint64(512) << 20;

// A conversion shows its progress dialog when it runs longer than this.
constexpr int kProgressDelayMs = 400;

// The translation context of the page's own texts.
class AudioText
{
    // Gives the free functions below a static tr() in the "AudioFilePage" context. The
    // OrvaneWidget methods use their own tr(), so moving a text between the two changes the
    // context its translation is looked up in.
    Q_DECLARE_TR_FUNCTIONS(AudioFilePage)
};

QString now()
{
    // Local time to the second. The same text goes into the stored entry and into the new row, so
    // a row added by hand shows what a reload would show.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QStandardItem *cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    // pathOf builds the hash field from the item texts, so a name edited in place would no longer
    // lead to its stored entry.
    item->setEditable(false);
    return item;
}

// A folder or file row: name (with its icon and kind), date, size.
QList<QStandardItem *> row(const QString &name, int kind, const QString &date, const QString &size)
{
    // Only the name cell carries the kind; the date and size cells are plain text.
    QStandardItem *nameItem = cell(name);
    const QStyle *style = QApplication::style();
    nameItem->setIcon(style->standardIcon(kind == kFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    nameItem->setData(kind, kKindRole);
    return {nameItem, cell(date), cell(size)};
}

QStandardItem *parentOf(QStandardItemModel *model, QStandardItem *item)
{
    // A top-level item has no parent() in QStandardItem, so the invisible root stands in and the
    // caller can remove rows at any depth.
    return item && item->parent() ? item->parent() : model->invisibleRootItem();
}

// The column-0 item of index's row, or none.
QStandardItem *nameItemOf(QStandardItemModel *model, const QModelIndex &index)
{
    // The current index may lie in the date or size column; moving to column 0 of the same row
    // reaches the cell that has the kind and the children.
    return index.isValid() ? model->itemFromIndex(index.sibling(index.row(), 0)) : nullptr;
}

bool isFolder(const QStandardItem *item)
{
    // A null item is not a folder, so callers that act on files have to test for null separately.
    return item && item->data(kKindRole).toInt() == kFolder;
}

// The column-0 texts from the top level down to item, joined by "/".
QString pathOf(const QStandardItem *item)
{
    QStringList names;
    // The walk ends at the top level, where parent() is null. For c.wav in folder b in folder a it
    // prepends "c.wav", "b", "a" and gives "a/b/c.wav", which is the field name in both hashes.
    for (; item; item = item->parent())
        names.prepend(item->text());
    return names.join(QLatin1Char('/'));
}

// The nearest folder at or above item; none for the top level.
QStandardItem *folderOf(QStandardItem *item)
{
    // For the file "a/b.wav" this stops at "a", so new entries land beside a selected file. A file
    // at the top level runs out of parents and gives null.
    while (item && !isFolder(item))
        item = item->parent();
    return item;
}

QString memberText(const qz_json_object *object, const char *name)
{
    const qz_json_value *value = qz_json_object_get_value(object, name);
    if (!value)
        return QString();
    // addAudioFile writes filesize as a quoted string, which is returned as it stands; the
    // branches below take entries that hold it as a number.
    if (const char *text = qz_json_value_get_string(value))
        return QString::fromUtf8(text);
    if (qz_json_value_get_type(value) == QZ_JSON_INTEGER)
        return QString::number(qz_json_value_get_integer(value));
    // Format 'f' with no decimals keeps large sizes readable: 1234567 stays "1234567", where the
    // default format would give "1.23457e+06".
    if (qz_json_value_get_type(value) == QZ_JSON_NUMBER)
        return QString::number(qz_json_value_get_number(value), 'f', 0);
    return QString();
}

// Adds one entry of the info hash to the tree: the folders on its path are
// found or made, and a file gets its own row (even beside one of the same name).
void addEntry(QStandardItemModel *model, const QString &type, const QString &path, const QString &date,
              const QString &size)
{
    QStandardItem *parent = model->invisibleRootItem();
    // "a/b/c.wav" of type file becomes the segments a, b and c.wav: the first two are found or
    // made as folders, the last becomes a file row. The entries can therefore come in any order, a
    // file before the folder that holds it.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (!last || type == kTypeFolder) {
            QStandardItem *found = nullptr;
            for (int r = 0; r < parent->rowCount() && !found; ++r) {
                QStandardItem *child = parent->child(r, 0);
                if (child && child->text() == segment)
                    found = child;
            }
            // A folder made on the way to an earlier entry starts with an empty date and gets one
            // here when its own entry comes later.
            if (found) {
                if (QStandardItem *dateItem = parent->child(found->row(), 1))
                    dateItem->setText(date);
                else
                    parent->setChild(found->row(), 1, cell(date));
                parent = found;
            } else {
                // A middle segment is known only from the path of something below it, so its date
                // stays empty; the last segment is the entry itself and brings its own.
                const QList<QStandardItem *> items = row(segment, kFolder, last ? date : QString(), QString());
                parent->appendRow(items);
                parent = items.first();
            }
        } else if (type == kTypeFile && !segment.isEmpty()) {
            parent->appendRow(row(segment, kFile, date, size));
        }
    }
}

// The domain is asked for on each call, so the key follows the domain that is set at that moment.
// Both hashes use the prompt's path as the field, which ties an entry to its samples.
QByteArray infoKey()
{
    return "cti_audiofile_info@" + ConfigStore::ctiDomain().toUtf8();
}

QByteArray dataKey()
{
    return "cti_audiofile_data@" + ConfigStore::ctiDomain().toUtf8();
}

// Creates the info entry of path, only when no entry of that name exists
// (checked and written in one step on the server); false after the warning
// otherwise.
bool createInfo(QWidget *parent, StoredField &info, const QString &json)
{
    // Folders and files share the one info hash, so a new file also collides with a folder of
    // exactly the same path, and the warning is the same for both.
    switch (info.write(json.toUtf8())) {
    case StoredField::Stored:
        return true;
    case StoredField::Changed:
        MessageBox::warning(parent, QString(), AudioText::tr("The same name directory exists!"));
        return false;
    case StoredField::Failed:
        break;
    }
    MessageBox::warning(parent, QString(), info.writeFailure());
    return false;
}

// Both callers leave on an empty name before they come here, so an empty input closes without a
// warning.
bool nameIsValid(QWidget *parent, const QString &name)
{
    if (audioNameValid(name))
        return true;
    MessageBox::warning(parent, QString(), audioNameShown(name) + AudioText::tr(" exist illegal character"));
    return false;
}

// The server's proto-max-bulk-len: the largest value it stores. The default
// when the setting cannot be read.
quint64 serverMaxBulk()
{
    qz_redis_context *context = qz_redis_default();
    // CONFIG GET answers with an array of the setting's name and its value, hence the test for two
    // elements and the use of the second. An error or an empty array keeps the default.
    redisReply *reply = qz_redis_command(context, "CONFIG GET proto-max-bulk-len");
    quint64 limit = kDefaultMaxBulk;
    if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2
        && reply->element[1]->type == REDIS_REPLY_STRING) {
        bool ok = false;
        // The number arrives as text; text that does not parse, or 0, leaves the default of
        // 536870912 bytes, which is 268435456 samples or about 9.3 hours of prompt.
        const quint64 value = QByteArray(reply->element[1]->str, int(reply->element[1]->len)).toULongLong(&ok);
        if (ok && value > 0)
            limit = value;
    }
    qz_redis_free_reply(context, reply);
    return limit;
}

// Why a file was refused, for the line under "Failed to format file!".
QString refusalText(const WavStatus &status, quint64 limit)
{
    const WavFormat &format = status.format;
    // There is no default label, so a compiler that checks enum switches can point out a WavError
    // added later without a text. None and Cancelled fall out to the empty string; addAudioFile
    // handles a cancelled conversion before it asks for a text.
    switch (status.error) {
    case WavError::None:
    case WavError::Cancelled:
        break;
    case WavError::Open:
        return AudioText::tr("The file cannot be read.");
    case WavError::NotWav:
        return AudioText::tr("It is not a WAV file.");
    case WavError::Truncated:
        return AudioText::tr("The header ends early.");
    case WavError::NoFormat:
        return AudioText::tr("The format chunk is missing or too short.");
    case WavError::NoData:
        return AudioText::tr("There is no data chunk.");
    case WavError::Compressed:
        // Tag 65534 only says that the real format is in the sub-format, so that number is the one
        // shown.
        if (format.formatTag == WAV_FORMAT_EXTENSIBLE)
            return AudioText::tr("Compressed format (tag 65534, sub-format %1) is not supported.")
                .arg(format.subFormat);
        return AudioText::tr("Compressed format (tag %1) is not supported.").arg(format.formatTag);
    case WavError::SampleSize:
        return AudioText::tr("%1-bit samples of format tag %2 are not supported.")
            .arg(format.bitsPerSample)
            .arg(format.formatTag);
    case WavError::NoChannels:
        return AudioText::tr("The file declares no channels.");
    case WavError::Rate:
        return AudioText::tr("The sample rate %1 Hz is not supported.").arg(format.sampleRate);
    case WavError::TooLarge:
        // resultBytes is the size before silence is trimmed, so a file can be refused here
        // although its voice part alone would fit the limit.
        return AudioText::tr("The converted prompt would be %1 bytes; the server stores at most %2 bytes.")
            .arg(status.resultBytes)
            .arg(limit);
    }
    return QString();
}

// Shared between the converting thread and the progress dialog.
struct ConversionProgress {
    // Atomic because the worker writes done and total while the timer on the GUI thread reads
    // them; cancel travels the other way.
    std::atomic<quint64> done{0};
    std::atomic<quint64> total{0};
    std::atomic<bool> cancel{false};
};

// Runs on the worker thread, so it may touch the atomics but no widget. It is called after each
// block, so a Cancel takes effect at the end of the block being converted.
bool reportProgress(void *context, uint64_t done, uint64_t total)
{
    auto *progress = static_cast<ConversionProgress *>(context);
    // Stored before total: the timer reads total first, and once it sees a total above 0 a
    // matching or newer done is already there.
    progress->done = done;
    progress->total = total;
    return !progress->cancel;
}

// Converts and trims file on a worker thread while the GUI thread runs a
// local event loop: for kProgressDelayMs without user input (a short
// conversion shows nothing and cannot be interfered with), then with a
// window-modal progress dialog with Cancel. Gives the trimmed samples as
// offset and count.
bool convertFile(QWidget *parent, const QString &file, quint64 limit, std::vector<int16_t> *samples,
                 size_t *offset, size_t *count, WavStatus *status)
{
    // The worker uses this object, the options, the path and ok by reference from this stack
    // frame, so the function must not return before worker->wait() has.
    ConversionProgress progress;
    WavLoadOptions options;
    options.maxResultBytes = limit;
    options.progress = reportProgress;
    options.progressContext = &progress;
    // fopen takes bytes in the system's file name encoding. The array is a named variable so that
    // constData() stays valid while the worker runs.
    const QByteArray path = QFile::encodeName(file);
    bool ok = false;
    QThread *worker = QThread::create([&] {
        ok = wavLoadTelephony(path.constData(), samples, status, &options);
        // Trimming runs on the worker as well, so a long prompt does not hold up the GUI. The
        // vector keeps its full length; the voice part is the count samples from offset on.
        if (ok) {
            *count = samples->size();
            *offset = trimSilence(samples->data(), count, kTrimThreshold, kTrimMinMs, kTelephonyRate);
        }
    });

    QProgressDialog dialog(AudioText::tr("Converting %1 ...").arg(QFileInfo(file).fileName()), AudioText::tr("Cancel"),
                           0, 1000, parent);
    dialog.setObjectName(QStringLiteral("progressDialog_audiofile"));
    dialog.setWindowModality(Qt::WindowModal);
    // With auto close or auto reset the dialog would vanish when the bar reaches 1000, while the
    // worker may still be trimming.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.reset();  // shown only when asked below
    QObject::connect(&dialog, &QProgressDialog::canceled, [&progress] { progress.cancel = true; });
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // After a Cancel the bar is left alone, because a further setValue could bring the hidden
        // dialog back while the worker finishes its block.
        if (dialog.wasCanceled()) {
            progress.cancel = true;
            return;
        }
        const quint64 total = progress.total;
        // total is 0 until the first block has been reported, and this guards the division. With
        // 300000 of 1200000 bytes read the bar is set to 250 of 1000.
        if (total > 0)
            dialog.setValue(int(progress.done * 1000 / total));
    });
    QEventLoop loop;
    // The signal comes from the worker thread and the loop lives on this one, so quit() is queued.
    // A worker that ends before exec() is entered, or between the two exec() calls, still ends the
    // loop that runs next.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer moment;
    // Single shot, so that it can end the first, silent wait but not the second one with the
    // dialog.
    moment.setSingleShot(true);
    QObject::connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
    worker->start();
    moment.start(kProgressDelayMs);
    // Excluded input is not discarded but kept for later, so clicks made during a short conversion
    // arrive once it is over.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!worker->isFinished()) {
        dialog.setValue(0);
        dialog.show();
        tick.start();
        loop.exec();
    }
    // finished is emitted shortly before the thread has really ended, and a QThread must not be
    // deleted while it runs. Only after wait() may ok, samples, offset, count and status be read
    // here.
    worker->wait();
    delete worker;
    return ok;
}

// The player of the prompt that is playing (one at a time), or none.
Play *currentPlayer(QWidget *window)
{
    // The object name is what marks a player as the current one; clearing it takes the player out
    // of this search although it is still a child of the window.
    return window->findChild<Play *>(QStringLiteral("player_audiofile"), Qt::FindDirectChildrenOnly);
}

// Plays data on a new player that shows its state on the page and goes
// when the prompt has been played, stopped or has failed. A prompt that is
// playing is stopped first.
void startPlayer(QWidget *window, Ui_AudioFilePage *ui, const QString &path, const char *data, size_t bytes)
{
    if (Play *playing = currentPlayer(window)) {
        // The name goes before stop(), so the old player's finish handler sees that it is no
        // longer current and leaves the label and the button to the new one.
        playing->setObjectName(QString());
        playing->stop();
    }
    // The player takes a count of 16-bit samples, so an odd last byte is dropped: 5 bytes give 2
    // samples. The count is capped to fit an int.
    auto *player = new Play(data, int(qMin<size_t>(bytes / 2, size_t(INT_MAX))), window);
    if (!player->hasOutput()) {
        // Nothing is connected and nothing has started yet, so the player can be deleted directly
        // instead of through deleteLater().
        delete player;
        MessageBox::warning(window, QString(), AudioText::tr("No audio output plays 8 kHz mono 16-bit samples."));
        return;
    }
    player->setObjectName(QStringLiteral("player_audiofile"));
    QLabel *label = ui->label_audiofile_status;
    QToolButton *stop = ui->toolButton_stop_audiofile;
    QObject::connect(player, &Play::failed, label, [label, path] {
        label->setText(AudioText::tr("Playing %1 stopped: the audio output failed.").arg(path));
    });
    QObject::connect(player, &Play::finish, player, [player, label, stop, path] {
        // Only the current player owns the state shown.
        if (player->objectName() == QLatin1String("player_audiofile")) {
            // The label is cleared only while it still shows this prompt as playing, so the text
            // of the failed handler, or of an upload stored meanwhile, stays.
            if (label->text() == AudioText::tr("Playing %1").arg(path))
                label->setText(QString());
            stop->setEnabled(false);
        }
        // deleteLater() leaves the object in place until control is back in the event loop;
        // without its name currentPlayer no longer finds it in that time. A direct delete would
        // destroy the player inside its own signal.
        player->setObjectName(QString());
        player->deleteLater();
    });
    // Label and button are set before start(), so a failure or finish signalled during start() has
    // the last word.
    label->setText(AudioText::tr("Playing %1").arg(path));
    stop->setEnabled(true);
    player->start();
}

} // namespace

void OrvaneWidget::setupAudioFilePage()
{
    m_uiAudioFile.reset(new Ui::AudioFilePage);
    m_uiAudioFile->setupUi(ui->page_audiofile);
    // The model must exist and be set on the view before loadAudioFiles at the end, which fills
    // the one and expands the other.
    m_audioFileModel = new QStandardItemModel(this);
    m_uiAudioFile->treeView_audiofile->setModel(m_audioFileModel);
    m_uiAudioFile->treeView_audiofile->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(m_uiAudioFile->toolButton_add_audiofile_dir, &QToolButton::clicked, this, &OrvaneWidget::addAudioFileDir);
    connect(m_uiAudioFile->toolButton_add_audiofile_file, &QToolButton::clicked, this, &OrvaneWidget::addAudioFile);
    connect(m_uiAudioFile->toolButton_del_audiofile, &QToolButton::clicked, this, &OrvaneWidget::delAudioFile);
    connect(m_uiAudioFile->toolButton_play_audiofile, &QToolButton::clicked, this, &OrvaneWidget::playAudioFile);
    connect(m_uiAudioFile->toolButton_update_audiofile, &QToolButton::clicked, this, &OrvaneWidget::updateAudioFile);
    // Only asks the player to stop; the label and this button are put back by the finish handler
    // in startPlayer.
    connect(m_uiAudioFile->toolButton_stop_audiofile, &QToolButton::clicked, this, [this] {
        if (Play *playing = currentPlayer(this))
            playing->stop();
    });

    loadAudioFiles();
}

void OrvaneWidget::loadAudioFiles()
{
    // clear() removes the header labels along with the rows, so they are set again on every load.
    m_audioFileModel->clear();
    m_audioFileModel->setHorizontalHeaderLabels(
        {tr("filename"), tr("filemtime"), tr("filesize")});

    qz_json_value *reply =
        qz_redis_command_json("HGETALL cti_audiofile_info@%s", ConfigStore::ctiDomain().toUtf8().constData());
    // Without an object in the reply, as after a failed read, the tree stays empty under its
    // headers and no message is shown.
    if (const qz_json_object *entries = qz_json_value_get_object(reply)) {
        const size_t count = qz_json_object_get_count(entries);
        for (size_t i = 0; i < count; ++i) {
            const qz_json_object *entry = qz_json_value_get_object(qz_json_object_get_value_at(entries, i));
            const char *path = qz_json_object_get_name(entries, i);
            const char *type = qz_json_object_get_string(entry, "type");
            const char *date = qz_json_object_get_string(entry, "filemtime");
            // An entry needs a path, a type and a date to be shown. The size may be missing, as it
            // is for folders.
            if (!path || !type || !date)
                continue;
            addEntry(m_audioFileModel, QString::fromUtf8(type), QString::fromUtf8(path), QString::fromUtf8(date),
                     memberText(entry, "filesize"));
        }
    }
    // The names and strings taken from the reply belong to it, so it is freed only after addEntry
    // has received its QString copies.
    qz_json_value_free(reply);
    m_uiAudioFile->treeView_audiofile->expandAll();
}

void OrvaneWidget::addAudioFileDir()
{
    bool ok = false;
    const QString name = InputDialog::getText(this, QString(), tr("please input dir name:"),
                                              QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty() || !nameIsValid(this, name))
        return;

    QTreeView *view = m_uiAudioFile->treeView_audiofile;
    QStandardItem *folder = folderOf(nameItemOf(m_audioFileModel, view->currentIndex()));
    // With "a/b.wav" selected and the name "new" the path is "a/new"; with nothing selected it is
    // "new" at the top level.
    const QString path = folder ? pathOf(folder) + QLatin1Char('/') + name : name;
    const QString date = now();
    // The date holds only digits, dashes, colons and a space, so it needs no JSON escaping. The
    // name is not part of the JSON; it is the hash field.
    const QString json = QStringLiteral("{\"type\":\"folder\",\"filemtime\":\"%1\"}").arg(date);
    StoredField info(infoKey(), path.toUtf8());
    // The server comes first: the row is added only once the entry is stored, so a refused name
    // leaves the tree as it was.
    if (!createInfo(this, info, json))
        return;

    const QList<QStandardItem *> items = row(name, kFolder, date, QString());
    (folder ? folder : m_audioFileModel->invisibleRootItem())->appendRow(items);
    // The item has a valid index only after it was appended to the model.
    const QModelIndex added = items.first()->index();
    view->expand(added);
    view->setCurrentIndex(added);
    ActionReport::done(tr("added %1").arg(name));
}

void OrvaneWidget::addAudioFile()
{
    QTreeView *view = m_uiAudioFile->treeView_audiofile;
    QStandardItem *folder = folderOf(nameItemOf(m_audioFileModel, view->currentIndex()));
    const QString folderPath = folder ? pathOf(folder) + QLatin1Char('/') : QString();

    const QString file = FileDialog::getOpenFileName(this, QString(), QString(), tr("wave file(*.wav)"));
    if (file.isEmpty())
        return;
    QLabel *statusLabel = m_uiAudioFile->label_audiofile_status;
    // Read before the conversion, so that an oversized result is refused from the header alone,
    // before its samples are read; the same number appears in the refusal text.
    const quint64 limit = serverMaxBulk();
    std::vector<int16_t> samples;
    size_t offset = 0;
    size_t count = 0;
    WavStatus status;
    if (!convertFile(this, file, limit, &samples, &offset, &count, &status)) {
        if (status.error == WavError::Cancelled) {
            statusLabel->setText(tr("Conversion of %1 cancelled; nothing was stored.").arg(QFileInfo(file).fileName()));
            return;
        }
        MessageBox::warning(this, QString(), tr("Failed to format file!\n") + refusalText(status, limit));
        return;
    }

    bool ok = false;
    // Asked only after the conversion, so a refused file costs the user no typing. baseName()
    // stops at the first dot: "menu.en.wav" suggests "menu".
    const QString name = InputDialog::getText(this, tr("rename"), tr("file name:"),
                                              QLineEdit::Normal, QFileInfo(file).baseName(), &ok);
    if (!ok || name.isEmpty() || !nameIsValid(this, name))
        return;
    // The suffix is added here, which is why the suggested name comes without one.
    const QString key = folderPath + name + QStringLiteral(".wav");
    // Two bytes per kept sample, after trimming: 8000 samples, one second, give 16000. A file of
    // pure silence gives 0 and is stored as an empty prompt, which playAudioFile reports as such.
    const size_t bytes = count * 2;
    const QString date = now();
    const QString json =
        QStringLiteral("{\"type\":\"file\",\"filemtime\":\"%1\",\"filesize\":\"%2\"}").arg(date).arg(quint64(bytes));
    // The entry is written before the samples because creating it is what claims the name; a
    // second upload to the same path stops here and cannot overwrite the first one's samples.
    StoredField info(infoKey(), key.toUtf8());
    if (!createInfo(this, info, json))
        return;

    // The samples go under the name just taken; samples left there without
    // an entry (a failed upload of old) are replaced.
    StoredField data(dataKey(), key.toUtf8());
    // fromRawData does not copy, so samples must stay alive and unchanged until the last write
    // below. The second argument of the write is a readable form of the command, with the byte
    // count in place of the binary data.
    const QByteArray samplesBytes = QByteArray::fromRawData(reinterpret_cast<const char *>(samples.data() + offset),
                                                            int(bytes));
    StoredField::WriteResult written = data.write(samplesBytes, QByteArray("hset " + dataKey() + ' ' + key.toUtf8()
                                                                             + " <" + QByteArray::number(quint64(bytes))
                                                                             + " bytes>"));
    // One retry only: if the field changes again between adoptCurrent() and the second write, the
    // result is not Stored and the branch below takes the entry back.
    if (written == StoredField::Changed) {
        data.adoptCurrent();
        written = data.write(samplesBytes);
    }
    if (written != StoredField::Stored) {
        MessageBox::warning(this, QString(), data.writeFailure());
        // No entry without its samples.
        info.remove();
        return;
    }

    const QList<QStandardItem *> items = row(name + QStringLiteral(".wav"), kFile, date, QString::number(bytes));
    (folder ? folder : m_audioFileModel->invisibleRootItem())->appendRow(items);
    view->setCurrentIndex(items.first()->index());
    statusLabel->setText(tr("Stored %1 (%n bytes).", nullptr, int(bytes)).arg(key));
    ActionReport::done(tr("uploaded %1").arg(items.first()->text()));
}

void OrvaneWidget::delAudioFile()
{
    QStandardItem *item = nameItemOf(m_audioFileModel, m_uiAudioFile->treeView_audiofile->currentIndex());
    if (!item)
        return;
    const QString text = isFolder(item) ? tr("Are you sure you want to delete the folder %1 ?")
                                        : tr("Are you sure you want to delete the file %1 ?");
    if (MessageBox::warning(this, QString(), text.arg(item->text()), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // Taken before removeRow, which deletes the item together with everything below it.
    const QString path = pathOf(item);
    parentOf(m_audioFileModel, item)->removeRow(item->row());

    const QByteArray domain = ConfigStore::ctiDomain().toUtf8();
    // The hash is flat and knows no folders, so deleting one means going through all fields and
    // picking those below its path.
    qz_json_value *reply = qz_redis_command_json("HGETALL cti_audiofile_info@%s", domain.constData());
    // The slash keeps neighbours out: deleting "a" matches "a/x.wav" but not "ab/x.wav".
    const QString below = path + QLatin1Char('/');
    qz_redis_context *context = qz_redis_default();
    // Every delete must be answered; a missing answer leaves part of it stored.
    bool answered = qz_json_value_get_object(reply) != nullptr;
    if (const qz_json_object *entries = qz_json_value_get_object(reply)) {
        const size_t count = qz_json_object_get_count(entries);
        for (size_t i = 0; i < count; ++i) {
            const QString field = QString::fromUtf8(qz_json_object_get_name(entries, i));
            if (field != path && !field.startsWith(below))
                continue;
            const QByteArray fieldText = field.toUtf8();
            redisReply *deleted = qz_redis_command(context, " hdel cti_audiofile_info@%s %s", domain.constData(),
                                                   fieldText.constData());
            // One failed delete makes the result false for good, but the loop goes on, so as much
            // as possible is removed.
            answered = answered && deleted && deleted->type != REDIS_REPLY_ERROR;
            qz_redis_free_reply(context, deleted);
            const qz_json_object *entry = qz_json_value_get_object(qz_json_object_get_value_at(entries, i));
            const char *type = qz_json_object_get_string(entry, "type");
            // Folders have no samples, so the data hash is touched for files only.
            if (type && kTypeFile == QLatin1String(type)) {
                deleted = qz_redis_command(context, " hdel cti_audiofile_data@%s %s", domain.constData(),
                                           fieldText.constData());
                answered = answered && deleted && deleted->type != REDIS_REPLY_ERROR;
                qz_redis_free_reply(context, deleted);
            }
        }
    }
    qz_json_value_free(reply);
    if (answered) {
        ActionReport::done(tr("deleted %1").arg(path));
        return;
    }
    char cause[1024] = {};
    MessageBox::warning(this, QString(),
                        tr("%1 was not deleted completely: %2").arg(path, QString::fromUtf8(qz_redis_last_error(context, cause))));
    // The row was removed before the server was asked; reading the tree again brings back what is
    // still stored.
    loadAudioFiles();
}

void OrvaneWidget::playAudioFile()
{
    QStandardItem *item = nameItemOf(m_audioFileModel, m_uiAudioFile->treeView_audiofile->currentIndex());
    if (!item || isFolder(item))
        return;
    StoredField data(dataKey(), pathOf(item).toUtf8());
    switch (data.read(StoredField::Text)) {
    case StoredField::Loaded:
        // Fewer than two bytes hold no whole sample. An empty value is a normal result of
        // uploading silence, so it gets an information box and not the error given for a missing
        // field.
        if (data.bytes().size() < 2)
            MessageBox::information(this, QString(),
                                    tr("The prompt %1 is empty (it held only silence): there is nothing to play.")
                                        .arg(pathOf(item)));
        else
            startPlayer(this, m_uiAudioFile.data(), pathOf(item), data.bytes().constData(), size_t(data.bytes().size()));
        break;
    case StoredField::Missing:
        MessageBox::warning(this, QString(), tr("data error!"));
        break;
    // Covers the read results other than Loaded and Missing; the cause is added when there is one.
    default:
        MessageBox::warning(this, QString(),
                            data.cause().isEmpty() ? tr("read redis failed!")
                                                   : tr("read redis failed! cause:") + data.cause());
        break;
    }
}

void OrvaneWidget::updateAudioFile()
{
    QStandardItem *item = nameItemOf(m_audioFileModel, m_uiAudioFile->treeView_audiofile->currentIndex());
    // With a folder or nothing selected the key is empty, and the notice goes out without naming a
    // prompt.
    const QString key = item && !isFolder(item) ? pathOf(item) : QString();
    publishConfigChange(QStringLiteral("cti_audiofile"), key);
}
