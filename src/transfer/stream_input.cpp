// The input side of an expansion, shared by the restore and the test: the
// source opened for reading by this run alone, its header taken through the
// same buffered input as the stream, so that one system read brings the
// header and the start of the stream together. The open must find the very
// file the probe read, and the header it reads must be the one the probe
// found: otherwise the file changed in between, and it is not expanded by a
// record it no longer holds.
#include <cstring>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// Judges the count header bytes the open read as the probe would judge
// them now: a file without its signature would be plain, and one whose
// record differs holds another file; either changed since the probe.
Status check_header(const uint8_t* header, uint16_t count, const FileRecord& probed)
{
    if (count < HEADER_SIZE && transfer_state.status == ST_READ_FAILED)
        return fail_for(ST_TRUNCATED, stream_failure_reason());
    if (count < SIGNATURE_SIZE || std::memcmp(header, SIGNATURE, SIGNATURE_SIZE) != 0)
        return fail_for(ST_READ_FAILED, REASON_CHANGED_SINCE_PROBED);
    if (count < HEADER_SIZE)
        return fail_for(ST_TRUNCATED, REASON_DATA_ENDS_EARLY);
    if (!same_record(decode_file_record(header + SIGNATURE_SIZE), probed))
        return fail_for(ST_READ_FAILED, REASON_CHANGED_SINCE_PROBED);
    return ST_OK;
}

}  // namespace

Reason stream_failure_reason()
{
    return transfer_state.status == ST_READ_FAILED || transfer_state.status == ST_WRITE_FAILED ? last_failure()
                                                                                               : REASON_DATA_ENDS_EARLY;
}

Status open_source_file(const SourceFile& source, const ProbedFile& probed, HFILE* handle)
{
    if (open_source(source.folder, source.path, source.follow, &probed.identity, MODE_READ_DENY_ALL, handle) != 0)
        return fail_as_host_says(ST_READ_FAILED);
    return ST_OK;
}

Status open_stream(const SourceFile& source, const ProbedFile& probed)
{
    TransferState& state = transfer_state;
    const Status opened = open_source_file(source, probed, &state.in_handle);
    if (opened != ST_OK)
        return opened;
    uint8_t header[HEADER_SIZE];
    uint16_t count = 0;
    while (count < HEADER_SIZE) {
        const int byte = get_byte();
        if (byte < 0)
            break;
        header[count++] = uint8_t(byte);
    }
    const Status status = check_header(header, count, probed.record);
    if (status != ST_OK)
        DosClose(state.in_handle);
    return status;
}

Status open_input(const SourceFile& source, const ProbedFile& probed)
{
    if (!source.standard_input)
        return open_stream(source, probed);
    take_standard_input_head();
    return ST_OK;
}

void close_input(const SourceFile& source)
{
    if (!source.standard_input)
        DosClose(transfer_state.in_handle);
}
