// The backup file's text over arbitrary input, two ways:
// - the input itself as a backup file: checking it never reads past its end,
//   and a file found good can be walked table by table;
// - the input cut into field names and values (any bytes): written as a
//   table and read back, every name and value comes back exactly, in order.
#include "BackupFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

QString writeTemporary(const QByteArray &bytes, QTemporaryFile &file)
{
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        abort();
    return file.fileName();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    {
        QTemporaryFile file;
        BackupFile::Reader reader;
        if (reader.open(writeTemporary(input, file)) == BackupFile::Reader::Ok) {
            for (const char *name : {"cti_exten", "cti_audiofile_data", ""}) {
                if (const BackupFile::Reader::Member *member = reader.member(name))
                    reader.forEachField(*member, [](const std::string &, const std::string *) { return true; });
            }
        }
    }

    // Names and values alternate, each ended by the byte 0xFE (which
    // leaves every other byte, zero included, free to appear).
    std::vector<std::pair<std::string, std::string>> fields;
    std::string parts[2];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFE) {
            parts[part].push_back(char(data[i]));
            continue;
        }
        if (++part == 2) {
            fields.emplace_back(parts[0], parts[1]);
            parts[0].clear();
            parts[1].clear();
            part = 0;
        }
    }
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    BackupFile::Writer writer(text);
    writer.beginTable("cti_exten");
    for (const auto &field : fields)
        writer.field(field.first.data(), field.first.size(), field.second.data(), field.second.size());
    writer.endTable();
    if (!writer.finish())
        abort();

    QTemporaryFile file;
    BackupFile::Reader reader;
    if (reader.open(writeTemporary(text.data(), file)) != BackupFile::Reader::Ok)
        abort();
    const BackupFile::Reader::Member *table = reader.member("cti_exten");
    if (!table || table->count != qint64(fields.size()))
        abort();
    size_t next = 0;
    const bool walked = reader.forEachField(*table, [&](const std::string &name, const std::string *value) {
        if (next >= fields.size() || !value || name != fields[next].first || *value != fields[next].second)
            abort();
        ++next;
        return true;
    });
    if (!walked || next != fields.size())
        abort();
    return 0;
}
