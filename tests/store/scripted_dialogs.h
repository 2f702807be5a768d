#pragma once

// The dialogs of the project commands, answered from what a test set.
#include "store/project_files.h"

#include <filesystem>
#include <optional>
#include <string>

struct ScriptedDialogs : store::ProjectDialogs {
    std::optional<store::ChosenProject> choose;
    std::optional<store::SaveRequest> save;
    std::optional<std::filesystem::path> import, exportTo;
    std::string proposed; // the file name the export dialog was given
    std::optional<store::ChosenProject> chooseProject(const std::string&) override { return choose; }
    std::optional<store::SaveRequest> saveProjectAs(const std::string&, const std::string&) override { return save; }
    std::optional<std::filesystem::path> importFile(const std::string&) override { return import; }
    std::optional<std::filesystem::path> exportFile(const std::string&, const std::string& p) override
    {
        proposed = p;
        return exportTo;
    }
};
