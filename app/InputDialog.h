// The one way product code asks for a line of text. In test mode a call
// takes the next preset answer (cancelled when none is preset) and records
// its title and label.
#ifndef ORVANE_APP_INPUTDIALOG_H
#define ORVANE_APP_INPUTDIALOG_H

#include <QLineEdit>
#include <QString>
#include <QStringList>

class QWidget;

class InputDialog
{
public:
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &text = QString(),
                           bool *ok = nullptr);

    // A choice among items (current preselected). In test mode it takes the
    // next preset text as the choice and records the items offered.
    static QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                           int current = 0, bool editable = true, bool *ok = nullptr);

    // Test hooks
    static void setTestMode(bool on);
    static void setNextText(const QString &text, bool accepted = true);  // queued
    static QString lastTitle();
    static QString lastLabel();
    static int askedCount();
    static QStringList lastItems();
    static void reset();
};

#endif
