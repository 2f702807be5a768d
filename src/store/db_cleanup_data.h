#pragma once

#include "store/app_state.h"

namespace db {
class Session;
}
namespace platform {
class Prompter;
}

namespace store {

// Rewrites the logic tables (Object, ObjectCmd, ObjectDev, ObjectOz, Time,
// OutputGroup) as a whole: completes a scratch copy of them in Tivel_Temp for
// the image build, and removes a group, panel or card from the project in
// Tivel_Work together with every row that refers to it. One instance serves one
// operation. Engine errors (a missing table, a key violation) pass through.
class TDBCleanupData {
public:
    static constexpr int kMaxOutputGroups = 250;

    // brand: the installation's brand index; it fixes the annunciator numbering
    // and the cabinet limits.
    TDBCleanupData(db::Session& session, const AppState& state, platform::Prompter& prompter, int brand);

    // Copies the logic tables into Tivel_Temp and adds the switch and LED
    // points, card placeholders, one output zone per commanding object and the
    // dialer's test-call timers. The work tables are only read. Throws
    // std::runtime_error when more than kMaxOutputGroups output zones are needed.
    void PrepareBuildTables();
    // Objects in the scratch copy (after PrepareBuildTables).
    int BuildObjectCount();

    void DeleteZone(int zone);
    void DeleteAndGroup(int group);
    void DeleteMatrix(int matrix);
    void DeleteService(int service);
    void DeleteTimeControl(int timeControl);
    void DeleteOutputZone(int outputZone);

    // True when zone z may be correlated to its switch: the switch has no
    // commands or output links, or the user agreed to delete them.
    bool ConfirmSwitchToZone(int zone);

    void DeletePanelRows(int panel);
    void DeleteCardRows(int panel, int card);
    void TrimCardsToPanelType(int panel, int panelType);
    void TrimAnnunciatorsToPanelType(int panel, int panelType);

    // Object address on panel 0, card 16 of a switch (led 0) or one of its LEDs (1, 2).
    static int SwitchAddress(int brand, int group, int sw, int led);

private:
    void copyLogicTables();
    void addSwitchObjects();
    void addWexelObjects();
    void addCardPlaceholders();
    void allocateOutputGroups();
    void addDialerTestTimers();

    // The sub-steps the group deletions share, for the group (0, card, n).
    void deleteMemberRows(int card, int n);
    void releaseMembers(int card, int n, int groupType);
    void deleteOutputLinks(int panel, int card, int n);
    void deleteCommands(int panel, int card, int n);
    void deleteCommandsAimedAt(int panel, int card, int n);
    void deleteGroup(int card, int n, int groupType, const char* table);
    void deleteRow(const char* table, int card, int n);
    int objectType(int card, int n);

    db::Session& session_;
    const AppState& state_;
    platform::Prompter& prompter_;
    int brand_;
};

} // namespace store
