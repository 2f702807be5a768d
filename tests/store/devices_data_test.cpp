// Consistency of the shipped lookup tables about device types, correlation
// commands and central-station events, checked against each other and against
// the codes the editors, builders and converters rely on.
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* kStatic = "Tivel_Static";
const char* kLookups = "Tivel_Lookups";

void forEachRow(const char* alias, const std::string& table, const std::function<void(db::Table&)>& fn)
{
    auto t = shipped::table(alias, table);
    for (t->first(); !t->eof(); t->next())
        fn(*t);
}

std::set<int> values(const char* alias, const std::string& table, const std::string& field)
{
    std::set<int> out;
    forEachRow(alias, table, [&](db::Table& t) { out.insert(t.field(field).asInteger()); });
    return out;
}

struct DevType {
    std::string name;
    int ccu = 0, profile = 0, outputUsage = 0, troubleIndex = 0, shortIndex = 0;
    std::map<std::string, bool> flags;
    bool flag(const std::string& f) const { return flags.at(f); }
    bool anyMembership() const
    {
        for (const char* f : {"UsewithAnd", "UsewithMatrix", "UsewithService", "UsewithAlarmZone",
                              "UsewithSupZone", "UsewithMonitorZone"})
            if (flag(f))
                return true;
        return false;
    }
};

const std::vector<std::string> kFlagFields = {
    "IsInput",        "IsOutput",         "IsLed",          "UsewithTZ",     "UsewithAnd",
    "UsewithMatrix",  "UsewithService",   "UsewithAlarmZone", "UsewithSupZone", "UsewithMonitorZone"};

const std::map<int, DevType>& devTypes()
{
    static const std::map<int, DevType> types = [] {
        std::map<int, DevType> m;
        forEachRow(kStatic, "DevTypes", [&](db::Table& t) {
            DevType d;
            d.name = t.field("DeviceType").asString();
            d.ccu = t.field("CCUIndex").asInteger();
            d.profile = t.field("Profile").asInteger();
            d.outputUsage = t.field("OutputUsage").asInteger();
            d.troubleIndex = t.field("TroubleIndex").asInteger();
            d.shortIndex = t.field("ShortIndex").asInteger();
            for (const auto& f : kFlagFields)
                d.flags[f] = t.field(f).asBoolean();
            m[t.field("VornIndex").asInteger()] = d;
        });
        return m;
    }();
    return types;
}

// The type the retrieved-database conversion gives to a panel code it does not know.
constexpr int kUnsupportedType = 35;

// Event class table of a market's operational block: one byte per CCU index,
// bytes 44 to 115.
constexpr int kEventClassEntries = 115 - 44 + 1;

// ---------------------------------------------------------------------------
// Translated tables and their English masters

std::vector<const store::CatalogueEntry*> translatedStaticTables()
{
    std::vector<const store::CatalogueEntry*> out;
    for (const auto* e : store::Catalogue::builtIn().inPlace(store::Place::Static))
        if (e->hasMaster())
            out.push_back(e);
    return out;
}

TEST(DevicesData, TranslatedTablesHaveIdenticalEnglishMasters)
{
    for (const auto* e : translatedStaticTables()) {
        SCOPED_TRACE(e->def.name);
        auto st = shipped::table(kStatic, e->def.name);
        auto master = shipped::table(kLookups, e->def.name);
        EXPECT_EQ(st->recordCount(), master->recordCount());
        for (st->first(); !st->eof(); st->next()) {
            db::Args key;
            for (const auto& k : e->def.primaryKey)
                key.push_back(st->field(k).value());
            ASSERT_TRUE(master->findKey(key)) << "row missing from LOOKUPS";
            for (const auto& f : e->def.fields) {
                EXPECT_EQ(st->field(f.name).asString(), master->field(f.name).asString()) << f.name;
            }
        }
    }
}

TEST(DevicesData, TranslatedColumnsAreNeverBlank)
{
    for (const auto* e : translatedStaticTables())
        forEachRow(kStatic, e->def.name, [&](db::Table& t) {
            for (const auto& col : e->translated) {
                EXPECT_FALSE(t.field(col).asString().empty()) << e->def.name << "." << col;
            }
        });
}

