/*
 * Turns a typed number, or a text file with one number per line, into Redis commands and sends
 * them as one pipeline. accept() drives the work: numbersFor() expands the input, commandsFor()
 * formats a command for each number, and the replies decide whether the dialog closes. The payload
 * is the bare number or a JSON entry built from entryTemplate(), depending on the mode and on the
 * variable rows. The constructor settles the mode and the target key that the later steps rely on.
 */
#include "TestAutoDialDialog.h"
#include "ui_TestAutoDialDialog.h"

#include "FileDialog.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "qz_redis.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidgetItem>

#include <vector>

namespace {

const QString kSetPrefix = QStringLiteral("set:");

QString currentCtiDomain()
{
    const OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->ctiDomain() : QString();
}

// A protocol text from qz_redis_format_command; empty when it could not be formatted.
QByteArray takeCommand(char *text, int length)
{
    // The text is copied before it is freed, so callers hold only the QByteArray. A null text or a
    // length of zero or less gives an empty result.
    QByteArray command;
    if (text && length > 0)
        command = QByteArray(text, length);
    if (text)
        qz_redis_free_command(text);
    return command;
}

}  // namespace

TestAutoDialDialog::TestAutoDialDialog(int mode, const QString &target, QWidget *parent)
    : QDialog(parent), ui(new Ui::TestAutoDialDialog), m_mode(mode), m_target(target)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The prefix selects the command and is not part of the key: "set:abc" leaves the key "abc"
    // and makes commandsFor() use sadd, while plain "abc" uses lpush.
    if (m_target.startsWith(kSetPrefix)) {
        m_setTarget = true;
        m_target.remove(0, kSetPrefix.size());
    }

    if (m_mode == ScheduleMode) {
        const QDateTime now = QDateTime::currentDateTime();
        ui->dateTimeEdit_score->setDateTime(now);
        // The entry expires by default one hour, 3600 seconds, after the scheduled time.
        ui->dateTimeEdit_expires->setDateTime(now.addSecs(3600));
    } else {
        ui->frame_schedule->hide();
    }
}

TestAutoDialDialog::~TestAutoDialDialog() = default;

void TestAutoDialDialog::addVariable()
{
    auto *item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    ui->treeWidget->addTopLevelItem(item);
    ui->treeWidget->setCurrentItem(item);
    ui->treeWidget->editItem(item, 0);
}

void TestAutoDialDialog::delVariable()
{
    QTreeWidgetItem *item = ui->treeWidget->currentItem();
    if (!item)
        return;
    // takeTopLevelItem() hands ownership of the row to the caller, so it has to be deleted here.
    delete ui->treeWidget->takeTopLevelItem(ui->treeWidget->indexOfTopLevelItem(item));
}

void TestAutoDialDialog::importNumber()
{
    const QString name =
        FileDialog::getOpenFileName(this, QString(), QString(), tr("text file (*.txt)"));
    if (!name.isEmpty())
        ui->lineEdit_number->setText(name);
}

QStringList TestAutoDialDialog::numbersFor(const QString &text)
{
    QStringList numbers;
    // Text that names no existing path is itself the single number. A path that exists but can't
    // be opened gives an empty list, which makes accept() return to the field.
    if (!QFileInfo::exists(text)) {
        numbers.append(text);
        return numbers;
    }
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly))
        return numbers;
    for (;;) {
        QByteArray line = file.readLine();
        // readLine() keeps the line break, so a blank line arrives as "\n" and doesn't end the
        // loop. Only the end of the file or a read error gives an empty array.
        if (line.isEmpty())
            break;
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
        numbers.append(QString::fromUtf8(line).trimmed());
    }
    return numbers;
}

qz_json_value *TestAutoDialDialog::entryTemplate() const
{
    const int rows = ui->treeWidget->topLevelItemCount();
    // Null tells commandsFor() to send bare numbers. Schedule mode gets an object even without
    // rows, because it carries the expiry and the target. The caller owns the returned value.
    if (m_mode != ScheduleMode && rows == 0)
        return nullptr;

    qz_json_value *entry = qz_json_value_init_object();
    qz_json_object *object = qz_json_value_get_object(entry);
    if (m_mode == ScheduleMode) {
        const qint64 expires = ui->dateTimeEdit_expires->dateTime().toSecsSinceEpoch();
        qz_json_object_dotset_number(object, "params.expires", static_cast<double>(expires));
        qz_json_object_dotset_string(object, "params.config", m_target.toUtf8().constData());
    }
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem *item = ui->treeWidget->topLevelItem(i);
        const QString name = item->text(0).trimmed();
        // A row whose name was never filled in names nothing.
        if (name.isEmpty())
            continue;
        const QByteArray path = QByteArrayLiteral("variables.") + name.toUtf8();
        qz_json_object_dotset_string(object, path.constData(), item->text(1).trimmed().toUtf8().constData());
    }
    return entry;
}

