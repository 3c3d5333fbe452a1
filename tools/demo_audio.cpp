// Stores the demo voice prompts in a Redis database, generated on the spot:
// speech rendered by espeak-ng, tones synthesised by sox, each resampled by
// sox to a 16 kHz WAV file and then converted and trimmed exactly as the
// audio page does on upload.
//
//   demo_audio [--host H] [--port P] [--password PW] [--db N] FILE
//
// FILE has one prompt a line, "path|speech|text" or "path|tone|sox synth
// arguments"; blank lines and lines starting with "#" are skipped. Every
// prompt and every folder on its path is stored for the "Cti-Domain" of every
// host of "cti_host", in "cti_audiofile_info@" and "cti_audiofile_data@".
// Without sox (or, for speech, espeak-ng) the prompts are skipped with a
// message and the program still succeeds, so the demo runs without them.
#include "AudioWav.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returns 2, so that a wrong command line can be told from a failure while working, for which
// main() returns 1.
int usage()
{
    std::fprintf(stderr, "usage: demo_audio [--host H] [--port P] [--password PW] [--db N] FILE\n");
    return 2;
}

// Runs a tool to its end and reports whether it succeeded. The arguments go to the program as a
// list, without a shell, so a spoken text with spaces or quotes stays one argument.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Errors of the tool appear on this program's own error output, while its normal output is
    // thrown away.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // False as well when the program cannot be started, crashes, or is still running after 60
    // seconds.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Renders one prompt as a 16 kHz mono WAV file at wav.
bool render(const QString &kind, const QString &text, const QString &wav, const QTemporaryDir &dir)
{
    // The options stand directly before the file name because sox applies format options to the
    // file that follows them.
    const QStringList format = {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav};
    // Speech takes two steps: espeak-ng writes a file at its own rate and sox converts it. If the
    // first step fails, the second is not run.
    if (kind == QLatin1String("speech")) {
        const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
        return run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text})
               && run(QStringLiteral("sox"), QStringList{spoken} + format);
    }
    // "-n" tells sox that there is no input file. The text is split at spaces into arguments after
    // the output file, so "synth 2 sine 440" becomes four of them. An argument containing a space
    // cannot be written.
    if (kind == QLatin1String("tone"))
        return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format
                                              + text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // An unknown kind is reported like a failed rendering and makes main() stop.
    return false;
}

bool hset(qz_redis_context *context, const QByteArray &key, const QByteArray &field, const QByteArray &value)
{
    // "%b" takes a pointer and a length, so audio containing zero bytes is stored whole. "%s"
    // would end at the first one.
    redisReply *reply = qz_redis_command(context, "HSET %b %b %b", key.constData(), size_t(key.size()),
                                         field.constData(), size_t(field.size()), value.constData(),
                                         size_t(value.size()));
    // HSET answers with an integer both for a new field and for an overwritten one, so running the
    // program again replaces the prompts without an error.
    const bool ok = reply && reply->type == REDIS_REPLY_INTEGER;
    if (!ok)
        std::fprintf(stderr, "demo_audio: HSET %s %s failed\n", key.constData(), field.constData());
    qz_redis_free_reply(context, reply);
    return ok;
}

