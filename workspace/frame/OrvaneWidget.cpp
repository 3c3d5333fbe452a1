#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_ConsolePage.h"

#include "ActionReport.h"
#include "CheckUpdata.h"
#include "ConfigStore.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMutexLocker>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtMath>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include <cstring>

namespace {

// The window whose hook is installed; a window only removes its own hook.
OrvaneWidget *g_traceOwner = nullptr;

// Compact JSON text of value; empty for none.
QString compactJson(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    const QString result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    return result;
}

} // namespace

static void initResources()
{
    Q_INIT_RESOURCE(orvane);
}

OrvaneWidget::OrvaneWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::OrvaneWidget)
{
    initResources();

    // 1. The form; the stack shows the host page.
    ui->setupUi(this);
    ui->stackedWidget_Admin->setCurrentIndex(PAGE_HOST);
    ui->textBrowser_redislog->document()->setMaximumBlockCount(RedisLogLines);
    ui->textBrowser_redislog->document()->setUndoRedoEnabled(false);
    m_redisLogTimer.setSingleShot(true);
    m_redisLogTimer.setInterval(RedisLogFlushMs);
    connect(&m_redisLogTimer, &QTimer::timeout, this, &OrvaneWidget::flushRedisLog);

    // 2. Every JSON text written from now on leaves "/" unescaped.
    qz_json_set_escape_slashes(0);

    // 3. Every command text of the synchronous client goes to the command log.
    // The hook may run on any thread: cliRedisLog only queues the text under
    // a lock, so it is called directly. Connected before the first command,
    // so the commands of the construction are logged too.
    connect(this, &OrvaneWidget::cliRedisLogSig, this, &OrvaneWidget::cliRedisLog, Qt::DirectConnection);
    g_traceOwner = this;
    qz_redis_set_trace_hook(&OrvaneWidget::traceCommand, this);

    // 4. Nothing to work on until a host is selected.
    ui->stackedWidget_Admin->setEnabled(false);
    ui->treeWidget_Navigation->setEnabled(false);

    // 5. The host list; its first entry is selected at once.
    updateHost();

    // 6. The navigation tree.
    QTreeWidget *tree = ui->treeWidget_Navigation;
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->expandAll();
    const OrvaneApplication *app = OrvaneApplication::instance();
    const double scale = app ? app->scaleFactor : 1.0;
    tree->setStyleSheet(QStringLiteral("QTreeView::item{height:%1px}").arg(25 * scale, 0, 'g'));

    // 7. The pages, in this order: SIP profiles, gateways, extensions,
    // configuration files, dialplan extensions and contexts, lines, line
    // groups, ACD queues, queue dialers, schedule dialers, templates, console,
    // audio files, robot flows, QC keyword groups. Each page's code sets up
    // its form on its page container here.
    // entity pages: every entity page's form, key list, attribute model and delegate.
    setupEntityPages();
    // configuration-file page: file list, node tree model and delegate.
    setupConfigFilePage();
    // dialplan pages: the extension tree model, the name and context lists.
    setupDialplanPages();
    // template page: the template editor model, its delegate and form are set up here.
    setupTemplatePage();
    // audio page: the tree of the prompt library, read at once.
    setupAudioFilePage();
    // console page: its form, the command list of the selected host, the log signal.
    setupConsolePage();
    // import/export page.
    setupImportExportPage();

    // 8. Version in the about page and in the title.
    const QString version = QStringLiteral(ORVANE_VERSION);
    ui->label_application->setText(ui->label_application->text() + QLatin1Char(' ') + version);
    setWindowTitle(windowTitle() + QLatin1Char(' ') + version);
    m_baseTitle = windowTitle();
    updateWindowTitle();
    connect(ui->comboBox_Host, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OrvaneWidget::updateWindowTitle);

    // The answer of every action, the quit key and the window's last size.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setSizeGripEnabled(false);
    ui->verticalLayout_8->addWidget(m_statusBar);
    connect(ActionReport::instance(), &ActionReport::reported, m_statusBar,
            [this](const QString &text) { m_statusBar->showMessage(text, ActionReport::ShownMs); });
    connect(ActionReport::instance(), &ActionReport::withdrawn, m_statusBar, &QStatusBar::clearMessage);
    auto *quit = new QAction(tr("Quit"), this);
    quit->setObjectName(QStringLiteral("action_quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
    restoreWindowState();

    // 9. The console's log lines (connected by the console page) and the
    // command log (connected at step 3).

    // 10. Keep-alive.
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &OrvaneWidget::keepAlive);
    m_keepAliveTimer.start(KeepAliveMs);

    // 11. Update check; the object deletes itself when it is done.
    new CheckUpdata(this);

    // 12.
    m_constructed = true;
}

OrvaneWidget::~OrvaneWidget()
{
    // console page: a running log's subscriber goes without a stop message.
    closeConsole();
    if (g_traceOwner == this) {
        qz_redis_set_trace_hook(nullptr, nullptr);
        g_traceOwner = nullptr;
    }
    m_keepAliveTimer.stop();
    m_redisLogTimer.stop();
}

void OrvaneWidget::traceCommand(qz_redis_context *, const char *text, void *user)
{
    emit static_cast<OrvaneWidget *>(user)->cliRedisLogSig(QString::fromUtf8(text));
}

void OrvaneWidget::updateHost()
{
    ui->comboBox_Host->clear();

    qz_json_value *reply = qz_redis_command_json("HGETALL cti_host");
    if (!reply) {
        MessageBox::warning(nullptr, QString(), tr("HGETALL cti_host fail"));
        return;
    }
    const qz_json_object *hosts = qz_json_value_get_object(reply);
    if (!hosts) {
        MessageBox::warning(nullptr, QString(), compactJson(reply));
        qz_json_value_free(reply);
        return;
    }
    const QVector<ConfigStore::HostRecord> records = ConfigStore::decodeHosts(hosts);
    qz_json_value_free(reply);
    for (const ConfigStore::HostRecord &host : records)
        ui->comboBox_Host->addItem(ConfigStore::hostItemText(host), QStringList{host.name, host.ctiDomain});
}

void OrvaneWidget::switchFS(int index)
{
    if (index < 0) {
        ui->stackedWidget_Admin->setEnabled(false);
        ui->treeWidget_Navigation->setEnabled(false);
        return;
    }
    ui->stackedWidget_Admin->setEnabled(true);
    ui->treeWidget_Navigation->setEnabled(true);
    QString cause;
    if (!refreshHostInfo(&cause)) {
        leaveHostUnselected(ui->comboBox_Host->itemData(index).toStringList().value(0), cause);
        return;
    }
    // console page: the log stream is stopped and the SIP status view hidden here.
    if (m_uiConsole) {
        cliStopLog();
        cliShowSip(false);
    }

    const QStringList host = ui->comboBox_Host->itemData(index).toStringList();
    const QString name = host.value(0);
    const QString ctiDomain = host.value(1);
    if (OrvaneApplication *app = OrvaneApplication::instance()) {
        app->setHostKey(ConfigStore::hostKeyOf(name, ctiDomain, m_ctiVersion));
        app->setCtiDomain(ctiDomain);
    }

    ui->treeWidget_Navigation->setFocus();
    ui->treeWidget_Navigation->setCurrentItem(ui->treeWidget_Navigation->topLevelItem(NAVIGATION_HOST));

    // console page: the output of the old host goes, the command list of the new host is loaded here.
    if (m_uiConsole)
        cliHostSwitched();

    if (m_constructed)
        reload();
}

void OrvaneWidget::refreshFS()
{
    const QString current = ui->comboBox_Host->currentText();
    updateHost();
    const int index = ui->comboBox_Host->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        ui->comboBox_Host->setCurrentIndex(index);
}

bool OrvaneWidget::refreshHostInfo(QString *cause)
{
    const QStringList host = ui->comboBox_Host->currentData().toStringList();
    if (host.isEmpty())
        return false;
    qz_redis_context *context = qz_redis_default();
    const QByteArray name = host.value(0).toUtf8();
    redisReply *reply = qz_redis_command(context, "HGET cti_host %b", name.constData(), size_t(name.size()));
    qz_json_value *record = nullptr;
    if (reply && reply->type == REDIS_REPLY_STRING && !memchr(reply->str, 0, reply->len))
        record = qz_json_parse_string(reply->str);
    if (!qz_json_value_get_object(record)) {
        if (cause) {
            if (!reply || reply->type == REDIS_REPLY_ERROR) {
                char buffer[1024] = {};
                const char *text = qz_redis_reply_str(reply);
                *cause = QString::fromUtf8(text ? text : qz_redis_last_error(context, buffer));
            } else if (reply->type == REDIS_REPLY_NIL) {
                *cause = tr("it no longer exists");
            } else {
                *cause = tr("its record is not a JSON object");
            }
        }
        qz_json_value_free(record);
        qz_redis_free_reply(context, reply);
        return false;
    }
    qz_redis_free_reply(context, reply);
    m_ctiVersion = QString::fromUtf8(qz_json_object_get_string(qz_json_value_get_object(record), "Cti-Version"));
    char *text = qz_json_serialize_to_string_pretty(record);
    QString display = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(record);
    display.replace(QStringLiteral("\\n"), QStringLiteral("\n\t"));
    ui->label_host_display->setText(display);
    return true;
}

void OrvaneWidget::leaveHostUnselected(const QString &shown, const QString &cause)
{
    // Nothing read for the previous host may be taken for this one's.
    m_ctiVersion.clear();
    if (OrvaneApplication *app = OrvaneApplication::instance()) {
        app->setHostKey(QString());
        app->setCtiDomain(QString());
    }
    ui->label_host_display->setText(tr("%1 could not be read: %2").arg(shown, cause));
    if (m_constructed)
        reload();
    {
        const QSignalBlocker blocker(ui->comboBox_Host);
        ui->comboBox_Host->setCurrentIndex(-1);
    }
    updateWindowTitle();
    switchFS(-1);
    MessageBox::warning(this, QString(),
                        tr("The host %1 could not be read (%2); no host is selected.").arg(shown, cause));
}

void OrvaneWidget::reload()
{
    // Each page's code re-reads its lists for the current host here.
    // entity pages: key lists re-read, attribute trees and the flow text emptied.
    reloadEntityPages();
    // configuration-file page: file list re-read, node tree emptied.
    reloadConfigFilePage();
    // audio page: the prompt library of the new host.
    loadAudioFiles();
    // console page: a shown SIP status view is turned off.
    if (m_uiConsole && m_uiConsole->pushButton_cli_sip->isChecked())
        m_uiConsole->pushButton_cli_sip->click();
    // dialplan pages: name and context lists re-read, tree and member lists emptied.
    reloadDialplanPages();
    // template page: the previous host's template is not shown any more.
    if (m_templateModel)
        showTemplate(QString());
}

NAVIGATION OrvaneWidget::navigationCode(const QTreeWidgetItem *item)
{
    if (!item)
        return NAVIGATION_NONE;
    const QTreeWidgetItem *parent = item->parent();
    if (!parent) {
        const QTreeWidget *tree = item->treeWidget();
        return tree ? static_cast<NAVIGATION>(tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)))
                    : NAVIGATION_NONE;
    }
    if (parent->parent())
        return NAVIGATION_NONE;
    const NAVIGATION top = navigationCode(parent);
    if (top == NAVIGATION_NONE)
        return NAVIGATION_NONE;
    return static_cast<NAVIGATION>(top + 256 * (parent->indexOfChild(const_cast<QTreeWidgetItem *>(item)) + 1));
}

