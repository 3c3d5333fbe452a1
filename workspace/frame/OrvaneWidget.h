// The main window: the list of telephony hosts, the navigation tree, the
// stack of pages and the Redis command log. Each page's slots live in their
// own source file (OrvaneWidget_<page>.cpp); this file and OrvaneWidget.cpp
// hold the frame: host list and host switch, navigation, host information,
// change notices and the connection keep-alive.
#ifndef ORVANE_WORKSPACE_ORVANEWIDGET_H
#define ORVANE_WORKSPACE_ORVANEWIDGET_H

#include <QModelIndex>
#include <QMutex>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QAbstractItemView;
class QStatusBar;
class QTreeWidgetItem;
typedef struct qz_redis_context qz_redis_context;

namespace Ui {
class OrvaneWidget;
}

// Code of a navigation tree item: the index of its top-level item plus
// 256 x (its index among its siblings + 1); a top-level item's code is its index.
enum NAVIGATION : int {
    NAVIGATION_NONE = -1,
    NAVIGATION_HOST = 0,
    NAVIGATION_OPS_DEBUG = 1,
    NAVIGATION_AUDIO_FILE = 2,
    NAVIGATION_CONFIG_FILE = 3,
    NAVIGATION_BASIC = 4,
    NAVIGATION_SIP = 4 + 256 * 1,
    NAVIGATION_GATEWAY = 4 + 256 * 2,
    NAVIGATION_EXTEN = 4 + 256 * 3,
    NAVIGATION_DIALPLAN_EXTENSION = 4 + 256 * 4,
    NAVIGATION_DIALPLAN_CONTEXT = 4 + 256 * 5,
    NAVIGATION_CALL_CENTER = 5,
    NAVIGATION_LINE = 5 + 256 * 1,
    NAVIGATION_LINE_GROUP = 5 + 256 * 2,
    NAVIGATION_ACD = 5 + 256 * 3,
    NAVIGATION_QUEUE_DIALER_TEMPLATE = 5 + 256 * 4,
    NAVIGATION_QUEUE_DIALER_HOST = 5 + 256 * 5,
    NAVIGATION_QUEUE_DIALER = 5 + 256 * 6,
    NAVIGATION_SCHEDULE_DIALER = 5 + 256 * 7,
    NAVIGATION_ROBOT = 6,
    NAVIGATION_FLOW = 6 + 256 * 1,
    NAVIGATION_QC = 6 + 256 * 2,
    NAVIGATION_TEMPLATES = 7,
    NAVIGATION_TEMPLATE_EXTEN = 7 + 256 * 1,
    NAVIGATION_TEMPLATE_SIP = 7 + 256 * 2,
    NAVIGATION_TEMPLATE_GATEWAY = 7 + 256 * 3,
    NAVIGATION_TEMPLATE_LINE = 7 + 256 * 4,
    NAVIGATION_TEMPLATE_LINE_GROUP = 7 + 256 * 5,
    NAVIGATION_TEMPLATE_ACD = 7 + 256 * 6,
    NAVIGATION_TEMPLATE_QUEUE_DIALER = 7 + 256 * 7,
    NAVIGATION_TEMPLATE_SCHEDULE_DIALER = 7 + 256 * 8,
    NAVIGATION_TEMPLATE_QC = 7 + 256 * 9,
    NAVIGATION_TEMPLATE_CTI = 7 + 256 * 10,
    NAVIGATION_IMPORT_EXPORT = 8,
    NAVIGATION_ABOUT = 9,
};

class OrvaneWidget : public QWidget
{
    Q_OBJECT

public:
    // Indexes of the pages of "stackedWidget_Admin".
    enum Page {
        PAGE_EXTEN = 0,
        PAGE_HOST = 1,
        PAGE_TEMPLATE = 2,
        PAGE_DIALPLAN_EXTENSION = 3,
        PAGE_CONFIG_FILE = 4,
        PAGE_OPS_DEBUG = 5,
        PAGE_DIALPLAN_CONTEXT = 6,
        PAGE_SIPPROFILE = 7,
        PAGE_GATEWAY = 8,
        PAGE_ACD = 9,
        PAGE_LINE = 10,
        PAGE_LINEGROUP = 11,
        PAGE_QUEUEDIALER = 12,
        PAGE_SCHEDULEDIALER = 13,
        PAGE_AUDIOFILE = 14,
        PAGE_IMPORT_EXPORT = 15,
        PAGE_ABOUT = 16,
        PAGE_FLOW = 17,
        PAGE_QC = 18,
    };

