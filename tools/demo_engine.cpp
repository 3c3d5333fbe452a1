// Stand-in of the telephony engine's side of the console exchanges, over
// Redis only. For every host in "cti_host" it listens on "config@" + host key
// and
//   - answers "cli" messages on their "response" channel: plain text for
//     "status", "reloadxml", "reloadacl", "sofia status", "sofia status
//     gateway <name>" and the "sofia profile ..." actions, JSON for "sofia
//     jsonstatus" and XML for "sofia xmlstatus profile <name> reg", both built
//     from the host's SIP profiles, gateways and extensions in Redis, and a
//     "-ERR" text for anything else;
//   - streams log lines on the channel of a "log" start message, at the
//     requested level and with the filter applied, until "stop" or "expire";
//   - prints every change notice it receives.
//
//   demo_engine [--host H] [--port N] [--password P]
//
// Standard output: "ready <host keys>" once subscribed, then one line per
// message received ("cli <host key> <cmd> <arg>", "log start <channel>",
// "log stop <channel>", "log expired <channel>", "notice <host key> <table>
// <key>").
#include "qz_json.h"

#include <hiredis.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

using Clock = std::chrono::steady_clock;

// One entry for each channel the program listens on. It lives as long as the process, so a gateway
// killed by one message is still gone for the next.
struct Host {
    // The part after "config@" in the channel name.
    std::string key;
    // The part after "@" in the names of the Redis hashes read for this host.
    std::string domain;
    std::set<std::string> killedGateways; // "profile/gateway", or "profile/" for all of a profile
};

// One running log request. handleMessage() adds it, and streamLogs() sends its lines and removes
// it when its time is over.
struct LogStream {
    std::string hostKey;
    std::string channel;
    int level = 6;
    std::string filter;
    Clock::time_point end;
    // Counts the sample lines gone through, including those the level or the filter held back.
    unsigned sequence = 0;
};

// Level names in the order of the engine: a line is sent when its level is at
// most the requested one.
const char *const LevelNames[] = {"Console", "Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug"};
// Must equal the number of entries in LevelNames, because levelOf() uses it as its loop limit.
constexpr int LevelCount = 8;

// Gives the position in LevelNames without regard to case, so "warning" gives 4. An empty or
// unknown name gives 6, which is "Info".
int levelOf(const std::string &name)
{
    for (int i = 0; i < LevelCount; ++i) {
        if (strcasecmp(name.c_str(), LevelNames[i]) == 0)
            return i;
    }
    return 6;
}

// Used for ordinary commands only. main() keeps a second connection for listening, since a
// subscribed connection does not accept commands such as HGETALL.
redisContext *g_command = nullptr;
// Filled once by loadHosts(). A host added to Redis later is not noticed until the program is
// started again, unlike profiles, gateways and extensions, which are read for each answer.
std::map<std::string, Host> g_hosts; // by host key
// Holds the streams of all hosts together. A channel started twice has two entries and gets the
// lines of both until a stop removes them.
std::vector<LogStream> g_streams;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for "ready"
    // might not see it for a long time.
    std::fflush(stdout);
}

// Building a std::string from a null pointer is not allowed, so a null result is turned into empty
// text here.
std::string str(const char *text)
{
    return text ? std::string(text) : std::string();
}

// Returns null when the connection fails, so callers must check before use. A reply that is not
// null belongs to the caller, who frees it.
redisReply *command(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    void *reply = redisvCommand(g_command, format, args);
    va_end(args);
    return static_cast<redisReply *>(reply);
}

// Channel and message are sent with their lengths, so spaces, line breaks and zero bytes arrive
// unchanged. The number of receivers in the reply is ignored.
void publish(const std::string &channel, const std::string &message)
{
    if (redisReply *reply = command("PUBLISH %b %b", channel.data(), channel.size(), message.data(), message.size()))
        freeReplyObject(reply);
}

