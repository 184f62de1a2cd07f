// The output name a transfer would give a file, for a listing that writes
// nothing: the same steps that name a transfer's output, stopped before
// anything is opened.
#include "transfer/transfer_internal.h"

Status plan_output_name(const SourceFile& source, const FileRecord& record, bool compressed,
                        const Destination& destination, std::string* name)
{
    transfer_failure = TransferFailure{};
    OutputTarget output{};
    Status status = name_output_of(source, record, compressed, destination, &output);
    if (status != ST_OK)
        return status;
    *name = destination.names_directory ? output.name : destination.shown;
    return ST_OK;
}
