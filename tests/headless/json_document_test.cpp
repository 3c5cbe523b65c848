// The strict JSON reader under every document format: what the grammar and
// our own limits refuse, and whole numbers told apart from fractions.
#include <gtest/gtest.h>

#include "json_document.h"

namespace mvtest {
namespace {

using mv::headless::Json;

TEST(JsonDocument, RefusesWhatNoFormatOfOursMayHold)
{
    // Each bracket opens one level, so these two texts sit just past the limit of 64 and exactly
    // on it.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const std::string deepest_allowed = std::string(64, '[') + std::string(64, ']');
    // The error is a fragment that may stand anywhere in the message. The huge integer is accepted
    // because size is no matter of grammar; a caller that needs a bounded whole number asks
    // JsonWholeNumber.
    const struct {
        const char *what;
        std::string text;
        const char *error;  // empty: accepted
    } kCases[] = {
        // Last-one-wins would silently drop a value the writer meant.
        {"duplicate key", R"({"a": 1, "b": 2, "a": 3})", "the key \"a\" appears twice in one object"},
        {"duplicate key deep down", R"({"a": [{"x": 1}, {"x": 2, "x": 2}]})", "the key \"x\" appears twice"},
        {"same key in sibling objects", R"([{"x": 1}, {"x": 2}])", ""},
        {"trailing garbage", R"({"a": 1} x)", "expected end of input"},
        {"second document", R"({"a": 1}{"a": 2})", "expected end of input"},
        {"NaN", R"({"a": NaN})", "invalid literal"},
        {"Infinity", R"({"a": Infinity})", "invalid literal"},
        {"minus Infinity", R"({"a": -Infinity})", "invalid number"},
        {"past the double range", R"({"a": 1e999})", "number overflow"},
        {"past the double range, negative", R"([-2e308])", "number overflow"},
        {"comment", "{\"a\": 1 // one\n}", "invalid literal"},
        {"ill-formed UTF-8", "[\"\xff\"]", "ill-formed UTF-8"},
        {"lone surrogate", R"(["\ud800"])", "surrogate"},
        {"unterminated", R"({"a": )", "unexpected end of input"},
        {"empty", "", "unexpected end of input"},
        // A stack-depth bomb is refused before it is built.
        {"nesting past the limit", deep, "nesting deeper than 64 levels"},
        {"nesting at the limit", deepest_allowed, ""},
        {"huge integer", "[123456789012345678901234567890]", ""},
    };
    for (const auto &c : kCases) {
        // The value starts out holding something none of the texts contains, so a refused parse
        // that touched it would show.
        Json doc = {{"kept", true}};
        std::string error;
        const bool ok = mv::headless::ParseJsonDocument(c.text, doc, &error);
        // For an accepted text only success is checked, not the value it produced.
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // The JSON library starts its own messages with an exception tag; the user should see only
        // the plain reason.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(doc, (Json{{"kept", true}})) << c.what << ": a refused document leaves the value alone";
    }
}

TEST(JsonDocument, WholeNumbersAreWholeInRangeAndNothingElse)
{
    // Both bounds are inclusive: 4294967295 passes with that same number as the upper bound, and
    // one more fails. What counts is the value, not the spelling, so 7.0 is whole.
    // 18446744073709551615 fits only an unsigned integer and must not wrap to -1, and 1e300 has to
    // be refused before any conversion to an integer, which would be undefined. A boolean, a
    // string or null is never taken as a number.
    const struct {
        const char *text;
        std::int64_t lo, hi;
        bool whole;
        std::int64_t value;
    } kCases[] = {
        {"7", 0, 10, true, 7},
        {"7.0", 0, 10, true, 7},
        {"-3", -5, 5, true, -3},
        {"7.5", 0, 10, false, 0},
        {"1e-300", 0, 10, false, 0},
        {"11", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"4294967295", 0, 4294967295, true, 4294967295},
        {"4294967296", 0, 4294967295, false, 0},
        {"18446744073709551615", 0, INT64_MAX, false, 0},
        {"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
        {"1e300", 0, INT64_MAX, false, 0},
        {"true", 0, 10, false, 0},
        {"\"3\"", 0, 10, false, 0},
        {"null", 0, 10, false, 0},
    };
    for (const auto &c : kCases) {
        Json v;
        std::string error;
        ASSERT_TRUE(mv::headless::ParseJsonDocument(c.text, v, &error)) << c.text << ": " << error;
        // No case expects -42, so finding it afterwards shows that a refused number leaves the
        // output alone.
        std::int64_t n = -42;
        EXPECT_EQ(mv::headless::JsonWholeNumber(v, c.lo, c.hi, n), c.whole) << c.text;
        EXPECT_EQ(n, c.whole ? c.value : -42) << c.text;
    }
}

TEST(JsonDocument, WritesKeysInTheirOrderAndReadsBackTheSame)
{
    Json doc = Json::object();
    doc["format"] = "x";
    doc["version"] = 1;
    doc["zoom"] = 0.1;
    doc["list"] = {1, 2.5, "three"};
    // A tab and quotes need escaping, and the last two bytes are one UTF-8 letter that must come
    // back whole.
    doc["name"] = "tab\there \"quoted\" \xc3\xa9";
    const std::string text = mv::headless::WriteJsonDocument(doc);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Sorted keys would put "list" right after "format" and fail here. 0.1 has no exact
    // binary form and must still be written short.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"x\",\n  \"version\": 1,\n  \"zoom\": 0.1,", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    Json again;
    std::string error;
    ASSERT_TRUE(mv::headless::ParseJsonDocument(text, again, &error)) << error;
    EXPECT_EQ(again, doc);
    // Writing what was read gives the same bytes, so loading and saving a document does not change
    // it.
    EXPECT_EQ(mv::headless::WriteJsonDocument(again), text);
}

}  // namespace
}  // namespace mvtest
