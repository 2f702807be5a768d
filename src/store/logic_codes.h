#pragma once

// Codes of the logic tables that the store, the validation, the image build
// and the project generator share.
namespace store {

// Cards of panel 0 that hold the system's logic objects.
constexpr int kSwitchCard = 16;
constexpr int kZoneCard = 17;
constexpr int kAndCard = 18;
constexpr int kMatrixCard = 19;
constexpr int kServiceCard = 20;
constexpr int kTimeCard = 21;
constexpr int kOutputZoneCard = 22;

// Command numbers of ObjectCmd.db (rows of Command.db).
enum CommandCode : int {
    kActivate = 1,
    kDeactivate = 2,
    kGaInhibit = 3,
    kEvacuate = 4,
    kDelay = 5,
    kLedOn = 6,
    kLedFastFlash = 7,
    kLedSlowFlash = 8,
    kReset = 9,
    kForceTrouble = 13,
    kAlternateRouting = 14,
    kLampTest = 15,
    kDialerString = 16,
    kMarchTime = 17,
    kTemporal = 18,
    kCalifornia = 19,
    kAlternateSensitivity = 20,
    kDisable = 21,
    kEnable = 22,
    kTest = 23,
    kCancelDelay = 24,
    kSetTime = 29,
};

} // namespace store
