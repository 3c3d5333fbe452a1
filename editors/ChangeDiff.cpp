/*
 * Compares two stored byte values and reports the result as rows of unchanged, added, removed and
 * changed pieces, plus counts and a one-line summary. compareStoredValues picks the form: JSON
 * when the values that exist parse, otherwise lines of text, otherwise size and digest. The JSON
 * arrays and the text lines are first reduced to integer ids, equal elements sharing an id;
 * diffSequences finds an edit script over the ids and walkScript replays it as kept pairs and runs
 * of changes. Texts of a changed row go through the same two steps again, character by character,
 * to find the marks. Throughout, a null QByteArray means that no value exists, while an empty one
 * is a value of no bytes.
 */
#include "ChangeDiff.h"

#include "AttributeTemplate.h"
#include "JsonTextTree.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

const char kMask[] = "******";
// Texts longer than this (past their common start and end) are not compared
// character by character: their whole differing middle is marked.
const int kMarkLimit = 10000;
// An unchanged run this short between two changes is marked with them, so
// that a changed word reads as one mark rather than as scattered letters.
const int kShortRun = 2;

// ------------------------------------------------------------ edit script

// The shortest edit script between two id sequences by Myers' algorithm in
// linear space: the middle snake of each part splits it in two. A part
// whose edit cost passes tooExpensive is split at the furthest point reached
// so far instead (the script stays valid, perhaps a little longer).
class EditScript
{
public:
    // Keeps raw pointers into all four vectors, so they must outlive the object and must not be
    // resized before run(). The flag vectors must already have the sizes of a and b and be zeroed,
    // because the search only ever writes ones.
    EditScript(
        const std::vector<int> &a, const std::vector<int> &b, std::vector<char> &removed, std::vector<char> &added)
        : m_a(a.data())
        , m_b(b.data())
        , m_removed(removed.data())
        , m_added(added.data())
    {
        const int n = static_cast<int>(a.size());
        const int m = static_cast<int>(b.size());
        // A diagonal is x - y and lies between -m and n. Each end needs one slot more for the
        // sentinels that middle() writes just outside its range, hence n + m + 3 slots and a zero
        // point at offset m + 1.
        const int diagonals = n + m + 3;
        m_store.resize(2 * static_cast<size_t>(diagonals));
        m_forward = m_store.data() + m + 1;
        m_backward = m_forward + diagonals;
        // Doubles once per factor of four, which gives a power of two near the square root of the
        // diagonal count. The floor of 4096 decides for inputs below 16,777,216 diagonals; from
        // there on 13 doublings give 8192.
        m_tooExpensive = 1;
        for (int d = diagonals; d != 0; d >>= 2)
            m_tooExpensive <<= 1;
        m_tooExpensive = std::max(4096, m_tooExpensive);
        m_n = n;
        m_m = m;
    }

    void run() { compare(0, m_n, 0, m_m, false); }

private:
    // The point where a part is cut: a up to x belongs with b up to y, the rest with the rest. A
    // minimal flag that is set tells the search of that half not to give up on cost.
    struct Split
    {
        int x;
        int y;
        bool lowMinimal;
        bool highMinimal;
    };

    // Solves one part, a[xoff, xlim) against b[yoff, ylim). Once the common ends are gone, a part
    // with one side empty is pure addition or pure removal; otherwise it is split and the lower
    // half is solved by recursion, the upper half by the next turn of the loop. For a = 1 2 and b
    // = 2 3 the split is (1, 0): the lower half marks a[0] removed, the upper one skips the shared
    // 2 and marks b[1] added.
    void compare(int xoff, int xlim, int yoff, int ylim, bool minimal)
    {
        for (;;) {
            while (xoff < xlim && yoff < ylim && m_a[xoff] == m_b[yoff]) {
                ++xoff;
                ++yoff;
            }
            while (xoff < xlim && yoff < ylim && m_a[xlim - 1] == m_b[ylim - 1]) {
                --xlim;
                --ylim;
            }
            if (xoff == xlim) {
                std::fill(m_added + yoff, m_added + ylim, 1);
                return;
            }
            if (yoff == ylim) {
                std::fill(m_removed + xoff, m_removed + xlim, 1);
                return;
            }
            // Both sides are non-empty here and differ at both ends, which middle() relies on: its
            // two searches start without first sliding over equal elements.
            const Split split = middle(xoff, xlim, yoff, ylim, minimal);
            compare(xoff, split.x, yoff, split.y, split.lowMinimal);
            xoff = split.x;
            yoff = split.y;
            minimal = split.highMinimal;
        }
    }

