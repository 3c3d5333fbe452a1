// A JSON document as the tree of its own text: every value is a span of the
// stored bytes, so a number keeps all its digits and a string its escapes.
// It reads what the JSON library reads (the L integers, trailing commas, a
// byte-order mark, text after the value ignored; duplicate member names and
// nesting deeper than 2048 refused), except that it never converts a number
// and so also takes numbers beyond the range of a double.
//
//   JsonTextTree tree;
//   if (tree.parse(bytes))
//       for (int i = 0; i < tree.childCount(tree.root()); ++i)
//           use(tree.memberName(tree.child(tree.root(), i)), tree.text(...));
//
// Values compare by what they mean, not by layout: 1.0 equals 1 and 1e2 equals
// 100, "\u0041" equals "A", objects with the same members in another order are
// equal, L16 equals L0x10; a number never equals an L integer.
#ifndef ORVANE_EDITORS_JSONTEXTTREE_H
#define ORVANE_EDITORS_JSONTEXTTREE_H

#include <QByteArray>
#include <QVector>

#include <vector>

class JsonTextTree
{
public:
    enum Type : quint8 { Null, Boolean, Number, Integer, String, Object, Array };

    // Reads text (kept, shared); false when it is not a JSON document. A
    // failed parse leaves an empty tree.
    bool parse(const QByteArray &text);
    bool isEmpty() const { return m_nodes.empty(); }

    // Nodes are indexes; the root is 0.
    int root() const { return 0; }
    Type type(int node) const { return m_nodes[static_cast<size_t>(node)].type; }
    bool isContainer(int node) const { return type(node) == Object || type(node) == Array; }
    int childCount(int node) const { return m_nodes[static_cast<size_t>(node)].count; }
    int child(int node, int position) const { return m_kids.at(m_nodes[static_cast<size_t>(node)].first + position); }
    // The decoded name of an object member (bytes; may hold a zero byte).
    QByteArray memberName(int node) const { return m_nodes[static_cast<size_t>(node)].name; }

    // The value's text as stored; containers span from bracket to bracket.
    QByteArray text(int node) const;
    // As text() with the white space between tokens left out.
    QByteArray compactText(int node) const;

    // A hash of the value's meaning: equal values hash alike.
    quint64 hash(int node) const { return m_nodes[static_cast<size_t>(node)].hash; }
    // Whether the two values are stored as the same text.
    bool sameText(int node, const JsonTextTree &that, int other) const;
    // Whether node of this tree and other of that tree mean the same value.
    bool sameValue(int node, const JsonTextTree &that, int other) const;

    // A string's decoded bytes (nothing cut at a zero byte).
    QByteArray decodedString(int node) const;

private:
    friend class JsonTextScanner;
    struct Node
    {
        Type type = Null;
        bool escaped = false; // a string or member name with escapes
        int begin = 0;
        int end = 0;
        int first = 0; // children: m_kids[first, first + count)
        int count = 0;
        quint64 hash = 0;
        QByteArray name; // member name, decoded
    };

    QByteArray m_text;
    std::vector<Node> m_nodes;
    QVector<int> m_kids;
};

#endif
