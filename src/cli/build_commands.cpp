// The commands that check the open project, build its images and read an image back.
#include "cli/build_commands.h"

#include "db/session.h"
#include "db/table.h"
#include "image/image_info.h"
#include "image/transmit_build.h"
#include "platform/files.h"
#include "store/registry_manager.h"
#include "store/user_message.h"
#include "validate/system_error_report.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace cli {

namespace {

// The error list grouped under its headings, as the report groups it.
void printFindings(CommandContext& cmd)
{
    // Rows are grouped only while consecutive rows share Type and VersionRequired. A key that
    // reappears after another key starts a second group with the same heading.
    validate::TSystemErrorReport report(cmd.session, cmd.state);
    db::Dataset& rows = report.report().data();
    QJsonArray groups;
    QJsonObject group;
    QJsonArray findings;
    std::string current;
    bool first = true;
    // Adds the group being filled only once one has been opened, so an empty report adds no group.
    // It runs on every key change and once after the loop.
    auto close = [&] {
        if (!first) {
            group["findings"] = findings;
            groups.append(group);
        }
    };
    for (rows.first(); !rows.eof(); rows.next()) {
        const int type = rows["Type"].asInteger();
        const std::string version = rows["VersionRequired"].asString();
        // The separator keeps type 1 with version "23" apart from type 12 with version "3", which
        // would otherwise both read "123".
        const std::string key = std::to_string(type) + "\x1f" + version;
        if (first || key != current) {
            close();
            const std::string heading = rtrim(report.heading(type, version));
            // The blank line separates groups and never comes before the first one.
            if (!first)
                cmd.out.line("");
            cmd.out.line(heading);
            group = QJsonObject{{"type", type}, {"versionRequired", qs(version)}, {"heading", qs(heading)}};
            findings = QJsonArray();
            current = key;
            first = false;
        }
        const std::string description = rows["Description"].asString();
        cmd.out.line("  " + description);
        findings.append(qs(description));
    }
    close();
    cmd.out.result()["groups"] = groups;
}

} // namespace

int validateProject(CommandContext& cmd)
{
    cmd.requireProject();
    const int count = cmd.runValidation();
    cmd.out.result()["findings"] = count;
    if (count == 0) {
        cmd.out.message(cmd.state.Translate("The validation found nothing to report."));
        // An empty "groups" array keeps the field present in the JSON even when nothing was found.
        cmd.out.result()["groups"] = QJsonArray();
        return kOk;
    }
    printFindings(cmd);
    cmd.out.message(cmd.state.format("The validation found %d finding(s).", count));
    return kFindings;
}

