/*
 * The codes a logic object's command rows hold, as an unscoped enum whose names convert to int;
 * the numbering skips 10 to 12 and 25 to 28, so the codes are not one continuous range.
 */
#pragma once

// ObjectCmd.Command: the rows of Command.db.
namespace model {

enum CommandCode : int {
    kActivateCommand = 1,
    kDeactivateCommand = 2,
    kGaInhibitCommand = 3,
    kEvacuateCommand = 4,
    kDelayCommand = 5,
    kLedOnCommand = 6,
    kLedFastFlashCommand = 7,
    kLedSlowFlashCommand = 8,
    kResetCommand = 9,
    kForceTroubleCommand = 13,
    kAlternateRoutingCommand = 14,
    kLampTestCommand = 15,
    kDialerStringCommand = 16,
    kMarchTimeCommand = 17,
    kTemporalCommand = 18,
    kCaliforniaCommand = 19,
    kAlternateSensitivityCommand = 20,
    kDisableCommand = 21,
    kEnableCommand = 22,
    kTestCommand = 23,
    kCancelDelayCommand = 24,
    kSetTimeCommand = 29,
};

} // namespace model
