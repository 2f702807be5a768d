/*
 * Builds one panel's configuration image in a ByteStream. It writes a header with placeholder
 * fields, the resource configuration at image::kSections, and then each further section appended
 * at the end of the stream, with that section's address stored in its slot. It then zeroes the
 * unused slot area and fills in the length last. context_.step() follows each stage, and every
 * section writer is built from context_ after its panel is set.
 */
#include "build/main_dir.h"

#include "build/dev_list.h"
#include "build/operational_tables.h"
#include "build/resource_config.h"
#include "build/transmit_build.h"
#include "build/validation_data_module.h"

#include "db/session.h"
#include "db/table.h"

#include <functional>
#include <utility>

namespace build {

// Reads only the first row of the Debug table. An empty table gives false.
bool TMainDir::constantStamp()
{
    db::Table debug(context_.session, "Tivel_Work", "Debug");
    debug.open();
    debug.first();
    return !debug.eof() && debug.field("ConstantStamp").asBoolean();
}

void TMainDir::writeHeader(ByteStream& s)
{
    // The header layout by offset: u32 at 0, u16 at 4, length at 6–9, two bytes at 10 and 11,
    // utility version at 12, project version at 16, time at 20, date at 24, and the section table
    // address at 28.
    s.seek(0);
    s.u32(0);
    s.u16(0); // check value: the stamp writes it
    s.u32(0); // length: known at the end
    s.u8(0x7F);
    s.u8(0xFF);
    s.u32(0); // utility version: the stamp writes it
    s.u32(ProjectVersionBCD(context_.state.projectVersion));
    // Both branches write four bytes, so the date always lands at offset 24.
    if (constantStamp()) {
        s.u32(1);
    } else {
        s.u8(0);
        s.u8(bcd(BuildTime.hour));
        s.u8(bcd(BuildTime.minute));
        s.u8(bcd(BuildTime.second));
    }
    s.u8(bcd(BuildTime.month));
    s.u8(bcd(BuildTime.day));
    // The year is written as two bytes: for 2024, bcd(20) and then bcd(24).
    s.u8(bcd(BuildTime.year / 100));
    s.u8(bcd(BuildTime.year % 100));
    s.u32(context_.address(image::kSections));
    context_.step();
}

void TMainDir::WriteImage(ByteStream& s)
{
    // This is set before anything is written, so every section writer built from context_ sees
    // this panel.
    context_.panel = Panel;
    writeHeader(s);

    s.seek(image::kSections);
    TResourceConfig(context_).Write(s);
    context_.step();

    // Each section starts where the last one ended; its address goes into the next slot.
    const std::pair<std::size_t, std::function<void()>> sections[] = {
        {image::kOperationalConfigSlot, [&] { TOperationalConfig(context_).Write(s); }},
        {image::kObjectDirSlot,
         [&] {
             TDevList list(context_);
             list.Load();
             list.Write(s);
         }},
        {image::kProfilesSlot, [&] { TProfiles(context_).Write(s); }},
        {image::kContactsSlot, [&] { TContacts(context_).Write(s); }},
        {image::kTimeControlsSlot, [&] { TTimeControls(context_).Write(s); }},
        {image::kRoutingTablesSlot, [&] { TRoutingTables(context_).Write(s); }},
        {image::kECPDataSlot, [&] { TECPData(context_).Write(s); }},
        {image::kUserLabelsSlot, [&] { TUserInfo(context_).Write(s); }},
        {image::kLogicLabelsSlot, [&] { TLogicLabels(context_).Write(s); }},
    };
    for (const auto& [slot, write] : sections) {
        // The address must be taken before write() appends. If the stream ends at offset 0x400,
        // the slot gets context_.address(0x400), the section's own start.
        s.seekEnd();
        s.putU32At(slot, context_.address(s.position()));
        write();
        context_.step();
    }

    s.putU32At(image::kReservedSlot, 0);
    s.seekEnd();
    if (HasDialerCard(context_.session)) {
        s.putU32At(image::kDialerDefaultsSlot, context_.address(s.position()));
        TDialerDefaults(context_).Write(s);
    } else {
        // A zero in a slot marks a section that is not there.
        s.putU32At(image::kDialerDefaultsSlot, 0);
    }
    context_.step();

    s.seek(image::kUnusedSlots);
    s.fill(0, image::kSections - image::kUnusedSlots);
    context_.step();

    // The length is written last, once the size is final, and counts the bytes after offset 10: a
    // 1000-byte image stores 990.
    s.putU32At(image::kLength, static_cast<std::uint32_t>(s.size() - 10));
    s.seekEnd();
    context_.step();
}

} // namespace build
