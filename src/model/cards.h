#pragma once

// The codes of the card table and of the logic points.
namespace model {

// Cards.Type (the rows of Cards.db).
inline constexpr int kMainCpuCardType = 0;
inline constexpr int kPowerSupplyCardType = 4;
inline constexpr int kTessaraCardType = 5;
inline constexpr int kZone16CardType = 7; // 16-circuit conventional card
inline constexpr int kDialerCardType = 8;
inline constexpr int kRelayCardType = 10;
inline constexpr int kZone8CardType = 11; // 8-circuit conventional card
inline constexpr int kAdcCardType = 12;
inline constexpr int kEmptyCardType = 240; // an empty card position
inline constexpr int kSystemCardType = 255;

// Fixed card positions (Cards.Card) on a cabinet.
inline constexpr int kDialerSlot = 14;
inline constexpr int kPowerSupplySlot = 15;

// The pseudo cards of panel 0 (Object.Card with Panel 0): the system's own
// points and the logic objects, one card per kind.
inline constexpr int kSystemPseudoCard = 0;
inline constexpr int kSwitchPseudoCard = 16; // switches and annunciator LEDs
inline constexpr int kZonePseudoCard = 17;
inline constexpr int kAndPseudoCard = 18;
inline constexpr int kMatrixPseudoCard = 19;
inline constexpr int kServicePseudoCard = 20;
inline constexpr int kTimePseudoCard = 21;
inline constexpr int kOutputGroupPseudoCard = 22;

} // namespace model