// The records of hash key as parsed JSON objects, sorted by name. The
// caller frees the returned values.
std::vector<std::pair<std::string, qz_json_value *>> records(const std::string &key)
{
    std::vector<std::pair<std::string, qz_json_value *>> result;
    redisReply *reply = command("HGETALL %s", key.c_str());
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        // HGETALL answers with one flat array of field, value, field, value, hence steps of two.
        for (size_t i = 0; i + 1 < reply->elements; i += 2) {
            qz_json_value *value = qz_json_parse_string(reply->element[i + 1]->str);
            // Values that are not JSON objects are dropped here, so callers can take the object of
            // an entry without checking it.
            if (qz_json_value_get_object(value))
                result.emplace_back(reply->element[i]->str, value);
            else
                qz_json_value_free(value);
        }
    }
    if (reply)
        freeReplyObject(reply);
    // Redis gives large hashes in no particular order; the engine lists by name.
    std::sort(result.begin(), result.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return result;
}

// Clearing the list after freeing leaves no pointers to freed values behind. Functions that call
// records() must reach this on all their paths.
void freeRecords(std::vector<std::pair<std::string, qz_json_value *>> &list)
{
    for (auto &entry : list)
        qz_json_value_free(entry.second);
    list.clear();
}

// The result includes the surrounding quotes and the escapes, so jsonStatus() can put it straight
// into its text, as a member name or as a value.
std::string jsonString(const std::string &text)
{
    qz_json_value *value = qz_json_value_init_string(text.c_str());
    char *serialized = qz_json_serialize_to_string(value);
    std::string result = str(serialized);
    qz_json_free_serialized_string(serialized);
    qz_json_value_free(value);
    return result;
}

// Works character by character, so the "&" of an inserted entity is not escaped again. The text
// "<8001>" becomes "&lt;8001&gt;".
std::string xmlText(const std::string &text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '&': result += "&amp;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

std::string numberText(double number)
{
    char buffer[32];
    // "%g" drops trailing zeros, so a port held as the number 5060.0 reads "5060". It keeps six
    // significant digits.
    std::snprintf(buffer, sizeof buffer, "%g", number);
    return buffer;
}

// Makes a port stored as 5060 and one stored as "5060" look the same to the callers. Objects,
// arrays and null come back as empty text, and so are treated like an empty member.
std::string memberText(const qz_json_object *object, const char *name)
{
    const qz_json_value *value = qz_json_object_get_value(object, name);
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING:
        return str(qz_json_value_get_string(value));
    case QZ_JSON_NUMBER:
        return numberText(qz_json_value_get_number(value));
    case QZ_JSON_INTEGER:
        return std::to_string(qz_json_value_get_integer(value));
    case QZ_JSON_BOOLEAN:
        return qz_json_value_get_boolean(value) ? "true" : "false";
    default:
        return std::string();
    }
}

const std::string Separator(79, '=');

bool isKilled(const Host &host, const std::string &profile, const std::string &gateway)
{
    // The first lookup finds the mark for the whole profile, such as "internal/", and the second
    // the mark for a single gateway, such as "internal/gw1".
    return host.killedGateways.count(profile + "/") || host.killedGateways.count(profile + "/" + gateway);
}

std::string profileUrl(const qz_json_object *profile)
{
    return "sip:mod_sofia@" + memberText(profile, "sip-ip") + ":" + memberText(profile, "sip-port");
}

// User "u1" and realm "r1" give "sip:u1@r1". Without a user the "@" is left out too, giving
// "sip:r1".
std::string gatewayUrl(const qz_json_object *gateway)
{
    const std::string user = memberText(gateway, "username");
    return "sip:" + (user.empty() ? std::string() : user + "@") + memberText(gateway, "realm");
}

std::string gatewayState(const qz_json_object *gateway)
{
    // The state comes from the "register" setting alone. No registration is tried, and register or
    // unregister commands do not change it.
    return qz_json_object_get_boolean(gateway, "register") == 1 ? "REGED" : "NOREG";
}

