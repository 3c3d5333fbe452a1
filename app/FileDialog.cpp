/*
 * Stands between callers and the static QFileDialog functions so that a request can be answered
 * without showing a dialog. Each getter asks intercepted() first; if it says yes, take() records
 * the caption and hands out the oldest queued entry, otherwise Qt's dialog opens. Mode, queue and
 * caption sit in one static Hook shared by all callers.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QQueue>

namespace {

struct Hook {
    bool testMode = false;
    QQueue<QStringList> names;
    QString lastCaption;
};

Hook &hook()
{
    static Hook instance;
    return instance;
}

bool intercepted()
{
    // A queued entry intercepts even with test mode off: with one name queued, the first call
    // takes it and the second opens the real dialog.
    return hook().testMode || !hook().names.isEmpty();
}

QStringList take(const QString &caption)
{
    Hook &h = hook();
    h.lastCaption = caption;
    // Entries go out in the order they were queued, whichever getter asks.
    return h.names.isEmpty() ? QStringList() : h.names.dequeue();
}

QString first(const QStringList &names)
{
    // A queued list of "a" and "b" gives "a" here; "b" is lost, because take() has removed the
    // whole list.
    return names.isEmpty() ? QString() : names.first();
}

}  // namespace

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
{
    if (intercepted())
        return first(take(caption));
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList FileDialog::getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                         const QString &filter)
{
    if (intercepted())
        return take(caption);
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
{
    if (intercepted())
        return first(take(caption));
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString FileDialog::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (intercepted())
        return first(take(caption));
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

void FileDialog::setTestMode(bool on)
{
    hook().testMode = on;
}

void FileDialog::setNextFileName(const QString &name)
{
    hook().names.enqueue(QStringList{name});
}

void FileDialog::setNextFileNames(const QStringList &names)
{
    hook().names.enqueue(names);
}

QString FileDialog::lastCaption()
{
    return hook().lastCaption;
}

void FileDialog::reset()
{
    // testMode keeps its value; only setTestMode() changes it.
    hook().names.clear();
    hook().lastCaption.clear();
}