    // Searches from both corners at once, one edit more per round. fd[d] is the largest x reached
    // on diagonal d from the start, bd[d] the smallest x reached from the end; y follows as x - d.
    // Where the two searches meet on a diagonal, a shortest script passes, and that point is the
    // split.
    Split middle(int xoff, int xlim, int yoff, int ylim, bool minimal)
    {
        int *const fd = m_forward;
        int *const bd = m_backward;
        const int dmin = xoff - ylim;
        const int dmax = xlim - yoff;
        const int fmid = xoff - yoff;
        const int bmid = xlim - ylim;
        int fmin = fmid;
        int fmax = fmid;
        int bmin = bmid;
        int bmax = bmid;
        // The parity tells which search can close the gap: with an odd distance between the corner
        // diagonals the meeting shows up in the forward pass, with an even one in the backward
        // pass. Each pass tests only its own case.
        const bool odd = (fmid - bmid) & 1;
        fd[fmid] = xoff;
        bd[bmid] = xlim;
        for (int cost = 1;; ++cost) {
            // Each round widens the range by one diagonal per side and places -1 beyond it, so
            // that the unvisited neighbour never wins the comparison below. At the border of the
            // part the range shrinks instead, which keeps the diagonals visited in a round to one
            // parity, as the steps of 2 require.
            if (fmin > dmin)
                fd[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fd[++fmax + 1] = -1;
            else
                --fmax;
            for (int d = fmax; d >= fmin; d -= 2) {
                const int low = fd[d - 1];
                const int high = fd[d + 1];
                // Reaches diagonal d either from d + 1 by an addition, where x stays, or from d -
                // 1 by a removal, where x grows by one. The neighbour that got further wins, and a
                // tie goes to the removal.
                int x = low < high ? high : low + 1;
                int y = x - d;
                while (x < xlim && y < ylim && m_a[x] == m_b[y]) {
                    ++x;
                    ++y;
                }
                fd[d] = x;
                if (odd && bmin <= d && d <= bmax && bd[d] <= x)
                    return { x, y, true, true };
            }
            // The mirror image of the forward range: here a smaller x is better, so the sentinel
            // is INT_MAX.
            if (bmin > dmin)
                bd[--bmin - 1] = INT_MAX;
            else
                ++bmin;
            if (bmax < dmax)
                bd[++bmax + 1] = INT_MAX;
            else
                --bmax;
            for (int d = bmax; d >= bmin; d -= 2) {
                const int low = bd[d - 1];
                const int high = bd[d + 1];
                int x = low < high ? low : high - 1;
                int y = x - d;
                while (x > xoff && y > yoff && m_a[x - 1] == m_b[y - 1]) {
                    --x;
                    --y;
                }
                bd[d] = x;
                if (!odd && fmin <= d && d <= fmax && x <= fd[d])
                    return { x, y, true, true };
            }
            // A part marked minimal searches on until the two sides meet, whatever the cost. The
            // others stop here once the round count reaches the limit.
            if (minimal || cost < m_tooExpensive)
                continue;
            // Too costly: take the forward diagonal that got furthest or the
            // backward one that did, whichever went further.
            int forwardBest = -1;
            // The progress of a diagonal is x + y. Its x may have run past the edge of the part,
            // so the point is first pulled back along its diagonal to lie inside.
            int forwardX = 0;
            for (int d = fmax; d >= fmin; d -= 2) {
                int x = std::min(fd[d], xlim);
                int y = x - d;
                if (ylim < y) {
                    x = ylim + d;
                    y = ylim;
                }
                if (forwardBest < x + y) {
                    forwardBest = x + y;
                    forwardX = x;
                }
            }
            int backwardBest = INT_MAX;
            int backwardX = 0;
            for (int d = bmax; d >= bmin; d -= 2) {
                int x = std::max(xoff, bd[d]);
                int y = x - d;
                if (y < yoff) {
                    x = yoff + d;
                    y = yoff;
                }
                if (x + y < backwardBest) {
                    backwardBest = x + y;
                    backwardX = x;
                }
            }
            // Compares the distance covered from each corner. Only the half that was actually
            // searched is flagged minimal, since its cost is already known to be bounded; the
            // other half may be cut short again.
            if ((xlim + ylim) - backwardBest < forwardBest - (xoff + yoff))
                return { forwardX, forwardBest - forwardX, true, false };
            return { backwardX, backwardBest - backwardX, false, true };
        }
    }

    const int *m_a;
    const int *m_b;
    char *m_removed;
    char *m_added;
    // One buffer serves every level of the recursion. That works because middle() returns its
    // result by value and no call needs the diagonals of an earlier one; anything kept in here
    // across a nested compare() would be overwritten.
    std::vector<int> m_store;
    int *m_forward;
    int *m_backward;
    int m_tooExpensive;
    int m_n;
    int m_m;
};

// Calls keep(i, j) for every pair the script keeps and change(i0, i1, j0, j1)
// for every run of removals [i0, i1) and additions [j0, j1) between them, in
// order.
template <typename Keep, typename Change>
void walkScript(const QVector<bool> &removed, const QVector<bool> &added, Keep keep, Change change)
{
    // The flags describe a valid script only if both sides keep the same number of elements. A
    // change callback may get an empty range on one side, but never on both.
    const int n = removed.size();
    const int m = added.size();
    int i = 0;
    int j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !removed.at(i) && !added.at(j)) {
            keep(i++, j++);
            continue;
        }
        const int i0 = i;
        const int j0 = j;
        while (i < n && removed.at(i))
            ++i;
        while (j < m && added.at(j))
            ++j;
        if (i == i0 && j == j0)
            break; // kept elements left on one side only: not a script
        change(i0, i, j0, j);
    }
}

