// The output name a transfer would give a file, for a listing that writes
// nothing: the same steps that name a transfer's output, stopped before
// anything is opened.
#include <cstring>

#include "transfer/transfer_internal.h"

Status plan_output_name(const char* source_path, const FileRecord& record, bool compressed, const char* destination,
                        std::string* name)
{
    transfer_failure = TransferFailure{};
    OutputPath output;
    start_output_path(&output, destination);
    const size_t directory_length = output.joined.size();
    // A stored name may lack its NUL; it never reaches beyond its field.
    Status status = compressed ? finish_output_path(&output, record.name, strnlen(record.name, NAME_SIZE), true)
                               : finish_output_path(&output, source_path, std::strlen(source_path), false);
    if (status != ST_OK)
        return status;
    *name = output.names_directory ? output.joined.substr(directory_length) : output.joined;
    return ST_OK;
}
