// Manifest parsing and file helpers for the tests. The manifest is a plain
// tab-separated table with a header line; hex fields carry a 0x prefix.
#include "support/vectors.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

StoredRecord decode_stored_record(std::string_view bytes)
{
    auto byte = [&](size_t i) { return uint32_t(static_cast<uint8_t>(bytes[i])); };
    StoredRecord record{};
    size_t name_end = 0;
    while (name_end < 13 && bytes[name_end] != '\0')
        ++name_end;
    record.name.assign(bytes.substr(0, name_end));
    record.attribute = uint8_t(byte(13));
    record.write_time = uint16_t(byte(14) | byte(15) << 8);
    record.write_date = uint16_t(byte(16) | byte(17) << 8);
    record.file_length = byte(18) | byte(19) << 8 | byte(20) << 16 | byte(21) << 24;
    return record;
}

std::vector<VectorCase> read_manifest(const std::string& vectors_dir)
{
    std::vector<VectorCase> cases;
    std::ifstream manifest(vectors_dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);  // the header
    while (std::getline(manifest, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        VectorCase entry{};
        std::string attribute, write_time, write_date, file_length;
        std::getline(fields, entry.file, '\t');
        std::getline(fields, entry.name, '\t');
        std::getline(fields, attribute, '\t');
        std::getline(fields, write_time, '\t');
        std::getline(fields, write_date, '\t');
        std::getline(fields, file_length, '\t');
        std::getline(fields, entry.sha256, '\t');
        entry.attribute = uint8_t(std::stoul(attribute, nullptr, 16));
        entry.write_time = uint16_t(std::stoul(write_time, nullptr, 16));
        entry.write_date = uint16_t(std::stoul(write_date, nullptr, 16));
        entry.file_length = uint32_t(std::stoul(file_length));
        cases.push_back(entry);
    }
    return cases;
}

std::string unique_temp_path(std::string_view stem)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("zmk-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::string(stem));
    std::filesystem::remove(path);
    return path.string();
}