QString OrvaneWidget::navigationTemplate(NAVIGATION navigation)
{
    switch (navigation) {
    case NAVIGATION_TEMPLATE_EXTEN:
        return QStringLiteral("ExtenTemplate.json");
    case NAVIGATION_TEMPLATE_SIP:
        return QStringLiteral("SipTemplate.json");
    case NAVIGATION_TEMPLATE_GATEWAY:
        return QStringLiteral("GatewayTemplate.json");
    case NAVIGATION_TEMPLATE_LINE:
        return QStringLiteral("LineTemplate.json");
    case NAVIGATION_TEMPLATE_LINE_GROUP:
        return QStringLiteral("LineGroupTemplate.json");
    case NAVIGATION_TEMPLATE_ACD:
        return QStringLiteral("AcdTemplate.json");
    case NAVIGATION_TEMPLATE_QUEUE_DIALER:
        return QStringLiteral("QueueDialerTemplate.json");
    case NAVIGATION_TEMPLATE_SCHEDULE_DIALER:
        return QStringLiteral("ScheduleDialerTemplate.json");
    case NAVIGATION_TEMPLATE_QC:
        return QStringLiteral("QcTemplate.json");
    case NAVIGATION_TEMPLATE_CTI:
        return QStringLiteral("CtiTemplate.json");
    default:
        return QString();
    }
}

