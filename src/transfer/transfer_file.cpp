// The whole handling of one source file: the probe (the walk's, when it
// made one), the output's name, then a copy or an expansion, the stored
// date, time and attribute, and the clean-up. Both write through a staged output
// that takes the output's place only once everything has succeeded, so a
// failure never costs the user a file that stood there before. The walk's
// probe is not repeated: what the transfer's own open reads or sees of the
// file is checked against it instead.
#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// Opens the source, skips its header and creates the output, then expands.
// Returns the status with both files closed; an output that was not
// committed is discarded by its close. Under /N the output replaces nothing.
Status expand_file(const SourceFile& source, const Destination& destination, const OutputTarget& output,
                   const ProbedFile& probed, Options options)
{
    TransferState& state = transfer_state;
    const FileRecord& record = probed.record;
    Status opened = open_input(source, probed);
    if (opened != ST_OK)
        return opened;

    const uint16_t creation = (options & OPT_NO_CLOBBER) ? CREATE_NEW : CREATE_OR_REPLACE;
    Status created = create_output_file(destination, output, creation, output_permissions(state.in_handle, false),
                                        ST_WRITE_FAILED, &state.out_handle);
    if (created != ST_OK) {
        close_input(source);
        return kept_or(created, options, output);
    }
    state.text_size = record.file_length;
    expand_stream();
    if (state.status != ST_OK)
        failure_cause.reason = stream_failure_reason();
    progress_flush();
    if (state.status == ST_OK) {
        restore_stamp(state.out_handle, record.write_date, record.write_time, record.attribute, options);
        if (commit_output(state.out_handle) != 0)
            state.status = kept_or(fail_as_host_says(ST_WRITE_FAILED), options, output);
    }
    close_input(source);
    DosClose(state.out_handle);
    return state.status;
}

}  // namespace

ProbedFile probe_source(const SourceFile& source)
{
    if (source.probed != nullptr)
        return *source.probed;
    return source.standard_input ? standard_input_probe() : probe_file(source);
}

Status transfer_file(const SourceFile& source, const Destination& destination, Options options)
{
    TransferState& state = transfer_state;
    pending_bytes = 0;
    failure_cause = FailureCause{};
    if (take_window() != ST_OK)
        return ST_NO_MEMORY;

    OutputTarget output{};
    const ProbedFile probed = probe_source(source);
    const FileRecord& record = probed.record;
    state.status = probed.status;
    if (state.status == ST_NOT_COMPRESSED) {
        if (!(options & OPT_NO_COPY)) {
            // The standard input has no name of its own to copy under.
            if (source.standard_input && destination.names_directory)
                state.status = fail_for(ST_CREATE_FAILED, REASON_NO_NAME_OF_ITS_OWN);
            else
                state.status = name_output_of(source, record, false, destination, &output);
            if (state.status == ST_OK)
                state.status = copy_file(source, probed, destination, output, options);
        }
        release_window();
        return state.status;
    }
    if (state.status != ST_OK) {
        release_window();
        return state.status;
    }

    ExpansionBuffers buffers;
    take_expansion_buffers(&buffers);

    state.status = name_output_of(source, record, true, destination, &output);
    if (state.status == ST_OK)
        state.status = expand_file(source, destination, output, probed, options);

    release_window();
    give_back_expansion_buffers(buffers);
    return state.status;
}