// Extensions registered on a profile: the demo registers the first three
// extensions of the domain on the profile named "internal".
std::vector<std::string> registeredExtensions(const Host &host, const std::string &profile)
{
    std::vector<std::string> names;
    if (profile != "internal")
        return names;
    // The records come sorted by name, so the same three extensions are chosen at each call and
    // the counts in the status agree with the list of registrations.
    auto extensions = records("cti_exten@" + host.domain);
    for (const auto &entry : extensions) {
        // Leaves the loop but not the function, so the records are still freed below.
        if (names.size() == 3)
            break;
        names.push_back(entry.first);
    }
    freeRecords(extensions);
    return names;
}

// Builds the JSON by hand, with a flag for the comma at each level. A host without profiles gives
// {"profiles":{}}.
std::string jsonStatus(const Host &host)
{
    auto profiles = records("cti_sip_profile@" + host.domain);
    auto gateways = records("cti_gateway@" + host.domain);
    std::string out = "{\"profiles\":{";
    bool firstProfile = true;
    for (const auto &profile : profiles) {
        const qz_json_object *record = qz_json_value_get_object(profile.second);
        if (!firstProfile)
            out += ',';
        firstProfile = false;
        const size_t registrations = registeredExtensions(host, profile.first).size();
        // The brace at the end closes "status" only. The object of the profile stays open for
        // "info" and "gateways".
        out += jsonString(profile.first) + ":{\"status\":{\"data\":" + jsonString(profileUrl(record))
            + ",\"type\":\"profile\",\"state\":\"RUNNING (0)\",\"in-use\":" + std::to_string(registrations) + "}";
        out += ",\"info\":{\"name\":" + jsonString(profile.first) + ",\"domain\":" + jsonString(host.domain)
            + ",\"context\":" + jsonString(memberText(record, "context")) + ",\"sip-ip\":"
            + jsonString(memberText(record, "sip-ip")) + ",\"sip-port\":" + jsonString(memberText(record, "sip-port"))
            + ",\"url\":" + jsonString(profileUrl(record)) + ",\"registrations\":" + std::to_string(registrations)
            + "}";
        out += ",\"gateways\":{";
        bool firstGateway = true;
        // All gateways are gone through for each profile and picked by their "profile" member. One
        // that names a profile that does not exist is not listed.
        for (const auto &gateway : gateways) {
            const qz_json_object *gw = qz_json_value_get_object(gateway.second);
            if (memberText(gw, "profile") != profile.first || isKilled(host, profile.first, gateway.first))
                continue;
            // The comma is added only after the skip above. Added earlier, it would leave a stray
            // one for each gateway passed over.
            if (!firstGateway)
                out += ',';
            firstGateway = false;
            out += jsonString(gateway.first) + ":{\"data\":" + jsonString(gatewayUrl(gw))
                + ",\"type\":\"gateway\",\"state\":" + jsonString(gatewayState(gw)) + "}";
        }
        // Closes "gateways" and the profile. The pair after the loop closes "profiles" and the
        // whole document.
        out += "}}";
    }
    out += "}}";
    freeRecords(profiles);
    freeRecords(gateways);
    return out;
}

// Shows the same profiles and gateways as jsonStatus(), as lines separated by tabs. Each gateway
// follows its profile as "profile::gateway".
std::string sofiaStatus(const Host &host)
{
    auto profiles = records("cti_sip_profile@" + host.domain);
    auto gateways = records("cti_gateway@" + host.domain);
    std::string out = "                     Name\t   Type\t                                      Data\tState\n";
    out += Separator + "\n";
    int profileCount = 0;
    for (const auto &profile : profiles) {
        out += "               " + profile.first + "\tprofile\t" + profileUrl(qz_json_value_get_object(profile.second))
            + "\tRUNNING (0)\n";
        ++profileCount;
        for (const auto &gateway : gateways) {
            const qz_json_object *gw = qz_json_value_get_object(gateway.second);
            if (memberText(gw, "profile") != profile.first || isKilled(host, profile.first, gateway.first))
                continue;
            out += "  " + profile.first + "::" + gateway.first + "\tgateway\t" + gatewayUrl(gw) + "\t"
                + gatewayState(gw) + "\n";
        }
    }
    // Counts profiles but not gateways, and uses the singular for exactly one: "0 profiles", "1
    // profile", "2 profiles".
    out += Separator + "\n" + std::to_string(profileCount) + " profile" + (profileCount == 1 ? "" : "s") + "\n";
    freeRecords(profiles);
    freeRecords(gateways);
    return out;
}

