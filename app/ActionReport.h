// The one way product code says that an action worked: "saved 8002",
// "submitted acl.conf", "exported 13 tables to backup.json". The main window
// shows each report for a while in its status bar; failures keep their
// message boxes, and a warning or critical box takes away a report still
// shown, so an old success never stands next to a new failure.
#ifndef ORVANE_APP_ACTIONREPORT_H
#define ORVANE_APP_ACTIONREPORT_H

#include <QObject>
#include <QString>

class ActionReport : public QObject
{
    Q_OBJECT

public:
    // How long the status bar shows a report, in ms.
    static constexpr int ShownMs = 8000;

    static ActionReport *instance();
    // Announces a successful action; text is already translated.
    static void done(const QString &text);
    // Takes back whatever report is still shown (a failure follows).
    static void withdraw();

signals:
    void reported(const QString &text);
    void withdrawn();

private:
    ActionReport() = default;
};

#endif
