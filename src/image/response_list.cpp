/*
 * Turns the command rows of one object's responses into image command blocks. CreateCommand picks
 * a TCommand class by command code and compatibility level. Each class's Load reads one or more
 * rows from a given index, setting RowsConsumed and Size, and its Write emits the bytes, ending
 * with that Size word. TResponseList::Load walks the rows of every response, advancing by
 * RowsConsumed. Write then lays out a mask word, one offset slot per non-empty response and the
 * blocks themselves. Load must come before Mask or Write, which read only what Load kept.
 */
#include "image/response_list.h"

#include "image/layout/dialer_command.h"

#include "model/command_codes.h"

#include <stdexcept>

namespace image {

namespace {

// The word that closes each response block.
constexpr unsigned kBlockEnd = 0xFFFF;
// The largest value a 16-bit word holds, the limit for both slot distances and block word counts.
constexpr unsigned kMaxWord = 0xFFFF;

// From this compatibility level on the panel takes multi-target activate commands.
constexpr int kPackedCompLevel = 3;

} // namespace

// These eight codes all map to the relay activate classes, and OutputState gives each its state
// byte.
bool IsActivateCommand(int command)
{
    switch (command) {
    case model::kActivateCommand:
    case model::kDeactivateCommand:
    case model::kLedOnCommand:
    case model::kLedFastFlashCommand:
    case model::kLedSlowFlashCommand:
    case model::kMarchTimeCommand:
    case model::kTemporalCommand:
    case model::kCaliforniaCommand:
        return true;
    default:
        return false;
    }
}

// E.g. a temporal row becomes state 3 and a march time row state 2.
int OutputState(int command)
{
    switch (command) {
    case model::kActivateCommand:
    case model::kLedOnCommand:
        return 1;
    case model::kLedFastFlashCommand:
    case model::kTemporalCommand:
        return 3;
    case model::kLedSlowFlashCommand:
    case model::kMarchTimeCommand:
        return 2;
    case model::kCaliforniaCommand:
        return 4;
    default: // deactivate, and anything else
        return 0;
    }
}

// Returns null for any unlisted code, and TResponseList::Load counts such rows as skipped. At
// compatibility level 3 or above, activate codes get the packed class that can take several rows.
std::unique_ptr<TCommand> CreateCommand(TObjectRecordsData& data, int command, int compLevel)
{
    if (IsActivateCommand(command)) {
        if (compLevel >= kPackedCompLevel)
            return std::make_unique<TActivatePackedRelayCommand>(data);
        return std::make_unique<TActivateRelayCommand>(data);
    }
    switch (command) {
    case model::kGaInhibitCommand:
    case model::kEvacuateCommand:
    case model::kResetCommand:
    case model::kForceTroubleCommand:
    case model::kAlternateRoutingCommand:
    case model::kAlternateSensitivityCommand:
        return std::make_unique<TRouteCommand>(data);
    case model::kDelayCommand:
        return std::make_unique<TDelayCommand>(data);
    case model::kLampTestCommand:
    case model::kCancelDelayCommand:
        return std::make_unique<TNoParamCommand>(data);
    case model::kDialerStringCommand:
        return std::make_unique<TDialerCommand>(data);
    case model::kDisableCommand:
    case model::kEnableCommand:
        return std::make_unique<TEnableDisableCommand>(data);
    case model::kTestCommand:
        return std::make_unique<TTestCommand>(data);
    case model::kSetTimeCommand:
        return std::make_unique<TSetTimeCommand>(data);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------

void TCommand::Load(const std::vector<TCommandRow>&, std::size_t)
{
    // The default takes one row and leaves Size as it is.
    RowsConsumed = 1;
}

// group_ is overwritten by each added row, so in a packed command the last target's row decides
// the group byte.
void TActivateRelayCommand::addTarget(const TCommandRow& row)
{
    targets_.push_back({row.device, row.priority, OutputState(row.command)});
    group_ = row.group != 0;
}

void TActivateRelayCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    cmdPanel_ = row.cmdPanel;
    cmdCard_ = row.cmdCard;
    targets_.clear();
    addTarget(row);
    RowsConsumed = 1;
    // Size counts the words Write emits before its trailing Size word: two header words, the count
    // word and two per target. One target gives 5.
    Size = 2 * static_cast<int>(targets_.size()) + 3;
}

void TActivatePackedRelayCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& first = rows.at(index);
    cmdPanel_ = first.cmdPanel;
    cmdCard_ = first.cmdCard;
    targets_.clear();
    // E.g. from index 4, three activate rows with the same priority, panel and card, followed by a
    // reset row: i stops at 7, RowsConsumed is 3 and Size is 9. The kMaxTargets limit can also
    // stop the loop earlier.
    std::size_t i = index;
    // A row that does not fit is left for the response walk to take next. A
    // row of another command class never joins: it would lose its own command
    // and switch its target off instead.
    while (i < rows.size() && targets_.size() < kMaxTargets) {
        const TCommandRow& row = rows[i];
        // The first row always joins, since the checks apply only to rows after index.
        if (i > index && (row.cmdPriority != first.cmdPriority || row.cmdPanel != first.cmdPanel ||
                          row.cmdCard != first.cmdCard || !IsActivateCommand(row.command)))
            break;
        addTarget(row);
        ++i;
    }
    RowsConsumed = static_cast<int>(i - index);
    Size = 2 * static_cast<int>(targets_.size()) + 3;
}

void TActivateRelayCommand::Write(ByteStream& stream)
{
    stream.u8(1);
    stream.u8(group_ ? 1 : 0);
    stream.u8(static_cast<unsigned>(cmdPanel_));
    stream.u8(static_cast<unsigned>(cmdCard_));
    stream.u16(static_cast<unsigned>(targets_.size()));
    for (const Target& t : targets_) {
        stream.u16(static_cast<unsigned>(t.device));
        stream.u8(static_cast<unsigned>(t.priority));
        stream.u8(static_cast<unsigned>(t.outputState));
    }
    stream.u16(static_cast<unsigned>(Size));
}

void TRouteCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    // Any code other than these six is a logic error, because CreateCommand sends only these codes
    // here.
    switch (row.command) {
    case model::kGaInhibitCommand: opcode_ = 26; break;
    case model::kEvacuateCommand: opcode_ = 32; break;
    case model::kResetCommand: opcode_ = 20; break;
    case model::kForceTroubleCommand: opcode_ = 33; break;
    case model::kAlternateRoutingCommand: opcode_ = 11; break;
    case model::kAlternateSensitivityCommand: opcode_ = 34; break;
    default: throw std::logic_error("TRouteCommand: not a routing command");
    }
    // RouteMask is asked with the row's route and owner, and Write keeps only the mask's low 16
    // bits.
    mask_ = data_.RouteMask(row.route, row.owner);
    RowsConsumed = 1;
    // Size 2 covers the 0x01 and opcode bytes plus the mask word, the words before the trailing
    // Size word.
    Size = 2;
}

