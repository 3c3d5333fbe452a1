// The program in each of its languages, offscreen: the translators installed
// as the program installs them, the login dialog, the main window against a
// redis-server seeded with the demo data, and one page of each kind. What the
// user reads is in one language: the program's own texts (buttons, labels,
// group boxes, window titles, actions, tool tips, header labels, navigation,
// placeholders) hold no Chinese under English and no English word under
// Chinese, beyond a few technical names. Widgets that show data from Redis or
// the engine are left out.
#include "ChannelWatcher.h"
#include "CommandLine.h"
#include "ConfigStore.h"
#include "Language.h"
#include "LicenseAgreementDlg.h"
#include "Login.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisServer.h"
#include "TestAutoDialDialog.h"
#include "Startup.h"
#include "qz_json.h"
#include "qz_redis.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Widgets whose texts come from Redis, the engine or the user, or are the
// member names of a stored document (template and configuration-file
// columns), by object name.
const QSet<QString> kDataWidgets{
    "comboBox_Host", "comboBox_Redis_Server", "comboBox_cli_command", "label_host_display", "label_io_status",
    "label_cli_heading", "label_cli_syntax", "label_audiofile_status", "label_Record_Problem",
    "label_View_Problem", "treeView_Template", "treeView_Config_File_Attribute", "textBrowser_redislog",
    "textBrowser_cli_result",
};

// Words a Chinese screen keeps: technical names, the product's name, and
// the dialplan's XML element and attribute names.
const QSet<QString> kTechnicalWords{
    "SIP", "XML", "Redis", "ID", "JSON", "WAV", "SSH", "CTI", "ACL", "Base64", "Orvane", "TavrelCTI",
    "regex", "action", "anti-action", "condition", "break", "require-nested", "inline",
};

struct Expected {
    const char *page;        // the stacked page the widget is on; "agreement", "" and "autodial" for the
                             // agreement, login and test auto-dial dialogs, "frame" for the window
    const char *objectName;  // "" for the window itself (its title)
    const char *zh_CN;
    const char *en;
};

// A few texts of every screen, as the user reads them in each language.
const Expected kExpected[] = {
    {"agreement", "", "TavrelCTI接口客户端 用户使用协议", "TavrelCTI Interface Client User agreement"},
    {"agreement", "pushButton_2", "接受", "Accept"},
    {"agreement", "checkBox", "不再提示", "Do not show again"},
    {"autodial", "", "测试自动外呼", "TestAutoDialDialog"},
    {"autodial", "pushButton_ok", "确定", "OK"},
    {"autodial", "label_number", "被叫号码：", "Called number:"},
    {"", "", "登录", "Login"},
    {"", "pushButton_Connect", "连接", "Connect"},
    {"", "checkBox_SSH_Tunnel", "SSH隧道", "SSH tunnel"},
    {"", "label", "服务器：", "Server:"},
    {"frame", "", "%1 @ %2 - Orvane - TavrelCTI接口客户端 1.0.14", "%1 on %2 - Orvane - TavrelCTI Interface Client 1.0.14"},
    {"frame", "label", "主机：", "FS:"},
    {"frame", "treeWidget_Navigation", "基础配置", "Basic configuration"},
    {"frame", "treeWidget_Navigation", "拨号方案", "Dialplans"},
    {"page_exten", "toolButton_Add_Exten", "添加", "Add"},
    {"page_exten", "treeView_Exten_Attribute", "名称", "Name"},
    {"page_sipprofile", "toolButton_Add_SipProfile", "内部", "internal"},
    {"page_template", "toolButton_Add_Brother_Template_Node", "添加同级节点", "add brother node"},
    {"page_dialplan_extension", "toolButton_Export_Dialplan", "导出", "export"},
    {"page_dialplan_extension", "toolButton_Add_Dialplan_Extension_Brother_Condition", "＋ 同级条件",
     "+ sibling condition"},
    {"page_dialplan_extension", "treeView_Dialplan_Extension", "字段或应用", "field or application"},
    {"page_dialplan_context", "label_dialplan_context_extensions_use", "已启用", "Enabled"},
    {"page_config_file", "toolButton_Submit_Xml_Config_File", "提交XML", "Submit XML"},
    {"page_config_file", "toolButton_Add_Config_File_Brother", "＋ 同级", "+ sibling"},
    {"page_audiofile", "toolButton_play_audiofile", "试听", "Play"},
    {"page_audiofile", "treeView_audiofile", "文件名", "filename"},
    {"page_ops_debug", "pushButton_cli_exec", "执行", "Execute"},
    {"page_ops_debug", "comboBox_log_loglevel", "警告", "Warning"},
    {"page_ops_debug", "label_log_loglevel", "日志级别：", "LogLevel:"},
    {"page_ops_debug", "treeWidget_cli_sip", "注册", "reg"},
    {"page_ops_debug", "treeWidget_cli_sip", "重新扫描", "rescan"},
    {"page_ops_debug", "spinBox_cli_timeout", "执行超时 (秒, 1-30)", "Timeout (seconds, 1-30)"},
    {"page_import_export", "pushButton_io_import_phone_attribution", "导入号码归属地数据库",
     "Import number location database"},
    {"page_import_export", "checkBox_io_audiofile", "放音文件", "Audio prompts"},
};

