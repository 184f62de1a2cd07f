// The last step of a successful transfer: the output takes the stamp and the
// attribute of the file it stands for.
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

void restore_stamp(HFILE output, uint16_t write_date, uint16_t write_time, uint16_t attribute, Options options)
{
    if ((options & OPT_NO_DATE) && (options & OPT_NO_ATTR))
        return;
    FILESTATUS info{};
    if (DosQFileInfo(output, FILE_INFO_LEVEL, &info, sizeof info) != 0)
        return;
    if (!(options & OPT_NO_DATE)) {
        info.write_date = write_date;
        info.write_time = write_time;
    }
    if (!(options & OPT_NO_ATTR))
        info.attribute = attribute;
    DosSetFileInfo(output, FILE_INFO_LEVEL, &info, sizeof info);
}