std::string gatewayStatus(const Host &host, const std::string &name)
{
    auto gateways = records("cti_gateway@" + host.domain);
    // Starts as the refusal and is replaced when the gateway is found, so an unknown gateway and a
    // killed one get the same answer.
    std::string out = "Invalid Gateway!\n";
    for (const auto &gateway : gateways) {
        const qz_json_object *gw = qz_json_value_get_object(gateway.second);
        // The command names just the gateway, so the profile for the kill check comes from the
        // gateway's own record.
        if (gateway.first != name || isKilled(host, memberText(gw, "profile"), name))
            continue;
        // The password is never shown, only whether one is set.
        out = Separator + "\n";
        out += "Name    \t" + memberText(gw, "profile") + "::" + name + "\n";
        out += "Profile \t" + memberText(gw, "profile") + "\n";
        out += "Scheme  \tDigest\n";
        out += "Realm   \t" + memberText(gw, "realm") + "\n";
        out += "Username\t" + memberText(gw, "username") + "\n";
        out += std::string("Password\t") + (memberText(gw, "password").empty() ? "no" : "yes") + "\n";
        out += "From    \t<sip:" + memberText(gw, "from-user") + "@" + memberText(gw, "from-domain") + ">\n";
        out += "Proxy   \tsip:" + memberText(gw, "proxy") + "\n";
        out += "Context \t" + memberText(gw, "context") + "\n";
        out += "Expires \t" + memberText(gw, "expire-seconds") + "\n";
        out += "Ping    \t" + memberText(gw, "ping") + "\n";
        out += "State   \t" + gatewayState(gw) + "\n";
        out += "Status  \tUP\n";
        out += "CallsIN \t0\nCallsOUT\t0\n";
        out += Separator + "\n";
    }
    freeRecords(gateways);
    return out;
}

// Asks Redis each time, so a profile created while the program runs is known at once. A failed
// command counts as no such profile.
bool hasProfile(const Host &host, const std::string &profile)
{
    redisReply *reply = command("HEXISTS cti_sip_profile@%s %s", host.domain.c_str(), profile.c_str());
    const bool exists = reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1;
    if (reply)
        freeReplyObject(reply);
    return exists;
}

std::string registrationsXml(const Host &host, const std::string &profile)
{
    // This refusal is plain text and not XML, so whoever reads the answer must expect both.
    if (!hasProfile(host, profile))
        return "Invalid Profile!\n";
    std::string out = "<?xml version=\"1.0\"?>\n<profile>\n  <registrations>\n";
    // Keeps the made-up values distinct: the first extension gets an address ending in 101 and
    // call number 7310, the third 103 and 7312.
    int n = 0;
    for (const std::string &exten : registeredExtensions(host, profile)) {
        const std::string ip = "10.20.1." + std::to_string(101 + n);
        out += "    <registration>\n";
        out += "      <call-id>demo-" + std::to_string(7310 + n) + "@" + ip + "</call-id>\n";
        out += "      <user>" + xmlText(exten + "@" + host.domain) + "</user>\n";
        out += "      <contact>" + xmlText("\"" + exten + "\" <sip:" + exten + "@" + ip + ":5060>") + "</contact>\n";
        out += "      <agent>DemoPhone/2.1</agent>\n";
        out += "      <status>Registered(UDP)(unknown) EXP(3600)</status>\n";
        out += "      <ping-status>Reachable</ping-status>\n";
        out += "      <network-ip>" + ip + "</network-ip>\n";
        out += "      <network-port>5060</network-port>\n";
        out += "      <sip-auth-user>" + xmlText(exten) + "</sip-auth-user>\n";
        out += "      <sip-auth-realm>" + xmlText(host.domain) + "</sip-auth-realm>\n";
        out += "    </registration>\n";
        ++n;
    }
    out += "  </registrations>\n</profile>\n";
    return out;
}

