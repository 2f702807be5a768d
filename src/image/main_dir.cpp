/*
 * Writes one panel's configuration image: a header with a 37-slot address directory, then the
 * sections appended one after another, each section's start address patched into its slot just
 * before the section is written. The check value and utility version stay zero for a later stamp,
 * and the length word is patched once the final size is known.
 */
#include "image/main_dir.h"

#include "image/dev_list.h"
#include "image/operational_tables.h"
#include "image/resource_config.h"
#include "image/transmit_build.h"
#include "validate/validation_data_module.h"

#include "db/session.h"
#include "db/table.h"

#include <functional>
#include <utility>

namespace image {

// True only when the Debug table has a first row whose ConstantStamp field is set; an empty table
// gives false.
bool TMainDir::constantStamp()
{
    db::Table debug(context_.session, "Tivel_Work", "Debug");
    debug.open();
    debug.first();
    return !debug.eof() && debug.field("ConstantStamp").asBoolean();
}

void TMainDir::writeHeader(ByteStream& s)
{
    s.seek(0);
    s.u32(0);
    s.u16(0); // check value: the stamp writes it
    s.u32(0); // length: known at the end
    s.u8(0x7F);
    s.u8(0xFF);
    s.u32(0); // utility version: the stamp writes it
    s.u32(ProjectVersionBCD(context_.state.projectVersion));
    // With a constant stamp the time becomes the fixed word 1, so the time bytes don't change from
    // build to build; the date is still written.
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
    s.u8(bcd(BuildTime.year / 100));
    s.u8(bcd(BuildTime.year % 100));
    // The header written so far is 28 bytes, so this word fills kCardConfigSlot with the address
    // of offset 176, where the card configuration goes.
    s.u32(context_.address(header::kSections));
    context_.step();
}

void TMainDir::WriteImage(ByteStream& s)
{
    // Set before anything is written, since every section builder below works from context_.
    context_.panel = Panel;
    writeHeader(s);

    s.seek(header::kSections);
    TResourceConfig(context_).Write(s);
    context_.step();

    // Each section starts where the last one ended; its address goes into the next slot.
    const std::pair<std::size_t, std::function<void()>> sections[] = {
        {header::kOperationalConfigSlot, [&] { TOperationalConfig(context_).Write(s); }},
        {header::kObjectDirSlot,
         [&] {
             TDevList list(context_);
             list.Load();
             list.Write(s);
         }},
        {header::kProfilesSlot, [&] { TProfiles(context_).Write(s); }},
        {header::kContactsSlot, [&] { TContacts(context_).Write(s); }},
        {header::kTimeControlsSlot, [&] { TTimeControls(context_).Write(s); }},
        {header::kRoutingTablesSlot, [&] { TRoutingTables(context_).Write(s); }},
        {header::kECPDataSlot, [&] { TECPData(context_).Write(s); }},
        {header::kUserLabelsSlot, [&] { TUserInfo(context_).Write(s); }},
        {header::kLogicLabelsSlot, [&] { TLogicLabels(context_).Write(s); }},
    };
    for (const auto& [slot, write] : sections) {
        // The address is taken at the stream's end, so each section starts right after the
        // previous one.
        s.seekEnd();
        s.putU32At(slot, context_.address(s.position()));
        write();
        context_.step();
    }

    s.putU32At(header::kReservedSlot, 0);
    s.seekEnd();
    if (validate::HasDialerCard(context_.session)) {
        s.putU32At(header::kDialerDefaultsSlot, context_.address(s.position()));
        TDialerDefaults(context_).Write(s);
    } else {
        s.putU32At(header::kDialerDefaultsSlot, 0);
    }
    context_.step();

    // Offsets 76 to 175 hold 100 bytes, the 25 unused slots.
    s.seek(header::kUnusedSlots);
    s.fill(0, header::kSections - header::kUnusedSlots);
    context_.step();

    // The length counts from offset 10, the marker, onward; a 1000-byte image stores 990.
    s.putU32At(header::kLength, static_cast<std::uint32_t>(s.size() - 10));
    s.seekEnd();
    context_.step();
}

} // namespace image
