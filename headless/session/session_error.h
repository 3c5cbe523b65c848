// What a document session reports when the files or values it is given
// cannot be used: the message names the file and the fault. Front ends show
// it as it stands.
#pragma once

#include <stdexcept>

namespace mv {
namespace headless {

struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A named choice (an effect value's popup) that is none of the choices.
struct ChoiceError : SessionError {
    using SessionError::SessionError;
};

}  // namespace headless
}  // namespace mv
