// The one way product code asks for a line of text. In test mode a call
// takes the next preset answer (cancelled when none is preset) and records
// its title and label.
#ifndef ORVANE_APP_INPUTDIALOG_H
#define ORVANE_APP_INPUTDIALOG_H

#include <QLineEdit>
#include <QString>

class QWidget;

class InputDialog
{
public:
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &text = QString(),
                           bool *ok = nullptr);

    // Test hooks
    static void setTestMode(bool on);
    static void setNextText(const QString &text, bool accepted = true);  // queued
    static QString lastTitle();
    static QString lastLabel();
    static int askedCount();
    static void reset();
};

#endif
