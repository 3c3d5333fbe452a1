// The operations page: console commands to the engine of the selected host,
// the engine's log stream, and the SIP status view with its action buttons.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ConsolePage.h"

#include "CliStatus.h"
#include "ConfigStore.h"
#include "MessageBox.h"
#include "qz_cli.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"
#include "qz_redis_subscribe.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <iterator>

namespace {

constexpr int InfoRole = Qt::UserRole + 1;   // profile row: its "info" as indented JSON
constexpr int SyntaxRole = Qt::UserRole + 1; // command list: the syntax line

// Columns of the SIP status view.
enum SipColumn {
    ColName = 0,
    ColData = 1,
    ColType = 2,
    ColState = 3,
    ColInUse = 4,
    ColInfo = 5,
    ColUser = 6,
    ColReg = 7,
    ColUnreg = 8,
    ColKill = 9,
    ColRescan = 10,
    ColRestart = 11,
};

// The engine's names of the log levels, in the order of the level box's
// items; the box shows them in the user's language.
const char *const kLogLevels[] = {"Debug", "Info", "Notice", "Warning", "Error", "Critical", "Alert", "Console"};

const char *const RegistrationType = "user";
const char *const GatewayType = "gateway";

// Appends text as new lines, taken as plain text whatever it looks like
// (engine output is never markup), and keeps the view at the bottom only
// when it was there: a user who scrolled up to read stays where he is.
void appendText(QTextBrowser *browser, const QString &text)
{
    QScrollBar *bar = browser->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!browser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

// The system's fixed-pitch font; a monospace family where the platform
// names none.
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

// Removes the children of item whose type column holds type.
void removeChildren(QTreeWidgetItem *item, const QString &type)
{
    for (int i = item->childCount() - 1; i >= 0; --i) {
        if (item->child(i)->text(ColType) == type)
            delete item->takeChild(i);
    }
}

} // namespace

void OrvaneWidget::setupConsolePage()
{
    m_uiConsole.reset(new Ui::ConsolePage);
    Ui_ConsolePage &page = *m_uiConsole;
    page.setupUi(ui->page_ops_debug);
    page.label_cli_syntax->hide();
    page.treeWidget_cli_sip->hide();
    page.frame_cli_log->hide();
    page.spinBox_cli_timeout->setMaximum(CliTimeoutMax);
    // Engine answers are tables laid out with blanks.
    QTextBrowser *output = page.textBrowser_cli_result;
    output->setFont(fixedPitchFont());
    output->document()->setMaximumBlockCount(CliOutputLines);
    output->document()->setUndoRedoEnabled(false);
    m_cliLogTimer.setSingleShot(true);
    m_cliLogTimer.setInterval(CliLogFlushMs);
    connect(&m_cliLogTimer, &QTimer::timeout, this, &OrvaneWidget::flushCliLog);
    m_cliSession = qz_cli_session_create();

    connect(page.pushButton_cli_exec, &QPushButton::clicked, this, &OrvaneWidget::cliExec);
    connect(page.pushButton_cli_reloadxml, &QPushButton::clicked, this, &OrvaneWidget::cliReloadXml);
    connect(page.pushButton_cli_reloadacl, &QPushButton::clicked, this, &OrvaneWidget::cliReloadAcl);
    connect(page.pushButton_cli_sip, &QPushButton::clicked, this, &OrvaneWidget::cliShowSip);
    connect(page.pushButton_cli_clean, &QPushButton::clicked, ui->textBrowser_redislog, &QTextBrowser::clear);
    connect(page.toolButton_log_start, &QToolButton::clicked, this, &OrvaneWidget::cliStartLog);
    connect(page.toolButton_log_stop, &QToolButton::clicked, this, &OrvaneWidget::cliStopLog);
    connect(page.comboBox_cli_command->lineEdit(), &QLineEdit::returnPressed, page.pushButton_cli_exec,
            &QPushButton::click);
    connect(page.comboBox_cli_command, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OrvaneWidget::cliSyntaxChanged);
    // Log lines come from the log subscriber's thread; cliAppendLog only
    // queues them under its lock, and the timer shows them here in batches.
    connect(this, &OrvaneWidget::cliAppendLogSig, this, &OrvaneWidget::cliAppendLog, Qt::DirectConnection);

    // The host was selected before this page existed.
    cliHostSwitched();
}

void OrvaneWidget::closeConsole()
{
    if (m_logSubscriber) {
        qz_redis_subscribe_remove(m_logSubscriber, m_logChannel.toUtf8().constData());
        qz_redis_subscriber_free(&m_logSubscriber);
        m_logChannel.clear();
    }
    qz_cli_session_free(&m_cliSession);
    m_cliLogTimer.stop();
}

void OrvaneWidget::cliHostSwitched()
{
    // Nothing of the old host stays on the page: its results and log lines
    // go (the log was stopped before the switch, so no more of its lines come).
    {
        QMutexLocker lock(&m_cliLogMutex);
        m_cliLogPending.clear();
    }
    m_uiConsole->textBrowser_cli_result->clear();
    setCliHeading(QString());
    loadCliCommandList();
}

void OrvaneWidget::setCliHeading(const QString &command)
{
    // A command pasted by mistake can be huge; the heading names its start.
    constexpr int shownLength = 200;
    const QString host = ConfigStore::hostKey();
    const QString shown =
        command.size() > shownLength ? command.left(shownLength) + QChar(0x2026) : command;
    m_uiConsole->label_cli_heading->setText(command.isNull() ? tr("Host %1").arg(host)
                                                             : tr("Host %1, command: %2").arg(host, shown));
}

void OrvaneWidget::loadCliCommandList()
{
    auto *model = new QStandardItemModel(m_uiConsole->comboBox_cli_command);
    model->appendRow(new QStandardItem());
    qz_json_value *value = qz_redis_command_json("hget cti_assist@%s api", ConfigStore::hostKey().toUtf8().constData());
    for (const CliStatus::Command &command : CliStatus::parseAssistRows(value)) {
        auto *item = new QStandardItem(command.name);
        if (command.hasDescription) {
            item->setToolTip(command.description);
            item->setData(command.syntax, SyntaxRole);
        }
        model->appendRow(item);
    }
    qz_json_value_free(value);
    QComboBox *combo = m_uiConsole->comboBox_cli_command;
    // The combo box deletes the model it replaces when it is its parent, as
    // each list built here is.
    combo->setModel(model);
    cliSyntaxChanged(combo->currentIndex());
}

void OrvaneWidget::cliSyntaxChanged(int index)
{
    QComboBox *combo = m_uiConsole->comboBox_cli_command;
    QLabel *label = m_uiConsole->label_cli_syntax;
    const QString syntax = combo->itemData(index, SyntaxRole).toString();
    if (syntax.isEmpty()) {
        label->hide();
        return;
    }
    label->setText(combo->itemText(index) + QLatin1Char(' ') + syntax);
    label->show();
}

QString OrvaneWidget::cliCommand(QString text)
{
    QTextBrowser *output = m_uiConsole->textBrowser_cli_result;
    // Log lines that came before the command are shown before it.
    showCliLog(true);
    setCliHeading(text);
    appendText(output, text);
    std::string result;
    const int outcome = qz_cli_session_command(m_cliSession, qz_redis_default(),
                                               ConfigStore::hostKey().toUtf8().toStdString(),
                                               text.toUtf8().toStdString(),
                                               m_uiConsole->spinBox_cli_timeout->value() * 1000, &result);
    switch (outcome) {
    case QZ_CLI_OK: {
        const QString answer = QString::fromUtf8(result.data(), int(result.size()));
        appendText(output, answer);
        return answer;
    }
    case QZ_CLI_TIMEOUT:
        appendText(output, tr("wait exec result timeout"));
        return QString();
    default:
        appendText(output, tr("redis error"));
        return QString();
    }
}

void OrvaneWidget::cliExec()
{
    cliCommand(m_uiConsole->comboBox_cli_command->currentText());
}

void OrvaneWidget::cliReloadXml()
{
    cliCommand(QStringLiteral("reloadxml"));
}

void OrvaneWidget::cliReloadAcl()
{
    cliCommand(QStringLiteral("reloadacl"));
}

void OrvaneWidget::cliAppendLog(QString line)
{
    QMutexLocker lock(&m_cliLogMutex);
    m_cliLogPending.append(line.trimmed());
    // Each line is at least one line of the output, so older ones would
    // scroll out anyway.
    if (m_cliLogPending.size() > CliOutputLines)
        m_cliLogPending.removeFirst();
    if (m_cliLogFlushScheduled)
        return;
    m_cliLogFlushScheduled = true;
    if (QThread::currentThread() == thread())
        m_cliLogTimer.start(CliLogFlushMs);
    else
        QMetaObject::invokeMethod(this, [this] { m_cliLogTimer.start(CliLogFlushMs); }, Qt::QueuedConnection);
}

void OrvaneWidget::flushCliLog()
{
    showCliLog(false);
}

void OrvaneWidget::showCliLog(bool all)
{
    // Inserting and laying out a line costs tens of microseconds: a flood is
    // shown a slice of lines at a time, with the window's own events (input,
    // painting) handled between two slices.
    constexpr int chunkLines = 50;
    constexpr int sliceMs = 8;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QStringList lines;
        bool more;
        {
            QMutexLocker lock(&m_cliLogMutex);
            const int take = all ? m_cliLogPending.size() : qMin(chunkLines, m_cliLogPending.size());
            lines = m_cliLogPending.mid(0, take);
            m_cliLogPending.erase(m_cliLogPending.begin(), m_cliLogPending.begin() + take);
            more = !m_cliLogPending.isEmpty();
            m_cliLogFlushScheduled = more;
        }
        if (!lines.isEmpty())
            appendText(m_uiConsole->textBrowser_cli_result, lines.join(QLatin1Char('\n')));
        if (!more) {
            m_cliLogTimer.stop();
            return;
        }
        if (clock.elapsed() >= sliceMs) {
            m_cliLogTimer.start(0);
            return;
        }
    }
}