void OrvaneWidget::navigationChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    const NAVIGATION code = navigationCode(current);
    if (code == NAVIGATION_NONE)
        return;
    if (code == NAVIGATION_HOST)
        refreshHostInfo();
    // dialplan page: for NAVIGATION_DIALPLAN_CONTEXT the selected context is re-read here.
    if (code == NAVIGATION_DIALPLAN_CONTEXT && m_dialplanPages)
        dialplanContextRefresh();
    showWidget(code);
}

void OrvaneWidget::showWidget(NAVIGATION navigation)
{
    QStackedWidget *stack = ui->stackedWidget_Admin;
    switch (navigation) {
    case NAVIGATION_HOST:
        stack->setCurrentIndex(PAGE_HOST);
        break;
    case NAVIGATION_OPS_DEBUG:
        stack->setCurrentIndex(PAGE_OPS_DEBUG);
        break;
    case NAVIGATION_AUDIO_FILE:
        stack->setCurrentIndex(PAGE_AUDIOFILE);
        break;
    case NAVIGATION_CONFIG_FILE:
        stack->setCurrentIndex(PAGE_CONFIG_FILE);
        break;
    case NAVIGATION_SIP:
        stack->setCurrentIndex(PAGE_SIPPROFILE);
        break;
    case NAVIGATION_GATEWAY:
        stack->setCurrentIndex(PAGE_GATEWAY);
        break;
    case NAVIGATION_EXTEN:
        stack->setCurrentIndex(PAGE_EXTEN);
        break;
    case NAVIGATION_DIALPLAN_EXTENSION:
        stack->setCurrentIndex(PAGE_DIALPLAN_EXTENSION);
        break;
    case NAVIGATION_DIALPLAN_CONTEXT:
        stack->setCurrentIndex(PAGE_DIALPLAN_CONTEXT);
        break;
    case NAVIGATION_LINE:
        stack->setCurrentIndex(PAGE_LINE);
        break;
    case NAVIGATION_LINE_GROUP:
        stack->setCurrentIndex(PAGE_LINEGROUP);
        break;
    case NAVIGATION_ACD:
        stack->setCurrentIndex(PAGE_ACD);
        break;
    case NAVIGATION_QUEUE_DIALER_TEMPLATE:
    case NAVIGATION_QUEUE_DIALER_HOST:
    case NAVIGATION_QUEUE_DIALER:
        showQueueDialerView(navigation);
        break;
    case NAVIGATION_SCHEDULE_DIALER:
        stack->setCurrentIndex(PAGE_SCHEDULEDIALER);
        break;
    case NAVIGATION_FLOW:
        stack->setCurrentIndex(PAGE_FLOW);
        break;
    case NAVIGATION_QC:
        stack->setCurrentIndex(PAGE_QC);
        break;
    case NAVIGATION_TEMPLATE_EXTEN:
    case NAVIGATION_TEMPLATE_SIP:
    case NAVIGATION_TEMPLATE_GATEWAY:
    case NAVIGATION_TEMPLATE_LINE:
    case NAVIGATION_TEMPLATE_LINE_GROUP:
    case NAVIGATION_TEMPLATE_ACD:
    case NAVIGATION_TEMPLATE_QUEUE_DIALER:
    case NAVIGATION_TEMPLATE_SCHEDULE_DIALER:
    case NAVIGATION_TEMPLATE_QC:
    case NAVIGATION_TEMPLATE_CTI: {
        const QString templateName = navigationTemplate(navigation);
        Q_UNUSED(templateName)
        // template page: load templateName into the template editor model and expand the whole tree here.
        showTemplate(templateName);
        stack->setCurrentIndex(PAGE_TEMPLATE);
        break;
    }
    case NAVIGATION_IMPORT_EXPORT:
        stack->setCurrentIndex(PAGE_IMPORT_EXPORT);
        break;
    case NAVIGATION_ABOUT:
        stack->setCurrentIndex(PAGE_ABOUT);
        break;
    default:
        // Group headers and unknown codes keep the current page.
        break;
    }
}

