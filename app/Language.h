// The language of the program's texts: the program's own translation
// (translations/orvane_<language>.ts, compiled into the program) and the
// toolkit's (qtbase_<language>.qm of the Qt installation) for its dialogs
// and standard buttons.
#ifndef ORVANE_APP_LANGUAGE_H
#define ORVANE_APP_LANGUAGE_H

#include <QString>
#include <QStringList>

class QLocale;

// The values --language accepts: "zh_CN", "en" and "none" (the texts as
// written in the code, no translator).
QStringList orvaneLanguages();

// The language for a locale: "zh_CN" for every Chinese locale, else "en".
QString orvaneLanguageForLocale(const QLocale &locale);

// The language of the user's locale for messages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, as the toolkit reads them).
QString orvaneSystemLanguage();

// Installs the translators of language (one of orvaneLanguages()) on the
// application object, which owns them; replaces what an earlier call
// installed. Returns false and sets *error when the program's own
// translation cannot be loaded; a missing toolkit translation is not an
// error (its dialogs then keep the toolkit's English).
bool installOrvaneTranslators(const QString &language, QString *error = nullptr);

#endif
