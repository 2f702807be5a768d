// The images of realistic projects, pinned byte for byte: a change to the
// table engine, the checks or a section encoder that alters any byte of any
// panel's image fails here. The stamp and the utility's version are fixed, so
// only the project's tables and the code that compiles them decide the bytes.
//
// When a change to the image is intended, run this test with
// OSTREL_PRINT_IMAGE_PINS=1: it prints the table of current values to paste
// over kReferences below. The generator decides the projects, so a change to
// it moves the pins too: re-pin it in a commit of its own, apart from any
// change to the image code, or this test no longer guards the latter.
#include "image/image_info.h"
#include "image/main_dir.h"
#include "image/transmit_build.h"
#include "validate/validation_data_module.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"
#include "tools/generator/project_generator.h"
#include "tools/generator/scratch_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sections DecodeImage reports, in image order.
constexpr std::size_t kSectionCount = 11;

struct PanelPin {
    int panel;
    std::size_t size;
    std::uint64_t hash;                                // FNV-1a of the whole image
    std::array<std::uint32_t, kSectionCount> sections; // of each section, 0 when absent; points at what changed
};

struct Reference {
    const char* name;
    gen::Size size;
    std::uint32_t seed;
    std::vector<PanelPin> panels; // in cabinet order
};

// clang-format off
const Reference kReferences[] = {
    {"Small", gen::Size::Small, 7, {
        {1, 17830, 0x85B1E8062B7FF016ull, {0xEFB1CE54, 0xFB8C4E98, 0x8290BF23, 0x30F44E06, 0xB3161156, 0x1886C33C,
            0x5B476A9E, 0x1701C9CA, 0x767E2286, 0xB7D987CA, 0x83997F47}},
        {2, 16384, 0x398B97DBE90360E4ull, {0x29E074A0, 0xFB8C4E98, 0x38B11001, 0x30F44E06, 0xB3161156, 0x1886C33C,
            0x5B476A9E, 0x1701C9CA, 0x1462C550, 0x3EA0EFAF, 0x83997F47}},
    }},
    {"Largest", gen::Size::Largest, 1, {
        {1, 195424, 0xDDC0A8B632707FB0ull, {0xC9AF60F9, 0xFB8C4E98, 0xEA1D0E96, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0x05CC87D0, 0xA85F52E5, 0x83997F47}},
        {2, 190946, 0x5F74B7A0D59F361Bull, {0x3C7F9120, 0xFB8C4E98, 0xC4F60926, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0x3D538F62, 0x3801EE2F, 0x83997F47}},
        {3, 190848, 0x31B6949E85DA9DE2ull, {0xA37AFD64, 0xFB8C4E98, 0x74520123, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0xF8B65C76, 0xB0C1B244, 0x83997F47}},
        {4, 190898, 0x230D3529F92F99F7ull, {0xC74260EC, 0xFB8C4E98, 0xAE95F5D9, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0x7A5CD649, 0x1524662D, 0x83997F47}},
        {5, 190840, 0x291BAA9CBE53ED0Aull, {0xCB67E248, 0xFB8C4E98, 0xD74CDCCF, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0xD1946B42, 0x6D0CF1F0, 0x83997F47}},
        {6, 190780, 0x4B1A08F84386AB2Aull, {0x5E9EB060, 0xFB8C4E98, 0x9C943CE2, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0xB5726BAE, 0xF7CA3567, 0x83997F47}},
        {7, 190732, 0xDEB4A87B0FFC7079ull, {0x00E3F07F, 0xFB8C4E98, 0x56C6A717, 0x30F44E06, 0xB3161156, 0xD7A18E87,
            0x5B476A9E, 0x1701C9CA, 0x237FCDBB, 0xA43C84D4, 0x83997F47}},
    }},
};
// clang-format on

// Whatever the clock says, the images are built at this moment by this version.
constexpr image::BuildDateTime kBuildTime{2024, 2, 29, 13, 45, 30};
constexpr image::ProgramVersion kUtility{2, 49, 6};

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// Enough to tell which section moved; the whole image's 64 bits are the guard.
std::uint32_t sectionHash(const std::uint8_t* bytes, std::size_t size)
{
    const std::uint64_t h = fnv1a(bytes, size);
    return std::uint32_t(h ^ (h >> 32));
}

struct Built {
    int panel = 0;
    std::uint32_t baseAddress = 0;
    Bytes image;
};

