#pragma once

// Object.Type: the rows of DevTypes.db that the code itself names.
namespace model {

// Loop devices and circuits.
inline constexpr int kManualStationType = 3;
inline constexpr int kHeatDetectorType = 4;
inline constexpr int kWaterflowType = 5;
inline constexpr int kSupervisoryType = 6;
inline constexpr int kTamperType = 7;
inline constexpr int kMonitorType = 9;
inline constexpr int kSmokeDetectorType = 10;
inline constexpr int kSwitchType = 33;
inline constexpr int kZoneSwitchType = 37;
inline constexpr int kCoDetectorType = 38;
inline constexpr int kDuctDetectorType = 39;
inline constexpr int kAudibleSignalType = 50;
inline constexpr int kVisualSignalType = 53;
inline constexpr int kAudibleVisualType = 54;
inline constexpr int kCommonAlarmType = 55;
inline constexpr int kLedType = 70;
inline constexpr int kRelayType = 71;

// The logic objects on the pseudo cards of panel 0.
inline constexpr int kAndGroupType = 100;
inline constexpr int kMatrixGroupType = 101;
inline constexpr int kServiceGroupType = 102;
inline constexpr int kOutputGroupType = 103;
inline constexpr int kTimeControlType = 104;
inline constexpr int kAlarmZoneType = 105;
inline constexpr int kSupervisoryZoneType = 106;
inline constexpr int kMonitorZoneType = 107;

// The object at address 0 of a card that stands for the card itself: on
// cards 0 and 16..22 of panel 0 it is a placeholder.
inline constexpr int kCardObjectType = 200;

} // namespace model
