#pragma once

// The card configuration section: a table of panel-wide words and one entry
// per card position, then the cards' configuration strings, each starting on
// an even offset.
#include <cstddef>

namespace image::layout::card_config {

constexpr std::size_t kDisplayClasses = 0; // 1 byte, see kClass*
constexpr std::size_t kPrinterClasses = 1; // 1 byte, see kClass*
constexpr std::size_t kPorts = 2;          // 2 bytes, see kPort*Shift
constexpr std::size_t kNetwork = 4;        // 2 bytes, see kNetClassBit, kPanelShift
constexpr std::size_t kPanelMask = 6;      // 4 bytes, bit n-1 for panel n of the network
constexpr std::size_t kEntries = 10;       // kEntryCount entries

struct Entry {
    static constexpr std::size_t kType = 0;    // 2 bytes, the card type (the CPU type for CPUs)
    static constexpr std::size_t kAddress = 2; // 4 bytes, the string; 0 without one
    static constexpr std::size_t kSize = 6;
};
constexpr int kEntryCount = 28;
constexpr std::size_t kTableSize = kEntries + kEntryCount * Entry::kSize;

// Entry positions: the CPU, the card positions, the power supply, then one
// per network panel.
constexpr int kCpuEntry = 0;
constexpr int kFirstCard = 1;
constexpr int kLastCard = 14;
constexpr int kNetworkPanelBase = 15; // panel n's entry is kNetworkPanelBase + n
constexpr int kFirstNetworkPanel = 1;
constexpr int kLastNetworkPanel = 12;
constexpr int kMaxPanels = 32; // panels the panel mask holds

// Event classes shown on the display and printed.
constexpr unsigned kClassAlarm = 1;
constexpr unsigned kClassSupervisory = 2;
constexpr unsigned kClassTrouble = 4;
constexpr unsigned kClassMonitor = 8;
constexpr unsigned kAllClasses = 0x0F;

// The ports word: four nibbles.
constexpr unsigned kNibble = 0xF;
constexpr unsigned kPortTypeShift = 12;
constexpr unsigned kPortSpeedShift = 8;
constexpr unsigned kRailSpeedShift = 4;
constexpr unsigned kNetSpeedShift = 0;

// The network word: the network class and this panel's number.
constexpr unsigned kNetClassBit = 15;
constexpr unsigned kPanelShift = 5;
constexpr unsigned kPanelBits = 0x3FF;

constexpr unsigned kStringPad = 0xFF; // makes a string end on an even offset

// The CPU string: the annunciator count, one slot byte per possible
// annunciator, then per annunciator (last first) its type and group and the
// types of its switches, two bits each.
namespace cpu {
constexpr int kMaxAnnunciators = 6;
constexpr unsigned kSlotUsed = 9;
constexpr unsigned kTypeShift = 4; // of the annunciator byte; the group - 1 below
constexpr int kSwitches = 30;
constexpr std::size_t kSwitchTypeBytes = 8;
constexpr unsigned kSwitchTypeBits = 2;
constexpr int kSwitchesPerByte = 4;
} // namespace cpu

// One conventional circuit (zone card input or output, loop card on-board
// output): the first bytes of its TradDevConfig row, byte 1 the activation.
namespace circuit {
constexpr std::size_t kSize = 6;
constexpr std::size_t kActivation = 1;
} // namespace circuit

// The dialer string: header, four receiver numbers, the accounts, then the
// trouble, alarm and program-mode defaults.
namespace dialer {
constexpr std::size_t kSize = 246;
constexpr std::size_t kReceivers = 4;
constexpr std::size_t kReceiverField = 24; // characters, 0-filled
constexpr std::size_t kMaxReceiver = 23;
constexpr int kMaxAccounts = 8;
constexpr std::size_t kAccountNumber = 4; // characters, 0-filled; then the route byte
constexpr std::size_t kAccountSize = 5;   // 0xFF bytes for an unused account
constexpr std::size_t kTroubleField = 30;
constexpr std::size_t kMaxTrouble = 29;
constexpr std::size_t kAlarmField = 29;
constexpr std::size_t kMaxAlarm = 28;
constexpr std::size_t kProgramModeField = 30;
constexpr std::size_t kMaxProgramMode = 29;
constexpr std::size_t kProgramModeBlock = 32; // account, length and field; zeros below level 3
} // namespace dialer

// The ADC loop card string: after its header and two on-board outputs, one
// word per sensor address, then per module address.
namespace adc {
constexpr int kFirstSensor = 1;
constexpr int kLastSensor = 127;
constexpr int kFirstModule = 201;
constexpr int kLastModule = 327;
constexpr std::size_t kTailFill = 9; // 0x7D bytes at the end
} // namespace adc

} // namespace image::layout::card_config