    // Lines the Redis command log keeps; older lines scroll out.
    static constexpr int RedisLogLines = 10000;
    // Pause between a traced command and its appearance in the log, in ms;
    // everything traced meanwhile is shown in one insertion.
    static constexpr int RedisLogFlushMs = 100;
    static constexpr int KeepAliveMs = 30000;

    explicit OrvaneWidget(QWidget *parent = nullptr);
    ~OrvaneWidget() override;

    // Publishes {"type":"config_change","table":table,"key":key} on
    // "config@" + target (the current CTI domain when target is empty) and
    // reports a failed publish in a warning box.
    void publishConfigChange(const QString &table, const QString &key, const QString &target = QString());
    // Reads the selected host's record, keeps its "Cti-Version" and shows the
    // record on the host page. False (with why in cause) when the record
    // could not be read or is not a JSON object; nothing is kept then.
    bool refreshHostInfo(QString *cause = nullptr);
    // After a failed host read: no host key, no CTI domain, nothing of the
    // previous host on any page, and the user told.
    void leaveHostUnselected(const QString &shown, const QString &cause);

    // "Cti-Version" of the selected host as last read (empty when absent).
    QString ctiVersion() const { return m_ctiVersion; }

    // Code of a navigation item; NAVIGATION_NONE for none or for an item
    // below the second level.
    static NAVIGATION navigationCode(const QTreeWidgetItem *item);
    // Template file a template navigation code opens ("ExtenTemplate.json",
    // ...); empty for other codes.
    static QString navigationTemplate(NAVIGATION navigation);