QList<QByteArray> TestAutoDialDialog::commandsFor(const QStringList &numbers) const
{
    QList<QByteArray> commands;
    commands.reserve(numbers.size());
    // One entry serves all numbers: params.number is overwritten before each serialization, while
    // the expiry, config and variables stay the same. It is freed after the loop.
    qz_json_value *entry = entryTemplate();
    qz_json_object *object = qz_json_value_get_object(entry);
    const QByteArray target = m_target.toUtf8();
    const char *verb = m_setTarget ? "sadd" : "lpush";
    const QByteArray domain = currentCtiDomain().toUtf8();
    const long long score = ui->dateTimeEdit_score->dateTime().toSecsSinceEpoch();

    for (const QString &number : numbers) {
        const QByteArray text = number.toUtf8();
        char *command = nullptr;
        // Stays -1 when serialization fails, so takeCommand() returns an empty array and no
        // command is added for that number.
        int length = -1;
        if (!entry) {
            length = qz_redis_format_command(&command, "%s %s %s", verb, target.constData(), text.constData());
        } else {
            qz_json_object_dotset_string(object, "params.number", text.constData());
            char *json = qz_json_serialize_to_string(entry);
            if (json) {
                // In schedule mode the key is built from the domain and the target travels inside
                // the JSON as params.config. The start time is the sorted set score, in seconds
                // since the epoch.
                if (m_mode == ScheduleMode)
                    length = qz_redis_format_command(&command, "zadd cti_schedule_dialer_number@%s %lld %s",
                                                     domain.constData(), score, json);
                else
                    length = qz_redis_format_command(&command, "%s %s %s", verb, target.constData(), json);
                qz_json_free_serialized_string(json);
            }
        }
        const QByteArray formatted = takeCommand(command, length);
        if (!formatted.isEmpty())
            commands.append(formatted);
    }
    qz_json_value_free(entry);
    return commands;
}

void TestAutoDialDialog::accept()
{
    QLineEdit *field = ui->lineEdit_number;
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        field->setFocus();
        return;
    }
    const QStringList numbers = numbersFor(text);
    if (numbers.isEmpty()) {
        field->selectAll();
        field->setFocus();
        return;
    }

    const QList<QByteArray> commands = commandsFor(numbers);
    std::vector<char *> texts;
    std::vector<int> lengths;
    texts.reserve(commands.size());
    lengths.reserve(commands.size());
    for (const QByteArray &command : commands) {
        // These pointers refer to the bytes held by commands, so that list must stay alive and
        // unchanged until the pipeline call returns.
        texts.push_back(const_cast<char *>(command.constData()));
        lengths.push_back(command.size());
    }
    const int count = static_cast<int>(texts.size());
    qz_redis_context *context = qz_redis_default();
    // Slots start as null, so a command that got no reply is not counted as a success.
    std::vector<redisReply *> replies(static_cast<size_t>(count), nullptr);
    if (count > 0)
        qz_redis_pipeline_replies(context, texts.data(), lengths.data(), count, replies.data());
    // An error reply (a target key of another type, say) is no success.
    int succeeded = 0;
    QString firstError;
    for (redisReply *reply : replies) {
        if (reply && reply->type != REDIS_REPLY_ERROR)
            ++succeeded;
        else if (reply && firstError.isEmpty())
            firstError = QString::fromUtf8(reply->str, static_cast<int>(reply->len));
        qz_redis_free_reply(context, reply);
    }
    if (succeeded == count) {
        QDialog::accept();
        return;
    }
    // The dialog stays open with its input intact. With three commands and one error reply the
    // text starts "count:3 succeed:2", followed by the first error. Missing replies alone add no
    // cause.
    QString message = tr("count:%1 succeed:%2").arg(count).arg(succeeded);
    if (!firstError.isEmpty())
        message += tr(" cause:") + firstError;
    MessageBox::warning(nullptr, QString(), message);
}
