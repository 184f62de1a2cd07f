// The bundled known-good compressed files: their manifest, their paths and
// their expected expansions, and a path for a temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"

struct VectorCase {
    std::string file;  // e.g. "TEXT.ZMK"
    std::string name;  // the record's name, e.g. "DOCS\READ.ME"
    uint8_t attribute;
    uint16_t write_time;
    uint16_t write_date;
    uint32_t file_length;
    std::string sha256;  // of the expansion, lower-case hex
};

// vectors_dir is the folder of MANIFEST.tsv; empty when it cannot be read.
std::vector<VectorCase> read_manifest(const std::string& vectors_dir);

// A path in the system's temporary folder that no other call of this process
// returns; the file is not created.
std::string unique_temp_path(std::string_view stem);

#ifdef ZMK_TEST_DATA
inline std::string vectors_dir()
{
    return std::string(ZMK_TEST_DATA) + "/vectors";
}

inline std::string vector_path(const std::string& file)
{
    return vectors_dir() + "/" + file;
}

inline std::string expected_path(const std::string& file)
{
    return vectors_dir() + "/expected/" + file;
}
#endif
