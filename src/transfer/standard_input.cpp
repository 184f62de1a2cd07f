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
    ProbedFile probed;  // what the probe found
};

// The process has one standard input, read once: what its probe read waits
// here, across the walk's step, for the transfer or the test that takes it.
StandardInputHead head;

// Reads the header, or as much of a plain stream as tells it from one, into
// head; the probe's status.
Status read_standard_input_head()
{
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
    FileRecord& record = head.probed.record;
    if (head.count < SIGNATURE_SIZE || std::memcmp(head.bytes, SIGNATURE, SIGNATURE_SIZE) != 0) {
        FILESTATUS info{};
        DosQFileInfo(STANDARD_INPUT, FILE_INFO_LEVEL, &info, sizeof info);
        record = FileRecord{};
        std::memcpy(record.name, STANDARD_INPUT_OPERAND, sizeof STANDARD_INPUT_OPERAND);
        record.attribute = uint8_t(info.attribute);
        record.write_date = info.write_date;
        record.write_time = info.write_time;
        record.file_length = info.file_size;
        head.probed.length = opened_length(STANDARD_INPUT);
        return ST_NOT_COMPRESSED;
    }
    if (head.count < HEADER_SIZE)
        return fail_for(ST_READ_FAILED, REASON_DATA_ENDS_EARLY);
    record = decode_file_record(head.bytes + SIGNATURE_SIZE);
    head.probed.length = record.file_length;
    return ST_OK;
}

}  // namespace

ProbedFile probe_standard_input()
{
    failure_cause = FailureCause{};
    head = StandardInputHead{};
    head.probed.status = read_standard_input_head();
    return head.probed;
}

const ProbedFile& standard_input_probe()
{
    return head.probed;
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