// ---------------------------------------------------------------------------
// Device types

TEST(DevicesData, DeviceTypeNamesAreUnique)
{
    // The loop editors turn a chosen name back into its type through ByType.
    std::map<std::string, int> seen;
    for (const auto& [v, d] : devTypes()) {
        EXPECT_TRUE(seen.emplace(d.name, v).second) << d.name << " used by " << seen[d.name] << " and " << v;
    }
}

TEST(DevicesData, ImageFieldsFitTheirBits)
{
    for (const auto& [v, d] : devTypes()) {
        SCOPED_TRACE(v);
        EXPECT_GE(d.ccu, 0);
        EXPECT_LE(d.ccu, 0xFF);      // bits 7-0 of the object key
        EXPECT_GE(d.profile, 0);
        EXPECT_LE(d.profile, 1);     // the image carries profile 0 (none) and 1 (responses 0..9)
        EXPECT_GE(d.outputUsage, 0);
        EXPECT_LE(d.outputUsage, 3); // two top bits of the message header byte
        EXPECT_GE(d.shortIndex, 0);
        EXPECT_LE(d.shortIndex, 0xFF);
        EXPECT_NE(d.shortIndex, 11); // reserved for module personalities 31 and 32
        EXPECT_GE(d.troubleIndex, 0);
        EXPECT_LE(d.troubleIndex, 0xFF);
    }
}

TEST(DevicesData, GroupMembersHaveAnEventClassEntry)
{
    // Member keys take their event mask from the market table indexed by CCU index.
    for (const auto& [v, d] : devTypes())
        if (d.anyMembership()) {
            EXPECT_LT(d.ccu, kEventClassEntries) << v;
        }
}

TEST(DevicesData, EveryMarketGivesGroupMembersAnEventMask)
{
    // A member whose event class is not 1..4 would get mask 0 and never trip its group.
    forEachRow(kStatic, "MarketData", [&](db::Table& t) {
        const auto op = t.field("OpConfig").asBlob();
        ASSERT_GE(op.size(), 44u + kEventClassEntries) << t.field("Index").asInteger();
        for (const auto& [v, d] : devTypes()) {
            if (!d.anyMembership() || d.ccu >= kEventClassEntries) {
                continue;
            }
            int cls = static_cast<unsigned char>(op[44 + d.ccu]);
            EXPECT_TRUE(cls >= 1 && cls <= 4)
                << "market " << t.field("Index").asInteger() << ", type " << v << ", class " << cls;
        }
    });
}

TEST(DevicesData, LoopDeviceCodesFitTheAdcDeviceWord)
{
    // ADC devices carry their CCU index in bits 6-0.
    for (const auto& [v, d] : devTypes())
        if (v < 100 && (d.flag("IsInput") || d.flag("IsOutput"))) {
            EXPECT_LT(d.ccu, 128) << v;
        }
}

TEST(DevicesData, ClassFlagsAreConsistent)
{
    for (const auto& [v, d] : devTypes()) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(d.flag("IsInput") && d.flag("IsOutput"));
        if (d.flag("IsLed")) {
            EXPECT_FALSE(d.flag("IsInput") || d.flag("IsOutput"));
        }
        // Only inputs can be members of groups and zones.
        if (d.anyMembership()) {
            EXPECT_TRUE(d.flag("IsInput"));
        }
        // Conventional circuits take inputs or outputs only.
        if (d.flag("UsewithTZ")) {
            EXPECT_TRUE(d.flag("IsInput") || d.flag("IsOutput"));
        }
        // Outputs carry no response profile, inputs do.
        if (d.flag("IsOutput")) {
            EXPECT_EQ(d.profile, 0);
        }
        if (d.flag("IsInput")) {
            EXPECT_EQ(d.profile, 1);
        }
        // Output usage is for outputs only.
        if (!d.flag("IsOutput")) {
            EXPECT_EQ(d.outputUsage, 0);
        }
    }
}

