// Work on the GUI thread that grows with the data, side by side with a
// reference in the same run:
//  - selecting a record whose "display" is a 5 MB and a 50 MB string (model
//    bound, tree expanded and laid out with columns sized to contents), next
//    to a record with a 1 KB string;
//  - the line-group upgrade of 10,000 groups, pipelined, next to the same
//    commands sent one by one;
//  - filling the multi-select list with 5,000 candidates and 2,000 checked,
//    next to 500 and 200 (a linear fill costs about ten times as much).
// Against a redis-server of the bench's own on a free port.
//
//   bench_editors [rounds]
#include "AttributeTemplate.h"
#include "BenchServer.h"
#include "GeneralAttributeDelegate.h"
#include "GeneralAttributeModel.h"
#include "LineGroupUpgrade.h"
#include "OrvaneApplication.h"
#include "qz_json.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <hiredis.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the vector by value, so the caller's samples keep their order. With an even count the
// upper of the two middle values is returned: 1, 2, 3, 4 gives index 2, so 3. An empty vector
// gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Sends one command of four words and waits for its reply, so a record is stored before the timed
// code that follows starts. %b takes a pointer and a size_t; the casts are needed because a
// variadic call does not convert the sizes.
void command(redisContext *raw, const QByteArray &a, const QByteArray &b, const QByteArray &c, const QByteArray &d)
{
    auto *reply = static_cast<redisReply *>(redisCommand(raw, "%b %b %b %b", a.constData(), size_t(a.size()),
        b.constData(), size_t(b.size()), c.constData(), size_t(c.size()), d.constData(), size_t(d.size())));
    freeReplyObject(reply);
}

// Selecting the record as a page does: bind, expand, lay out.
double selectRecord(QTreeView *view, GeneralAttributeModel *model)
{
    const Clock::time_point start = Clock::now();
    model->setSource(QStringLiteral("BenchTemplate.json"), QStringLiteral("cti_exten@bench"), QStringLiteral("8001"));
    view->expandAll();
    view->header()->resizeSections(QHeaderView::ResizeToContents);
    // Layout and repaint requests are posted as events; running them here brings their cost into
    // the measured time.
    QCoreApplication::processEvents();
    const double ms = millis(Clock::now() - start);
    // Binding to empty names comes after the clock was read, so clearing is not billed, and the
    // next round binds from the same cleared state.
    model->setSource(QString(), QString(), QString());
    return ms;
}

// The upgrade as it was: one HGET and maybe one HSET per record.
void upgradeOneByOne(qz_redis_context *context, const QByteArray &key)
{
    // The reply must outlive the loop, since each name points into it; it is freed once after the
    // last record.
    redisReply *names = qz_redis_command(context, "HKEYS %b", key.constData(), size_t(key.size()));
    if (!names)
        return;
    for (size_t i = 0; names->type == REDIS_REPLY_ARRAY && i < names->elements; ++i) {
        const redisReply *name = names->element[i];
        qz_json_value *record
            = qz_redis_command_json("hget %b %b", key.constData(), size_t(key.size()), name->str, name->len);
        qz_json_object *line = qz_json_object_get_object(qz_json_value_get_object(record), "line");
        const char *first = qz_json_object_get_string(line, "1");
        // Records whose "1" is missing or empty are left as they are and cost only the HGET. A
        // seeded record with "1":"gw7" becomes one with "G1":"gw7" and no "1".
        if (first && *first) {
            qz_json_object_set_string(line, "G1", first);
            qz_json_object_remove(line, "1");
            char *text = qz_json_serialize_to_string(record);
            qz_redis_free_reply(context, qz_redis_command(context, "HSET %b %b %s", key.constData(),
                size_t(key.size()), name->str, name->len, text));
            qz_json_free_serialized_string(text);
        }
        qz_json_value_free(record);
    }
    qz_redis_free_reply(context, names);
}

// Writes count fresh records, g0 to g(count - 1), pipelined. The old hash is deleted first, so no
// record that an earlier pass has already upgraded is left over.
void seedLineGroups(redisContext *raw, int count)
{
    freeReplyObject(redisCommand(raw, "DEL cti_line_group@bench"));
    for (int i = 0; i < count; ++i) {
        // Only queues the command in the output buffer. hiredis splits the format at blanks, so
        // the JSON must be written without one to stay a single argument; for i = 3 the record g3
        // holds "gw3" as line "1".
        redisAppendCommand(raw, "HSET cti_line_group@bench g%d {\"line\":{\"1\":\"gw%d\",\"2\":\"\"},\"enabled\":true}",
            i, i);
    }
    // The first redisGetReply sends what is still queued. One reply per queued command has to be
    // read, or the next command on raw would receive a leftover one.
    for (int i = 0; i < count; ++i) {
        void *reply = nullptr;
        redisGetReply(raw, &reply);
        freeReplyObject(reply);
    }
}

