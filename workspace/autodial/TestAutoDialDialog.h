// Queues test numbers into the dialers of the server: into the number queue
// of a queue-dialer task (a Redis list, or a set when the queue is named
// "set:<key>"), or as timed entries into the scheduled numbers of the current
// CTI domain, each naming a schedule configuration. Numbers are typed or read
// from a text file (one per line); call variables are attached to every entry.
#ifndef ORVANE_WORKSPACE_TESTAUTODIALDIALOG_H
#define ORVANE_WORKSPACE_TESTAUTODIALDIALOG_H

#include "qz_json.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

namespace Ui {
class TestAutoDialDialog;
}

class TestAutoDialDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        QueueMode = 0,     // target: the number queue of a queue-dialer task
        ScheduleMode = 1,  // target: a schedule configuration name
    };

    TestAutoDialDialog(int mode, const QString &target, QWidget *parent = nullptr);
    ~TestAutoDialDialog() override;

    int mode() const { return m_mode; }
    // The target without a "set:" prefix.
    QString target() const { return m_target; }
    bool isSetTarget() const { return m_setTarget; }

    // The numbers OK would send for the text of the number field: the lines
    // of the file of that name when one exists (each trimmed, blank lines
    // included; none when it cannot be read), else the text itself.
    static QStringList numbersFor(const QString &text);

    // The protocol texts OK would send for numbers, in order, each formatted
    // once (so each also passes the Redis trace hook).
    QList<QByteArray> commandsFor(const QStringList &numbers) const;

public slots:
    void addVariable();
    void delVariable();
    void accept() override;
    void importNumber();

private:
    // The entry object without "params.number"; nullptr when entries are
    // bare numbers (queue mode without variables).
    qz_json_value *entryTemplate() const;

    const QScopedPointer<Ui::TestAutoDialDialog> ui;
    const int m_mode;
    QString m_target;
    bool m_setTarget = false;
};

#endif