TEST(DevicesData, LogicObjectTypesAndPlaceholderExist)
{
    // Logic objects are neither devices (Devices page, output selection) nor
    // members of other groups; the card placeholder carries no flag at all.
    for (int type : {100, 101, 102, 103, 104, 105, 106, 107, 200}) {
        SCOPED_TRACE(type);
        auto it = devTypes().find(type);
        ASSERT_NE(it, devTypes().end());
        for (const auto& f : kFlagFields) {
            EXPECT_FALSE(it->second.flag(f)) << f;
        }
    }
    // Output zones must carry the profile that lists responses 0..9.
    EXPECT_EQ(devTypes().at(103).profile, 1);
}

struct TypeCase {
    int type;
    std::vector<std::string> mustHave;
    const char* why;
};

TEST(DevicesData, TypesTheProgramNamesHaveTheirCapabilities)
{
    const std::vector<TypeCase> cases = {
        {1, {"IsInput", "UsewithAlarmZone"}, "retyped loop alarm device"},
        {2, {"IsInput", "UsewithAlarmZone"}, "loop alarm device of a retrieved panel"},
        {4, {"IsInput", "UsewithAlarmZone"}, "detector models 4 and 5, ADC model 52"},
        {10, {"IsInput", "UsewithAlarmZone", "UsewithTZ"}, "new detector and conventional input"},
        {12, {"IsInput", "UsewithTZ"}, "retrieved conventional circuit"},
        {13, {"IsInput"}, "type needing compatibility level 1"},
        {14, {"IsInput"}, "type needing compatibility level 1"},
        {38, {"IsInput"}, "type limited to 30 per project"},
        {39, {"IsInput", "UsewithAlarmZone"}, "detector model 12"},
        {33, {"IsInput"}, "switch"},
        {37, {"IsInput"}, "switch of a zone"},
        {50, {"IsOutput", "UsewithTZ"}, "on-board output and conventional circuit default"},
        {53, {"IsOutput", "UsewithTZ"}, "on-board output and conventional circuit default"},
        {54, {"IsOutput"}, "on-board output choice"},
        {55, {"IsOutput", "UsewithTZ"}, "common alarm, market 4 on-board default"},
        {70, {"IsLed"}, "annunciator LED"},
        {71, {"IsOutput"}, "relay card point"},
        {72, {"IsOutput"}, "common alarm relay"},
        {kUnsupportedType, {}, "type of an unknown panel code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.why);
        auto it = devTypes().find(c.type);
        ASSERT_NE(it, devTypes().end());
        for (const auto& f : c.mustHave) {
            EXPECT_TRUE(it->second.flag(f)) << f;
        }
    }
}

TEST(DevicesData, ZoneCardEditorOffersInputsAndOutputs)
{
    // Input-only circuits need a type that is an input; the output circuits an output.
    bool input = false, output = false;
    for (const auto& [v, d] : devTypes()) {
        if (!d.flag("UsewithTZ"))
            continue;
        input = input || !d.flag("IsOutput");
        output = output || d.flag("IsOutput");
    }
    EXPECT_TRUE(input);
    EXPECT_TRUE(output);
}

// ---------------------------------------------------------------------------
// Panel codes

TEST(DevicesData, PanelCodesMapBackToTheirOwnTypes)
{
    std::map<int, int> toType;
    forEachRow(kStatic, "CPUTypes", [&](db::Table& t) {
        toType[t.field("CCUIndex").asInteger()] = t.field("VornIndex").asInteger();
    });
    for (const auto& [code, type] : toType) {
        SCOPED_TRACE(code);
        auto it = devTypes().find(type);
        ASSERT_NE(it, devTypes().end());
        EXPECT_EQ(it->second.ccu, code);
    }
    for (const auto& [v, d] : devTypes()) {
        SCOPED_TRACE(v);
        if (v == kUnsupportedType) {
            EXPECT_EQ(toType.count(d.ccu), 0u) << "an unknown device must stay unknown";
            continue;
        }
        ASSERT_EQ(toType.count(d.ccu), 1u) << "a built type must survive a retrieval";
        int back = toType.at(d.ccu);
        if (back != v) {
            // A shared code comes back as type 2, which the conversion retypes
            // from the loop model (1, 4, 10, 39) or the conventional card data (12).
            EXPECT_EQ(back, 2);
            EXPECT_TRUE(std::set<int>({1, 4, 10, 12, 39}).count(v));
        }
    }
}

// ---------------------------------------------------------------------------
// Commands

TEST(DevicesData, CommandTargetsFollowTheCompiledCommandClasses)
{
    // Only activate-class commands (1, 2, 6, 7, 8, 17, 18, 19) may be offered as an
    // output or LED action; the codes the buttons create must be offered where made.
    const std::set<int> activate = {1, 2, 6, 7, 8, 17, 18, 19};
    std::map<int, std::map<std::string, bool>> cmd;
    forEachRow(kStatic, "Command", [&](db::Table& t) {
        auto& c = cmd[t.field("Index").asInteger()];
        for (const char* f : {"UseWithLed", "UseWithAnalogOutput", "UseWithHWOutput"})
            c[f] = t.field(f).asBoolean();
    });
    for (const auto& [code, f] : cmd)
        if (f.at("UseWithLed") || f.at("UseWithAnalogOutput") || f.at("UseWithHWOutput")) {
            EXPECT_TRUE(activate.count(code)) << code;
        }

    struct Need {
        int code;
        const char* flag;
    };
    for (const Need& n : std::vector<Need>{{1, "UseWithAnalogOutput"},
                                           {1, "UseWithHWOutput"},
                                           {17, "UseWithHWOutput"},
                                           {18, "UseWithHWOutput"},
                                           {19, "UseWithHWOutput"},
                                           {6, "UseWithLed"}}) {
        ASSERT_TRUE(cmd.count(n.code)) << n.code;
        EXPECT_TRUE(cmd.at(n.code).at(n.flag)) << n.code << " " << n.flag;
    }
    // Coded activations only exist on on-board circuits.
    for (int code : {17, 18, 19}) {
        EXPECT_FALSE(cmd.at(code).at("UseWithAnalogOutput")) << code;
    }
}

TEST(DevicesData, EveryCommandCodeAProjectCanHoldHasAName)
{
    // Buttons, the retrieved-database reader and older projects create these.
    const auto names = values(kStatic, "Command", "Index");
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27, 28, 29}) {
        EXPECT_TRUE(names.count(code)) << code;
    }
}