// ------------------------------------------------------------ shown texts

bool isTextLike(const QByteArray &bytes)
{
    // A zero byte is valid UTF-8, so the decoder alone would let it through.
    if (bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    // MIB 106 is UTF-8. Invalid sequences are counted in the state, and a multi-byte character cut
    // off at the end shows up as remaining characters; either one makes the bytes count as binary.
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// A member name in a path: as shown, in brackets and quotes when it would
// read as more than one name (empty, or holding ".", "[", "]" or a quote).
QString pathName(const QByteArray &name)
{
    const QString shown = shownChangeText(name);
    const bool plain
        = !name.isEmpty() && !name.contains('.') && !name.contains('[') && !name.contains(']') && !name.contains('"');
    if (plain)
        return shown;
    // Backslashes must be doubled before the quotes are escaped; the other way round, the
    // backslash put before each quote would be doubled too. A member a.b comes out as ["a.b"].
    QString quoted = shown;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1String("[\"") + quoted + QLatin1String("\"]");
}

QString memberPath(const QString &parent, const QByteArray &name)
{
    // A bracketed name follows its parent without a dot, as in list["a.b"], while a plain one
    // gives list.name.
    const QString shown = pathName(name);
    if (parent.isEmpty() || shown.startsWith(QLatin1Char('[')))
        return parent + shown;
    return parent + QLatin1Char('.') + shown;
}

QString elementPath(const QString &parent, int index)
{
    return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

void markChanged(ChangeRow *row)
{
    if (row->kind == ChangeKind::Changed && !row->masked)
        markChangedCharacters(row->before, row->after, &row->beforeMarks, &row->afterMarks);
}

void markWhole(ChangeRow *row)
{
    if (row->kind != ChangeKind::Changed)
        return;
    if (!row->before.isEmpty())
        row->beforeMarks = { ChangeMark { 0, row->before.size() } };
    if (!row->after.isEmpty())
        row->afterMarks = { ChangeMark { 0, row->after.size() } };
}

// ------------------------------------------------------------ JSON

class JsonDiff
{
public:
    // A side without a value passes a null tree, which is fine as long as its node index is -1
    // everywhere. The secrets are held by reference and must outlive the object.
    JsonDiff(const JsonTextTree *before, const JsonTextTree *after, const QSet<QByteArray> &secrets,
        QVector<ChangeRow> *rows)
        : m_before(before)
        , m_after(after)
        , m_secrets(secrets)
        , m_rows(rows)
    {
    }

    // a in the before tree and b in the after tree, -1 for a side without
    // the value. dotted is the member path while no array lies on the way
    // (named), which is how secrets are named.
    void compare(int a, int b, const QString &path, const QByteArray &dotted, bool named)
    {
        // Tested before the types are looked at, so a secret that is a whole object or array
        // becomes a single masked row and its members are never visited. The root has an empty
        // dotted path and is not looked up.
        if (named && !dotted.isEmpty() && m_secrets.contains(dotted)) {
            masked(a, b, path);
            return;
        }
        if (a >= 0 && b >= 0) {
            const JsonTextTree::Type ta = m_before->type(a);
            const JsonTextTree::Type tb = m_after->type(b);
            // Two empty containers have no members to walk and would leave no row at all, so they
            // are handled as a leaf. The same goes for values of different types, each shown
            // whole.
            const bool filled = m_before->childCount(a) > 0 || m_after->childCount(b) > 0;
            if (ta == JsonTextTree::Object && tb == JsonTextTree::Object && filled)
                objects(a, b, path, dotted, named);
            else if (ta == JsonTextTree::Array && tb == JsonTextTree::Array && filled)
                arrays(a, b, path);
            else
                leaf(a, b, path);
            return;
        }
        // Only one side has the value: its whole subtree is walked so that every leaf gets its own
        // added or removed row, rather than one row for the container. The missing side stays -1
        // all the way down.
        const JsonTextTree *tree = a >= 0 ? m_before : m_after;
        const int node = a >= 0 ? a : b;
        const int count = tree->childCount(node);
        if (count == 0) {
            leaf(a, b, path);
            return;
        }
        const bool object = tree->type(node) == JsonTextTree::Object;
        for (int i = 0; i < count; ++i) {
            const int child = tree->child(node, i);
            const int ca = a >= 0 ? child : -1;
            const int cb = b >= 0 ? child : -1;
            if (object) {
                const QByteArray name = tree->memberName(child);
                compare(ca, cb, memberPath(path, name), dottedPath(dotted, name), named);
            } else {
                compare(ca, cb, elementPath(path, i), dotted, false);
            }
        }
    }

private:
    static QByteArray dottedPath(const QByteArray &dotted, const QByteArray &name)
    {
        return dotted.isEmpty() ? name : dotted + '.' + name;
    }

    // Members in the after value's order; a member only the before value has
    // comes where it stood there, ahead of the members added in its place.
    void objects(int a, int b, const QString &path, const QByteArray &dotted, bool named)
    {
        const int na = m_before->childCount(a);
        const int nb = m_after->childCount(b);
        QHash<QByteArray, int> beforePosition;
        QHash<QByteArray, int> afterPosition;
        beforePosition.reserve(na);
        afterPosition.reserve(nb);
        // A name that occurs twice leaves only its later position in the map.
        for (int i = 0; i < na; ++i)
            beforePosition.insert(m_before->memberName(m_before->child(a, i)), i);
        for (int j = 0; j < nb; ++j)
            afterPosition.insert(m_after->memberName(m_after->child(b, j)), j);
        auto member = [&](int ca, int cb, const QByteArray &name) {
            compare(ca, cb, memberPath(path, name), dottedPath(dotted, name), named);
        };
        int cursor = 0;
        auto removedUpTo = [&](int end) {
            for (; cursor < end; ++cursor) {
                const int child = m_before->child(a, cursor);
                const QByteArray name = m_before->memberName(child);
                if (!afterPosition.contains(name))
                    member(child, -1, name);
            }
        };
        // Where the next member both values hold stood before: the members
        // removed ahead of it come before an added one.
        QVector<int> nextCommon(nb + 1, na);
        for (int j = nb - 1; j >= 0; --j) {
            const int i = beforePosition.value(m_after->memberName(m_after->child(b, j)), -1);
            nextCommon[j] = i >= 0 ? i : nextCommon[j + 1];
        }
        for (int j = 0; j < nb; ++j) {
            const int child = m_after->child(b, j);
            const QByteArray name = m_after->memberName(child);
            const int i = beforePosition.value(name, -1);
            if (i < 0) {
                removedUpTo(nextCommon[j]);
                member(-1, child, name);
                continue;
            }
            removedUpTo(i);
            // The cursor never moves back. When members were reordered, a later one may have stood
            // earlier in the before value; stepping back to it would report the removals in
            // between a second time.
            cursor = std::max(cursor, i + 1);
            member(m_before->child(a, i), child, name);
        }
        removedUpTo(na);
    }

    // Elements aligned by a shortest edit script over their values; a run
    // of removals and additions pairs its elements up as changes.
    void arrays(int a, int b, const QString &path)
    {
        // Going from 1, 2, 3 to 1, 3 gives the ids 0, 1, 2 and 0, 2. The rows are then [0]
        // unchanged, [1] removed with 2, and [1] unchanged with 3: a removed element carries its
        // old index, the others their new one, so a path may appear twice.
        const int na = m_before->childCount(a);
        const int nb = m_after->childCount(b);
        QVector<int> beforeIds(na);
        QVector<int> afterIds(nb);
        QHash<quint64, QVector<int>> idsByHash;
        QVector<QPair<const JsonTextTree *, int>> examples;
        auto idOf = [&](const JsonTextTree *tree, int node) {
            // The hash only narrows the search. Values are compared in full, so two different ones
            // with the same hash still get separate ids. The ids count up from 0, which keeps the
            // table in diffSequences small.
            QVector<int> &candidates = idsByHash[tree->hash(node)];
            for (int id : qAsConst(candidates)) {
                if (tree->sameValue(node, *examples.at(id).first, examples.at(id).second))
                    return id;
            }
            examples.append(qMakePair(tree, node));
            candidates.append(examples.size() - 1);
            return examples.size() - 1;
        };
        for (int i = 0; i < na; ++i)
            beforeIds[i] = idOf(m_before, m_before->child(a, i));
        for (int j = 0; j < nb; ++j)
            afterIds[j] = idOf(m_after, m_after->child(b, j));
        QVector<bool> removed;
        QVector<bool> added;
        diffSequences(beforeIds, afterIds, &removed, &added);
        walkScript(
            removed, added,
            [&](int i, int j) {
                // Equal elements are walked as well, so that their leaves appear as unchanged
                // rows.
                compare(m_before->child(a, i), m_after->child(b, j), elementPath(path, j), {}, false);
            },
            [&](int i0, int i1, int j0, int j1) {
                // Two removals against one addition give one changed pair and one removed element;
                // what is left over after pairing is on one side only.
                const int pairs = std::min(i1 - i0, j1 - j0);
                for (int k = 0; k < pairs; ++k)
                    compare(
                        m_before->child(a, i0 + k), m_after->child(b, j0 + k), elementPath(path, j0 + k), {}, false);
                for (int i = i0 + pairs; i < i1; ++i)
                    compare(m_before->child(a, i), -1, elementPath(path, i), {}, false);
                for (int j = j0 + pairs; j < j1; ++j)
                    compare(-1, m_after->child(b, j), elementPath(path, j), {}, false);
            });
    }

    static QString shown(const JsonTextTree *tree, int node)
    {
        return shownChangeText(tree->isContainer(node) ? tree->compactText(node) : tree->text(node));
    }

    // Compares by value, not by text, so a number or string that is merely written differently
    // counts as unchanged if the trees hold it for the same value.
    ChangeKind kindOf(int a, int b) const
    {
        if (a < 0)
            return ChangeKind::Added;
        if (b < 0)
            return ChangeKind::Removed;
        return m_before->sameValue(a, *m_after, b) ? ChangeKind::Unchanged : ChangeKind::Changed;
    }

    void leaf(int a, int b, const QString &path)
    {
        ChangeRow row;
        row.kind = kindOf(a, b);
        row.path = path;
        if (a >= 0)
            row.before = shown(m_before, a);
        // Identical source text reuses the string already built. An unchanged row can still show
        // two different texts when only the spelling differs.
        if (b >= 0)
            row.after = a >= 0 && m_before->sameText(a, *m_after, b) ? row.before : shown(m_after, b);
        markChanged(&row);
        m_rows->append(std::move(row));
    }

    void masked(int a, int b, const QString &path)
    {
        ChangeRow row;
        // The kind comes from the real values, so the row still tells that a secret changed
        // without showing either one.
        row.kind = kindOf(a, b);
        row.path = path;
        row.masked = true;
        if (a >= 0)
            row.before = changeMaskText();
        if (b >= 0)
            row.after = changeMaskText();
        m_rows->append(std::move(row));
    }

    const JsonTextTree *m_before;
    const JsonTextTree *m_after;
    const QSet<QByteArray> &m_secrets;
    QVector<ChangeRow> *m_rows;
};

// ------------------------------------------------------------ text

// A text's lines: each with its line feed, so that a last line without one
// differs from the same line with it.
QVector<QByteArray> splitLines(const QByteArray &text)
{
    QVector<QByteArray> lines;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        // The slices point into text without copying, so text must outlive the returned lines.
        // Empty input gives no lines, and "a\nb" gives "a\n" and "b".
        lines.append(QByteArray::fromRawData(text.constData() + start, end - start));
        start = end;
    }
    return lines;
}

// The line without its ending ("\n" or "\r\n").
QByteArray lineContent(const QByteArray &line)
{
    int size = line.size();
    if (size > 0 && line.at(size - 1) == '\n') {
        --size;
        if (size > 0 && line.at(size - 1) == '\r')
            --size;
    }
    return line.left(size);
}

// Line numbers start at 1, and 0 stands for a side without the line. Examples: "3 →" removed, "→
// 4" added, "5" in the same place, "5 → 7" moved by earlier changes.
QString lineNumbers(int before, int after)
{
    if (after == 0)
        return QStringLiteral("%1 →").arg(before);
    if (before == 0)
        return QStringLiteral("→ %1").arg(after);
    if (before == after)
        return QString::number(before);
    return QStringLiteral("%1 → %2").arg(before).arg(after);
}

QVector<ChangeRow> compareText(const QByteArray &before, const QByteArray &after)
{
    const QVector<QByteArray> a = splitLines(before);
    const QVector<QByteArray> b = splitLines(after);
    // Both sides must draw ids from the same map, otherwise equal lines would not match. A known
    // line keeps its id and a new one gets the current size, so the lines x, y, x become 0, 1, 0.
    // The keys are slices of before and after, which both live until the function returns.
    QHash<QByteArray, int> ids;
    ids.reserve(a.size() + b.size());
    auto idsOf = [&ids](const QVector<QByteArray> &lines) {
        QVector<int> result(lines.size());
        for (int i = 0; i < lines.size(); ++i)
            result[i] = ids.insert(lines.at(i), ids.value(lines.at(i), ids.size())).value();
        return result;
    };
    const QVector<int> beforeIds = idsOf(a);
    const QVector<int> afterIds = idsOf(b);
    QVector<bool> removed;
    QVector<bool> added;
    diffSequences(beforeIds, afterIds, &removed, &added);

    QVector<ChangeRow> rows;
    rows.reserve(std::max(a.size(), b.size()));
    // Takes line indexes from 0, with -1 for the side that lacks the line.
    auto row = [&](ChangeKind kind, int i, int j) {
        ChangeRow line;
        line.kind = kind;
        line.beforeLine = i < 0 ? 0 : i + 1;
        line.afterLine = j < 0 ? 0 : j + 1;
        line.path = lineNumbers(line.beforeLine, line.afterLine);
        if (i >= 0)
            line.before = shownChangeText(lineContent(a.at(i)));
        if (j >= 0)
            line.after = kind == ChangeKind::Unchanged ? line.before : shownChangeText(lineContent(b.at(j)));
        if (kind == ChangeKind::Changed && line.before == line.after) {
            // Only the line ending differs: show both endings.
            line.before = shownChangeText(a.at(i));
            line.after = shownChangeText(b.at(j));
        }
        // Has to come after the texts are final, because the marks are offsets into them.
        markChanged(&line);
        rows.append(std::move(line));
    };
    walkScript(
        removed, added, [&](int i, int j) { row(ChangeKind::Unchanged, i, j); },
        [&](int i0, int i1, int j0, int j1) {
            const int pairs = std::min(i1 - i0, j1 - j0);
            for (int k = 0; k < pairs; ++k)
                row(ChangeKind::Changed, i0 + k, j0 + k);
            for (int i = i0 + pairs; i < i1; ++i)
                row(ChangeKind::Removed, i, -1);
            for (int j = j0 + pairs; j < j1; ++j)
                row(ChangeKind::Added, -1, j);
        });
    return rows;
}

// ------------------------------------------------------------ binary

QVector<ChangeRow> compareBinary(const QByteArray &before, const QByteArray &after, const ChangeDiffOptions &options)
{
    const bool hasBefore = !before.isNull();
    const bool hasAfter = !after.isNull();
    QVector<ChangeRow> rows;
    // The presence of the two values decides first: when one is missing, every row is added or
    // removed and same is ignored.
    auto add = [&](const QString &what, const QString &a, const QString &b, bool same) {
        ChangeRow row;
        row.path = what;
        row.kind = !hasBefore ? ChangeKind::Added
            : !hasAfter       ? ChangeKind::Removed
            : same            ? ChangeKind::Unchanged
                              : ChangeKind::Changed;
        row.before = hasBefore ? a : QString();
        row.after = hasAfter ? b : QString();
        markWhole(&row);
        rows.append(std::move(row));
    };
    auto size = [](const QByteArray &bytes) {
        return QCoreApplication::translate("ChangeDiff", "%1 bytes").arg(bytes.size());
    };
    auto sha1 = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    };
    add(QCoreApplication::translate("ChangeDiff", "size"), size(before), size(after), before.size() == after.size());
    // Equality is taken from the bytes themselves; the digest is only what the row shows.
    add(QCoreApplication::translate("ChangeDiff", "SHA-1"), sha1(before), sha1(after), before == after);
    // The describer is optional, and the row is left out when it has nothing to say about either
    // value.
    if (options.describeBinary) {
        const QString a = hasBefore ? options.describeBinary(before) : QString();
        const QString b = hasAfter ? options.describeBinary(after) : QString();
        if (!a.isEmpty() || !b.isEmpty())
            add(QCoreApplication::translate("ChangeDiff", "duration"), a, b, a == b);
    }
    return rows;
}

// The positions [from, to) of ids whose id the other side has too (seen
// holds other for it), and those ids; every other position is changed.
void keepShared(const QVector<int> &ids, int from, int to, const std::vector<char> &seen, char other,
    QVector<bool> *changed, std::vector<int> *positions, std::vector<int> *shared)
{
    for (int i = from; i < to; ++i) {
        if (seen[static_cast<size_t>(ids.at(i))] & other) {
            positions->push_back(i);
            shared->push_back(ids.at(i));
        } else {
            (*changed)[i] = true;
        }
    }
}

} // namespace

