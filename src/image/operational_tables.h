#pragma once

// The panel-wide sections of a configuration image that follow the object
// directory: operational options and timers, profiles, contacts, time
// controls, routing masks, ECP data, user texts, logic labels and the
// dialer's default calls. Each builder writes its section at the stream's
// current position and leaves the position at the end of what it wrote.
#include "image/build_context.h"
#include "image/byte_stream.h"

#include <cstddef>
#include <string>
#include <vector>

namespace db {
class Session;
}

namespace image {

// The EN54 delay mode d written into the operational configuration: 0 outside
// market 4, and in market 4 0 without delays, 2 when a delay is followed in
// its own response by an output command driving an object of type 50, else 1.
// Reads the work directory's ObjectCmd.db and Object.db.
int DelayMode(db::Session& session, int market);

// The market's OpConfig block with the project's options in place.
class TOperationalConfig {
public:
    explicit TOperationalConfig(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// Two fixed profiles: twelve 0xFF, twelve 0x00, then 0..9 twice with their ends.
class TProfiles {
public:
    explicit TProfiles(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// The first 32 bytes of the market's Contacts block.
class TContacts {
public:
    explicit TContacts(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// The scratch Time.db (test-call timers included) in ByMinute order: a count,
// then 18 bytes per time control.
class TTimeControls {
public:
    explicit TTimeControls(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// One Mask word per Routing.db row in key order, without a count.
class TRoutingTables {
public:
    explicit TRoutingTables(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// Fourteen fixed bytes.
class TECPData {
public:
    explicit TECPData(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// The project row's four user texts.
class TUserPointers {
public:
    explicit TUserPointers(BuildContext& context);

    std::string Facility;
    std::string Programmer;
    std::string Phone;
    std::string Company;
};

// Four string addresses, then the Facility, Programmer, Phone and Company
// texts, each a length word and its characters padded to an even length.
class TUserInfo {
public:
    explicit TUserInfo(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// The label tables of the logic objects, one per directory entry.
class TLogicLabelsDataModule {
public:
    explicit TLogicLabelsDataModule(BuildContext& context) : context_(context) {}

    // Labels of numbers 1..n of one table, n the Address of its last row (0
    // for an empty table); a number without a row has an empty label.
    // `testTimersToo` false leaves out the dialer's test-call timers.
    std::vector<std::string> Labels(const char* alias, const char* table, bool testTimersToo = true);

private:
    BuildContext& context_;
};

// Seven entries (count, block address), the first always empty, then the
// 15-byte label blocks of zones, AND groups, matrices, services, time
// controls and output groups.
class TLogicLabels {
public:
    explicit TLogicLabels(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

// The dialer's six default calls, 30 bytes each. Throws std::runtime_error
// when a default message is too long for its entry.
class TDialerDefaults {
public:
    explicit TDialerDefaults(BuildContext& context) : context_(context) {}
    void Write(ByteStream& stream);

private:
    BuildContext& context_;
};

} // namespace image
