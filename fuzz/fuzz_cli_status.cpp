// The console answer readers over arbitrary engine output: the SIP status
// JSON, the registration XML and the gateway status text. None may crash;
// an "info" text that is shown parses back as JSON and replaces no byte by
// U+FFFD (undecodable bytes are shown escaped, so different names stay
// different); the gateway text loses only whole separator lines.
#include "CliStatus.h"

#include "qz_json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const bool hasReplacement = bytes.contains("\xEF\xBF\xBD") || bytes.toLower().contains("\\ufffd");
    for (const CliStatus::Profile &profile : CliStatus::parseJsonStatus(bytes)) {
        if (profile.info.isEmpty())
            continue;
        if (!hasReplacement && profile.info.contains(QChar(0xFFFD)))
            std::abort();
        qz_json_value *info = qz_json_parse_string(profile.info.toUtf8().constData());
        if (!info)
            std::abort();
        qz_json_value_free(info);
    }
    const QString text = QString::fromUtf8(bytes);
    CliStatus::parseRegistrations(text);
    const QString shown = CliStatus::withoutSeparatorLines(text);
    if (shown.size() > text.size())
        std::abort();
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        // A line still made only of "=" can only be the last one (no line feed after it).
        if (!line.isEmpty() && line.count(QLatin1Char('=')) == line.size() && !shown.endsWith(line))
            std::abort();
    }
    return 0;
}