// The pages visited, one of each kind.
const char *const kPages[] = {"page_exten",        "page_sipprofile", "page_template",  "page_dialplan_extension",
                              "page_dialplan_context", "page_config_file", "page_audiofile", "page_ops_debug",
                              "page_import_export", "page_about"};

void addTreeItems(const QTreeWidgetItem *item, QStringList &out)
{
    for (int column = 0; column < item->columnCount(); ++column)
        out << item->text(column);
    for (int i = 0; i < item->childCount(); ++i)
        addTreeItems(item->child(i), out);
}

// The texts the program itself puts on one widget.
QStringList ownTexts(QWidget *widget)
{
    QStringList out;
    if (widget->isWindow()) {
        // The main window's title names the host and the server: data, shown
        // here as %1 and %2.
        QString title = widget->windowTitle();
        if (auto *hosts = widget->findChild<QComboBox *>(QStringLiteral("comboBox_Host"))) {
            const QString host = hosts->currentData().toStringList().value(0);
            if (!host.isEmpty())
                title.replace(host, QStringLiteral("%1"));
        }
        title.replace(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:\\d+")), QStringLiteral("%2"));
        out << title;
    }
    out << widget->toolTip() << widget->statusTip() << widget->whatsThis();
    for (QAction *action : widget->actions())
        out << action->text() << action->toolTip();
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        out << button->text();
        if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu()) {
            for (QAction *action : tool->menu()->actions())
                out << action->text();
        }
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        out << label->text();
    } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        out << group->title();
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        out << edit->placeholderText();
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
        if (auto *integer = qobject_cast<QSpinBox *>(spin))
            out << integer->prefix() << integer->suffix();
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
    } else if (auto *browser = qobject_cast<QTextBrowser *>(widget)) {
        // The agreement; the maker's names in it are proper nouns.
        out << browser->toPlainText().remove(orvaneFullProvider()).remove(orvaneShortProvider());
    } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->tabText(i);
    }
    if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
        if (!tree->isHeaderHidden())
            addTreeItems(tree->headerItem(), out);
        // Only the navigation's items are the program's own.
        if (tree->objectName() == QLatin1String("treeWidget_Navigation"))
            addTreeItems(tree->invisibleRootItem(), out);
    } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        const auto *header = view->findChild<QHeaderView *>();
        if (view->model() && header && header->isVisibleTo(view)) {
            for (int column = 0; column < view->model()->columnCount(); ++column)
                out << view->model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    out.removeAll(QString());
    return out;
}

// Every own text of root and its visible widgets, each with the object name
// of the widget that shows it.
QList<QPair<QString, QString>> visibleTexts(QWidget *root)
{
    QList<QPair<QString, QString>> out;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        bool data = false;
        for (QWidget *w = widget; w && !data; w = w->parentWidget())
            data = kDataWidgets.contains(w->objectName());
        if (data)
            continue;
        for (const QString &text : ownTexts(widget))
            out.append({widget->objectName(), text});
    }
    return out;
}