void TRouteCommand::Write(ByteStream& stream)
{
    stream.u8(1);
    stream.u8(static_cast<unsigned>(opcode_));
    stream.u16(mask_ & 0xFFFF);
    stream.u16(static_cast<unsigned>(Size));
}

void TDelayCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    // delayType 1 gives 0x55, 2 gives 0x95, and any other value gives 0x15.
    kind_ = row.delayType == 1 ? 0x55 : row.delayType == 2 ? 0x95 : 0x15;
    delay_ = static_cast<std::uint32_t>(row.delay);
    RowsConsumed = 1;
    // The delay is a 32-bit value, so Size 3 covers the two leading bytes plus two delay words.
    Size = 3;
}

void TDelayCommand::Write(ByteStream& stream)
{
    stream.u8(static_cast<unsigned>(kind_));
    stream.u8(0x1C);
    stream.u32(delay_);
    stream.u16(static_cast<unsigned>(Size));
}

void TNoParamCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    // Lamp test gets opcode 25, and any other code reaching here (cancel delay) gets 44.
    opcode_ = rows.at(index).command == model::kLampTestCommand ? 25 : 44;
    RowsConsumed = 1;
    Size = 1;
}

void TNoParamCommand::Write(ByteStream& stream)
{
    stream.u8(1);
    stream.u8(static_cast<unsigned>(opcode_));
    stream.u16(static_cast<unsigned>(Size));
}

void TDialerCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    namespace C = layout::dialer_command;
    // delayType 1 sends on activation and 2 on restoration; any other value sends on either.
    sendOn_ = static_cast<int>(row.delayType == 1   ? C::kSendOnActivation
                               : row.delayType == 2 ? C::kSendOnRestoration
                                                    : C::kSendOnAny);
    priority_ = data_.DialerPriorityValue(row.priority, row.owner);
    account_ = row.account;
    delay_ = row.delay;
    // The text goes through panelText before its length is taken, and SizeWord derives Size from
    // that converted length.
    string_ = panelText(row.string);
    // The string field is 58 characters wide; the length byte holds more.
    const int length = static_cast<int>(string_.size());
    RowsConsumed = 1;
    Size = static_cast<int>(C::SizeWord(static_cast<std::size_t>(length)));
}

void TDialerCommand::Write(ByteStream& stream)
{
    namespace C = layout::dialer_command;
    using F = C::Field;
    // Each field is placed by seeking to its offset from the command's start, so the order of
    // these writes does not set the layout.
    const std::size_t start = stream.position();
    stream.seek(start + F::kSendOn);
    stream.u8(static_cast<unsigned>(sendOn_));
    stream.seek(start + F::kClass);
    for (unsigned b : C::kClassBytes)
        stream.u8(b);
    stream.seek(start + F::kPriority);
    stream.u8(static_cast<unsigned>(priority_));
    stream.seek(start + F::kAccount);
    stream.u8(static_cast<unsigned>(account_));
    stream.seek(start + F::kDelay);
    stream.u16(static_cast<unsigned>(delay_));
    stream.seek(start + F::kMessageLength);
    stream.u8(static_cast<unsigned>(string_.size()));
    stream.raw(string_);
    // The length byte plus an even number of characters is an odd byte count, and one pad byte
    // restores whole words. E.g. 10 characters make 11 bytes plus the pad, 12 in all.
    if (string_.size() % 2 == 0)
        stream.u8(C::kMessagePad);
    stream.u16(static_cast<unsigned>(Size));
}

void TEnableDisableCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    // Disable gets opcode 18, and enable, the only other code sent here, gets 2.
    opcode_ = row.command == model::kDisableCommand ? 18 : 2;
    cmdPanel_ = row.cmdPanel;
    cmdCard_ = row.cmdCard;
    device_ = row.device;
    RowsConsumed = 1;
    Size = 3;
}

void TEnableDisableCommand::Write(ByteStream& stream)
{
    stream.u8(static_cast<unsigned>(opcode_));
    stream.u8(3);
    stream.u8(static_cast<unsigned>(cmdPanel_));
    stream.u8(static_cast<unsigned>(cmdCard_));
    stream.u16(static_cast<unsigned>(device_));
    stream.u16(static_cast<unsigned>(Size));
}

void TTestCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    device_ = rows.at(index).device;
    RowsConsumed = 1;
    Size = 2;
}

void TTestCommand::Write(ByteStream& stream)
{
    stream.u8(1);
    stream.u8(7);
    stream.u16(static_cast<unsigned>(device_));
    stream.u16(static_cast<unsigned>(Size));
}

void TSetTimeCommand::Load(const std::vector<TCommandRow>& rows, std::size_t index)
{
    const TCommandRow& row = rows.at(index);
    hour_ = row.hour;
    minute_ = row.minute;
    second_ = row.second;
    RowsConsumed = 1;
    Size = 3;
}

