// Reading the engine's console answers and the host's command list: the SIP
// status ("sofia jsonstatus"), the registrations of a profile ("sofia
// xmlstatus profile <name> reg"), the gateway status text and the "api"
// assist rows. No widgets: the console page, tests and fuzzers call these.
#ifndef ORVANE_WORKSPACE_CLISTATUS_H
#define ORVANE_WORKSPACE_CLISTATUS_H

#include <QByteArray>
#include <QString>
#include <QVector>

typedef struct qz_json_value qz_json_value;

namespace CliStatus {

struct Gateway {
    QString name;
    QString data;
    QString type;
    QString state;
};

struct Profile {
    QString name;
    QString data;
    QString type;
    QString state;
    double inUse = 0;
    // The "info" object as indented JSON, empty when absent. Bytes of its
    // names and strings that are not UTF-8 are written as the text "\xHH".
    QString info;
    QVector<Gateway> gateways;
};

struct Registration {
    QString user;
    QString contact;
    QString status;
    QString details; // "tag\t:\ttext\n" for every child element, in order
};

struct Command {
    QString name;
    bool hasDescription = false;
    QString description;
    QString syntax;
};

// Profiles and their gateways in document order; an optional UTF-8
// byte-order mark is skipped. ok is false when the text is not a JSON object.
QVector<Profile> parseJsonStatus(const QByteArray &utf8, bool *ok = nullptr);
// The "registration" elements of the first "registrations" of the first
// "profile"; ok is false when the text is not an XML document.
QVector<Registration> parseRegistrations(const QString &xml, bool *ok = nullptr);
// The gateway status text without its separator lines (lines made only of
// "=" characters, line feed included).
QString withoutSeparatorLines(const QString &text);
// "in-use" as shown: the number in the shortest general form.
QString formatInUse(double inUse);
// The rows of an assist list value ({"rows":[...]}) that are offered: rows
// with a "name" other than "...". Anything else gives no rows.
QVector<Command> parseAssistRows(const qz_json_value *value);

} // namespace CliStatus

#endif
