// Object operations driven by a byte string, applied to a JSON object and to
// a plain reference model side by side; after each operation both must hold
// the same members in the same order and every lookup must agree. Used by the
// randomised test and by the json_object fuzz harness.
#ifndef ORVANE_FUZZ_JSON_OBJECT_OPS_H
#define ORVANE_FUZZ_JSON_OBJECT_OPS_H

#include "qz_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace json_object_ops {

struct Reference {
    std::vector<std::pair<std::string, double>> members;

    long find(const std::string &name) const
    {
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == name)
                return static_cast<long>(i);
        }
        return -1;
    }
    void set(const std::string &name, double value)
    {
        long at = find(name);
        if (at >= 0)
            members[static_cast<size_t>(at)].second = value;
        else
            members.emplace_back(name, value);
    }
    // The last member moves into the freed position.
    void take(size_t position)
    {
        members[position] = members.back();
        members.pop_back();
    }
};

inline int compareNames(const std::string &a, const std::string &b, bool ignoreCase)
{
    if (!ignoreCase)
        return strcmp(a.c_str(), b.c_str());
    for (size_t i = 0;; ++i) {
        unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

class Runner
{
public:
    Runner() : m_root(qz_json_value_init_object()) {}
    ~Runner()
    {
        qz_json_value_free(m_root);
        qz_json_value_free(m_held);
    }
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Applies the operations encoded in data; returns an empty text when the
    // object and the model agreed after every one, else what went wrong.
    std::string run(const uint8_t *data, size_t size)
    {
        m_data = data;
        m_size = size;
        m_at = 0;
        while (m_at < m_size) {
            std::string op = step();
            std::string fault = check();
            if (!fault.empty())
                return op + ": " + fault;
        }
        return std::string();
    }

    const qz_json_value *root() const { return m_root; }

private:
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

    // Names from a small set so that operations meet the same members
    // often; upper and lower case to give the case-blind sort ties, and
    // "Z", "z" and "_" on both sides of where case folding moves letters.
    std::string name()
    {
        static const char *const heads[] = {"k", "K", "Z", "z_"};
        uint8_t b = next();
        std::string text(heads[b >> 6]);
        text += std::to_string(b % 40);
        m_lastName = text;
        return text;
    }

    // A present member most of the time (so that removals shrink the
    // object), else any name.
    std::string target()
    {
        uint8_t b = next();
        if ((b & 0x80) && !m_model.members.empty())
            return m_lastName = m_model.members[b % m_model.members.size()].first;
        return name();
    }

    qz_json_object *object() const { return qz_json_value_get_object(m_root); }

    void replaceRoot(qz_json_value *root)
    {
        qz_json_value_free(m_root);
        m_root = root;
    }

    std::string step()
    {
        const uint8_t op = next() % 16;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3: {   // set a new or existing member (the common case)
            std::string n = name();
            double v = ++m_counter;
            if (qz_json_object_set_number(object(), n.c_str(), v) != 0)
                return "set " + n + " failed";
            m_model.set(n, v);
            return "set " + n;
        }
        case 4:
        case 5:
        case 6: {   // remove
            std::string n = target();
            long at = m_model.find(n);
            int result = qz_json_object_remove(object(), n.c_str());
            if ((result == 0) != (at >= 0))
                return "remove " + n + " returned " + std::to_string(result);
            if (at >= 0)
                m_model.take(static_cast<size_t>(at));
            return "remove " + n;
        }
        case 7:
        case 8: {   // detach and keep the value for a later re-attach
            std::string n = target();
            long at = m_model.find(n);
            qz_json_value *value = qz_json_object_detach(object(), n.c_str());
            if (bool(value) != (at >= 0))
                return "detach " + n + " disagrees";
            if (!value)
                return "detach " + n + " (absent)";
            if (qz_json_value_get_parent(value) || qz_json_value_get_number(value) != m_model.members[size_t(at)].second)
                return "detach " + n + " gave a wrong value";
            qz_json_value_free(m_held);
            m_held = value;
            m_heldNumber = m_model.members[size_t(at)].second;
            m_model.take(static_cast<size_t>(at));
            return "detach " + n;
        }
        case 9: {   // attach the held value under a name
            std::string n = name();
            if (!m_held)
                return "attach " + n + " (nothing held)";
            if (qz_json_object_set_value(object(), n.c_str(), m_held) != 0)
                return "attach " + n + " failed";
            m_held = nullptr;
            m_model.set(n, m_heldNumber);
            return "attach " + n;
        }
        case 10:
        case 11: {   // swap positions, through the object or the wrapping value
            size_t count = m_model.members.size();
            size_t first = count ? next() % (count + 1) : next() % 2;
            size_t second = count ? next() % (count + 1) : next() % 2;
            int result = op == 10 ? qz_json_object_swap(object(), first, second)
                                 : qz_json_value_swap(m_root, first, second);
            bool valid = first < count && second < count && first != second;
            if ((result == 0) != valid)
                return "swap " + std::to_string(first) + " " + std::to_string(second) + " returned " + std::to_string(result);
            if (valid)
                std::swap(m_model.members[first], m_model.members[second]);
            return "swap " + std::to_string(first) + " " + std::to_string(second);
        }
        case 12: {   // sort: the exchange sort is the reference
            uint8_t flags = next();
            bool descending = flags & 1;
            bool ignoreCase = flags & 2;
            if (qz_json_object_sort(object(), descending, ignoreCase) != 0)
                return "sort failed";
            auto &m = m_model.members;
            for (size_t p = 0; p < m.size(); ++p) {
                for (size_t q = p + 1; q < m.size(); ++q) {
                    int c = compareNames(m[p].first, m[q].first, ignoreCase);
                    if (descending ? c < 0 : c > 0)
                        std::swap(m[p], m[q]);
                }
            }
            return std::string("sort") + (descending ? " descending" : "") + (ignoreCase ? " ignoring case" : "");
        }
        case 13: {   // continue on a deep copy
            qz_json_value *copy = qz_json_value_deep_copy(m_root);
            if (!copy)
                return "copy failed";
            replaceRoot(copy);
            return "copy";
        }
        case 14: {   // continue on the parsed compact text
            char *text = qz_json_serialize_to_string(m_root);
            qz_json_value *parsed = qz_json_parse_string(text);
            qz_json_free_serialized_string(text);
            if (!parsed)
                return "printed text does not parse";
            replaceRoot(parsed);
            return "reparse";
        }
        default: {   // grow to a given count with fresh names
            size_t target = next() % 40;
            while (m_model.members.size() < target) {
                std::string n = "g" + std::to_string(++m_counter);
                qz_json_object_set_number(object(), n.c_str(), m_counter);
                m_model.set(n, m_counter);
            }
            return "grow to " + std::to_string(target);
        }
        }
    }

    std::string check() const
    {
        const qz_json_object *o = object();
        const auto &m = m_model.members;
        if (qz_json_object_get_count(o) != m.size())
            return "count " + std::to_string(qz_json_object_get_count(o)) + " instead of " + std::to_string(m.size());
        for (size_t i = 0; i < m.size(); ++i) {
            const char *n = qz_json_object_get_name(o, i);
            qz_json_value *at = qz_json_object_get_value_at(o, i);
            if (!n || m[i].first != n)
                return "position " + std::to_string(i) + " holds " + (n ? n : "(none)") + " instead of " + m[i].first;
            if (qz_json_value_get_number(at) != m[i].second)
                return "value of " + m[i].first + " differs";
            if (qz_json_object_get_value(o, n) != at)
                return "lookup of " + m[i].first + " misses";
            if (qz_json_value_index_of(m_root, at) != static_cast<int>(i))
                return "index of " + m[i].first + " differs";
            const char *owner = qz_json_value_get_name(at);
            if (!owner || m[i].first != owner)
                return "name of the value of " + m[i].first + " differs";
        }
        // The name the last operation used is absent when the model lacks it.
        if (m_model.find(m_lastName) < 0 && qz_json_object_has_value(o, m_lastName.c_str()))
            return m_lastName + " is still found";
        return std::string();
    }

    qz_json_value *m_root;
    qz_json_value *m_held = nullptr;
    double m_heldNumber = 0;
    Reference m_model;
    std::string m_lastName;
    double m_counter = 0;
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_at = 0;
};

} // namespace json_object_ops

#endif