void OrvaneWidget::showQueueDialerView(NAVIGATION navigation)
{
    // entity pages: remembers the selected task, shows the view of navigation
    // (template, host or domain), shows the page and selects the task again.
    switchQueueDialerView(navigation);
}

void OrvaneWidget::publishConfigChange(const QString &table, const QString &key, const QString &target)
{
    const QString channel = target.isEmpty() ? ConfigStore::ctiDomain() : target;
    const QByteArray notice = ConfigStore::changeNotice(table, key);
    redisReply *reply = qz_redis_command(qz_redis_default(), "PUBLISH config@%s %s", channel.toUtf8().constData(),
                                         notice.constData());
    if (!reply) {
        MessageBox::warning(this, QString(), tr("redisPublish failed"));
        return;
    }
    if (reply->type == REDIS_REPLY_ERROR)
        MessageBox::warning(this, QString(), QString::fromUtf8(reply->str, static_cast<int>(reply->len)));
    else
        ActionReport::done(tr("notified config@%1 of %2").arg(channel, key.isEmpty() ? table : key));
    qz_redis_free_reply(qz_redis_default(), reply);
}

void OrvaneWidget::keepAlive()
{
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "ping");
    // Through sentinels a lost connection is asked about at once: the ping
    // is sent once more, to the master they name now (a fail-over).
    if (!reply && qz_redis_sentinel_of(context))
        reply = qz_redis_command(context, "ping");
    if (reply) {
        qz_redis_free_reply(context, reply);
        return;
    }
    // One warning at a time: the timer goes on while the box is open.
    if (m_keepAliveWarning)
        return;
    char cause[1024] = {};
    if (context)
        qz_redis_last_error(context, cause);
    m_keepAliveWarning = true;
    MessageBox::warning(this, tr("redis error"), QString::fromUtf8(cause));
    m_keepAliveWarning = false;
}

