// Table files a user can do something about: damaged ones, files that are no
// table file at all, a file another program holds, a disk that refuses a write.
// The message names the file and says what to do, never SQLite's own words,
// and a file that fails to open leaves no handle behind.
#include "fixture.h"

#include "db/sqlite.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using db::Error;

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The message of a failure the user can act on: it names the file, carries
// its English format and arguments for translation, and none of SQLite's text.
void expectClearMessage(const Error& e, Error::Kind kind, const std::string& says, const std::string& file = "Object.db")
{
    EXPECT_EQ(int(e.kind()), int(kind)) << e.what();
    const std::string what = e.what();
    EXPECT_NE(what.find(file), std::string::npos) << what;
    EXPECT_NE(what.find(says), std::string::npos) << what;
    EXPECT_EQ(what.find("database"), std::string::npos) << what;
    EXPECT_FALSE(e.englishFormat().empty()) << what;
    EXPECT_NE(e.englishFormat().find("%s"), std::string::npos) << e.englishFormat();
    EXPECT_EQ(e.arguments(), std::vector<std::string>{file}) << what;
    EXPECT_EQ(e.table(), fs::path(file).stem().string()) << what;
}

class DamagedFileTest : public dbtest::TempTables {
protected:
    void SetUp() override
    {
        TempTables::SetUp();
        createObject("Tivel_Work", false);
        // Enough rows for a file of many pages, so that a cut or a spoilt page
        // falls inside the table rather than after it.
        std::vector<db::Args> rows;
        for (int i = 1; i <= 1500; ++i)
            rows.push_back({i, i % 9, i % 16, 100 + i % 7, "Zone " + std::to_string(i), std::string(38, 'x')});
        insert("Tivel_Work", "Object", {"Id", "Panel", "Card", "Type", "Text1", "Text2"}, rows);
        objectFile = session.tablePath("Tivel_Work", "Object");
        good = readBytes(objectFile);
    }

    fs::path objectFile;
    std::string good;
};

// Every way a project reaches a table file: a cursor that opens and reads it,
// a whole-table operation of the session, and a cursor while the session keeps
// its files open.
using Reach = std::function<void(db::Session&)>;

const std::vector<std::pair<const char*, Reach>>& reaches()
{
    static const std::vector<std::pair<const char*, Reach>> list{
        {"cursor",
         [](db::Session& s) {
             db::Table t(s, "Tivel_Work", "Object");
             t.open();
             dbtest::readAll(t);
         }},
        {"row count", [](db::Session& s) { s.rowCount("Tivel_Work", "Object"); }},
        {"kept cursor",
         [](db::Session& s) {
             db::KeepOpen keep(s);
             db::Table t(s, "Tivel_Work", "Object");
             t.open();
             dbtest::readAll(t);
         }},
    };
    return list;
}

TEST_F(DamagedFileTest, EachDamageIsNamedWithWhatToDoAndLeavesNoHandleOpen)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> bytes; // from the good file's bytes
        Error::Kind kind;
        const char* says;
    } cases[] = {
        {"random bytes", [](const std::string&) { return randomBytes(8192, 11); }, Error::Kind::Damaged,
         "is not a table file"},
        {"a text file",
         [](const std::string&) {
             std::string text;
             for (int i = 0; i < 200; ++i)
                 text += "Panel,Card,Address\n1,2," + std::to_string(i) + "\n";
             return text;
         },
         Error::Kind::Damaged, "is not a table file"},
        {"a zeroed header", [](const std::string& g) { return std::string(100, '\0') + g.substr(100); },
         Error::Kind::Damaged, "is not a table file"},
        {"a cut copy", [](const std::string& g) { return g.substr(0, g.size() / 3); }, Error::Kind::Damaged,
         "is damaged"},
        // The first page (the file header and the schema) is sound: the damage
        // shows at the first reading of the rows.
        {"spoilt pages after the first",
         [](const std::string& g) { return g.substr(0, 4096) + randomBytes(g.size() - 4096, 12); },
         Error::Kind::Damaged, "is damaged"},
        // SQLite opens an empty file as a table file without a table.
        {"an empty file", [](const std::string&) { return std::string(); }, Error::Kind::MissingTable,
         "holds no table"},
    };
    ASSERT_GT(good.size(), 3u * 4096u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(objectFile, c.bytes(good));
        for (const auto& [how, reach] : reaches()) {
            SCOPED_TRACE(how);
            db::Session fresh;
            fresh.addAlias("Tivel_Work", objectFile.parent_path());
            try {
                reach(fresh);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                expectClearMessage(e, c.kind, c.says);
                EXPECT_NE(std::string(e.what()).find("open a saved version"), std::string::npos) << e.what();
            }
            // Again and again, through the same session and through new ones:
            // the count of open files stays where it was.
            const int before = openDescriptors();
            for (int i = 0; i < 40; ++i) {
                EXPECT_THROW(reach(fresh), Error);
                db::Session another;
                another.addAlias("Tivel_Work", objectFile.parent_path());
                EXPECT_THROW(reach(another), Error);
            }
            EXPECT_EQ(openDescriptors(), before);
        }
    }
}