int buildImages(CommandContext& cmd)
{
    cmd.requireProject();
    const int count = cmd.runValidation();
    cmd.out.result()["findings"] = count;
    if (count != 0) {
        printFindings(cmd);
        // Any answer but Yes returns kRefused before anything is built.
        if (cmd.prompter.askYesNo(cmd.state.Translate("The current project has warnings do you wish to proceed?")) !=
            platform::Answer::Yes)
            return kRefused;
    }
    // A build runs only when the project is marked as needing conversion, or when --force is
    // given.
    const bool needed = cmd.state.requiresConversion != 0 || cmd.args.force;
    cmd.out.result()["built"] = needed;
    if (needed) {
        image::TTransmitBuild build(cmd.session, cmd.state, cmd.prompter, cmd.registry.GetBrand(),
                                    cmd.registry.GetDebugFlag());
        // A cancellation goes to failed() with no text. Any other exception is turned into a user
        // message for fail().
        try {
            if (!build.BuildTransmitFiles(cmd.runner))
                cmd.failed();
            build.BuildTessaraParcels();
        } catch (const platform::Cancelled&) {
            cmd.failed();
        } catch (const std::exception& e) {
            cmd.fail(store::userMessage(e, cmd.state));
        }
        // Cleared and written out, so a later run without --force reports the images as up to
        // date.
        cmd.state.requiresConversion = 0;
        cmd.files.WriteConvertStatus();
        // The images live in the work directory: the saved version no longer matches it.
        cmd.state.projectModified = true;
    } else {
        cmd.out.message(cmd.state.Translate("The images are up to date: run again with --force to build them anew."));
    }

    // The listing reads the images back from the Binary table whether or not this run built them.
    // A panel with no row found by find(p, 0, 1) is skipped.
    QJsonArray panels;
    std::string panelList;
    db::Table binary(cmd.session, "Tivel_Work", "Binary");
    binary.open();
    for (int p : image::BuiltPanels(cmd.session)) {
        if (!binary.find(p, 0, 1))
            continue;
        const auto data = binary["Data"].asBlob();
        const unsigned base = unsigned(binary["BaseAddress"].asInteger());
        // Bytes 4 and 5 are read high byte first: 0x12 then 0x34 gives 0x1234. An image of five
        // bytes or fewer shows 0.
        const unsigned check = data.size() > 5 ? unsigned(data[4] << 8 | data[5]) : 0;
        // For panel 3 the name is KCAB3.BIN in the work directory.
        const fs::path file = cmd.session.directory("Tivel_Work") / ("KCAB" + std::to_string(p) + ".BIN");
        cmd.out.line(cmd.state.format("Panel %d: %d bytes, base address %s, check value %s, file %s", p,
                                  int(data.size()), hex(base, 8), hex(check, 4), file.string()));
        panels.append(QJsonObject{{"panel", p},
                                  {"size", int(data.size())},
                                  {"baseAddress", qs(hex(base, 8))},
                                  {"checkValue", qs(hex(check, 4))},
                                  {"file", qs(file.string())}});
        // Panels 1 and 3 give "1, 3".
        panelList += (panelList.empty() ? "" : ", ") + std::to_string(p);
    }
    cmd.out.result()["panels"] = panels;
    if (panelList.empty())
        cmd.out.message(cmd.state.Translate("No panel of this project takes a configuration image."));
    else
        cmd.out.message(cmd.state.format("Configuration images are ready to send for panel(s) %s.", panelList));
    cmd.projectResult();
    return kOk;
}