void OrvaneWidget::cliRedisLog(QString line)
{
    QMutexLocker lock(&m_redisLogMutex);
    m_redisLogPending.append(line.trimmed());
    // Each text is at least one line, so older ones would scroll out anyway.
    if (m_redisLogPending.size() > RedisLogLines)
        m_redisLogPending.removeFirst();
    if (m_redisLogFlushScheduled)
        return;
    m_redisLogFlushScheduled = true;
    if (QThread::currentThread() == thread())
        m_redisLogTimer.start();
    else
        QMetaObject::invokeMethod(this, [this] { m_redisLogTimer.start(); }, Qt::QueuedConnection);
}

void OrvaneWidget::flushRedisLog()
{
    QStringList lines;
    {
        QMutexLocker lock(&m_redisLogMutex);
        lines.swap(m_redisLogPending);
        m_redisLogFlushScheduled = false;
    }
    if (lines.isEmpty())
        return;
    QTextBrowser *browser = ui->textBrowser_redislog;
    QScrollBar *bar = browser->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!browser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(lines.join(QLatin1Char('\n')));
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void OrvaneWidget::updateWindowTitle()
{
    QString server;
    if (const qz_redis_context *context = qz_redis_default()) {
        if (const char *host = qz_redis_host(context))
            server = QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(qz_redis_port(context));
    }
    const QString host = ui->comboBox_Host->currentData().toStringList().value(0);
    QString title = m_baseTitle;
    if (!server.isEmpty())
        title = tr("%1 - %2").arg(server, title);
    if (!host.isEmpty())
        title = tr("%1 on %2").arg(host, title);
    setWindowTitle(title);
}

int OrvaneWidget::navigationTreeHeight() const
{
    const QTreeWidget *tree = ui->treeWidget_Navigation;
    int rows = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
        ++rows;
    const OrvaneApplication *app = OrvaneApplication::instance();
    const int rowHeight = qCeil(25 * (app ? app->scaleFactor : 1.0));
    return rows * rowHeight + 2 * tree->frameWidth() + 2;
}

void OrvaneWidget::restoreWindowState()
{
    QSettings settings;
    settings.beginGroup(windowStateGroup());
    if (restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray())) {
        ui->splitter_main->restoreState(settings.value(QStringLiteral("splitter_main")).toByteArray());
        ui->splitter_panal->restoreState(settings.value(QStringLiteral("splitter_panal")).toByteArray());
        return;
    }

    // First run: tall enough for every row of the navigation above a few
    // lines of the command log, but never more than the screen offers.
    QSplitter *main = ui->splitter_main;
    const int around = minimumSizeHint().height() - main->minimumSizeHint().height();
    const int navigation = navigationTreeHeight() + ui->layoutWidget_navigation->minimumSizeHint().height()
                           - ui->treeWidget_Navigation->minimumSizeHint().height();
    const int log = fontMetrics().lineSpacing() * 5 + 2 * ui->textBrowser_redislog->frameWidth();
    QSize wanted(width(), qMax(height(), around + navigation + main->handleWidth() + log));
    if (const QScreen *shown = screen())
        wanted = wanted.boundedTo(shown->availableGeometry().size());
    resize(wanted);
    m_splitFirstShow = true;
}

void OrvaneWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_splitFirstShow)
        return;
    m_splitFirstShow = false;
    // The navigation gets what it needs; the command log the rest.
    QSplitter *main = ui->splitter_main;
    const QList<int> sizes = main->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int top = navigationTreeHeight() + ui->layoutWidget_navigation->height() - ui->treeWidget_Navigation->height();
    main->setSizes({qMin(top, total), qMax(0, total - top)});
    // The navigation column is as wide as the host box wants to be.
    QSplitter *panel = ui->splitter_panal;
    const QList<int> widths = panel->sizes();
    const int across = widths.value(0) + widths.value(1);
    const int left = qMax(widths.value(0), ui->layoutWidget_navigation->sizeHint().width());
    panel->setSizes({qMin(left, across / 2), across - qMin(left, across / 2)});
}

void OrvaneWidget::closeEvent(QCloseEvent *event)
{
    saveWindowState();
    QWidget::closeEvent(event);
}

void OrvaneWidget::saveWindowState() const
{
    QSettings settings;
    settings.beginGroup(windowStateGroup());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("splitter_main"), ui->splitter_main->saveState());
    settings.setValue(QStringLiteral("splitter_panal"), ui->splitter_panal->saveState());
}
