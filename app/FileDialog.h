// The one way product code asks for file and folder names. In test mode a
// call takes the next preset name (an empty text when none is preset, as a
// cancelled dialog) and records its caption.
#ifndef ORVANE_APP_FILEDIALOG_H
#define ORVANE_APP_FILEDIALOG_H

#include <QString>
#include <QStringList>

class QWidget;

class FileDialog
{
public:
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                   const QString &filter = QString());
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                        const QString &filter = QString());
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                   const QString &filter = QString());
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir = QString());

    // Test hooks
    static void setTestMode(bool on);
    static void setNextFileName(const QString &name);        // queued
    static void setNextFileNames(const QStringList &names);  // queued, for getOpenFileNames
    static QString lastCaption();
    static void reset();
};

#endif
