/*
 * Builds every panel's configuration image in memory, stamps each one with a version and a check
 * value, and then stores all of them together. The images go to the Binary table and to KCAB
 * files, and the Download table lists the panels. SendDatabase drives the whole send: validation,
 * the user's go-ahead, the build when the project needs conversion, and a message naming the
 * panels that are ready. Within TTransmitBuild, BuildTransmitFiles must run first. It sets the
 * object count, the command count, the message line width and the number of panels to build, and
 * BuildPanelImages relies on all of these. BuildPanelImages then calls planPanels and storeImages.
 */
#include "image/transmit_build.h"

#include "image/image_files.h"
#include "image/object_records_data.h"
#include "image/resource_config.h"
#include "validate/validation_data_module.h"

#include "db/error.h"
#include "db/session.h"
#include "db/table.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/allocation_table.h"
#include "store/db_cleanup_data.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#ifndef OSTREL_VERSION_MAJOR
// Builds that do not define a version get 0.0.0.
#define OSTREL_VERSION_MAJOR 0
#define OSTREL_VERSION_MINOR 0
#define OSTREL_VERSION_PATCH 0
#endif

namespace image {

namespace {

constexpr std::uint32_t kDefaultBaseAddress = 0x2B0000;
constexpr int kImageParcel = 1;
constexpr int kTessaraParcel = 71;

// Reads the two decimal digits starting at from. It returns 0 if either one is missing or is not a
// digit, so "1.2.3" read at 0 gives 0.
int digits(const std::string& text, std::size_t from)
{
    int n = 0;
    for (std::size_t i = from; i < from + 2; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return 0;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

BuildDateTime localTime()
{
    const platform::DateTime t = platform::SystemClock().now();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Pads to at least two digits with zeros: 7 becomes "07".
std::string twoDigits(int n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%2.2d", n);
    return buf;
}

// Puts the version a CPU of this microcode expects at offset 12 and the check
// value at offset 4.
void stampImage(const store::AppState& state, std::vector<std::uint8_t>& data, std::uint32_t microcode,
                ProgramVersion utility)
{
    // The stamp and the check value are written at fixed header offsets, so anything shorter than
    // the header is refused.
    if (data.size() < header::kSections)
        throw std::runtime_error(state.Translate("The stored configuration image is too short to be stamped."));
    // Microcode below kStampVersion always gets 1.0.0; newer microcode gets the utility's own
    // version. For example, {1, 0, 0} becomes "01.00.00".
    const ProgramVersion v = microcode >= kStampVersion ? utility : ProgramVersion{1, 0, 0};
    const std::string text = twoDigits(v.major) + "." + twoDigits(v.minor) + "." + twoDigits(v.release);
    const std::uint32_t stamp = ProjectVersionBCD(text);
    // The buffer is moved into the stream and taken back into data once both writes are done.
    ByteStream s(std::move(data));
    s.putU32At(header::kUtilityVersion, stamp);
    const auto& bytes = s.data();
    // The check value is computed after the version is written, so whatever part of the stamp lies
    // in the range from kCrcFrom to the end is covered by it.
    const std::uint16_t crc =
        store::Crc16(bytes.data() + header::kCrcFrom, bytes.size() - header::kCrcFrom, header::kCrcSeed);
    s.putU16At(header::kCheckValue, crc);
    data = s.take();
}

// "Unable to write the file %s: %s." and the like, translated.
std::string fileFailure(const store::AppState& state, const platform::FileError& e)
{
    // Builds the message from the error's English format, filling in the path and the translated
    // reason.
    return state.format(e.englishFormat(), e.path().string(), state.Translate(e.reason()));
}

// Written beside the target and renamed over it, so a failed write keeps the old copy.
void writeFile(const store::AppState& state, const std::filesystem::path& path, const std::vector<std::uint8_t>& data)
{
    // A FileError is turned into a runtime_error carrying the translated text.
    try {
        platform::Files::writeFile(path, data);
    } catch (const platform::FileError& e) {
        throw std::runtime_error(fileFailure(state, e));
    }
}

// Example: panel 3 gives KCAB3.BIN in the Tivel_Work directory.
std::filesystem::path imageFile(db::Session& session, int panel)
{
    return session.directory("Tivel_Work") / ("KCAB" + std::to_string(panel) + ".BIN");
}

// The panel's image as the tables hold it now.
std::optional<std::vector<std::uint8_t>> storedImage(db::Session& session, int panel)
{
    // An image record is keyed by panel, card 0 and the image parcel. A panel with no record gives
    // nullopt.
    db::Table binary(session, "Tivel_Work", "Binary");
    binary.open();
    if (!binary.findKey({panel, 0, kImageParcel}))
        return std::nullopt;
    return binary.field("Data").asBlob();
}

int firstPanelType(db::Session& session)
{
    db::Table cabinet(session, "Tivel_Work", "Cabinet");
    cabinet.open();
    cabinet.first();
    // With no cabinet rows the type is 0, which ObjectLimitFor groups with type 1.
    return cabinet.eof() ? 0 : static_cast<int>(cabinet.field("PanelType").asInteger());
}

} // namespace

// Reads the two-digit fields at offsets 0, 3 and 6 and shifts them left by 16, 8 and 0 bits. For
// example, "01.02.03" gives (bcd(1) << 16) | (bcd(2) << 8) | bcd(3).
std::uint32_t ProjectVersionBCD(const std::string& version)
{
    const std::uint32_t a = bcd(digits(version, 0));
    const std::uint32_t b = bcd(digits(version, 3));
    const std::uint32_t c = bcd(digits(version, 6));
    return (a << 16) | (b << 8) | c;
}

// Falls back to kDefaultBaseAddress when the project has no row, or when its CompLevel is not in
// the static table.
std::uint32_t ProjectBaseAddress(db::Session& session)
{
    db::Table project(session, "Tivel_Work", "Project");
    project.open();
    project.first();
    if (project.eof())
        return kDefaultBaseAddress;
    db::Table levels(session, "Tivel_Static", "CompLevel");
    levels.open();
    if (!levels.findKey({project.field("CompLevel").asInteger()}))
        return kDefaultBaseAddress;
    return static_cast<std::uint32_t>(levels.field("BaseAddress").asInteger());
}

// Takes the first CompLevel row whose MinVersion to MaxVersion range contains the microcode. If no
// row matches, the result is 0, not the project default.
std::uint32_t CPUBaseAddress(db::Session& session, std::uint32_t microcode)
{
    db::Table levels(session, "Tivel_Static", "CompLevel");
    levels.setFilter("MinVersion <= %d and MaxVersion >= %d",
                     {static_cast<long long>(microcode), static_cast<long long>(microcode)});
    levels.open();
    levels.first();
    return levels.eof() ? 0 : static_cast<std::uint32_t>(levels.field("BaseAddress").asInteger());
}

// Returns 0 when the panel has no stored image.
std::uint32_t BuiltBaseAddress(db::Session& session, int panel)
{
    db::Table binary(session, "Tivel_Work", "Binary");
    binary.open();
    if (!binary.findKey({panel, 0, kImageParcel}))
        return 0;
    return static_cast<std::uint32_t>(binary.field("BaseAddress").asInteger());
}

ProgramVersion UtilityVersion()
{
    return {OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH};
}

// Restamps an image that is already stored for the given microcode. It rewrites both the table
// record and the panel's file, and does nothing for a panel without an image.
void BuildStamp(db::Session& session, const store::AppState& state, std::uint32_t microcode, int panel,
                ProgramVersion utility)
{
    db::Table binary(session, "Tivel_Work", "Binary");
    binary.open();
    if (!binary.findKey({panel, 0, kImageParcel}))
        return;
    auto data = binary.field("Data").asBlob();
    stampImage(state, data, microcode, utility);
    binary.edit();
    binary.field("Data").setBlob(data);
    binary.post();
    writeFile(state, imageFile(session, panel), data);
}

ObjectLimit ObjectLimitFor(int systemPanelType)
{
    // Types 0 and 1 share one pair of object limit and message line width, types 4 and 10 share
    // another, and every other type gets the third.
    switch (systemPanelType) {
    case 0:
    case 1:
        return {1195, 20};
    case 4:
    case 10:
        return {1356, 16};
    default:
        return {4186, 16};
    }
}

// The clock defaults to the local system time; SendDatabase may replace it.
TTransmitBuild::TTransmitBuild(db::Session& session, store::AppState& state, platform::Prompter& prompter, int brand,
                               bool debugFlag)
    : clock(localTime), session_(session), state_(state), prompter_(prompter), brand_(brand), debugFlag_(debugFlag)
{
}

bool TTransmitBuild::buildsImage(int panelType)
{
    // The map is loaded once per build object. The -1 entry keeps it non-empty, so a brand with no
    // cabinet types is not queried again.
    if (imageTypes_.empty()) {
        db::Table cabinets(session_, "Tivel_Static", "Cabinets");
        cabinets.setFilter("Brand = %d", {brand_});
        cabinets.open();
        for (cabinets.first(); !cabinets.eof(); cabinets.next())
            imageTypes_[static_cast<int>(cabinets.field("Index").asInteger())] =
                cabinets.field("BuildDatabase").asBoolean();
        imageTypes_[-1] = false; // read, even for a brand without cabinet types
    }
    const auto it = imageTypes_.find(panelType);
    // Types missing from the brand's table build no image.
    return it != imageTypes_.end() && it->second;
}

bool TTransmitBuild::BuildTransmitFiles(platform::TaskRunner& runner)
{
    panelsBuilt_.clear();
    const int systemType = firstPanelType(session_);
    // Counts the panels that get an image; BuildPanelImages sizes the progress bar from this
    // count.
    panelsToBuild_ = 0;
    {
        db::Table cabinet(session_, "Tivel_Work", "Cabinet");
        cabinet.open();
        for (cabinet.first(); !cabinet.eof(); cabinet.next())
            if (buildsImage(static_cast<int>(cabinet.field("PanelType").asInteger())))
                ++panelsToBuild_;
    }

    store::TDBCleanupData cleanup(session_, state_, prompter_, brand_);
    cleanup.PrepareBuildTables();
    // The object count is taken only after the build tables have been prepared.
    objectCount_ = cleanup.BuildObjectCount();

    const ObjectLimit limit = ObjectLimitFor(systemType);
    messageLineWidth_ = limit.messageLineWidth;
    // The limit comes from the first cabinet's type; the build stops before any image is made.
    if (objectCount_ > limit.objects)
        throw std::runtime_error(state_.format(
            "Error: Maximum Object Count Exceeded! System allows %d objects defined. Current configuration has %d objects defined.",
            limit.objects, objectCount_));

    {
        db::Table commands(session_, "Tivel_Temp", "ObjectCmd");
        commands.open();
        commandCount_ = commands.recordCount();
    }
    // Returns whatever the runner reports for the background build.
    return runner.run("Creating Transmit Files. Please Wait.",
                      [this](platform::Progress& progress) { BuildPanelImages(progress); });
}

// Returns one plan per cabinet, including panels that take no image, so that storeImages can
// delete their old records.
std::vector<TTransmitBuild::PanelPlan> TTransmitBuild::planPanels()
{
    std::vector<PanelPlan> plans;
    db::Table cabinet(session_, "Tivel_Work", "Cabinet");
    cabinet.open();
    db::Table binary(session_, "Tivel_Work", "Binary");
    binary.open();
    const std::uint32_t projectBase = ProjectBaseAddress(session_);
    for (cabinet.first(); !cabinet.eof(); cabinet.next()) {
        PanelPlan plan;
        plan.panel = static_cast<int>(cabinet.field("Panel").asInteger());
        plan.hasImage = buildsImage(static_cast<int>(cabinet.field("PanelType").asInteger()));
        // A panel keeps the base address its image was first built for.
        plan.baseAddress = binary.findKey({plan.panel, 0, kImageParcel})
                               ? static_cast<std::uint32_t>(binary.field("BaseAddress").asInteger())
                               : projectBase;
        plans.push_back(std::move(plan));
    }
    return plans;
}

void TTransmitBuild::BuildPanelImages(platform::Progress& progress)
{
    // The time is read once, so every panel of this build carries the same build time.
    const BuildDateTime time = clock ? clock() : localTime();
    // Every panel reads the same tables: connect to each once.
    db::KeepOpen keepOpen(session_);
    // Example: 100 objects, 50 commands and 2 panels give a range of (100 + 50 + 14) * 2 = 328.
    progress.setRange((objectCount_ + commandCount_ + 14) * panelsToBuild_);

    BuildContext context{.session = session_,
                         .state = state_,
                         .prompter = prompter_,
                         .progress = progress,
                         .brand = brand_,
                         .debugFlag = debugFlag_,
                         .messageLineWidth = messageLineWidth_};
    // The object records are opened once and shared by the context of every panel.
    context.objectRecords = std::make_shared<TObjectRecordsData>(context);
    context.objectRecords->Open();
    context.configStrings = std::make_shared<TConfigStringDataModule>(context);
    auto plans = planPanels();
    // Every image is built in memory first: a failure on any panel leaves the
    // tables and files of the last build untouched.
    for (auto& plan : plans) {
        if (!plan.hasImage)
            continue;
        // The base address is set on the shared context before each TMainDir writes its image.
        context.baseAddress = plan.baseAddress;
        TMainDir dir(context);
        dir.Panel = plan.panel;
        dir.BuildTime = time;
        ByteStream stream;
        dir.WriteImage(stream);
        plan.image = stream.take();
        stampImage(state_, plan.image, kStampVersion, utility);
    }
    try {
        // Only after every image has been built does anything on disk or in the tables change.
        storeImages(plans);
    } catch (const platform::FileError& e) {
        throw std::runtime_error(fileFailure(state_, e));
    }
}

void TTransmitBuild::storeImages(const std::vector<PanelPlan>& plans)
{
    // The new files are written beside their targets before anything changes
    // and take their places just before the tables commit. Until the tables
    // have committed, a failure puts the old files back: Binary.db and the
    // files always hold the images of one build.
    ImageFileWriter files;
    // Each file gets a callback that reads the panel's image as the tables hold it now.
    for (const auto& plan : plans)
        if (plan.hasImage)
            files.add(imageFile(session_, plan.panel), plan.image,
                      [this, panel = plan.panel] { return storedImage(session_, panel); });
    files.write();

    // Every Download row carries the project's version in the same packed form as the stamp.
    const std::uint32_t version = ProjectVersionBCD(state_.projectVersion);
    db::Transaction binaryTx(session_.acquire("Tivel_Work", "Binary"));
    db::Transaction downloadTx(session_.acquire("Tivel_Work", "Download"));
    {
        db::Table binary(session_, "Tivel_Work", "Binary");
        binary.open();
        db::Table download(session_, "Tivel_Work", "Download");
        download.open();
        // Download is rebuilt from scratch, so afterwards it lists exactly the panels whose images
        // this build produced.
        download.emptyTable();
        for (const auto& plan : plans) {
            const bool exists = binary.findKey({plan.panel, 0, kImageParcel});
            if (!plan.hasImage) {
                if (exists)
                    binary.deleteRecord();
                continue;
            }
            if (exists) {
                binary.edit();
            } else {
                binary.append();
                binary.field("Panel").setInteger(plan.panel);
                binary.field("Card").setInteger(0);
                binary.field("Parcel").setInteger(kImageParcel);
                // A new record gets the planned base address; an existing record keeps its own and
                // only its data changes.
                binary.field("BaseAddress").setInteger(plan.baseAddress);
            }
            binary.field("Data").setBlob(plan.image);
            binary.post();

            download.append();
            download.field("Panel").setInteger(plan.panel);
            download.field("Card").setInteger(0);
            download.field("Version").setInteger(version);
            download.field("Status").setInteger(0);
            download.field("Selected").setBoolean(true);
            download.post();
        }
    }
    // The new files take their places after the table changes are posted but before either commit.
    files.putInPlace();
    // A commit failure is reported with the path of the table that could not be written.
    const auto commit = [this](db::Transaction& tx, const char* table) {
        try {
            tx.commit();
        } catch (const db::Error&) {
            throw std::runtime_error(
                state_.format("Could not write the file %s.", session_.tablePath("Tivel_Work", table).string()));
        }
    };
    // Binary.db last: up to its commit the old files can still go back.
    commit(downloadTx, "Download");
    commit(binaryTx, "Binary");
    // The panels are listed as built only once both tables and the files have committed.
    files.commit();
    for (const auto& plan : plans)
        if (plan.hasImage)
            panelsBuilt_.push_back(plan.panel);
}

void TTransmitBuild::BuildTessaraParcels()
{
    db::Table cabinet(session_, "Tivel_Work", "Cabinet");
    cabinet.open();
    db::Table binary(session_, "Tivel_Work", "Binary");
    binary.open();
    // For every cabinet panel, deletes the record stored under parcel kTessaraParcel, if there is
    // one.
    for (cabinet.first(); !cabinet.eof(); cabinet.next()) {
        const int panel = static_cast<int>(cabinet.field("Panel").asInteger());
        if (binary.findKey({panel, 0, kTessaraParcel}))
            binary.deleteRecord();
    }
}

std::vector<int> BuiltPanels(db::Session& session)
{
    // Lists the panels in Download's table order, which are the panels the last build stored.
    std::vector<int> panels;
    db::Table download(session, "Tivel_Work", "Download");
    download.open();
    for (download.first(); !download.eof(); download.next())
        panels.push_back(static_cast<int>(download.field("Panel").asInteger()));
    return panels;
}

SendOutcome SendDatabase(SendContext& c)
{
    // The validation and every panel's image read the same tables: connect to
    // each once. Connections only: nothing is locked while the user is asked.
    db::KeepOpen keepOpen(c.session);
    int findings = 0;
    try {
        // Both a false result from the runner and a cancellation count as Stopped.
        if (!c.runner.run("Validating Project. Please Wait.", [&](platform::Progress& progress) {
                validate::TValidationDataModule validation(c.session, c.state, c.brand);
                validation.Validate(progress);
                findings = validation.ErrorCount();
            }))
            return SendOutcome::Stopped;
    } catch (const platform::Cancelled&) {
        return SendOutcome::Stopped;
    }
    // If there are findings, the optional preview runs first; any answer other than Yes stops the
    // send as Declined.
    if (findings != 0) {
        if (c.previewErrors)
            c.previewErrors();
        if (c.prompter.askYesNo(c.state.Translate("The current project has warnings do you wish to proceed?"))
            != platform::Answer::Yes)
            return SendOutcome::Declined;
    }

    SendOutcome outcome = SendOutcome::Unchanged;
    if (c.state.requiresConversion) {
        // A build happens only when the project needs conversion; otherwise the outcome stays
        // Unchanged.
        TTransmitBuild build(c.session, c.state, c.prompter, c.brand, c.debugFlag);
        if (c.clock)
            build.clock = c.clock;
        try {
            if (!build.BuildTransmitFiles(c.runner))
                return SendOutcome::Stopped;
            build.BuildTessaraParcels();
        } catch (const platform::Cancelled&) {
            return SendOutcome::Stopped;
        } catch (const std::exception& e) {
            c.prompter.showError(e.what());
            return SendOutcome::Stopped;
        }
        // The flag is cleared only after the build and the parcel cleanup have both succeeded.
        c.state.requiresConversion = 0;
        if (c.conversionDone)
            c.conversionDone();
        outcome = SendOutcome::Built;
    }

    // The feature level is computed whether or not a build happened.
    validate::TValidationDataModule(c.session, c.state, c.brand).ComputeFeatureLevel();

    // The images wait in Binary.db for the transfer; name them.
    std::string panels;
    for (int p : BuiltPanels(c.session))
        panels += (panels.empty() ? "" : ", ") + std::to_string(p);
    if (panels.empty())
        c.prompter.showMessage(c.state.Translate("No panel of this project takes a configuration image."));
    else
        c.prompter.showMessage(c.state.format("Configuration images are ready to send for panel(s) %s.", panels));
    return outcome;
}

} // namespace image
