/*
 * Funnels the static box calls into show(), which settles the default button and then either runs
 * a real QMessageBox or has record() answer in its place. exec() takes a box that is already built
 * and makes the same choice without going through show(). Answers, texts and mode sit in one
 * process-wide Hook with no locking, so presets must be queued before the code that opens the box
 * runs, and they carry over between tests until reset().
 */
#include "MessageBox.h"

#include "ActionReport.h"

#include <QPushButton>
#include <QQueue>

namespace {

struct Hook {
    bool testMode = false;
    QQueue<MessageBox::Button> answers;
    QStringList texts;
    QString lastTitle;
    QMessageBox::Icon lastIcon = QMessageBox::NoIcon;
};

Hook &hook()
{
    static Hook instance;
    return instance;
}

// A queued answer is enough, even with test mode off: after two setNextAnswer() calls the next two
// boxes are intercepted and the third is really shown.
bool intercepted()
{
    return hook().testMode || !hook().answers.isEmpty();
}

MessageBox::Button record(QMessageBox::Icon icon, const QString &title, const QString &text,
                          MessageBox::Button fallback)
{
    Hook &h = hook();
    h.texts.append(text);
    h.lastTitle = title;
    h.lastIcon = icon;
    // Answers leave in the order they were queued and are not checked against the buttons the box
    // offers.
    return h.answers.isEmpty() ? fallback : h.answers.dequeue();
}

MessageBox::Button show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                        MessageBox::Buttons buttons, MessageBox::Button defaultButton)
{
    // Comes before the interception check, so it also happens for boxes that are only recorded;
    // exec() does not do it.
    if (icon == QMessageBox::Warning || icon == QMessageBox::Critical)
        ActionReport::withdraw();
    // A box that asks Yes or No answers No to Enter and Escape unless the
    // caller chose otherwise: every such question here is about to delete,
    // overwrite, restart or kill something.
    if (defaultButton == QMessageBox::NoButton && buttons.testFlag(QMessageBox::Yes)
        && buttons.testFlag(QMessageBox::No))
        defaultButton = QMessageBox::No;
    if (intercepted()) {
        MessageBox::Button fallback = defaultButton;
        // Reached only when no default was named and the box lacks the Yes and No pair: Ok|Cancel
        // yields Ok, a box with neither No nor Ok yields Cancel.
        if (fallback == QMessageBox::NoButton)
            fallback = buttons.testFlag(QMessageBox::No) ? QMessageBox::No
                       : buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok
                                                            : QMessageBox::Cancel;
        return record(icon, title, text, fallback);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // An explicit escape button overrides Qt's own pick, so Escape on Yes|No|Cancel returns No
    // rather than Cancel.
    if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    return static_cast<MessageBox::Button>(box.exec());
}

}  // namespace

MessageBox::Button MessageBox::warning(QWidget *parent, const QString &title, const QString &text, Buttons buttons,
                                       Button defaultButton)
{
    return show(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::information(QWidget *parent, const QString &title, const QString &text,
                                           Buttons buttons, Button defaultButton)
{
    return show(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::critical(QWidget *parent, const QString &title, const QString &text, Buttons buttons,
                                        Button defaultButton)
{
    return show(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::question(QWidget *parent, const QString &title, const QString &text, Buttons buttons,
                                        Button defaultButton)
{
    return show(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

int MessageBox::exec(QMessageBox &box)
{
    if (intercepted()) {
        // Without a default button the recorded result is Ok; a default that is a custom button
        // maps to NoButton.
        Button fallback = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::Ok;
        return record(box.icon(), box.windowTitle(), box.text(), fallback);
    }
    return box.exec();
}

void MessageBox::setTestMode(bool on)
{
    hook().testMode = on;
}

bool MessageBox::testMode()
{
    return hook().testMode;
}

void MessageBox::setNextAnswer(Button answer)
{
    hook().answers.enqueue(answer);
}

// Returns a null string when nothing has been recorded since the last reset, because last() must
// not be called on an empty list.
QString MessageBox::lastText()
{
    return hook().texts.isEmpty() ? QString() : hook().texts.last();
}

QString MessageBox::lastTitle()
{
    return hook().lastTitle;
}

QMessageBox::Icon MessageBox::lastIcon()
{
    return hook().lastIcon;
}

QStringList MessageBox::shownTexts()
{
    return hook().texts;
}

int MessageBox::shownCount()
{
    return hook().texts.size();
}

void MessageBox::reset()
{
    Hook &h = hook();
    h.answers.clear();
    h.texts.clear();
    h.lastTitle.clear();
    h.lastIcon = QMessageBox::NoIcon;
}
