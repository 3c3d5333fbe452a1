/*
 * Answers requests for a text or a choice from a queue of presets or, failing that, through
 * QInputDialog. Both getters draw on the same queue in one static Hook, so a preset goes to
 * whichever is called first. Title, label and count are recorded for intercepted calls only.
 */
#include "InputDialog.h"

#include <QInputDialog>
#include <QQueue>

namespace {

struct Answer {
    QString text;
    bool accepted;
};

struct Hook {
    bool testMode = false;
    QQueue<Answer> answers;
    QString lastTitle;
    QString lastLabel;
    QStringList lastItems;
    int asked = 0;
};

Hook &hook()
{
    static Hook instance;
    return instance;
}

}  // namespace

QString InputDialog::getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                             const QString &text, bool *ok)
{
    Hook &h = hook();
    // A preset answer is used even when test mode is off; once the queue is empty the real dialog
    // returns.
    if (h.testMode || !h.answers.isEmpty()) {
        h.lastTitle = title;
        h.lastLabel = label;
        ++h.asked;
        const Answer answer = h.answers.isEmpty() ? Answer{QString(), false} : h.answers.dequeue();
        if (ok)
            *ok = answer.accepted;
        // A refused preset loses its text: setNextText("abc", false) gives an empty string and
        // sets *ok to false.
        return answer.accepted ? answer.text : QString();
    }
    return QInputDialog::getText(parent, title, label, echo, text, ok);
}

QString InputDialog::getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                             int current, bool editable, bool *ok)
{
    Hook &h = hook();
    if (h.testMode || !h.answers.isEmpty()) {
        h.lastTitle = title;
        h.lastLabel = label;
        // getText() leaves this list alone, so it may come from an earlier call than the recorded
        // title.
        h.lastItems = items;
        ++h.asked;
        // The preset is not compared with items or editable, so a text that was not offered is
        // returned as the choice.
        const Answer answer = h.answers.isEmpty() ? Answer{QString(), false} : h.answers.dequeue();
        if (ok)
            *ok = answer.accepted;
        return answer.accepted ? answer.text : QString();
    }
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

void InputDialog::setTestMode(bool on)
{
    hook().testMode = on;
}

void InputDialog::setNextText(const QString &text, bool accepted)
{
    hook().answers.enqueue(Answer{text, accepted});
}

QString InputDialog::lastTitle()
{
    return hook().lastTitle;
}

QString InputDialog::lastLabel()
{
    return hook().lastLabel;
}

QStringList InputDialog::lastItems()
{
    return hook().lastItems;
}

int InputDialog::askedCount()
{
    return hook().asked;
}

void InputDialog::reset()
{
    // testMode is kept, so a reset between two tests does not bring real dialogs back.
    Hook &h = hook();
    h.answers.clear();
    h.lastTitle.clear();
    h.lastLabel.clear();
    h.lastItems.clear();
    h.asked = 0;
}
