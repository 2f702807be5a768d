#include "store/user_message.h"

#include "db/error.h"
#include "i18n/format.h"
#include "platform/files.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace store {

namespace {

// The system's reason in the file layer's plain words ("the disk is full"), translated.
std::string plainReason(const std::filesystem::path& path, std::error_code code, const AppState& state)
{
    return state.Translate(platform::FileError(platform::FileStep::Read, path, code).reason());
}

std::string fileSystemMessage(const std::filesystem::filesystem_error& e, const AppState& state)
{
    const std::string reason = plainReason(e.path1(), e.code(), state);
    if (!e.path1().empty() && !e.path2().empty())
        return state.format("Unable to use %s and %s: %s.", e.path1().string(), e.path2().string(), reason);
    if (!e.path1().empty())
        return state.format("Unable to use %s: %s.", e.path1().string(), reason);
    return state.format("A file operation failed: %s.", reason);
}

} // namespace

std::string userMessage(const std::exception& e, const AppState& state)
{
    if (const auto* file = dynamic_cast<const platform::FileError*>(&e))
        return state.format(file->englishFormat(), file->path().string(), state.Translate(file->reason()));
    if (const auto* engine = dynamic_cast<const db::Error*>(&e)) {
        // Finished text about names and statements is shown as it stands.
        if (engine->englishFormat().empty())
            return engine->what();
        std::vector<i18n::FormatArg> args(engine->arguments().begin(), engine->arguments().end());
        return i18n::formatText(state.Translate(engine->englishFormat()), args);
    }
    if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return fileSystemMessage(*fsError, state);
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return state.format("The command failed: %s.", plainReason({}, system->code(), state));
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return state.Translate("There is not enough memory to complete the command.");
    // Our own runtime errors carry a message already translated.
    if (dynamic_cast<const std::runtime_error*>(&e))
        return e.what();
    // A logic error, or anything else the library throws, is a fault of the
    // program: the last resort says so, with the detail for a report.
    return state.format("The command failed because of an internal error: %s.", e.what());
}

} // namespace store