QStringList domainsOf(qz_redis_context *context)
{
    QStringList domains;
    // The JSON command below takes no context argument and works on the default connection, so
    // this has to come first.
    qz_redis_set_default(context);
    qz_json_value *hosts = qz_redis_command_json("HGETALL cti_host");
    const qz_json_object *object = qz_json_value_get_object(hosts);
    // Without an object, for example when the command failed, the loop is skipped and the list
    // stays empty.
    for (size_t i = 0; object && i < qz_json_object_get_count(object); ++i) {
        const char *domain =
            qz_json_object_get_string(qz_json_value_get_object(qz_json_object_get_value_at(object, i)), "Cti-Domain");
        // Hosts may share a domain. Listing it once avoids storing the same prompts several times.
        if (domain && !domains.contains(QString::fromUtf8(domain)))
            domains << QString::fromUtf8(domain);
    }
    qz_json_value_free(hosts);
    return domains;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString host = QStringLiteral("127.0.0.1");
    QString password;
    unsigned port = 6379;
    int db = 0;
    QString file;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // An option in last place has no value and so matches none of the branches that need one.
        // It ends in usage(), as does a second file name.
        const bool hasValue = i + 1 < args.size();
        // The number conversions clear this for text such as "abc", which is then treated as wrong
        // usage.
        bool ok = true;
        if (arg == QLatin1String("--host") && hasValue)
            host = args.at(++i);
        else if (arg == QLatin1String("--port") && hasValue)
            port = args.at(++i).toUInt(&ok);
        else if (arg == QLatin1String("--password") && hasValue)
            password = args.at(++i);
        else if (arg == QLatin1String("--db") && hasValue)
            db = args.at(++i).toInt(&ok);
        else if (!arg.startsWith(QLatin1String("--")) && file.isEmpty())
            file = arg;
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (file.isEmpty())
        return usage();
    QFile list(file);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "demo_audio: cannot read %s\n", qPrintable(file));
        return 1;
    }
    const bool haveSox = !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
    const bool haveEspeak = !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
    // Checked before connecting, so a machine without sox needs no Redis server either and still
    // gets exit code 0.
    if (!haveSox) {
        std::printf("demo_audio: sox is not installed; no demo prompts\n");
        return 0;
    }

    qz_redis_context *context = qz_redis_create(host.toUtf8().constData(), port, password.toUtf8().constData(), db, 2000);
    if (!qz_redis_is_connected(context)) {
        char cause[1024] = {};
        std::fprintf(stderr, "demo_audio: cannot connect to %s:%u: %s\n", qPrintable(host), port,
                     qz_redis_last_error(context, cause));
        qz_redis_free(context);
        return 1;
    }
    const QStringList domains = domainsOf(context);
    // The directory and the work files in it are removed when this object goes out of scope. The
    // prompts use the same two file names in turn.
    QTemporaryDir dir;
    // Taken once, so all files and folders stored by a run carry the same time.
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QByteArray folderJson = QStringLiteral("{\"type\":\"folder\",\"filemtime\":\"%1\"}").arg(date).toUtf8();
    int prompts = 0;
    // If the temporary directory could not be created, the loop is not entered and the program
    // ends with 1.
    bool ok = dir.isValid();
    while (ok && !list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('|'));
        // Exactly two separators are required, so the text itself cannot contain "|". A bad line
        // ends the run, but prompts stored before it stay in Redis.
        if (parts.size() != 3) {
            std::fprintf(stderr, "demo_audio: bad line: %s\n", qPrintable(line));
            ok = false;
            break;
        }
        const QString path = parts.at(0), kind = parts.at(1), text = parts.at(2);
        // Only speech needs espeak-ng. Tone lines in the same list are still made.
        if (kind == QLatin1String("speech") && !haveEspeak) {
            std::printf("demo_audio: espeak-ng is not installed; %s skipped\n", qPrintable(path));
            continue;
        }
        const QString wav = dir.filePath(QStringLiteral("prompt.wav"));
        std::vector<int16_t> samples;
        if (!render(kind, text, wav, dir) || !wavLoadTelephony(QFile::encodeName(wav).constData(), &samples)) {
            std::fprintf(stderr, "demo_audio: cannot make %s\n", qPrintable(path));
            ok = false;
            break;
        }
        size_t count = samples.size();
        // The count is passed by pointer because trimming changes it. The returned offset and the
        // new count together describe the part that is kept.
        const size_t offset = trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
        // A sample has two bytes, so 8000 samples give 16000 bytes. The offset counts samples and
        // is therefore added before the cast to bytes.
        const QByteArray data(reinterpret_cast<const char *>(samples.data() + offset), int(count * 2));
        // The size is that of the trimmed audio in bytes, not of the WAV file, and is written as a
        // JSON string.
        const QByteArray fileJson = QStringLiteral("{\"type\":\"file\",\"filemtime\":\"%1\",\"filesize\":\"%2\"}")
                                        .arg(date)
                                        .arg(data.size())
                                        .toUtf8();
        for (const QString &domain : domains) {
            const QByteArray info = QStringLiteral("cti_audiofile_info@%1").arg(domain).toUtf8();
            const QStringList segments = path.split(QLatin1Char('/'));
            // Stores the parent folders from the top down. For "a/b/c.wav" the rounds with i = 1
            // and i = 2 store "a" and "a/b". A path without a slash has no folders.
            for (int i = 1; ok && i < segments.size(); ++i)
                ok = hset(context, info, segments.mid(0, i).join(QLatin1Char('/')).toUtf8(), folderJson);
            // The short circuit keeps the data from being written when its info record failed.
            // With ok false, the remaining domains are passed over too.
            ok = ok && hset(context, info, path.toUtf8(), fileJson)
                 && hset(context, QStringLiteral("cti_audiofile_data@%1").arg(domain).toUtf8(), path.toUtf8(), data);
        }
        ++prompts;
    }
    qz_redis_free(context);
    if (!ok)
        return 1;
    std::printf("demo_audio: %d prompts for %s\n", prompts, qPrintable(domains.join(QStringLiteral(", "))));
    return 0;
}
