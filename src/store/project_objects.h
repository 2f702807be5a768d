#pragma once

#include "store/app_state.h"

namespace db {
class Session;
class Table;
} // namespace db

namespace store {

// The Object rows a project cannot do without: the pseudo points of the
// system, the cabinets and the built-in cards, and the entries each card type
// brings. Every operation edits the row it finds and appends it otherwise, so
// it can run again over a project that already has the points. Work tables are
// read through Tivel_Work, lookups through Tivel_Static.

// Copies the availability flags of the DevTypes row of the object's Type into
// the record being edited (all false when the type has no row) and clears
// Disabled. The record must be in edit or insert mode; nothing is posted.
void SetDeviceTypeFlags(db::Table& object, db::Table& devTypes);
void SetDeviceTypeFlags(db::Table& object);

// The Pseudo rows of card type k in the project's panel language, written to
// (p, c, Address).
void CreatePseudoPoints(db::Session& session, const AppState& state, int cardType, int panel, int card);

// The communications point (n, 0, 5) of cabinet n, also for a cabinet number
// that is not in use.
void CreateCabinetPoint(db::Session& session, const AppState& state, int cabinet);

// The card's own object at address 0 (type 200).
void CreateCardObject(db::Session& session, const AppState& state, int panel, int card);

// The objects and loop rows that a card of type k brings on (p, c).
void CreateCardObjects(db::Session& session, const AppState& state, int cardType, int panel, int card);

// Resets Project's market options from the market's OpConfig block in MarketData.
// Throws when the market has no row or its block is too short.
void ApplyMarketDefaults(db::Session& session, const AppState& state, int market);

// What New does after copying the skeleton: the default market of the brand,
// the system and built-in pseudo points, and the project's brand.
void CreateNewProjectObjects(db::Session& session, const AppState& state, int brand);

} // namespace store