// Splits at runs of spaces, so "a  b " gives "a" and "b". Quotes have no meaning, and empty text
// gives an empty list.
std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        // Only spaces are left, so there is no further word.
        if (start == std::string::npos)
            break;
        const size_t end = text.find(' ', start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return result;
}

// Handles the actions on a profile. The host is passed by reference without const because killgw,
// rescan and restart change its set of killed gateways.
std::string sofiaProfile(Host &host, const std::vector<std::string> &w)
{
    // w: "profile" <name> <action> [argument...]
    if (w.size() < 3)
        return "-ERR Usage: sofia profile <name> <action>\n";
    const std::string &profile = w[1];
    if (!hasProfile(host, profile))
        return "Invalid Profile!\n";
    const std::string &action = w[2];
    // Stays empty when no argument was given, which the actions that need one check for
    // themselves.
    const std::string target = w.size() > 3 ? w[3] : std::string();
    // Only a confirmation is returned. Neither the host nor Redis changes, and the gateway name is
    // not looked up.
    if (action == "register" || action == "unregister") {
        if (target.empty())
            return "-ERR Usage: sofia profile " + profile + " " + action + " <gateway>|all\n";
        return "+OK " + action + " " + (target == "all" ? "all gateways" : target) + " of " + profile + "\n";
    }
    if (action == "killgw") {
        if (target.empty())
            return "-ERR Usage: sofia profile " + profile + " killgw <gateway>|_all_\n";
        // "_all_" is stored as "internal/" and a single gateway as "internal/gw1", the two forms
        // isKilled() looks for. The record in Redis is kept, so the gateway can come back.
        host.killedGateways.insert(profile + "/" + (target == "_all_" ? std::string() : target));
        return target == "_all_" ? "+OK every gateway of " + profile + " marked for deletion.\n"
                                 : "+OK gateway " + target + " marked for deletion.\n";
    }
    if (action == "rescan") {
        for (auto it = host.killedGateways.begin(); it != host.killedGateways.end();) {
            // The slash is part of the comparison, so a rescan of "internal" does not touch the
            // marks of "internal2". erase() returns the next element, which is why the loop
            // advances only in the other branch.
            if (it->compare(0, profile.size() + 1, profile + "/") == 0)
                it = host.killedGateways.erase(it);
            else
                ++it;
        }
        return "+OK scan complete\n";
    }
    // Brings killed gateways back in the same way as rescan. Only the answer differs.
    if (action == "restart") {
        for (auto it = host.killedGateways.begin(); it != host.killedGateways.end();) {
            if (it->compare(0, profile.size() + 1, profile + "/") == 0)
                it = host.killedGateways.erase(it);
            else
                ++it;
        }
        return "Reload XML [Success]\nrestarting: " + profile + "\n";
    }
    return "-ERR Unknown command " + action + "\n";
}

// Picks the answer by command and by the exact number of words, so "status" with an argument is
// refused. "sofia profile" is the exception: its words are checked in sofiaProfile().
std::string answer(Host &host, const std::string &cmd, const std::string &arg)
{
    const std::vector<std::string> w = words(arg);
    if (cmd == "status" && w.empty())
        return "UP 0 years, 0 days, 2 hours, 14 minutes, 9 seconds, 0 milliseconds, 0 microseconds\n"
               + host.key + " (demo engine) is ready\n12 session(s) since startup\n0 session(s) - peak 3, last 5min 0\n"
               "0 session(s) per Sec out of max 30, peak 2, last 5min 0\n1000 session(s) max\nmin idle cpu 0.00/98.70\n";
    if (cmd == "reloadxml" && w.empty())
        return "+OK [Success]\n";
    if (cmd == "reloadacl" && w.empty())
        return "+OK acl reloaded\n";
    if (cmd == "sofia") {
        if (w.size() == 1 && w[0] == "status")
            return sofiaStatus(host);
        if (w.size() == 3 && w[0] == "status" && w[1] == "gateway")
            return gatewayStatus(host, w[2]);
        if (w.size() == 1 && w[0] == "jsonstatus")
            return jsonStatus(host);
        if (w.size() == 4 && w[0] == "xmlstatus" && w[1] == "profile" && w[3] == "reg")
            return registrationsXml(host, w[2]);
        if (!w.empty() && w[0] == "profile")
            return sofiaProfile(host, w);
    }
    // Reached by unknown commands and by known ones with the wrong words. The command is repeated
    // in the answer, as in "-ERR foo bar Command not found!".
    return "-ERR " + cmd + (arg.empty() ? "" : " " + arg) + " Command not found!\n";
}

