/*
 * Builds, searches, reads and writes JSON values held as a tree. Parse runs a recursive reader
 * that moves one position through the text and stops at the first error, then hands over the
 * finished tree. Write walks such a tree recursively and appends to a single string. Object
 * members stay in the order they were first set, so writing the same tree again gives the same
 * text.
 */
#include "json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mv {
namespace headless {

// Like the other factories, starts from a null value and fills in only what its type uses. The
// accessors do not check the type, so number() on this value returns 0.
Json Json::Bool(bool b)
{
    Json j;
    j.type_ = Type::kBool;
    j.boolean_ = b;
    return j;
}

Json Json::Number(double n)
{
    Json j;
    j.type_ = Type::kNumber;
    j.number_ = n;
    return j;
}

Json Json::String(std::string s)
{
    Json j;
    j.type_ = Type::kString;
    j.string_ = std::move(s);
    return j;
}

Json Json::Array()
{
    Json j;
    j.type_ = Type::kArray;
    return j;
}

Json Json::Object()
{
    Json j;
    j.type_ = Type::kObject;
    return j;
}

// A linear search, so its cost grows with the object. The pointer stays valid only until a later
// Set adds a member and the vector moves its storage.
const Json *Json::Find(const std::string &key) const
{
    for (const auto &m : members_)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

// The returned reference lets a caller go on filling the new item, but the next Push may
// invalidate it.
Json &Json::Push(Json value)
{
    items_.push_back(std::move(value));
    return items_.back();
}

// An existing key keeps its place and only its value changes: setting a, b and then a again still
// writes a first.
Json &Json::Set(const std::string &key, Json value)
{
    for (auto &m : members_)
        if (m.first == key) {
            m.second = std::move(value);
            return m.second;
        }
    members_.emplace_back(key, std::move(value));
    return members_.back().second;
}

namespace {

// Bytes from 0x20 up, apart from the quote and backslash, pass through unchanged, so UTF-8 text
// stays as it is.
void WriteString(std::string &out, const std::string &s)
{
    out += '"';
    // Must be unsigned: as a signed char, a UTF-8 byte would be negative and fall into the control
    // character branch.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// An indent of zero or less keeps everything on one line. With indent 2, depth 3 starts a line
// with six spaces.
void Newline(std::string &out, int indent, int depth)
{
    if (indent <= 0)
        return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// Keeps a reference to the text, which must outlive the reader. `pos_` never passes the end of the
// text, and the compare calls rely on that because they throw beyond it.
class Reader {
public:
    explicit Reader(const std::string &text) : s_(text) {}

    bool Document(Json &out)
    {
        Space();
        if (!Value(out, 0))
            return false;
        Space();
        if (pos_ != s_.size())
            return Fail("trailing characters");
        return true;
    }
    std::string error;

private:
    // Limits the recursion, and with it the call stack. The outermost value has depth 0, so 65
    // nested arrays are read and a 66th is refused.
    static constexpr int kMaxDepth = 64;

    // Returns false so that callers can report and leave in one statement. The offset is where
    // reading stopped, often just after the offending character.
    bool Fail(const char *what)
    {
        error = std::string(what) + " at byte " + std::to_string(pos_);
        return false;
    }
    void Space()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Moves only on a match, so Value can try one word after another. Near the end of the text,
    // compare sees a shorter piece and reports a mismatch.
    bool Literal(const char *word)
    {
        std::size_t n = std::char_traits<char>::length(word);
        if (s_.compare(pos_, n, word) != 0)
            return false;
        pos_ += n;
        return true;
    }
    // Expects leading space to be skipped already and chooses by the first character. Whatever
    // fits nothing else goes to NumberValue, which reports it as unexpected.
    bool Value(Json &out, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("nesting too deep");
        if (pos_ >= s_.size())
            return Fail("unexpected end");
        char c = s_[pos_];
        if (c == '{')
            return ObjectValue(out, depth);
        if (c == '[')
            return ArrayValue(out, depth);
        if (c == '"') {
            std::string str;
            if (!StringValue(str))
                return false;
            out = Json::String(std::move(str));
            return true;
        }
        if (Literal("true")) {
            out = Json::Bool(true);
            return true;
        }
        if (Literal("false")) {
            out = Json::Bool(false);
            return true;
        }
        if (Literal("null")) {
            out = Json();
            return true;
        }
        return NumberValue(out);
    }
    bool NumberValue(Json &out)
    {
        std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-')
            ++pos_;
        // Collects any run of number characters and leaves the check to strtod, which must use the
        // whole token: 1-2 is collected, but strtod stops at the minus and the token is refused.
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                    s_[pos_] == 'e' || s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
            ++pos_;
        if (pos_ == start)
            return Fail("unexpected character");
        std::string token = s_.substr(start, pos_ - start);
        char *end = nullptr;
        double v = std::strtod(token.c_str(), &end);
        // The finite check turns away overflow such as 1e999, which strtod returns as infinity.
        if (!end || *end != '\0' || !std::isfinite(v))
            return Fail("bad number");
        out = Json::Number(v);
        return true;
    }
    // Each digit shifts the earlier ones up by four bits, so 00e9 ends as 0xE9. Both cases of the
    // letters are accepted.
    bool Hex4(unsigned &v)
    {
        if (pos_ + 4 > s_.size())
            return Fail("bad escape");
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("bad escape");
        }
        return true;
    }
    // Picks the length by range. 0xE9 takes two bytes: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
    static void Utf8(std::string &out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Starts on the opening quote and, on success, ends just past the closing one. Object keys are
    // read here too, so they follow the same escape rules.
    bool StringValue(std::string &out)
    {
        ++pos_;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= s_.size())
                break;
            char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!Hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
                    pos_ += 2;
                    unsigned low = 0;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return Fail("bad surrogate pair");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                Utf8(out, cp);
                break;
            }
            default:
                return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    bool ArrayValue(Json &out, int depth)
    {
        ++pos_;
        out = Json::Array();
        Space();
        // The empty array is handled only here. After a comma a value must follow, so [1,] fails
        // when Value meets the bracket.
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            Json item;
            Space();
            if (!Value(item, depth + 1))
                return false;
            out.Push(std::move(item));
            Space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }
    bool ObjectValue(Json &out, int depth)
    {
        ++pos_;
        out = Json::Object();
        Space();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            Space();
            if (pos_ >= s_.size() || s_[pos_] != '"')
                return Fail("expected a key");
            std::string key;
            if (!StringValue(key))
                return false;
            Space();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return Fail("expected ':'");
            ++pos_;
            Space();
            Json value;
            if (!Value(value, depth + 1))
                return false;
            // A repeated key replaces the earlier value but keeps its first position.
            out.Set(key, std::move(value));
            Space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    const std::string &s_;
    std::size_t pos_ = 0;
};

}  // namespace

// `depth` is the level of this value: children are indented one level deeper and the closing
// bracket returns to it. Empty containers get no line break and come out as [] or {}.
void Json::WriteTo(std::string &out, int indent, int depth) const
{
    switch (type_) {
    case Type::kNull: out += "null"; break;
    case Type::kBool: out += boolean_ ? "true" : "false"; break;
    case Type::kNumber: {
        char buf[40];
        // Whole numbers below 2^53 are written without a fraction or exponent, so 3.0 becomes 3.
        // The rest get 17 significant digits, enough to read back the same double: 0.1 becomes
        // 0.10000000000000001.
        if (std::nearbyint(number_) == number_ && std::fabs(number_) < 9.007199254740992e15)
            std::snprintf(buf, sizeof buf, "%.0f", number_);
        else
            std::snprintf(buf, sizeof buf, "%.17g", number_);
        out += buf;
        break;
    }
    case Type::kString: WriteString(out, string_); break;
    case Type::kArray:
        out += '[';
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i)
                out += ',';
            Newline(out, indent, depth + 1);
            items_[i].WriteTo(out, indent, depth + 1);
        }
        if (!items_.empty())
            Newline(out, indent, depth);
        out += ']';
        break;
    case Type::kObject:
        out += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i)
                out += ',';
            Newline(out, indent, depth + 1);
            WriteString(out, members_[i].first);
            out += indent > 0 ? ": " : ":";
            members_[i].second.WriteTo(out, indent, depth + 1);
        }
        if (!members_.empty())
            Newline(out, indent, depth);
        out += '}';
        break;
    }
}

std::string Json::Write(int indent) const
{
    std::string out;
    WriteTo(out, indent, 0);
    // Parse accepts this final newline, as it skips space after the value.
    out += '\n';
    return out;
}

bool Json::Parse(const std::string &text, Json &out, std::string *error)
{
    Reader reader(text);
    // Parsing goes into a local value, so a failure leaves the caller's `out` unchanged.
    Json value;
    if (!reader.Document(value)) {
        if (error)
            *error = reader.error;
        return false;
    }
    out = std::move(value);
    return true;
}

}  // namespace headless
}  // namespace mv
