// The compressed file's header and two look-ups: the probe, which tells a
// compressed file from a plain one, and the test whether a path names a
// directory (for the operands and the destination). The probe opens its
// file as the transfer will, relative to the folder the walk holds, reads
// the whole header in one read, and notes which file it read, so that the
// transfer can make sure it reads that very file again. The record is
// decoded byte by byte so that its little-endian fields come out right on
// any host.
#include <cstring>

#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

uint16_t little_endian_16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t little_endian_32(const uint8_t* bytes)
{
    return uint32_t(little_endian_16(bytes)) | uint32_t(little_endian_16(bytes + 2)) << 16;
}

}  // namespace

FileRecord decode_file_record(const uint8_t* bytes)
{
    FileRecord record{};
    std::memcpy(record.name, bytes, NAME_SIZE);
    record.attribute = bytes[13];
    record.write_time = little_endian_16(bytes + 14);
    record.write_date = little_endian_16(bytes + 16);
    record.file_length = little_endian_32(bytes + 18);
    return record;
}

bool same_record(const FileRecord& a, const FileRecord& b)
{
    return std::memcmp(a.name, b.name, NAME_SIZE) == 0 && a.attribute == b.attribute && a.write_time == b.write_time &&
           a.write_date == b.write_date && a.file_length == b.file_length;
}

ProbedFile probe_file(const SourceFile& source)
{
    ProbedFile probed{};
    FileRecord* record = &probed.record;
    int descriptor = lib_open_in(source.folder, source.path, source.follow);
    if (descriptor < 0) {
        probed.status = fail_as_host_says(ST_OPEN_FAILED);
        return probed;
    }
    lib_identity(descriptor, &probed.identity);
    probed.opened = true;
    probed.size = lib_length(descriptor);

    // One read asks for the whole header: a plain file's first bytes serve as
    // well, and a compressed file costs no second call.
    Status status = ST_OK;
    uint8_t header[HEADER_SIZE];
    const int count = lib_read(descriptor, header, HEADER_SIZE);
    if (count < 0)
        status = fail_as_host_says(ST_READ_FAILED);
    else if (count < SIGNATURE_SIZE || std::memcmp(header, SIGNATURE, SIGNATURE_SIZE) != 0)
        status = ST_NOT_COMPRESSED;
    else if (count < HEADER_SIZE)
        status = fail_for(ST_READ_FAILED, REASON_DATA_ENDS_EARLY);
    else
        *record = decode_file_record(header + SIGNATURE_SIZE);
    // A plain file is described by its directory entry, which the open has
    // already seen; hidden files have none.
    FILEFINDBUF entry;
    bool listed = status == ST_NOT_COMPRESSED && lib_entry(descriptor, source.path, 0, &entry) == 0;
    lib_close(descriptor);
    probed.status = status;
    probed.length = record->file_length;
    if (status != ST_NOT_COMPRESSED)
        return probed;
    if (!listed) {
        probed.status = fail_as_host_says(ST_OPEN_FAILED);
        return probed;
    }
    *record = FileRecord{};
    // Host names may exceed the 8.3 form; the record keeps what fits.
    std::memcpy(record->name, entry.name, strnlen(entry.name, NAME_SIZE - 1));
    record->attribute = uint8_t(entry.attribute);
    record->write_time = entry.write_time;
    record->write_date = entry.write_date;
    record->file_length = entry.file_size;
    probed.length = probed.size;
    return probed;
}

Status probe_file(const char* path, FileRecord* record)
{
    const ProbedFile probed = probe_file(SourceFile{path, path});
    *record = probed.record;
    return probed.status;
}

uint16_t is_directory(const char* path, char* spelled, bool exact)
{
    FILEFINDBUF entry;
    if (find_entry(path, ATTR_DIRECTORY, &entry, exact) != 0)
        return 0;
    uint16_t directory = entry.attribute & ATTR_DIRECTORY;
    const size_t part = last_component_start(path);
    // A case variant has the same length, so the disk's spelling fits where the path did.
    if (directory && spelled != nullptr && part + entry.name_length < PATH_BUFFER_SIZE) {
        std::memcpy(spelled, path, part);
        std::memcpy(spelled + part, entry.name, entry.name_length + 1u);
    }
    return directory;
}
