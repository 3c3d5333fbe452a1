// The before and after of one stored value, as rows a view shows side by
// side (path | before | after):
//
//   ChangeDiffOptions options;
//   options.secretPaths = GeneralAttributeModel::secretPaths(templateRoot);
//   const ChangeDiff diff = compareStoredValues(entry.before, entry.after, options);
//   for (const ChangeRow &row : diff.rows) ...
//   label->setText(changeSummary(diff));
//
// A value is the exact bytes of a field; a null QByteArray stands for a field
// that does not exist (as StoredField::bytes()), so a create has no before
// and a delete no after. How the two are compared:
//  - JSON documents member by member: objects by member name in stored
//    order, arrays aligned element by element (an inserted element is one
//    added row), one row per leaf with its path ("a.b[2].c"). Each side shows
//    the value's text as stored (a number keeps every digit, a string its
//    quotes and escapes); leaves compare by value (1.0 equals 1, "\u0041"
//    equals "A"), so only a real change is reported and the layout alone is
//    told apart (sameBytes).
//  - Text (any value that is not JSON, or what the caller asks for) line by
//    line, a shortest edit script; paired lines mark the characters that
//    differ.
//  - Binary values (audio samples) by size, SHA-1 and, through the caller's
//    describer, duration.
// Members whose dotted path is a secret (an attribute template's echo-mode
// attributes) show "******" on both sides and tell only whether they changed.
//
// Plain functions without widgets, safe on any thread.
#ifndef ORVANE_EDITORS_CHANGEDIFF_H
#define ORVANE_EDITORS_CHANGEDIFF_H

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

enum class ChangeKind { Unchanged, Added, Removed, Changed };
// How two values are compared; Auto picks Json when every present side is
// JSON, else Text when every present side is UTF-8 without zero bytes, else
// Binary.
enum class ChangeForm { Auto, Json, Text, Binary };

// Characters [start, start + length) of a shown text.
struct ChangeMark
{
    int start = 0;
    int length = 0;
    bool operator==(const ChangeMark &other) const { return start == other.start && length == other.length; }
};
Q_DECLARE_TYPEINFO(ChangeMark, Q_PRIMITIVE_TYPE);

struct ChangeRow
{
    ChangeKind kind = ChangeKind::Unchanged;
    // JSON: the member path (empty for the whole value); text: line numbers
    // ("3", "3 → 4", "3 →", "→ 4"); binary: what is compared.
    QString path;
    // Each side as shown: not UTF-8 bytes and control characters as \xHH;
    // empty for the side a row does not have (the before of an added row).
    QString before;
    QString after;
    // The characters of before and after that differ, on changed rows.
    QVector<ChangeMark> beforeMarks;
    QVector<ChangeMark> afterMarks;
    // A secret: before and after are the mask, never the value.
    bool masked = false;
    // Text rows: 1-based line numbers, 0 where the side has no line.
    int beforeLine = 0;
    int afterLine = 0;

    bool hasBefore() const { return kind != ChangeKind::Added; }
    bool hasAfter() const { return kind != ChangeKind::Removed; }
};
Q_DECLARE_TYPEINFO(ChangeRow, Q_MOVABLE_TYPE);

struct ChangeCounts
{
    int added = 0;
    int removed = 0;
    int changed = 0;
    int unchanged = 0;
    int differences() const { return added + removed + changed; }
};

struct ChangeDiffOptions
{
    ChangeForm form = ChangeForm::Auto;
    // Dotted member paths ("a.b") whose values are masked, with everything
    // under them.
    QSet<QByteArray> secretPaths;
    // Binary values: a text such as a duration for the bytes of one side; an
    // empty text leaves the row out.
    std::function<QString(const QByteArray &)> describeBinary;
};

struct ChangeDiff
{
    ChangeForm form = ChangeForm::Text; // never Auto
    bool beforeExists = false;
    bool afterExists = false;
    // The two values are the same bytes (or both absent).
    bool sameBytes = true;
    QVector<ChangeRow> rows;
    ChangeCounts counts;
    // Why the values are not shown in the form asked for; empty otherwise.
    QString note;
};

// Compares before with after (null: the field did not exist).
ChangeDiff compareStoredValues(
    const QByteArray &before, const QByteArray &after, const ChangeDiffOptions &options = ChangeDiffOptions());

// One line for the user: what happened and the counts of each kind.
QString changeSummary(const ChangeDiff &diff);

// The text shown for a value that is masked.
QString changeMaskText();

// bytes as shown in a row: valid UTF-8 as text, every other byte and every
// control character except tab as \xHH, the Unicode line breaks (which would
// end a one-line cell) as \uHHHH.
QString shownChangeText(const QByteArray &bytes);

// The characters of before and after that differ (a shortest edit script
// over characters; long texts keep only their common start and end).
void markChangedCharacters(
    const QString &before, const QString &after, QVector<ChangeMark> *beforeMarks, QVector<ChangeMark> *afterMarks);

// The elements of two sequences of ids that a shortest edit script removes
// from a and adds from b (equal ids are equal elements). Linear memory; a
// very costly pair is cut at its best point so far, as diff(1) does, so the
// script may then be a little longer than the shortest.
void diffSequences(const QVector<int> &a, const QVector<int> &b, QVector<bool> *removed, QVector<bool> *added);

Q_DECLARE_METATYPE(ChangeMark)
Q_DECLARE_METATYPE(QVector<ChangeMark>)

#endif
