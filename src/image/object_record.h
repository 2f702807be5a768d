#pragma once

// The record of one logic object in the image's object directory section: the
// object's routes, its messages, the groups and output zones it feeds, and
// what its class adds before and after (a zone's flags and members, an output
// zone's responses).
#include "image/byte_stream.h"
#include "image/object_records_data.h"
#include "image/response_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace image {

// The 32-bit key of a point: 4 bits panel, 5 bits card, 11 bits address, and
// `low` in bits 11..0 (profile and CCU index of an object, event mask shl 8 of
// a member). A point or value outside its field stops the build rather than
// spilling into its neighbour.
std::uint32_t PointKey(const TObjectRecordsData& data, const TPoint& point, unsigned low);
std::uint32_t ObjectKey(const TObjectRecordsData& data, const TPoint& point, int profile, int ccuIndex);
std::uint32_t MemberKey(const TObjectRecordsData& data, const TPoint& point, unsigned eventMask);

// One message text: type 1 (the two lines), 3 (a zone's bell code). The text
// is held in the panel's code page, already made of even length.
class TMessageItem {
public:
    TMessageItem(int type, const std::string& panelBytes);
    int Type() const { return type_; }
    const std::string& Text() const { return text_; }
    int Length() const { return static_cast<int>(text_.size()); }
    // The 2-byte item header (0x8000 on the last item) and the text.
    void Write(ByteStream& stream, bool last) const;

private:
    int type_;
    std::string text_;
};

// The services, zones, AND groups, matrices and output zones an object feeds.
class TLogicList {
public:
    void Load(TObjectRecordsData& data, const TPoint& object);
    void Write(ByteStream& stream) const;
    // The words without the last-entry flag.
    const std::vector<unsigned>& Entries() const { return entries_; }

private:
    std::vector<unsigned> entries_;
};

// The members of a group: a count word and a member key per ObjectDev.db row.
class TMemberList {
public:
    // troubleMask is ORed into every member's event mask (a zone with Trouble set).
    TMemberList(TObjectRecordsData& data, const TPoint& group, unsigned troubleMask = 0);
    virtual ~TMemberList() = default;
    void Write(ByteStream& stream);

protected:
    virtual void WriteMemberExtra(ByteStream&, const TMemberRow&) {}

    TObjectRecordsData& data_;
    TPoint group_;
    unsigned troubleMask_;
};

// A matrix's members carry their position.
class TMatrixMemberList : public TMemberList {
public:
    TMatrixMemberList(TObjectRecordsData& data, const TPoint& group) : TMemberList(data, group) {}

protected:
    void WriteMemberExtra(ByteStream& stream, const TMemberRow& row) override;
};

class TObjectRecord {
public:
    explicit TObjectRecord(TObjectRecordsData& data);
    virtual ~TObjectRecord();

    virtual void SetPoint(int panel, int card, int address);
    // Reads the object's row (and its group's row); the member and logic lists
    // are read when the record is written.
    virtual void Load();
    virtual void Write(ByteStream& stream);

    const TPoint& Point() const { return point_; }
    // The message items in the order they are written.
    std::vector<TMessageItem> MessageItems() const;

protected:
    virtual void WritePrefix(ByteStream&) {}
    virtual void AddMessageItems(std::vector<TMessageItem>& items) const;
    virtual void WriteSuffix(ByteStream&) {}
    void WriteMessages(ByteStream& stream) const;

    TObjectRecordsData& data_;
    TPoint point_;
    int route_ = 0;
    int altRoute_ = 0;
    int outputUsage_ = 0;
    std::string text1_;
    std::string text2_;
};

class TZoneRecord : public TObjectRecord {
public:
    using TObjectRecord::TObjectRecord;
    void Load() override;

protected:
    void WritePrefix(ByteStream& stream) override;
    void AddMessageItems(std::vector<TMessageItem>& items) const override;
    void WriteSuffix(ByteStream& stream) override;

private:
    bool found_ = false;
    TZoneRow zone_;
};

class TAndRecord : public TObjectRecord {
public:
    using TObjectRecord::TObjectRecord;
    void Load() override;

protected:
    void WritePrefix(ByteStream& stream) override;
    void WriteSuffix(ByteStream& stream) override;

private:
    int activationCount_ = 0;
};

class TMatrixRecord : public TObjectRecord {
public:
    using TObjectRecord::TObjectRecord;
    void Load() override;

protected:
    void WritePrefix(ByteStream& stream) override;
    void WriteSuffix(ByteStream& stream) override;

private:
    int activationCount_ = 0;
    int radius_ = 0;
};

class TServiceRecord : public TObjectRecord {
public:
    using TObjectRecord::TObjectRecord;

protected:
    void WriteSuffix(ByteStream& stream) override;
};

class TOutputZoneRecord : public TObjectRecord {
public:
    explicit TOutputZoneRecord(TObjectRecordsData& data);
    void Load() override;
    const TResponseList& Responses() const { return responses_; }

protected:
    void WriteSuffix(ByteStream& stream) override;

private:
    TResponseList responses_;
};

// The record class of a point: groups by their card on any address but 0,
// everything else a plain object.
std::unique_ptr<TObjectRecord> CreateObjectRecord(TObjectRecordsData& data, const TPoint& point);

} // namespace image