void OrvaneWidget::cliLogReceived(qz_redis_subscriber *, const char *, size_t length, const char *message,
                                  void *user)
{
    emit static_cast<OrvaneWidget *>(user)->cliAppendLogSig(QString::fromUtf8(message, int(length)));
}

void OrvaneWidget::cliStartLog()
{
    if (m_logSubscriber)
        return;
    const Ui_ConsolePage &page = *m_uiConsole;
    const std::string channel = qz_cli_uuid();
    const int level = page.comboBox_log_loglevel->currentIndex();
    const std::string levelName = level >= 0 && level < int(std::size(kLogLevels))
        ? std::string(kLogLevels[level])
        : page.comboBox_log_loglevel->currentText().toUtf8().toStdString();
    const std::string message =
        qz_cli_log_start_message(levelName, channel,
                                 page.lineEdit_log_filter->text().toUtf8().toStdString(),
                                 page.spinBox_log_expire->value());

    qz_redis_context *context = qz_redis_default();
    // The login of the default context (ACL user, sentinels), database 0.
    // Through sentinels the log follows the master: after a fail-over it
    // reconnects to the new one and subscribes its channel there again.
    qz_redis_login login;
    qz_redis_login_of(context, &login);
    login.db = 0;
    m_logSubscriber = qz_redis_subscriber_create_login(&login, qz_redis_sentinel_of(context) ? 1000 : 0);
    qz_redis_subscribe_add(m_logSubscriber, channel.c_str(), &OrvaneWidget::cliLogReceived, this);

    m_logChannel = QString::fromStdString(channel);
    if (redisReply *reply = qz_redis_command(context, "PUBLISH config@%s %s",
                                             ConfigStore::hostKey().toUtf8().constData(), message.c_str()))
        qz_redis_free_reply(context, reply);
    page.toolButton_log_start->setEnabled(false);
}

