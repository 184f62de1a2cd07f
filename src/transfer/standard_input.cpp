// Standard input as a source: a pipe or a redirected file, read once, front
// to back, never seeked. The probe reads no further than the header and
// keeps what it read, which the transfer or the test then finds waiting in
// its input buffer as if a first refill had brought it.
#include <cstring>

#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

struct StandardInputHead {
    uint8_t bytes[HEADER_SIZE];
    uint16_t count;     // bytes the probe read
    FileRecord record;  // as the probe found it
    bool compressed;    // the probe found the signature
};

StandardInputHead head;

}  // namespace

Status probe_standard_input(FileRecord* record)
{
    transfer_failure = TransferFailure{};
    head = StandardInputHead{};
    if (adopt_standard_input() != 0)
        return fail_as_host_says(ST_OPEN_FAILED);
    // A pipe may give the header in pieces; a plain stream is known as such
    // from its first bytes.
    while (head.count < HEADER_SIZE &&
           (head.count < SIGNATURE_SIZE || std::memcmp(head.bytes, SIGNATURE, SIGNATURE_SIZE) == 0)) {
        uint16_t got = 0;
        if (DosRead(STANDARD_INPUT, head.bytes + head.count, uint16_t(HEADER_SIZE - head.count), &got) != 0)
            return fail_as_host_says(ST_READ_FAILED);
        if (got == 0)
            break;
        head.count = uint16_t(head.count + got);
    }
    if (head.count < SIGNATURE_SIZE || std::memcmp(head.bytes, SIGNATURE, SIGNATURE_SIZE) != 0) {
        FILESTATUS info{};
        DosQFileInfo(STANDARD_INPUT, FILE_INFO_LEVEL, &info, sizeof info);
        head.record = FileRecord{};
        std::memcpy(head.record.name, STANDARD_INPUT_OPERAND, sizeof STANDARD_INPUT_OPERAND);
        head.record.attribute = uint8_t(info.attribute);
        head.record.write_date = info.write_date;
        head.record.write_time = info.write_time;
        head.record.file_length = info.file_size;
        *record = head.record;
        return ST_NOT_COMPRESSED;
    }
    if (head.count < HEADER_SIZE)
        return fail_for(ST_READ_FAILED, REASON_DATA_ENDS_EARLY);
    head.record = decode_file_record(head.bytes + SIGNATURE_SIZE);
    head.compressed = true;
    *record = head.record;
    return ST_OK;
}

const FileRecord& standard_input_record(bool* compressed)
{
    *compressed = head.compressed;
    return head.record;
}

void take_standard_input_head()
{
    TransferState& state = transfer_state;
    state.in_handle = STANDARD_INPUT;
    std::memcpy(state.in_buffer, head.bytes, head.count);
    state.in_filled = head.count;
    state.in_pos = HEADER_SIZE;
}

const uint8_t* standard_input_head(uint16_t* count)
{
    *count = head.count;
    return head.bytes;
}
