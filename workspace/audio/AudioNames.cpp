/*
 * Tests a name with local rules before handing its UTF-8 form to the general file name check, and
 * makes names with control characters printable.
 */
#include "AudioNames.h"

#include "qz_util.h"

bool audioNameValid(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // front and back need a non-empty string, which the test above ensures.
    if (name.front().isSpace() || name.back().isSpace())
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return qz_file_name_valid(name.toUtf8().constData());
}

QString audioNameShown(const QString &name)
{
    QString shown;
    for (const QChar c : name) {
        // A tab, for example, is shown as \x09.
        if (c.category() != QChar::Other_Control)
            shown += c;
        else if (c.unicode() < 0x100)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}
