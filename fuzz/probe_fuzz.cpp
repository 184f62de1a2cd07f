// Fuzz target: probe_file on a file that holds an arbitrary byte string. The
// probe's answer follows from the first 29 bytes alone, so each input is
// checked against that rule: a file without the whole signature is plain and
// described by its directory entry, a signed file cut inside its record is a
// read failure, and any other is compressed with the 22 stored bytes as its
// record. The probe must also leave the file closed and no heap block behind.
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "platform/fault_seam.h"
#include "transfer/transfer.h"

namespace {

constexpr char PROBED_NAME[] = "PROBED.ZMK";

const std::string& probed_path()
{
    static const std::string path = fuzz_make_scratch("zmk-probe-fuzz") + "/" + PROBED_NAME;
    return path;
}

bool same_record(const FileRecord& a, const FileRecord& b)
{
    return std::memcmp(a.name, b.name, NAME_SIZE) == 0 && a.attribute == b.attribute && a.write_time == b.write_time &&
           a.write_date == b.write_date && a.file_length == b.file_length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = probed_path();
    write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));

    int free_descriptor = fuzz_lowest_free_descriptor();
    FileRecord record;
    std::memset(&record, 0x5A, sizeof record);
    Status status = probe_file(path.c_str(), &record);
    fuzz_check(fuzz_lowest_free_descriptor() == free_descriptor, "the probe left a descriptor open");
    fuzz_check(heap_blocks_in_use() == 0, "the probe kept a heap block");
    fuzz_check(is_directory(path.c_str()) == 0, "a file was taken for a directory");

    bool signed_file = size >= SIGNATURE_SIZE && std::memcmp(data, SIGNATURE, SIGNATURE_SIZE) == 0;
    if (!signed_file) {
        fuzz_check(status == ST_NOT_COMPRESSED, "a file without the signature was not plain");
        fuzz_check(std::strcmp(record.name, PROBED_NAME) == 0, "a plain file's record lacks its name");
        fuzz_check(record.file_length == size, "a plain file's record lacks its length");
        fuzz_check((record.attribute & (ATTR_DIRECTORY | ATTR_HIDDEN)) == 0, "a plain file's attribute is wrong");
    } else if (size < HEADER_SIZE) {
        fuzz_check(status == ST_READ_FAILED, "a signed file cut inside its record was not a read failure");
    } else {
        fuzz_check(status == ST_OK, "a signed file with a whole record was not compressed");
        fuzz_check(same_record(record, decode_file_record(data + SIGNATURE_SIZE)),
                   "the record differs from the stored bytes");
    }
    return 0;
}