std::string hex(std::uint64_t v, int digits)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The pins of an image as they are now; section hashes are 0 when the image
// does not decode (a pin cannot hold such an image anyway).
PanelPin pinOf(const Built& b, const store::AppState& state)
{
    PanelPin pin{b.panel, b.image.size(), fnv1a(b.image.data(), b.image.size()), {}};
    try {
        const image::ImageInfo info = image::DecodeImage(b.image, state, b.baseAddress);
        for (std::size_t i = 0; i < info.sections.size() && i < kSectionCount; ++i) {
            const auto& s = info.sections[i];
            if (s.present())
                pin.sections[i] = sectionHash(b.image.data() + s.offset, s.size);
        }
    } catch (const image::ImageError&) {
    }
    return pin;
}

std::string pinRow(const PanelPin& p)
{
    std::ostringstream out;
    out << "        {" << p.panel << ", " << p.size << ", " << hex(p.hash, 16) << "ull, {";
    for (std::size_t i = 0; i < kSectionCount; ++i)
        out << (i ? (i == 6 ? ",\n            " : ", ") : "") << hex(p.sections[i], 8);
    out << "}},\n";
    return out.str();
}

std::string sizeToken(gen::Size size)
{
    switch (size) {
    case gen::Size::Small:
        return "gen::Size::Small";
    case gen::Size::Medium:
        return "gen::Size::Medium";
    case gen::Size::Largest:
        return "gen::Size::Largest";
    }
    return "?";
}

// Sixteen bytes a line, each line led by its offset in the image.
void hexDump(std::ostream& out, const Bytes& bytes, std::size_t from, std::size_t count)
{
    const std::size_t end = std::min(from + count, bytes.size());
    for (std::size_t row = from; row < end; row += 16) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%6.6zX ", row);
        out << "  " << buf;
        for (std::size_t i = row; i < row + 16 && i < end; ++i) {
            std::snprintf(buf, sizeof buf, " %2.2X", unsigned(bytes[i]));
            out << buf;
        }
        out << "\n";
    }
}

// What a developer needs to find the change: the sizes, the sections whose
// bytes differ from the pins, the header and directory as read back, and the
// head of the image.
std::string mismatchReport(const Reference& ref, const PanelPin& pinned, const Built& b,
                           const store::AppState& state)
{
    const PanelPin now = pinOf(b, state);
    std::ostringstream out;
    out << "The image of panel " << b.panel << " of the " << ref.name << " project (seed " << ref.seed
        << ") has changed.\n"
        << "  pinned: " << pinned.size << " bytes, hash " << hex(pinned.hash, 16) << "\n"
        << "  built:  " << now.size << " bytes, hash " << hex(now.hash, 16) << "\n";
    try {
        const image::ImageInfo info = image::DecodeImage(b.image, state, b.baseAddress);
        std::string changed;
        for (std::size_t i = 0; i < info.sections.size() && i < kSectionCount; ++i)
            if (now.sections[i] != pinned.sections[i])
                changed += std::string(changed.empty() ? "" : ", ") + info.sections[i].name;
        out << "  sections that differ: " << (changed.empty() ? "none (the header or directory)" : changed) << "\n"
            << "  utility " << image::bcdVersionText(info.utilityVersion) << ", project "
            << image::bcdVersionText(info.projectVersion) << ", stamp " << info.stampText() << ", length field "
            << info.lengthField << ", marker " << hex(info.marker, 4) << ", check value " << hex(info.storedCheck, 4)
            << (info.checkVerifies() ? " (verifies)" : " (computed " + hex(info.computedCheck, 4) + ")")
            << ", base address " << hex(info.baseAddress, 6) << "\n";
        out << "  slot  section                    address     offset    size  hash        pinned\n";
        for (std::size_t i = 0; i < info.sections.size(); ++i) {
            const auto& s = info.sections[i];
            char line[160];
            const std::uint32_t pin = i < kSectionCount ? pinned.sections[i] : 0;
            const std::uint32_t cur = i < kSectionCount ? now.sections[i] : 0;
            std::snprintf(line, sizeof line, "  %4zu  %-25s  0x%8.8X  %6zu  %6zu  0x%8.8X  0x%8.8X%s\n", s.slot, s.name,
                          unsigned(s.address), s.offset, s.size, unsigned(cur), unsigned(pin),
                          cur != pin ? "  <-" : "");
            out << line;
        }
        for (std::size_t i = 0; i < info.sections.size() && i < kSectionCount; ++i) {
            const auto& s = info.sections[i];
            if (s.present() && now.sections[i] != pinned.sections[i]) {
                out << "  " << s.name << ", first " << std::min<std::size_t>(64, s.size) << " of its " << s.size
                    << " bytes:\n";
                hexDump(out, b.image, s.offset, std::min<std::size_t>(64, s.size));
            }
        }
    } catch (const image::ImageError& e) {
        out << "  the image does not decode: " << e.what() << "\n";
    }
    out << "  first " << std::min<std::size_t>(256, b.image.size()) << " bytes:\n";
    hexDump(out, b.image, 0, 256);
    out << "If the change is intended, run this test with OSTREL_PRINT_IMAGE_PINS=1 and paste the printed\n"
           "entry over this project's entry in kReferences (tests/image/reference_images_test.cpp).\n";
    return out.str();
}

