#pragma once

#include "platform/progress.h"
#include "platform/prompter.h"
#include "store/app_state.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace db {
class Session;
}

namespace image {

class TObjectRecordsData;
class TConfigStringDataModule;

// What every builder of one panel's image needs: the tables, the application
// values (the language, the project), the build's own parameters, the
// settings store's brand index and debug flag, a way to ask the user, and the
// build's progress. One context serves a whole build; the driver sets `panel`
// and `baseAddress` before each panel.
struct BuildContext {
    db::Session& session;
    store::AppState& state;
    platform::Prompter& prompter;
    platform::Progress& progress;
    int brand = 0;          // brand index of the settings store
    bool debugFlag = false; // the settings store's debugging flag
    int panel = 0;          // the panel whose image is being built
    // Message texts of the image are padded to this width (20 on the two
    // smallest panel types).
    int messageLineWidth = 16;
    // Where the panel loads its image; image addresses are this plus the
    // byte offset.
    std::uint32_t baseAddress = 0;

    int progressPosition = 0;

    // The logic tables as the object records read them. Every panel's image
    // carries the objects of all panels, so the build driver reads them once
    // and shares them here; without it each object directory reads its own.
    std::shared_ptr<TObjectRecordsData> objectRecords{};
    // Likewise the tables the card strings read, opened once for the build;
    // without it each panel opens its own.
    std::shared_ptr<TConfigStringDataModule> configStrings{};

    // The image address of a stream offset.
    std::uint32_t address(std::size_t offset) const
    {
        return baseAddress + static_cast<std::uint32_t>(offset);
    }

    // Advances the build's progress bar; throws platform::Cancelled once the
    // user asked to stop.
    void step(int count = 1)
    {
        progressPosition += count;
        progress.setPosition(progressPosition);
        if (progress.cancelled())
            throw platform::Cancelled{};
    }
};

} // namespace image
