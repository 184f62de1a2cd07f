// Building and reading compressed files' headers for the tests.
#include "support/record_layout.h"

namespace {

// Lays out whole compressed files in memory and reads their records back, moving each number byte
// by byte through put_field and field so that the host's own byte order plays no part.
// make_zmk_file starts from a zeroed header and appends the stream, while the with_ functions take
// a file by value and return the altered copy, so one good file can yield many damaged ones.
// Positions are not checked here: the file must already hold the header bytes that are touched.
uint32_t field(std::string_view file, size_t at, size_t bytes)
{
    uint32_t value = 0;
    // From the highest byte down, so that the first byte ends lowest: B5 6C reads as 0x6CB5.
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(file[at + i]);
    return value;
}

void put_field(std::string* file, size_t at, size_t bytes, uint32_t value)
{
    for (size_t i = 0; i < bytes; ++i)
        (*file)[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string make_zmk_file(std::string_view stream, uint32_t file_length, const ZmkRecord& record)
{
    std::string file(STREAM_AT, '\0');
    file.replace(0, ZMK_SIGNATURE.size(), ZMK_SIGNATURE);
    file = with_name_field(file, record.name);
    put_field(&file, ATTRIBUTE_AT, 1, record.attribute);
    put_field(&file, WRITE_TIME_AT, 2, record.write_time);
    put_field(&file, WRITE_DATE_AT, 2, record.write_date);
    put_field(&file, LENGTH_AT, 4, file_length);
    file.append(stream);
    return file;
}

StoredRecord read_stored_record(std::string_view file)
{
    std::string_view name = file.substr(RECORD_AT, NAME_FIELD_SIZE);
    StoredRecord record{};
    // Without a NUL find gives npos, and the name takes all 13 bytes.
    record.name = std::string(name.substr(0, name.find('\0')));
    record.attribute = uint8_t(field(file, ATTRIBUTE_AT, 1));
    record.write_time = uint16_t(field(file, WRITE_TIME_AT, 2));
    record.write_date = uint16_t(field(file, WRITE_DATE_AT, 2));
    record.file_length = field(file, LENGTH_AT, 4);
    return record;
}

uint32_t stored_length(std::string_view file)
{
    return field(file, LENGTH_AT, 4);
}

std::string with_length(std::string file, uint32_t length)
{
    put_field(&file, LENGTH_AT, 4, length);
    return file;
}

std::string with_name_field(std::string file, std::string_view name)
{
    std::string padded(name.substr(0, NAME_FIELD_SIZE));
    // Exactly 13 bytes go back in, so nothing behind the field moves.
    padded.resize(NAME_FIELD_SIZE, '\0');
    file.replace(RECORD_AT, NAME_FIELD_SIZE, padded);
    return file;
}

std::string with_signature(std::string file, std::string_view signature)
{
    file.replace(0, ZMK_SIGNATURE.size(), signature.substr(0, ZMK_SIGNATURE.size()));
    return file;
}