// A file that is no table file is also refused where the session replaces or
// copies a table, and the good copy it makes instead is the same as ever.
TEST_F(DamagedFileTest, ACopyFromADamagedTableIsRefusedAndTheTargetKept)
{
    fs::create_directories(objectFile.parent_path().parent_path() / "copy");
    session.addAlias("Tivel_Copy", objectFile.parent_path().parent_path() / "copy");
    session.copyTable("Tivel_Work", "Object", "Tivel_Copy");
    const std::string copied = readBytes(session.tablePath("Tivel_Copy", "Object"));
    writeBytes(objectFile, randomBytes(8192, 13));
    try {
        session.copyTable("Tivel_Work", "Object", "Tivel_Copy");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        expectClearMessage(e, Error::Kind::Damaged, "is not a table file");
    }
    EXPECT_EQ(readBytes(session.tablePath("Tivel_Copy", "Object")), copied);
}

// Failures of a write: the disk is full, the file cannot be written.
TEST_F(DamagedFileTest, WritesTheFileRefusesAreNamedWithWhatToDo)
{
    using db::FieldType;
    create("Tivel_Work", "Binary", {{"Panel", FieldType::Short}, {"Data", FieldType::Blob}}, {"Panel"});
    const struct {
        const char* what;
        std::function<std::string(db::Connection&)> pragma; // makes the next write fail
        Error::Kind kind;
        const char* says;
    } cases[] = {
        // SQLite's own page limit stands for a full disk: the same failure code.
        {"disk full",
         [](db::Connection& c) {
             db::Statement& st = c.cached("PRAGMA page_count");
             st.step();
             const auto pages = st.columnInt(0);
             st.reset();
             return "PRAGMA max_page_count=" + std::to_string(pages);
         },
         Error::Kind::DiskFull, "free some space"},
        {"read-only", [](db::Connection&) { return std::string("PRAGMA query_only=1"); }, Error::Kind::ReadOnly,
         "read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Table t(session, "Tivel_Work", "Binary");
        t.open();
        db::Connection& conn = t.file()->conn();
        conn.exec(c.pragma(conn));
        t.append();
        t["Panel"].setInteger(1);
        t["Data"].setBlob(db::Blob(200000, 0x5A));
        try {
            t.post();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            expectClearMessage(e, c.kind, c.says, "Binary.db");
        }
        t.cancel();
        t.close();
        EXPECT_EQ(session.rowCount("Tivel_Work", "Binary"), 0);
    }
}

// Another program reading the file keeps a write from being committed: the
// write waits its time and then says who is in the way.
TEST_F(DamagedFileTest, AFileAnotherProgramHoldsIsNamedAsInUse)
{
    const int before = openDescriptors();
    {
        // A reading inside a transaction holds the file until the transaction ends.
        db::Connection reader(objectFile, false);
        reader.exec("BEGIN");
        reader.exec("SELECT count(*) FROM Object");

        db::Table t(session, "Tivel_Work", "Object");
        t.open();
        t.append();
        t["Id"].setInteger(90000);
        try {
            t.post();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            expectClearMessage(e, Error::Kind::InUse, "is in use by another program: close it and try again.");
        }
        t.cancel();
    }
    // SQLite closes a file another connection of the process holds locks on
    // only when those locks go; by now every handle is closed.
    EXPECT_EQ(openDescriptors(), before);
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    EXPECT_FALSE(t.find(90000));
}

} // namespace