// Handles one message from the channel of a host. It is sorted by "type", and a message without a
// known type is only printed as "ignored".
void handleMessage(const std::string &hostKey, const std::string &text)
{
    qz_json_value *root = qz_json_parse_string(text.c_str());
    const qz_json_object *message = qz_json_value_get_object(root);
    const std::string type = str(qz_json_object_get_string(message, "type"));
    // Only "cli" needs the host entry. A "cli" message for an unknown host falls through to the
    // last branch.
    auto host = g_hosts.find(hostKey);
    if (type == "cli" && host != g_hosts.end()) {
        const std::string cmd = str(qz_json_object_get_string(message, "cmd"));
        const std::string arg = str(qz_json_object_get_string(message, "arg"));
        const std::string response = str(qz_json_object_get_string(message, "response"));
        say("cli " + hostKey + " " + cmd + " " + arg);
        // The command is carried out only when there is a channel for the answer. Without one it
        // is printed, but even killgw then has no effect.
        if (!response.empty())
            publish(response, answer(host->second, cmd, arg));
    } else if (type == "log") {
        const std::string state = str(qz_json_object_get_string(message, "state"));
        const std::string channel = str(qz_json_object_get_string(message, "channel"));
        // A start without a channel is dropped without any output, since its lines could not be
        // delivered.
        if (state == "start" && !channel.empty()) {
            LogStream stream;
            stream.hostKey = hostKey;
            stream.channel = channel;
            stream.level = levelOf(str(qz_json_object_get_string(message, "level")));
            stream.filter = str(qz_json_object_get_string(message, "filter"));
            // "expire" 0 streams until a stop arrives, but never longer than an hour.
            long expire = std::strtol(str(qz_json_object_get_string(message, "expire")).c_str(), nullptr, 10);
            // Missing text and text that is not a number convert to 0 and so give an hour. "7200"
            // is cut to 3600, while "30" stays as it is.
            if (expire <= 0 || expire > 3600)
                expire = 3600;
            // Measured on the steady clock, so setting the system time neither shortens nor
            // extends a stream.
            stream.end = Clock::now() + std::chrono::seconds(expire);
            g_streams.push_back(stream);
            say("log start " + channel);
        } else if (state == "stop") {
            // Goes by the channel alone, whichever host the stop was sent to, and removes all
            // streams on it.
            for (auto it = g_streams.begin(); it != g_streams.end();) {
                if (it->channel == channel)
                    it = g_streams.erase(it);
                else
                    ++it;
            }
            say("log stop " + channel);
        }
    } else if (type == "config_change") {
        // Nothing has to be reloaded after a change, because profiles, gateways and extensions are
        // read from Redis for each answer.
        say("notice " + hostKey + " " + str(qz_json_object_get_string(message, "table")) + " "
            + str(qz_json_object_get_string(message, "key")));
    } else {
        say("ignored " + hostKey + " " + text);
    }
    // The texts used above are copies made by str(), so nothing refers to the parsed message any
    // more.
    qz_json_value_free(root);
}