TEST(DevicesData, ActivationTypesGiveExistingHardwareCommands)
{
    // Project.ActivationType is the position + 1; 2, 3, 4 select 17, 18, 19, others 1.
    const auto codes = values(kStatic, "Command", "Index");
    int expected = 0;
    for (int index : values(kStatic, "Activations", "Index")) {
        EXPECT_EQ(index, expected++) << "positions are contiguous from 0";
        int activationType = index + 1;
        int command = activationType >= 2 && activationType <= 4 ? 15 + activationType : 1;
        EXPECT_TRUE(codes.count(command)) << activationType;
    }
    EXPECT_GE(expected, 1);
}

TEST(DevicesData, DialerPriorityBytesReadBackToTheirIndex)
{
    // The conversion reads 0x4F as priority 0, 0xA0 as 1 and anything else as 2.
    std::set<int> bytes;
    forEachRow(kStatic, "DialerPriority", [&](db::Table& t) {
        int index = t.field("Index").asInteger();
        int cpu = t.field("CPUValue").asInteger();
        EXPECT_GE(cpu, 0);
        EXPECT_LE(cpu, 0xFF);
        EXPECT_TRUE(bytes.insert(cpu).second);
        int back = cpu == 0x4F ? 0 : cpu == 0xA0 ? 1 : 2;
        EXPECT_EQ(back, index);
    });
    // Index 0 is the dialer page's first choice, 2 the test calls' priority.
    const auto idx = values(kStatic, "DialerPriority", "Index");
    EXPECT_TRUE(idx.count(0));
    EXPECT_TRUE(idx.count(2));
}

struct RangeCase {
    const char* table;
    int from, to;
    const char* why;
};

