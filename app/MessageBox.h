// The one way product code shows a message box. Tests preset the next
// answers and read back what would have been shown:
//
//   MessageBox::setNextAnswer(QMessageBox::Yes);
//   page->delExten();
//   QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure to delete 8001 ?"));
//
// In test mode (setTestMode(true), or any preset answer pending) nothing is
// shown: a box takes the next preset answer, or else its default answer
// (OK for notices, the default button or No for questions).
//
// A box offering Yes and No answers No to Enter and Escape unless the caller
// names another default button: every such question asks before deleting,
// overwriting, restarting or killing something.
#ifndef ORVANE_APP_MESSAGEBOX_H
#define ORVANE_APP_MESSAGEBOX_H

#include <QMessageBox>
#include <QString>
#include <QStringList>

class MessageBox
{
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    static Button warning(QWidget *parent, const QString &title, const QString &text,
                          Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton);
    static Button information(QWidget *parent, const QString &title, const QString &text,
                              Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton);
    static Button critical(QWidget *parent, const QString &title, const QString &text,
                           Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton);
    static Button question(QWidget *parent, const QString &title, const QString &text,
                           Buttons buttons = QMessageBox::Yes | QMessageBox::No,
                           Button defaultButton = QMessageBox::NoButton);
    // Runs a box built by the caller (for a QMessageBox subclass); returns exec()'s result.
    static int exec(QMessageBox &box);

    // Test hooks
    static void setTestMode(bool on);
    static bool testMode();
    static void setNextAnswer(Button answer);  // queued; one per box
    static QString lastText();
    static QString lastTitle();
    static QMessageBox::Icon lastIcon();
    static QStringList shownTexts();            // every text since the last reset
    static int shownCount();
    static void reset();                        // clears answers and records, keeps the mode
};

#endif
