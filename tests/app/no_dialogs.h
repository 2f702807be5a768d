#pragma once

// Project dialogs that are never answered: for tests whose commands must not open one.
#include "store/project_files.h"

#include <filesystem>
#include <optional>
#include <string>

struct NoDialogs : store::ProjectDialogs {
    std::optional<store::ChosenProject> chooseProject(const std::string&) override { return std::nullopt; }
    std::optional<store::SaveRequest> saveProjectAs(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> importFile(const std::string&) override { return std::nullopt; }
    std::optional<std::filesystem::path> exportFile(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};