// ------------------------------------------------------------ public

void diffSequences(const QVector<int> &a, const QVector<int> &b, QVector<bool> *removed, QVector<bool> *added)
{
    // Ids must not be negative, since they index the table below, and should be small, since the
    // largest one sets its size. The output vectors are resized here, so callers may pass empty
    // ones.
    const int n = a.size();
    const int m = b.size();
    removed->fill(false, n);
    added->fill(false, m);
    int low = 0;
    while (low < n && low < m && a.at(low) == b.at(low))
        ++low;
    int highA = n;
    int highB = m;
    while (highA > low && highB > low && a.at(highA - 1) == b.at(highB - 1)) {
        --highA;
        --highB;
    }
    // An element whose id the other side lacks is in no common subsequence:
    // it is removed (or added) at once, and the search runs on the rest.
    int maxId = 0;
    for (int i = low; i < highA; ++i)
        maxId = std::max(maxId, a.at(i));
    for (int j = low; j < highB; ++j)
        maxId = std::max(maxId, b.at(j));
    std::vector<char> seen(static_cast<size_t>(maxId) + 1, 0);
    // Bit 1 means the id occurs in the middle part of a, bit 2 in that of b. With 0 1 2 against 0
    // 3 2 the ends are stripped and 1 and 3 each have a single bit: both are flagged at once and
    // the script runs on two empty sequences.
    for (int i = low; i < highA; ++i)
        seen[static_cast<size_t>(a.at(i))] |= 1;
    for (int j = low; j < highB; ++j)
        seen[static_cast<size_t>(b.at(j))] |= 2;
    std::vector<int> keptA;
    std::vector<int> keptB;
    std::vector<int> idsA;
    std::vector<int> idsB;
    keepShared(a, low, highA, seen, 2, removed, &keptA, &idsA);
    keepShared(b, low, highB, seen, 1, added, &keptB, &idsB);
    std::vector<char> scriptRemoved(idsA.size(), 0);
    std::vector<char> scriptAdded(idsB.size(), 0);
    EditScript script(idsA, idsB, scriptRemoved, scriptAdded);
    script.run();
    // The script worked on the reduced sequences; keptA and keptB lead its flags back to the
    // original positions.
    for (size_t k = 0; k < keptA.size(); ++k)
        (*removed)[keptA[k]] = scriptRemoved[k] != 0;
    for (size_t k = 0; k < keptB.size(); ++k)
        (*added)[keptB[k]] = scriptAdded[k] != 0;
}

