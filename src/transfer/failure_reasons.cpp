// Why the latest transfer failed: the record the messages are made from,
// and the texts of the transfer's own reasons, which lie below the
// platform's. A reason of the platform's, or the host's error number, reads
// as the platform words it.
#include "platform/platform.h"
#include "transfer/transfer.h"

FailureCause failure_cause{};

const char* transfer_reason_text(Reason reason)
{
    switch (reason) {
    case REASON_DATA_ENDS_EARLY:
        return "the compressed data ends early";
    case REASON_NOT_A_NAME:
        return "the stored name is no file name";
    case REASON_HIDDEN_STORED:
        return "the stored name would make a hidden file";
    case REASON_CHANGED_WHILE_COPIED:
        return "the file changed while it was copied";
    case REASON_NO_FOLDER:
        return "no folder";
    case REASON_BYTES_AFTER_STREAM:
        return "bytes follow the end of the stream";
    case REASON_NO_NAME_OF_ITS_OWN:
        return "standard input has no name of its own: name the output file";
    case REASON_KEPT_BY_THIS_RUN:
        return "already kept for another file of this run";
    case REASON_DEVICE_STORED:
        return "the stored name is a device on this host";
    default:
        return reason_text(reason);
    }
}