// The demo's log source: a fixed round of lines at several levels.
struct SampleLine {
    // An index into LevelNames, so it must lie between 0 and 7.
    int level;
    // Used as a printf format with the host key as its one argument. A new line therefore needs
    // exactly one "%s", and a literal percent sign must be doubled.
    const char *text;
};
const SampleLine Samples[] = {
    {6, "sofia.c:7624 Channel sofia/internal/8001@%s entering state [calling][0]"},
    {7, "switch_core_state_machine.c:584 (sofia/internal/8001@%s) Running State Change CS_INIT"},
    {5, "switch_channel.c:1104 New Channel sofia/external/carrier-a [%s]"},
    {4, "sofia_reg.c:3212 Can't find user [9999@%s] from 10.20.1.250"},
    {3, "mod_dptools.c:3541 Originate Failed. Cause: USER_NOT_REGISTERED (%s)"},
    {6, "mod_callcenter.c:1988 Agent 8002@%s changed status to Available"},
};

// Called from main() once per log period. Each call moves a stream on by one sample, so a stream
// gets at most one line per call.
void streamLogs()
{
    const Clock::time_point now = Clock::now();
    for (auto it = g_streams.begin(); it != g_streams.end();) {
        // Tested before sending, so nothing goes out on a channel once its time is over.
        if (now >= it->end) {
            say("log expired " + it->channel);
            it = g_streams.erase(it);
            continue;
        }
        // Goes round the six samples: sequence 0 takes the first, 5 the last and 6 the first
        // again.
        const SampleLine &sample = Samples[it->sequence % (sizeof Samples / sizeof Samples[0])];
        // Advances even if the line is not sent, so the numbers may have gaps. At level 4 only the
        // fourth and fifth samples pass, giving #4, #5, #10 and #11.
        ++it->sequence;
        if (sample.level <= it->level) {
            char text[512];
            std::snprintf(text, sizeof text, sample.text, it->hostKey.c_str());
            char stamp[32];
            const std::time_t clock = std::time(nullptr);
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&clock));
            const std::string line = std::string(stamp) + " [" + LevelNames[sample.level] + "] " + text + " #"
                + std::to_string(it->sequence) + "\n";
            // The filter is a plain, case-sensitive search in the finished line, so it also
            // matches the time, the level name or the number at the end.
            if (it->filter.empty() || line.find(it->filter) != std::string::npos)
                publish(it->channel, line);
        }
        ++it;
    }
}

redisContext *connectTo(const std::string &host, int port, const std::string &password)
{
    redisContext *context = redisConnect(host.c_str(), port);
    if (!context || context->err) {
        std::fprintf(stderr, "demo_engine: cannot connect to %s:%d: %s\n", host.c_str(), port,
                     context ? context->errstr : "out of memory");
        return nullptr;
    }
    if (!password.empty()) {
        redisReply *reply = static_cast<redisReply *>(redisCommand(context, "AUTH %s", password.c_str()));
        // No reply at all counts as a failed login, just like an error reply.
        const bool ok = reply && reply->type != REDIS_REPLY_ERROR;
        if (reply)
            freeReplyObject(reply);
        if (!ok) {
            std::fprintf(stderr, "demo_engine: authentication failed\n");
            redisFree(context);
            return nullptr;
        }
    }
    return context;
}