void markChangedCharacters(
    const QString &before, const QString &after, QVector<ChangeMark> *beforeMarks, QVector<ChangeMark> *afterMarks)
{
    beforeMarks->clear();
    afterMarks->clear();
    int prefix = 0;
    const int shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    int suffix = 0;
    // The limit of shorter - prefix keeps the two common ends from overlapping. From "aa" to "aaa"
    // the prefix takes 2 and leaves the suffix 0, so one character at position 2 is marked;
    // without the limit the lengths below would turn negative.
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const int na = before.size() - prefix - suffix;
    const int nb = after.size() - prefix - suffix;
    // Drops the empty side of a pure insertion or removal, and extends the previous mark when the
    // new one starts right where it ends.
    auto mark = [](QVector<ChangeMark> *marks, int start, int length) {
        if (length <= 0)
            return;
        if (!marks->isEmpty() && marks->last().start + marks->last().length == start)
            marks->last().length += length;
        else
            marks->append(ChangeMark { start, length });
    };
    if (na > kMarkLimit || nb > kMarkLimit) {
        mark(beforeMarks, prefix, na);
        mark(afterMarks, prefix, nb);
        return;
    }
    QVector<int> a(na);
    QVector<int> b(nb);
    // The UTF-16 code units serve directly as ids, so the table in diffSequences stays within
    // 65536 entries.
    for (int i = 0; i < na; ++i)
        a[i] = before.at(prefix + i).unicode();
    for (int j = 0; j < nb; ++j)
        b[j] = after.at(prefix + j).unicode();
    QVector<bool> removed;
    QVector<bool> added;
    diffSequences(a, b, &removed, &added);

    // The script as runs: equal runs and changes; a short equal run between
    // two changes joins them.
    struct Run
    {
        // Half-open ranges into the differing middle; prefix is added back only when a mark is
        // made.
        bool equal;
        int a0, a1, b0, b1;
    };
    QVector<Run> runs;
    walkScript(
        removed, added,
        [&runs](int i, int j) {
            if (!runs.isEmpty() && runs.last().equal) {
                ++runs.last().a1;
                ++runs.last().b1;
            } else {
                runs.append(Run { true, i, i + 1, j, j + 1 });
            }
        },
        [&runs](int i0, int i1, int j0, int j1) {
            runs.append(Run { false, i0, i1, j0, j1 });
        });
    // Equal and changed runs alternate, so after a change k + 1 is equal and k + 2 is the next
    // change. From "abcd" to "xbcy" the equal "bc" is 2 long and joins both changes into one mark
    // over all four characters; from "abcde" to "xbcdy" the equal run is 3 long and two marks
    // remain.
    for (int k = 0; k < runs.size(); ++k) {
        Run run = runs.at(k);
        if (run.equal)
            continue;
        while (k + 2 < runs.size() && runs.at(k + 1).a1 - runs.at(k + 1).a0 <= kShortRun) {
            run.a1 = runs.at(k + 2).a1;
            run.b1 = runs.at(k + 2).b1;
            k += 2;
        }
        mark(beforeMarks, prefix + run.a0, run.a1 - run.a0);
        mark(afterMarks, prefix + run.b0, run.b1 - run.b0);
    }
}