    // The bar at the foot of the window where every successful action says
    // what it did (ActionReport).
    QStatusBar *statusBar() const { return m_statusBar; }
    // Settings group of the window's size, position and splitter positions.
    static QString windowStateGroup() { return QStringLiteral("MainWindow"); }

signals:
    void cliAppendLogSig(QString line);
    void cliRedisLogSig(QString line);

public slots:
    void updateHost();
    void switchFS(int index);
    void refreshFS();
    void reload();
    void navigationChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    // Entity, dialplan, configuration-file and other page slots: declared here by the code of each page.
    void showWidget(NAVIGATION navigation);
    // entity pages: extensions, gateways, SIP profiles, ACD queues, lines,
    // line groups, queue dialer, schedule dialer, robot flows, QC keyword groups.
    void addExten();
    void delExten();
    void findExten();
    void extenCurrentChanged(QModelIndex current, QModelIndex previous);
    void addGateway();
    void delGateway();
    void findGateway();
    void gatewayCurrentChanged(QModelIndex current, QModelIndex previous);
    void addSipProfile();
    void addSipProfileInternal();
    void addSipProfileExternal();
    void delSipProfile();
    void findSipProfile();
    void findSipProfileAttribute();
    void sipProfileCurrentChanged(QModelIndex current, QModelIndex previous);
    void addAcd();
    void delAcd();
    void findAcd();
    void updateAcd();
    void acdCurrentChanged(QModelIndex current, QModelIndex previous);
    void addLine();
    void delLine();
    void findLine();
    void updateLine();
    void lineCurrentChanged(QModelIndex current, QModelIndex previous);
    void addLineGroup();
    void delLineGroup();
    void findLineGroup();
    void updateLineGroup();
    void linegroupCurrentChanged(QModelIndex current, QModelIndex previous);
    void upgradeLineGroup();
    void addQueueDialer();
    void delQueueDialer();
    void findQueueDialer();
    void updateQueueDialer();
    void queuedialerCurrentChanged(QModelIndex current, QModelIndex previous);
    void testQueueDialer();
    void addScheduleDialer();
    void delScheduleDialer();
    void findScheduleDialer();
    void updateScheduleDialer();
    void scheduledialerCurrentChanged(QModelIndex current, QModelIndex previous);
    void testScheduleDialer();
    void addFlow();
    void delFlow();
    void findFlow();
    void updateFlow();
    void flowCurrentChanged(QModelIndex current, QModelIndex previous);
    void addQcGroup();
    void delQcGroup();
    void findQcGroup();
    void updateQcGroup();
    void qcgroupCurrentChanged(QModelIndex current, QModelIndex previous);
    // dialplan pages: extensions as condition trees, contexts as ordered lists.
    void addDialplanExtension();
    void delDialplanExtension();
    void findDialplanExtension();
    void dialplanExtensionNameCurrentChanged(QModelIndex current, QModelIndex previous);
    void addDialplanExtensionBrotherCondtion();
    void addDialplanExtensionChildCondtion();
    void addDialplanExtensionRegex();
    void addDialplanExtensionAction();
    void addDialplanExtensionAntiAction();
    void delDialplanExtensionCurrentSubItem();
    void upDialplanExtensionSubItem();
    void downDialplanExtensionSubItem();
    void checkDialplanExtensionContinue(bool checked);
    void dialplanExtensionCurrentChanged(QModelIndex current, QModelIndex previous);
    void dialplanExtensionConditionFieldDataChanged(QModelIndex index, QVariant olddata, QVariant newdata);
    void addDialplanContext();
    void delDialplanContext();
    void findDialplanContext();
    void dialplanContextCurrentChanged(QModelIndex current, QModelIndex previous);
    void rightDialplanContextExtension();
    void leftDialplanContextExtension();
    void upDialplanContextExtension();
    void downDialplanContextExtension();
    void submitDialplanContex();
    // template page: slots (openPersistentEditor, template node actions) are declared here.
    void addBrotherTemplateNode();
    void addChildTemplateNode();
    void delCurrentTemplateNode();
    void upCurrentTemplateNode();
    void downCurrentTemplateNode();
    void findTemplateNode();
    // import/export page.
    void ioSelectAll();
    void exportConfig();
    void importConfig();
    void importPhoneAttribution();
    void exportDialplan();
    void importDialplan();
    // Opens a persistent editor on every editable cell of parent's row (and
    // of its whole subtree) whose descriptor's input type is one of inputTypes.
    void openPersistentEditor(QAbstractItemView *view, const QStringList &inputTypes,
                              const QModelIndex &parent = QModelIndex());
    // configuration-file page: file list, node tree, XML text.
    void addConfigFile();
    void delConfigFile();
    void findConfigFile();
    void configFileNameCurrentChanged(QModelIndex current, QModelIndex previous);
    void addBrotherConfigFileNode();
    void addChildConfigFileNode();
    void delCurrentConfigFileNode();
    void upCurrentConfigFileNode();
    void downCurrentConfigFileNode();
    void convertXmlConfigFile();
    void submitXmlConfigFile();
    // audio page: prompt folders and files, upload, listening, change notice.
    void addAudioFileDir();
    void addAudioFile();
    void delAudioFile();
    void playAudioFile();
    void updateAudioFile();
    // console page: engine console, log stream and SIP status view
    // (OrvaneWidget_console.cpp).
    // Sends one console command and returns its answer (empty on time-out or error).
    QString cliCommand(QString text);
    void cliExec();
    void cliReloadXml();
    void cliReloadAcl();
    void cliShowSip(bool show);
    void cliStartLog();
    void cliStopLog();
    // Queues a log line for the console output, shown with the others of the
    // next flush. Safe on any thread.
    void cliAppendLog(QString line);
    // Appends a Redis command text to the command log. Safe on any thread.
    void cliRedisLog(QString line);
    // Pings the server on the default connection; warns when no reply comes.
    void keepAlive();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void flushRedisLog();

private:
    // Size, position and splitter positions as the last window left them,
    // or, the first time, a size that shows the whole navigation.
    void restoreWindowState();
    void saveWindowState() const;
    // Height of the navigation tree with every row shown.
    int navigationTreeHeight() const;
    // Names the server and the selected host in the title.
    void updateWindowTitle();
    static void traceCommand(qz_redis_context *context, const char *text, void *user);
    void showQueueDialerView(NAVIGATION navigation);

    const QScopedPointer<Ui::OrvaneWidget> ui;
    bool m_constructed = false;
    QString m_ctiVersion;
    QTimer m_keepAliveTimer;
    bool m_keepAliveWarning = false;
    QStatusBar *m_statusBar = nullptr;
    QString m_baseTitle;
    // The splitters still wait for their first sizes (no saved state).
    bool m_splitFirstShow = false;

    QMutex m_redisLogMutex;
    QStringList m_redisLogPending;
    bool m_redisLogFlushScheduled = false;
    QTimer m_redisLogTimer;

