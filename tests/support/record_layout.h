// The layout of a compressed file as the tests build, read and damage it:
// the 7-byte signature, the 22-byte record with its little-endian fields,
// then the coded stream. Written out here once, apart from the program's own
// constants, so that a test catches the program reading a field wrongly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::string_view ZMK_SIGNATURE = "ZMK_LZH";
constexpr size_t RECORD_AT = 7;         // the record follows the signature
constexpr size_t NAME_FIELD_SIZE = 13;  // the name, NUL-terminated when shorter
constexpr size_t ATTRIBUTE_AT = RECORD_AT + 13;
constexpr size_t WRITE_TIME_AT = RECORD_AT + 14;
constexpr size_t WRITE_DATE_AT = RECORD_AT + 16;
constexpr size_t LENGTH_AT = RECORD_AT + 18;
constexpr size_t STREAM_AT = RECORD_AT + 22;  // the whole header: 29 bytes

// What a test stores in a record; the length comes with the stream.
struct ZmkRecord {
    std::string name = "TEST.TXT";  // up to 13 bytes, cut there
    uint8_t attribute = 0x20;
    uint16_t write_time = 0x6cb5;
    uint16_t write_date = 0x1ab1;
};

// A record as a file holds it.
struct StoredRecord {
    std::string name;  // up to the first NUL of the 13-byte field
    uint8_t attribute;
    uint16_t write_time;
    uint16_t write_date;
    uint32_t file_length;
};

// A whole compressed file: signature, record and stream.
std::string make_zmk_file(std::string_view stream, uint32_t file_length, const ZmkRecord& record = {});

// The record of a whole file of at least STREAM_AT bytes.
StoredRecord read_stored_record(std::string_view file);
uint32_t stored_length(std::string_view file);
std::string with_length(std::string file, uint32_t length);
// The file with its 13-byte name field replaced by name, cut or NUL-padded.
std::string with_name_field(std::string file, std::string_view name);
// The file with its 7-byte signature replaced by another of that length.
std::string with_signature(std::string file, std::string_view signature);
