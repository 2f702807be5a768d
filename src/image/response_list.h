#pragma once

// An output zone's ten responses compiled into the panel's command lists.
// Each command is an even number of bytes ending with its Size word (its length
// in words, not counting that word).
#include "image/byte_stream.h"
#include "image/object_records_data.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace image {

class TCommand {
public:
    explicit TCommand(TObjectRecordsData& data) : data_(data) {}
    virtual ~TCommand() = default;

    // Reads the command from rows[index]; a command may take further rows
    // (RowsConsumed says how many).
    virtual void Load(const std::vector<TCommandRow>& rows, std::size_t index);
    virtual void Write(ByteStream& stream) = 0;

    // Words in the image, the Size word included.
    int Words() const { return Size + 1; }

    int Size = 0;
    int RowsConsumed = 1;

protected:
    TObjectRecordsData& data_;
};

// Output and LED commands, one target each.
class TActivateRelayCommand : public TCommand {
public:
    struct Target {
        int device = 0;
        int priority = 0;
        int outputState = 0;
    };
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;
    const std::vector<Target>& Targets() const { return targets_; }

    static constexpr std::size_t kMaxTargets = 61;

protected:
    void addTarget(const TCommandRow& row);
    bool group_ = false;
    int cmdPanel_ = 0;
    int cmdCard_ = 0;
    std::vector<Target> targets_;
};

// From compatibility level 3 on, the activate commands of one response that
// follow each other on the same priority class, panel and card share one
// command of up to kMaxTargets targets.
class TActivatePackedRelayCommand : public TActivateRelayCommand {
public:
    using TActivateRelayCommand::TActivateRelayCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
};

class TRouteCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int opcode_ = 0;
    unsigned mask_ = 0;
};

class TDelayCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int kind_ = 0;
    std::uint32_t delay_ = 0;
};

class TNoParamCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int opcode_ = 0;
};

class TDialerCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int sendOn_ = 0;
    int priority_ = 0;
    int account_ = 0;
    int delay_ = 0;
    std::string string_; // panel bytes
};

class TEnableDisableCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int opcode_ = 0;
    int cmdPanel_ = 0;
    int cmdCard_ = 0;
    int device_ = 0;
};

class TTestCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int device_ = 0;
};

class TSetTimeCommand : public TCommand {
public:
    using TCommand::TCommand;
    void Load(const std::vector<TCommandRow>& rows, std::size_t index) override;
    void Write(ByteStream& stream) override;

private:
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;
};

// True for the command numbers of the output and LED commands.
bool IsActivateCommand(int command);
// The target state an activate command asks for.
int OutputState(int command);
// The command class of a command number at a compatibility level; none for
// numbers the panel has no command for (such rows are skipped).
std::unique_ptr<TCommand> CreateCommand(TObjectRecordsData& data, int command, int compLevel);

class TResponseList {
public:
    explicit TResponseList(TObjectRecordsData& data) : data_(data) {}

    // The output zone's commands of responses 0 to 9, in key order.
    void Load(const TPoint& owner);
    // The mask, the slots and the blocks; advances the build's progress by the
    // rows each command consumed.
    void Write(ByteStream& stream);

    const std::vector<std::unique_ptr<TCommand>>& Response(int response) const
    {
        return responses_[static_cast<std::size_t>(response)];
    }
    unsigned Mask() const;

private:
    TObjectRecordsData& data_;
    TPoint owner_;
    std::array<std::vector<std::unique_ptr<TCommand>>, kResponseCount> responses_;
    int skippedRows_ = 0;
};

} // namespace image
