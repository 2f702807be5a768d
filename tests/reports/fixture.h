/*
 * Builds the database the report tests read: a scratch directory, a session, a Point table (Id,
 * Zone, Name, keyed by Id) and a ZoneName table (Zone, Label, keyed by Zone). The points and zones
 * tables stay null until build has run.
 */
#pragma once

// Point tables built in a scratch directory for the report tests.

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace reportstest {

struct PointRow {
    int id;
    int zone;
    std::string name;
};

// Members are destroyed in reverse order, so both tables close before the session and the session
// before the scratch directory goes.
struct Fixture {
    TempDir dir;
    db::Session session;
    std::unique_ptr<db::Table> points;
    std::unique_ptr<db::Table> zones;

    std::string where() const { return dir.path().string(); }

    // Point rows are appended in the given order and committed in one transaction; zone labels are
    // posted one at a time. At the end the points table is moved back to its first record.
    void build(const std::vector<PointRow>& rows, const std::vector<std::pair<int, std::string>>& zoneLabels = {})
    {
        db::TableDef p{"Point",
                       {{"Id", db::FieldType::Long, 0},
                        {"Zone", db::FieldType::Long, 0},
                        {"Name", db::FieldType::Text, 80}},
                       {"Id"},
                       {}};
        session.createTable(where(), p);
        db::TableDef z{"ZoneName", {{"Zone", db::FieldType::Long, 0}, {"Label", db::FieldType::Text, 40}}, {"Zone"}, {}};
        session.createTable(where(), z);

        points = std::make_unique<db::Table>(session, where(), "Point");
        points->open();
        {
            db::Transaction tx(points->file());
            for (const PointRow& r : rows) {
                points->append();
                points->field("Id").setInteger(r.id);
                points->field("Zone").setInteger(r.zone);
                points->field("Name").setString(r.name);
                points->post();
            }
            tx.commit();
        }
        zones = std::make_unique<db::Table>(session, where(), "ZoneName");
        zones->open();
        for (const auto& [zone, label] : zoneLabels) {
            zones->append();
            zones->field("Zone").setInteger(zone);
            zones->field("Label").setString(label);
            zones->post();
        }
        points->first();
    }
};

} // namespace reportstest
