// The LZHUF decoder: buffered byte input and output, the bit reader, the
// adaptive Huffman model and the sliding-window expansion loop. All of it
// works on the one process-wide TransferState of the file being expanded.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Result of every per-file operation.
using Status = uint16_t;
constexpr Status ST_OK = 0;
constexpr Status ST_CREATE_FAILED = 1;    // a copy's output cannot be created
constexpr Status ST_OPEN_FAILED = 2;      // a source cannot be opened or found
constexpr Status ST_TRUNCATED = 3;        // the input ends inside the header or the stream
constexpr Status ST_WRITE_FAILED = 4;     // a write fails or writes short; an expansion's output cannot be created
constexpr Status ST_READ_FAILED = 5;      // a read fails, or a source cannot be opened for its transfer
constexpr Status ST_NO_MEMORY = 6;        // the window cannot be allocated
constexpr Status ST_NOT_COMPRESSED = 10;  // a source without the signature
constexpr Status ST_PATH_TOO_LONG = 11;   // a joined path does not fit PATH_BUFFER_SIZE

constexpr uint16_t WINDOW_SIZE = 4096;
constexpr uint16_t LOOKAHEAD = 60;
constexpr uint16_t MIN_MATCH = 3;
constexpr uint16_t WINDOW_ALLOC_SIZE = WINDOW_SIZE + LOOKAHEAD - 1;  // 4155
constexpr uint16_t SYMBOL_COUNT = 314;                               // 256 literals and 58 match lengths
constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;                // 627
constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;                       // 626
constexpr uint16_t FREQ_LIMIT = 0x8000;

// The file being transferred. Set up afresh for every file by the transfer;
// nothing carries from one file to the next.
struct TransferState {
    Status status;          // ST_OK until the first failure of the file
    HFILE in_handle;        // the compressed input
    HFILE out_handle;       // the expanded output
    uint8_t* in_buffer;     // input buffer, refilled by whole system reads
    uint16_t in_capacity;   // its size, also the size of each refill
    uint16_t in_filled;     // bytes the last refill delivered, never above in_capacity
    uint16_t in_pos;        // next byte to take; 0xFFFF before a file's first refill
    uint8_t* out_buffer;    // output buffer, written out whole
    uint16_t out_capacity;  // its size
    uint16_t out_count;     // bytes waiting in it, never above out_capacity
    uint16_t bit_buffer;    // unread bits, left-aligned; the bits below them are 0
    uint8_t bit_count;      // valid bits in bit_buffer: 9 to 16 after a top-up
    uint8_t phantom_bits;   // zero bits at the bottom of bit_buffer that lie past the end of the input
    uint8_t* window;        // WINDOW_ALLOC_SIZE bytes; only the first WINDOW_SIZE are used
    uint32_t text_size;     // bytes the expansion must produce
};

extern TransferState transfer_state;

// Buffered byte input and output. The byte steps return -1 at the end of the
// input or after a failure, which they record in status.
int fill_input(HFILE handle);
int get_byte();
int flush_output(HFILE handle);
int put_byte(uint8_t byte);

// The bit reader, most significant bit first. Past the end of the input it
// gives zero bits; using one of them sets status to ST_TRUNCATED.
uint16_t read_bit();
uint16_t read_bits(uint16_t count);  // 1 to 8 bits
uint16_t read_byte();

// Adaptive Huffman model. Nodes 0 to 626 are ordered by weight; the root is
// node 626.
// Entries of node_weight: the 627 nodes, the 0xFFFF sentinel, and more
// 0xFFFF behind it so that the scan may load 32 weights past any node.
constexpr uint16_t WEIGHT_TABLE_SIZE = 664;

// One entry of the two-level descent. next is the link reached, times 8:
// the byte offset of that link's four entries in the table, so that the
// next step's load needs no arithmetic on the loaded value. via is the node
// between, 0xFFFF when the first level already reached a leaf.
struct DescentStep {
    uint16_t next;
    uint16_t via;
};

constexpr uint16_t DESCENT_ROW = 8;  // bytes of entries per link
constexpr uint16_t ONE_LEVEL = 0xFFFF;

struct HuffmanModel {
    // Node weights, never decreasing with the index; entry 627 is a 0xFFFF
    // sentinel that ends the scan for the end of a run of equal weights, and
    // so is every entry after it.
    uint16_t node_weight[WEIGHT_TABLE_SIZE];
    // A link of 627 + s marks the leaf of symbol s; a smaller link p marks an
    // internal node with children p (bit 0) and p + 1 (bit 1).
    uint16_t node_child[NODE_COUNT];
    // Indexed by child link: the parent of node n (n < 627), or the node that
    // holds the leaf of symbol s (entry 627 + s). The root's entry is 0.
    uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];
    // Two levels of the descent in one load, kept in step with node_child.
    // Entry 2 * n + b for node n: when n's link c is internal, the link
    // node_child[c + b] and the node c + b passed on the way; when c is a
    // leaf link, c itself and no node (one level only), whatever b. The
    // descent from link p with the next two bits t takes entry 2 * p + t.
    DescentStep descent_step[2 * NODE_COUNT];
};

extern HuffmanModel huffman_model;

void init_model();
int16_t decode_symbol();
void update_model(int16_t symbol);
void rebuild_model();

// Match offsets: the high six bits come with a prefix code, the low six plain.
uint16_t decode_position();

// Expands the stream that waits in the input buffer into exactly text_size
// bytes through the output buffer (a final match that reaches further is cut
// there). The outcome is status alone: ST_OK, ST_READ_FAILED,
// ST_WRITE_FAILED, or ST_TRUNCATED for a stream that ends before its text
// does. The first failure ends the run at once, without a final flush: the
// transfer deletes that output anyway. The window starts as 4096 spaces.
void expand_stream();
