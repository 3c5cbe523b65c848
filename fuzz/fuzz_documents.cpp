// Our JSON documents (event scripts, stroke files, and the reader under them
// and under project and scene files) come from anywhere. Every input is
// taken or refused with a message, never crashes; a document taken is
// written and read back the same. The first byte chooses how the rest is
// read: as text, or as a string of JSON tokens (so that even the replay's
// random bytes reach past the first character of a document).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "event_script.h"
#include "fuzz_tokens.h"
#include "json_document.h"
#include "stroke_file.h"

namespace {

using mv::headless::EventScript;
using mv::headless::Json;

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_documents: %s\n", what);
        std::abort();
    }
}

const char *const kTokens[] = {
    "{", "}", "[", "]", ",", ":", " ", "\"format\"", "\"merivane-panel-events\"", "\"merivane-strokes\"",
    "\"version\"", "1", "2", "\"events\"", "\"panels\"", "\"name\"", "\"window\"", "\"layer\"", "\"composition\"",
    "\"type\"", "\"click\"", "\"drag\"", "\"key\"", "\"undo\"", "\"panel\"", "\"c\"", "\"point\"", "\"modifiers\"",
    "\"alt\"", "\"last\"", "true", "false", "null", "\"time\"", "\"frame\"", "\"char_code\"", "\"zoom\"", "\"size\"",
    "\"scroll\"", "\"Tool\"", "\"Warp\"", "\"Brush Size\"", "\"samples\"", "\"freeze\"", "\"vertices\"",
    "\"strokes\"", "\"stroke_number\"", "\"clone_source\"", "0", "-1", "0.5", "2.0", "4294967295", "-2147483649",
    "1e308", "1e999", "NaN", "-", "\"\\u00e9\"", "\"\\ud800\"", "\"\xff\"", "64", "[64, 64]", "[1, 2]",
    "[1, 2, 0.1]",
};

const std::vector<mvtool::StrokeParam> &Params()
{
    static const std::vector<mvtool::StrokeParam> params = [] {
        std::vector<mvtool::StrokeParam> p(3);
        p[0] = {4, "Tool", PF_Param_POPUP, {"Warp", "Twirl", "Selection"}, 0.0, 0.0, 1.0};
        p[1] = {7, "Brush Size", PF_Param_FLOAT_SLIDER, {}, 1.0, 4000.0, 64.0};
        p[2] = {9, "Mirror", PF_Param_CHECKBOX, {}, 0.0, 1.0, 0.0};
        return p;
    }();
    return params;
}

void Document(const std::string &text)
{
    Json doc;
    std::string error;
    if (!mv::headless::ParseJsonDocument(text, doc, &error)) {
        Check(!error.empty(), "a refused document has no message");
        return;
    }
    const std::string written = mv::headless::WriteJsonDocument(doc);
    Json again;
    Check(mv::headless::ParseJsonDocument(written, again, &error), "a written document does not read back");
    Check(again == doc, "a written document reads back different");
}

void Script(const std::string &text)
{
    EventScript script;
    std::string error;
    if (!EventScript::Parse(text, script, &error)) {
        Check(!error.empty(), "a refused script has no message");
        return;
    }
    EventScript again;
    Check(EventScript::Parse(script.Write(), again, &error), "a written script does not read back");
    Check(again.Write() == script.Write(), "a written script reads back different");
}

void Strokes(const std::string &text)
{
    mvtool::StrokeFile file;
    std::string error;
    if (!mvtool::ParseStrokeFile(text, Params(), file, error))
        Check(!error.empty(), "a refused stroke file has no message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text = mvfuzz::TokenText(data, size, kTokens);
    Document(text);
    Script(text);
    Strokes(text);
    // The same text as the events of a script and as a file's strokes.
    Script(R"({"format": "merivane-panel-events", "version": 1, "panels": [{"name": "c", "window": "layer"}], )"
           R"("events": [)" + text + "]}");
    Strokes(R"({"format": "merivane-strokes", "version": 1, "layer": [64, 64], "strokes": [)" + text + "]}");
    return 0;
}
