/*
 * Derives a language code from the locale and installs the Qt translators that belong to it.
 * installOrvaneTranslators() drops the earlier pair, loads the program's translation and then
 * tries the toolkit's. Slot 0 holds the program's translator and slot 1 the toolkit's, so that the
 * next call can find them.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

// The compiled translations live in a static library; its resources are
// registered here, outside any namespace as Q_INIT_RESOURCE requires.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(orvane_translations);
}

namespace {

QPointer<QTranslator> &installed(int which)
{
    // The application object owns the translators; QPointer turns null when it deletes them, so
    // removeInstalled() cannot delete them twice.
    static QPointer<QTranslator> translators[2];
    return translators[which];
}

void removeInstalled()
{
    for (int which = 0; which < 2; ++which) {
        if (QTranslator *translator = installed(which)) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
}

} // namespace

QStringList orvaneLanguages()
{
    return { QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("none") };
}

QString orvaneLanguageForLocale(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en");
}

QString orvaneSystemLanguage()
{
    const QLocale system = QLocale::system();
    const QStringList preferred = system.uiLanguages();
    // The first preferred interface language decides, not the locale for formats: German formats
    // with Chinese texts give "zh_CN".
    return orvaneLanguageForLocale(preferred.isEmpty() ? system : QLocale(preferred.constFirst()));
}

bool installOrvaneTranslators(const QString &language, QString *error)
{
    initTranslationResources();
    // Done before loading, so a failed call leaves the texts untranslated rather than in the
    // previous language.
    removeInstalled();
    if (language == QLatin1String("none"))
        return true;
    QCoreApplication *application = QCoreApplication::instance();
    auto *program = new QTranslator(application);
    if (!orvaneLanguages().contains(language)
        || !program->load(QStringLiteral(":/translations/orvane_%1.qm").arg(language))) {
        delete program;
        if (error)
            *error = QStringLiteral("no translation for the language '%1'").arg(language);
        return false;
    }
    auto *toolkit = new QTranslator(application);
    if (toolkit->load(QStringLiteral("qtbase_%1").arg(language), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(toolkit);
        installed(1) = toolkit;
    } else {
        delete toolkit;
    }
    // Qt asks the translator installed last first, so the program's texts take precedence over the
    // toolkit's.
    QCoreApplication::installTranslator(program);
    installed(0) = program;
    return true;
}