// Editor creation and filling of a multi-select list.
double fillMultiSelect(QTreeView *view, QStandardItemModel *model, int candidates, int checked)
{
    qz_json_value *descriptor = qz_json_value_init_object();
    qz_json_object *d = qz_json_value_get_object(descriptor);
    qz_json_object_set_string(d, "type", "array");
    qz_json_object_set_string(d, "input_type", "array");
    qz_json_object_set_boolean(d, "input_selectonly", 1);
    qz_json_value *list = qz_json_value_init_array();
    for (int i = 0; i < candidates; ++i)
        qz_json_array_append_string(qz_json_value_get_array(list), ("ext" + std::to_string(i)).c_str());
    // From here on list is part of descriptor and goes with it, so it is not freed on its own.
    qz_json_object_set_value(d, "input_candidate", list);
    qz_json_value *value = qz_json_value_init_array();
    // Takes every second candidate: 2,000 checked end at ext3998 of 5,000 candidates, 200 at
    // ext398 of 500. A checked count above half the candidates would name entries that are not in
    // the list.
    for (int i = 0; i < checked; ++i)
        qz_json_array_append_string(qz_json_value_get_array(value), ("ext" + std::to_string(i * 2)).c_str());
    char *text = qz_json_serialize_to_string(value);
    model->setItem(0, 0, new QStandardItem(QString::fromUtf8(text)));
    // The item stores only the address of d, so descriptor must live until the editor is gone and
    // is freed last.
    model->setData(model->index(0, 0), QVariant::fromValue(static_cast<void *>(d)), Qt::UserRole);
    qz_json_free_serialized_string(text);
    qz_json_value_free(value);

    auto *delegate = static_cast<GeneralAttributeDelegate *>(view->itemDelegate());
    const Clock::time_point start = Clock::now();
    QWidget *editor = delegate->createEditor(view->viewport(), QStyleOptionViewItem(), model->index(0, 0));
    delegate->setEditorData(editor, model->index(0, 0));
    const double ms = millis(Clock::now() - start);
    delete editor;
    qz_json_value_free(descriptor);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable when the application object is constructed, so it has to be set
    // before that. The bench then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrvaneApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; max raises that, like a negative count, to 1, so
    // each median has at least one sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    BenchServer server;
    if (!server.start({QStringLiteral("--proto-max-bulk-len"), QStringLiteral("1gb")})) {
        fprintf(stderr, "bench_editors: redis-server did not start\n");
        return 1;
    }
    const quint16 port = server.port();
    qz_memory_init();
    qz_json_set_escape_slashes(0);
    qz_redis_set_default(qz_redis_create("127.0.0.1", port, "", 0, 5000));
    app.setCtiDomain(QStringLiteral("bench"));
    redisContext *raw = redisConnect("127.0.0.1", port);

    // Selecting a record with a huge display name.
    command(raw, "HSET", "cti_template@bench", "BenchTemplate",
        R"({"children":[{"name":"display","display":"display","type":"string"},)"
        R"({"name":"enabled","display":"enabled","type":"boolean","input_type":"boolean","value":"true"}]})");
    QTreeView view;
    GeneralAttributeModel model(1);
    view.setModel(&model);
    view.setItemDelegate(new GeneralAttributeDelegate(&view));
    view.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view.resize(800, 600);
    view.show();
    printf("select record (median of %d, ms)\n", rounds);
    double baseline = 0;
    // 1,024 has to stay first: its median becomes the baseline the others are divided by. With 2
    // ms there and 3 ms for 5 MB, the 5 MB line shows x1.5.
    for (const int size : { 1024, 5 * 1024 * 1024, 50 * 1024 * 1024 }) {
        const QByteArray record = "{\"display\":\"" + QByteArray(size, 'n') + "\",\"enabled\":true}";
        command(raw, "HSET", "cti_exten@bench", "8001", record);
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
            times.push_back(selectRecord(&view, &model));
        const double ms = median(times);
        if (size == 1024)
            baseline = ms;
        printf("  display %9d bytes: %9.2f ms  (x%.1f of 1 KB)\n", size, ms, baseline > 0 ? ms / baseline : 0.0);
    }

    // Line-group upgrade.
    const int groups = 10000;
    const QByteArray key("cti_line_group@bench");
    std::vector<double> piped, single;
    // Seeding again before each upgrade gives both the same work. Once upgraded, the records have
    // no "1" left, and the second way would skip its HSETs.
    for (int i = 0; i < rounds; ++i) {
        seedLineGroups(raw, groups);
        Clock::time_point start = Clock::now();
        upgradeLineGroups(qz_redis_default(), key);
        piped.push_back(millis(Clock::now() - start));
        seedLineGroups(raw, groups);
        start = Clock::now();
        upgradeOneByOne(qz_redis_default(), key);
        single.push_back(millis(Clock::now() - start));
    }
    // One by one at 400 ms over pipelined at 80 ms gives a ratio of 5; above 1 the pipeline is
    // quicker. The floor of 0.001 ms keeps the division defined.
    printf("line-group upgrade of %d groups (median of %d): pipelined %.1f ms, one by one %.1f ms, ratio %.2f\n",
        groups, rounds, median(piped), median(single), median(single) / std::max(median(piped), 0.001));

    // Multi-select fill.
    QTreeView listView;
    QStandardItemModel listModel(1, 1);
    listView.setModel(&listModel);
    listView.setItemDelegate(new GeneralAttributeDelegate(&listView));
    std::vector<double> large, small;
    // Large and small fills alternate, so a slow spell of the machine tends to fall on both.
    for (int i = 0; i < rounds; ++i) {
        large.push_back(fillMultiSelect(&listView, &listModel, 5000, 2000));
        small.push_back(fillMultiSelect(&listView, &listModel, 500, 200));
    }
    printf("multi-select fill (median of %d): 5000/2000 %.2f ms, 500/200 %.2f ms, ratio %.1f (linear ~10)\n",
        rounds, median(large), median(small), median(large) / std::max(median(small), 0.001));

    redisFree(raw);
    qz_redis_set_default(nullptr);
    return 0;
}