void OrvaneWidget::cliStopLog()
{
    m_uiConsole->toolButton_log_start->setEnabled(true);
    if (m_logChannel.isEmpty())
        return;
    qz_redis_context *context = qz_redis_default();
    const std::string message = qz_cli_log_stop_message(m_logChannel.toUtf8().toStdString());
    redisReply *reply = qz_redis_command(context, "PUBLISH config@%s %s", ConfigStore::hostKey().toUtf8().constData(),
                                         message.c_str());
    // Not delivered: the engine still streams, so the log stays until a stop gets through.
    if (!reply)
        return;
    qz_redis_free_reply(context, reply);
    if (m_logSubscriber) {
        qz_redis_subscribe_remove(m_logSubscriber, m_logChannel.toUtf8().constData());
        qz_redis_subscriber_free(&m_logSubscriber);
    }
    m_logChannel.clear();
}

void OrvaneWidget::cliShowResult(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    // Engine output: plain text, never markup, in a fixed-pitch font so that
    // its columns line up.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                | Qt::LinksAccessibleByKeyboard);
    if (QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setFont(fixedPitchFont());
    MessageBox::exec(box);
}

namespace {

// A tool button in a cell of the SIP status view; action runs when it is clicked.
void addButton(QTreeWidget *tree, QTreeWidgetItem *item, int column, const QString &caption,
               std::function<void()> action)
{
    auto *button = new QToolButton(tree);
    button->setText(caption);
    QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    tree->setItemWidget(item, column, button);
}

// Names and addresses shown whole: each text cell carries its full text as
// tool tip, the name, type and state columns are as wide as their contents
// and the data column too, up to a third of the view, where it elides.
void showWholeTexts(QTreeWidget *tree)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        for (int column : {ColName, ColData, ColType, ColState})
            (*it)->setToolTip(column, (*it)->text(column));
    }
    for (int column : {ColName, ColType, ColState})
        tree->resizeColumnToContents(column);
    const int limit = qMax(tree->columnWidth(ColData), tree->viewport()->width() / 3);
    tree->resizeColumnToContents(ColData);
    if (tree->columnWidth(ColData) > limit)
        tree->setColumnWidth(ColData, limit);
}

} // namespace

