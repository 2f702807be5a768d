/*
 * Builds the object directory section of a panel's image, with a count word, a zero-filled block
 * of directory entries and then each object's record. TDevList::Load makes one TDevRecord per
 * object row and TDevList::Write lays out the section. Record bytes are shared through
 * TObjectRecordsData::recordCache: the first panel written fills it, and later panels copy from it
 * and replay its progress steps. Load must run before Write, and the cache test in both compares
 * the cache's size with the object count.
 */
#include "image/dev_list.h"

#include "image/layout/object_directory.h"

#include <stdexcept>

namespace image {

namespace {

namespace L = layout::object_directory;

} // namespace

void TDevRecord::Load(const TObjectRow& row, bool withRecord)
{
    // A row whose type has no entry still gets a key, built from the blank row's profile and CCU
    // index.
    const TDeviceTypeRow type = data_.DeviceTypeOrBlank(row.type);
    Key = ObjectKey(data_, row.point, type.profile, type.ccuIndex);
    if (!withRecord)
        return;
    // Only records that will be written are created, because a cached list copies bytes and never
    // touches Record.
    Record = CreateObjectRecord(data_, row.point);
    Record->SetPoint(row.point.panel, row.point.card, row.point.address);
    Record->Load();
}

void TDevRecord::Write(ByteStream& stream) const
{
    // Each field is written at its fixed offset within the entry, and the stream ends past the
    // whole entry, so the caller's loop can rely on the entry size.
    const std::size_t entry = stream.position();
    stream.seek(entry + L::Entry::kKey);
    stream.u32(Key);
    stream.seek(entry + L::Entry::kAddress);
    stream.u32(Address & L::kAddressMask);
    stream.seek(entry + L::Entry::kSize);
}

TDevList::TDevList(BuildContext& context) : context_(context) {}

TDevList::~TDevList() = default;

void TDevList::Load()
{
    records_.clear();
    // Uses the record data shared by the build when there is one, so its cache outlives this list;
    // otherwise it opens data of its own.
    data_ = context_.objectRecords;
    if (!data_) {
        data_ = std::make_shared<TObjectRecordsData>(context_);
        data_->Open();
    }
    // Once an earlier panel of the build has written every record, its bytes
    // are copied (see Write) and only the keys are needed.
    const bool cached = data_->recordCache.size() == data_->Objects().size();
    // Reserving first means emplace_back never reallocates while the loop runs, so each reference
    // it returns stays valid for Load.
    records_.reserve(data_->Objects().size());
    for (const TObjectRow& row : data_->Objects())
        records_.emplace_back(*data_).Load(row, !cached);
}

void TDevList::Write(ByteStream& stream)
{
    // The count is written as a 16-bit word, so a larger list would be truncated in the image.
    if (records_.size() > 0xFFFF)
        throw std::logic_error("TDevList: more objects than the count word holds");
    const std::size_t start = stream.position();
    stream.seek(start + L::kCount);
    stream.u16(static_cast<unsigned>(records_.size()));
    const std::size_t directory = start + L::kEntries;
    stream.seek(directory);
    // Zero-filling the directory places the first record right after it. With 3 objects and 8-byte
    // entries, record 0 starts 24 bytes past kEntries.
    stream.fill(0, L::Entry::kSize * records_.size());
    const bool cached = data_->recordCache.size() == records_.size();
    if (!cached)
        data_->recordCache.assign(records_.size(), {});
    for (std::size_t i = 0; i < records_.size(); ++i) {
        TDevRecord& entry = records_[i];
        const std::size_t record = stream.position();
        // The record's address is only known once the stream reaches it, so the entry is written
        // afterwards by seeking back into the directory.
        entry.Address = context_.address(record);
        stream.seek(directory + L::Entry::kSize * i);
        entry.Write(stream);
        stream.seek(record);
        auto& copy = data_->recordCache[i];
        if (cached) {
            // Cached bytes are written as they were stored. The record's own progress steps are
            // replayed so progress advances as on the first panel.
            stream.bytes(copy.bytes);
            if (copy.steps)
                context_.step(copy.steps);
        } else {
            const int before = context_.progressPosition;
            entry.Record->Write(stream);
            // The bytes just written are kept for the next panel, along with the progress steps
            // the record made.
            copy.bytes.assign(stream.data().begin() + static_cast<std::ptrdiff_t>(record),
                              stream.data().begin() + static_cast<std::ptrdiff_t>(stream.position()));
            copy.steps = context_.progressPosition - before;
        }
        // One step per object, whether cached or not.
        context_.step();
    }
}

} // namespace image
