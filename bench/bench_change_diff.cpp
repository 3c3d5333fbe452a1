// The before/after comparison of one stored value next to diff(1) on the same
// bytes, in one run:
//   - a 1 MB configuration file in its XML text form with 60 scattered
//     edits (changed, inserted and removed lines, a moved block);
//   - two unrelated 1 MB texts (every line different or moved), the costly
//     case that the edit script cuts short;
//   - a 1 MB JSON record (compact, as the attribute pages store it) and the
//     same document pretty-printed, with 60 changed, added and removed
//     members and array elements.
// diff runs as a process on files of the same bytes (its time includes
// starting the process, shown apart for an empty pair). Times are medians of
// the runs: thread CPU time for the comparison, wall time for diff.
//
//   bench_change_diff [runs]   (default 7)
#include "ChangeDiff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long peakKb()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray configText(int lines, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray text = "<configuration name=\"bench.conf\">\n <settings>\n";
    for (int i = 0; i < lines; ++i) {
        text += "  <param name=\"option-" + QByteArray::number(i) + "\" value=\""
                + QByteArray::number(random.generate64() % 100000000) + "\"/>\n";
    }
    return text + " </settings>\n</configuration>\n";
}

QByteArray editedConfig(const QByteArray &text, quint32 seed)
{
    QList<QByteArray> lines = text.split('\n');
    QRandomGenerator random(seed);
    for (int k = 0; k < 20; ++k) {
        const int at = 2 + static_cast<int>(random.bounded(lines.size() - 4));
        lines[at].replace("value=\"", "value=\"9");
        lines.insert(2 + static_cast<int>(random.bounded(lines.size() - 4)), "  <param name=\"new\" value=\"1\"/>");
        lines.removeAt(2 + static_cast<int>(random.bounded(lines.size() - 4)));
    }
    const QList<QByteArray> block = lines.mid(100, 50);
    for (int k = 0; k < 50; ++k)
        lines.removeAt(100);
    for (int k = 0; k < block.size(); ++k)
        lines.insert(lines.size() - 3, block.at(k));
    return lines.join('\n');
}

QByteArray shuffledLines(const QByteArray &text, quint32 seed)
{
    QList<QByteArray> lines = text.split('\n');
    QRandomGenerator random(seed);
    for (int i = lines.size() - 1; i > 0; --i)
        lines.swapItemsAt(i, static_cast<int>(random.bounded(i + 1)));
    return lines.join('\n');
}

// A record of members each holding an object with a nested array, compact or
// indented by four spaces; edited changes 20 values, adds 20 members and
// removes 20 array elements.
QByteArray record(int members, bool pretty, bool edited)
{
    const QByteArray nl = pretty ? "\n" : "";
    const QByteArray in1 = pretty ? "    " : "";
    const QByteArray in2 = pretty ? "        " : "";
    const QByteArray in3 = pretty ? "            " : "";
    const QByteArray colon = pretty ? ": " : ":";
    QByteArray text = "{" + nl;
    for (int i = 0; i < members; ++i) {
        const bool touched = edited && i % (members / 20) == 7;
        text += in1 + "\"member-" + QByteArray::number(i) + "\"" + colon + "{" + nl;
        text += in2 + "\"number\"" + colon + (touched ? "1234567890123456789012" : "1234567890123456789011") + ","
                + nl;
        text += in2 + "\"text\"" + colon + "\"value of member " + QByteArray::number(i) + "\"," + nl;
        text += in2 + "\"list\"" + colon + "[" + nl;
        for (int e = 0; e < 6; ++e) {
            if (touched && e == 3)
                continue;
            text += in3 + QByteArray::number(i * 10 + e) + (e < 5 ? "," : "") + nl;
        }
        text += in2 + "]" + nl + in1 + "}";
        if (touched)
            text += "," + nl + in1 + "\"added-" + QByteArray::number(i) + "\"" + colon + "true";
        text += (i + 1 < members ? "," : "") + nl;
    }
    return text + "}" + nl;
}

struct Pair
{
    const char *name;
    QByteArray before;
    QByteArray after;
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }

    const QByteArray config = configText(22000, 1);
    const std::vector<Pair> pairs = {
        {"configuration file, 60 edits", config, editedConfig(config, 2)},
        {"unrelated texts", config, shuffledLines(configText(22000, 3), 4)},
        {"JSON record, compact", record(5000, false, false), record(5000, false, true)},
        {"JSON record, pretty", record(2000, true, false), record(2000, true, true)},
    };

    auto runDiff = [&](const QByteArray &before, const QByteArray &after) {
        const QString a = dir.filePath(QStringLiteral("before"));
        const QString b = dir.filePath(QStringLiteral("after"));
        QFile fa(a);
        QFile fb(b);
        if (!fa.open(QIODevice::WriteOnly) || !fb.open(QIODevice::WriteOnly))
            return -1.0;
        fa.write(before);
        fb.write(after);
        fa.close();
        fb.close();
        QProcess diff;
        diff.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        diff.start(QStringLiteral("diff"), {a, b});
        diff.waitForFinished(-1);
        return timer.nsecsElapsed() / 1e6;
    };

    std::vector<double> empty;
    for (int run = 0; run < runs; ++run)
        empty.push_back(runDiff(QByteArray(""), QByteArray("")));
    printf("diff on two empty files (process start): %.2f ms\n\n", median(empty));
    printf("%-30s %9s %7s %9s %7s %9s %10s\n", "case", "bytes", "rows", "compare", "diff", "ratio", "peak RSS");

    for (const Pair &pair : pairs) {
        std::vector<double> ours;
        std::vector<double> theirs;
        int rows = 0;
        for (int run = 0; run < runs; ++run) {
            const double start = threadMs();
            const ChangeDiff diff = compareStoredValues(pair.before, pair.after);
            ours.push_back(threadMs() - start);
            rows = diff.counts.differences();
            theirs.push_back(runDiff(pair.before, pair.after));
        }
        const double a = median(ours);
        const double b = median(theirs);
        printf("%-30s %9d %7d %7.1fms %5.1fms %8.2fx %8ldKB\n", pair.name, static_cast<int>(pair.before.size()), rows,
            a, b, b > 0 ? a / b : 0.0, peakKb());
    }
    return 0;
}
