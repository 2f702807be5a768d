#pragma once

// The largest project the panels accept, shared by the benchmarks: the root
// that bench/suite generated (OSTREL_BENCH_ROOT), or one generated here into
// a temporary directory removed at exit.
#include "db/session.h"
#include "tools/generator/project_generator.h"
#include "tools/generator/scratch_root.h"
#include "store/app_state.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace bench {

class LargestProject {
public:
    static LargestProject& instance()
    {
        static LargestProject p;
        return p;
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path work() const { return root_ / "WORK"; }

    // A session with the program's aliases on the root.
    std::unique_ptr<db::Session> session() const
    {
        auto s = std::make_unique<db::Session>();
        gen::BindAliases(*s, root_);
        return s;
    }
    store::AppState state;

private:
    LargestProject()
    {
        state.projectName = "LARGEST";
        state.projectVersion = "01.00.00";
        if (const char* given = std::getenv("OSTREL_BENCH_ROOT"); given && *given) {
            root_ = given;
            return;
        }
        owned_ = true;
        root_ = std::filesystem::temp_directory_path() / ("ostrel-bench-" + std::to_string(::getpid()));
        gen::LayOutRoot(root_, gen::DefaultShippedDir());
        db::Session s;
        gen::BindAliases(s, root_);
        gen::GenerateProject(s, state, {gen::Size::Largest, 1, 1});
    }
    ~LargestProject()
    {
        if (owned_) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }
    std::filesystem::path root_;
    bool owned_ = false;
};

} // namespace bench
