// A small JSON value with a strict reader and a stable writer, enough for the
// project file. Numbers are doubles: every integer the project stores fits
// exactly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base64.h"

namespace mv {
namespace headless {

class Json {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

    Json() = default;
    static Json Bool(bool b);
    static Json Number(double n);
    static Json String(std::string s);
    static Json Array();
    static Json Object();

    Type type() const { return type_; }
    bool IsNumber() const { return type_ == Type::kNumber; }
    bool IsString() const { return type_ == Type::kString; }
    bool IsArray() const { return type_ == Type::kArray; }
    bool IsObject() const { return type_ == Type::kObject; }

    double number() const { return number_; }
    bool boolean() const { return boolean_; }
    const std::string &string() const { return string_; }
    const std::vector<Json> &items() const { return items_; }
    const std::vector<std::pair<std::string, Json>> &members() const { return members_; }

    // Null when absent or when this is not an object.
    const Json *Find(const std::string &key) const;

    Json &Push(Json value);
    Json &Set(const std::string &key, Json value);

    std::string Write(int indent = 2) const;
    static bool Parse(const std::string &text, Json &out, std::string *error);

private:
    void WriteTo(std::string &out, int indent, int depth) const;

    Type type_ = Type::kNull;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string string_;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace headless
}  // namespace mv