void OrvaneWidget::cliShowSip(bool show)
{
    QTreeWidget *tree = m_uiConsole->treeWidget_cli_sip;
    tree->clear();
    tree->setVisible(show);
    if (!show)
        return;

    const QString result = cliCommand(QStringLiteral("sofia jsonstatus"));
    for (const CliStatus::Profile &profile : CliStatus::parseJsonStatus(result.toUtf8())) {
        auto *row = new QTreeWidgetItem(tree, QStringList{profile.name, profile.data, profile.type, profile.state,
                                                          CliStatus::formatInUse(profile.inUse)});
        row->setData(ColName, InfoRole, profile.info);
        const QString name = profile.name;
        // The box's title is the row's name; %1 is the profile name.
        auto run = [this, name](const QString &command) {
            const QString answer = cliCommand(command.arg(name));
            cliShowResult(name, answer);
        };
        addButton(tree, row, ColInfo, QStringLiteral("..."), [this, row] {
            cliShowResult(row->text(ColName), row->data(ColName, InfoRole).toString().remove(QLatin1Char('\\')));
        });
        addButton(tree, row, ColUser, QStringLiteral("⟳"), [this, row] { cliAddRegistrations(row); });
        addButton(tree, row, ColReg, tr("regAll"),
                  [run] { run(QStringLiteral("sofia profile %1 register all")); });
        addButton(tree, row, ColUnreg, tr("unregAll"),
                  [run] { run(QStringLiteral("sofia profile %1 unregister all")); });
        addButton(tree, row, ColKill, tr("killAll"), [this, run, row, name] {
            if (MessageBox::question(this, QString(),
                                     tr("killAll stops every gateway of %1,Are you sure to execute?").arg(name),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
                return;
            run(QStringLiteral("sofia profile %1 killgw _all_"));
            removeChildren(row, QLatin1String(GatewayType));
        });
        addButton(tree, row, ColRescan, tr("rescan"),
                  [run] { run(QStringLiteral("sofia profile %1 rescan")); });
        addButton(tree, row, ColRestart, tr("restart"), [this, run] {
            if (MessageBox::question(this, QString(),
                                     tr("Restart will hangup call,Are you sure to execute?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes)
                run(QStringLiteral("sofia profile %1 restart"));
        });

        for (const CliStatus::Gateway &gateway : profile.gateways) {
            auto *child = new QTreeWidgetItem(row, QStringList{gateway.name, gateway.data, gateway.type, gateway.state});
            const QString gatewayName = gateway.name;
            auto runGateway = [this, name, gatewayName](const QString &command) {
                const QString answer = cliCommand(command.arg(name, gatewayName));
                cliShowResult(gatewayName, answer);
            };
            addButton(tree, child, ColInfo, QStringLiteral("..."), [this, gatewayName] {
                const QString answer = cliCommand(QStringLiteral("sofia status gateway %1").arg(gatewayName));
                cliShowResult(gatewayName, CliStatus::withoutSeparatorLines(answer));
            });
            addButton(tree, child, ColReg, tr("reg"),
                      [runGateway] { runGateway(QStringLiteral("sofia profile %1 register %2")); });
            addButton(tree, child, ColUnreg, tr("unreg"),
                      [runGateway] { runGateway(QStringLiteral("sofia profile %1 unregister %2")); });
            addButton(tree, child, ColKill, tr("kill"), [runGateway, child] {
                runGateway(QStringLiteral("sofia profile %1 killgw %2"));
                delete child;
            });
        }
    }
    tree->expandAll();
    showWholeTexts(tree);
}

void OrvaneWidget::cliAddRegistrations(QTreeWidgetItem *profile)
{
    QTreeWidget *tree = m_uiConsole->treeWidget_cli_sip;
    removeChildren(profile, QLatin1String(RegistrationType));
    const QString name = profile->text(ColName);
    const QString result = cliCommand(QStringLiteral("sofia xmlstatus profile %1 reg").arg(name));
    for (const CliStatus::Registration &registration : CliStatus::parseRegistrations(result)) {
        auto *row = new QTreeWidgetItem(profile, QStringList{registration.user, registration.contact,
                                                             QLatin1String(RegistrationType), registration.status});
        const QString user = registration.user;
        const QString details = registration.details;
        addButton(tree, row, ColInfo, QStringLiteral("..."), [this, user, details] { cliShowResult(user, details); });
    }
    profile->setExpanded(true);
    showWholeTexts(tree);
}
