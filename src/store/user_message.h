#pragma once

#include "store/app_state.h"

#include <exception>
#include <string>

namespace store {

// What the user is told when a command fails: the exception's message in the
// current language, naming the file or table and what to do. The errors of the
// file layer and of the table engine carry their English format and are
// translated here; the system's and the standard library's own texts never
// reach the user. Other runtime errors carry a message their thrower already
// translated.
std::string userMessage(const std::exception& e, const AppState& state);

} // namespace store