    // Page members (forms, models, delegates): declared here by the code of each page.
    // entity pages: the shared add/del/find/update/select pattern
    // (OrvaneWidget_entity.h/.cpp) and the page forms and models.
    struct EntityPage;
    struct EntityPages;
    void setupEntityPages();
    void reloadEntityPages();
    void setupEntityPage(EntityPage &page, void (OrvaneWidget::*currentChanged)(QModelIndex, QModelIndex));
    void entityCurrentChanged(EntityPage &page, const QModelIndex &current);
    bool entityAdd(EntityPage &page, const QString &value = QString());
    void entityDel(EntityPage &page);
    QModelIndex entityFind(EntityPage &page);
    void entityUpdate(EntityPage &page, const QString &target = QString());
    void addSipProfilePreset(bool external);
    void switchQueueDialerView(NAVIGATION navigation);
    EntityPages *m_entityPages = nullptr;
    // dialplan pages: forms, name lists and the extension tree model.
    struct DialplanPages;
    void setupDialplanPages();
    void reloadDialplanPages();
    void dialplanContextUseSelectionChanged();
    void dialplanExtensionAdded(const QModelIndex &added);
    void dialplanContextRefresh();
    DialplanPages *m_dialplanPages = nullptr;
    // template page: members (template model and its form) are declared here.
    void setupTemplatePage();
    void showTemplate(const QString &name);
    QSharedPointer<class Ui_TemplatePage> m_uiTemplate;
    class AttributeTemplateModel *m_templateModel = nullptr;
    // configuration-file page: its form, key list and tree model, and the
    // stored bytes the text editor was filled from (a submit only replaces
    // those) with their line ends.
    void setupConfigFilePage();
    void reloadConfigFilePage();
    void showConfigFileForm(bool treeForm);
    void clearConfigFilePage();
    // Shows text in the text form; with a problem, read-only and saying why.
    void showConfigFileText(const QString &text, const QString &problem);
    QSharedPointer<class Ui_ConfigFilePage> m_uiConfigFile;
    class KeyModel *m_configFileKeys = nullptr;
    class ConfigFileModel *m_configFileModel = nullptr;
    bool m_configFileCrLf = false;
    // audio page: its form and the tree of the prompt library.
    void setupAudioFilePage();
    void loadAudioFiles();
    QSharedPointer<class Ui_AudioFilePage> m_uiAudioFile;
    class QStandardItemModel *m_audioFileModel = nullptr;
    // console page: its form, the log subscriber and channel, the command list.
public:
    // Channel of the running log stream; empty while none runs.
    QString cliLogChannel() const { return m_logChannel; }
    // Lines the console output keeps; older lines scroll out.
    static constexpr int CliOutputLines = 10000;
    // Pause between a log line's arrival and its appearance in the console;
    // every line arrived meanwhile is shown in one insertion.
    static constexpr int CliLogFlushMs = 50;
    // Largest reply time-out of the console, in seconds.
    static constexpr int CliTimeoutMax = 30;

private:
    void setupConsolePage();
    void loadCliCommandList();
    void cliHostSwitched();
    void closeConsole();
    void flushCliLog();
    // Shows queued log lines: all of them, or as many as fit in a short
    // slice of time, leaving the rest for the next tick of the timer.
    void showCliLog(bool all);
    void setCliHeading(const QString &command);
    void cliSyntaxChanged(int index);
    void cliShowResult(const QString &title, const QString &text);
    void cliAddRegistrations(QTreeWidgetItem *profile);
    static void cliLogReceived(struct qz_redis_subscriber *subscriber, const char *channel, size_t length,
                               const char *message, void *user);
    QSharedPointer<class Ui_ConsolePage> m_uiConsole;
    struct qz_redis_subscriber *m_logSubscriber = nullptr;
    QString m_logChannel;
    struct qz_cli_session *m_cliSession = nullptr; // the reply connection of every console command
    QMutex m_cliLogMutex;
    QStringList m_cliLogPending;
    bool m_cliLogFlushScheduled = false;
    QTimer m_cliLogTimer;
    // import/export page.
    void setupImportExportPage();
    QVector<int> checkedBackupGroups() const;
    // Says what the last export or import did, below the page's buttons.
    void showIoStatus(const QString &text);
    QSharedPointer<class Ui_ImportExportPage> m_uiImportExport;
};

#endif
