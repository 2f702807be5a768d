// ostrel-genproject: writes a realistic project of a chosen size, for
// developers and the benchmarks.
//
//   ostrel-genproject --root DIR --size small|medium|largest [--seed N] [--brand N] [--build]
//   ostrel-genproject --work DIR --size ...      only the work directory
//   ostrel-genproject --root DIR --build         validate and build the project already in DIR/WORK
//
// --root lays out DIR/WORK, STATIC, LOOKUPS, GLOBAL and TEMP from the shipped
// tree (--shipped DIR, default: this build's). --build runs the validation and
// the image build, as the send command does, and prints what they gave.
#include "image/transmit_build.h"
#include "validate/validation_data_module.h"
#include "db/session.h"
#include "db/table.h"
#include "tools/generator/project_generator.h"
#include "tools/generator/scratch_root.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

int usage()
{
    std::cerr << "usage: ostrel-genproject (--root DIR | --work DIR) [--size small|medium|largest] [--seed N]\n"
                 "                         [--brand N] [--shipped DIR] [--build]\n";
    return 2;
}

int runBuild(db::Session& session, store::AppState& state, int brand)
{
    // As the send command does: the tables stay open from the validation to
    // the last image.
    db::KeepOpen keepOpen(session);
    validate::TValidationDataModule validation(session, state, brand);
    validation.Validate();
    std::cout << "validation findings: " << validation.ErrorCount() << "\n";
    platform::ScriptedPrompter prompter;
    platform::DirectRunner runner;
    image::TTransmitBuild transmit(session, state, prompter, brand, false);
    if (!transmit.BuildTransmitFiles(runner)) {
        std::cerr << "the build did not complete\n";
        return 1;
    }
    std::cout << "images built:";
    for (int p : transmit.panelsBuilt())
        std::cout << " " << p;
    std::cout << "\n";
    return 0;
}

// The command line keeps what the window holds in memory in this file under
// Root (see OpenProject in src/cli): a generated project is open there,
// unsaved, with its images to build, so that ostrel-cli works on it at once.
void recordOpenProject(const fs::path& root, const store::AppState& state)
{
    const std::string record = "{\n"
                               "    \"description\": \"\",\n"
                               "    \"imported\": false,\n"
                               "    \"loaded\": true,\n"
                               "    \"modified\": true,\n"
                               "    \"name\": \"" + state.projectName + "\",\n"
                               "    \"requiresConversion\": 1,\n"
                               "    \"version\": \"" + state.projectVersion + "\"\n"
                               "}\n";
    platform::Files::writeFile(root / "ostrel-cli-project.json", record);
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<fs::path> root, work;
    fs::path shipped = gen::DefaultShippedDir();
    std::optional<gen::Size> size;
    gen::Options options;
    bool build = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--root")
                root = fs::path(value());
            else if (a == "--work")
                work = fs::path(value());
            else if (a == "--shipped")
                shipped = value();
            else if (a == "--size") {
                size = gen::sizeFromName(value());
                if (!size)
                    return usage();
            } else if (a == "--seed")
                options.seed = std::uint32_t(std::stoul(value()));
            else if (a == "--brand")
                options.brand = std::stoi(value());
            else if (a == "--build")
                build = true;
            else
                return usage();
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return usage();
        }
    }
    if (root.has_value() == work.has_value() || (!size && !build))
        return usage();

    try {
        db::Session session;
        store::AppState state;
        state.projectName = "GENERATED";
        state.projectVersion = "01.00.00";
        fs::path scratch;
        if (root) {
            if (size)
                gen::LayOutRoot(*root, shipped);
            gen::BindAliases(session, *root);
        } else {
            // Only the work directory is the caller's; the lookups are read
            // where the build left them and the scratch tables go to a
            // temporary directory.
            scratch = fs::temp_directory_path() / ("ostrel-genproject-" + std::to_string(platform::processId()));
            fs::create_directories(scratch / "TEMP");
            if (size) {
                fs::remove_all(*work);
                fs::create_directories(*work);
                for (const auto& e : fs::directory_iterator(shipped / "STATIC" / "SKELETON"))
                    fs::copy_file(e.path(), *work / e.path().filename());
            }
            session.addAlias("Tivel_Work", *work);
            session.addAlias("Tivel_Static", shipped / "STATIC");
            session.addAlias("Tivel_Lookups", shipped / "LOOKUPS");
            session.addAlias("Tivel_Temp", scratch / "TEMP", true);
        }
        int rc = 0;
        if (size) {
            options.size = *size;
            const gen::Summary s = gen::GenerateProject(session, state, options);
            std::cout << gen::sizeName(*size) << " project, seed " << options.seed << ", brand " << options.brand
                      << ": " << s.cabinets << " cabinets, " << s.cards << " cards, " << s.loopDevices
                      << " loop devices, " << s.zones << " zones, " << s.outputGroups << " output groups, "
                      << s.commands << " commands, " << s.workObjects << " objects";
            if (s.buildObjects >= 0)
                std::cout << " (" << s.buildObjects << " in the build, " << s.buildOutputGroups
                          << " output groups)";
            std::cout << "\n";
            if (root)
                recordOpenProject(*root, state);
        }
        if (build)
            rc = runBuild(session, state, options.brand);
        if (!scratch.empty())
            fs::remove_all(scratch);
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "ostrel-genproject: " << e.what() << "\n";
        return 1;
    }
}
