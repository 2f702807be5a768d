// Consistency of the shipped loop lookup tables (Tessara and ADC devices, loop
// card diagnostics) with each other, with the device types and with what the
// loop editors, the card tables and the diagnostics read from them.
#include "store/shipped.h"

#include "db/query.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const kStatic = "Tivel_Static";

// One row with every field read by its type: numbers and logicals as integers,
// text and memos as strings.
struct Rec {
    std::map<std::string, long long> num;
    std::map<std::string, std::string> text;
    std::set<std::string> nulls;

    int operator[](const std::string& f) const { return int(num.at(f)); }
    bool flag(const std::string& f) const { return num.at(f) != 0; }
    const std::string& str(const std::string& f) const { return text.at(f); }
};

std::vector<Rec> load(const std::string& table, const std::string& alias = kStatic)
{
    auto t = shipped::table(alias, table);
    std::vector<Rec> out;
    for (t->first(); !t->eof(); t->next()) {
        Rec r;
        for (const auto& f : t->fields()) {
            auto field = t->field(f.name);
            if (field.isNull())
                r.nulls.insert(f.name);
            if (f.type == db::FieldType::Logical)
                r.num[f.name] = field.asBoolean() ? 1 : 0;
            else if (f.isNumeric())
                r.num[f.name] = field.asInt64();
            else
                r.text[f.name] = field.asString();
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::set<int> column(const std::vector<Rec>& rows, const std::string& f)
{
    std::set<int> s;
    for (const auto& r : rows)
        s.insert(r[f]);
    return s;
}

std::vector<int> distinct(const std::string& sql, const db::Args& args = {})
{
    auto q = shipped::session().query(kStatic, sql, args);
    std::vector<int> out;
    for (q->first(); !q->eof(); q->next())
        out.push_back(q->field(0).asInteger());
    return out;
}

// Indexes 'from', from + 1, ... without a hole: the editors turn a list position
// into the Index by adding a constant.
void expectContiguous(const std::set<int>& idx, int from, const std::string& table)
{
    ASSERT_FALSE(idx.empty()) << table;
    EXPECT_EQ(*idx.begin(), from) << table;
    EXPECT_EQ(*idx.rbegin(), from + int(idx.size()) - 1) << table << " has a gap in its Index values";
}

void expectUniqueDescriptions(const std::vector<Rec>& rows, const std::string& table,
                              const std::string& field = "Description")
{
    std::set<std::string> seen;
    for (const auto& r : rows) {
        EXPECT_FALSE(r.str(field).empty()) << table << " Index " << r["Index"];
        EXPECT_TRUE(seen.insert(r.str(field)).second)
            << table << ": \"" << r.str(field) << "\" twice; names are turned back into their Index";
    }
}

const std::vector<std::string> kLoopTables = {
    "VexaModels", "VexaBases", "Sensy", "Verify", "PreAlarm", "Personality", "XCheck", "XCheck2",
    "VexaStatusBits", "VexaTroubleBits", "MapErrors", "DalvoModels", "DalvoPreAlarm", "DalvoSensy",
    "DalvoXCheck"};

// ---------------------------------------------------------------- catalogue

TEST(LoopLookupCatalogue, TranslatedColumnsAreTheOnesTheLanguageChangeRewrites)
{
    struct Case {
        const char* table;
        std::vector<std::string> translated;
    };
    const std::vector<Case> cases = {
        {"VexaModels", {"Description"}},     {"VexaBases", {"Description"}},
        {"Sensy", {"Description"}},          {"Verify", {"Description"}},
        {"PreAlarm", {"Description"}},       {"Personality", {"Description"}},
        {"MapErrors", {"Description"}},      {"VexaStatusBits", {"Description"}},
        {"VexaTroubleBits", {"Description"}}, {"DalvoModels", {"Description"}},
        {"DalvoPreAlarm", {"Description"}},  {"DalvoSensy", {"Description"}},
        {"XCheck", {}},                      {"XCheck2", {}},
        {"DalvoXCheck", {}},
    };
    for (const auto& c : cases) {
        const auto* e = store::Catalogue::builtIn().find(c.table, store::Place::Static);
        ASSERT_NE(e, nullptr) << c.table;
        EXPECT_EQ(e->translated, c.translated) << c.table;
    }
}

TEST(LoopLookupCatalogue, TranslatedTablesShipAnIdenticalEnglishMaster)
{
    for (const auto& name : kLoopTables) {
        const auto* e = store::Catalogue::builtIn().find(name, store::Place::Static);
        ASSERT_NE(e, nullptr) << name;
        if (!e->hasMaster())
            continue;
        auto stat = load(name);
        auto master = load(name, "Tivel_Lookups");
        ASSERT_EQ(stat.size(), master.size()) << name;
        for (size_t i = 0; i < stat.size(); ++i) {
            EXPECT_EQ(stat[i].num, master[i].num) << name << " row " << i;
            EXPECT_EQ(stat[i].text, master[i].text) << name << " row " << i;
        }
    }
}

// ---------------------------------------------------------------- Tessara models and cross-checks

class TessaraLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        models = load("VexaModels");
        for (const auto& m : models)
            byIndex[m["Index"]] = m;
        xcheck = load("XCheck");
        xcheck2 = load("XCheck2");
    }
    bool isSensor(int model) const { return byIndex.at(model).flag("IsSensor"); }

    std::vector<Rec> models, xcheck, xcheck2;
    std::map<int, Rec> byIndex;
};

TEST_F(TessaraLookups, CrossCheckRowsNameKnownModelsAndPersonalities)
{
    auto personalities = column(load("Personality"), "Index");
    for (const auto* rows : {&xcheck, &xcheck2}) {
        ASSERT_FALSE(rows->empty());
        for (const auto& r : *rows) {
            ASSERT_TRUE(byIndex.count(r["Model"])) << "model " << r["Model"] << " is not in VexaModels";
            EXPECT_TRUE(personalities.count(r["Personality"]))
                << "personality " << r["Personality"] << " is not in Personality";
            EXPECT_TRUE(r.nulls.empty()) << "model " << r["Model"] << " row has a blank field";
            if (isSensor(r["Model"])) {
                // Detectors are looked up with personality 0 and never take two addresses.
                EXPECT_EQ(r["Personality"], 0) << "detector model " << r["Model"];
                EXPECT_EQ(r["DualKey"], 0) << "detector model " << r["Model"];
            } else {
                EXPECT_NE(r["Personality"], 0) << "module model " << r["Model"];
            }
        }
    }
    for (const auto& r : xcheck2)
        EXPECT_FALSE(isSensor(r["Model"])) << "XCheck2 lists detector model " << r["Model"];
}

TEST_F(TessaraLookups, DeviceTypesUsedExistInDevTypes)
{
    auto types = column(load("DevTypes"), "VornIndex");
    if (types.empty())
        GTEST_SKIP() << "DevTypes ships no rows yet";
    for (const auto& [table, field] : std::vector<std::pair<std::string, std::string>>{
             {"XCheck", "Device"}, {"XCheck2", "Device"}, {"DalvoXCheck", "DeviceType"}}) {
        for (int t : column(load(table), field))
            EXPECT_TRUE(types.count(t)) << table << " uses device type " << t << ", missing from DevTypes";
    }

    // A personality is either an input or an output: every type it allows must agree.
    std::map<int, bool> isOutput;
    for (const auto& d : load("DevTypes"))
        isOutput[d["VornIndex"]] = d.flag("IsOutput");
    for (const auto* rows : {&xcheck, &xcheck2}) {
        std::map<std::pair<int, int>, std::set<bool>> kinds;
        for (const auto& r : *rows)
            if (isOutput.count(r["Device"]))
                kinds[{r["Model"], r["Personality"]}].insert(isOutput[r["Device"]]);
        for (const auto& [key, k] : kinds)
            EXPECT_EQ(k.size(), 1u) << "model " << key.first << " personality " << key.second
                                    << " mixes input and output device types";
    }
}

// Accepting a found module falls back to "Model = m and DefPersForModel and
// DefTypeForPersonality", and to "Model = m and Personality = p and
// DefTypeForPersonality": each must find exactly one row. The second half does
// the same with DualKey in place of Model.
TEST_F(TessaraLookups, EveryModelAndPersonalityHasExactlyOneDefault)
{
    struct Set {
        const char* name;
        const std::vector<Rec>* rows;
        const char* owner;
    };
    for (const auto& s : {Set{"XCheck", &xcheck, "Model"}, Set{"XCheck2", &xcheck2, "DualKey"}}) {
        std::map<int, int> modelDefaults;
        std::map<std::pair<int, int>, int> typeDefaults;
        for (const auto& r : *s.rows) {
            modelDefaults[r[s.owner]] += r.flag("DefPersForModel") && r.flag("DefTypeForPersonality");
            typeDefaults[{r[s.owner], r["Personality"]}] += r.flag("DefTypeForPersonality");
            // The properties dialog takes the first "DefPersForModel" row as it comes.
            EXPECT_FALSE(r.flag("DefPersForModel") && !r.flag("DefTypeForPersonality"))
                << s.name << " " << s.owner << " " << r[s.owner] << ": default personality row is not "
                << "the personality's default type";
        }
        for (const auto& [owner, n] : modelDefaults)
            EXPECT_EQ(n, 1) << s.name << " " << s.owner << " " << owner << " default personality rows";
        for (const auto& [key, n] : typeDefaults)
            EXPECT_EQ(n, 1) << s.name << " " << s.owner << " " << key.first << " personality " << key.second
                            << " default type rows";
    }
}

// The module add panel: device types from "model above 5 and not 12", then the
// models of a type without 5, 12 and 38, then the personalities of both.
TEST_F(TessaraLookups, ModuleListsOfferOnlyModulesWithAChoiceAtEveryStep)
{
    std::set<int> offered;
    auto devices = distinct("select distinct Device from xcheck where Model > %d and Model <> %d", {5, 12});
    ASSERT_FALSE(devices.empty());
    for (int d : devices) {
        auto ms = distinct("select distinct model from xcheck where Device = %d and model > %d and model <> %d "
                           "and Model <> %d",
                           {d, 5, 12, 38});
        EXPECT_FALSE(ms.empty()) << "device type " << d << " is offered for modules but no module model has it";
        for (int m : ms) {
            EXPECT_FALSE(isSensor(m)) << "detector model " << m << " offered as a module";
            EXPECT_FALSE(distinct("select distinct Personality from xcheck where Device = %d and Model = %d", {d, m})
                             .empty());
            offered.insert(m);
        }
    }
    for (const auto& m : models) {
        if (m.flag("IsSensor")) {
            EXPECT_FALSE(distinct("select distinct Device from xcheck where Model = %d", {m["Index"]}).empty())
                << "detector model " << m["Index"] << " has no device type";
        } else {
            EXPECT_TRUE(offered.count(m["Index"])) << "module model " << m["Index"] << " cannot be added";
        }
    }
}

// The editor gives a new detector a fixed type by model, and accepting a found
// detector falls back to the same type: it must be allowed and be the default.
TEST_F(TessaraLookups, NewDetectorTypeIsAllowedAndTheDefault)
{
    auto newDetectorType = [](int model) {
        if (model <= 3 || model == 38)
            return 10;
        if (model == 12)
            return 39;
        return 4;
    };
    for (const auto& m : models) {
        if (!m.flag("IsSensor"))
            continue;
        const int model = m["Index"];
        EXPECT_TRUE(model <= 5 || model == 12 || model == 38)
            << "detector model " << model << " has no settings rule in the detector editor";
        bool found = false;
        for (const auto& r : xcheck) {
            if (r["Model"] != model || r["Device"] != newDetectorType(model))
                continue;
            found = true;
            EXPECT_TRUE(r.flag("DefTypeForPersonality") && r.flag("DefPersForModel")) << "detector model " << model;
        }
        EXPECT_TRUE(found) << "detector model " << model << " does not allow type " << newDetectorType(model);
    }
}

TEST_F(TessaraLookups, DualModulesAreConsistentAcrossTheTables)
{
    std::map<int, std::set<int>> keysOfModel;
    std::map<int, std::set<int>> modelsOfKey;
    for (const auto& r : xcheck) {
        keysOfModel[r["Model"]].insert(r["DualKey"]);
        if (r["DualKey"] != 0)
            modelsOfKey[r["DualKey"]].insert(r["Model"]);
    }
    for (const auto& [model, keys] : keysOfModel) {
        ASSERT_EQ(keys.size(), 1u) << "model " << model << " is dual for some personalities only";
        const bool dual = *keys.begin() != 0;
        EXPECT_EQ(byIndex.at(model)["AddressesUsed"], dual ? 2 : 1) << "model " << model;
    }
    for (const auto& [key, ms] : modelsOfKey)
        EXPECT_EQ(ms.size(), 1u) << "DualKey " << key << " shared by several models";

    std::set<int> secondHalfKeys;
    for (const auto& r : xcheck2) {
        ASSERT_TRUE(modelsOfKey.count(r["DualKey"])) << "XCheck2 DualKey " << r["DualKey"] << " unused in XCheck";
        EXPECT_EQ(r["Model"], *modelsOfKey[r["DualKey"]].begin()) << "XCheck2 DualKey " << r["DualKey"];
        secondHalfKeys.insert(r["DualKey"]);
    }
    for (const auto& [key, ms] : modelsOfKey)
        EXPECT_TRUE(secondHalfKeys.count(key)) << "dual model " << *ms.begin() << " has no second half in XCheck2";

    // The add panel halves the quantity for these models without reading the tables.
    const std::set<int> kTwoAddressModels = {7, 9, 11, 22, 23, 24, 25, 29, 33, 36};
    std::set<int> twoAddress;
    for (const auto& m : models)
        if (m["AddressesUsed"] == 2)
            twoAddress.insert(m["Index"]);
    EXPECT_EQ(twoAddress, kTwoAddressModels);
}

TEST_F(TessaraLookups, ModelsAreIdentifiedByFamilyAndHardwareType)
{
    std::set<std::pair<int, int>> seen;
    for (const auto& m : models) {
        const int model = m["Index"];
        EXPECT_TRUE(m.nulls.empty()) << "model " << model << " has a blank field";
        // Two serial digits and six bits in the card's serial form.
        EXPECT_GE(m["Family"], 0) << model;
        EXPECT_LE(m["Family"], 63) << model;
        // One byte per device; 255 marks a device whose type is not known yet.
        EXPECT_GE(m["HWType"], 0) << model;
        EXPECT_LT(m["HWType"], 255) << model;
        EXPECT_TRUE(seen.insert({m["Family"], m["HWType"]}).second)
            << "model " << model << " shares family and hardware type with another model";
    }
    expectUniqueDescriptions(models, "VexaModels");
    expectUniqueDescriptions(load("Personality"), "Personality");
    for (int p : column(load("Personality"), "Index"))
        EXPECT_TRUE(p >= 0 && p <= 255) << "personality " << p << " does not fit the card's byte";
}

TEST_F(TessaraLookups, DetectorSettingsFitTheCardFields)
{
    // Sensitivity: list position + 1, three bits.
    auto sensy = load("Sensy");
    auto sIdx = column(sensy, "Index");
    expectContiguous(sIdx, 1, "Sensy");
    EXPECT_LE(*sIdx.rbegin(), 7);
    expectUniqueDescriptions(sensy, "Sensy");

    // Verification: list position, four bits, found values above 12 are taken as 12.
    auto verify = load("Verify");
    auto vIdx = column(verify, "Index");
    expectContiguous(vIdx, 0, "Verify");
    EXPECT_EQ(*vIdx.rbegin(), 12);
    expectUniqueDescriptions(verify, "Verify");

    // Pre-alarm: list position, five bits; models 0 and 3 offer "Index > 9 or
    // Index = 0" and add 9 to a non-zero position.
    auto pre = load("PreAlarm");
    auto pIdx = column(pre, "Index");
    expectContiguous(pIdx, 0, "PreAlarm");
    EXPECT_LE(*pIdx.rbegin(), 31);
    EXPECT_GT(*pIdx.rbegin(), 9) << "no pre-alarm level for models 0 and 3";
    expectUniqueDescriptions(pre, "PreAlarm");
    int position = 0;
    for (int i : pIdx)
        if (i > 9 || i == 0) {
            EXPECT_EQ(i, position == 0 ? 0 : position + 9);
            ++position;
        }

    // Base: list position; its value is the serial flag (two top bits of the family byte).
    auto bases = load("VexaBases");
    expectContiguous(column(bases, "Index"), 0, "VexaBases");
    expectUniqueDescriptions(bases, "VexaBases");
    for (const auto& b : bases) {
        EXPECT_LE(b["Index"], 3);
        EXPECT_EQ(b["OrValue"], b["Index"] << 6) << "base " << b["Index"];
    }
}

// ---------------------------------------------------------------- diagnostics

TEST(TessaraDiagnostics, StatusBitsAddressTheRecordAndItsLoops)
{
    auto bits = load("VexaStatusBits");
    ASSERT_FALSE(bits.empty());
    std::map<std::string, std::map<int, int>> perLoop; // description -> loop -> rows
    for (const auto& b : bits) {
        EXPECT_TRUE(b.nulls.empty()) << "byte " << b["ByteIndex"] << " bit " << b["BitIndex"];
        EXPECT_LT(b["ByteIndex"], 32);
        EXPECT_LT(b["BitIndex"], 8);
        EXPECT_FALSE(b.str("Description").empty());
        int loops = 0, loop = 0;
        for (int l = 1; l <= 4; ++l)
            if (b.flag("Loop" + std::to_string(l))) {
                ++loops;
                loop = l;
            }
        EXPECT_GE(loops, 1) << "byte " << b["ByteIndex"] << " bit " << b["BitIndex"] << " concerns no loop";
        if (loops == 1)
            ++perLoop[b.str("Description")][loop];
    }
    // A loop condition has one bit for each of the four loops.
    for (const auto& [desc, loops] : perLoop) {
        EXPECT_EQ(loops.size(), 4u) << desc;
        for (const auto& [loop, n] : loops)
            EXPECT_EQ(n, 1) << desc << " loop " << loop;
    }
}

TEST(TessaraDiagnostics, TroubleBitsNameEveryBitOfBothKinds)
{
    std::map<int, std::set<int>> bitsOf;
    for (const auto& t : load("VexaTroubleBits")) {
        EXPECT_TRUE(t["ModelKey"] == 0 || t["ModelKey"] == 1) << t["ModelKey"];
        EXPECT_FALSE(t.str("Description").empty()) << t["ModelKey"] << "/" << t["Bit"];
        bitsOf[t["ModelKey"]].insert(t["Bit"]);
    }
    for (int kind : {0, 1}) {
        ASSERT_EQ(bitsOf[kind].size(), 32u) << "kind " << kind;
        EXPECT_EQ(*bitsOf[kind].begin(), 0);
        EXPECT_EQ(*bitsOf[kind].rbegin(), 31);
    }
}

TEST(TessaraDiagnostics, MapErrorsHaveDescriptionAndTip)
{
    auto errors = load("MapErrors");
    ASSERT_FALSE(errors.empty());
    for (const auto& e : errors) {
        EXPECT_TRUE(e["Index"] >= 0 && e["Index"] <= 255) << "error codes are one byte";
        EXPECT_FALSE(e.str("Description").empty()) << "map error " << e["Index"];
        EXPECT_FALSE(e.str("Tip").empty()) << "map error " << e["Index"];
    }
}

// A language change clears every tip and copies the memo of (language, 0,
// Index): without an English memo the tip would be lost on switching back.
TEST(TessaraDiagnostics, MapErrorTipsSurviveALanguageChange)
{
    std::set<int> englishTips, anyTips;
    for (const auto& m : load("Memos")) {
        if (m["Kind"] != 0)
            continue;
        anyTips.insert(m["Index"]);
        if (m["Language"] == 0)
            englishTips.insert(m["Index"]);
    }
    if (anyTips.empty())
        GTEST_SKIP() << "Memos ships no map error tips yet";
    for (int i : column(load("MapErrors"), "Index"))
        EXPECT_TRUE(englishTips.count(i)) << "map error " << i << " has no English tip in Memos";
}

// ---------------------------------------------------------------- ADC

TEST(AdcLookups, ModelsAndCrossCheckAgree)
{
    auto models = load("DalvoModels");
    auto xcheck = load("DalvoXCheck");
    ASSERT_FALSE(models.empty());
    std::set<std::tuple<int, int, int>> codes;
    std::map<int, std::set<int>> typesOf;
    for (const auto& x : xcheck)
        typesOf[x["Model"]].insert(x["DeviceType"]);
    for (const auto& m : models) {
        const int model = m["Index"];
        EXPECT_TRUE(m.nulls.empty()) << "model " << model;
        for (const char* g : {"Group1", "Group2", "Group3"})
            EXPECT_TRUE(m[g] >= 0 && m[g] <= 7) << "model " << model << " " << g << " has three bits";
        // A retrieved device word is turned back into its model by the three groups;
        // an empty word (all zero) must not name a model.
        EXPECT_FALSE(m["Group1"] == 0 && m["Group2"] == 0 && m["Group3"] == 0) << "model " << model;
        EXPECT_TRUE(codes.insert({m["Group1"], m["Group2"], m["Group3"]}).second)
            << "model " << model << " shares its group code";
        EXPECT_FALSE(typesOf[model].empty()) << "model " << model << " allows no device type";
        if (model >= 50) { // sensors: the editor's fixed type must be allowed
            EXPECT_TRUE(typesOf[model].count(model == 52 ? 4 : 10)) << "sensor model " << model;
        }
    }
    expectUniqueDescriptions(models, "DalvoModels");
    auto known = column(models, "Index");
    for (const auto& [model, types] : typesOf)
        EXPECT_TRUE(known.count(model)) << "DalvoXCheck model " << model << " is not in DalvoModels";
}

TEST(AdcLookups, SensitivityAndPreAlarmFitTheDeviceWord)
{
    auto sensy = load("DalvoSensy");
    auto idx = column(sensy, "Index");
    // The editor offers 0..3 to smoke and 4..7 to heat sensors.
    expectContiguous(idx, 0, "DalvoSensy");
    EXPECT_EQ(*idx.rbegin(), 7);
    expectUniqueDescriptions(sensy, "DalvoSensy");
    std::set<int> ccu;
    for (const auto& s : sensy) {
        EXPECT_TRUE(s["CCUIndex"] >= 0 && s["CCUIndex"] <= 3) << "DalvoSensy " << s["Index"] << " has two bits";
        ccu.insert(s["CCUIndex"]);
    }
    // A retrieved sensitivity is looked up by its two-bit value.
    EXPECT_EQ(ccu, (std::set<int>{0, 1, 2, 3}));

    auto pre = load("DalvoPreAlarm");
    expectContiguous(column(pre, "Index"), 0, "DalvoPreAlarm");
    for (const auto& p : pre)
        EXPECT_LE(p["Index"], 3) << "pre-alarm has two bits";
}

} // namespace