// Why text is not in language, or empty when it is.
QString otherLanguage(const QString &language, const QString &text)
{
    if (language == QLatin1String("en")) {
        static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
        const QRegularExpressionMatch match = cjk.match(text);
        return match.hasMatch() ? QStringLiteral("Chinese \"%1\"").arg(match.captured()) : QString();
    }
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z]+)*"));
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext()) {
        const QString found = it.next().captured();
        if (!kTechnicalWords.contains(found))
            return QStringLiteral("English \"%1\"").arg(found);
    }
    return QString();
}

}  // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void languageForLocale_data();
    void languageForLocale();
    void screensInOneLanguage_data();
    void screensInOneLanguage();
    void logLevelSentAsTheEngineNamesIt_data();
    void logLevelSentAsTheEngineNamesIt();
    void countsInEachLanguage_data();
    void countsInEachLanguage();

private:
    void checkScreen(const QString &language, const QString &page, QWidget *root);
    static void reveal(QWidget *window, const QString &page);

    RedisServer m_server;
    QTemporaryDir m_settings;
};

void TestLanguage::initTestCase()
{
    REDIS_START(m_server);
    const QString tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    const QString demo = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo");
    QProcess seed;
    seed.start(tool, {QStringLiteral("--port"), QString::number(m_server.port()), demo});
    QVERIFY2(seed.waitForFinished(30000), qPrintable(tool));
    QVERIFY2(seed.exitStatus() == QProcess::NormalExit && seed.exitCode() == 0,
             qPrintable(QString::fromUtf8(seed.readAllStandardError())));
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    // The login dialog reads its profiles from a private place.
    QVERIFY(m_settings.isValid());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    useSettingsDir(m_settings.path());
}

void TestLanguage::cleanup()
{
    QVERIFY(installOrvaneTranslators(QStringLiteral("none")));
}

void TestLanguage::cleanupTestCase()
{
    qz_redis_free(qz_redis_default());
    qz_redis_set_default(nullptr);
}

void TestLanguage::languageForLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
    QTest::newRow("zh_TW") << "zh_TW" << "zh_CN";
    QTest::newRow("zh_HK") << "zh_HK" << "zh_CN";
    QTest::newRow("en_US") << "en_US" << "en";
    QTest::newRow("de_DE") << "de_DE" << "en";
    QTest::newRow("C") << "C" << "en";
}

void TestLanguage::languageForLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QCOMPARE(orvaneLanguageForLocale(QLocale(locale)), language);
}

void TestLanguage::screensInOneLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("yes");  // the toolkit's Yes button
    QTest::newRow("zh_CN") << "zh_CN" << "是(&Y)";
    QTest::newRow("en") << "en" << "&Yes";
}

void TestLanguage::checkScreen(const QString &language, const QString &page, QWidget *root)
{
    const QList<QPair<QString, QString>> shown = visibleTexts(root);
    QVERIFY2(!shown.isEmpty(), qPrintable(page));
    for (const auto &text : shown) {
        const QString why = otherLanguage(language, text.second);
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("%1 %2: %3 in \"%4\"")
                                               .arg(page, text.first, why, text.second)));
    }
    for (const Expected &expected : kExpected) {
        if (page != QLatin1String(expected.page))
            continue;
        QWidget *widget = *expected.objectName ? root->findChild<QWidget *>(QLatin1String(expected.objectName)) : root;
        QVERIFY2(widget, expected.objectName);
        const QString text = QString::fromUtf8(language == QLatin1String("en") ? expected.en : expected.zh_CN);
        QVERIFY2(ownTexts(widget).contains(text),
                 qPrintable(QStringLiteral("%1 %2: no \"%3\" in %4")
                                .arg(page, QLatin1String(expected.objectName), text,
                                     ownTexts(widget).join(QStringLiteral(" | ")))));
    }
}

// Shows what a page hides until the user asks for it.
void TestLanguage::reveal(QWidget *window, const QString &page)
{
    if (page == QLatin1String("page_ops_debug")) {
        // The log controls, and the SIP status view (its answer times out:
        // no engine here).
        window->findChild<QPushButton *>(QStringLiteral("pushButton_cli_log"))->click();
        window->findChild<QSpinBox *>(QStringLiteral("spinBox_cli_timeout"))->setValue(1);
        window->findChild<QPushButton *>(QStringLiteral("pushButton_cli_sip"))->click();
    } else if (page == QLatin1String("page_config_file")) {
        // A file's node tree and its tools.
        auto *files = window->findChild<QAbstractItemView *>(QStringLiteral("listView_Config_File_Name"));
        QModelIndex first = files->model()->index(0, 0);
        for (int row = 0; row < files->model()->rowCount(); ++row) {
            files->setCurrentIndex(files->model()->index(row, 0));
            if (window->findChild<QWidget *>(QStringLiteral("treeView_Config_File_Attribute"))->isVisibleTo(window))
                return;
        }
        files->setCurrentIndex(first);
    }
}

