// The configuration-file XML conversion over arbitrary stored trees: the
// input is a file name (the first line) and a JSON text (the rest). Whatever
// the tree holds, a conversion either fails with a message or gives a text
// that a namespace-aware XML reader accepts, and the same tree gives the
// same text every time, which the check of typed text passes too.
#include "ConfigFileXml.h"

#include "qz_json.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    // The check of typed text: any input either passes or names a place and a reason.
    const ConfigFileXml::WellFormed typed = ConfigFileXml::checkWellFormed(QString::fromUtf8(input.data(), int(size)));
    if (!typed.ok && (typed.line < 1 || typed.column < 1 || typed.reason.isEmpty()))
        std::abort();
    const size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos)
        return 0;
    const QString fileName = QString::fromUtf8(input.data(), static_cast<int>(lineEnd));
    qz_json_value *root = qz_json_parse_string(input.c_str() + lineEnd + 1);
    if (!root)
        return 0;

    QString text;
    QString error;
    if (ConfigFileXml::convert(root, fileName, &text, &error)) {
        QXmlStreamReader reader(text);
        while (!reader.atEnd())
            reader.readNext();
        if (reader.hasError() || !ConfigFileXml::checkWellFormed(text).ok)
            std::abort();
        QString again;
        if (!ConfigFileXml::convert(root, fileName, &again, &error) || again != text)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    qz_json_value_free(root);
    return 0;
}