// The mask is the same for every value, so not even the length of a secret can be read from it.
QString changeMaskText()
{
    return QString::fromLatin1(kMask);
}

QString shownChangeText(const QByteArray &bytes)
{
    // Printable ASCII and tabs need no conversion and take the quick way out; any other byte sends
    // the whole text through displayFieldName and the escaping below.
    bool plain = true;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x7F || (u < 0x20 && u != '\t')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return QString::fromLatin1(bytes);
    const QString text = displayFieldName(bytes);
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            shown += QLatin1String("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029) // line breaks in a one-line cell
            shown += QLatin1String("\\u") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

ChangeDiff compareStoredValues(const QByteArray &before, const QByteArray &after, const ChangeDiffOptions &options)
{
    ChangeDiff diff;
    diff.beforeExists = !before.isNull();
    diff.afterExists = !after.isNull();
    // QByteArray compares a null array equal to an empty one, so existence must be compared too,
    // or creating an empty value would count as no change.
    diff.sameBytes = diff.beforeExists == diff.afterExists && before == after;

    JsonTextTree beforeTree;
    JsonTextTree afterTree;
    // A missing side does not stand in the way of JSON, so a created or deleted record is still
    // shown member by member. With Text or Binary requested, nothing is parsed.
    const bool json = options.form != ChangeForm::Text && options.form != ChangeForm::Binary
        && (!diff.beforeExists || beforeTree.parse(before)) && (!diff.afterExists || afterTree.parse(after));
    if (json) {
        diff.form = ChangeForm::Json;
    } else if (options.form == ChangeForm::Text || options.form == ChangeForm::Binary) {
        diff.form = options.form;
    } else {
        // Both existing values must read as text; one binary side makes the whole comparison
        // binary.
        const bool text = (!diff.beforeExists || isTextLike(before)) && (!diff.afterExists || isTextLike(after));
        diff.form = text ? ChangeForm::Text : ChangeForm::Binary;
        if (options.form == ChangeForm::Json)
            diff.note = QCoreApplication::translate("ChangeDiff", "The value is not JSON.");
    }

    if (!diff.beforeExists && !diff.afterExists)
        return diff;
    // Must stay ahead of the text and binary branches, which would print the content. It also
    // applies when the caller asked for one of those forms, and its note replaces one set above.
    if (diff.form != ChangeForm::Json && !options.secretPaths.isEmpty()) {
        // A record with secret members that does not read as JSON could show
        // a secret in any line: it is told apart by its bytes alone.
        ChangeRow row;
        row.kind = !diff.beforeExists ? ChangeKind::Added
            : !diff.afterExists       ? ChangeKind::Removed
            : diff.sameBytes          ? ChangeKind::Unchanged
                                      : ChangeKind::Changed;
        row.masked = true;
        row.before = diff.beforeExists ? changeMaskText() : QString();
        row.after = diff.afterExists ? changeMaskText() : QString();
        diff.rows.append(row);
        diff.note = QCoreApplication::translate(
            "ChangeDiff", "Masked: the value is not JSON and its template has secret members.");
    } else if (diff.form == ChangeForm::Json) {
        // The trees are locals and the walker only points to them, so it must not outlive this
        // call. The walk starts with named set because no array lies above the root.
        JsonDiff walk(diff.beforeExists ? &beforeTree : nullptr, diff.afterExists ? &afterTree : nullptr,
            options.secretPaths, &diff.rows);
        walk.compare(diff.beforeExists ? beforeTree.root() : -1, diff.afterExists ? afterTree.root() : -1, QString(),
            QByteArray(), true);
    } else if (diff.form == ChangeForm::Text) {
        diff.rows = compareText(before, after);
    } else {
        diff.rows = compareBinary(before, after, options);
    }

    // Counting the finished rows in one place covers every form, the single masked row included.
    for (const ChangeRow &row : qAsConst(diff.rows)) {
        switch (row.kind) {
        case ChangeKind::Added:
            ++diff.counts.added;
            break;
        case ChangeKind::Removed:
            ++diff.counts.removed;
            break;
        case ChangeKind::Changed:
            ++diff.counts.changed;
            break;
        case ChangeKind::Unchanged:
            ++diff.counts.unchanged;
            break;
        }
    }
    return diff;
}

QString changeSummary(const ChangeDiff &diff)
{
    if (!diff.beforeExists && !diff.afterExists)
        return QCoreApplication::translate("ChangeDiff", "Nothing stored before or after.");
    QString what;
    // The order matters: a missing side is settled first, then equal bytes. No differences with
    // unequal bytes means that JSON values match in content, since the text and binary comparisons
    // report any differing byte as a change.
    if (!diff.beforeExists)
        what = QCoreApplication::translate("ChangeDiff", "Created.");
    else if (!diff.afterExists)
        what = QCoreApplication::translate("ChangeDiff", "Deleted.");
    else if (diff.sameBytes)
        what = QCoreApplication::translate("ChangeDiff", "Unchanged.");
    else if (diff.counts.differences() == 0)
        what = QCoreApplication::translate(
            "ChangeDiff", "Only the layout changed (white space, member order or escapes).");
    else
        what = QCoreApplication::translate("ChangeDiff", "Changed.");
    QString counts;
    switch (diff.form) {
    case ChangeForm::Json:
        counts = QCoreApplication::translate("ChangeDiff", "Members: %1 added, %2 removed, %3 changed, %4 unchanged.");
        break;
    case ChangeForm::Binary:
        counts = QCoreApplication::translate("ChangeDiff", "Binary: %1 added, %2 removed, %3 changed, %4 unchanged.");
        break;
    // compareStoredValues replaces Auto by the form it settled on; the label is here so that the
    // switch covers it for a diff built elsewhere.
    case ChangeForm::Auto:
    case ChangeForm::Text:
        counts = QCoreApplication::translate("ChangeDiff", "Lines: %1 added, %2 removed, %3 changed, %4 unchanged.");
        break;
    }
    counts = counts.arg(diff.counts.added).arg(diff.counts.removed).arg(diff.counts.changed).arg(diff.counts.unchanged);
    QString summary = what + QLatin1Char(' ') + counts;
    if (!diff.note.isEmpty())
        summary += QLatin1Char(' ') + diff.note;
    return summary;
}