void TestLanguage::screensInOneLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, yes);
    QVERIFY(installOrvaneTranslators(language));

    // The toolkit's own buttons follow.
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), yes);

    {
        LicenseAgreementDlg agreement(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        agreement.show();
        checkScreen(language, QStringLiteral("agreement"), &agreement);
    }
    {
        Login login;
        login.show();
        checkScreen(language, QString(), &login);
    }

    OrvaneWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    checkScreen(language, QStringLiteral("frame"), &window);

    {
        TestAutoDialDialog dialog(TestAutoDialDialog::ScheduleMode, QStringLiteral("demo"), &window);
        dialog.show();
        checkScreen(language, QStringLiteral("autodial"), &dialog);
    }

    auto *navigation = window.findChild<QTreeWidget *>(QStringLiteral("treeWidget_Navigation"));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Admin"));
    QVERIFY(navigation && stack);
    QList<QTreeWidgetItem *> items;
    for (QTreeWidgetItemIterator it(navigation); *it; ++it)
        items << *it;
    for (const char *name : kPages) {
        const QString page = QLatin1String(name);
        for (QTreeWidgetItem *item : items) {
            navigation->setCurrentItem(item);
            if (stack->currentWidget()->objectName() == page)
                break;
        }
        QCOMPARE(stack->currentWidget()->objectName(), page);
        reveal(&window, page);
        checkScreen(language, page, &window);
    }
}

void TestLanguage::logLevelSentAsTheEngineNamesIt_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN";
    QTest::newRow("en") << "en";
    QTest::newRow("none") << "none";
}

// The level box shows the levels in the user's language; the engine gets
// its own name of the level.
void TestLanguage::logLevelSentAsTheEngineNamesIt()
{
    QFETCH(QString, language);
    QVERIFY(installOrvaneTranslators(language));
    OrvaneWidget window;
    ChannelWatcher engineSide(m_server.port(), "config@" + ConfigStore::hostKey().toUtf8());
    QVERIFY(engineSide.isSubscribed());
    auto *level = window.findChild<QComboBox *>(QStringLiteral("comboBox_log_loglevel"));
    QVERIFY(level);
    level->setCurrentIndex(3);
    window.cliStartLog();
    const QByteArray message = engineSide.next(2000);
    window.cliStopLog();
    qz_json_value *value = qz_json_parse_string(message.constData());
    const char *sent = qz_json_object_get_string(qz_json_value_get_object(value), "level");
    const QString levelSent = QString::fromUtf8(sent ? sent : "");
    qz_json_value_free(value);
    QCOMPARE(levelSent, QStringLiteral("Warning"));
}

// A count shown in a text takes the form its language gives that number:
// the import report's line for a replaced table, as the backup page builds it.
void TestLanguage::countsInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en, one") << "en" << 1 << "cti_exten: replaced, 1 field";
    QTest::newRow("en, none") << "en" << 0 << "cti_exten: replaced, 0 fields";
    QTest::newRow("en, several") << "en" << 2 << "cti_exten: replaced, 2 fields";
    QTest::newRow("zh_CN, one") << "zh_CN" << 1 << "cti_exten：已替换，1 个字段";
    QTest::newRow("zh_CN, several") << "zh_CN" << 3 << "cti_exten：已替换，3 个字段";
    QTest::newRow("none, one") << "none" << 1 << "cti_exten: replaced, 1 fields";
}

void TestLanguage::countsInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QVERIFY(installOrvaneTranslators(language));
    QCOMPARE(QObject::tr("%1: replaced, %Ln fields", nullptr, count).arg(QStringLiteral("cti_exten")), expected);
}

ORVANE_TEST_MAIN(TestLanguage)
#include "tst_Language.moc"
