// Manifest parsing and temporary paths for the tests. The manifest is a plain
// tab-separated table with a header line; hex fields carry a 0x prefix.
#include "support/vectors.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

// Turns the manifest's rows into VectorCase records in file order, and separately hands out
// temporary paths that differ between calls and between running processes. A manifest that cannot
// be opened yields no rows and so an empty list.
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
        // Base 16 accepts the 0x prefix, so "0x20" gives 32, whereas file_length is read as
        // decimal. std::stoul throws on an empty or non-numeric field, so a row that is cut short
        // stops the test.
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
    // The atomic counter keeps names apart even between threads.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("zmk-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::string(stem));
    // A file left by an earlier process with the same id is cleared away.
    std::filesystem::remove(path);
    return path.string();
}