void TSetTimeCommand::Write(ByteStream& stream)
{
    // The two fixed bytes lead the hour, minute and second, and the zero byte after the seconds
    // completes the third word before Size.
    stream.u8(65);
    stream.u8(45);
    stream.u8(static_cast<unsigned>(hour_));
    stream.u8(static_cast<unsigned>(minute_));
    stream.u8(static_cast<unsigned>(second_));
    stream.u8(0);
    stream.u16(static_cast<unsigned>(Size));
}

// ---------------------------------------------------------------------------

void TResponseList::Load(const TPoint& owner)
{
    // Every field is reset here, so one list can be loaded again for another owner.
    owner_ = owner;
    skippedRows_ = 0;
    for (int r = 0; r < kResponseCount; ++r) {
        auto& commands = responses_[static_cast<std::size_t>(r)];
        commands.clear();
        const std::vector<TCommandRow>& rows = data_.Commands(owner, r);
        // i advances by RowsConsumed, so rows taken by a packed command are not read again. Each
        // class shown here sets RowsConsumed to at least 1, so the loop always moves on.
        for (std::size_t i = 0; i < rows.size();) {
            auto command = CreateCommand(data_, rows[i].command, data_.CompLevel());
            if (!command) {
                ++skippedRows_;
                ++i;
                continue;
            }
            command->Load(rows, i);
            i += static_cast<std::size_t>(command->RowsConsumed);
            commands.push_back(std::move(command));
        }
    }
}

// Bit r is set for each response with at least one command, e.g. responses 0 and 2 give 0b101.
unsigned TResponseList::Mask() const
{
    unsigned mask = 0;
    for (int r = 0; r < kResponseCount; ++r)
        if (!responses_[static_cast<std::size_t>(r)].empty())
            mask |= 1u << r;
    return mask;
}

void TResponseList::Write(ByteStream& stream)
{
    BuildContext& context = data_.context();
    const auto tooLarge = [&] {
        return std::runtime_error(data_.state().format("The commands of %2.2d:%2.2d:%3.3d are too many for the image.",
                                                       owner_.panel, owner_.card, owner_.address));
    };

    stream.u16(Mask());
    // One slot word per non-empty response is reserved here as zeros and patched once each block's
    // start is known.
    const std::size_t slots = stream.position();
    std::size_t used = 0;
    for (const auto& commands : responses_)
        if (!commands.empty())
            ++used;
    stream.fill(0, 2 * used);

    std::size_t slot = slots;
    for (const auto& commands : responses_) {
        if (commands.empty())
            continue;
        // The distance in words from the slot to its block's count word. E.g. with two non-empty
        // responses and slots at P and P+2, the first block starts at P+4, so the first slot holds
        // 2.
        const std::size_t distance = (stream.position() - slot) / 2;
        if (distance > kMaxWord)
            throw tooLarge();
        stream.putU16At(slot, static_cast<unsigned>(distance));
        slot += 2;

        // The words after the count: the leading 0, the commands and the end mark.
        std::size_t words = 2;
        for (const auto& command : commands)
            words += static_cast<std::size_t>(command->Words());
        if (words > kMaxWord)
            throw tooLarge();
        stream.u16(static_cast<unsigned>(words));
        stream.u16(0);
        for (const auto& command : commands) {
            const std::size_t start = stream.position();
            command->Write(stream);
            // Checks that the bytes written match the command's Words(), the value the block's
            // word count was summed from.
            if (stream.position() - start != 2 * static_cast<std::size_t>(command->Words()))
                throw std::logic_error("command length differs from its Size word");
            // The progress bar moves by the rows each command took, so a packed command counts
            // every row it absorbed.
            context.step(command->RowsConsumed);
        }
        stream.u16(kBlockEnd);
    }
    // Rows no command takes still count on the progress bar.
    if (skippedRows_)
        context.step(skippedRows_);
}

} // namespace image
