// What a failed command tells the user: every kind of exception becomes a
// translated message that names the file and the reason in plain words, and
// never the library's own text.
#include "store/user_message.h"

#include "db/error.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Marks every translated piece, so the test sees what passed through the translator.
struct TagTranslator : i18n::Translator {
    std::string Translate(const std::string& english) const override { return "T:" + english; }
};

// The exception the body throws, as the user is told it.
std::string toldFor(const std::function<void()>& body, const store::AppState& state)
{
    try {
        body();
    } catch (const std::exception& e) {
        return store::userMessage(e, state);
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

class UserMessageTest : public ::testing::Test {
protected:
    UserMessageTest() { state.translator = &translator; }

    TagTranslator translator;
    store::AppState state;
    TempDir dir;
};

TEST_F(UserMessageTest, EachKindOfFailureIsToldInPlainTranslatedWords)
{
    const fs::path missing = dir / "missing.bin";
    const fs::path target = dir / "copy.bin";
    const struct {
        const char* what;
        std::function<void()> body;
        std::string told;
    } cases[] = {
        {"a file step",
         [] { throw platform::FileError(platform::FileStep::Write, "/p/KCAB1.BIN", std::make_error_code(std::errc::no_space_on_device)); },
         "T:Unable to write the file /p/KCAB1.BIN: T:the disk is full."},
        {"an engine error with a format",
         [] {
             throw db::Error(db::Error::Kind::InUse,
                             db::Error::Text{"%s is in use by another program: close it and try again.", {"Zone.db"}},
                             "Zone");
         },
         "T:Zone.db is in use by another program: close it and try again."},
        // Finished text about names and statements is no translation key.
        {"an engine error as finished text",
         [] { throw db::Error(db::Error::Kind::MissingTable, "Table Zone not found"); }, "Table Zone not found"},
        {"a library file error with two paths",
         [&] { fs::copy_file(missing, target); },
         "T:Unable to use " + missing.string() + " and " + target.string() + ": T:it does not exist."},
        {"a library file error with one path", [&] { (void)fs::file_size(missing); },
         "T:Unable to use " + missing.string() + ": T:it does not exist."},
        {"a library file error without a path",
         [] { throw fs::filesystem_error("cannot", std::make_error_code(std::errc::permission_denied)); },
         "T:A file operation failed: T:access is denied."},
        {"a system error",
         [] { throw std::system_error(std::make_error_code(std::errc::io_error), "read"); },
         "T:The command failed: T:the disk reported an error."},
        {"no memory", [] { throw std::bad_alloc(); }, "T:There is not enough memory to complete the command."},
        // Messages of our own runtime errors are translated where they are made.
        {"our own error", [] { throw std::runtime_error("Port COM3 is in use"); }, "Port COM3 is in use"},
        {"a fault of the program", [] { throw std::logic_error("no panel"); },
         "T:The command failed because of an internal error: no panel."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toldFor(c.body, state), c.told);
    }
}

// Logic errors the standard library throws are the last resort: they say the
// command failed, whatever the library's text.
TEST_F(UserMessageTest, LibraryLogicErrorsAreToldAsInternalErrors)
{
    const std::function<void()> bodies[] = {
        [] { std::vector<int>(3).at(7); },
        [] { std::string().reserve(std::string().max_size() + 1); },
        [] { (void)std::stoi("panel"); },
    };
    for (const auto& body : bodies) {
        const std::string told = toldFor(body, state);
        EXPECT_EQ(told.rfind("T:The command failed because of an internal error: ", 0), 0u) << told;
    }
}

// A damaged table file opened for real: the message names the file and
// says what to do, in the user's language, and no SQLite text is in it.
TEST_F(UserMessageTest, ADamagedTableFileIsToldByItsNameWithWhatToDo)
{
    std::ofstream(dir / "Object.db", std::ios::binary) << std::string(4096, 'x');
    db::Session session;
    session.addAlias("Tivel_Work", dir.path());
    const std::string told = toldFor(
        [&] {
            db::Table t(session, "Tivel_Work", "Object");
            t.open();
        },
        state);
    EXPECT_EQ(told, "T:Object.db is not a table file: the project is damaged; open a saved version.");
}

} // namespace
