#pragma once

// The object directory section of a panel's image: the object count, one
// directory entry (key and record address) per object of the scratch
// Object.db in key order, and the objects' records after it. Every panel's
// image carries the objects of all panels.
#include "image/build_context.h"
#include "image/byte_stream.h"
#include "image/object_record.h"
#include "image/object_records_data.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace image {

// One object: its directory entry and its record.
class TDevRecord {
public:
    explicit TDevRecord(TObjectRecordsData& data) : data_(data) {}

    // Computes the key and, with withRecord, creates and loads the record of
    // the row's class.
    void Load(const TObjectRow& row, bool withRecord = true);
    // The 8-byte directory entry: the key and the record's address, bit 31 cleared.
    void Write(ByteStream& stream) const;

    std::uint32_t Key = 0;
    std::uint32_t Address = 0; // set by the list before Write
    std::unique_ptr<TObjectRecord> Record;

private:
    TObjectRecordsData& data_;
};

class TDevList {
public:
    // context.panel is the panel being built; the context gives
    // messageLineWidth and baseAddress.
    explicit TDevList(BuildContext& context);
    ~TDevList();

    // One TDevRecord per row of the scratch Tivel_Temp Object.db, in key order.
    void Load();
    // Writes the section at the stream's position and leaves the position at its end.
    void Write(ByteStream& stream);

    const std::vector<TDevRecord>& Records() const { return records_; }

private:
    BuildContext& context_;
    std::shared_ptr<TObjectRecordsData> data_;
    std::vector<TDevRecord> records_;
};

} // namespace image