TEST(DevicesData, LookupsCoverTheCodesWritten)
{
    const std::vector<RangeCase> cases = {
        {"Responses", 0, 9, "response numbers of a command list"},
        {"Delays", 0, 2, "delay and send-on kinds"},
        {"Priority", 0, 2, "priorities given by the command buttons"},
        {"LedSubAddr", 0, 2, "three LED positions per switch"},
        {"SwitchTypes", 0, 2, "unused, zone or function, free"},
        {"DBStatus", 0, 3, "new, complete, error, aborted"},
        {"DialerFormat", 0, 1, "two-digit format and Contact ID"},
    };
    for (const auto& c : cases) {
        const auto have = values(kStatic, c.table, "Index");
        for (int i = c.from; i <= c.to; ++i) {
            EXPECT_TRUE(have.count(i)) << c.table << " " << i << " (" << c.why << ")";
        }
    }
    // Response numbers are 0..9 and nothing else (one bit each in the image's mask).
    for (int r : values(kStatic, "Responses", "Index")) {
        EXPECT_TRUE(r >= 0 && r <= 9) << r;
    }
    // Switch types are two bits in the annunciator card string, formats four bits.
    for (int s : values(kStatic, "SwitchTypes", "Index")) {
        EXPECT_TRUE(s >= 0 && s <= 3) << s;
    }
    for (int f : values(kStatic, "DialerFormat", "Index")) {
        EXPECT_TRUE(f >= 0 && f <= 15) << f;
    }
}

TEST(DevicesData, MessageCountersLieInTheDiagnosticRecord)
{
    // Record 21 holds 456 bytes, six per counter.
    for (int i : values(kStatic, "MessageCntrs", "Index")) {
        EXPECT_TRUE(i >= 0 && 6 * i + 6 <= 456) << i;
    }
}

// ---------------------------------------------------------------------------
// Central-station events

TEST(DevicesData, EventTypesAreConsistent)
{
    const auto events = values(kStatic, "CMSEvents", "Index");
    const auto responses = values(kStatic, "Responses", "Index");
    forEachRow(kStatic, "CMSEvents", [&](db::Table& t) {
        int s = t.field("Index").asInteger();
        // The market's contacts block classifies states 0..63.
        EXPECT_TRUE(s >= 0 && s <= 63) << s;
        EXPECT_TRUE(responses.count(t.field("ResponseType").asInteger())) << s;
        EXPECT_FALSE(t.field("Description").asString().empty()) << s;
    });

    std::set<int> reported;
    forEachRow(kStatic, "DevTypeStates", [&](db::Table& t) {
        int v = t.field("VornIndex").asInteger();
        int s = t.field("State").asInteger();
        EXPECT_TRUE(devTypes().count(v)) << v;
        EXPECT_TRUE(events.count(s)) << v << " reports unknown state " << s;
        reported.insert(s);
    });
    for (int s : events) {
        EXPECT_TRUE(reported.count(s)) << "no device type reports state " << s;
    }
}

TEST(DevicesData, LedsOutputGroupsAndUnknownTypesReportNothing)
{
    // LEDs, output groups and unknown devices have no events of their own.
    forEachRow(kStatic, "DevTypeStates", [&](db::Table& t) {
        int v = t.field("VornIndex").asInteger();
        EXPECT_FALSE(devTypes().at(v).flag("IsLed")) << v;
        EXPECT_NE(v, 103);
        EXPECT_NE(v, kUnsupportedType);
    });
}

TEST(DevicesData, TroubleExclusionsNameKnownPointClasses)
{
    // Point classes: 0 main panel card 0, 1 remote panel card 0, 4 power supply,
    // 255 system points, 240 no card, otherwise a card type.
    std::set<int> classes = {0, 1, 4, 240, 255};
    for (int c : values(kStatic, "Cards", "Index"))
        classes.insert(c);
    forEachRow(kStatic, "TroubleExclusions", [&](db::Table& t) {
        int k = t.field("PointClass").asInteger();
        int a = t.field("Address").asInteger();
        EXPECT_TRUE(classes.count(k)) << k;
        EXPECT_GE(a, 0);
        EXPECT_LE(a, 2047); // 11 address bits of a point
    });
}

} // namespace
