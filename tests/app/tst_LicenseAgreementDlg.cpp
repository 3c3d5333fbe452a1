/*
 * Runs the licence dialog for real and checks its form, its text, its result (1 to go on, 0 to
 * stop) and the "accept" flag it keeps in QSettings. The settings are redirected to a temporary
 * directory once and emptied before each test and data row, so a flag is there only when the test
 * stores it. The dialog blocks while it is open, so runExec() lets a timer play the user from
 * inside the dialog's event loop. Afterwards the tests compare whether it was shown, what it
 * returned and what the settings hold.
 */
#include "LicenseAgreementDlg.h"
#include "OrvaneTestMain.h"
#include "Startup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

class TestLicenseAgreementDlg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

    // QSettings can't be copied, so this returns a temporary and relies on the guaranteed copy
    // elision of C++17; a named local would not compile. Provider and product must be the pair
    // given to the dialog, or the tests would look at a different flag.
    static QSettings agreementSettings()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, orvaneShortProvider(), orvaneProductName());
    }

    // Runs exec(force) while `act` is applied to the dialog once it is shown;
    // `shown` tells whether it was.
    static int runExec(LicenseAgreementDlg &dialog, bool force, const std::function<void()> &act, bool *shown)
    {
        *shown = false;
        // exec() doesn't return while the dialog is open, so the action has to come from a timer
        // served by the dialog's own event loop. If the dialog is skipped, no tick finds it
        // visible and *shown stays false.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            // The timer repeats, but the action must run once. *shown is set before act(), so a
            // tick during the action can't start it again.
            if (dialog.isVisible() && !*shown) {
                *shown = true;
                act();
            }
        });
        poll.start();
        // With the dialog on screen this returns only after act() has closed it; an action that
        // leaves it open would hang the test.
        const int result = dialog.exec(force);
        poll.stop();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // A path applies to QSettings objects created after the call, so this comes before the
        // first agreementSettings().
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init()
    {
        QSettings settings = agreementSettings();
        settings.clear();
        // sync() writes the emptied settings out now, before the test builds its dialog.
        settings.sync();
    }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        QTest::newRow("checkBox") << "checkBox"
                                  << "QCheckBox"
                                  << "不再提示";
        QTest::newRow("accept") << "pushButton_2"
                                << "QPushButton"
                                << "接受";
        QTest::newRow("reject") << "pushButton"
                                << "QPushButton"
                                << "拒绝";
        // A text browser is no button, so form() doesn't compare this row's text.
        QTest::newRow("browser") << "textBrowser"
                                 << "QTextBrowser" << QString();
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        LicenseAgreementDlg dialog(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        QWidget *widget = dialog.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        // The exact class name is compared, so a subclass with its own Q_OBJECT would fail even
        // though findChild() accepts it.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        if (auto button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
    }

    void dialogLayout()
    {
        LicenseAgreementDlg dialog(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        QCOMPARE(dialog.objectName(), QStringLiteral("LicenseAgreementDlgClass"));
        QCOMPARE(dialog.size(), QSize(858, 481));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("TavrelCTI接口客户端 用户使用协议"));
        auto checkBox = dialog.findChild<QCheckBox *>(QStringLiteral("checkBox"));
        QVERIFY(!checkBox->isChecked());
        // The default button is the one that rejects, so a stray Enter is not set up to accept the
        // agreement.
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->isDefault());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->isDefault());

        auto vertical = dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
        QVERIFY(vertical);
        QCOMPARE(vertical->spacing(), 6);
        QCOMPARE(vertical->contentsMargins(), QMargins(11, 11, 11, 11));
        auto horizontal = dialog.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
        QVERIFY(horizontal);
        QCOMPARE(horizontal->spacing(), 6);
        // This also guards the indices below: itemAt() gives null past the end, and the test stops
        // here before using it. The order is spacer, check box, accept, reject.
        QCOMPARE(horizontal->count(), 4);
        QVERIFY(horizontal->itemAt(0)->spacerItem());
        QCOMPARE(horizontal->itemAt(1)->widget(), checkBox);
        QCOMPARE(horizontal->itemAt(2)->widget()->objectName(), QStringLiteral("pushButton_2"));
        QCOMPARE(horizontal->itemAt(3)->widget()->objectName(), QStringLiteral("pushButton"));
    }

    void documentNamesTheProvider_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("build setting") << orvaneFullProvider() << orvaneShortProvider();
        // Names unlike the build's own show that the text comes from the constructor arguments.
        // "ExTel" doesn't occur inside "Example Telecom Ltd.", so the two counts can't feed each
        // other.
        QTest::newRow("other names") << "Example Telecom Ltd."
                                     << "ExTel";
    }

    void documentNamesTheProvider()
    {
        QFETCH(QString, full);
        QFETCH(QString, shortName);
        // An empty string is found at every position, so the count below would pass without the
        // name being there.
        QVERIFY(!full.isEmpty());
        LicenseAgreementDlg dialog(orvaneProductName(), full, shortName);
        const QString html = dialog.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toHtml();
        const QString plain = dialog.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
        QVERIFY(plain.startsWith(QStringLiteral("软件用户使用协议")));
        // The HTML is searched, not the plain text, so a marker left inside the markup is found
        // too.
        QVERIFY(!html.contains(QLatin1String("full_provider")));
        QVERIFY(!html.contains(QLatin1String("short_provider")));
        QVERIFY2(plain.count(full) >= 2, qPrintable(plain));
        QVERIFY(plain.count(shortName) >= 2);
    }

    void execResult_data()
    {
        QTest::addColumn<bool>("stored"); // "accept" stored before
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("action"); // what the user does
        QTest::addColumn<bool>("tick"); // ticks "不再提示" first
        QTest::addColumn<bool>("expectShown");
        QTest::addColumn<bool>("expectBoxVisible");
        QTest::addColumn<int>("expectResult");
        QTest::addColumn<bool>("expectStored");

        QTest::newRow("first run, accept") << false << false << "accept" << false << true << true << 1 << false;
        QTest::newRow("first run, accept ticked") << false << false << "accept" << true << true << true << 1 << true;
        QTest::newRow("first run, reject") << false << false << "reject" << false << true << true << 0 << false;
        // A tick counts only together with accepting: this row ticks the box, rejects, and expects
        // no flag.
        QTest::newRow("first run, reject ticked") << false << false << "reject" << true << true << true << 0 << false;
        QTest::newRow("first run, escape") << false << false << "escape" << true << true << true << 0 << false;
        QTest::newRow("first run, close") << false << false << "close" << false << true << true << 0 << false;
        // With the flag stored and no force, exec() returns 1 without showing anything, so the
        // action never runs and the box column isn't compared.
        QTest::newRow("stored, not forced") << true << false << "accept" << false << false << true << 1 << true;
        // force shows the dialog despite the flag and hides the check box. Rejecting then returns
        // 0 but leaves the stored flag in place.
        QTest::newRow("stored, forced, reject") << true << true << "reject" << false << true << false << 0 << true;
        QTest::newRow("forced, accept") << false << true << "accept" << false << true << false << 1 << false;
    }

    void execResult()
    {
        QFETCH(bool, stored);
        QFETCH(bool, force);
        QFETCH(QString, action);
        QFETCH(bool, tick);
        QFETCH(bool, expectShown);
        QFETCH(bool, expectBoxVisible);
        QFETCH(int, expectResult);
        QFETCH(bool, expectStored);

        if (stored) {
            // The settings object ends with this block and writes its change before the dialog is
            // built.
            QSettings settings = agreementSettings();
            settings.setValue(QStringLiteral("accept"), true);
        }
        LicenseAgreementDlg dialog(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        auto checkBox = dialog.findChild<QCheckBox *>(QStringLiteral("checkBox"));
        bool boxVisible = false;
        bool shown = false;
        const int result = runExec(
            dialog, force,
            [&] {
                // Visibility is read here because a child of a closed dialog no longer counts as
                // visible.
                boxVisible = checkBox->isVisible();
                if (tick && boxVisible)
                    checkBox->setChecked(true);
                if (action == QLatin1String("accept"))
                    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
                else if (action == QLatin1String("reject"))
                    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
                else if (action == QLatin1String("escape"))
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    dialog.close();
            },
            &shown);

        QCOMPARE(shown, expectShown);
        QCOMPARE(result, expectResult);
        if (shown)
            QCOMPARE(boxVisible, expectBoxVisible);
        const QSettings settings = agreementSettings();
        QCOMPARE(settings.value(QStringLiteral("accept")).toBool(), expectStored);
        // toBool() gives false for a missing key as well as for a stored false, so this check
        // shows that no "false" is written.
        QCOMPARE(settings.contains(QStringLiteral("accept")), expectStored);
    }

    // The stored flag belongs to the short provider and the product.
    void flagIsPerProduct()
    {
        LicenseAgreementDlg dialog(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        bool shown = false;
        runExec(
            dialog, false,
            [&] {
                dialog.findChild<QCheckBox *>(QStringLiteral("checkBox"))->setChecked(true);
                // accept() is called directly, so the flag must be stored on that path and not
                // just by a button click.
                dialog.accept();
            },
            &shown);
        QVERIFY(shown);

        LicenseAgreementDlg other(QStringLiteral("Another product"), orvaneFullProvider(), orvaneShortProvider());
        QCOMPARE(runExec(
                     other, false, [&] { other.reject(); }, &shown),
            0);
        QVERIFY(shown);

        LicenseAgreementDlg again(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        // The action would reject and give 0, so a result of 1 proves that the dialog was skipped.
        QCOMPARE(runExec(
                     again, false, [&] { again.reject(); }, &shown),
            1);
        QVERIFY(!shown);
        // init() clears only the settings of the real product, so this test clears the other
        // product's itself.
        QSettings(
            QSettings::NativeFormat, QSettings::UserScope, orvaneShortProvider(), QStringLiteral("Another product"))
            .clear();
    }

    // The flag as a hand-edited or older settings file may hold it.
    void storedText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expectShown");
        // QVariant turns text into a bool by its content: "false", "0" and an empty string are
        // false, while "true" and "1" are true.
        QTest::newRow("false") << "false" << true;
        QTest::newRow("0") << "0" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("1") << "1" << false;
    }

    void storedText()
    {
        QFETCH(QString, value);
        QFETCH(bool, expectShown);
        {
            QSettings settings = agreementSettings();
            settings.setValue(QStringLiteral("accept"), value);
        }
        LicenseAgreementDlg dialog(orvaneProductName(), orvaneFullProvider(), orvaneShortProvider());
        bool shown = false;
        // The action rejects, so a shown dialog gives 0 and a skipped one gives 1.
        QCOMPARE(runExec(
                     dialog, false, [&] { dialog.reject(); }, &shown),
            expectShown ? 0 : 1);
        QCOMPARE(shown, expectShown);
    }
};

ORVANE_TEST_MAIN(TestLicenseAgreementDlg)
#include "tst_LicenseAgreementDlg.moc"