int showImage(CommandContext& cmd)
{
    // With --panel, the base address comes from the Binary row. For a file, base stays unset.
    const bool byPanel = cmd.args.panel.has_value();
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> base;
    std::string source;
    if (byPanel) {
        cmd.requireProject();
        const int p = *cmd.args.panel;
        db::Table binary(cmd.session, "Tivel_Work", "Binary");
        binary.open();
        if (!binary.find(p, 0, 1))
            cmd.fail(cmd.state.format("Panel %d has no built configuration image.", p));
        bytes = binary["Data"].asBlob();
        base = std::uint32_t(binary["BaseAddress"].asInteger());
        source = cmd.state.format("Panel %d", p);
    } else {
        // An image lies in the panel's 24-bit address space from its base
        // address on (0x280000 or 0x2B0000, CompLevel), so none comes near
        // 16 MiB. A larger file, or anything but a regular file (a folder,
        // a device, a pipe), is refused before a byte of it is read.
        constexpr std::uintmax_t kLargestImageFile = std::uintmax_t(16) << 20;
        const fs::path file = cmd.pathArgument(0);
        std::uintmax_t size = 0;
        try {
            size = platform::Files::regularFileSize(file);
        } catch (const platform::FileError& e) {
            cmd.fail(store::userMessage(e, cmd.state));
        }
        // The size is checked before any memory is set aside. Exactly 16 MiB (16777216 bytes)
        // passes; one byte more is refused.
        if (size > kLargestImageFile)
            cmd.fail(cmd.state.format(
                "%s is too large to be a configuration image: %s bytes, where an image holds at most %s bytes.",
                file.string(), std::to_string(size), std::to_string(kLargestImageFile)));
        std::ifstream in(file, std::ios::binary);
        bytes.resize(std::size_t(size));
        // The read must deliver exactly size bytes. A file that shrank after its size was taken
        // fails here.
        if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
            cmd.fail(cmd.state.format("Could not read the file %s.", file.string()));
        source = file.string();
    }
    image::ImageInfo info;
    try {
        info = image::DecodeImage(bytes, cmd.state, base);
    } catch (const image::ImageError& e) {
        cmd.fail(e.what());
    }
    // Text output shows the translated "Not Available", while the JSON "compiled" field is null.
    const std::string stamp = info.stamped() ? info.stampText() : cmd.state.Translate("Not Available");
    auto& o = cmd.out;
    o.line(cmd.state.format("Image %s: %d bytes", source, int(info.size)));
    o.line(cmd.state.format("Utility version: %s", image::bcdVersionText(info.utilityVersion)));
    o.line(cmd.state.format("Project version: %s", image::bcdVersionText(info.projectVersion)));
    o.line(cmd.state.format("Compiled: %s", stamp));
    o.line(cmd.state.format("Length field: %d (the image length minus 10)", int(info.lengthField)));
    o.line(cmd.state.format(info.checkVerifies() ? "Check value: stored %s, computed %s: it verifies."
                                              : "Check value: stored %s, computed %s: it does NOT verify.",
                         hex(info.storedCheck, 4), hex(info.computedCheck, 4)));
    o.line(cmd.state.format("Base address: %s", hex(info.baseAddress, 8)));
    {
        char head[160];
        // These widths (4, 26, 11, 7, 6) match the row formats below, so the columns line up.
        std::snprintf(head, sizeof head, "%4s  %-26s %-11s %7s %6s", cmd.state.Translate("Slot").c_str(),
                      cmd.state.Translate("Section").c_str(), cmd.state.Translate("Address").c_str(),
                      cmd.state.Translate("Offset").c_str(), cmd.state.Translate("Size").c_str());
        o.line(head);
    }
    QJsonArray sections;
    for (const auto& s : info.sections) {
        const std::string name = cmd.state.Translate(s.name);
        char buf[160];
        // An absent section prints "absent" in place of its address, offset and size, and its JSON
        // entry leaves those three keys out.
        if (s.present())
            std::snprintf(buf, sizeof buf, "%4zu  %-26s %-11s %7zu %6zu", s.slot, name.c_str(),
                          hex(s.address, 8).c_str(), s.offset, s.size);
        else
            std::snprintf(buf, sizeof buf, "%4zu  %-26s %s", s.slot, name.c_str(),
                          cmd.state.Translate("absent").c_str());
        o.line(buf);
        // The JSON carries the untranslated section name; the text line uses the translated one.
        QJsonObject j{{"slot", int(s.slot)}, {"name", s.name}, {"present", s.present()}};
        if (s.present()) {
            j["address"] = qs(hex(s.address, 8));
            j["offset"] = int(s.offset);
            j["size"] = int(s.size);
        }
        sections.append(j);
    }
    auto& r = o.result();
    r["source"] = qs(source);
    r["size"] = int(info.size);
    r["utilityVersion"] = qs(image::bcdVersionText(info.utilityVersion));
    r["projectVersion"] = qs(image::bcdVersionText(info.projectVersion));
    r["compiled"] = info.stamped() ? QJsonValue(qs(info.stampText())) : QJsonValue();
    r["lengthField"] = int(info.lengthField);
    r["storedCheckValue"] = qs(hex(info.storedCheck, 4));
    r["computedCheckValue"] = qs(hex(info.computedCheck, 4));
    r["checkValueVerifies"] = info.checkVerifies();
    r["baseAddress"] = qs(hex(info.baseAddress, 8));
    r["sections"] = sections;
    // The exit status depends only on the check value: kFindings when the stored and computed
    // values differ.
    return info.checkVerifies() ? kOk : kFindings;
}

} // namespace cli
