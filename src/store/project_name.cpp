/*
 * Checks and repairs project names that become folders under a PROJECTS directory.
 * projectNameProblem is the one rule check and reports the first rule a trimmed name breaks, as
 * translated text. isPassableProjectName adds a check that the resulting version folder stays
 * inside PROJECTS, versionFolder turns both checks into exceptions, and passableProjectName
 * rewrites any name into one that passes. Every length limit comes from longestProjectName, so a
 * longer PROJECTS path leaves less room for the name.
 */
#include "store/project_name.h"

#include "store/project_files.h"

#include "platform/files.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace store {

namespace {

// Strips only trailing spaces and tabs; leading blanks stay part of the name.
std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Covers the ASCII control codes 0x00-0x1F and DEL; bytes of multi-byte characters are 0x80 and
// above and pass.
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

} // namespace

int longestProjectName(const fs::path& projectsDir)
{
    // The name gets whatever kMaxProjectPath leaves after the PROJECTS path: a 28-character path
    // leaves 200, and a path longer than the limit gives a negative result that no non-empty name
    // fits.
    return kMaxProjectPath - static_cast<int>(projectsDir.string().size());
}

std::optional<std::string> projectNameProblem(const std::string& typed, const fs::path& projectsDir,
                                              const AppState& state)
{
    // Checks run on the trimmed name in a fixed order, and the first broken rule is the answer.
    const std::string name = rtrim(typed);
    if (name.empty())
        return state.Translate("The project name may not be empty.");
    for (char c : name)
        if (isControl(c))
            return state.Translate("The project name may not contain control characters.");
    if (name.find_first_of(kRefusedNameCharacters) != std::string::npos)
        return state.format("The project name %s may not contain any of the characters %s", name,
                            std::string(kRefusedNameCharacters));
    const int longest = longestProjectName(projectsDir);
    if (static_cast<int>(name.size()) > longest)
        return state.format("The project name is too long: at most %d characters.", longest > 0 ? longest : 0);
    return std::nullopt;
}

bool isPassableProjectName(const std::string& name, const fs::path& projectsDir)
{
    // A default AppState is enough here: only whether a problem exists matters, not its wording.
    const AppState english;
    return !projectNameProblem(name, projectsDir, english) &&
           platform::Files::isInside(projectsDir, projectsDir / ProjectFiles::versionDirectory(name, "01.00.00"));
}

std::string passableProjectName(const std::string& name, const fs::path& projectsDir)
{
    std::string out;
    for (char c : name) {
        if (isControl(c))
            continue;
        // Refused characters are replaced one for one, so "A/B.C" becomes "A_B_C", while control
        // characters vanish.
        out += std::string(kRefusedNameCharacters).find(c) != std::string::npos ? '_' : c;
    }
    // Trimming runs before the length cut and again after it; a name such as "..." becomes "___"
    // and so ends as "Imported".
    out = rtrim(out);
    const int longest = longestProjectName(projectsDir);
    if (static_cast<int>(out.size()) > longest)
        out = rtrim(out.substr(0, static_cast<std::size_t>(longest > 0 ? longest : 0)));
    // A cut may have split a character of several bytes: drop its remains.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    // Once trailing continuation bytes are gone, a lead byte left alone at the end goes too: a cut
    // right after the first byte of a two-byte character leaves nothing of it.
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0)
        out.pop_back();
    // Nothing but blanks and stand-ins says nothing of the project.
    if (out.find_first_not_of("_ ") == std::string::npos)
        return "Imported";
    return out;
}

fs::path versionFolder(const fs::path& projectsDir, const std::string& name, const std::string& version,
                       const AppState& state)
{
    // The rule check comes first so the message names the rule; the inside check then catches a
    // name that still leads out of PROJECTS once joined as a path.
    if (auto problem = projectNameProblem(name, projectsDir, state))
        throw std::runtime_error(*problem);
    const fs::path folder = projectsDir / ProjectFiles::versionDirectory(name, version);
    if (!platform::Files::isInside(projectsDir, folder))
        throw std::runtime_error(state.format("The project folder %s lies outside %s.", folder.string(),
                                              projectsDir.string()));
    return folder;
}

} // namespace store