void PrintTo(const Reference& ref, std::ostream* out)
{
    *out << gen::sizeName(ref.size) << " project, seed " << ref.seed;
}

class ReferenceImages : public ::testing::TestWithParam<Reference> {
protected:
    // Generates the project in a root of its own and builds it as the send
    // command does: the validation and the build share the tables kept open.
    std::vector<Built> build(const Reference& ref)
    {
        gen::LayOutRoot(root.path(), gen::DefaultShippedDir());
        gen::BindAliases(session, root.path());
        state.projectName = "REFERENCE";
        state.projectVersion = "01.00.00";
        gen::GenerateProject(session, state, {ref.size, ref.seed, store::kStandardBrand});

        std::vector<Built> built;
        {
            db::KeepOpen keepOpen(session);
            validate::TValidationDataModule(session, state, store::kStandardBrand).Validate();
            platform::ScriptedPrompter prompter;
            platform::DirectRunner runner;
            image::TTransmitBuild transmit(session, state, prompter, store::kStandardBrand, false);
            transmit.clock = [] { return kBuildTime; };
            transmit.utility = kUtility;
            EXPECT_TRUE(transmit.BuildTransmitFiles(runner));
            for (int panel : transmit.panelsBuilt())
                built.push_back({panel, 0, {}});
        }
        db::Table binary(session, "Tivel_Work", "Binary");
        binary.open();
        for (auto& b : built) {
            if (!binary.findKey({b.panel, 0, 1})) {
                ADD_FAILURE() << "panel " << b.panel << " was built but Binary.db holds no image of it";
                continue;
            }
            b.baseAddress = std::uint32_t(binary.field("BaseAddress").asInteger());
            b.image = binary.field("Data").asBlob();
            // The file sent to the panel is the same image.
            std::ifstream in(root.path() / "WORK" / ("KCAB" + std::to_string(b.panel) + ".BIN"), std::ios::binary);
            EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), b.image) << "KCAB" << b.panel << ".BIN";
        }
        return built;
    }

    TempDir root;
    db::Session session;
    store::AppState state;
};

TEST_P(ReferenceImages, EveryPanelsImageIsAsPinned)
{
    const Reference& ref = GetParam();
    const std::vector<Built> built = build(ref);
    ASSERT_FALSE(built.empty());

    if (const char* print = std::getenv("OSTREL_PRINT_IMAGE_PINS"); print && *print && std::string(print) != "0") {
        std::string entry = "    {\"" + std::string(ref.name) + "\", " + sizeToken(ref.size) + ", " +
                            std::to_string(ref.seed) + ", {\n";
        for (const auto& b : built)
            entry += pinRow(pinOf(b, state));
        entry += "    }},\n";
        std::cout << entry << std::flush;
    }

    std::map<int, const PanelPin*> pins;
    for (const auto& p : ref.panels)
        pins[p.panel] = &p;
    std::vector<int> builtPanels, pinnedPanels;
    for (const auto& b : built)
        builtPanels.push_back(b.panel);
    for (const auto& p : ref.panels)
        pinnedPanels.push_back(p.panel);
    EXPECT_EQ(builtPanels, pinnedPanels) << "the panels that got an image";

    for (const auto& b : built) {
        const auto it = pins.find(b.panel);
        if (it == pins.end())
            continue;
        const PanelPin& pinned = *it->second;
        if (b.image.size() != pinned.size || fnv1a(b.image.data(), b.image.size()) != pinned.hash)
            ADD_FAILURE() << mismatchReport(ref, pinned, b, state);
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, ReferenceImages, ::testing::ValuesIn(kReferences),
                         [](const ::testing::TestParamInfo<Reference>& info) {
                             return std::string(info.param.name) + "Seed" + std::to_string(info.param.seed);
                         });

} // namespace
