// The help texts of merivane itself and of the commands whose work lives in
// this folder's render and info files; `merivane [command] --help` prints
// them and the man page is made from that output.
#pragma once

namespace mvtool {

extern const char kMainHelp[];
extern const char kRenderHelp[];
extern const char kInfoHelp[];

}  // namespace mvtool
