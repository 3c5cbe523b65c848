#include "json_document.h"

#include <cmath>
#include <set>
#include <vector>

namespace mv {
namespace headless {
namespace {

// Raised from the parser's callback to stop reading.
struct Refused {
    std::string why;
};

// nlohmann's texts start with "[json.exception.parse_error.101] ".
std::string WithoutExceptionId(const char *what)
{
    std::string text = what;
    if (!text.empty() && text[0] == '[') {
        const auto end = text.find("] ");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

}  // namespace

bool ParseJsonDocument(const std::string &text, Json &out, std::string *error)
{
    // The keys seen so far in each open object (arrays hold an empty set).
    std::vector<std::set<std::string>> open;
    auto check = [&open](int depth, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (depth >= kMaxJsonDepth)
                throw Refused{"nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
            open.emplace_back();
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!open.empty())
                open.pop_back();
            break;
        case Json::parse_event_t::key: {
            const std::string &key = parsed.get_ref<const std::string &>();
            if (!open.empty() && !open.back().insert(key).second)
                throw Refused{"the key \"" + key + "\" appears twice in one object"};
            break;
        }
        case Json::parse_event_t::value: break;
        }
        return true;
    };
    try {
        Json doc = Json::parse(text, check);
        out = std::move(doc);
        return true;
    } catch (const Refused &r) {
        if (error)
            *error = r.why;
    } catch (const Json::exception &e) {
        if (error)
            *error = WithoutExceptionId(e.what());
    }
    return false;
}

std::string WriteJsonDocument(const Json &doc)
{
    // Every text we store came from a parsed document or from the effect;
    // a stray byte that is not UTF-8 is written as U+FFFD rather than
    // making the whole document unwritable.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

const Json *JsonMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool JsonWholeNumber(const Json &v, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    std::int64_t n = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi < 0 ? 0 : hi))
            return false;
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // Past 2^53 neighbouring doubles are whole but no longer exact.
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
            return false;
        n = static_cast<std::int64_t>(d);
    } else {
        return false;
    }
    if (n < lo || n > hi)
        return false;
    out = n;
    return true;
}

}  // namespace headless
}  // namespace mv
