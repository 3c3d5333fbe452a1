/*
 * Parses JSON text into a flat list of nodes that point back into a kept copy of the text, so
 * values can be quoted exactly as written and compared without turning numbers into floating
 * point. parse hands the text to a recursive scanner, which gives each node its byte range, its
 * list of children and a hash computed from its meaning rather than its spelling. The comparison
 * rejects on differing hashes first, then accepts on identical text, and only then compares by
 * type. A node index means something only for the tree that issued it, and only until that tree's
 * next parse.
 */
#include "JsonTextTree.h"

#include <QHash>
#include <QSet>

#include <cstring>
#include <utility>

namespace {

// Every level of brackets recurses through value, so this bounds the call stack, both while
// parsing and later in sameValue. The 2048th nested bracket is still accepted; the 2049th makes
// the parse fail.
const int kMaxNesting = 2048;
// Above this many members an object finds duplicate names through a hash.
const int kLinearNames = 16;

// The published 64-bit FNV-1a offset basis and prime.
const quint64 kFnvBasis = 14695981039346656037ULL;
const quint64 kFnvPrime = 1099511628211ULL;

// Tags keep values of different types apart in the hashes.
enum : quint64 {
    kNullTag = 0x6e756c6c,
    kFalseTag = 0x66616c73,
    kTrueTag = 0x74727565,
    kNumberTag = 0x6e756d62,
    kIntegerTag = 0x696e7467,
    kStringTag = 0x73747269,
    kObjectTag = 0x6f626a65,
    kArrayTag = 0x61727261,
};

// The splitmix64 finalizer: a one-to-one scrambling in which every input bit affects the whole
// result. Sums and XORs of hashes are passed through it so that simple arithmetic relations
// between inputs do not survive.
quint64 mix(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// FNV-1a over raw bytes: XOR first, then multiply. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended into the upper bits.
quint64 fnv(const char *data, int size, quint64 hash = kFnvBasis)
{
    for (int i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= kFnvPrime;
    }
    return hash;
}

// Accepts vertical tab and form feed besides the four blanks of standard JSON. It does not depend
// on the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hexadecimal digit. scanInteger uses it for octal and
// decimal too and rejects digits that are too large for the base itself.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes one to four bytes depending on the size of the code point. For example 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(QByteArray *out, unsigned point)
{
    if (point < 0x80) {
        out->append(static_cast<char>(point));
    } else if (point < 0x800) {
        out->append(static_cast<char>(0xC0 | (point >> 6)));
        out->append(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out->append(static_cast<char>(0xE0 | (point >> 12)));
        out->append(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out->append(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out->append(static_cast<char>(0xF0 | (point >> 18)));
        out->append(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out->append(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out->append(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Sets *code only on success; fewer than four remaining bytes or a non-hexadecimal character
// returns false and leaves it alone.
bool readHex4(const char *p, const char *end, unsigned *code)
{
    if (end - p < 4)
        return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *code = value;
    return true;
}

// Decodes the string token at [p, end) (p at the opening quote) into out
// when out is given. Returns the position past the closing quote, nullptr
// for a token the JSON library refuses. *escaped tells whether it has any.
const char *scanString(const char *p, const char *end, QByteArray *out, bool *escaped)
{
    ++p;
    *escaped = false;
    while (p < end) {
        // Unsigned, because with a signed char the bytes of multi-byte UTF-8 characters would be
        // negative and be refused as control characters below. Such bytes are copied as they are.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"')
            return p + 1;
        if (c < 0x20)
            return nullptr;
        if (c != '\\') {
            if (out)
                out->append(static_cast<char>(c));
            ++p;
            continue;
        }
        *escaped = true;
        if (end - p < 2)
            return nullptr;
        char simple = 0;
        switch (p[1]) {
        case '"':
            simple = '"';
            break;
        case '\\':
            simple = '\\';
            break;
        case '/':
            simple = '/';
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return nullptr;
        }
        // Still zero only for a "u" escape, since unknown letters have already returned.
        if (simple) {
            if (out)
                out->append(simple);
            p += 2;
            continue;
        }
        unsigned code;
        if (!readHex4(p + 2, end, &code))
            return nullptr;
        p += 6;
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !readHex4(p + 2, end, &low) || low < 0xDC00
                || low > 0xDFFF)
                return nullptr;
            p += 6;
            code = 0x10000 + (((code - 0xD800) << 10) | (low - 0xDC00));
        }
        if (out)
            appendUtf8(out, code);
    }
    return nullptr;
}

// The number token at [p, end) as the JSON library reads it (a dispatch on
// "-" or a digit); the position past it, nullptr when it refuses it.
const char *scanNumber(const char *p, const char *end)
{
    const char *start = p;
    if (p < end && *p == '-')
        ++p;
    bool digits = false;
    while (p < end && isDigit(*p)) {
        digits = true;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            digits = true;
            ++p;
        }
    }
    // One digit on either side of the point is enough, so "5." and "-.5" pass while "-" and "-."
    // are refused.
    if (!digits)
        return nullptr;
    // An exponent is taken only when at least one digit follows. In "1e+" the token ends after the
    // 1, and the caller meets the "e" as the next character.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *e = p + 1;
        if (e < end && (*e == '+' || *e == '-'))
            ++e;
        if (e < end && isDigit(*e)) {
            while (e < end && isDigit(*e))
                ++e;
            p = e;
        }
    }
    // A zero before "x" and a hexadecimal digit reads as a hexadecimal
    // number there, which the library refuses.
    const char *unsigned_start = start[0] == '-' ? start + 1 : start;
    if (p - unsigned_start == 1 && *unsigned_start == '0' && p < end && (*p == 'x' || *p == 'X')) {
        const char *h = p + 1;
        if (h < end && *h == '.')
            ++h;
        if (h < end && hexValue(*h) >= 0)
            return nullptr;
    }
    const long length = p - start;
    // Refuses a leading zero unless a point follows: "01" and "0e5" fail, "0" and "0.5" pass. The
    // next test does the same behind a minus sign, with the length limit letting "-0" through.
    if (length > 1 && start[0] == '0' && start[1] != '.')
        return nullptr;
    if (length > 2 && start[0] == '-' && start[1] == '0' && start[2] != '.')
        return nullptr;
    return p;
}

// The text after an L as strtoll reads it in automatic base; the position
// past it, nullptr for no digits or a value beyond 64 bits.
const char *scanInteger(const char *p, const char *end, qint64 *value)
{
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The prefix picks the base: "L0x1F" is 31, "L010" is 8 and "L10" is 10. Without a hexadecimal
    // digit after the "x", just the zero is read and the token ends before the "x".
    int base = 10;
    if (p < end && *p == '0') {
        if (end - p > 2 && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    // The negative range reaches one further, so the limit is 2^63 with a minus sign and 2^63 - 1
    // without.
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 magnitude = 0;
    // In octal this still points at the leading zero, so a lone "0" counts as having a digit.
    const char *digits = p;
    while (p < end) {
        const int digit = hexValue(*p);
        if (digit < 0 || digit >= base)
            break;
        // Tests before multiplying, so magnitude cannot wrap. With 922337203685477580 read so far
        // in base 10, a final 7 is accepted and a final 8 is refused unless the number is
        // negative.
        if (magnitude > (limit - static_cast<quint64>(digit)) / static_cast<quint64>(base))
            return nullptr;
        magnitude = magnitude * static_cast<quint64>(base) + static_cast<quint64>(digit);
        ++p;
    }
    if (p == digits)
        return nullptr;
    *value = negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
    return p;
}

// A number's value as text that two equal numbers share: the significant
// digits and the power of ten of the first one ("-15@1" for -1.5, "0" for
// every zero). An exponent too long to add to stays as the token itself.
QByteArray canonicalNumber(const char *token, const char *end)
{
    const char *p = token;
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    // Leading zeros are dropped, and those after the point lower the power instead. "0.00120"
    // collects "120" with point -2 and ends as "12@-2", that is 0.12 times ten to the -2.
    QByteArray digits;
    qint64 point = 0; // the value is 0.<digits> times ten to the power point
    bool fraction = false;
    for (; p < end && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            fraction = true;
        } else if (digits.isEmpty() && *p == '0') {
            if (fraction)
                --point;
        } else {
            digits.append(*p);
            if (!fraction)
                ++point;
        }
    }
    // Trailing zeros can go without touching point, which was already counted: 1500 becomes "15@4"
    // and 1.50 becomes "15@1".
    int keep = digits.size();
    while (keep > 0 && digits.at(keep - 1) == '0')
        --keep;
    digits.truncate(keep);
    // Returns before sign and exponent are looked at, so "-0", "0.0" and "0.0e9" all give the same
    // text.
    if (digits.isEmpty())
        return QByteArrayLiteral("0");
    if (p < end) { // an exponent
        const char *e = p + 1;
        bool down = false;
        if (*e == '+' || *e == '-')
            down = *e++ == '-';
        while (e < end && *e == '0')
            ++e;
        // Fifteen digits fit a qint64 with ample room for adding point. Longer exponents fall back
        // to the spelling, so two of them match only when written alike; the "=" keeps them apart
        // from the normal form.
        if (end - e > 15)
            return '=' + QByteArray(token, static_cast<int>(end - token));
        qint64 exponent = 0;
        for (; e < end; ++e)
            exponent = exponent * 10 + (*e - '0');
        point += down ? -exponent : exponent;
    }
    return (negative ? QByteArrayLiteral("-") : QByteArray()) + digits + '@' + QByteArray::number(point);
}

} // namespace

// Recursive-descent parser that fills the tree's nodes and child list directly. Each parsing
// method returns a node index, or -1 once the text is refused. After a -1 the tree holds partial
// data, which parse throws away.
class JsonTextScanner
{
public:
    JsonTextScanner(JsonTextTree *tree, const char *begin, const char *end)
        : m_tree(tree)
        , m_p(begin)
        , m_end(end)
    {
    }

    // Reads one value at m_p, skipping blanks before it, and leaves m_p just past it. depth is the
    // number of containers already open around it.
    int value(int depth);

private:
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    // Appends a node and returns its index. Offsets count from the start of the tree's text,
    // including a byte order mark if there is one.
    int make(JsonTextTree::Type type, const char *begin)
    {
        JsonTextTree::Node node;
        node.type = type;
        node.begin = static_cast<int>(begin - m_tree->m_text.constData());
        m_tree->m_nodes.push_back(std::move(node));
        return static_cast<int>(m_tree->m_nodes.size()) - 1;
    }
    // The reference is good only until the next make, which may move the vector. Callers therefore
    // hold indices across nested calls and look the node up again.
    JsonTextTree::Node &at(int node) { return m_tree->m_nodes[static_cast<size_t>(node)]; }
    // Takes the current m_p as the node's end, so m_p must already be past the value.
    int finish(int node, quint64 hash)
    {
        at(node).end = static_cast<int>(m_p - m_tree->m_text.constData());
        at(node).hash = hash;
        return node;
    }
    // Moves the children gathered since base to the tree's child list.
    void adopt(int node, int base)
    {
        // Inner containers are adopted before outer ones, which keeps each node's children in one
        // unbroken run. For [[1,2],3] the inner array stores nodes 2 and 3, then the outer one
        // stores 1 and 4 after them.
        at(node).first = m_tree->m_kids.size();
        at(node).count = m_stack.size() - base;
        m_tree->m_kids.append(m_stack.mid(base));
        m_stack.resize(base);
    }
    // After an item: true when a comma and another item follow (a comma
    // before the closing bracket is a trailing one).
    bool another(char close)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != ',')
            return false;
        ++m_p;
        skipSpace();
        return m_p < m_end && *m_p != close;
    }
    // Steps past the closing bracket; false when it is not next.
    bool closes(char close)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != close)
            return false;
        ++m_p;
        return true;
    }
    int array(int depth);
    int object(int depth);

    JsonTextTree *m_tree;
    const char *m_p;
    const char *m_end;
    // Finished items of all containers still open, innermost last; each container remembers where
    // its own part begins.
    QVector<int> m_stack;
    // Reused buffer for decoding a string value. It serves the hash alone: the node stores no
    // decoded text, and decodedString decodes again when asked.
    QByteArray m_scratch;
};

int JsonTextScanner::value(int depth)
{
    skipSpace();
    if (m_p >= m_end)
        return -1;
    const char *start = m_p;
    switch (*m_p) {
    case '"': {
        const int node = make(JsonTextTree::String, start);
        m_scratch.clear();
        bool escaped;
        const char *past = scanString(m_p, m_end, &m_scratch, &escaped);
        if (!past)
            return -1;
        m_p = past;
        at(node).escaped = escaped;
        return finish(node, mix(fnv(m_scratch.constData(), m_scratch.size()) ^ kStringTag));
    }
    case '[':
        return depth >= kMaxNesting ? -1 : array(depth + 1);
    case '{':
        return depth >= kMaxNesting ? -1 : object(depth + 1);
    case 'L': {
        qint64 number;
        const char *past = scanInteger(m_p + 1, m_end, &number);
        if (!past)
            return -1;
        const int node = make(JsonTextTree::Integer, start);
        m_p = past;
        // Hashes the value, so L16 and L0x10 agree. The L form is a type of its own and does not
        // equal a plain 16.
        return finish(node, mix(static_cast<quint64>(number) ^ mix(kIntegerTag)));
    }
    case 't':
    case 'f':
    case 'n': {
        static const struct
        {
            const char *word;
            JsonTextTree::Type type;
            quint64 tag;
        } words[] = { { "true", JsonTextTree::Boolean, kTrueTag }, { "false", JsonTextTree::Boolean, kFalseTag },
            { "null", JsonTextTree::Null, kNullTag } };
        for (const auto &word : words) {
            const long length = static_cast<long>(strlen(word.word));
            // The length test comes first so that memcmp stays inside the text. What follows the
            // word is left for the caller to judge.
            if (m_end - m_p >= length && memcmp(m_p, word.word, static_cast<size_t>(length)) == 0) {
                const int node = make(word.type, start);
                m_p += length;
                return finish(node, mix(word.tag));
            }
        }
        return -1;
    }
    default: {
        if (*m_p != '-' && !isDigit(*m_p))
            return -1;
        const char *past = scanNumber(m_p, m_end);
        if (!past)
            return -1;
        const int node = make(JsonTextTree::Number, start);
        m_p = past;
        const QByteArray canonical = canonicalNumber(start, past);
        return finish(node, mix(fnv(canonical.constData(), canonical.size()) ^ kNumberTag));
    }
    }
}

int JsonTextScanner::array(int depth)
{
    const int node = make(JsonTextTree::Array, m_p);
    const int base = m_stack.size();
    // Each step feeds the previous hash into the next, so unlike in an object the order of the
    // items counts.
    quint64 hash = mix(kArrayTag);
    ++m_p;
    skipSpace();
    // At the end of the text the loop is entered as well, and value then reports the failure.
    if (m_p >= m_end || *m_p != ']') {
        do {
            const int item = value(depth);
            if (item < 0)
                return -1;
            m_stack.append(item);
            hash = mix(hash * 31 + at(item).hash);
        } while (another(']'));
    }
    // Settles how the loop ended: "[1,]" passes because another consumed the comma and stopped at
    // the bracket, while "[1 2]" fails here on the 2.
    if (!closes(']'))
        return -1;
    adopt(node, base);
    return finish(node, hash);
}

int JsonTextScanner::object(int depth)
{
    const int node = make(JsonTextTree::Object, m_p);
    const int base = m_stack.size();
    quint64 sum = 0;
    QSet<QByteArray> names;
    ++m_p;
    skipSpace();
    if (m_p >= m_end || *m_p != '}') {
        do {
            if (m_p >= m_end || *m_p != '"')
                return -1;
            QByteArray name;
            bool escaped;
            const char *past = scanString(m_p, m_end, &name, &escaped);
            if (!past)
                return -1;
            m_p = past;
            // Duplicate names are refused, as the JSON library refuses them.
            const int count = m_stack.size() - base;
            // The first sixteen names are compared one by one. The seventeenth member fills the
            // set with the sixteen before it, and from then on each new name is checked and added
            // there.
            if (count < kLinearNames) {
                for (int i = base; i < m_stack.size(); ++i) {
                    if (at(m_stack.at(i)).name == name)
                        return -1;
                }
            } else {
                if (names.isEmpty()) {
                    for (int i = base; i < m_stack.size(); ++i)
                        names.insert(at(m_stack.at(i)).name);
                }
                if (names.contains(name))
                    return -1;
                names.insert(name);
            }
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return -1;
            ++m_p;
            const int member = value(depth);
            if (member < 0)
                return -1;
            // Set after value returns, since the member's node does not exist before. Names are
            // kept decoded, so differently escaped spellings of one name count as duplicates.
            at(member).name = name;
            m_stack.append(member);
            // Members in any order give the same sum.
            sum += mix(fnv(name.constData(), name.size()) ^ mix(at(member).hash));
        } while (another('}'));
    }
    if (!closes('}'))
        return -1;
    adopt(node, base);
    // Needs adopt to have run, because the member count goes into the hash. Each summand ties a
    // name to its value, so swapping the values of two names changes the result.
    return finish(node, mix(sum ^ mix(kObjectTag + static_cast<quint64>(at(node).count))));
}

// Replaces whatever the tree held. On failure the tree is left empty and false is returned; blank
// text counts as a failure.
bool JsonTextTree::parse(const QByteArray &text)
{
    // Must come before the scan: the scanner's pointers and the offsets in the nodes refer to this
    // member, so it may not change while the nodes are in use.
    m_text = text;
    m_nodes.clear();
    m_kids.clear();
    const char *begin = m_text.constData();
    const char *end = begin + m_text.size();
    if (m_text.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    JsonTextScanner scanner(this, begin, end);
    // The root's node is made before those of its descendants, so success is always index 0 and a
    // refusal is -1.
    if (scanner.value(0) != 0) {
        m_text.clear();
        m_nodes.clear();
        m_kids.clear();
        return false;
    }
    m_nodes.shrink_to_fit();
    m_kids.squeeze();
    return true;
}

// Returns the value exactly as written, inner blanks included. For an object member the name is
// not part of it.
QByteArray JsonTextTree::text(int node) const
{
    const Node &n = m_nodes[static_cast<size_t>(node)];
    return m_text.mid(n.begin, n.end - n.begin);
}

// Drops blanks outside strings and keeps everything else, including the spelling of numbers and
// escapes: { "a b" : 1.0 } becomes {"a b":1.0}.
QByteArray JsonTextTree::compactText(int node) const
{
    const Node &n = m_nodes[static_cast<size_t>(node)];
    QByteArray compact;
    compact.reserve(n.end - n.begin);
    bool inString = false;
    for (int i = n.begin; i < n.end; ++i) {
        const char c = m_text.at(i);
        if (inString) {
            compact.append(c);
            // Copies the escaped character along with its backslash, so an escaped quote does not
            // end the string.
            if (c == '\\' && i + 1 < n.end)
                compact.append(m_text.at(++i));
            else if (c == '"')
                inString = false;
        } else if (!isSpace(c)) {
            compact.append(c);
            inString = c == '"';
        }
    }
    return compact;
}

// Gives an empty array for a node that is not a string.
QByteArray JsonTextTree::decodedString(int node) const
{
    const Node &n = m_nodes[static_cast<size_t>(node)];
    if (n.type != String)
        return QByteArray();
    // Without escapes the content is the token minus its two quotes, so a plain slice replaces the
    // decoding.
    if (!n.escaped)
        return m_text.mid(n.begin + 1, n.end - n.begin - 2);
    QByteArray decoded;
    bool escaped;
    // The result needs no check, since parse accepted this same token before the node was
    // finished.
    scanString(m_text.constData() + n.begin, m_text.constData() + n.end, &decoded, &escaped);
    return decoded;
}

// A byte comparison, so a difference in spacing or escaping gives false even for equal values. The
// sizes are compared first, which keeps memcmp within both texts.
bool JsonTextTree::sameText(int node, const JsonTextTree &that, int other) const
{
    const Node &a = m_nodes[static_cast<size_t>(node)];
    const Node &b = that.m_nodes[static_cast<size_t>(other)];
    const int size = a.end - a.begin;
    return size == b.end - b.begin
        && memcmp(m_text.constData() + a.begin, that.m_text.constData() + b.begin, static_cast<size_t>(size)) == 0;
}

bool JsonTextTree::sameValue(int node, const JsonTextTree &that, int other) const
{
    const Node &a = m_nodes[static_cast<size_t>(node)];
    const Node &b = that.m_nodes[static_cast<size_t>(other)];
    // Equal values have equal hashes, so a difference settles it. Equal hashes prove nothing,
    // which is why the real comparison follows.
    if (a.type != b.type || a.hash != b.hash || a.count != b.count)
        return false;
    // The same text is the same value (the common case of an unchanged one).
    if (sameText(node, that, other))
        return true;
    switch (a.type) {
    case Null:
    case Boolean:
        // The first letter tells true from false.
        return m_text.at(a.begin) == that.m_text.at(b.begin);
    case Number: {
        const char *textA = m_text.constData();
        const char *textB = that.m_text.constData();
        // Compares exact decimal values: 1.50 equals 15e-1, while 9007199254740993 and
        // 9007199254740992 stay different although a double cannot tell them apart.
        return canonicalNumber(textA + a.begin, textA + a.end) == canonicalNumber(textB + b.begin, textB + b.end);
    }
    case Integer: {
        // The start values differ so that two tokens left unread would not compare as equal. The
        // scans begin one byte in, past the L.
        qint64 x = 0;
        qint64 y = 1;
        scanInteger(m_text.constData() + a.begin + 1, m_text.constData() + a.end, &x);
        scanInteger(that.m_text.constData() + b.begin + 1, that.m_text.constData() + b.end, &y);
        return x == y;
    }
    case String:
        return decodedString(node) == that.decodedString(other);
    case Array:
        for (int i = 0; i < a.count; ++i) {
            if (!sameValue(child(node, i), that, that.child(other, i)))
                return false;
        }
        return true;
    case Object: {
        // Built only for more than sixteen members, to avoid searching the other object from the
        // start for every name.
        QHash<QByteArray, int> members;
        if (b.count > kLinearNames) {
            for (int i = 0; i < b.count; ++i)
                members.insert(that.m_nodes[static_cast<size_t>(that.child(other, i))].name, that.child(other, i));
        }
        for (int i = 0; i < a.count; ++i) {
            const int mine = child(node, i);
            const QByteArray &name = m_nodes[static_cast<size_t>(mine)].name;
            int theirs = -1;
            if (b.count > kLinearNames) {
                theirs = members.value(name, -1);
            } else {
                for (int j = 0; j < b.count && theirs < 0; ++j) {
                    if (that.m_nodes[static_cast<size_t>(that.child(other, j))].name == name)
                        theirs = that.child(other, j);
                }
            }
            // Checking one direction is enough: both objects have the same number of members and
            // names are unique within each, so once every name here is found there, none is left
            // over.
            if (theirs < 0 || !sameValue(mine, that, theirs))
                return false;
        }
        return true;
    }
    }
    return false;
}
