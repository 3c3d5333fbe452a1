/*
 * Takes the program from its command line to its exit code. Help, version and usage errors end
 * before any application object exists. Otherwise the agreement, the login and the main window
 * follow one another, each reached only when the step before it succeeded. Objects are then
 * released in reverse order, and the qz_memory calls enclose the whole run.
 */
#include "Startup.h"

#include "CommandLine.h"
#include "Language.h"
#include "LicenseAgreementDlg.h"
#include "Login.h"
#include "OrvaneApplication.h"
#include "qz_memory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QStatusBar>
#include <QToolTip>
#include <QWidget>

#include <cstdio>
#include <memory>

#ifndef ORVANE_ORGANIZATION_DOMAIN
#define ORVANE_ORGANIZATION_DOMAIN ""
#endif
#ifndef ORVANE_FULL_PROVIDER
#define ORVANE_FULL_PROVIDER ""
#endif
#ifndef ORVANE_VERSION
#define ORVANE_VERSION "1.0.14"
#endif

void setOrvaneIdentity()
{
    QCoreApplication::setOrganizationDomain(QStringLiteral(ORVANE_ORGANIZATION_DOMAIN));
    QCoreApplication::setOrganizationName(QStringLiteral("vemq"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // Applies to QSettings objects built without an explicit format, so this has to run before the
    // first of them.
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

QString orvaneProductName()
{
    return QStringLiteral("TavrelCTI接口客户端");
}

QString orvaneFullProvider()
{
    return QStringLiteral(ORVANE_FULL_PROVIDER);
}

QString orvaneShortProvider()
{
    return QStringLiteral("Tavrel");
}

// Window and dialogs follow the screen's scale. Whole factors keep lines
// sharp; what remains of a fractional scale is taken up by the fonts' logical
// dots per inch and OrvaneApplication::scaleFactor.
static void enableHighDpi()
{
    // Qt reads these attributes and the rounding policy when the application object is built, so
    // they must be set before it.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Rounds up from .75 only: a scale of 1.5 becomes 1, and 1.75 becomes 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

// A short, non-modal message on the main window: in its status bar when it
// has one, else as a tool tip at its top left corner. The text names an
// address the sentinels gave: shown as plain text.
static void showNotice(QWidget *window, const QString &text)
{
    // Searches for an existing bar at any depth; QMainWindow::statusBar() would create one.
    if (QStatusBar *bar = window->findChild<QStatusBar *>()) {
        bar->showMessage(text, 15000);
        return;
    }
    // The p tag makes Qt treat the tip as rich text, so the escaped characters show as themselves.
    QToolTip::showText(window->mapToGlobal(QPoint(0, 0)), QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()),
                       window, QRect(), 15000);
}

int runOrvane(int argc, char **argv, const std::function<QWidget *()> &makeMainWindow)
{
    qz_memory_init();
    setOrvaneIdentity();

    // Built from argv by hand because QCoreApplication::arguments() needs an application object.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const OrvaneCommandLine commandLine = parseOrvaneCommandLine(arguments);
    if (commandLine.action != OrvaneCommandLine::Run) {
        const bool failed = commandLine.action == OrvaneCommandLine::Fail;
        std::fputs(commandLine.text.toLocal8Bit().constData(), failed ? stderr : stdout);
        qz_memory_term();
        return failed ? usageErrorExitCode : 0;
    }
    if (!commandLine.settingsDir.isEmpty())
        useSettingsDir(commandLine.settingsDir);
    enableHighDpi();

    const QString productName = orvaneProductName();
    const QString fullProvider = orvaneFullProvider();
    const QString shortProvider = orvaneShortProvider();

    // Stays -1 unless the event loop runs: also when makeMainWindow is empty or returns null.
    int exitCode = -1;
    {
        auto application = std::make_unique<OrvaneApplication>(argc, argv);
        const QString language = commandLine.language.isEmpty() ? orvaneSystemLanguage() : commandLine.language;
        QString why;
        // A failure here is only reported; start-up goes on.
        if (!installOrvaneTranslators(language, &why))
            std::fprintf(stderr, "orvane: %s\n", why.toLocal8Bit().constData());
        auto agreement = std::make_unique<LicenseAgreementDlg>(productName, fullProvider, shortProvider);
        if (agreement->exec(false) == 1) {
            auto login = std::make_unique<Login>();
            if (login->exec() == QDialog::Accepted) {
                std::unique_ptr<QWidget> mainWindow(makeMainWindow ? makeMainWindow() : nullptr);
                if (mainWindow) {
                    QWidget *window = mainWindow.get();
                    // With window as the context, the connection ends when the window is
                    // destroyed. The login object outlives the event loop, so its signal can still
                    // arrive while the main window is open.
                    QObject::connect(login.get(), &Login::masterMoved, window,
                                     [window](const QString &name, const QString &address) {
                                         showNotice(window, Login::masterMovedText(name, address));
                                     });
                    mainWindow->show();
                    exitCode = application->exec();
                }
                // Widgets must be gone before the application object, and all of them before
                // qz_memory_term.
                mainWindow.reset();
            }
            login.reset();
        }
        agreement.reset();
        application.reset();
    }
    qz_memory_term();
    return exitCode;
}