// Has to run after g_command is connected and before main() subscribes, because the channels are
// named after the keys set here.
void loadHosts()
{
    auto hosts = records("cti_host");
    for (const auto &entry : hosts) {
        const qz_json_object *record = qz_json_value_get_object(entry.second);
        const char *domain = qz_json_object_get_string(record, "Cti-Domain");
        // Without a domain the names of the host's hashes are not known, so the host is left out.
        if (!domain)
            continue;
        const char *version = qz_json_object_get_string(record, "Cti-Version");
        Host host;
        // Record "T" with domain "dom-t" gets the key "T" if it has a version, otherwise "dom-t".
        // Hosts without a version that share a domain end up as one entry.
        host.key = version && version[0] ? entry.first : std::string(domain);
        host.domain = domain;
        g_hosts[host.key] = host;
    }
    freeRecords(hosts);
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    std::string password;
    int port = 6379;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option needs a value after it, so one in last place ends in the usage text, as does
        // an unknown word.
        if (i + 1 < argc && option == "--host")
            host = argv[++i];
        else if (i + 1 < argc && option == "--port")
            port = std::atoi(argv[++i]);
        else if (i + 1 < argc && option == "--password")
            password = argv[++i];
        else {
            std::fprintf(stderr, "usage: demo_engine [--host H] [--port N] [--password P]\n");
            return 2;
        }
    }

    // Two connections are needed: one for reading records and publishing, the other given over to
    // the subscriptions.
    g_command = connectTo(host, port, password);
    redisContext *listener = connectTo(host, port, password);
    if (!g_command || !listener)
        return 1;
    loadHosts();
    // With no host there would be no channel to listen on, so the program ends instead of waiting
    // for nothing.
    if (g_hosts.empty()) {
        std::fprintf(stderr, "demo_engine: no host with a Cti-Domain in cti_host\n");
        return 1;
    }

    std::string keys;
    for (const auto &entry : g_hosts) {
        const std::string channel = "config@" + entry.first;
        redisReply *reply = static_cast<redisReply *>(redisCommand(listener, "SUBSCRIBE %s", channel.c_str()));
        const bool ok = reply && reply->type == REDIS_REPLY_ARRAY;
        if (reply)
            freeReplyObject(reply);
        if (!ok) {
            std::fprintf(stderr, "demo_engine: SUBSCRIBE %s failed\n", channel.c_str());
            return 1;
        }
        keys += (keys.empty() ? "" : " ") + entry.first;
    }
    // Printed only after all subscriptions were confirmed, so whoever starts this program can wait
    // for the line before sending messages.
    say("ready " + keys);

    constexpr auto LogPeriod = std::chrono::milliseconds(200);
    Clock::time_point nextLog = Clock::now() + LogPeriod;
    // Each round takes one reply from the buffer if there is one. Only with the buffer empty does
    // it send due log lines and then sleep until data arrives or the next lines are due.
    for (;;) {
        // Every reply already read is handled before waiting again.
        void *raw = nullptr;
        // Looks only at data already read and never waits on the socket. Without a complete reply,
        // raw stays null.
        if (redisGetReplyFromReader(listener, &raw) != REDIS_OK) {
            std::fprintf(stderr, "demo_engine: protocol error: %s\n", listener->errstr);
            return 1;
        }
        if (raw) {
            redisReply *reply = static_cast<redisReply *>(raw);
            // A published message arrives as three elements: the word "message", the channel and
            // the text. Other replies are freed and ignored.
            if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0]->type == REDIS_REPLY_STRING
                && std::strcmp(reply->element[0]->str, "message") == 0) {
                const std::string channel(reply->element[1]->str, reply->element[1]->len);
                // Takes everything after the first "@", so "config@T" gives "T" and a key
                // containing "@" stays whole.
                const std::string hostKey = channel.substr(channel.find('@') + 1);
                handleMessage(hostKey, std::string(reply->element[2]->str, reply->element[2]->len));
            }
            freeReplyObject(reply);
            // Goes straight back for the next buffered reply. Polling now could sleep although a
            // message is already waiting in memory.
            continue;
        }
        const auto now = Clock::now();
        if (now >= nextLog) {
            streamLogs();
            // Counted from now and not from the missed time, so a delay is not followed by a burst
            // of log lines.
            nextLog = now + LogPeriod;
        }
        // At most 200, right after a round of logs. Fractions of a millisecond are cut off, so the
        // last wait before a round may be 0.
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextLog - now).count());
        pollfd fd{listener->fd, POLLIN, 0};
        const int ready = poll(&fd, 1, wait > 0 ? wait : 0);
        // Reads what has arrived, which may be part of a reply. The reader keeps it until the rest
        // comes. On a timeout or an interrupted poll nothing is read and the loop goes round
        // again.
        if (ready > 0 && redisBufferRead(listener) != REDIS_OK) {
            std::fprintf(stderr, "demo_engine: connection lost: %s\n", listener->errstr);
            return 1;
        }
    }
}
