// JSON documents of our own formats (project files, event scripts, stroke
// and scene files) on nlohmann-json, read strictly: besides what the JSON
// grammar refuses (trailing characters, NaN and Infinity, numbers past the
// double range, ill-formed UTF-8), a key twice in one object and nesting
// deeper than any of our formats needs are refused too. Objects keep the
// order their keys were written in.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace mv {
namespace headless {

using Json = nlohmann::ordered_json;

// Deeper documents are refused before they are built.
constexpr int kMaxJsonDepth = 64;

// The whole of `text` as one JSON value. On failure `out` is left alone and
// `error` says what is wrong and where ("line 3, column 7: ...").
bool ParseJsonDocument(const std::string &text, Json &out, std::string *error);

// Indented by two spaces, with a final newline.
std::string WriteJsonDocument(const Json &doc);

// `key` of `object`; null when absent or when `object` is not an object.
const Json *JsonMember(const Json &object, const char *key);

// True when `v` is a number with a whole value from `lo` to `hi` (2 and 2.0
// alike; 2.5, true and "2" are not), stored in `out`.
bool JsonWholeNumber(const Json &v, std::int64_t lo, std::int64_t hi, std::int64_t &out);

}  // namespace headless
}  // namespace mv
